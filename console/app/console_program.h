// The console program from start to end: language, single instance (a per-user lock in
// the data folder, skipped by the switch ADMIN), the database made when missing, the
// data module, sessions and main window in their order, the close-request socket, the
// message loop, then the destroy step, the database closed, the lock released and,
// when asked, the program started again with its own arguments.
#pragma once

#include <QHostAddress>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/protocol_line.h"

namespace orlo::console {

class SessionClock;

// The value of the switch "-NAME=VALUE" (or "/NAME=VALUE", the name in any case); nothing
// when absent. Switches: "datafolder=PATH" puts the data folder there (tests and several
// consoles on one account); "listen=ADDRESS[:PORT]" (see ListenPlace).
std::string SwitchValue(const std::vector<std::string>& arguments, std::string_view name);

// Where the console listens for its clients, over TCP and for discovery datagrams: every
// IPv4 address on the protocol port unless the switch "-listen=ADDRESS[:PORT]" narrows it
// (tests keep a console on 127.0.0.1 and, with port 0, on a free port).
struct ListenPlace {
    QHostAddress address{QHostAddress::AnyIPv4};
    std::uint16_t port = common::kProtocolPort;
};

// The place a "listen" switch value names, or nothing when the value is no IPv4 address
// with an optional port of 0 to 65535. An empty value gives the default place.
std::optional<ListenPlace> ParseListenPlace(std::string_view value);

// The whole program, its sessions timed by the clock; its exit code.
int RunConsoleProgram(int argc, char** argv, SessionClock& clock);

}  // namespace orlo::console
