// ScratchDatabase: runs one fuzz input on a fresh copy of a small console-shaped database
// and checks what must hold after any input: the run ended in a result or an engine error
// with a code the engine defines; no operator's temporary table is left in TEMP, MEMORY or
// the file; the file opens again and every index of every table the input names (or that
// the input made) holds exactly the table's records. The engine must be started first.
#pragma once

#include <filesystem>
#include <string>

namespace orlo::fuzz {

class ScratchDatabase {
  public:
    // A folder of its own under the system's temporary folder, holding the template: the
    // console schema and a few rows in the bills, items, sessions and settings.
    ScratchDatabase();
    ~ScratchDatabase();
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;

    // Runs the text; empty when every check passes, else what failed.
    std::string Run(const std::string& sql);
    // The last run's rows and count, or its error, in the script runner's form.
    const std::string& LastOutcome() const { return lastOutcome_; }

  private:
    std::string CheckLeftovers();
    std::string CheckIndexes(const std::string& sql);
    // Every file the run left beside the template goes (a statement may name other files).
    void ClearFolder();

    std::filesystem::path folder_, template_, scratch_;
    std::string lastOutcome_;
};

}  // namespace orlo::fuzz
