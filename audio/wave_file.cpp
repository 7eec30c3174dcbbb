/*
 * Writes a take as a RIFF WAV with a 44-byte header kept in memory as well as on disk. The
 * constructors write it with zero sizes, Append adds data behind it, and Refresh and Finish
 * rewrite it in place with the sizes reached. Interleave and CopyFrom feed whole streams through
 * Append. Append, Refresh and Finish return an errno, while the constructors and the stream copies
 * throw WaveFileError. With a flusher, a regular file is also synced through the ticket obtained
 * in Begin.
 */
#include "audio/wave_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "audio/write_all.h"

namespace audio {
namespace {

void PutLE16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

// Low half first, whatever the host's byte order: 0x12345678 is stored as 78 56 34 12.
void PutLE32(std::uint8_t* p, std::uint32_t v) {
    PutLE16(p, static_cast<std::uint16_t>(v));
    PutLE16(p + 2, static_cast<std::uint16_t>(v >> 16));
}

// The header in one write: the two size fields change together, so a process killed
// at any moment leaves them agreeing with each other.
int PWriteHeader(int fd, const std::array<std::uint8_t, kWaveHeaderBytes>& header) {
    for (;;) {
        // pwrite leaves the file offset alone, so the next Append still continues behind the data.
        ssize_t r = ::pwrite(fd, header.data(), header.size(), 0);
        if (r == static_cast<ssize_t>(header.size())) return 0;
        if (r < 0 && errno == EINTR) continue;
        // A short write sets no errno, so it is reported as a full disk.
        return r < 0 ? errno : ENOSPC;
    }
}

}  // namespace

std::string WaveFileText(const char* what, const std::string& name, int err) {
    // kFileCut is our own code, not an errno that strerror could explain.
    const char* reason = err == kFileCut ? "emptied or cut short by another program" : std::strerror(err);
    return std::string(what) + " " + name + ": " + reason;
}

std::array<std::uint8_t, kWaveHeaderBytes> WaveHeaderBytes(const platform::WaveFormat& f) {
    std::array<std::uint8_t, kWaveHeaderBytes> h{};
    std::memcpy(&h[0], "RIFF", 4);
    // Sizes for no data at all: until the first refresh the header describes an empty WAV.
    PutLE32(&h[4], SizeFieldsFor(0).riff);
    std::memcpy(&h[8], "WAVE", 4);
    std::memcpy(&h[12], "fmt ", 4);
    // Length of the format fields that follow, offsets 20 to 35.
    PutLE32(&h[16], 16);
    PutLE16(&h[20], f.wFormatTag);  // 1 PCM, 3 IEEE float
    PutLE16(&h[22], f.nChannels);
    PutLE32(&h[24], f.nSamplesPerSec);
    PutLE32(&h[28], f.nAvgBytesPerSec);
    PutLE16(&h[32], f.nBlockAlign);
    PutLE16(&h[34], f.wBitsPerSample);
    std::memcpy(&h[36], "data", 4);
    PutLE32(&h[40], 0);
    return h;
}

std::string ContinuationName(const std::string& name, unsigned n) {
    std::string suffix = "-" + std::to_string(n);
    std::size_t slash = name.find_last_of('/');
    std::size_t dot = name.find_last_of('.');
    // Without a real extension the suffix goes at the end: "take.wav" with 2 becomes "take-2.wav",
    // but "a.b/take" becomes "a.b/take-2" and ".take" becomes ".take-2".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
        dot == (slash == std::string::npos ? 0 : slash + 1))
        return name + suffix;
    return name.substr(0, dot) + suffix + name.substr(dot);
}

WaveSizeFields SizeFieldsFor(std::uint64_t data_bytes) {
    const std::uint64_t data = data_bytes < kMaxWaveDataBytes ? data_bytes : kMaxWaveDataBytes;
    // The RIFF size leaves out its own 8 bytes of tag and size, so 44 - 8 = 36 header bytes count:
    // 1000 data bytes give 1036 and 1000. Larger data were capped above, before the narrowing
    // casts.
    return {static_cast<std::uint32_t>(data + 36), static_cast<std::uint32_t>(data)};
}

