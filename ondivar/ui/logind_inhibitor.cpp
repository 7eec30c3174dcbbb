#include "ondivar/ui/logind_inhibitor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace ondivar::ui {

LogindInhibitor::LogindInhibitor(QObject* parent) : QObject(parent) {}

LogindInhibitor::LogindInhibitor(const QDBusConnection& bus, QObject* parent) : QObject(parent), bus_(bus) {}

void LogindInhibitor::set_held(bool held) {
    wanted_ = held;
    if (!held) {
        lock_ = QDBusUnixFileDescriptor();
        return;
    }
    if (!lock_.isValid() && !asking_) ask();
}

void LogindInhibitor::ask() {
    if (!bus_) bus_ = QDBusConnection::systemBus();
    if (!bus_->isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                                       "org.freedesktop.login1.Manager", "Inhibit");
    call << QStringLiteral("sleep") << QStringLiteral("Ondivar")
         << QStringLiteral("A recording is running or waiting for its start time") << QStringLiteral("block");
    asking_ = true;
    auto* watcher = new QDBusPendingCallWatcher(bus_->asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        asking_ = false;
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
        // An error (no logind, no permission) leaves the machine as it was, silently.
        if (reply.isError()) return;
        // A lock no longer wanted closes with the reply.
        if (wanted_) lock_ = reply.value();
    });
}

}  // namespace ondivar::ui
