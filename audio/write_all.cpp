#include "audio/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace audio {

int WriteAll(int fd, const void* data, std::size_t n, std::size_t& written) {
    const char* p = static_cast<const char*>(data);
    written = 0;
    while (written < n) {
        const ssize_t r = ::write(fd, p + written, n - written);
        if (r < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (r == 0) return ENOSPC;
        written += static_cast<std::size_t>(r);
    }
    return 0;
}

}  // namespace audio
