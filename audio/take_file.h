#pragma once
// A take's file as the recorder sees it, whatever its type: data are appended in whole
// frames, refreshed now and then (the file then states what it holds and is asked to
// become durable, so that a crash costs only what came after) and finished once. The
// recorder's frame counting, trigger, pre-record, limits and refresh rhythm stay the
// same for every type; only what a file looks like on disk differs.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace audio {

// What a take is written as. Wav is the 44-byte-header WAV with continuation files;
// the others are written by libsndfile and never continue in a second file.
enum class TFileType : std::uint8_t { Wav = 0, BroadcastWav = 1, Flac = 2 };
inline constexpr TFileType kLastFileType = TFileType::Flac;

// The name users see: "WAV", "Broadcast WAV", "FLAC".
const char* FileTypeName(TFileType type);

class TakeFile {
public:
    virtual ~TakeFile() = default;

    // Until Finish.
    virtual bool IsOpen() const = 0;

    // A regular file, not a pipe or a device: it can be refreshed, and a WAV may be
    // followed by continuation files.
    virtual bool IsRegular() const = 0;
    virtual const std::string& Name() const = 0;
    // Data bytes handed to the file so far.
    virtual std::uint64_t DataBytes() const = 0;
    // Data bytes the file states (a WAV's size fields) or holds for certain (a FLAC's
    // frames): those handed to it up to the last refresh.
    virtual std::uint64_t StatedBytes() const = 0;
    // The most data bytes this one file takes before the recording continues in the
    // next; UINT64_MAX for a type that grows as far as the disk allows.
    virtual std::uint64_t MaxDataBytes() const = 0;

    // The wall-clock time of the take's first frame, given once before that frame is
    // appended; a type with a time stamp (Broadcast WAV) records it. Allocates nothing.
    virtual void StampFirstFrame(std::chrono::system_clock::time_point) {}

    // Appends n bytes of whole frames. Returns 0 when all of them reached the file,
    // otherwise the errno of the failure (ENOSPC for a short write that gives no reason).
    virtual int Append(const void* data, std::size_t n) = 0;
    // Brings what the file states up to the data written so far and asks for both to be
    // made durable, without waiting for the disk. Returns 0 or an errno: ENOENT when the
    // file has no name left in any folder, that of a sync since that failed.
    virtual int Refresh() = 0;
    // Completes and closes the file, at its last whole frame after a failed write.
    // Returns 0 or the errno of the first failure; the file is closed either way.
    virtual int Finish() = 0;
};

}  // namespace audio
