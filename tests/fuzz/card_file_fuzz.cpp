// libFuzzer: the card-file reader; a card it accepts is then built, every line and
// control of every mixer is read and written back, and one capture runs on it.
// Nothing but CardFileError may leave the reader, and nothing at all the card.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/sim/sim_sound_system.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace platform;
using namespace platform::sim;

// Writes PCM with a 44-byte header; the 36 counts the header bytes after the RIFF size field. 64
// frames of 16-bit stereo have a block of 4 and so make 256 data bytes. The numbers go out in host
// byte order, which must be little-endian for WAV.
void WriteWav(const std::filesystem::path& path, std::uint16_t channels, std::uint16_t bits,
              std::uint32_t rate, std::size_t frames) {
    std::ofstream wav(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { wav.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { wav.write(reinterpret_cast<const char*>(&v), 2); };
    const std::uint16_t block = std::uint16_t(channels * bits / 8);
    const std::uint32_t bytes = std::uint32_t(frames * block);
    wav.write("RIFF", 4); u32(36 + bytes); wav.write("WAVEfmt ", 8); u32(16);
    u16(1); u16(channels); u32(rate); u32(rate * block); u16(block); u16(bits);
    wav.write("data", 4); u32(bytes);
    // 37 is odd, so the low byte runs through all 256 values before it repeats.
    for (std::uint32_t i = 0; i < bytes; ++i) wav.put(char(i * 37));
}

// A folder beside the fuzzed card file, with the WAV files the seed cards name
// (`file:s.wav`, `file:slow.wav`); removed when the fuzzer exits.
const std::filesystem::path& Folder() {
    static const test_support::TempDir folder;
    // A static initialiser: the files are written once per process, on the first call, after
    // `folder` has been constructed.
    static const bool written = [] {
        WriteWav(folder.file("s.wav"), 2, 16, 8000, 64);
        WriteWav(folder.file("slow.wav"), 1, 8, 1, 100);
        return true;
    }();
    (void)written;
    return folder.path();
}

void WalkMixers(SoundSystem& sound) {
    const std::uint32_t mixers = sound.mixerGetNumDevs();
    for (std::uint32_t m = 0; m < mixers; ++m) {
        MixerCaps caps;
        if (sound.mixerGetDevCapsA(std::int32_t(m), &caps)) continue;
        MixerHandle mixer = 0;
        if (sound.mixerOpen(&mixer, std::int32_t(m), 0)) continue;
        std::vector<MixerLine> lines;
        // The destination query fills in `connections`, which bounds the source queries below, so
        // a destination that fails takes its sources with it.
        for (std::uint32_t d = 0; d < caps.destinations; ++d) {
            MixerLine dest;
            dest.destination = d;
            if (sound.mixerGetLineInfoA(mixer, &dest, MIXER_GETLINEINFOF_DESTINATION)) continue;
            lines.push_back(dest);
            for (std::uint32_t s = 0; s < dest.connections; ++s) {
                MixerLine src;
                src.destination = d;
                src.source = s;
                if (sound.mixerGetLineInfoA(mixer, &src, MIXER_GETLINEINFOF_SOURCE) == 0) lines.push_back(src);
            }
        }
        for (const MixerLine& line : lines) {
            std::vector<MixerControl> controls(line.controls);
            if (sound.mixerGetLineControlsA(mixer, line.line_id, line.controls, controls.data())) continue;
            for (const MixerControl& c : controls) {
                // `values` has room for two channels, hence the cap. A stereo line is tried with
                // one value and then with two, a mono line with one only.
                for (std::uint32_t channels = 1; channels <= line.channels && channels <= 2; ++channels) {
                    std::uint32_t values[2] = {};
                    if (sound.mixerGetControlDetailsA(mixer, c.control_id, channels, values) == 0)
                        sound.mixerSetControlDetails(mixer, c.control_id, channels, values);
                }
            }
        }
        // Reached for every mixer that opened, since each `continue` after the open belongs to an
        // inner loop.
        sound.mixerClose(mixer);
    }
}

void WalkWaveOut(SoundSystem& sound) {
    const std::uint32_t devices = sound.waveOutGetNumDevs();
    // Starts at -1, the mapper's id in the Windows wave API. The count is cast to signed because
    // in an unsigned comparison -1 would turn into the largest value and the loop would not run.
    for (std::int32_t d = -1; d < std::int32_t(devices); ++d) {
        WaveOutCaps caps;
        sound.waveOutGetDevCapsA(d, &caps);
        if (caps.product_name.size() > 31) abort();
        std::uint32_t volume = 0;
        // Flips the lowest bit of each 16-bit half, so the value written differs from the one read
        // and neither half carries into the other: 0xFFFF0000 becomes 0xFFFE0001.
        if (sound.waveOutGetVolume(d, &volume) == 0) sound.waveOutSetVolume(d, volume ^ 0x00010001);
    }
}

// One capture on the wave mapper in a format the input picks.
void Capture(SimSoundSystem& sound, std::uint8_t pick) {
    static const std::uint32_t rates[] = {1, 8000, 11025, 44100, 65535, 96000, 3, 22050};
    // Bit 0 of `pick` chooses the channels, bit 1 the sample size, bits 2 to 4 the rate and bit 5
    // the overrun. 0x2D gives stereo, 8 bits, rates[3] = 44100 and an overrun.
    const unsigned channels = 1 + (pick & 1);
    const unsigned bits = pick & 2 ? 16 : 8;
    WaveFormat format;
    format.nChannels = std::uint16_t(channels);
    format.wBitsPerSample = std::uint16_t(bits);
    format.nSamplesPerSec = rates[(pick >> 2) & 7];
    format.nBlockAlign = std::uint16_t(channels * bits / 8);
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    WaveInHandle in = 0;
    if (sound.waveInOpen(&in, WAVE_MAPPER, format, 0)) return;
    constexpr std::size_t kFrames = 96;
    std::vector<char> data[3];
    WaveHeader headers[3];
    for (int i = 0; i < 3; ++i) {
        data[i].resize(kFrames * format.nBlockAlign);
        headers[i].data = data[i].data();
        headers[i].buffer_length = std::uint32_t(data[i].size());
        if (sound.waveInPrepareHeader(in, &headers[i]) == 0) sound.waveInAddBuffer(in, &headers[i]);
    }
    sound.waveInStart(in);
    sound.advance(kFrames + 17);
    if (pick & 0x20) sound.overrun(in, 1000);
    sound.advance(kFrames / 2);
    // In the Windows wave API a reset hands back the buffers still queued, and a queued header
    // cannot be unprepared, so this comes before the loop.
    sound.waveInReset(in);
    for (WaveHeader& h : headers) {
        if (h.bytes_recorded > h.buffer_length) abort();
        sound.waveInUnprepareHeader(in, &h);
    }
    sound.waveInClose(in);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    CardDescription card;
    try {
        card = parse_card_file(text, (Folder() / "fuzz.card").string());
    } catch (const CardFileError&) {
        // A refused card is an ordinary outcome; any other exception escapes and libFuzzer reports
        // it as a crash.
        return 0;
    }
    // No device threads: the card moves only when told, so every run is the same.
    card.pace = Pace::manual;
    SimSoundSystem sound(std::move(card));
    WalkMixers(sound);
    WalkWaveOut(sound);
    // The last byte of the card text doubles as the format choice. A text ending in a newline
    // (0x0A) gives mono, 16 bits, 11025 Hz and no overrun; empty input uses 0 instead of reading
    // before the buffer.
    Capture(sound, size ? data[size - 1] : 0);
    return 0;
}