// A block size of 0 is taken as 1, since Refresh and Finish divide by it.
WaveFile::WaveFile(const std::string& name, const platform::WaveFormat& format, FileFlusher* flusher)
    : name_(name), block_(format.nBlockAlign ? format.nBlockAlign : 1) {
    // Whether the file is new decides what becomes of it when its header fails.
    bool created = true;
    // O_EXCL makes success mean that this call created the file; only then may a failed header
    // remove it.
    fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno == EEXIST) {
        created = false;
        fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    }
    if (fd_ < 0) throw WaveFileError(WaveFileText("Cannot create wave file", name, errno));
    if (int err = Begin(format, flusher)) {
        Close();
        if (created) ::unlink(name.c_str());
        throw WaveFileError(WaveFileText("Error writing wave file", name, err));
    }
}

// Takes over fd and closes it when the header fails, but leaves the named file in place, as it was
// not created here.
WaveFile::WaveFile(int fd, const std::string& name, const platform::WaveFormat& format, FileFlusher* flusher)
    : fd_(fd), name_(name), block_(format.nBlockAlign ? format.nBlockAlign : 1) {
    if (int err = Begin(format, flusher)) {
        Close();
        throw WaveFileError(WaveFileText("Error writing wave file", name, err));
    }
}

int WaveFile::Begin(const platform::WaveFormat& format, FileFlusher* flusher) {
    struct stat st {};
    // A failed fstat counts as not regular: such a file gets neither refreshes nor syncs.
    regular_ = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    header_ = WaveHeaderBytes(format);
    std::size_t written = 0;
    if (int err = WriteAll(fd_, header_.data(), header_.size(), written)) return err;
    if (regular_ && flusher) {
        flusher_ = flusher;
        flush_ticket_ = flusher->Follow(fd_);
    }
    return 0;
}

