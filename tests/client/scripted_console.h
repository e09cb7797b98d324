// A console on 127.0.0.1 that a test scripts line by line: it accepts
// connections, sends the session key first as the real console does, decodes
// what the client sends with its own copy of the scrambler, and answers
// discovery datagrams only when told. Also a bounded wait on the event loop
// and a recorder of the client's window actions.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <functional>
#include <string>
#include <vector>

#include "client/client_screen.h"
#include "client/console_link.h"
#include "common/built_in_keys.h"
#include "common/text_helpers.h"
#include "common/text_scrambler.h"

namespace orlo::test {

// Runs the event loop until `done` holds or `limit_ms` passed; returns `done`.
inline bool WaitFor(const std::function<bool()>& done, int limit_ms = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limit_ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Runs the event loop for `ms` milliseconds (to see that nothing happens).
inline void Spin(int ms) {
    WaitFor([] { return false; }, ms);
}

// Runs the event loop until `socket` has no datagram waiting: its handler has
// taken every datagram sent to it before the call.
inline bool DatagramsTaken(QUdpSocket& socket) {
    return WaitFor([&] { return !socket.hasPendingDatagrams(); });
}

// A port on 127.0.0.1 nobody listens on right now.
inline std::uint16_t FreeUdpPort() {
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}
inline std::uint16_t ClosedTcpPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

class ScriptedConsole {
  public:
    ScriptedConsole() {
        tcp_.listen(QHostAddress::LocalHost, 0);
        udp_.bind(QHostAddress::LocalHost, 0);
        QObject::connect(&tcp_, &QTcpServer::newConnection, [this] { Accept(); });
        QObject::connect(&udp_, &QUdpSocket::readyRead, [this] {
            while (udp_.hasPendingDatagrams())
                datagrams.push_back(udp_.receiveDatagram().data().toStdString());
        });
    }

    std::uint16_t TcpPort() const { return tcp_.serverPort(); }
    std::uint16_t UdpPort() const { return udp_.localPort(); }
    void StopListening() { tcp_.close(); }

    // One line scrambled with the send key, as it goes on the wire.
    std::string Line(const std::string& command, const std::string& argument = "") const {
        return common::ScrambleToHex(command + " " + argument, send_key) + "\r\n";
    }
    void Send(const std::string& command, const std::string& argument = "") {
        SendRaw(Line(command, argument));
    }
    void SendRaw(const std::string& bytes) {
        if (peer_ != nullptr) {
            peer_->write(bytes.data(), static_cast<qint64>(bytes.size()));
            peer_->flush();
        }
    }
    void SendDatagram(const std::string& text, std::uint16_t port) {
        udp_.writeDatagram(QByteArray::fromStdString(text), QHostAddress::LocalHost, port);
    }
    // Sends a marker datagram to this console and waits for it: every datagram
    // sent here before the call has arrived when it returns true. The marker
    // is not kept in `datagrams`.
    bool DatagramsSettled() {
        QUdpSocket marker;
        marker.writeDatagram(QByteArray("marker"), QHostAddress::LocalHost, UdpPort());
        if (!WaitFor([&] { return !datagrams.empty() && datagrams.back() == "marker"; }))
            return false;
        datagrams.pop_back();
        return true;
    }
    void Drop() {
        if (peer_ != nullptr) peer_->abort();
    }
    bool Connected() const {
        return peer_ != nullptr && peer_->state() == QAbstractSocket::ConnectedState;
    }
    // The decoded lines received on the latest connection.
    std::vector<std::string> Received() const { return lines_; }
    bool HasReceived(const std::string& line) const {
        for (const std::string& each : lines_)
            if (each == line) return true;
        return false;
    }

    int connections = 0;
    std::vector<std::string> datagrams;
    std::string send_key{common::kDefaultInitialProtocolKey};
    std::string receive_key{common::kDefaultInitialProtocolKey};
    std::string session_key = "0A1B2C3D";

  private:
    void Accept() {
        QTcpSocket* next = tcp_.nextPendingConnection();
        if (next == nullptr) return;
        ++connections;
        if (peer_ != nullptr) peer_->deleteLater();
        peer_ = next;
        lines_.clear();
        buffer_.clear();
        send_key = std::string(common::kDefaultInitialProtocolKey);
        receive_key = std::string(common::kDefaultInitialProtocolKey);
        Send("XHKEY", session_key);
        send_key = session_key;
        QObject::connect(peer_, &QTcpSocket::readyRead, [this, next] {
            if (next != peer_) return;
            buffer_.append(peer_->readAll());
            bool too_long = false;
            while (auto line = client::TakeProtocolLine(buffer_, too_long)) {
                const client::ConsoleLine decoded = client::DecodeConsoleLine(*line, receive_key);
                if (decoded.command == "XHKEY") receive_key = decoded.argument;
                lines_.push_back(decoded.argument.empty()
                                     ? decoded.command
                                     : decoded.command + " " + decoded.argument);
            }
        });
    }

    QTcpServer tcp_;
    QUdpSocket udp_;
    QTcpSocket* peer_ = nullptr;
    QByteArray buffer_;
    std::vector<std::string> lines_;
};

// Records what the client asks of its windows.
class RecordingWindows : public client::ClientWindows {
  public:
    void ShowScreen(const client::ClientScreen& drawn) override {
        screen = drawn;
        shown.push_back(drawn);
    }
    void RaiseLockWindow() override {
        ++raised;
        if (on_raise) on_raise();
    }
    void OpenMessageWindow(const std::string& sender, const std::string& text) override {
        messages.push_back({sender, text});
    }
    int OpenMessageWindowCount() const override { return static_cast<int>(messages.size()); }
    void CloseMessageWindows() override {
        messages.clear();
        ++messages_closed;
    }
    void CancelLogoutDialog() override { ++dialogs_cancelled; }
    void Quit() override { ++quits; }

    client::ClientScreen screen;
    std::vector<client::ClientScreen> shown;  // every screen drawn, in order
    std::vector<std::pair<std::string, std::string>> messages;
    std::function<void()> on_raise;  // runs inside the reaction to LOGOUT
    int raised = 0;
    int messages_closed = 0;
    int dialogs_cancelled = 0;
    int quits = 0;
};

}  // namespace orlo::test
