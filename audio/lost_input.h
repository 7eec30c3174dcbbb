#pragma once
// How input that never reached a buffer is told, in the same words by both programs.
#include <cstdint>
#include <string>

namespace audio {

// `frames` at `rate` frames per second as whole milliseconds, rounded to the nearest;
// never 0 when something was lost, so that a loss is never told as none.
std::uint64_t LostMilliseconds(std::uint64_t frames, std::uint32_t rate);

// "Input lost: N ms (device overrun or no free buffer)."
std::string LostInputText(std::uint64_t frames, std::uint32_t rate);

}  // namespace audio
