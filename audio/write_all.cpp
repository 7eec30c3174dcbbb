/*
 * Loops over write and pwrite until the whole run is taken, resuming after a partial transfer and
 * repeating a call that a signal interrupted. Failures come back as errno values, with 0 for
 * success.
 */
#include "audio/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace audio {

int WriteAll(int fd, const void* data, std::size_t n, std::size_t& written) {
    const char* p = static_cast<const char*>(data);
    // Counts up as the loop goes, so after a failure it still tells the caller how much got
    // through.
    written = 0;
    while (written < n) {
        const ssize_t r = ::write(fd, p + written, n - written);
        if (r < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A zero return sets no errno, and retrying it could spin forever.
        if (r == 0) return ENOSPC;
        written += static_cast<std::size_t>(r);
    }
    return 0;
}

int ReadAllAt(int fd, void* data, std::size_t n, std::uint64_t at) {
    const ssize_t r = ::pread(fd, data, n, static_cast<off_t>(at));
    if (r < 0) return errno;
    return static_cast<std::size_t>(r) == n ? 0 : EINVAL;
}

int WriteAllAt(int fd, const void* data, std::size_t n, std::uint64_t at) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t r = ::pwrite(fd, p, n, static_cast<off_t>(at));
        if (r < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (r == 0) return ENOSPC;
        p += r;
        n -= static_cast<std::size_t>(r);
        at += static_cast<std::uint64_t>(r);
    }
    return 0;
}

}  // namespace audio
