// The installer's side of the close request: a request to every running console and
// client (their sockets under run/user/*/orlo/), and a bounded wait until none of them
// answers any more, so that no file is replaced under a running program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orlo::setup {

// The monotonic clock in milliseconds halved: 0 to 0x7FFFFFFF.
std::int32_t CloseRequestParameter();

// The sockets of the programs under a run/user/ folder ("<uid>/orlo/orlosrv.sock" and
// "<uid>/orlo/orlo.sock"), whether or not a program listens on them.
std::vector<std::string> ProgramSockets(const std::string& runtimeUsersFolder);

// Whether a program accepts connections on the socket.
bool ProgramListens(const std::string& socketPath);

// Sends the request with a fresh parameter and its check value to each socket a program
// listens on; does not wait.
void SendCloseRequests(const std::string& runtimeUsersFolder);

// Sends the request and waits at most timeoutMs until no program listens; the sockets
// still answered on (empty when every program ended).
std::vector<std::string> CloseRunningPrograms(const std::string& runtimeUsersFolder, int timeoutMs);

}  // namespace orlo::setup
