#pragma once
// Writing a whole run of bytes to a descriptor, retrying where the system takes less;
// and reading or writing one at a place in a finished file.
#include <cstddef>
#include <cstdint>

namespace audio {

// Writes all n bytes unless the system refuses; 0 or an errno (ENOSPC for a write that
// takes nothing and gives no reason). `written` says how many reached the descriptor.
int WriteAll(int fd, const void* data, std::size_t n, std::size_t& written);
inline int WriteAll(int fd, const void* data, std::size_t n) {
    std::size_t written = 0;
    return WriteAll(fd, data, n, written);
}

// All n bytes at that offset: 0 or an errno; EINVAL for a file that ends before them.
int ReadAllAt(int fd, void* data, std::size_t n, std::uint64_t at);
// All n bytes at that offset, the descriptor's own offset unmoved: 0 or an errno.
int WriteAllAt(int fd, const void* data, std::size_t n, std::uint64_t at);

}  // namespace audio
