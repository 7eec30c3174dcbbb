/*
 * Converts a count of lost frames to milliseconds and puts it into a sentence.
 */
#include "audio/lost_input.h"

namespace audio {

std::uint64_t LostMilliseconds(std::uint64_t frames, std::uint32_t rate) {
    if (frames == 0) return 0;
    if (rate == 0) return 1;
    // 500 frames at 48000 give (500000 + 24000) / 48000 = 10.
    const std::uint64_t ms = (frames * 1000 + rate / 2) / rate;
    return ms == 0 ? 1 : ms;
}

std::string LostInputText(std::uint64_t frames, std::uint32_t rate) {
    return "Input lost: " + std::to_string(LostMilliseconds(frames, rate)) +
           " ms (device overrun or no free buffer).";
}

}  // namespace audio
