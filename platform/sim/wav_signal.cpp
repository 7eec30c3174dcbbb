/*
 * Turns a WAV file into samples that can be asked for by frame number at any rate, in mono or
 * stereo. Loading reads the whole file into memory and hands the bytes to the parser, which walks
 * the chunks and either returns a complete signal or throws WavSignalError. Playback owns such a
 * signal and maps each output frame back to a source frame before it adapts the channels. No play
 * position is kept, so frames can be read in any order and repeatedly.
 */
#include "platform/sim/wav_signal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/unique_fd.h"

namespace platform::sim {

namespace {

std::uint32_t le32(const unsigned char* p) {
    // The top byte is widened to unsigned first, because shifting it as an int could reach the
    // sign bit. The bytes 44 AC 00 00 (hex) give 44100.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
}
std::uint16_t le16(const unsigned char* p) { return std::uint16_t(p[0] | (p[1] << 8)); }

}  // namespace

WavSignal WavSignal::load(const std::string& path) {
    auto cannot = [&](const std::string& why) {
        return WavSignalError("cannot read WAV file '" + path + "': " + why);
    };
    // The name goes to the system as a C string: a NUL inside would name another file.
    if (path.find('\0') != std::string::npos) throw cannot("the name holds a NUL byte");
    // Non-blocking, so that a FIFO does not wait for a writer before it is refused.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) throw cannot(std::strerror(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw cannot(std::strerror(errno));
    if (!S_ISREG(st.st_mode)) throw cannot("not a regular file");
    // The size is checked before the buffer is allocated, so an oversized file costs no memory.
    if (std::uint64_t(st.st_size) > kMaxWavSignalBytes)
        throw cannot("larger than " + std::to_string(kMaxWavSignalBytes >> 20) + " MiB");
    std::vector<unsigned char> file(std::size_t(st.st_size));
    std::size_t got = 0;
    // One read may return less than was asked for, so reading goes on until the buffer is full or
    // the file ends. Bytes appended since fstat are ignored.
    while (got < file.size()) {
        const ssize_t r = ::read(fd.get(), file.data() + got, file.size() - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) throw cannot(std::strerror(errno));
        if (r == 0) break;  // shorter than when its size was taken
        got += std::size_t(r);
    }
    file.resize(got);
    return parse(file, path);
}

WavSignal WavSignal::parse(std::span<const unsigned char> file, const std::string& name) {
    auto bad = [&](const char* what) {
        return WavSignalError("'" + name + "' is not a usable WAV file: " + what);
    };
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
        std::memcmp(file.data() + 8, "WAVE", 4) != 0)
        throw bad("no RIFF/WAVE header");
    WavSignal s;
    bool have_fmt = false;
    std::span<const unsigned char> data;
    bool have_data = false;
    std::uint64_t pos = 12;
    // A chunk needs its 8-byte header inside the file, which also keeps `avail` from going below
    // zero.
    while (pos + 8 <= file.size()) {
        const unsigned char* chunk = file.data() + pos;
        const std::uint64_t size = le32(chunk + 4);
        const std::uint64_t body = pos + 8;
        const std::uint64_t avail = file.size() - body;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16 || avail < 16) throw bad("short fmt chunk");
            const unsigned char* f = file.data() + body;
            // Only format tag 1 passes, so a WAVE_FORMAT_EXTENSIBLE file is refused even if its
            // samples are PCM.
            if (le16(f) != 1) throw bad("not PCM");
            s.channels_ = le16(f + 2);
            s.rate_ = le32(f + 4);
            s.bits_ = le16(f + 14);
            have_fmt = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // A data size left at 0 by an unfinished recording means "to the end".
            const std::uint64_t n = (size == 0 || size > avail) ? avail : size;
            data = file.subspan(std::size_t(body), std::size_t(n));
            have_data = true;
            // The walk ends at the first data chunk, so a fmt chunk has to come before it.
            break;
        }
        // Chunks are padded to an even length: at position 12 a size of 5 puts the body at 20 and
        // the next chunk at 26. The 64-bit position cannot wrap on a huge size; it just ends the
        // loop.
        pos = body + size + (size & 1);
    }
    if (!have_fmt) throw bad("no fmt chunk");
    if (!have_data) throw bad("no data chunk");
    if (s.channels_ != 1 && s.channels_ != 2) throw bad("channels not 1 or 2");
    if (s.bits_ != 8 && s.bits_ != 16) throw bad("bits not 8 or 16");
    if (s.rate_ == 0) throw bad("sample rate 0");
    // A 16-bit stereo frame takes 4 bytes, so 1003 data bytes give 250 frames and the last 3 bytes
    // are dropped.
    const std::size_t block = s.channels_ * s.bits_ / 8;
    s.frames_ = data.size() / block;
    if (s.frames_ == 0) throw bad("no samples");
    s.data_.assign(data.begin(), data.begin() + std::ptrdiff_t(s.frames_ * block));
    return s;
}

std::int16_t WavSignal::sample(std::uint64_t frame, unsigned channel) const {
    if (channels_ == 1) channel = 0;
    const std::size_t bytes = bits_ / 8;
    const unsigned char* p = data_.data() + (frame * channels_ + channel) * bytes;
    // 8-bit WAV samples are unsigned around 128: 0 becomes -32768, 128 becomes 0 and 255 becomes
    // 32512.
    if (bits_ == 8) return std::int16_t((int(p[0]) - 128) * 256);
    return std::int16_t(le16(p));
}

WavPlayback::WavPlayback(WavSignal signal, unsigned channels, std::uint32_t rate)
    : signal_(std::move(signal)), channels_(channels), rate_(rate ? rate : 1) {
    // At most 2^26 frames times a 32-bit rate: no overflow in 64 bits.
    loop_frames_ = signal_.frames() * rate_ / signal_.rate();
    // One frame at 44100 Hz played at 8000 Hz rounds down to 0 output frames, and sample() takes a
    // remainder by this value.
    if (loop_frames_ == 0) loop_frames_ = 1;
}

std::int16_t WavPlayback::sample(std::uint64_t frame, unsigned channel) const {
    // 441 frames at 44100 Hz played at 48000 Hz loop every 480 frames: output frame 479 reads
    // source frame 440, the last one, and 480 starts again at 0.
    const std::uint64_t k = frame % loop_frames_;
    // The input frame nearest before; the product can pass 64 bits.
    std::uint64_t src = std::uint64_t((unsigned __int128)k * signal_.rate() / rate_);
    if (src >= signal_.frames()) src = signal_.frames() - 1;
    const int l = signal_.sample(src, 0);
    const int r = signal_.sample(src, 1);
    // The sum is formed in int, so two loud samples such as 30000 and 30000 do not overflow before
    // the halving.
    if (channels_ == 1) return std::int16_t((l + r) / 2);
    return std::int16_t(channel ? r : l);
}

}  // namespace platform::sim
