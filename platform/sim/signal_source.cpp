#include "platform/sim/signal_source.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "platform/sim/wav_signal.h"

namespace platform::sim {

namespace {

// A stateless hash, so that noise at a frame is the same whenever it is rendered.
std::uint64_t mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

double sine(std::uint64_t frame, double hz, std::uint32_t rate) {
    const std::uint64_t period = std::uint64_t(rate);  // keeps the phase argument small
    return std::sin(2.0 * std::numbers::pi * hz * double(frame % period) / rate);
}

double sine_hz(SignalKind kind) { return kind == SignalKind::tone ? 1000.0 : 440.0; }

// A second of sine at the highest usual rates is 1.5 MB; beyond that, sin() it is.
constexpr std::uint32_t kMaxSineTableRate = 192000;

void put24(unsigned char* p, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    p[0] = static_cast<unsigned char>(u);
    p[1] = static_cast<unsigned char>(u >> 8);
    p[2] = static_cast<unsigned char>(u >> 16);
}

// Little-endian, as the machine holds it (sample_convert.cpp checks that it is).
void put_float(unsigned char* p, float f) { std::memcpy(p, &f, 4); }

void update(std::int32_t& peak, std::int32_t v) {
    if (v < -32767) v = -32767;  // meters are scaled against 32767
    if (std::abs(v) > std::abs(peak)) peak = v;
}

}  // namespace

SignalSource::SignalSource(const Signal& signal, const WaveFormat& format)
    : signal_(signal),
      channels_(format.nChannels),
      bits_(format.wBitsPerSample),
      float_(format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT),
      rate_(format.nSamplesPerSec) {
    if (signal_.kind == SignalKind::file)
        file_.emplace(WavSignal::load(signal_.path), channels_, rate_);
    if ((signal_.kind == SignalKind::tone || signal_.kind == SignalKind::bursts) && rate_ > 0 &&
        rate_ <= kMaxSineTableRate) {
        // The very values sine() gives, so that the samples stay the same.
        second_of_sine_.resize(rate_);
        for (std::uint32_t k = 0; k < rate_; ++k) second_of_sine_[k] = sine(k, sine_hz(signal_.kind), rate_);
    }
}

double SignalSource::unit_sine(std::uint64_t frame) const {
    if (!second_of_sine_.empty()) return second_of_sine_[frame % rate_];
    return sine(frame, sine_hz(signal_.kind), rate_);
}

double SignalSource::value(std::uint64_t frame, unsigned channel) const {
    switch (signal_.kind) {
    case SignalKind::silence:
    case SignalKind::ramp:
        return 0.0;
    case SignalKind::tone:
        return 0.5 * unit_sine(frame);
    case SignalKind::noise:
        return double(mix(frame * 2 + channel) >> 11) / double(1ull << 53) - 0.5;
    case SignalKind::bursts: {
        // Every 2 s: half a second at twice full scale, then 1.5 s at a quarter.
        const std::uint64_t in_period = frame % (2ull * rate_);
        const double amplitude = in_period < rate_ / 2 ? 2.0 : 0.25;
        return amplitude * unit_sine(frame);
    }
    case SignalKind::file:
        return file_->sample(frame, channel) / 32768.0;
    }
    return 0.0;
}

void SignalSource::render(std::uint64_t frame, std::uint32_t frames, char* out, Gain gain,
                          Peak& peak) const {
    peak = {};
    auto* bytes = reinterpret_cast<unsigned char*>(out);
    // A tone or the bursts are the same on both channels: one sine per frame, not two.
    const bool per_channel = signal_.kind == SignalKind::noise || signal_.kind == SignalKind::file;
    double shared = 0.0;
    for (std::uint32_t i = 0; i < frames; ++i) {
        const std::uint64_t n = frame + i;
        for (unsigned c = 0; c < channels_; ++c) {
            std::int32_t s16;  // the sample as a 16-bit value, for the peak
            if (signal_.kind == SignalKind::ramp) {
                const std::uint64_t r = n + signal_.ramp_start;
                if (bits_ == 8) {
                    const unsigned v = unsigned((r + (c ? 128u : 0u)) % 256u);
                    *bytes++ = static_cast<unsigned char>(v);
                    s16 = (int(v) - 128) * 256;
                } else if (bits_ == 16) {
                    const std::uint16_t v = std::uint16_t((r + (c ? 32768u : 0u)) % 65536u);
                    *bytes++ = static_cast<unsigned char>(v & 0xFF);
                    *bytes++ = static_cast<unsigned char>(v >> 8);
                    s16 = static_cast<std::int16_t>(v);
                } else {
                    // 24 bits wide; float holds the same counter divided by 2^23, which
                    // a float keeps exactly.
                    const std::uint32_t v = std::uint32_t((r + (c ? 0x800000u : 0u)) % 0x1000000u);
                    const std::int32_t s24 = v & 0x800000u ? std::int32_t(v) - 0x1000000 : std::int32_t(v);
                    if (float_) {
                        put_float(bytes, float(s24) / 8388608.0f);
                        bytes += 4;
                    } else {
                        put24(bytes, s24);
                        bytes += 3;
                    }
                    s16 = s24 >> 8;
                }
            } else {
                if (c == 0 || per_channel) shared = value(n, c);
                const double x = shared * (c ? gain.right : gain.left);
                if (bits_ == 8) {
                    long v = 128 + std::lround(x * 127.0);
                    v = v < 1 ? 1 : (v > 255 ? 255 : v);  // clipped alike both ways
                    *bytes++ = static_cast<unsigned char>(v);
                    s16 = (int(v) - 128) * 256;
                } else if (bits_ == 16) {
                    long v = std::lround(x * 32767.0);
                    v = v < -32767 ? -32767 : (v > 32767 ? 32767 : v);  // clipped alike both ways
                    const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
                    *bytes++ = static_cast<unsigned char>(u & 0xFF);
                    *bytes++ = static_cast<unsigned char>(u >> 8);
                    s16 = std::int32_t(v);
                } else if (float_) {
                    const double f = x < -1.0 ? -1.0 : (x > 1.0 ? 1.0 : x);  // clipped at full scale
                    put_float(bytes, float(f));
                    bytes += 4;
                    s16 = std::int32_t(std::lround(f * 32767.0));
                } else {
                    long v = std::lround(x * 8388607.0);
                    v = v < -8388607 ? -8388607 : (v > 8388607 ? 8388607 : v);  // clipped alike both ways
                    put24(bytes, std::int32_t(v));
                    bytes += 3;
                    s16 = std::int32_t(v) / 256;
                }
            }
            update(c ? peak.right : peak.left, s16);
        }
    }
    if (channels_ == 1) peak.right = peak.left;
}

}  // namespace platform::sim
