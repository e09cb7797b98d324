// The console's TCP server for its clients, on the main event loop: accepts
// connections and sends each its session key, takes their commands to the
// computers and sessions, writes every line the console sends, and ends the
// connections that break its rules. Rules:
// (1) at most max_connections connections; more are closed when accepted;
// (2) a connection that announced no name within the name time-out, or sent
//     nothing within the silence time-out, is closed;
// (3) a known computer is not taken over from a peer whose hardware address
//     differs from the stored one (both known); the peer is refused and closed;
// (4) once the console is closing, commands change no computer, and the end
//     of a connection only detaches its computer;
// (5) Stop, called before the sessions go, leaves no computer naming a
//     connection;
// (6) one peer address holds at most max_connections_per_address connections
//     (more are closed when accepted) and names at most max_names_per_address
//     computers in a run (a NAME of a further one is refused and its
//     connection closed), so one peer cannot crowd out the room's clients nor
//     fill the computer list.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <unordered_map>

#include "common/built_in_keys.h"
#include "common/protocol_line.h"
#include "console/protocol/mac_address.h"
#include "console/protocol/thread_ext.h"
#include "console/sessions/session_seams.h"

class QTcpServer;
class QTimer;

namespace orlo::console {

class Sessions;

struct ClientServerOptions {
    QHostAddress listen_address{QHostAddress::AnyIPv4};
    std::uint16_t port = common::kProtocolPort;
    std::string initial_key{common::kDefaultInitialProtocolKey};
    std::string arp_table{kArpTablePath};
    std::chrono::milliseconds name_timeout{30000};
    std::chrono::milliseconds silence_timeout{60000};  // clients send "ECHO" every 5 s
    std::chrono::milliseconds sweep_interval{1000};
    // The clock the time-outs are measured on; none: the system's steady clock.
    MillisecondClock clock;
    std::size_t max_connections = 1000;
    // Far above a venue's LAN, where each computer is one address with one
    // connection (two for a moment while a client reconnects).
    std::size_t max_connections_per_address = 16;
    std::size_t max_names_per_address = 16;
    // Where refusals and failures are written; none: the program's log file.
    std::function<void(const std::string&)> log;
    // Whether the console is closing; none: never.
    std::function<bool()> closing;
    // Runs when a connection is accepted (the main window hides its wait panel).
    std::function<void()> client_accepted;
};

class ClientServer final : public QObject, public CommandSender, private ConnectionOwner {
  public:
    static constexpr int kLoggedRefusalsPerPeer = 20;

    explicit ClientServer(ClientServerOptions options, SessionView& view,
                          QObject* parent = nullptr);
    ~ClientServer() override;

    // Starts listening for the computers of `sessions`; false (and a log entry)
    // when the port cannot be had.
    bool Listen(Sessions& sessions);
    // Stops listening and ends every connection without touching a computer
    // but to detach it (it becomes offline).
    void Stop();

    std::uint16_t Port() const;
    std::size_t ConnectionCount() const { return connections_.size(); }

    // ---- CommandSender ----
    bool SendCommand(ClientConnection* connection, std::string_view command,
                     std::string_view argument) override;

  private:
    void tcpserverConnect();
    void SendSessionKey(tthreadext& connection);
    void Sweep();
    void Announce(tthreadext& connection, const std::string& name);
    // Takes the connection out of its address's count.
    void ForgetAddress(const tthreadext& connection);
    // The computer this connection is the live connection of, or none.
    tcomputer* ComputerOf(const tthreadext& connection) const;
    void Log(const std::string& text);

    // ---- ConnectionOwner ----
    void DispatchCommand(tthreadext& connection, const ClientCommand& command) override;
    void Refuse(tthreadext& connection, const std::string& reason) override;
    void ConnectionLost(tthreadext& connection) override;

    bool Closing() const { return options_.closing && options_.closing(); }

    ClientServerOptions options_;
    SessionView& view_;
    Sessions* sessions_ = nullptr;
    QTcpServer* tcpserver_;
    QTimer* sweep_;
    std::unordered_map<const ClientConnection*, tthreadext*> connections_;
    // Each connection's peer address as accepted (a closed socket forgets it),
    // the live connections of each address, and the names each address gave.
    std::unordered_map<const tthreadext*, std::string> address_of_;
    std::unordered_map<std::string, std::size_t> address_connections_;
    std::unordered_map<std::string, std::set<std::string, std::less<>>> address_names_;
    bool limit_logged_ = false;
    std::set<std::string, std::less<>> address_limit_logged_;  // since the last sweep
};

}  // namespace orlo::console
