/*
 * Turns a wave format into ALSA hardware and software parameters, in two stages that share one
 * OpenPcm. open_pcm checks the format, opens the device and settles which samples it will deliver,
 * but applies nothing to it. set_up_pcm must follow: it narrows a new parameter space to that same
 * choice, adds period and buffer sizes and installs the result. Both stages go through
 * restrict_to_format, so a format accepted at opening is asked for in the same way at setup.
 * pcm_formats stands apart, opening a PCM just long enough to probe it.
 */
#include "platform/alsa/pcm_setup.h"

#include <algorithm>

#include "platform/alsa/alsa_error.h"

namespace platform::alsa {
namespace {

const char* direction(snd_pcm_stream_t stream) {
    return stream == SND_PCM_STREAM_CAPTURE ? "capture" : "playback";
}

// Pairs the result code the caller picks with a text made from the failed step and ALSA's own
// negative error.
PcmError error(MMRESULT code, const std::string& what, int err) {
    return {code, failed(what, err)};
}

// One candidate: the format to request from ALSA, and the conversion that then leads from it to
// the wave format's samples.
struct DeviceSamples {
    snd_pcm_format_t format;
    SampleLayout layout;
};

// What to ask the PCM for, best first: the format's own samples, then (capture only)
// those that sample_convert turns into them.
std::size_t sample_choices(const WaveFormat& f, snd_pcm_stream_t stream, DeviceSamples (&out)[3]) {
    // Playback gets a single candidate, since the conversions only run from device samples to the
    // format's. Capture gets up to three (24-bit), which is the size of `out`; entries past the
    // returned count are left unset.
    const bool capture = stream == SND_PCM_STREAM_CAPTURE;
    std::size_t n = 0;
    if (f.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
        out[n++] = {SND_PCM_FORMAT_FLOAT_LE, SampleLayout::same};
        if (capture) out[n++] = {SND_PCM_FORMAT_S32_LE, SampleLayout::s32_to_float};
    } else if (f.wBitsPerSample == 24) {
        out[n++] = {SND_PCM_FORMAT_S24_3LE, SampleLayout::same};
        if (capture) {
            out[n++] = {SND_PCM_FORMAT_S32_LE, SampleLayout::s32_to_s24};
            out[n++] = {SND_PCM_FORMAT_S24_LE, SampleLayout::s24_in_32_to_s24};
        }
    } else {
        // Anything that is not 8-bit is taken as 16-bit here, which holds because valid_format
        // lets no other width get this far.
        out[n++] = {f.wBitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE, SampleLayout::same};
    }
    return n;
}

std::string sample_words(const WaveFormat& f) {
    if (f.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) return "32-bit float samples";
    return std::to_string(f.wBitsPerSample) + "-bit samples";
}

// Narrows `hw` to the format; on failure says which part the PCM refused. The samples
// are the first the PCM takes of sample_choices(), unless `chosen` names them already.
PcmError restrict_to_format(snd_pcm_t* raw, snd_pcm_hw_params_t* hw, const WaveFormat& format,
                            snd_pcm_stream_t stream, const std::string& where, DeviceSamples& chosen) {
    int err = 0;
    // Starts from everything the PCM can do; each call below narrows that space. A failure here is
    // a device error and gets its code from code_for, while a refusal further down means the
    // format does not fit.
    if ((err = snd_pcm_hw_params_any(raw, hw)) < 0)
        return error(code_for(err), "reading the hardware parameters of " + where, err);
    if ((err = snd_pcm_hw_params_set_access(raw, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0)
        return error(WAVERR_BADFORMAT, "setting interleaved access on " + where, err);
    if (chosen.format == SND_PCM_FORMAT_UNKNOWN) {
        DeviceSamples choices[3];
        const std::size_t n = sample_choices(format, stream, choices);
        // If no candidate passes the test, the format's own samples stay chosen, so the set_format
        // call below fails and reports the format the caller asked for.
        chosen = choices[0];
        for (std::size_t i = 0; i < n; ++i) {
            if (snd_pcm_hw_params_test_format(raw, hw, choices[i].format) == 0) {
                chosen = choices[i];
                break;
            }
        }
    }
    if ((err = snd_pcm_hw_params_set_format(raw, hw, chosen.format)) < 0)
        return error(WAVERR_BADFORMAT, "setting " + sample_words(format) + " on " + where, err);
    if ((err = snd_pcm_hw_params_set_channels(raw, hw, format.nChannels)) < 0)
        return error(WAVERR_BADFORMAT, "setting " + std::to_string(format.nChannels) + " channels on " + where, err);
    // The last argument, 0, demands exactly this rate; a PCM that offers only a nearby one is
    // refused.
    if ((err = snd_pcm_hw_params_set_rate(raw, hw, format.nSamplesPerSec, 0)) < 0)
        return error(WAVERR_BADFORMAT, "setting the rate " + std::to_string(format.nSamplesPerSec) + " Hz on " + where, err);
    return {};
}

}  // namespace

bool valid_format(const WaveFormat& f) {
    if (f.nChannels != 1 && f.nChannels != 2) return false;
    if (f.wFormatTag == WAVE_FORMAT_PCM) {
        if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16 && f.wBitsPerSample != 24) return false;
    } else if (f.wFormatTag != WAVE_FORMAT_IEEE_FLOAT || f.wBitsPerSample != 32) {
        return false;
    }
    if (f.nSamplesPerSec == 0) return false;
    // The block must hold one sample per channel with no padding: 24-bit stereo needs 2 * 24 / 8 =
    // 6 bytes.
    return f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8;
}

PcmError open_pcm(const std::string& name, snd_pcm_stream_t stream, const WaveFormat& format,
                  OpenPcm& out) {
    // Checked first because the code below relies on it: sample_choices on the width, the frame
    // size on a channel count that is not zero.
    if (!valid_format(format)) return {WAVERR_BADFORMAT, standard_error_text(WAVERR_BADFORMAT)};
    const std::string where = std::string(direction(stream)) + " PCM \"" + name + "\"";

    snd_pcm_t* raw = nullptr;
    int err = snd_pcm_open(&raw, name.c_str(), stream, SND_PCM_NONBLOCK);
    if (err < 0) return error(code_for(err), "opening " + where, err);
    // Owns the handle from here on, so every early return below closes the PCM.
    PcmPtr pcm(raw);
    if ((err = snd_pcm_nonblock(raw, 0)) < 0) return error(code_for(err), "setting blocking mode on " + where, err);

    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    // The unknown format tells restrict_to_format to search the candidates and store its pick
    // here.
    DeviceSamples chosen{SND_PCM_FORMAT_UNKNOWN, SampleLayout::same};
    if (PcmError e = restrict_to_format(raw, hw, format, stream, where, chosen); e.code) return e;

    // `out` is written only once nothing can fail any more, so a failed open leaves it as it was.
    // A PCM it already held is closed by this move.
    out.pcm = std::move(pcm);
    out.where = where;
    out.stream = stream;
    out.format = format;
    out.period = out.buffer = 0;
    out.frame_bytes = format.nBlockAlign;
    out.rate = format.nSamplesPerSec;
    out.sample_format = chosen.format;
    out.layout = chosen.layout;
    // The device's frame can be larger than the format's when samples are converted. For 24-bit
    // stereo, 6 / 2 = 3 bytes per sample go in as the format's size.
    out.device_frame_bytes =
        format.nChannels * device_sample_bytes(chosen.layout, format.nBlockAlign / format.nChannels);
    return {};
}

PcmError set_up_pcm(OpenPcm& pcm, snd_pcm_uframes_t period) {
    snd_pcm_t* raw = pcm.pcm.get();
    const std::string& where = pcm.where;
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    // Passing the stored choice skips the search, so the layout and frame sizes recorded by
    // open_pcm stay true.
    DeviceSamples chosen{pcm.sample_format, pcm.layout};
    if (PcmError e = restrict_to_format(raw, hw, pcm.format, pcm.stream, where, chosen); e.code) return e;
    // At 8000 Hz this gives 1000 frames; the lower bound of 1 matters for rates below 8, where the
    // division yields 0.
    if (period == 0) period = std::max(pcm.rate / 8, 1u);
    int err = 0;
    // Writes the period the PCM can really do back into `period`, so the buffer below is computed
    // from that one and not from the request.
    if ((err = snd_pcm_hw_params_set_period_size_near(raw, hw, &period, nullptr)) < 0)
        return error(code_for(err), "setting the period size of " + where, err);
    // Room for half a second and at least two periods: a busy machine may keep the
    // device thread waiting that long. More costs memory in plugins that keep the
    // buffer themselves (PipeWire's), and buys nothing.
    const snd_pcm_uframes_t half_second = pcm.rate / 2;
    // Rounds half a second up to whole periods. With 44100 Hz and a period of 5512, 22050 frames
    // need 5 periods, or 27560 frames; with a period of 30000 one would do, so the minimum of two
    // applies and gives 60000.
    snd_pcm_uframes_t buffer = period * std::max<snd_pcm_uframes_t>(2, (half_second + period - 1) / period);
    if ((err = snd_pcm_hw_params_set_buffer_size_near(raw, hw, &buffer)) < 0)
        return error(code_for(err), "setting the buffer size of " + where, err);
    // Installs the configuration and also leaves the PCM prepared.
    if ((err = snd_pcm_hw_params(raw, hw)) < 0)
        return error(code_for(err), "applying the hardware parameters of " + where, err);
    // The sizes are read back because the buffer request was only approximate too; the software
    // parameters below use the real period.
    snd_pcm_hw_params_get_period_size(hw, &pcm.period, nullptr);
    snd_pcm_hw_params_get_buffer_size(hw, &pcm.buffer);

    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    if ((err = snd_pcm_sw_params_current(raw, sw)) < 0)
        return error(code_for(err), "reading the software parameters of " + where, err);
    // Polling reports the PCM ready once a whole period can be transferred, not for every few
    // frames.
    snd_pcm_sw_params_set_avail_min(raw, sw, pcm.period);
    // Playback starts by itself when one period has been written. Capture keeps the threshold it
    // had.
    if (pcm.stream == SND_PCM_STREAM_PLAYBACK) snd_pcm_sw_params_set_start_threshold(raw, sw, pcm.period);
    if ((err = snd_pcm_sw_params(raw, sw)) < 0)
        return error(code_for(err), "applying the software parameters of " + where, err);
    return {};
}

PcmError pcm_formats(const std::string& name, snd_pcm_stream_t stream, std::uint32_t& formats,
                     std::uint16_t& channels) {
    // Cleared before anything can fail, so after an error both results read as nothing supported.
    formats = 0;
    channels = 0;
    const std::string where = std::string(direction(stream)) + " PCM \"" + name + "\"";
    snd_pcm_t* raw = nullptr;
    int err = snd_pcm_open(&raw, name.c_str(), stream, SND_PCM_NONBLOCK);
    if (err < 0) return error(code_for(err), "opening " + where, err);
    PcmPtr pcm(raw);
    snd_pcm_hw_params_t* any = nullptr;
    snd_pcm_hw_params_alloca(&any);
    if ((err = snd_pcm_hw_params_any(raw, any)) < 0)
        return error(code_for(err), "reading the hardware parameters of " + where, err);

    snd_pcm_hw_params_t* trial = nullptr;
    snd_pcm_hw_params_alloca(&trial);
    static constexpr unsigned rates[] = {11025, 22050, 44100};
    static constexpr unsigned chans[] = {1, 2};
    static constexpr snd_pcm_format_t samples[] = {SND_PCM_FORMAT_U8, SND_PCM_FORMAT_S16_LE};
    // WAVE_FORMAT_1M08 is bit 0; then 1S08, 1M16, 1S16; the next rate four bits higher.
    for (unsigned r = 0; r < 3; ++r)
        for (unsigned b = 0; b < 2; ++b)
            for (unsigned c = 0; c < 2; ++c) {
                // Each combination needs its own copy, since the set calls narrow the space they
                // work on and would spoil it for the next one.
                snd_pcm_hw_params_copy(trial, any);
                if (snd_pcm_hw_params_set_access(raw, trial, SND_PCM_ACCESS_RW_INTERLEAVED) < 0) continue;
                if (snd_pcm_hw_params_set_format(raw, trial, samples[b]) < 0) continue;
                if (snd_pcm_hw_params_set_channels(raw, trial, chans[c]) < 0) continue;
                if (snd_pcm_hw_params_test_rate(raw, trial, rates[r], 0) < 0) continue;
                // For example 22050 Hz, 16-bit, mono has r = 1, b = 1, c = 0 and sets bit 4 + 2 +
                // 0 = 6.
                formats |= 1u << (r * 4 + b * 2 + c);
            }
    unsigned max_channels = 0;
    // Taken from the untouched space, so it is independent of the formats tried above; a PCM with
    // 8 channels reports 2, and `channels` stays 0 if the query fails.
    if (snd_pcm_hw_params_get_channels_max(any, &max_channels) == 0)
        channels = static_cast<std::uint16_t>(max_channels >= 2 ? 2 : max_channels);
    return {};
}

}  // namespace platform::alsa
