/*
 * Keeps a TCP connection to the console going from a timer and turns its byte stream into listener
 * calls. A tick does one job for the state it finds: keep-alive, waiting, discovery or a new
 * connect; socket signals drive the key exchange, the reading of lines and the end of a
 * connection. attempting_ links the two sides: Tick sets it, and it stays set while connected,
 * until OnStateChanged or Stop clears it.
 */
#include "client/console_link.h"

#include <QNetworkDatagram>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

#include "common/session_key.h"
#include "common/system_names.h"
#include "platform/os/log_file.h"

namespace orlo::client {

// The keys and host_ are built from options_ and server_, which works because those two are
// declared earlier in the class.
ConsoleLink::ConsoleLink(ConsoleLinkOptions options, std::string server,
                         ConsoleLinkListener& listener, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      server_(std::move(server)),
      listener_(listener),
      tcp_(new QTcpSocket(this)),
      udp_(new QUdpSocket(this)),
      timer2_(new QTimer(this)),
      host_(server_),
      send_key_(options_.initial_key),
      receive_key_(options_.initial_key) {
    timer2_->setInterval(options_.tick_interval);
    connect(timer2_, &QTimer::timeout, this, &ConsoleLink::Tick);
    connect(tcp_, &QTcpSocket::connected, this, &ConsoleLink::OnConnected);
    connect(tcp_, &QTcpSocket::stateChanged, this, &ConsoleLink::OnStateChanged);
    connect(tcp_, &QTcpSocket::readyRead, this, &ConsoleLink::OnReadyRead);
    connect(udp_, &QUdpSocket::readyRead, this, &ConsoleLink::OnDatagram);
}

ConsoleLink::~ConsoleLink() {
    Stop();
}

void ConsoleLink::Start() {
    stopped_ = false;
    if (!udp_->bind(options_.discovery_listen_address, options_.discovery_listen_port,
                    QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint))
        platform::WriteLog("Discovery listener: " + udp_->errorString().toStdString(),
                           platform::kLogLimit);
    timer2_->start();
    Tick();
}

// Clearing attempting_ before abort matters: abort emits stateChanged at once, and OnStateChanged
// then returns early. A discovered host_ therefore survives Stop.
void ConsoleLink::Stop() {
    stopped_ = true;
    timer2_->stop();
    attempting_ = false;
    tcp_->abort();
    udp_->close();
}

bool ConsoleLink::IsConnected() const {
    return tcp_->state() == QAbstractSocket::ConnectedState;
}

void ConsoleLink::Tick() {
    if (stopped_) return;
    // Before the first connect attempt the clock is not valid and the silence counts as 0.
    const auto silent =
        std::chrono::milliseconds(last_heard_.isValid() ? last_heard_.elapsed() : 0);
    if (IsConnected()) {
        // With the default 5 s tick and 30 s limit, silence of exactly 30000 ms still passes, so a
        // loss shows up to about 35 s after the last bytes.
        if (silent > options_.silence_limit) return Drop("Connection lost: the console is silent");
        SendToServer("ECHO", "");
        return;
    }
    if (attempting_) {  // a connect still under way: never a second one
        if (silent > options_.silence_limit) Drop("Connect timed out");
        return;
    }
    if (host_.empty()) {
        const QByteArray datagram =
            QByteArray("?\r\n") + QByteArray::fromStdString(common::GetLocalAddressList());
        udp_->writeDatagram(datagram, options_.broadcast_address, options_.broadcast_port);
        return;
    }
    // Set before connectToHost, which can emit state changes before it returns. Clearing the
    // buffer keeps half a line of the last connection out of this one.
    attempting_ = true;
    received_.clear();
    last_heard_.start();
    tcp_->connectToHost(QString::fromStdString(host_), options_.port);
}

bool ConsoleLink::SendToServer(std::string_view command, std::string_view argument) {
    if (!IsConnected()) return false;
    const std::string line = common::EncodeProtocolLine(command, argument, send_key_);
    return tcp_->write(line.data(), static_cast<qint64>(line.size())) ==
           static_cast<qint64>(line.size());
}

// The new key travels under the initial key and applies to what is sent after it, so send_key_
// changes between XHKEY and the listener's first lines. receive_key_ stays initial until the
// console sends its own XHKEY.
void ConsoleLink::OnConnected() {
    last_heard_.start();
    send_key_ = options_.initial_key;
    receive_key_ = options_.initial_key;
    const std::string session_key = common::NewSessionKeyText();
    SendToServer("XHKEY", session_key);
    send_key_ = session_key;
    listener_.LinkConnected();
}

void ConsoleLink::OnStateChanged() {
    if (tcp_->state() != QAbstractSocket::UnconnectedState || !attempting_) return;
    attempting_ = false;
    if (tcp_->error() != QAbstractSocket::UnknownSocketError &&
        tcp_->error() != QAbstractSocket::RemoteHostClosedError)
        platform::WriteLog(tcp_->errorString().toStdString(), platform::kLogLimit);
    // In discovery mode the address is forgotten, so the next tick broadcasts again; a set server
    // is kept and retried.
    if (server_.empty()) host_.clear();
    if (!stopped_) listener_.LinkDisconnected();
}

void ConsoleLink::OnReadyRead() {
    // Every complete line there is, including bytes the socket took in while a
    // reaction ran: readyRead is not raised again for those.
    // A reaction may end the connection (KILL, a dropped line): stop then.
    while (IsConnected()) {
        if (tcp_->bytesAvailable() > 0) {
            last_heard_.start();
            received_.append(tcp_->readAll());
        }
        bool too_long = false;
        std::optional<std::string> line = TakeProtocolLine(received_, too_long);
        if (too_long) return Drop("Line longer than " + std::to_string(kMaxLineLength));
        if (!line) return;
        // Decoding goes line by line because an XHKEY line is read with the old key while the next
        // one, perhaps from the same read, needs the new key.
        ConsoleLine message = DecodeConsoleLine(*line, receive_key_);
        if (message.command == "XHKEY")
            receive_key_ = std::move(message.argument);
        else
            listener_.MessageReceived(message.command, message.argument);
    }
}

void ConsoleLink::OnDatagram() {
    while (udp_->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = udp_->receiveDatagram(64 * 1024);
        // Unwanted datagrams are still taken off the queue. Of two queued "@" answers the first
        // wins: Tick starts a connect and the second finds attempting_ set.
        if (!server_.empty() || datagram.data() != "@" || IsConnected() || attempting_) continue;
        QHostAddress sender = datagram.senderAddress();
        host_ = sender.toString().toStdString();
        platform::WriteLog("Server IP: " + host_, platform::kLogLimit);
        Tick();
    }
}

// The listener is told before abort returns, so callers leave right afterwards.
void ConsoleLink::Drop(const std::string& reason) {
    platform::WriteLog(reason, platform::kLogLimit);
    received_.clear();
    tcp_->abort();
}

}  // namespace orlo::client
