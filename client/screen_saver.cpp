/*
 * Asks the desktop over D-Bus whether its screen saver is on and keeps the last answer. The call
 * is asynchronous, so the result arrives later through the event loop, and asking_ spans that
 * time.
 */
#include "client/screen_saver.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace orlo::client {

void ScreenSaver::Ask() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (asking_ || !bus.isConnected()) return;
    asking_ = true;
    const QDBusMessage call = QDBusMessage::createMethodCall(
        "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
        "org.freedesktop.ScreenSaver", "GetActive");
    // As a child of this object the watcher dies with it, so the handler cannot run on a destroyed
    // ScreenSaver.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 1000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* done) {
                const QDBusPendingReply<bool> reply = *done;
                // An error or the one-second timeout counts as not active.
                active_ = reply.isValid() && reply.value();
                asking_ = false;
                done->deleteLater();
            });
}

}  // namespace orlo::client
