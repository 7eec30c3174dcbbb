/*
 * Writes loudness figures and markers into a finished RIFF or RF64 WAVE file without moving its
 * audio. ReadLayout first walks the chunk headers and records in a Layout where the chunks end,
 * where bext lies and which marker chunks are old. WriteBroadcastWaveMarks then patches a
 * full-size bext in place, builds the other new chunks in one memory block, and writes that block
 * at the end of the chunks. The size field follows, and the old chunks are renamed last, an order
 * that must be kept.
 */
#include "audio/broadcast_wave_marks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "audio/write_all.h"
#include "platform/unique_fd.h"

namespace audio {

namespace {

// The bext chunk's fields from version 2 on, as offsets into its data.
constexpr std::size_t kBextVersion = 346;
constexpr std::size_t kBextLoudness = 412;  // five 16-bit fields
constexpr std::size_t kBextBytes = 602;     // without coding history

// Stores the low byte first, as RIFF wants: 0x1234 becomes 34 12. The bytes must exist already, so
// callers resize the vector before writing.
void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    Put16(b, at, static_cast<std::uint16_t>(v));
    Put16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}
void Put64(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v) {
    Put32(b, at, static_cast<std::uint32_t>(v));
    Put32(b, at + 4, static_cast<std::uint32_t>(v >> 32));
}
// The top byte is widened before its shift because a plain byte promotes to int, where a value of
// 0x80 or more would reach the sign bit.
std::uint32_t Get32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24);
}
std::uint64_t Get64(const std::uint8_t* p) { return Get32(p) | (std::uint64_t{Get32(p + 4)} << 32); }

// The size covers the data alone, neither these 8 bytes nor a pad byte. The caller appends exactly
// that much data afterwards.
void AppendChunkHeader(std::vector<std::uint8_t>& b, const char* id, std::uint32_t size) {
    const std::size_t at = b.size();
    b.resize(at + 8);
    std::memcpy(&b[at], id, 4);
    Put32(b, at + 4, size);
}

// The array's order is the order of the fields in the file, 2 bytes each, so it must not be
// rearranged.
void PutLoudness(std::vector<std::uint8_t>& b, std::size_t at, const LoudnessFigures& f) {
    const double figures[] = {f.integrated, f.range, f.true_peak, f.max_momentary, f.max_short_term};
    for (double v : figures) {
        Put16(b, at, static_cast<std::uint16_t>(BextLoudnessField(v)));
        at += 2;
    }
}

// Where the file's chunks are.
struct Layout {
    bool rf64 = false;
    std::uint64_t end = 0;         // of the RIFF's chunks: where new ones go
    std::uint64_t ds64 = 0;        // offset of the ds64 data (RF64)
    std::uint64_t bext = 0;        // offset of the bext data, 0 for none
    std::uint32_t bext_size = 0;
    // Overwriting the four id bytes at such an offset retires a chunk while its size still leads a
    // reader past it.
    std::vector<std::uint64_t> old_marks;  // headers of cue and adtl chunks
};

// Returns 0, an errno from reading, or EINVAL. Only headers and a few leading bytes are read, so
// the cost does not grow with the length of the audio.
int ReadLayout(int fd, Layout& l) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    const std::uint64_t file_size = static_cast<std::uint64_t>(st.st_size);
    std::uint8_t head[12];
    if (int err = ReadAllAt(fd, head, sizeof head, 0)) return err;
    l.rf64 = std::memcmp(head, "RF64", 4) == 0 || std::memcmp(head, "BW64", 4) == 0;
    if ((!l.rf64 && std::memcmp(head, "RIFF", 4) != 0) || std::memcmp(head + 8, "WAVE", 4) != 0) return EINVAL;
    // The stored size counts from byte 8, just after the size field itself.
    std::uint64_t riff_end = 8 + std::uint64_t{Get32(head + 4)};
    std::uint64_t data_size = 0;
    std::uint64_t at = 12;
    while (at + 8 <= riff_end) {
        std::uint8_t chunk[8];
        if (int err = ReadAllAt(fd, chunk, sizeof chunk, at)) return err;
        std::uint64_t size = Get32(chunk + 4);
        if (l.rf64 && at == 12) {
            // ds64 comes first and states the sizes that do not fit 32 bits.
            std::uint8_t ds64[16];
            if (std::memcmp(chunk, "ds64", 4) != 0 || size < 16) return EINVAL;
            if (int err = ReadAllAt(fd, ds64, sizeof ds64, at + 8)) return err;
            l.ds64 = at + 8;
            riff_end = 8 + Get64(ds64);
            data_size = Get64(ds64 + 8);
        }
        // In RF64 this 32-bit size is a placeholder; without the real one from ds64 the walk would
        // jump far past the end.
        if (std::memcmp(chunk, "data", 4) == 0 && l.rf64 && size == 0xFFFFFFFF) size = data_size;
        if (std::memcmp(chunk, "bext", 4) == 0) {
            l.bext = at + 8;
            l.bext_size = static_cast<std::uint32_t>(size);
        }
        if (std::memcmp(chunk, "cue ", 4) == 0) l.old_marks.push_back(at);
        if (std::memcmp(chunk, "LIST", 4) == 0 && size >= 4) {
            char type[4];
            if (int err = ReadAllAt(fd, type, 4, at + 8)) return err;
            if (std::memcmp(type, "adtl", 4) == 0) l.old_marks.push_back(at);
        }
        // Chunks start on even offsets, so an odd size is followed by a pad byte it does not
        // count: size 5 advances by 14.
        at += 8 + size + (size & 1);
    }
    // A chunk that claims more than the file holds: not a finished file.
    if (at > file_size || (l.rf64 && l.ds64 == 0)) return EINVAL;
    l.end = at;
    return 0;
}

}  // namespace

