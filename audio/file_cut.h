#pragma once
// A take's file that another program emptied (`: > take.wav`) or cut while it was
// recorded into. The take's next writes land at their own offset, past a hole of zeros
// that the header would state as sound, so such a file must end the take.
#include <sys/types.h>

#include <cstdint>

namespace audio {

// Not an errno: another program emptied or cut the file while it was recorded into.
inline constexpr int kFileCut = -1;

// kFileCut when the regular file open at `fd` (of `size` bytes, as just taken) was cut:
// it is shorter than the offset the next write goes to, it begins with zeros, or it has
// a hole that ends within the `written` bytes the take has put into it, else 0. The take
// writes front to back and leaves no hole of its own there. The descriptor's offset is
// left as it was.
int CheckNotCut(int fd, off_t size, std::uint64_t written);

// What a take checks at each refresh: 0 while the file is still there to record into;
// ENOENT once it was deleted, kFileCut once it was cut (as above), or the errno of a
// failed look.
int CheckStillRecordedInto(int fd, std::uint64_t written);

}  // namespace audio
