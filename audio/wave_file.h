#pragma once
// The WAV file the recorder writes: a 44-byte header, then the sample data. The size
// fields state no data when the file is begun, are brought up to date while it grows
// (Refresh) and state all of it when it is finished. POSIX I/O on an owned descriptor.
#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string>

#include <sys/stat.h>

#include "audio/file_cut.h"
#include "audio/file_flusher.h"
#include "audio/take_file.h"
#include "audio/types.h"
#include "platform/sound.h"

namespace audio {

// A WAV file that cannot be created or written; what() names the file and the reason.
class WaveFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::size_t kWaveHeaderBytes = 44;

// The header of a file just begun: data size 0 and the RIFF size that goes with it
// (36), so that a file cut off before its first refresh is still a valid, empty WAV.
std::array<std::uint8_t, kWaveHeaderBytes> WaveHeaderBytes(const platform::WaveFormat& format);

// The name of the n-th file of a recording (n >= 2): "take.wav" -> "take-2.wav".
std::string ContinuationName(const std::string& name, unsigned n);

// The largest data size the 32-bit size fields can state (RIFF size = data + 36).
inline constexpr std::uint64_t kMaxWaveDataBytes = 0xFFFFFFFFull - 36;

// The RIFF size and data size fields for `data_bytes` of sample data; beyond what the
// fields can state they state the maximum.
struct WaveSizeFields {
    std::uint32_t riff;
    std::uint32_t data;
};
WaveSizeFields SizeFieldsFor(std::uint64_t data_bytes);

class WaveFile final : public TakeFile {
public:
    WaveFile() = default;
    // Creates (replacing) the file and writes the header; throws WaveFileError. When
    // the header cannot be written, a file this created is removed again; one it
    // replaced stays as the failed write left it. A regular file is followed by the
    // flusher, if one is given, until it is finished.
    WaveFile(const std::string& name, const platform::WaveFormat& format, FileFlusher* flusher = nullptr);
    // Takes over `fd`, a file opened for writing under `name` (or to become it), and
    // writes the header; throws WaveFileError, having closed it, when that fails.
    WaveFile(int fd, const std::string& name, const platform::WaveFormat& format, FileFlusher* flusher = nullptr);
    WaveFile(WaveFile&& other) noexcept;
    WaveFile& operator=(WaveFile&& other) noexcept;
    WaveFile(const WaveFile&) = delete;
    WaveFile& operator=(const WaveFile&) = delete;
    // Finishes an open file.
    ~WaveFile() override;

    bool IsOpen() const override { return fd_ >= 0; }
    // A regular file, not a pipe or a device: its size can be taken and it may be
    // followed by continuation files.
    bool IsRegular() const override { return regular_; }
    const std::string& Name() const override { return name_; }
    // Data bytes that reached the file so far.
    std::uint64_t DataBytes() const override { return data_bytes_; }

    // Appends n bytes. Returns 0 when all of them reached the file, otherwise the errno
    // of the failure (ENOSPC for a short write that gives no reason).
    int Append(const void* data, std::size_t n) override;

    // What the 32-bit size fields can state; the recording continues in the next file.
    std::uint64_t MaxDataBytes() const override { return kMaxWaveDataBytes; }

    // Data bytes the size fields state: those written up to the last refresh.
    std::uint64_t StatedBytes() const override { return stated_bytes_; }

    // Brings the size fields of a regular file up to the data written so far and asks
    // the flusher to make both durable; a crash then costs only what was written after.
    // Does nothing for a pipe or a device. Returns 0 or an errno: ENOENT when the file
    // has no name left in any folder (it or its folder was deleted), so that a
    // recording nobody could find again is not carried on; kFileCut when another
    // program emptied or cut it; that of a sync since that failed (EIO: the disk lost
    // data it had taken).
    int Refresh() override;

    // Fills in both size fields and closes the file: from its real size when it is a
    // regular file (after a failed write, cut back to the last whole frame), else from
    // the data written. Returns 0 or the errno of the first failure (a pipe cannot
    // take them: ESPIPE; kFileCut as for Refresh; that of any sync of the file, the last
    // one included, which this waits for); the file is closed either way.
    int Finish() override;

    // Interleaves two mono streams of equal size, 1000 bytes per write.
    void Interleave(std::istream& left, std::istream& right, TBPS bits);
    // Copies all of a stream from its start; throws WaveFileError on a failing read
    // or write.
    void CopyFrom(std::istream& stream);

private:
    // Writes the header; 0 or an errno.
    int Begin(const platform::WaveFormat& format, FileFlusher* flusher);
    void Close();
    int WriteSizeFields(std::uint64_t data_bytes);
    int fd_ = -1;
    std::string name_;
    std::uint64_t data_bytes_ = 0;
    std::uint64_t stated_bytes_ = 0;  // what the size fields state
    FileFlusher* flusher_ = nullptr;
    int flush_ticket_ = -1;
    std::array<std::uint8_t, kWaveHeaderBytes> header_{};  // as written, sizes as last stated
    std::uint32_t block_ = 1;      // bytes per frame
    bool regular_ = false;
    bool write_failed_ = false;    // the data may end inside a frame
};

// "what name: reason" for an errno value (or kFileCut), as the error texts say it.
std::string WaveFileText(const char* what, const std::string& name, int err);

}  // namespace audio
