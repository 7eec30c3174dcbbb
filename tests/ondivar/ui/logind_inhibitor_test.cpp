// The sleep inhibitor against a logind stand-in (python3-dbusmock's template) on a
// private bus: held while wanted, let go after, and silent where there is no logind.
#include "ondivar/ui/logind_inhibitor.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Global because a Qt message handler is a plain function and cannot carry a pointer to a test's
// own list.
QStringList messages;

void keep_message(QtMsgType, const QMessageLogContext&, const QString& text) { messages << text; }

// Runs the event loop until `done` holds; false when 20 s pass first (a stand-in that
// never answers), so that a broken setup fails instead of hanging.
bool wait_until(const std::function<bool()>& done) {
    // The condition is tested before the deadline, so one that already holds returns true without
    // running the event loop at all.
    QDeadlineTimer deadline(20000);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents() returns as soon as nothing is pending; the pause keeps the loop from
        // spinning at full load until the other process answers.
        QThread::msleep(5);
    }
    return true;
}

// A private bus, with logind's stand-in on it or not.
class PrivateBus {
public:
    explicit PrivateBus(bool with_logind) {
        bus_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (!bus_.waitForReadyRead(20000)) return;
        address_ = QString::fromUtf8(bus_.readLine()).trimmed();
        // Qt keeps connections by name for the whole process and returns the existing one for a
        // known name. The counter gives each bus its own, logind-test-1, then logind-test-2, so a
        // later test cannot get the connection of an earlier daemon.
        connection_name_ = "logind-test-" + QString::number(++count_);
        if (with_logind) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("DBUS_SYSTEM_BUS_ADDRESS", address_);
            mock_.setProcessEnvironment(env);
            mock_.start("/usr/bin/python3", {"-m", "dbusmock", "--system", "--template", "logind"});
        }
        // A started process is not yet on the bus, so this polls until the login1 name has an
        // owner. Without logind the condition holds at the first check.
        ready_ = wait_until([&] {
            return !with_logind ||
                   connection().interface()->isServiceRegistered("org.freedesktop.login1").value();
        });
    }
    ~PrivateBus() {
        QDBusConnection::disconnectFromBus(connection_name_);
        for (QProcess* p : {&mock_, &bus_}) {
            p->kill();
            p->waitForFinished();
        }
    }
    bool ready() const { return ready_ && !address_.isEmpty(); }
    const QString& address() const { return address_; }
    // SIGSTOP freezes the bus daemon as a hung one; SIGCONT lets it go on.
    void signal_daemon(int signal) { ::kill(static_cast<pid_t>(bus_.processId()), signal); }
    // The first call opens the connection; later calls find it by its name and return the same
    // one.
    QDBusConnection connection() const { return QDBusConnection::connectToBus(address_, connection_name_); }

    struct Inhibitor {
        std::string what, who, mode;
        bool operator==(const Inhibitor&) const = default;
    };
    // What logind's stand-in holds now.
    std::vector<Inhibitor> inhibitors() const {
        const QDBusMessage reply = connection().call(QDBusMessage::createMethodCall(
            "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "ListInhibitors"));
        std::vector<Inhibitor> list;
        // The failure is recorded here because the empty list returned next would satisfy a test
        // that waits for the inhibitors to be gone.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            ADD_FAILURE() << "ListInhibitors: " << reply.errorMessage().toStdString();
            return list;
        }
        const QDBusArgument arg = reply.arguments().at(0).value<QDBusArgument>();
        arg.beginArray();
        while (!arg.atEnd()) {
            QString what, who, why, mode;
            uint uid = 0, pid = 0;
            arg.beginStructure();
            // The fields must be read in the order and with the types of the reply, four strings
            // and two unsigned integers. The reason and the two ids are read only to get past them
            // and are not compared.
            arg >> what >> who >> why >> mode >> uid >> pid;
            arg.endStructure();
            list.push_back({what.toStdString(), who.toStdString(), mode.toStdString()});
        }
        arg.endArray();
        return list;
    }

private:
    static inline int count_ = 0;
    QProcess bus_, mock_;
    QString address_, connection_name_;
    bool ready_ = false;
};

using Inhibitors = std::vector<PrivateBus::Inhibitor>;
// Compared with the whole list, so a second lock fails the test as well as a wrong field does.
const Inhibitors kSleepBlock{{"sleep", "Ondivar", "block"}};

