// A capture PCM that behaves like a card: it plays a raw file at the real rate and
// overruns when it is not read in time. Tests and benchmarks need a real-time source
// with real overruns; this machine has no sound hardware.
//
//   pcm.NAME { type ondivar_paced file "/abs/in.raw" format S16_LE channels 2 rate 44100 loop true }
//
// Time, not reads, moves the stream: frames become available as CLOCK_MONOTONIC passes
// the stream's start, and the poll descriptor is a timerfd ticking once a period. The
// position in the file is the real time since the first start, so data lost in an
// overrun stay lost, as with hardware.
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

constexpr std::uint64_t kNsPerSecond = 1'000'000'000ull;

std::uint64_t now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::uint64_t(ts.tv_sec) * kNsPerSecond + std::uint64_t(ts.tv_nsec);
}

struct PacedSource {
    snd_pcm_ioplug_t io{};
    int data_fd = -1;
    int timer_fd = -1;
    std::uint64_t data_bytes = 0;  // whole frames only
    snd_pcm_format_t format = SND_PCM_FORMAT_S16_LE;
    unsigned channels = 2;
    unsigned rate = 44100;
    bool loop = true;
    unsigned frame_bytes = 4;

    bool ever_started = false;
    std::uint64_t origin_ns = 0;       // the first start: frame 0 of the file
    std::uint64_t started_ns = 0;      // this run's start
    std::uint64_t start_frame = 0;     // file frame at this run's start

    ~PacedSource() {
        if (data_fd >= 0) close(data_fd);
        if (timer_fd >= 0) close(timer_fd);
    }

    // Frames the "hardware" has captured since this run started. Like the DMA position
    // a card reports when asked, it follows the time to the frame; readers still wake
    // once a period, when the poll descriptor ticks, but one that asks between ticks
    // (a take that ends at a time) gets what has come so far.
    std::uint64_t captured() const {
        if (io.state != SND_PCM_STATE_RUNNING && io.state != SND_PCM_STATE_XRUN) return 0;
        const std::uint64_t elapsed = now_ns() - started_ns;
        return elapsed / kNsPerSecond * rate + (elapsed % kNsPerSecond) * rate / kNsPerSecond;
    }

    bool overrun() const {
        return io.state == SND_PCM_STATE_XRUN ||
               (io.state == SND_PCM_STATE_RUNNING && captured() - io.appl_ptr >= io.buffer_size);
    }

    // Fills `frames` frames at dst with the file's data from file frame `frame` on.
    void fill(std::uint8_t* dst, std::uint64_t frame, std::uint64_t frames) const {
        std::uint64_t bytes = frames * frame_bytes;
        std::uint64_t pos = frame * frame_bytes;
        while (bytes > 0) {
            if (pos >= data_bytes) {
                if (loop && data_bytes > 0) {
                    pos %= data_bytes;
                } else {
                    snd_pcm_format_set_silence(format, dst, unsigned(bytes * 8 / snd_pcm_format_physical_width(format)));
                    return;
                }
            }
            const std::uint64_t chunk = std::min(bytes, data_bytes - pos);
            const ssize_t got = pread(data_fd, dst, chunk, off_t(pos));
            if (got <= 0) {  // the file shrank under us: silence rather than garbage
                snd_pcm_format_set_silence(format, dst, unsigned(bytes * 8 / snd_pcm_format_physical_width(format)));
                return;
            }
            dst += got;
            pos += std::uint64_t(got);
            bytes -= std::uint64_t(got);
        }
    }
};

PacedSource* self(snd_pcm_ioplug_t* io) { return static_cast<PacedSource*>(io->private_data); }

int arm_timer(PacedSource& s, bool on) {
    itimerspec spec{};
    if (on) {
        // Rounded up so that a tick never comes before a whole period is there.
        const std::uint64_t ns = (std::uint64_t(s.io.period_size) * kNsPerSecond + s.rate - 1) / s.rate;
        spec.it_interval.tv_sec = time_t(ns / kNsPerSecond);
        spec.it_interval.tv_nsec = long(ns % kNsPerSecond);
        spec.it_value = spec.it_interval;
    }
    return timerfd_settime(s.timer_fd, 0, &spec, nullptr) < 0 ? -errno : 0;
}

