// The console program orlosrv: everything it does is in ConsoleProgram, timed by the
// system's clocks.
#include "console/app/console_program.h"
#include "console/sessions/session_clock.h"

int main(int argc, char** argv) {
    orlo::console::SystemSessionClock clock;
    return orlo::console::RunConsoleProgram(argc, argv, clock);
}
