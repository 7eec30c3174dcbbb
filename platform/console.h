#pragma once
// The console of a console program: the terminal on one input descriptor (standard
// input in the programs), with a key test that never blocks and a raw mode in which a
// key press is seen at once and is not echoed.
//
// When the descriptor is not a terminal (a pipe, a file, /dev/null), or it is a
// terminal whose foreground belongs to another process group (we run in the
// background), the console is not interactive: no key is ever reported, nothing is
// discarded and the terminal is never touched.
//
// Threads: one thread uses a Console; nothing here is called from a signal handler.
#include <termios.h>

#include <optional>

namespace platform {

class Console {
public:
    // fd is not owned and must stay open while the Console is used.
    explicit Console(int fd);

    int fd() const { return fd_; }
    // A terminal that this process may read keys from and switch into raw mode.
    bool interactive() const { return interactive_; }

    // True when a key press waits to be read; it stays waiting. Never blocks.
    bool key_waiting() const;
    // Throws away every byte that waits, typed or pasted.
    void discard_input() const;

    // Non-canonical, no-echo mode for as long as the guard lives; signal keys (Ctrl-C)
    // still raise their signals. Switching in and back both discard pending input, so
    // keys typed before the guard cannot stop anything and the key that did stop it
    // does not reach the shell afterwards. Does nothing on a non-interactive console.
    class RawMode {
    public:
        explicit RawMode(const Console& console);
        ~RawMode();
        RawMode(const RawMode&) = delete;
        RawMode& operator=(const RawMode&) = delete;

    private:
        int fd_ = -1;
        std::optional<termios> saved_;
    };

private:
    int fd_;
    bool interactive_;
};

}  // namespace platform
