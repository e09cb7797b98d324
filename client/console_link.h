// The client's connection to the console: discovery by datagram, one TCP
// connection driven by a periodic tick, and protocol lines scrambled with the
// send and receive keys. Everything runs on the event loop of its thread.
// Rules: (1) a connect attempt starts only from a tick and never while one is
// under way; (2) a connection that stays silent beyond the silence limit, or a
// line longer than kMaxLineLength, ends the connection with a log entry;
// (3) the disconnect handler runs once per connect attempt, failed or not;
// (4) each wake of the reader handles every complete line received so far,
// also those the socket took in while a reaction ran.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/built_in_keys.h"
#include "common/protocol_line.h"
#include "platform/qt/line_buffer.h"

class QTcpSocket;
class QTimer;
class QUdpSocket;

namespace orlo::client {

inline constexpr std::uint16_t kProtocolPort = common::kProtocolPort;
using common::kMaxLineLength;

// A received line after unscrambling: the command (trimmed) and the argument.
using ConsoleLine = common::ProtocolLine;
inline ConsoleLine DecodeConsoleLine(std::string_view received, std::string_view key) {
    return common::DecodeProtocolLine(received, key);
}

// Takes the first complete line from the front of `buffer` (line_buffer.h).
inline std::optional<std::string> TakeProtocolLine(QByteArray& buffer, bool& too_long) {
    return platform::TakeLine(buffer, kMaxLineLength, too_long);
}

struct ConsoleLinkOptions {
    std::uint16_t port = kProtocolPort;  // the console's TCP port
    QHostAddress discovery_listen_address{QHostAddress::AnyIPv4};
    std::uint16_t discovery_listen_port = kProtocolPort;  // where "@" answers arrive
    QHostAddress broadcast_address{QHostAddress::Broadcast};
    std::uint16_t broadcast_port = kProtocolPort;
    std::string initial_key{common::kDefaultInitialProtocolKey};
    std::chrono::milliseconds tick_interval{5000};
    // The console writes at least every 10 s; silence beyond this is a loss.
    std::chrono::milliseconds silence_limit{30000};
};

// What the client does with the connection's events.
class ConsoleLinkListener {
  public:
    virtual ~ConsoleLinkListener() = default;
    // The keys have been exchanged; the listener announces the computer.
    virtual void LinkConnected() = 0;
    virtual void LinkDisconnected() = 0;
    // Every received line but "XHKEY", which the link handles itself.
    virtual void MessageReceived(const std::string& command, const std::string& argument) = 0;
};

class ConsoleLink : public QObject {
  public:
    // `server`: the SERVER setting; empty means discovery.
    ConsoleLink(ConsoleLinkOptions options, std::string server, ConsoleLinkListener& listener,
                QObject* parent = nullptr);
    ~ConsoleLink() override;

    // Binds the discovery listener and starts the tick timer (the first tick
    // runs at once). A bind failure is logged; the link still works.
    void Start();
    // Stops the timer and drops the connection without running the handler.
    void Stop();

    // timer2Timer: keep-alive when connected, discovery without a host, else
    // a connect attempt.
    void Tick();
    // Writes command, one blank and argument scrambled with the send key as
    // one line; false when not connected or the write fails.
    bool SendToServer(std::string_view command, std::string_view argument);

    bool IsConnected() const;
    const std::string& Host() const { return host_; }
    const std::string& ReceiveKey() const { return receive_key_; }

  private:
    void OnConnected();
    void OnStateChanged();
    void OnReadyRead();
    void OnDatagram();
    // Logs why and aborts the connection; the state change runs the handler.
    void Drop(const std::string& reason);

    ConsoleLinkOptions options_;
    std::string server_;
    ConsoleLinkListener& listener_;
    QTcpSocket* tcp_;
    QUdpSocket* udp_;
    QTimer* timer2_;
    std::string host_;
    std::string send_key_;
    std::string receive_key_;
    QByteArray received_;
    QElapsedTimer last_heard_;  // since the last bytes from the console
    bool attempting_ = false;   // a connect attempt whose end is not yet handled
    bool stopped_ = false;
};

}  // namespace orlo::client
