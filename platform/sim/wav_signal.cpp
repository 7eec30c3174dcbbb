#include "platform/sim/wav_signal.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace platform::sim {

namespace {

struct PcmData {
    unsigned channels = 0;
    unsigned bits = 0;
    std::uint32_t rate = 0;
    std::vector<unsigned char> bytes;
};

std::uint32_t le32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
}
std::uint16_t le16(const unsigned char* p) { return std::uint16_t(p[0] | (p[1] << 8)); }

PcmData read_pcm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw WavSignalError("cannot open WAV file '" + path + "'");
    std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    auto bad = [&](const char* what) {
        return WavSignalError("'" + path + "' is not a usable WAV file: " + what);
    };
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
        std::memcmp(file.data() + 8, "WAVE", 4) != 0)
        throw bad("no RIFF/WAVE header");
    PcmData pcm;
    bool have_fmt = false;
    bool have_data = false;
    std::size_t pos = 12;
    while (pos + 8 <= file.size()) {
        const unsigned char* chunk = file.data() + pos;
        const std::size_t size = le32(chunk + 4);
        const std::size_t body = pos + 8;
        const std::size_t avail = file.size() - body;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16 || avail < 16) throw bad("short fmt chunk");
            const unsigned char* f = file.data() + body;
            if (le16(f) != 1) throw bad("not PCM");
            pcm.channels = le16(f + 2);
            pcm.rate = le32(f + 4);
            pcm.bits = le16(f + 14);
            have_fmt = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // A data size left at 0 by an unfinished recording means "to the end".
            const std::size_t n = (size == 0 || size > avail) ? avail : size;
            pcm.bytes.assign(file.begin() + std::ptrdiff_t(body),
                             file.begin() + std::ptrdiff_t(body + n));
            have_data = true;
            break;
        }
        pos = body + size + (size & 1);
    }
    if (!have_fmt) throw bad("no fmt chunk");
    if (!have_data) throw bad("no data chunk");
    if (pcm.channels != 1 && pcm.channels != 2) throw bad("channels not 1 or 2");
    if (pcm.bits != 8 && pcm.bits != 16) throw bad("bits not 8 or 16");
    if (pcm.rate == 0) throw bad("sample rate 0");
    const std::size_t block = pcm.channels * pcm.bits / 8;
    if (pcm.bytes.size() < block) throw bad("no samples");
    return pcm;
}

std::int16_t sample(const PcmData& pcm, std::size_t frame, unsigned channel) {
    const std::size_t block = pcm.channels * pcm.bits / 8;
    const unsigned char* p = pcm.bytes.data() + frame * block + channel * (pcm.bits / 8);
    if (pcm.bits == 8) return std::int16_t((int(p[0]) - 128) * 256);
    return std::int16_t(le16(p));
}

}  // namespace

std::vector<std::int16_t> load_wav_signal(const std::string& path, unsigned channels,
                                          std::uint32_t rate) {
    const PcmData pcm = read_pcm(path);
    const std::size_t in_frames = pcm.bytes.size() / (pcm.channels * pcm.bits / 8);
    std::size_t out_frames = std::size_t(std::uint64_t(in_frames) * rate / pcm.rate);
    if (out_frames == 0) out_frames = 1;
    std::vector<std::int16_t> out(out_frames * channels);
    for (std::size_t f = 0; f < out_frames; ++f) {
        std::size_t src = std::size_t(std::uint64_t(f) * pcm.rate / rate);
        if (src >= in_frames) src = in_frames - 1;
        const int l = sample(pcm, src, 0);
        const int r = pcm.channels == 2 ? sample(pcm, src, 1) : l;
        if (channels == 1) {
            out[f] = std::int16_t((l + r) / 2);
        } else {
            out[2 * f] = std::int16_t(l);
            out[2 * f + 1] = std::int16_t(r);
        }
    }
    return out;
}

void check_wav_signal(const std::string& path) { read_pcm(path); }

}  // namespace platform::sim
