#pragma once
// An eventfd that wakes a device thread out of poll().
namespace platform::alsa {

class Wakeup {
public:
    Wakeup();  // throws std::system_error when no eventfd can be made
    ~Wakeup();
    Wakeup(const Wakeup&) = delete;
    Wakeup& operator=(const Wakeup&) = delete;

    int fd() const { return fd_; }
    void signal();
    void drain();

private:
    int fd_ = -1;
};

}  // namespace platform::alsa
