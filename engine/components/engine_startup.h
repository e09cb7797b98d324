// Start-up and shutdown of the engine's process-wide objects: the global "MEMORY" and
// "TEMP" databases in the list of open database objects, the session list and the session
// "Default". Each runs at most once per process, whoever calls it; shutdown frees every
// database object still listed, the two global ones included.
#pragma once

namespace orlo::engine {

void EngineStartup();
// Nothing before start-up.
void EngineShutdown();

// Starts the engine for the lifetime of a program's main or a test program.
class TZEMEngineGuard {
  public:
    TZEMEngineGuard() { EngineStartup(); }
    ~TZEMEngineGuard() { EngineShutdown(); }
    TZEMEngineGuard(const TZEMEngineGuard&) = delete;
    TZEMEngineGuard& operator=(const TZEMEngineGuard&) = delete;
};

}  // namespace orlo::engine
