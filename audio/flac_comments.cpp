/*
 * Rewrites the comment block of a FLAC file without changing the file's length. Both entry points
 * first call FindRoom, which walks the metadata blocks and fills a CommentRoom with the offset,
 * size, vendor string and comments it finds. They then choose the comments to store and hand them
 * to WriteRoom, which builds a block of exactly the room's size. Errors come back as errno values,
 * and a list that does not fit is refused before anything is written.
 */
#include "audio/flac_comments.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "audio/write_all.h"
#include "platform/unique_fd.h"

namespace audio {

namespace {

constexpr std::uint8_t kPadding = 1;
constexpr std::uint8_t kVorbisComment = 4;
constexpr std::size_t kBlockHeader = 4;

std::uint32_t Get32(const std::uint8_t* p) {
    // Lengths inside a Vorbis comment are little-endian, unlike those in the block headers. The
    // top byte is widened to unsigned first, as an int shifted by 24 would reach its sign bit from
    // 0x80 on.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24);
}

void Append32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A metadata block header: the last-block flag and the type, then the length, big-endian.
void AppendHeader(std::vector<std::uint8_t>& b, bool last, std::uint8_t type, std::size_t length) {
    b.push_back(static_cast<std::uint8_t>((last ? 0x80 : 0) | type));
    b.push_back(static_cast<std::uint8_t>(length >> 16));
    b.push_back(static_cast<std::uint8_t>(length >> 8));
    b.push_back(static_cast<std::uint8_t>(length));
}

// The comment block and the PADDING blocks right after it: the room it may be rewritten in.
struct CommentRoom {
    std::uint64_t at = 0;     // of the comment block's header
    std::uint64_t bytes = 0;  // headers included
    bool last = false;        // the room ends the metadata
    std::string vendor;
    std::vector<std::string> comments;
};

// Walks the whole chain up to the block flagged last, even after the comment block was found, so a
// chain broken further on is an error too. On failure the room may be half filled, and the callers
// return without using it.
int FindRoom(int fd, CommentRoom& room) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    const auto file_size = static_cast<std::uint64_t>(st.st_size);
    char magic[4];
    if (int err = ReadAllAt(fd, magic, 4, 0)) return err;
    if (std::memcmp(magic, "fLaC", 4) != 0) return EINVAL;
    std::uint64_t at = 4;
    bool found = false;
    for (bool last = false; !last;) {
        std::uint8_t header[kBlockHeader];
        if (int err = ReadAllAt(fd, header, sizeof header, at)) return err;
        last = (header[0] & 0x80) != 0;
        const std::uint8_t type = header[0] & 0x7F;
        const std::uint64_t length = (std::uint32_t{header[1]} << 16) | (header[2] << 8) | header[3];
        // Checked before the body is allocated and read, so a length that runs past the end of the
        // file costs no memory.
        if (at + kBlockHeader + length > file_size) return EINVAL;
        if (!found && type == kVorbisComment) {
            std::vector<std::uint8_t> body(length);
            if (int err = ReadAllAt(fd, body.data(), body.size(), at + kBlockHeader)) return err;
            // The vendor string, the count, then each comment with its length.
            std::uint64_t p = 0;
            auto text = [&](std::string& out) {
                if (p + 4 > body.size()) return false;
                const std::uint32_t n = Get32(&body[p]);
                p += 4;
                // Compared with the bytes left.
                if (n > body.size() - p) return false;
                out.assign(reinterpret_cast<const char*>(&body[p]), n);
                p += n;
                return true;
            };
            if (!text(room.vendor) || p + 4 > body.size()) return EINVAL;
            const std::uint32_t count = Get32(&body[p]);
            p += 4;
            // The count is not used to reserve memory: each comment takes at least its four length
            // bytes, so a count too high for the body ends in EINVAL when the bytes run out.
            for (std::uint32_t i = 0; i < count; ++i) {
                std::string comment;
                if (!text(comment)) return EINVAL;
                room.comments.push_back(std::move(comment));
            }
            found = true;
            room.at = at;
            room.bytes = kBlockHeader + length;
            room.last = last;
        } else if (found && room.at + room.bytes == at && type == kPadding) {
            // The offsets match only while no other block has come between. A comment block at 42
            // with a length of 40 takes 44 bytes and ends at 86; PADDING at 86 with a length of
            // 100 makes the room 148 bytes.
            room.bytes += kBlockHeader + length;
            // The flag of the last block taken in counts, since the blocks written in its place
            // must end the metadata if it did.
            room.last = last;
        }
        at += kBlockHeader + length;
    }
    return found ? 0 : EINVAL;
}

// The comment block with these comments and PADDING over the rest of the room, in one
// write: the audio frames after it stay where they are.
int WriteRoom(int fd, const CommentRoom& room, const std::vector<std::string>& comments) {
    std::vector<std::uint8_t> body;
    Append32(body, static_cast<std::uint32_t>(room.vendor.size()));
    body.insert(body.end(), room.vendor.begin(), room.vendor.end());
    Append32(body, static_cast<std::uint32_t>(comments.size()));
    for (const std::string& c : comments) {
        Append32(body, static_cast<std::uint32_t>(c.size()));
        body.insert(body.end(), c.begin(), c.end());
    }
    const std::uint64_t comment_bytes = kBlockHeader + body.size();
    // What is left is a PADDING block, which needs room for its header; or nothing.
    if (comment_bytes != room.bytes && comment_bytes + kBlockHeader > room.bytes) return ENOSPC;
    // Cannot wrap after the check above. In a room of 1024 bytes, a comment block of 1024 leaves
    // 0, one of 1020 leaves a PADDING block that is only a header, and 1021 to 1023 are refused.
    const std::uint64_t padding = room.bytes - comment_bytes;
    std::vector<std::uint8_t> block;
    block.reserve(room.bytes);
    // Just one of the two blocks may carry the last flag: this one only if no PADDING follows it.
    AppendHeader(block, room.last && padding == 0, kVorbisComment, body.size());
    block.insert(block.end(), body.begin(), body.end());
    if (padding != 0) {
        AppendHeader(block, room.last, kPadding, padding - kBlockHeader);
        // Fills up with zeros to the exact size of the room, which also overwrites what remains of
        // longer old comments.
        block.resize(room.bytes, 0);
    }
    return WriteAllAt(fd, block.data(), block.size(), room.at);
}

// "NAME=" of a comment, compared as Vorbis comment names are: ASCII, any case.
bool Named(const std::string& comment, const char* name) {
    const std::size_t n = std::strlen(name);
    // The size test comes first so that comment[n] exists. The '=' must stand right after the
    // name, so a longer name that begins with this one does not match. Only the comment's letters
    // are raised, so `name` has to be in capitals.
    if (comment.size() <= n || comment[n] != '=') return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(comment[i])) != name[i]) return false;
    return true;
}

}  // namespace

