// The console program orlosrv: everything it does is in ConsoleProgram.
#include "console/app/console_program.h"

int main(int argc, char** argv) {
    return orlo::console::RunConsoleProgram(argc, argv);
}