int paced_start(snd_pcm_ioplug_t* io) {
    PacedSource& s = *self(io);
    s.started_ns = now_ns();
    if (!s.ever_started) {
        s.ever_started = true;
        s.origin_ns = s.started_ns;
    }
    const std::uint64_t since = s.started_ns - s.origin_ns;
    s.start_frame = since / kNsPerSecond * s.rate + (since % kNsPerSecond) * s.rate / kNsPerSecond;
    return arm_timer(s, true);
}

int paced_stop(snd_pcm_ioplug_t* io) { return arm_timer(*self(io), false); }

snd_pcm_sframes_t paced_pointer(snd_pcm_ioplug_t* io) {
    PacedSource& s = *self(io);
    if (s.overrun()) return -EPIPE;
    return snd_pcm_sframes_t(s.captured() % io->buffer_size);
}

snd_pcm_sframes_t paced_transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                                 snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
    PacedSource& s = *self(io);
    // Only interleaved access is offered, so channel 0's area holds whole frames.
    auto* dst = static_cast<std::uint8_t*>(areas[0].addr) + areas[0].first / 8 + offset * s.frame_bytes;
    s.fill(dst, s.start_frame + io->appl_ptr, size);
    return snd_pcm_sframes_t(size);
}

int paced_prepare(snd_pcm_ioplug_t* io) { return arm_timer(*self(io), false); }

int paced_poll_revents(snd_pcm_ioplug_t* io, struct pollfd*, unsigned int, unsigned short* revents) {
    PacedSource& s = *self(io);
    std::uint64_t ticks = 0;
    if (read(s.timer_fd, &ticks, sizeof ticks) < 0 && errno != EAGAIN) return -errno;
    // An overrun wakes the reader too; its next read finds it through the pointer, which
    // also moves the stream to XRUN (an error flag here would come before that state).
    *revents = 0;
    if (s.overrun() || (io->state == SND_PCM_STATE_RUNNING && s.captured() > io->appl_ptr)) *revents = POLLIN;
    return 0;
}

int paced_delay(snd_pcm_ioplug_t* io, snd_pcm_sframes_t* delay) {
    PacedSource& s = *self(io);
    *delay = snd_pcm_sframes_t(std::min<std::uint64_t>(s.captured() - io->appl_ptr, io->buffer_size));
    return 0;
}

int paced_close(snd_pcm_ioplug_t* io) {
    delete self(io);
    return 0;
}

const snd_pcm_ioplug_callback_t kCallbacks = [] {
    snd_pcm_ioplug_callback_t c{};
    c.start = paced_start;
    c.stop = paced_stop;
    c.pointer = paced_pointer;
    c.transfer = paced_transfer;
    c.close = paced_close;
    c.prepare = paced_prepare;
    c.poll_revents = paced_poll_revents;
    c.delay = paced_delay;
    return c;
}();

