/*
 * Receives and sends one-line close requests over a local socket. Listen claims the path, Accept
 * filters connections by the peer's uid and puts a time limit on them, and ReadRequest waits for a
 * whole line, ends the connection and passes the parsed numbers to the handler. The receiving side
 * runs on signals and so needs an event loop, while SendCloseRequest blocks in its own waits.
 */
#include "platform/qt/close_request_channel.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <charconv>
#include <cstdlib>
#include <filesystem>

namespace orlo::platform {
namespace {

// The longest valid line has 30 bytes: 6 for the command, 11 for each number such as -2147483648,
// a blank and the LF.
constexpr qint64 kMaxLine = 64;
constexpr int kReadTimeoutMs = 2000;

bool ParseInt(std::string_view text, std::int32_t& value) {
    // The number must fill the whole text: "12x" stops early and is refused, as is a value beyond
    // 32 bits.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

std::optional<uid_t> PeerUid(const QLocalSocket& socket) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED,
                     &credentials, &size) != 0) {
        return std::nullopt;
    }
    return credentials.uid;
}

}  // namespace

std::string CloseRequestSocketPath(std::string_view program) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string folder = runtime != nullptr && runtime[0] == '/'
                             ? std::string(runtime)
                             : "/run/user/" + std::to_string(::getuid());
    if (folder.back() != '/') folder += '/';
    return folder + "orlo/" + std::string(program) + ".sock";
}

bool CloseRequestPeerAllowed(uid_t peerUid, uid_t ownUid) {
    return peerUid == 0 || peerUid == ownUid;
}

std::optional<CloseRequestValues> ParseCloseRequestLine(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    constexpr std::string_view kCommand = "CLOSE ";
    if (!line.starts_with(kCommand)) return std::nullopt;
    line.remove_prefix(kCommand.size());
    // "CLOSE 7 42" splits into 7 and 42; in "CLOSE 7 42 1" the second part is "42 1", which
    // ParseInt refuses.
    const std::size_t blank = line.find(' ');
    CloseRequestValues values;
    if (blank == std::string_view::npos || !ParseInt(line.substr(0, blank), values.parameter) ||
        !ParseInt(line.substr(blank + 1), values.check)) {
        return std::nullopt;
    }
    return values;
}

CloseRequestServer::CloseRequestServer(Handler handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)), server_(new QLocalServer(this)) {
    QObject::connect(server_, &QLocalServer::newConnection, this, [this] { Accept(); });
}

CloseRequestServer::~CloseRequestServer() {
    Close();
}

bool CloseRequestServer::Listen(const std::string& path) {
    Close();
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // The error code above is not looked at: a folder that could not be created makes this chmod
    // fail instead.
    if (::chmod(folder.c_str(), 0700) != 0) return false;
    const QString name = QString::fromStdString(path);
    if (!server_->listen(name)) {
        if (server_->serverError() != QAbstractSocket::AddressInUseError) return false;
        // The path may belong to a live program or be a leftover file. Only a connection attempt
        // tells them apart, so the file is removed only after nothing has answered.
        QLocalSocket probe;
        probe.connectToServer(name);
        if (probe.waitForConnected(500)) return false;  // a running program answers there
        QLocalServer::removeServer(name);
        if (!server_->listen(name)) return false;
    }
    if (::chmod(path.c_str(), 0600) != 0) {
        server_->close();
        return false;
    }
    path_ = path;
    return true;
}

void CloseRequestServer::Close() {
    // A server that failed to listen stops here, so it does not remove the socket file of the
    // program that holds the path.
    if (!server_->isListening()) return;
    server_->close();
    QLocalServer::removeServer(QString::fromStdString(path_));
    path_.clear();
}

void CloseRequestServer::Accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        const std::optional<uid_t> peer = PeerUid(*socket);
        // A peer whose uid cannot be read is refused whichever rule is in force.
        const bool allowed = peer && (peerAllowed_ ? peerAllowed_(*peer)
                                                   : CloseRequestPeerAllowed(*peer, ::getuid()));
        if (!allowed) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // A peer that never finishes its line is dropped after the time limit.
        auto* limit = new QTimer(socket);
        limit->setSingleShot(true);
        QObject::connect(limit, &QTimer::timeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        limit->start(kReadTimeoutMs);
        QObject::connect(socket, &QLocalSocket::readyRead, this,
                         [this, socket] { ReadRequest(socket); });
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Data that came before readyRead was connected raises no signal here, so it is read now.
        if (socket->bytesAvailable() > 0) ReadRequest(socket);
    }
}

void CloseRequestServer::ReadRequest(QLocalSocket* socket) {
    // A partial line stays in the socket until the next readyRead; 64 bytes or more without an LF
    // end the connection.
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() >= kMaxLine) {
            socket->abort();
            socket->deleteLater();
        }
        return;
    }
    const QByteArray line = socket->readLine(kMaxLine + 1);
    // The line is already copied, so the connection can end before the handler runs, which may end
    // the program. The socket is deleted later because this method can be running inside its own
    // signal.
    socket->abort();
    socket->deleteLater();
    const std::optional<CloseRequestValues> request =
        ParseCloseRequestLine(std::string_view(line.constData(), line.size()));
    if (request) handler_(*request);
}

bool SendCloseRequest(const std::string& path, std::int32_t parameter, std::int32_t check,
                      int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(path));
    if (!socket.waitForConnected(timeoutMs)) return false;
    const std::string line =
        "CLOSE " + std::to_string(parameter) + " " + std::to_string(check) + "\n";
    socket.write(line.data(), static_cast<qint64>(line.size()));
    // The wait also returns false when nothing is left to write, so an empty queue counts as
    // written.
    const bool written = socket.waitForBytesWritten(timeoutMs) || socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
    return written;
}

}  // namespace orlo::platform
