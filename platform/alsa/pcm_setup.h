#pragma once
// Opening a PCM in a wave format, and what formats a PCM takes.
#include <alsa/asoundlib.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/sample_convert.h"
#include "platform/sound.h"

namespace platform::alsa {

struct PcmCloser {
    void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
using PcmPtr = std::unique_ptr<snd_pcm_t, PcmCloser>;

struct OpenPcm {
    PcmPtr pcm;
    std::string where;  // "capture PCM \"name\"", for error texts
    snd_pcm_stream_t stream = SND_PCM_STREAM_CAPTURE;
    WaveFormat format;
    snd_pcm_uframes_t period = 0;  // frames; 0 until set up
    snd_pcm_uframes_t buffer = 0;  // frames
    unsigned frame_bytes = 0;      // of the format's frames, as the owner's buffers hold them
    unsigned rate = 0;
    // The samples as the PCM delivers them, and how they become the format's.
    snd_pcm_format_t sample_format = SND_PCM_FORMAT_UNKNOWN;
    SampleLayout layout = SampleLayout::same;
    unsigned device_frame_bytes = 0;
};

// A failure: the result code and the text that says what failed.
struct PcmError {
    MMRESULT code = MMSYSERR_NOERROR;
    std::string text;
};

// True when the format is one this system records and plays: 1 or 2 channels, PCM of
// 8, 16 or 24 bits or IEEE float of 32, a rate above 0 and a block size that fits.
bool valid_format(const WaveFormat& format);

// Opens the PCM (without blocking on a busy device) and checks that it takes the
// format: interleaved, exactly this rate. The samples are asked for as the format holds
// them (U8, S16_LE, S24_3LE, FLOAT_LE); a capture PCM that cannot give 24-bit samples
// so may give S32_LE or S24_LE, and one that cannot give float S32_LE, which the
// device converts (sample_convert.h). The PCM is left in blocking mode and not yet
// set up, so that the period can follow the buffers it will fill (set_up_pcm).
PcmError open_pcm(const std::string& name, snd_pcm_stream_t stream, const WaveFormat& format,
                  OpenPcm& out);

// Sets the opened PCM up for its format with periods of about `period` frames (0: an
// eighth of a second) and a buffer of whole periods holding at least half a second,
// and prepares it. May be called again with another period while the PCM stands still.
PcmError set_up_pcm(OpenPcm& pcm, snd_pcm_uframes_t period);

// The WAVE_FORMAT_* bits whose format the PCM's hardware parameters accept, and its
// largest channel count up to 2.
PcmError pcm_formats(const std::string& name, snd_pcm_stream_t stream, std::uint32_t& formats,
                     std::uint16_t& channels);

}  // namespace platform::alsa
