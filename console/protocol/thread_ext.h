// tthreadext: one client's TCP connection and its record, on the main event
// loop. It cuts the received bytes into lines, unscrambles each with the
// receive key, takes a new receive key ("XHKEY") itself and hands every other
// line, parsed, to its owner one at a time and in order. Rules:
// (1) the record names its computer only by name, so a computer that was
//     removed or taken over by a newer connection is never reached through it;
// (2) a connection announces at most one name;
// (3) after Close nothing more is read or written, and the owner hears of the
//     end exactly once.
#pragma once

#include <QByteArray>
#include <QObject>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "console/protocol/client_command.h"
#include "console/sessions/session_seams.h"

class QTcpSocket;

namespace orlo::console {

class tthreadext;

// A steady clock in milliseconds; a connection's time-outs are measured on it.
using MillisecondClock = std::function<std::int64_t()>;

// What a connection reports to the server that owns it.
class ConnectionOwner {
  public:
    virtual ~ConnectionOwner() = default;
    virtual void DispatchCommand(tthreadext& connection, const ClientCommand& command) = 0;
    virtual void Refuse(tthreadext& connection, const std::string& reason) = 0;
    virtual void ConnectionLost(tthreadext& connection) = 0;
};

class tthreadext final : public QObject, public ClientConnection {
  public:
    // Takes over the accepted socket; both keys start as `initial_key`.
    tthreadext(QTcpSocket* socket, const std::string& initial_key, ConnectionOwner& owner,
               MillisecondClock clock, QObject* parent);

    // ---- ClientConnection ----
    void SetComputer(tcomputer* computer) override;
    void Close() override;

    // Scrambles "command argument" with the send key and writes it; false once
    // closed or when the write fails.
    bool WriteLine(std::string_view command, std::string_view argument);
    void SetSendKey(std::string key) { send_key_ = std::move(key); }

    // The name this connection announced ("NAME"), empty before.
    const std::string& ComputerName() const { return computer_name_; }
    bool Announced() const { return announced_; }
    void MarkAnnounced() { announced_ = true; }
    std::string PeerAddress() const override;
    std::int64_t MillisecondsSinceAccepted() const { return clock_() - accepted_; }
    std::int64_t MillisecondsSinceHeard() const { return clock_() - heard_; }
    bool Closed() const { return closed_; }
    // Refusals so far; the owner logs only the first few of a peer.
    int CountRefusal() { return ++refusals_; }

  private:
    void OnReadyRead();
    void HandleLine(const std::string& received);
    void Lost();

    QTcpSocket* socket_;
    ConnectionOwner& owner_;
    std::string computer_name_;
    std::string receive_key_;
    std::string send_key_;
    QByteArray received_;
    MillisecondClock clock_;
    std::int64_t accepted_;
    std::int64_t heard_;
    int refusals_ = 0;
    bool announced_ = false;
    bool closed_ = false;
    bool lost_ = false;
};

}  // namespace orlo::console
