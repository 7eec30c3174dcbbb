#include "platform/console.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

bool is_interactive_terminal(int fd) {
    if (fd < 0 || !isatty(fd)) return false;
    // A terminal that is not our controlling terminal has no foreground group
    // (ENOTTY); it is ours to use. On our controlling terminal, a background job
    // would be stopped by SIGTTOU when it changes the modes, so it keeps its hands off.
    const pid_t foreground = tcgetpgrp(fd);
    return foreground == -1 || foreground == getpgrp();
}

}  // namespace

Console::Console(int fd) : fd_(fd), interactive_(is_interactive_terminal(fd)) {}

bool Console::key_waiting() const {
    if (!interactive_) return false;
    pollfd p{fd_, POLLIN, 0};
    int r;
    do {
        r = poll(&p, 1, 0);
    } while (r < 0 && errno == EINTR);
    return r > 0 && (p.revents & POLLIN) != 0;
}

void Console::discard_input() const {
    if (!interactive_) return;
    tcflush(fd_, TCIFLUSH);
}

Console::RawMode::RawMode(const Console& console) {
    if (!console.interactive()) return;
    termios mode{};
    if (tcgetattr(console.fd(), &mode) != 0) return;
    saved_ = mode;
    fd_ = console.fd();
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    if (tcsetattr(fd_, TCSAFLUSH, &mode) != 0) saved_.reset();
}

Console::RawMode::~RawMode() {
    if (saved_) tcsetattr(fd_, TCSAFLUSH, &*saved_);
}

}  // namespace platform
