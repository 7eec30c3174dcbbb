#include "ondivar/ui/logind_inhibitor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <atomic>
#include <mutex>
#include <thread>

namespace ondivar::ui {

namespace {
std::atomic<int> connections_out = 0;
}  // namespace

// What the connecting thread shares with the inhibitor, which may be gone by the time
// the bus answers (or never answers: the thread is then left to itself).
struct LogindInhibitor::Connector {
    std::mutex mutex;
    LogindInhibitor* inhibitor = nullptr;  // null once it has gone
};

bool LogindInhibitor::connection_out() { return connections_out > 0; }

LogindInhibitor::LogindInhibitor(QObject* parent) : QObject(parent) {}

LogindInhibitor::LogindInhibitor(const QDBusConnection& bus, QObject* parent) : QObject(parent), bus_(bus) {}

LogindInhibitor::~LogindInhibitor() {
    if (!connector_) return;
    const std::lock_guard lock(connector_->mutex);
    connector_->inhibitor = nullptr;
}

void LogindInhibitor::set_held(bool held) {
    wanted_ = held;
    if (!held) {
        lock_ = QDBusUnixFileDescriptor();
        return;
    }
    if (!lock_.isValid() && !asking_ && !connecting_) ask();
}

void LogindInhibitor::connect_system_bus() {
    connecting_ = true;
    connector_ = std::make_shared<Connector>();
    connector_->inhibitor = this;
    ++connections_out;
    std::thread([connector = connector_] {
        // A connection of its own: the process's shared system bus connection is made
        // under a lock that any other user of it would then wait for.
        const QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SystemBus, "ondivar-sleep-lock");
        --connections_out;
        const std::lock_guard lock(connector->mutex);
        LogindInhibitor* inhibitor = connector->inhibitor;
        if (inhibitor == nullptr) return;
        // Queued to the window's thread; dropped if the inhibitor goes first.
        QMetaObject::invokeMethod(
            inhibitor,
            [inhibitor, bus] {
                inhibitor->bus_ = bus;
                inhibitor->connecting_ = false;
                if (inhibitor->wanted_ && !inhibitor->lock_.isValid()) inhibitor->ask();
            },
            Qt::QueuedConnection);
    }).detach();
}

void LogindInhibitor::ask() {
    if (!bus_) {
        if (!connector_) connect_system_bus();
        return;
    }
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
