// The program orlo with its console on loopback: the variable ORLO_CONSOLE_PORT
// names the console's port (TCP, and where discovery datagrams go), the variable
// ORLO_CONFIG_FILE its settings file; discovery answers are taken on 127.0.0.1
// only. Everything else is the program as installed.
#include <QHostAddress>
#include <cstdlib>

#include "client/client_program.h"

int main(int argc, char** argv) {
    orlo::client::ClientProgramPlaces places;
    if (const char* file = std::getenv("ORLO_CONFIG_FILE")) places.config_file = file;
    if (const char* port = std::getenv("ORLO_CONSOLE_PORT")) {
        places.link.port = static_cast<std::uint16_t>(std::atoi(port));
        places.link.broadcast_port = places.link.port;
    }
    places.link.discovery_listen_address = QHostAddress::LocalHost;
    places.link.discovery_listen_port = 0;
    places.link.broadcast_address = QHostAddress::LocalHost;
    return orlo::client::RunClientProgram(argc, argv, places);
}
