// The engine's windows for programs with a user interface: InstallEngineDialogs registers
// the password prompt and the wait window into the engine's dialog interface (the other
// questions keep their silent answers). Programs and tests call it once, after making
// their QApplication.
#pragma once

namespace orlo::widgets {

void InstallEngineDialogs();

}  // namespace orlo::widgets
