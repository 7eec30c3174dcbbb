#pragma once
// The version record of a program file: what a version resource holds (the fixed
// file and product versions, a language and code page, and named strings), laid out
// as one block of fixed size that the build places in an ELF section of its own
// (see version_record.cmake) and version_info.h reads back.
//
// Layout, little-endian:
//   0  magic "ONDVVER1"          28  language (16 bits)
//   8  block size (32 bits)      30  code page (16 bits)
//  12  file version, high word   32  checksum: FNV-1a over the block with this field 0
//  16  file version, low word    36  strings: name NUL value NUL ..., an empty name
//  20  product version, high          ends them; zero bytes up to the block size
//  24  product version, low
// Each 32-bit version word holds two 16-bit numbers, the first in the high half:
// version 1.2.3.4 is 0x00010002 and 0x00030004.
//
// Encoding is constexpr, so the build's generated source makes the block at compile
// time; decoding refuses a block that is damaged in any way.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

inline constexpr const char* kVersionSection = ".ondivar_version";
inline constexpr std::size_t kVersionRecordSize = 1024;
inline constexpr std::size_t kVersionStringsOffset = 36;

struct VersionString {
    std::string_view name;
    std::string_view value;
};

struct VersionFixed {
    std::uint32_t file_version_ms = 0;
    std::uint32_t file_version_ls = 0;
    std::uint32_t product_version_ms = 0;
    std::uint32_t product_version_ls = 0;
    std::uint16_t language = 0;
    std::uint16_t code_page = 0;
};

// The two words of version a.b.c.d.
constexpr std::pair<std::uint32_t, std::uint32_t> version_words(std::uint16_t a, std::uint16_t b,
                                                                std::uint16_t c, std::uint16_t d) {
    return {(std::uint32_t(a) << 16) | b, (std::uint32_t(c) << 16) | d};
}

using VersionBlock = std::array<unsigned char, kVersionRecordSize>;

namespace version_detail {

constexpr void put32(VersionBlock& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}
constexpr void put16(VersionBlock& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<unsigned char>(v);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
}
constexpr std::uint32_t get32(const VersionBlock& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t(b[at + i]) << (8 * i);
    return v;
}
constexpr std::uint32_t checksum(const VersionBlock& b) {
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < b.size(); ++i) {
        unsigned char c = (i >= 32 && i < 36) ? 0 : b[i];
        h = (h ^ c) * 16777619u;
    }
    return h;
}
inline constexpr std::string_view kMagic = "ONDVVER1";

}  // namespace version_detail

// Throws std::length_error when the strings do not fit, or a name is empty or a text
// holds a NUL (a compile error when evaluated at compile time).
constexpr VersionBlock encode_version_record(const VersionFixed& fixed, std::span<const VersionString> strings) {
    using namespace version_detail;
    VersionBlock b{};
    for (std::size_t i = 0; i < kMagic.size(); ++i) b[i] = static_cast<unsigned char>(kMagic[i]);
    put32(b, 8, kVersionRecordSize);
    put32(b, 12, fixed.file_version_ms);
    put32(b, 16, fixed.file_version_ls);
    put32(b, 20, fixed.product_version_ms);
    put32(b, 24, fixed.product_version_ls);
    put16(b, 28, fixed.language);
    put16(b, 30, fixed.code_page);
    std::size_t at = kVersionStringsOffset;
    for (const auto& s : strings) {
        if (s.name.empty()) throw std::length_error("a version string without a name");
        for (std::string_view text : {s.name, s.value}) {
            // Room for this text, its NUL and the final empty name.
            if (text.find('\0') != std::string_view::npos || at + text.size() + 2 > b.size())
                throw std::length_error("version strings too long for the record");
            for (char c : text) b[at++] = static_cast<unsigned char>(c);
            b[at++] = 0;
        }
    }
    put32(b, 32, checksum(b));
    return b;
}

struct VersionRecord {
    VersionFixed fixed;
    std::vector<std::pair<std::string, std::string>> strings;
};

// The record in a block, or nothing when the block is not a whole, unchanged record.
inline std::optional<VersionRecord> decode_version_record(std::span<const unsigned char> bytes) {
    using namespace version_detail;
    if (bytes.size() != kVersionRecordSize) return std::nullopt;
    VersionBlock b{};
    std::copy(bytes.begin(), bytes.end(), b.begin());
    if (std::string_view(reinterpret_cast<const char*>(b.data()), kMagic.size()) != kMagic ||
        get32(b, 8) != kVersionRecordSize || get32(b, 32) != checksum(b))
        return std::nullopt;
    VersionRecord r;
    r.fixed = {get32(b, 12), get32(b, 16), get32(b, 20), get32(b, 24),
               std::uint16_t(b[28] | (b[29] << 8)), std::uint16_t(b[30] | (b[31] << 8))};
    const char* p = reinterpret_cast<const char*>(b.data());
    std::size_t at = kVersionStringsOffset;
    auto take = [&](std::string& out) {
        std::size_t end = std::string_view(p, b.size()).find('\0', at);
        if (end == std::string_view::npos) return false;
        out.assign(p + at, end - at);
        at = end + 1;
        return true;
    };
    for (;;) {
        std::string name, value;
        if (!take(name)) return std::nullopt;
        if (name.empty()) break;
        if (!take(value)) return std::nullopt;
        r.strings.emplace_back(std::move(name), std::move(value));
    }
    return r;
}

}  // namespace platform
