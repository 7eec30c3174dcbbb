#pragma once
// The machine stays awake under a take: a systemd-logind sleep inhibitor ("sleep",
// mode "block"), taken over D-Bus and held as the file descriptor logind hands out;
// closing it lets the machine sleep again.
#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <memory>
#include <optional>

#include "ondivar/core/sleep_inhibitor.h"

namespace ondivar::ui {

class LogindInhibitor final : public QObject, public ondivar::SleepInhibitor {
    Q_OBJECT
public:
    // On the system bus, reached when a lock is first wanted (not at start-up), or on
    // the bus a test gives. Without a bus, or without logind on it, nothing is held and
    // nothing is said.
    explicit LogindInhibitor(QObject* parent = nullptr);
    explicit LogindInhibitor(const QDBusConnection& bus, QObject* parent = nullptr);
    ~LogindInhibitor() override;

    // Asks logind without waiting for it: the system bus is connected on a thread of its
    // own (a bus daemon that hangs would hold the window, and the take's sound, for as
    // long), and logind's answer comes as an event. A lock that arrives when it is no
    // longer wanted is let go at once.
    void set_held(bool held) override;
    // A lock is held now.
    bool holding() const { return lock_.isValid(); }
    // A question to logind, or the connection to the system bus, is out.
    bool asking() const { return asking_ || connecting_; }
    // A connection to the system bus begun by any inhibitor is still being made. Qt's
    // teardown at exit waits for it, for as long as a hung bus daemon takes.
    static bool connection_out();

private:
    struct Connector;
    void ask();
    void connect_system_bus();

    std::optional<QDBusConnection> bus_;
    bool wanted_ = false;
    bool asking_ = false;
    bool connecting_ = false;
    std::shared_ptr<Connector> connector_;
    QDBusUnixFileDescriptor lock_;
};

}  // namespace ondivar::ui
