/*
 * Finds the version section of a program file by walking the ELF section headers by hand, for
 * 32-bit and 64-bit files of either byte order. The file header gives the place of the section
 * table, the table gives the name table, and the names lead to the wanted section, whose bytes go
 * to decode_version_record. Each read is checked against the file size, and any step that fails
 * ends in an empty result instead of an exception of its own.
 */
#include "platform/version_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string_view>
#include <vector>

namespace platform {
namespace {

// An open file read at offsets, every read checked against the file's end.
class File {
public:
    explicit File(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        struct stat st {};
        // A file that cannot be opened or is not a regular one keeps size 0, so read() refuses
        // every non-empty range.
        if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) size_ = std::uint64_t(st.st_size);
    }
    ~File() {
        if (fd_ >= 0) ::close(fd_);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool read(std::uint64_t offset, std::uint64_t length, std::vector<unsigned char>& out) const {
        // Subtracting avoids the wrap that offset + length could have: in a 100-byte file, offset
        // 90 with length 20 fails because 20 > 10.
        if (offset > size_ || length > size_ - offset) return false;
        out.resize(length);
        for (std::uint64_t done = 0; done < length;) {
            ssize_t n = ::pread(fd_, out.data() + done, length - done, off_t(offset + done));
            // Zero means the file has shrunk since fstat; without this exit the loop would not
            // end.
            if (n <= 0) return false;
            done += std::uint64_t(n);
        }
        return true;
    }

private:
    int fd_;
    std::uint64_t size_ = 0;
};

// Reads unsigned fields of either byte order.
struct Fields {
    bool big_endian;
    std::uint64_t get(const std::vector<unsigned char>& b, std::size_t at, int bytes) const {
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) {
            // For the bytes 12 34, big-endian shifts by 8 then 0 and gives 0x1234; little-endian
            // shifts by 0 then 8 and gives 0x3412.
            int shift = big_endian ? 8 * (bytes - 1 - i) : 8 * i;
            v |= std::uint64_t(b[at + i]) << shift;
        }
        return v;
    }
};

// No section table, string table or record section of a real program comes near these.
constexpr std::uint64_t kMaxSections = 65280;
constexpr std::uint64_t kMaxNameTable = 1 << 20;

std::optional<std::vector<unsigned char>> read_section(const File& file, std::string_view wanted) {
    std::vector<unsigned char> h;
    // A 32-bit ELF header has 52 bytes and a 64-bit one 64, so a tiny 32-bit file may only allow
    // the shorter read; the size of h then tells which succeeded.
    if (!file.read(0, 64, h) && !file.read(0, 52, h)) return std::nullopt;
    if (std::memcmp(h.data(), "\x7f" "ELF", 4) != 0) return std::nullopt;
    const bool is64 = h[4] == 2;
    if ((h[4] != 1 && h[4] != 2) || (h[5] != 1 && h[5] != 2)) return std::nullopt;
    if (is64 && h.size() < 64) return std::nullopt;
    const Fields f{h[5] == 2};

    const std::uint64_t shoff = is64 ? f.get(h, 0x28, 8) : f.get(h, 0x20, 4);
    const std::uint64_t shentsize = f.get(h, is64 ? 0x3a : 0x2e, 2);
    const std::uint64_t shnum = f.get(h, is64 ? 0x3c : 0x30, 2);
    const std::uint64_t shstrndx = f.get(h, is64 ? 0x3e : 0x32, 2);
    const std::uint64_t needed = is64 ? 64 : 40;
    if (shoff == 0 || shnum == 0 || shnum > kMaxSections || shentsize < needed || shstrndx >= shnum)
        return std::nullopt;

    std::vector<unsigned char> table;
    // Both factors come from 16-bit fields, so the product cannot overflow 64 bits.
    if (!file.read(shoff, shnum * shentsize, table)) return std::nullopt;
    struct Section {
        std::uint64_t name, type, offset, size;
    };
    auto section = [&](std::uint64_t i) {
        // Steps by the file's own entry size, which may be larger than the fields read here but
        // was checked not to be smaller.
        std::size_t at = std::size_t(i * shentsize);
        return is64 ? Section{f.get(table, at, 4), f.get(table, at + 4, 4), f.get(table, at + 24, 8),
                              f.get(table, at + 32, 8)}
                    : Section{f.get(table, at, 4), f.get(table, at + 4, 4), f.get(table, at + 16, 4),
                              f.get(table, at + 20, 4)};
    };
    constexpr std::uint64_t kNoBits = 8;  // SHT_NOBITS: the section has no bytes in the file

    const Section names = section(shstrndx);
    std::vector<unsigned char> name_table;
    if (names.type == kNoBits || names.size > kMaxNameTable || !file.read(names.offset, names.size, name_table))
        return std::nullopt;
    for (std::uint64_t i = 0; i < shnum; ++i) {
        const Section s = section(i);
        if (s.name >= name_table.size()) continue;
        const char* start = reinterpret_cast<const char*>(name_table.data()) + s.name;
        // Stops at the end of the table if the last name has no NUL.
        std::string_view name(start, strnlen(start, name_table.size() - s.name));
        if (name != wanted) continue;
        std::vector<unsigned char> bytes;
        // The first section with the wanted name decides; a wrong size there ends the search.
        if (s.type == kNoBits || s.size != kVersionRecordSize || !file.read(s.offset, s.size, bytes))
            return std::nullopt;
        return bytes;
    }
    return std::nullopt;
}

}  // namespace

std::optional<VersionRecord> read_version_record(const std::filesystem::path& program) {
    File file(program);
    auto bytes = read_section(file, kVersionSection);
    if (!bytes) return std::nullopt;
    return decode_version_record(*bytes);
}

}  // namespace platform
