// The close request between the programs of one machine: a Unix socket per running
// program, $XDG_RUNTIME_DIR/orlo/<program>.sock (mode 0600 in a 0700 folder), on which a
// sender writes one line "CLOSE <parameter> <check value>\n". The receiver accepts peers
// whose uid (SO_PEERCRED) is 0 or its own, reads at most one short line within a time
// limit, and hands the two numbers to its handler, which decides (by the check value)
// whether to end. Every malformed or foreign request is dropped without an answer.
#pragma once

#include <sys/types.h>

#include <QObject>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QLocalServer;
class QLocalSocket;

namespace orlo::platform {

// $XDG_RUNTIME_DIR/orlo/ (else /run/user/<uid>/orlo/) with "<program>.sock".
std::string CloseRequestSocketPath(std::string_view program);

// Whether a peer of this uid may ask a program running as ownUid to close.
bool CloseRequestPeerAllowed(uid_t peerUid, uid_t ownUid);

// The parameter and check value of a request line ("CLOSE p c", line end optional);
// nothing for any other text.
struct CloseRequestValues {
    std::int32_t parameter = 0;
    std::int32_t check = 0;
};
std::optional<CloseRequestValues> ParseCloseRequestLine(std::string_view line);

// Owned by its parent (or the caller); its connections are its children.
class CloseRequestServer : public QObject {
  public:
    using Handler = std::function<void(const CloseRequestValues& request)>;

    CloseRequestServer(Handler handler, QObject* parent = nullptr);
    ~CloseRequestServer() override;

    // Which peer uids may send; by default CloseRequestPeerAllowed with the own uid.
    // A program whose own user must not close it (the client) narrows it to uid 0.
    void SetPeerAllowed(std::function<bool(uid_t peerUid)> allowed) {
        peerAllowed_ = std::move(allowed);
    }

    // Listens at the path (its folder made 0700). A socket file left by a program that
    // has gone is replaced; one a running program answers on is left alone and false
    // returned, as on any other failure.
    bool Listen(const std::string& path);
    // Closes the server and removes its socket file.
    void Close();

  private:
    void Accept();
    void ReadRequest(QLocalSocket* socket);

    Handler handler_;
    std::function<bool(uid_t peerUid)> peerAllowed_;
    QLocalServer* server_;
    std::string path_;
};

// Sends a request and waits (at most timeoutMs) until it is written; false when no
// program listens there or the write fails. For senders outside an event loop.
bool SendCloseRequest(const std::string& path, std::int32_t parameter, std::int32_t check,
                      int timeoutMs = 2000);

}  // namespace orlo::platform