int ReserveFlacComments(int fd, const std::string& encoder) {
    CommentRoom room;
    if (int err = FindRoom(fd, room)) return err;
    return WriteRoom(fd, room, {"ENCODER=" + encoder});
}

int WriteFlacLoudness(const std::string& path, const LoudnessFigures& loudness) {
    const platform::UniqueFd file(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (file.get() < 0) return errno;
    const int fd = file.get();
    CommentRoom room;
    if (int err = FindRoom(fd, room)) return err;
    struct Figure {
        const char* name;
        double value;
        const char* unit;
    };
    const Figure figures[] = {
        {kFlacLoudnessValue, loudness.integrated, "LUFS"},
        {kFlacLoudnessRange, loudness.range, "LU"},
        {kFlacMaxTruePeakLevel, loudness.true_peak, "dBTP"},
        {kFlacMaxMomentaryLoudness, loudness.max_momentary, "LUFS"},
        {kFlacMaxShortTermLoudness, loudness.max_short_term, "LUFS"},
    };
    // The foreign comments keep their order and the new figures go after them, so writing twice
    // does not double any. Old figures are dropped even when nothing was measured.
    std::vector<std::string> comments;
    for (const std::string& c : room.comments) {
        bool ours = false;
        for (const Figure& f : figures) ours = ours || Named(c, f.name);
        if (!ours) comments.push_back(c);
    }
    if (loudness.measured) {
        for (const Figure& f : figures) {
            // Silence has a loudness of minus infinity, which no reader could use as a number.
            if (!std::isfinite(f.value)) continue;
            // Hundredths, as the bext fields hold them.
            char text[64];
            // Gives for example "LOUDNESSVALUE=-23.00 LUFS".
            std::snprintf(text, sizeof text, "%s=%.2f %s", f.name, f.value, f.unit);
            comments.emplace_back(text);
        }
    }
    return WriteRoom(fd, room, comments);
}

}  // namespace audio