std::int16_t BextLoudnessField(double value) {
    if (!std::isfinite(value)) return 0x7FFF;
    const double hundredths = std::round(value * 100);
    // 32767 is 0x7FFF, the mark for no value, so a real figure stops one short of it. An ordinary
    // one such as -23.014 gives -2301.
    if (hundredths >= 32767) return 32766;
    if (hundredths <= -32768) return -32768;
    return static_cast<std::int16_t>(hundredths);
}

int WriteBroadcastWaveMarks(const std::string& path, const LoudnessFigures& loudness,
                            std::span<const Marker> markers, std::uint32_t rate) {
    const platform::UniqueFd file(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (file.get() < 0) return errno;
    const int fd = file.get();
    Layout l;
    if (int err = ReadLayout(fd, l)) return err;

    if (l.bext != 0 && l.bext_size >= kBextBytes) {
        // These 76 bytes run from the version to the last loudness field. The 64 between them are
        // read back from the file, so the single write leaves them unchanged.
        std::vector<std::uint8_t> fields(kBextLoudness + 10 - kBextVersion);
        Put16(fields, 0, 2);
        if (int err = ReadAllAt(fd, fields.data() + 2, kBextLoudness - kBextVersion - 2, l.bext + kBextVersion + 2))
            return err;
        PutLoudness(fields, kBextLoudness - kBextVersion, loudness);
        if (int err = WriteAllAt(fd, fields.data(), fields.size(), l.bext + kBextVersion)) return err;
    }

    std::vector<std::uint8_t> tail;
    if (l.bext == 0 || l.bext_size < kBextBytes) {
        // A bext too short for the fields is left as it is (made JUNK) and a whole one added.
        if (l.bext != 0) l.old_marks.push_back(l.bext - 8);
        AppendChunkHeader(tail, "bext", kBextBytes);
        const std::size_t at = tail.size();
        tail.resize(at + kBextBytes);
        Put16(tail, at + kBextVersion, 2);
        PutLoudness(tail, at + kBextLoudness, loudness);
    }
    std::vector<const Marker*> kept;
    for (const Marker& m : markers)
        if (m.frame <= 0xFFFFFFFFu) kept.push_back(&m);
    if (!kept.empty()) {
        // A count of 4 bytes, then 24 per point: two markers give 52.
        AppendChunkHeader(tail, "cue ", static_cast<std::uint32_t>(4 + 24 * kept.size()));
        std::size_t at = tail.size();
        tail.resize(at + 4 + 24 * kept.size());
        Put32(tail, at, static_cast<std::uint32_t>(kept.size()));
        at += 4;
        for (std::size_t i = 0; i < kept.size(); ++i, at += 24) {
            const auto frame = static_cast<std::uint32_t>(kept[i]->frame);
            Put32(tail, at, static_cast<std::uint32_t>(i + 1));  // its id
            Put32(tail, at + 4, frame);                         // position in play order
            std::memcpy(&tail[at + 8], "data", 4);
            Put32(tail, at + 12, 0);
            Put32(tail, at + 16, 0);
            Put32(tail, at + 20, frame);
        }
        // The list's size is known only once its labels are in, so 0 stands here until it is
        // patched below.
        const std::size_t list = tail.size();
        AppendChunkHeader(tail, "LIST", 0);
        tail.insert(tail.end(), {'a', 'd', 't', 'l'});
        for (std::size_t i = 0; i < kept.size(); ++i) {
            const std::string text = MarkerText(*kept[i], rate);
            // Counts the id, the text and its closing zero, but not the pad: "abcd" gives 9, and
            // one pad byte follows.
            AppendChunkHeader(tail, "labl", static_cast<std::uint32_t>(4 + text.size() + 1));
            const std::size_t id = tail.size();
            tail.resize(id + 4);
            Put32(tail, id, static_cast<std::uint32_t>(i + 1));
            tail.insert(tail.end(), text.begin(), text.end());
            tail.push_back(0);
            if (tail.size() % 2) tail.push_back(0);
        }
        Put32(tail, list + 4, static_cast<std::uint32_t>(tail.size() - list - 8));
    }
    if (tail.empty()) return 0;
    const std::uint64_t end = l.end + tail.size();
    // The size field would hold end - 8. The test comes before the tail is written, so on EFBIG
    // the chunk list and the old markers are unchanged.
    if (!l.rf64 && end - 8 > 0xFFFFFFFFu) return EFBIG;

    if (int err = WriteAllAt(fd, tail.data(), tail.size(), l.end)) return err;
    // Cuts off whatever lay beyond the new chunks, so that the file ends where its size field will
    // say.
    if (::ftruncate(fd, static_cast<off_t>(end)) != 0) return errno;
    std::vector<std::uint8_t> size(8);
    if (l.rf64) Put64(size, 0, end - 8);
    else Put32(size, 0, static_cast<std::uint32_t>(end - 8));
    // RF64 keeps its real size at the start of the ds64 data, RIFF at byte 4. Until this write,
    // readers that follow the size do not see the new chunks.
    if (int err = l.rf64 ? WriteAllAt(fd, size.data(), 8, l.ds64) : WriteAllAt(fd, size.data(), 4, 4)) return err;
    // Only now that the new ones count: a file cut short before keeps the old ones.
    for (std::uint64_t at : l.old_marks)
        if (int err = WriteAllAt(fd, "JUNK", 4, at)) return err;
    return 0;
}

}  // namespace audio
