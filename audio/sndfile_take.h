#pragma once
// A take written by libsndfile: Broadcast WAV (a `bext` chunk with the take's time
// stamp; RF64 once the data pass 4 GiB, a plain RIFF file below) or FLAC. The file is
// opened here, so that the flusher can sync a duplicate of its descriptor on its own
// thread as it does for a WAV, and libsndfile writes through our own I/O calls on it:
// so a write the disk refuses is seen with its errno, which libsndfile's FLAC encoder
// would otherwise swallow. Everything a running take calls (append, refresh, the time
// stamp) works in memory sized here.
#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <string>

#include "audio/file_flusher.h"
#include "audio/sndfile_library.h"
#include "audio/take_file.h"
#include "platform/sound.h"

namespace audio {

class SndfileTake final : public TakeFile {
public:
    // Creates (replacing) the file and writes its header; throws WaveFileError. A file
    // this created is removed again when the header cannot be written. `originator`
    // goes into a Broadcast WAV's `bext` (the program and its version).
    SndfileTake(const std::string& name, const platform::WaveFormat& format, TFileType type,
                const std::string& originator, FileFlusher* flusher = nullptr);
    // The same on a descriptor opened for reading and writing, which this then owns
    // (closed also when it throws); the file is never removed here.
    SndfileTake(int fd, const std::string& name, const platform::WaveFormat& format, TFileType type,
                const std::string& originator, FileFlusher* flusher = nullptr);
    ~SndfileTake() override;
    SndfileTake(const SndfileTake&) = delete;
    SndfileTake& operator=(const SndfileTake&) = delete;

    bool IsOpen() const override { return file_ != nullptr; }
    bool IsRegular() const override { return regular_; }
    const std::string& Name() const override { return name_; }
    std::uint64_t DataBytes() const override { return data_bytes_; }
    std::uint64_t StatedBytes() const override { return stated_bytes_; }
    std::uint64_t MaxDataBytes() const override { return UINT64_MAX; }
    void StampFirstFrame(std::chrono::system_clock::time_point when) override;
    int Append(const void* data, std::size_t n) override;
    int Refresh() override;
    int Finish() override;

private:
    // Writes the header on fd_; throws WaveFileError (removing a file this created).
    void Begin(const platform::WaveFormat& format, int sf_format, const std::string& originator,
               FileFlusher* flusher, bool created);
    int AppendFrames(const std::uint8_t* data, std::size_t n);
    // The libsndfile I/O calls, on fd_; a failing write keeps its errno in io_error_.
    static sf_count_t IoLength(void* self);
    static sf_count_t IoSeek(sf_count_t offset, int whence, void* self);
    static sf_count_t IoRead(void* data, sf_count_t n, void* self);
    static sf_count_t IoWrite(const void* data, sf_count_t n, void* self);
    static sf_count_t IoTell(void* self);
    // Loaded by the format check that comes first in each constructor.
    const SndfileLibrary* sf_ = Sndfile();
    int io_error_ = 0;
    std::uint64_t io_written_ = 0;  // bytes written through IoWrite, headers included
    int fd_ = -1;
    SNDFILE* file_ = nullptr;
    std::string name_;
    TFileType type_;
    std::uint64_t data_bytes_ = 0;
    std::uint64_t stated_bytes_ = 0;
    std::uint64_t header_bytes_ = 0;  // where the data begin (Broadcast WAV)
    FileFlusher* flusher_ = nullptr;
    int flush_ticket_ = -1;
    std::uint32_t block_ = 1;         // bytes per frame
    std::uint32_t sample_bytes_ = 1;
    std::uint32_t rate_ = 1;
    bool regular_ = false;
    bool write_failed_ = false;
    // FLAC takes samples, not bytes: a block is widened here, in memory sized for the
    // largest block, before libsndfile encodes it.
    std::unique_ptr<int[]> samples_;
    std::unique_ptr<SF_BROADCAST_INFO> bext_;
};

}  // namespace audio
