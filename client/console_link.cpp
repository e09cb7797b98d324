#include "client/console_link.h"

#include <QNetworkDatagram>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

#include "common/session_key.h"
#include "common/system_names.h"
#include "common/text_helpers.h"
#include "common/text_scrambler.h"
#include "platform/os/log_file.h"

namespace orlo::client {

ConsoleLine DecodeConsoleLine(std::string_view received, std::string_view key) {
    if (!received.empty() && received.back() == '\r') received.remove_suffix(1);
    ConsoleLine line;
    common::SplitFirstWord(common::UnscrambleFromHex(received, key), line.command, line.argument);
    return line;
}

std::optional<std::string> TakeProtocolLine(QByteArray& buffer, bool& too_long) {
    too_long = false;
    const qsizetype end = buffer.indexOf('\n');
    // The CR before LF does not count towards the length.
    const auto length_of = [&](qsizetype stop) {
        return stop > 0 && buffer[stop - 1] == '\r' ? stop - 1 : stop;
    };
    if (end < 0) {
        too_long = length_of(buffer.size()) > static_cast<qsizetype>(kMaxLineLength);
        return std::nullopt;
    }
    if (length_of(end) > static_cast<qsizetype>(kMaxLineLength)) {
        too_long = true;
        return std::nullopt;
    }
    std::string line(buffer.constData(), static_cast<std::size_t>(end));
    buffer.remove(0, end + 1);
    return line;
}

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

ConsoleLink::~ConsoleLink() { Stop(); }

void ConsoleLink::Start() {
    stopped_ = false;
    if (!udp_->bind(options_.discovery_listen_address, options_.discovery_listen_port,
                    QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint))
        platform::WriteLog("Discovery listener: " + udp_->errorString().toStdString(),
                           platform::kLogLimit);
    timer2_->start();
    Tick();
}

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
    const auto silent = std::chrono::milliseconds(last_heard_.isValid() ? last_heard_.elapsed() : 0);
    if (IsConnected()) {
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
    attempting_ = true;
    received_.clear();
    last_heard_.start();
    tcp_->connectToHost(QString::fromStdString(host_), options_.port);
}

bool ConsoleLink::SendToServer(std::string_view command, std::string_view argument) {
    if (!IsConnected()) return false;
    std::string text(command);
    text += ' ';
    text += argument;
    const std::string line = common::ScrambleToHex(text, send_key_) + "\r\n";
    return tcp_->write(line.data(), static_cast<qint64>(line.size())) ==
           static_cast<qint64>(line.size());
}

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
    if (server_.empty()) host_.clear();
    if (!stopped_) listener_.LinkDisconnected();
}

void ConsoleLink::OnReadyRead() {
    last_heard_.start();
    received_.append(tcp_->readAll());
    // A reaction may end the connection (KILL, a dropped line): stop then.
    while (IsConnected()) {
        bool too_long = false;
        std::optional<std::string> line = TakeProtocolLine(received_, too_long);
        if (too_long) return Drop("Line longer than " + std::to_string(kMaxLineLength));
        if (!line) return;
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
        if (!server_.empty() || datagram.data() != "@" || IsConnected() || attempting_) continue;
        QHostAddress sender = datagram.senderAddress();
        host_ = sender.toString().toStdString();
        platform::WriteLog("Server IP: " + host_, platform::kLogLimit);
        Tick();
    }
}

void ConsoleLink::Drop(const std::string& reason) {
    platform::WriteLog(reason, platform::kLogLimit);
    received_.clear();
    tcp_->abort();
}

}  // namespace orlo::client
