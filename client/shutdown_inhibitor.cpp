/*
 * Takes and drops a shutdown block whose whole state is one file descriptor, -1 meaning none is
 * held. SetHeld makes every change to it, and the destructor goes through it too, so a block never
 * outlives its object.
 */
#include "client/shutdown_inhibitor.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>

#include "platform/os/log_file.h"

namespace orlo::client {
namespace {

int TakeLoginManagerInhibitor() {
    QDBusMessage call =
        QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                       "org.freedesktop.login1.Manager", "Inhibit");
    call << QString("shutdown") << QString("Orlo")
         << QString("The computer is locked for customers") << QString("block");
    // Blocks the calling thread for up to two seconds while the login manager answers.
    const QDBusReply<QDBusUnixFileDescriptor> reply =
        QDBusConnection::systemBus().call(call, QDBus::Block, 2000);
    if (!reply.isValid()) {
        platform::WriteLog("Shutdown inhibitor: " + reply.error().message().toStdString(),
                           platform::kLogLimit);
        return -1;
    }
    // The reply's descriptor closes with the reply: keep a copy of our own.
    return fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
}

}  // namespace

ShutdownInhibitor::ShutdownInhibitor(Taker taker)
    : taker_(taker ? std::move(taker) : Taker(TakeLoginManagerInhibitor)) {}

ShutdownInhibitor::~ShutdownInhibitor() {
    SetHeld(false);
}

void ShutdownInhibitor::SetHeld(bool held) {
    // The test of fd_ makes repeated calls harmless: taking again while holding would overwrite
    // the descriptor and leak it, leaving the block in place for good.
    if (held && fd_ < 0) fd_ = taker_();
    if (!held && fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

}  // namespace orlo::client
