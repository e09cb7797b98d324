// The engine's windows in Qt: InstallEngineDialogs registers the password prompt and the
// wait window into the engine's dialog interface (the other questions keep their silent
// answers). Called once, after the QApplication is made. The console and the installer
// leave it out: their database components run in silent mode, which shows no window.
#pragma once

namespace orlo::widgets {

void InstallEngineDialogs();

}  // namespace orlo::widgets
