// The console on a real pseudo-terminal, and on descriptors that are not terminals.
#include "platform/console.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// A pseudo-terminal pair; the test types on the master side, the console reads the
// slave side. It is nobody's controlling terminal, like a terminal handed to a program.
struct Pty {
    int master = -1;
    int slave = -1;
    Pty() {
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) ADD_FAILURE() << "openpty failed";
    }
    ~Pty() {
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
    }
    void type(const std::string& keys) const {
        ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
        tcdrain(master);
    }
    // In canonical mode with echo, the terminal echoes what it has taken into its input
    // queue: once the echo is back, the keys are waiting there.
    bool echoed(const std::string& keys) const {
        std::string seen;
        for (int i = 0; i < 2000 && seen.size() < keys.size(); ++i) {
            char buf[64];
            const ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) seen.append(buf, static_cast<std::size_t>(n));
            else usleep(1000);
        }
        return seen == keys;
    }
    tcflag_t local_flags() const {
        termios t{};
        tcgetattr(slave, &t);
        return t.c_lflag;
    }
};

// Typed bytes reach the slave side asynchronously; wait for them within a bound.
bool key_arrives(const platform::Console& console) {
    for (int i = 0; i < 2000; ++i) {
        if (console.key_waiting()) return true;
        usleep(1000);
    }
    return false;
}

TEST(Console, ATerminalIsInteractiveAndPipesAndFilesAreNot) {
    Pty pty;
    EXPECT_TRUE(platform::Console(pty.slave).interactive());

    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    EXPECT_FALSE(platform::Console(pipe_fds[0]).interactive());
    close(pipe_fds[0]);
    close(pipe_fds[1]);

    const int null_fd = open("/dev/null", O_RDONLY);
    EXPECT_FALSE(platform::Console(null_fd).interactive());
    close(null_fd);

    EXPECT_FALSE(platform::Console(-1).interactive());
}

TEST(Console, RawModeSeesASingleKeyAtOnceWithoutEchoAndRestoresTheTerminal) {
    Pty pty;
    const tcflag_t before = pty.local_flags();
    ASSERT_TRUE(before & ICANON);
    ASSERT_TRUE(before & ECHO);
    const platform::Console console(pty.slave);
    {
        const platform::Console::RawMode raw(console);
        EXPECT_FALSE(pty.local_flags() & ICANON);
        EXPECT_FALSE(pty.local_flags() & ECHO);
        EXPECT_TRUE(pty.local_flags() & ISIG) << "Ctrl-C must still raise its signal";
        EXPECT_FALSE(console.key_waiting());

        pty.type("q");  // no line end: only raw mode makes it readable
        ASSERT_TRUE(key_arrives(console));
        EXPECT_TRUE(console.key_waiting()) << "the key test leaves the key waiting";

        console.discard_input();
        EXPECT_FALSE(console.key_waiting());

        // Nothing was echoed back to the terminal.
        fcntl(pty.master, F_SETFL, fcntl(pty.master, F_GETFL) | O_NONBLOCK);
        char echoed[16];
        EXPECT_LT(read(pty.master, echoed, sizeof echoed), 1);
    }
    EXPECT_EQ(pty.local_flags(), before);
}

TEST(Console, KeysTypedBeforeRawModeAreDiscardedWhenItBegins) {
    Pty pty;
    fcntl(pty.master, F_SETFL, fcntl(pty.master, F_GETFL) | O_NONBLOCK);
    pty.type("abc");
    ASSERT_TRUE(pty.echoed("abc"));
    const platform::Console console(pty.slave);
    const platform::Console::RawMode raw(console);
    EXPECT_FALSE(console.key_waiting());
    pty.type("x");
    EXPECT_TRUE(key_arrives(console));
}

TEST(Console, ANonInteractiveConsoleNeverReportsAKeyAndLeavesItsInputAlone) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    ASSERT_EQ(write(pipe_fds[1], "k", 1), 1);
    const platform::Console console(pipe_fds[0]);
    {
        const platform::Console::RawMode raw(console);
        EXPECT_FALSE(console.key_waiting());
        console.discard_input();
    }
    char c = 0;
    EXPECT_EQ(read(pipe_fds[0], &c, 1), 1);
    EXPECT_EQ(c, 'k');
    close(pipe_fds[0]);
    close(pipe_fds[1]);
}

}  // namespace
