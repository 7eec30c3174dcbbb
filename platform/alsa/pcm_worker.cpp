#include "platform/alsa/pcm_worker.h"

#include <algorithm>
#include <cerrno>

#include "platform/thread_name.h"

namespace platform::alsa {

PcmWorker::PcmWorker(OpenPcm pcm) : pcm_(std::move(pcm)) {
    const int count = snd_pcm_poll_descriptors_count(pcm_.pcm.get());
    // Room for more than the PCM has now, so that polling never allocates.
    fds_.resize(1 + static_cast<std::size_t>(std::max(count, 0)) + 4);
    fds_[0] = {wakeup_.fd(), POLLIN, 0};
}

PcmWorker::~PcmWorker() = default;

void PcmWorker::launch(ThreadStarter* starter) {
    thread_ = start_thread(starter, [this] {
        name_this_thread("alsa pcm");
        run();
    });
}

void PcmWorker::stop_thread() {
    if (!thread_.joinable()) return;
    command(Command::quit);
    thread_.join();
}

MMRESULT PcmWorker::command(Command command) {
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = ++sent_;
    pending_ = command;
    lock.unlock();
    wakeup_.signal();
    lock.lock();
    done_.wait(lock, [&] { return finished_ >= ticket; });
    return result_;
}

int PcmWorker::stall_limit_ms() const {
    constexpr long long at_least_ms = 3000;
    if (pcm_.rate == 0) return static_cast<int>(at_least_ms);
    const long long period_ms = static_cast<long long>(pcm_.period) * 1000 / pcm_.rate;
    return static_cast<int>(std::min<long long>(std::max(at_least_ms, 2 * period_ms), 3'600'000));
}

unsigned PcmWorker::refresh_pcm_fds() {
    const int count = snd_pcm_poll_descriptors_count(pcm_.pcm.get());
    if (count <= 0) return 0;
    if (fds_.size() < static_cast<std::size_t>(count) + 1) fds_.resize(static_cast<std::size_t>(count) + 1);
    const int got = snd_pcm_poll_descriptors(pcm_.pcm.get(), &fds_[1], static_cast<unsigned>(count));
    return got > 0 ? static_cast<unsigned>(got) : 0;
}

void PcmWorker::run() {
    for (;;) {
        // Fetched afresh before every wait, as ALSA asks: a plugin may change its
        // descriptors (or what to wait for on them) as the stream runs. PipeWire's
        // does, and with the first ones it keeps waking this thread for nothing.
        const unsigned pcm_fds = wants_pcm() ? refresh_pcm_fds() : 0;
        const bool with_pcm = pcm_fds > 0;
        const nfds_t count = 1 + pcm_fds;
        const int ready = poll(fds_.data(), count, with_pcm ? stall_limit_ms() : -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            // Nothing sensible is left to wait on; serve commands only.
            fds_[0].revents = POLLIN;
        }
        if (ready == 0) {
            on_pcm_stalled();
            continue;
        }
        if (fds_[0].revents & POLLIN) {
            wakeup_.drain();
            Command command = Command::none;
            std::uint64_t ticket = 0;
            {
                std::lock_guard lock(mutex_);
                command = pending_;
                pending_ = Command::none;
                ticket = sent_;
            }
            if (command != Command::none) {
                const MMRESULT result = on_command(command);
                {
                    std::lock_guard lock(mutex_);
                    result_ = result;
                    finished_ = ticket;
                }
                done_.notify_all();
                if (command == Command::quit) return;
                continue;
            }
            on_woken();
        }
        if (with_pcm) {
            bool woken = false;
            for (unsigned i = 1; i <= pcm_fds; ++i) woken = woken || fds_[i].revents != 0;
            if (!woken) continue;
            unsigned short revents = 0;
            snd_pcm_poll_descriptors_revents(pcm_.pcm.get(), &fds_[1], pcm_fds, &revents);
            if (revents) {
                quiet_wakeups_ = 0;
                on_pcm_ready(revents);
                continue;
            }
            // Woken, yet the PCM says nothing happened. Plugins do that now and then;
            // one that keeps doing it has stopped (a stream whose server died sits in
            // XRUN with its descriptor ready). Let the device look at the state, and
            // do not spin while it does.
            on_pcm_ready(POLLERR);
            if (++quiet_wakeups_ > 1) {
                pollfd wake = fds_[0];
                poll(&wake, 1, 5);
            }
        }
    }
}

}  // namespace platform::alsa
