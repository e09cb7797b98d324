// The installer program setup: everything it does is in SetupProgram.
#include "setup/app/setup_program.h"

int main(int argc, char** argv) {
    return orlo::setup::RunSetupProgram(argc, argv);
}
