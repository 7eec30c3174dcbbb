#pragma once
// The machine stays awake under a take: a systemd-logind sleep inhibitor ("sleep",
// mode "block"), taken over D-Bus and held as the file descriptor logind hands out;
// closing it lets the machine sleep again.
#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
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

    // Asks logind without waiting for its answer; a lock that arrives when it is no
    // longer wanted is let go at once.
    void set_held(bool held) override;
    // A lock is held now.
    bool holding() const { return lock_.isValid(); }
    // A question to logind is out.
    bool asking() const { return asking_; }

private:
    void ask();

    std::optional<QDBusConnection> bus_;
    bool wanted_ = false;
    bool asking_ = false;
    QDBusUnixFileDescriptor lock_;
};

}  // namespace ondivar::ui
