// The program `orlo` (see client_program.h).
#include "client/client_program.h"

int main(int argc, char** argv) {
    return orlo::client::RunClientProgram(argc, argv);
}