int set_constraints(PacedSource& s) {
    const unsigned access[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
    const unsigned format[] = {unsigned(s.format)};
    int err;
    if ((err = snd_pcm_ioplug_set_param_list(&s.io, SND_PCM_IOPLUG_HW_ACCESS, 1, access)) < 0) return err;
    if ((err = snd_pcm_ioplug_set_param_list(&s.io, SND_PCM_IOPLUG_HW_FORMAT, 1, format)) < 0) return err;
    if ((err = snd_pcm_ioplug_set_param_minmax(&s.io, SND_PCM_IOPLUG_HW_CHANNELS, s.channels, s.channels)) < 0)
        return err;
    if ((err = snd_pcm_ioplug_set_param_minmax(&s.io, SND_PCM_IOPLUG_HW_RATE, s.rate, s.rate)) < 0) return err;
    if ((err = snd_pcm_ioplug_set_param_minmax(&s.io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 16 * s.frame_bytes,
                                               1024 * 1024)) < 0)
        return err;
    if ((err = snd_pcm_ioplug_set_param_minmax(&s.io, SND_PCM_IOPLUG_HW_PERIODS, 2, 1024)) < 0) return err;
    return snd_pcm_ioplug_set_param_minmax(&s.io, SND_PCM_IOPLUG_HW_BUFFER_BYTES, 32 * s.frame_bytes,
                                           4 * 1024 * 1024);
}

// Reads the plugin's fields; returns 0 or a negative error code.
int parse(PacedSource& s, std::string& file, snd_config_t* conf) {
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf) {
        snd_config_t* n = snd_config_iterator_entry(i);
        const char* id = nullptr;
        if (snd_config_get_id(n, &id) < 0) continue;
        const std::string key = id;
        if (key == "comment" || key == "type" || key == "hint") continue;
        if (key == "file") {
            const char* v = nullptr;
            if (snd_config_get_string(n, &v) < 0) return -EINVAL;
            file = v;
        } else if (key == "format") {
            const char* v = nullptr;
            if (snd_config_get_string(n, &v) < 0) return -EINVAL;
            s.format = snd_pcm_format_value(v);
            if (s.format == SND_PCM_FORMAT_UNKNOWN) {
                SNDERR("ondivar_paced: unknown format %s", v);
                return -EINVAL;
            }
        } else if (key == "channels" || key == "rate") {
            long v = 0;
            if (snd_config_get_integer(n, &v) < 0 || v <= 0) return -EINVAL;
            (key == "channels" ? s.channels : s.rate) = unsigned(v);
        } else if (key == "loop") {
            const int v = snd_config_get_bool(n);
            if (v < 0) return -EINVAL;
            s.loop = v != 0;
        } else {
            SNDERR("ondivar_paced: unknown field %s", id);
            return -EINVAL;
        }
    }
    if (file.empty()) {
        SNDERR("ondivar_paced: no file");
        return -EINVAL;
    }
    const int width = snd_pcm_format_physical_width(s.format);
    if (width <= 0 || width % 8 != 0) return -EINVAL;
    s.frame_bytes = unsigned(width / 8) * s.channels;
    return 0;
}

}  // namespace

extern "C" {

SND_PCM_PLUGIN_DEFINE_FUNC(ondivar_paced) {
    (void)root;
    if (stream != SND_PCM_STREAM_CAPTURE) {
        SNDERR("ondivar_paced: capture only");
        return -EINVAL;
    }
    auto* s = new PacedSource;
    std::string file;
    int err = parse(*s, file, conf);
    if (err < 0) {
        delete s;
        return err;
    }
    s->data_fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st{};
    if (s->data_fd < 0 || fstat(s->data_fd, &st) < 0) {
        err = -errno;
        SNDERR("ondivar_paced: cannot open %s", file.c_str());
        delete s;
        return err;
    }
    s->data_bytes = std::uint64_t(st.st_size) / s->frame_bytes * s->frame_bytes;
    s->timer_fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (s->timer_fd < 0) {
        err = -errno;
        delete s;
        return err;
    }

    s->io.version = SND_PCM_IOPLUG_VERSION;
    s->io.name = "Ondivar paced test source";
    s->io.callback = &kCallbacks;
    s->io.private_data = s;
    s->io.poll_fd = s->timer_fd;
    s->io.poll_events = POLLIN;
    s->io.mmap_rw = 0;
    if ((err = snd_pcm_ioplug_create(&s->io, name, stream, mode)) < 0) {
        delete s;
        return err;
    }
    if ((err = set_constraints(*s)) < 0) {
        snd_pcm_ioplug_delete(&s->io);  // calls paced_close, which frees s
        return err;
    }
    *pcmp = s->io.pcm;
    return 0;
}

SND_PCM_PLUGIN_SYMBOL(ondivar_paced)

}  // extern "C"