TEST(LogindInhibitor, HoldsASleepBlockWhileWantedAndLetsItGoAfter) {
    PrivateBus bus(true);
    ASSERT_TRUE(bus.ready());
    ondivar::ui::LogindInhibitor inhibitor(bus.connection());
    EXPECT_EQ(bus.inhibitors(), Inhibitors{});
    inhibitor.set_held(true);
    ASSERT_TRUE(wait_until([&] { return inhibitor.holding(); }));
    EXPECT_EQ(bus.inhibitors(), kSleepBlock);
    // Asked again while held: still the one lock.
    inhibitor.set_held(true);
    // Waits until no request is open, so that a second lock, had one been asked for, would be in
    // the list by now.
    ASSERT_TRUE(wait_until([&] { return !inhibitor.asking(); }));
    EXPECT_EQ(bus.inhibitors(), kSleepBlock);
    inhibitor.set_held(false);
    EXPECT_FALSE(inhibitor.holding());
    EXPECT_TRUE(wait_until([&] { return bus.inhibitors().empty(); }));
    // And held again for the next take.
    inhibitor.set_held(true);
    ASSERT_TRUE(wait_until([&] { return inhibitor.holding(); }));
    EXPECT_EQ(bus.inhibitors(), kSleepBlock);
}

TEST(LogindInhibitor, ASystemBusThatHangsNeverHoldsTheCallerAndTheLockComesOnceItAnswers) {
    PrivateBus bus(true);
    ASSERT_TRUE(bus.ready());
    // The private bus is this process's system bus, and it hangs for three seconds.
    const QByteArray system_bus = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().toUtf8());
    // Stopped before the inhibitor exists, so its constructor and set_held() both run against the
    // hung bus.
    bus.signal_daemon(SIGSTOP);
    std::atomic<bool> thawed = false;
    std::thread thaw([&] {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        // Set before the daemon goes on. If set_held() returned only because the bus answered
        // again, the flag would already be true.
        thawed = true;
        bus.signal_daemon(SIGCONT);
    });
    ondivar::ui::LogindInhibitor inhibitor;
    inhibitor.set_held(true);
    const bool returned_while_hung = !thawed;
    // Joined and the environment restored before any check: an ASSERT that returned with the
    // thread still joinable would end the whole program.
    thaw.join();
    if (system_bus.isNull()) qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    else qputenv("DBUS_SYSTEM_BUS_ADDRESS", system_bus);
    EXPECT_TRUE(returned_while_hung);
    ASSERT_TRUE(wait_until([&] { return inhibitor.holding(); }));
    EXPECT_EQ(bus.inhibitors(), kSleepBlock);
    inhibitor.set_held(false);
    EXPECT_TRUE(wait_until([&] { return bus.inhibitors().empty(); }));
}

TEST(LogindInhibitor, ALockThatArrivesWhenNoLongerWantedIsLetGo) {
    PrivateBus bus(true);
    ASSERT_TRUE(bus.ready());
    ondivar::ui::LogindInhibitor inhibitor(bus.connection());
    inhibitor.set_held(true);
    inhibitor.set_held(false);  // before logind answered
    // The event loop has not run between the two calls, so the answer to the first request is
    // handled only here, after the lock is no longer wanted.
    ASSERT_TRUE(wait_until([&] { return !inhibitor.asking(); }));
    EXPECT_FALSE(inhibitor.holding());
    EXPECT_TRUE(wait_until([&] { return bus.inhibitors().empty(); }));
}

TEST(LogindInhibitor, WithoutLogindOrWithoutABusItHoldsNothingAndSaysNothing) {
    messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keep_message);
    {
        PrivateBus bus(false);
        ASSERT_TRUE(bus.ready());
        ondivar::ui::LogindInhibitor no_logind(bus.connection());
        no_logind.set_held(true);
        // The request fails because nobody owns the login1 name on this bus, and that must end the
        // asking as an answer would.
        ASSERT_TRUE(wait_until([&] { return !no_logind.asking(); }));
        EXPECT_FALSE(no_logind.holding());
        no_logind.set_held(false);
    }
    {
        ondivar::ui::LogindInhibitor no_bus(QDBusConnection::connectToBus("unix:path=/nonexistent/bus", "no-bus"));
        no_bus.set_held(true);
        // Checked without running the event loop: with no connection, no request may even be
        // started.
        EXPECT_FALSE(no_bus.asking());
        EXPECT_FALSE(no_bus.holding());
        no_bus.set_held(false);
        QDBusConnection::disconnectFromBus("no-bus");
    }
    // Put back after both blocks have closed, so that messages from the destructors of the
    // inhibitors and the bus are caught too.
    qInstallMessageHandler(previous);
    EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
}

}  // namespace
