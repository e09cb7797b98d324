/*
 * Keeps the set of live client connections and stands between them and the sessions. A socket
 * passes the connection limits in tcpserverConnect, becomes a tthreadext and gets its key; its
 * commands then come in through DispatchCommand, where NAME ties it to a computer by Announce and
 * the others need that tie, checked by ComputerOf. Sweep closes the late and silent ones, and
 * ConnectionLost or Stop takes a connection out of the set. Listen must come before commands can
 * have an effect, as sessions_ is null until then.
 */
#include "console/protocol/client_server.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <exception>
#include <vector>

#include "common/session_key.h"
#include "console/sessions/sessions.h"
#include "platform/os/log_file.h"

namespace orlo::console {
namespace {

// An IPv4 peer seen through an IPv6 socket gets its plain dotted form, so both notations share one
// connection count, one set of names and one log entry.
std::string PeerKey(const QTcpSocket& socket) {
    bool ipv4 = false;
    const quint32 address = socket.peerAddress().toIPv4Address(&ipv4);
    return (ipv4 ? QHostAddress(address) : socket.peerAddress()).toString().toStdString();
}

}  // namespace

ClientServer::ClientServer(ClientServerOptions options, SessionView& view, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      view_(view),
      tcpserver_(new QTcpServer(this)),
      sweep_(new QTimer(this)) {
    if (!options_.clock) {
        options_.clock = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
    }
    connect(tcpserver_, &QTcpServer::newConnection, this, &ClientServer::tcpserverConnect);
    sweep_->setInterval(options_.sweep_interval);
    connect(sweep_, &QTimer::timeout, this, &ClientServer::Sweep);
}

ClientServer::~ClientServer() {
    // The sessions may be gone: only the sockets are ended here.
    sessions_ = nullptr;
    Stop();
}

bool ClientServer::Listen(Sessions& sessions) {
    sessions_ = &sessions;
    // A room's clients all connect at once after a power cut: queue them all.
    tcpserver_->setListenBacklogSize(static_cast<int>(options_.max_connections));
    if (!tcpserver_->listen(options_.listen_address, options_.port)) {
        Log("Client server: " + tcpserver_->errorString().toStdString());
        return false;
    }
    sweep_->start();
    return true;
}

void ClientServer::Stop() {
    tcpserver_->close();
    sweep_->stop();
    // The set is emptied before the connections are deleted: should a delete report back,
    // ConnectionLost finds nothing to erase and returns, so nothing is freed twice.
    std::vector<tthreadext*> open;
    for (const auto& [key, connection] : connections_) open.push_back(connection);
    connections_.clear();
    address_of_.clear();
    address_connections_.clear();
    for (tthreadext* connection : open) {
        if (tcomputer* computer = ComputerOf(*connection)) computer->connection = nullptr;
        connection->SetComputer(nullptr);
        delete connection;  // its end is no longer reported: it is out of the set
    }
}

std::uint16_t ClientServer::Port() const {
    return tcpserver_->serverPort();
}

bool ClientServer::SendCommand(ClientConnection* connection, std::string_view command,
                               std::string_view argument) {
    // Only a live connection of ours is written to, whatever a caller holds.
    const auto found = connections_.find(connection);
    return found != connections_.end() && found->second->WriteLine(command, argument);
}

void ClientServer::tcpserverConnect() {
    while (QTcpSocket* socket = tcpserver_->nextPendingConnection()) {
        if (connections_.size() >= options_.max_connections) {
            if (!limit_logged_)
                Log("Client server: more than " + std::to_string(options_.max_connections) +
                    " connections; the newest are closed");
            limit_logged_ = true;
            socket->abort();
            socket->deleteLater();
            continue;
        }
        std::string address = PeerKey(*socket);
        std::size_t& held = address_connections_[address];
        if (held >= options_.max_connections_per_address) {
            if (address_limit_logged_.insert(address).second)
                Log("Client server: more than " +
                    std::to_string(options_.max_connections_per_address) + " connections from " +
                    address + "; the newest are closed");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++held;
        auto* connection =
            new tthreadext(socket, options_.initial_key, *this, options_.clock, this);
        // SendCommand writes only to connections in this set, so the entry must exist before
        // SendSessionKey runs.
        connections_.emplace(connection, connection);
        address_of_.emplace(connection, std::move(address));
        SendSessionKey(*connection);
    }
}

void ClientServer::SendSessionKey(tthreadext& connection) {
    if (options_.client_accepted) options_.client_accepted();
    const std::string key = common::NewSessionKeyText();
    // The line goes out before SetSendKey, so still under the initial key the client already has;
    // the other way round it could not read its new key.
    SendCommand(&connection, "XHKEY", key);
    connection.SetSendKey(key);
}

void ClientServer::Sweep() {
    limit_logged_ = false;
    address_limit_logged_.clear();
    // Closing can lead to ConnectionLost, which erases from connections_; the loop runs over a
    // copy, and deleteLater keeps the copied pointers valid meanwhile.
    std::vector<tthreadext*> open;
    for (const auto& [key, connection] : connections_) open.push_back(connection);
    for (tthreadext* connection : open) {
        // With the defaults a peer that sends ECHO but no NAME is closed at the first sweep after
        // 30000 ms; exactly 30000 still passes.
        if (!connection->Announced() &&
            connection->MillisecondsSinceAccepted() > options_.name_timeout.count()) {
            Refuse(*connection, "no NAME in time");
            connection->Close();
        } else if (connection->MillisecondsSinceHeard() > options_.silence_timeout.count()) {
            Refuse(*connection, "silent too long");
            connection->Close();
        }
    }
}

// The tie must hold both ways. After a client reconnects, its old connection still finds the
// computer by name, but once the computer points to the new connection the old one gets none, so
// its late commands are refused and its end does not set the computer offline.
tcomputer* ClientServer::ComputerOf(const tthreadext& connection) const {
    if (sessions_ == nullptr || connection.ComputerName().empty()) return nullptr;
    tcomputer* computer = sessions_->FindComputer(connection.ComputerName());
    return computer != nullptr && computer->connection == &connection ? computer : nullptr;
}

void ClientServer::Announce(tthreadext& connection, const std::string& name) {
    // Repeating the same name is allowed; another one is refused but leaves the connection open.
    if (connection.Announced() && connection.ComputerName() != name)
        return Refuse(connection, "NAME of another computer than the one announced");
    const auto address = address_of_.find(&connection);
    if (address != address_of_.end()) {
        std::set<std::string, std::less<>>& names = address_names_[address->second];
        // A name this address gave before passes even when the set is full: with 16 names held, a
        // reconnect goes on and a 17th name is refused.
        if (names.count(name) == 0 && names.size() >= options_.max_names_per_address) {
            Refuse(connection, "more than " + std::to_string(options_.max_names_per_address) +
                                   " computers named from this address");
            connection.Close();
            return;
        }
        names.insert(name);
    }
    const std::string mac = LookUpMacAddress(connection.PeerAddress(), options_.arp_table);
    const tcomputer* known = sessions_->FindComputer(name);
    // An unknown hardware address on either side proves nothing, so only two known and different
    // ones refuse the peer.
    if (known != nullptr && !known->mac_address.empty() && !mac.empty() &&
        known->mac_address != mac) {
        Refuse(connection, "computer " + name + " is known with another hardware address");
        connection.Close();
        return;
    }
    connection.MarkAnnounced();
    sessions_->RegisterComputer(connection, name, mac);
}

void ClientServer::DispatchCommand(tthreadext& connection, const ClientCommand& command) {
    if (Closing() || sessions_ == nullptr) return;
    // Qt's event loop does not support exceptions passing through its slots, so a failing command
    // ends here as a log entry and the server runs on.
    try {
        if (command.kind == ClientCommandKind::kName) return Announce(connection, command.text);
        tcomputer* computer = ComputerOf(connection);
        if (computer == nullptr) return Refuse(connection, "command without a computer");
        switch (command.kind) {
            case ClientCommandKind::kLoginRequest:
                sessions_->LoginComputer(*computer, SessionTerms{}, 0);
                break;
            case ClientCommandKind::kLogout:
                sessions_->LogoutComputer(*computer, true);
                break;
            case ClientCommandKind::kPagesMono:
                sessions_->AddPagesMono(*computer, command.pages);
                break;
            case ClientCommandKind::kPagesColor:
                sessions_->AddPagesColor(*computer, command.pages);
                break;
            default:
                break;
        }
    } catch (const std::exception& error) {
        Log("Client " + connection.PeerAddress() + ": " + error.what());
    }
}

// Only counts and logs; closing is left to the caller. At a count of 20 the note is added, and
// from 21 on nothing is written.
void ClientServer::Refuse(tthreadext& connection, const std::string& reason) {
    const int count = connection.CountRefusal();
    if (count > kLoggedRefusalsPerPeer) return;
    std::string text = "Client " + connection.PeerAddress() + " refused: " + reason;
    if (count == kLoggedRefusalsPerPeer) text += " (further refusals of this peer not logged)";
    Log(text);
}

// An entry that reaches 0 is erased, so the map does not grow with past addresses; address_names_
// is left alone, as its limit counts over the whole run.
void ClientServer::ForgetAddress(const tthreadext& connection) {
    const auto address = address_of_.find(&connection);
    if (address == address_of_.end()) return;
    const auto held = address_connections_.find(address->second);
    if (held != address_connections_.end() && --held->second == 0) address_connections_.erase(held);
    address_of_.erase(address);
}

void ClientServer::ConnectionLost(tthreadext& connection) {
    // Zero erased means Stop or an earlier report already took the connection out; going on would
    // lower the address count again.
    if (connections_.erase(&connection) == 0) return;
    ForgetAddress(connection);
    if (tcomputer* computer = ComputerOf(connection)) {
        computer->connection = nullptr;  // offline
        if (!Closing()) view_.RefreshGrids();
    }
    // The report comes from the connection itself, whose code may still be running, so the event
    // loop deletes it later.
    connection.deleteLater();
}

void ClientServer::Log(const std::string& text) {
    if (options_.log)
        options_.log(text);
    else
        platform::WriteLog(text, platform::kLogLimit);
}

}  // namespace orlo::console