// The source is left with fd_ at -1, so its destructor's Finish returns at once and neither closes
// the descriptor nor settles the ticket a second time.
WaveFile::WaveFile(WaveFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      name_(std::move(other.name_)),
      data_bytes_(std::exchange(other.data_bytes_, 0)),
      stated_bytes_(std::exchange(other.stated_bytes_, 0)),
      flusher_(std::exchange(other.flusher_, nullptr)),
      flush_ticket_(std::exchange(other.flush_ticket_, -1)),
      header_(other.header_),
      block_(other.block_),
      regular_(other.regular_),
      write_failed_(std::exchange(other.write_failed_, false)) {}

WaveFile& WaveFile::operator=(WaveFile&& other) noexcept {
    if (this != &other) {
        // The file held so far is completed before its descriptor is overwritten; its errno is not
        // passed on.
        Finish();
        fd_ = std::exchange(other.fd_, -1);
        name_ = std::move(other.name_);
        data_bytes_ = std::exchange(other.data_bytes_, 0);
        stated_bytes_ = std::exchange(other.stated_bytes_, 0);
        flusher_ = std::exchange(other.flusher_, nullptr);
        flush_ticket_ = std::exchange(other.flush_ticket_, -1);
        header_ = other.header_;
        block_ = other.block_;
        regular_ = other.regular_;
        write_failed_ = std::exchange(other.write_failed_, false);
    }
    return *this;
}

// Has no way to report a failure: call Finish first where the errno matters, after which this does
// nothing.
WaveFile::~WaveFile() { Finish(); }

int WaveFile::WriteSizeFields(std::uint64_t data) {
    const WaveSizeFields fields = SizeFieldsFor(data);
    PutLE32(&header_[4], fields.riff);
    PutLE32(&header_[40], fields.data);
    return PWriteHeader(fd_, header_);
}

// Closes without completing the file, for constructors whose header failed.
void WaveFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int WaveFile::Append(const void* data, std::size_t n) {
    std::size_t written = 0;
    int err = WriteAll(fd_, data, n, written);
    // Counts what arrived even when the write failed, so the size checks in Refresh and Finish
    // compare with the true amount.
    data_bytes_ += written;
    if (err) write_failed_ = true;
    return err;
}

int WaveFile::Refresh() {
    if (fd_ < 0 || !regular_) return 0;
    if (int err = CheckStillRecordedInto(fd_, kWaveHeaderBytes + data_bytes_)) return err;
    // A sync since the last refresh that failed: what was written may be gone.
    if (flusher_) {
        if (int err = flusher_->Error(flush_ticket_)) return err;
    }
    // Whole frames only: after a short write the data may end inside one.
    const std::uint64_t data = data_bytes_ - data_bytes_ % block_;
    // With 4-byte frames and 10 bytes written the header states 8. data_bytes_ stays 10, and
    // stated_bytes_ follows only once the header is written.
    if (int err = WriteSizeFields(data)) return err;
    stated_bytes_ = data;
    // Requested after the header write, so that the sync is asked for with the new sizes already
    // in the file.
    if (flusher_) flusher_->Flush(flush_ticket_);
    return 0;
}

int WaveFile::Finish() {
    if (fd_ < 0) return 0;
    int err = 0;
    std::uint64_t data = data_bytes_;
    struct stat st {};
    if (regular_) {
        // The real size, so that a short write still leaves consistent size fields.
        if (::fstat(fd_, &st) != 0) err = errno;
        const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
        data = size >= kWaveHeaderBytes ? size - kWaveHeaderBytes : 0;
        // A write cut short may have ended inside a frame: the file ends at the last
        // whole one.
        if (!err && write_failed_ && data % block_ != 0) {
            // A file of 54 bytes holds 10 data bytes; with 4-byte frames it is cut to 8, a length
            // of 52.
            data -= data % block_;
            if (::ftruncate(fd_, static_cast<off_t>(kWaveHeaderBytes + data)) != 0) err = errno;
        }
    }
    // A file another program cut is told, yet still given a whole header: it stays a
    // valid WAV, whatever it holds now.
    const int cut = regular_ && !err ? CheckNotCut(fd_, st.st_size, kWaveHeaderBytes + data_bytes_) : 0;
    if (!err) err = WriteSizeFields(data);
    // Reported only now, because an error set earlier would have kept the header from being
    // written.
    if (!err) err = cut;
    if (::close(fd_) != 0 && !err) err = errno;
    fd_ = -1;
    // The finished size fields become durable too; the take is over, so this waits for
    // that last sync, whose failure must be told as any other's.
    if (flusher_) {
        // Settled whatever err holds already; the first failure is the one returned.
        const int sync_err = flusher_->Settle(flush_ticket_);
        if (!err) err = sync_err;
    }
    flusher_ = nullptr;
    flush_ticket_ = -1;
    return err;
}

void WaveFile::Interleave(std::istream& left, std::istream& right, TBPS bits) {
    // A failbit left by earlier reading would make the seeks below fail.
    left.clear();
    right.clear();
    left.seekg(0, std::ios::end);
    const std::streamoff size = left.tellg();
    left.seekg(0);
    right.seekg(0);
    const std::size_t bytes = BytesPerSample(bits);
    const std::size_t per_block = 1000 / (2 * bytes);  // 500, 250, 166 or 125 frames
    char block[1000];
    // The count comes from left alone, so right must hold at least as many samples.
    const std::uint64_t frames = static_cast<std::uint64_t>(size) / bytes;
    char* p = block;
    for (std::uint64_t k = 1; k <= frames; ++k) {
        left.read(p, static_cast<std::streamsize>(bytes));
        right.read(p + bytes, static_cast<std::streamsize>(bytes));
        p += 2 * bytes;
        // k starts at 1, so a multiple of per_block means the block is full: for 24-bit samples,
        // 166 frames or 996 bytes.
        if (k % per_block == 0) {
            if (int err = Append(block, per_block * 2 * bytes))
                throw WaveFileError(WaveFileText("Error writing wave file", name_, err));
            p = block;
        }
    }
    // The frames after the last full block: 400 frames of 24 bits leave 400 - 2 * 166 = 68, or 408
    // bytes.
    const std::uint64_t r = frames % per_block;
    if (r > 0) {
        if (int err = Append(block, static_cast<std::size_t>(r * 2 * bytes)))
            throw WaveFileError(WaveFileText("Error writing wave file", name_, err));
    }
}

// Copies the bytes unconverted from the stream's start, so they must already be samples in this
// file's format, without a header.
void WaveFile::CopyFrom(std::istream& stream) {
    stream.clear();
    stream.seekg(0);
    char block[4096];
    while (stream) {
        stream.read(block, sizeof block);
        // The last read usually comes up short and sets failbit, yet its bytes count: 5000 bytes
        // arrive as 4096 and 904, and only then does the loop end.
        const std::streamsize got = stream.gcount();
        if (stream.bad())
            throw WaveFileError(WaveFileText("Error reading stream for wave file", name_, EIO));
        if (got > 0) {
            if (int err = Append(block, static_cast<std::size_t>(got)))
                throw WaveFileError(WaveFileText("Error writing wave file", name_, err));
        }
    }
}

}  // namespace audio
