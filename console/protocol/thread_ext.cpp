/*
 * Turns one client's byte stream into parsed commands and writes scrambled lines back. Arriving
 * bytes collect in received_ until a line can be cut off; the line is checked as hex, decoded with
 * receive_key_, parsed, and then either changes that key here or goes to the owner. Both a local
 * Close and a disconnect by the peer end in Lost, whose flag lets a single ConnectionLost through.
 */
#include "console/protocol/thread_ext.h"

#include <QHostAddress>
#include <QTcpSocket>

#include "console/sessions/computer.h"
#include "platform/qt/line_buffer.h"

namespace orlo::console {

// clock_ is declared before accepted_ and heard_, so it is ready when they are initialised. Both
// start from one reading, so silence counts from the accept until the first bytes arrive.
tthreadext::tthreadext(QTcpSocket* socket, const std::string& initial_key, ConnectionOwner& owner,
                       MillisecondClock clock, QObject* parent)
    : QObject(parent),
      socket_(socket),
      owner_(owner),
      receive_key_(initial_key),
      send_key_(initial_key),
      clock_(std::move(clock)),
      accepted_(clock_()),
      heard_(accepted_) {
    socket_->setParent(this);
    connect(socket_, &QTcpSocket::readyRead, this, &tthreadext::OnReadyRead);
    connect(socket_, &QTcpSocket::disconnected, this, &tthreadext::Lost);
}

void tthreadext::SetComputer(tcomputer* computer) {
    computer_name_ = computer != nullptr ? computer->name : std::string();
}

void tthreadext::Close() {
    if (closed_) return;
    // Set before abort, which can emit disconnected at once and so run Lost inside the call. The
    // explicit Lost below covers a socket that emits nothing because it was already unconnected.
    closed_ = true;
    socket_->abort();
    Lost();
}

bool tthreadext::WriteLine(std::string_view command, std::string_view argument) {
    if (closed_ || socket_->state() != QAbstractSocket::ConnectedState) return false;
    const std::string line = common::EncodeProtocolLine(command, argument, send_key_);
    // True means that the socket took the whole line into its buffer, not that the client received
    // it.
    return socket_->write(line.data(), static_cast<qint64>(line.size())) ==
           static_cast<qint64>(line.size());
}

std::string tthreadext::PeerAddress() const {
    bool ipv4 = false;
    const quint32 address = socket_->peerAddress().toIPv4Address(&ipv4);
    return ipv4 ? QHostAddress(address).toString().toStdString() : std::string();
}

void tthreadext::OnReadyRead() {
    if (closed_) return;
    heard_ = clock_();
    received_.append(socket_->readAll());
    // The owner may close the connection while it handles a line, so the flag is tested again
    // before the next one is taken.
    while (!closed_) {
        bool too_long = false;
        const std::optional<std::string> line =
            platform::TakeLine(received_, common::kMaxLineLength, too_long);
        if (too_long) {
            owner_.Refuse(*this, "line longer than " + std::to_string(common::kMaxLineLength) +
                                     " characters");
            Close();
            return;
        }
        if (!line) return;
        HandleLine(*line);
    }
}

void tthreadext::HandleLine(const std::string& received) {
    std::string_view hex = received;
    if (!hex.empty() && hex.back() == '\r') hex.remove_suffix(1);
    if (!IsHexLine(hex)) return owner_.Refuse(*this, "line is no even-length hex text");
    const ClientCommand command = ParseClientCommand(common::DecodeProtocolLine(hex, receive_key_));
    switch (command.kind) {
        case ClientCommandKind::kKey:
            // This line was still decoded with the old key; the new one applies from the next line
            // on. send_key_ stays as it is.
            receive_key_ = command.text;
            return;
        case ClientCommandKind::kRefused:
            return owner_.Refuse(*this, command.text);
        case ClientCommandKind::kIgnored:
            return;
        default:
            return owner_.DispatchCommand(*this, command);
    }
}

void tthreadext::Lost() {
    if (lost_) return;
    lost_ = true;
    // After a disconnect by the peer this stops reads and writes just as Close does.
    closed_ = true;
    owner_.ConnectionLost(*this);
}

}  // namespace orlo::console
