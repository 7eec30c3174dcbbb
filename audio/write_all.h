#pragma once
// Writing a whole run of bytes to a descriptor, retrying where the system takes less.
#include <cstddef>

namespace audio {

// Writes all n bytes unless the system refuses; 0 or an errno (ENOSPC for a write that
// takes nothing and gives no reason). `written` says how many reached the descriptor.
int WriteAll(int fd, const void* data, std::size_t n, std::size_t& written);
inline int WriteAll(int fd, const void* data, std::size_t n) {
    std::size_t written = 0;
    return WriteAll(fd, data, n, written);
}

}  // namespace audio
