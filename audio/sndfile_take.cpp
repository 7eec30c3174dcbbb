#include "audio/sndfile_take.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "audio/file_cut.h"
#include "audio/flac_comments.h"
#include "audio/sndfile_library.h"
#include "audio/wave_file.h"
#include "audio/write_all.h"

namespace audio {
namespace {

// The libsndfile format of a take; 0 for one it cannot hold.
int SndfileFormat(const platform::WaveFormat& f, TFileType type) {
    // RF64 that stays a RIFF file while it can (the auto downgrade, set at open).
    const int container = type == TFileType::Flac ? SF_FORMAT_FLAC : SF_FORMAT_RF64;
    if (f.wFormatTag == 3) return type == TFileType::Flac || f.wBitsPerSample != 32 ? 0 : container | SF_FORMAT_FLOAT;
    switch (f.wBitsPerSample) {
    case 8: return container | (type == TFileType::Flac ? SF_FORMAT_PCM_S8 : SF_FORMAT_PCM_U8);
    case 16: return container | SF_FORMAT_PCM_16;
    case 24: return container | SF_FORMAT_PCM_24;
    default: return 0;
    }
}

// Copies text into a fixed bext field, NUL-padded and without a terminator where it
// fills the field, as the chunk's layout has it.
template <std::size_t N>
void PutField(char (&field)[N], const char* text) {
    std::memset(field, 0, N);
    std::memcpy(field, text, std::min(std::strlen(text), N));
}

}  // namespace

sf_count_t SndfileTake::IoLength(void* self) {
    struct stat st {};
    return ::fstat(static_cast<SndfileTake*>(self)->fd_, &st) == 0 ? st.st_size : -1;
}

sf_count_t SndfileTake::IoSeek(sf_count_t offset, int whence, void* self) {
    return ::lseek(static_cast<SndfileTake*>(self)->fd_, offset, whence);
}

sf_count_t SndfileTake::IoRead(void* data, sf_count_t n, void* self) {
    const ssize_t r = ::read(static_cast<SndfileTake*>(self)->fd_, data, static_cast<std::size_t>(n));
    return r < 0 ? 0 : r;
}

sf_count_t SndfileTake::IoWrite(const void* data, sf_count_t n, void* self) {
    auto* take = static_cast<SndfileTake*>(self);
    std::size_t written = 0;
    if (int err = WriteAll(take->fd_, data, static_cast<std::size_t>(n), written); err && take->io_error_ == 0)
        take->io_error_ = err;
    take->io_written_ += written;
    return static_cast<sf_count_t>(written);
}

sf_count_t SndfileTake::IoTell(void* self) { return ::lseek(static_cast<SndfileTake*>(self)->fd_, 0, SEEK_CUR); }

namespace {

// The libsndfile format of a take, or a WaveFileError naming what the type cannot hold
// (or that libsndfile cannot be loaded).
int CheckedFormat(const std::string& name, const platform::WaveFormat& format, TFileType type) {
    std::string why;
    const SndfileLibrary* sf = Sndfile(&why);
    if (!sf) throw WaveFileError("Cannot create wave file " + name + ": " + why);
    SF_INFO info{};
    info.samplerate = static_cast<int>(format.nSamplesPerSec);
    info.channels = format.nChannels;
    info.format = SndfileFormat(format, type);
    if (info.format == 0 || !sf->format_check(&info)) {
        const char* why = type == TFileType::Flac && format.wFormatTag == 3 ? "FLAC holds no float samples"
                                                                            : "a format the file type cannot hold";
        throw WaveFileError("Cannot create wave file " + name + ": " + why);
    }
    return info.format;
}

}  // namespace

SndfileTake::SndfileTake(const std::string& name, const platform::WaveFormat& format, TFileType type,
                         const std::string& originator, FileFlusher* flusher)
    : name_(name),
      type_(type),
      block_(format.nBlockAlign ? format.nBlockAlign : 1),
      sample_bytes_(format.nChannels ? block_ / format.nChannels : 1),
      rate_(format.nSamplesPerSec ? format.nSamplesPerSec : 1) {
    const int sf_format = CheckedFormat(name, format, type);
    bool created = true;
    fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno == EEXIST) {
        created = false;
        fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    }
    if (fd_ < 0) throw WaveFileError(WaveFileText("Cannot create wave file", name, errno));
    Begin(format, sf_format, originator, flusher, created);
}

SndfileTake::SndfileTake(int fd, const std::string& name, const platform::WaveFormat& format, TFileType type,
                         const std::string& originator, FileFlusher* flusher)
    : fd_(fd),
      name_(name),
      type_(type),
      block_(format.nBlockAlign ? format.nBlockAlign : 1),
      sample_bytes_(format.nChannels ? block_ / format.nChannels : 1),
      rate_(format.nSamplesPerSec ? format.nSamplesPerSec : 1) {
    int sf_format = 0;
    try {
        sf_format = CheckedFormat(name, format, type);
    } catch (...) {
        ::close(fd_);
        fd_ = -1;
        throw;
    }
    Begin(format, sf_format, originator, flusher, false);
}

void SndfileTake::Begin(const platform::WaveFormat& format, int sf_format, const std::string& originator,
                        FileFlusher* flusher, bool created) {
    const std::string& name = name_;
    const TFileType type = type_;
    SF_INFO info{};
    info.samplerate = static_cast<int>(format.nSamplesPerSec);
    info.channels = format.nChannels;
    info.format = sf_format;
    struct stat st {};
    regular_ = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    auto fail = [&](int err) {
        if (err == 0) err = io_error_ ? io_error_ : EIO;
        if (file_) sf_->close(file_);
        file_ = nullptr;
        ::close(fd_);
        fd_ = -1;
        if (created) ::unlink(name.c_str());
        throw WaveFileError(WaveFileText("Error writing wave file", name, err));
    };
    static SF_VIRTUAL_IO io = {IoLength, IoSeek, IoRead, IoWrite, IoTell};
    file_ = sf_->open_virtual(&io, SFM_WRITE, &info, this);
    if (!file_) fail(0);
    if (type == TFileType::Flac) {
        samples_ = std::make_unique<int[]>(65536);
        // Room for the loudness comments, which are known only when the take is
        // finished: libsndfile writes a comment block as long as this placeholder, which
        // is made the program's name and padding before the first frame follows it.
        if (regular_) sf_->set_string(file_, SF_STR_COMMENT, std::string(kFlacCommentRoom, ' ').c_str());
        // libsndfile begins the stream at the first samples; begun now, a take ended
        // before them is still a valid, empty FLAC file.
        sf_->command(file_, SFC_UPDATE_HEADER_NOW, nullptr, 0);
        if (io_error_ != 0) fail(0);
        if (regular_) {
            if (int err = ReserveFlacComments(fd_, originator)) fail(err);
        }
    } else {
        sf_->command(file_, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
        bext_ = std::make_unique<SF_BROADCAST_INFO>();
        PutField(bext_->originator, originator.c_str());
        // Stamped with the time the file is begun until the first frame comes, so that a
        // take ended before it still carries a time; the same call then only rewrites it.
        ::tzset();
        StampFirstFrame(std::chrono::system_clock::now());
        if (io_error_ != 0 || ::lseek(fd_, 0, SEEK_END) <= 0) fail(0);
        header_bytes_ = static_cast<std::uint64_t>(::lseek(fd_, 0, SEEK_CUR));
    }
    if (regular_ && flusher) {
        flusher_ = flusher;
        flush_ticket_ = flusher->Follow(fd_);
    }
}

SndfileTake::~SndfileTake() { Finish(); }

void SndfileTake::StampFirstFrame(std::chrono::system_clock::time_point when) {
    if (!bext_ || !file_) return;
    using namespace std::chrono;
    const auto second = floor<seconds>(when);
    const std::time_t t = system_clock::to_time_t(second);
    std::tm local{};
    ::localtime_r(&t, &local);
    char date[32];
    char time[32];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    PutField(bext_->origination_date, date);
    PutField(bext_->origination_time, time);
    // Frames since that midnight, the fraction of the second included.
    const std::uint64_t since_midnight = std::uint64_t(local.tm_hour) * 3600 + local.tm_min * 60 + local.tm_sec;
    const std::uint64_t frames = since_midnight * rate_ +
                                 std::uint64_t(duration_cast<nanoseconds>(when - second).count()) * rate_ / 1000000000u;
    bext_->time_reference_low = static_cast<std::uint32_t>(frames);
    bext_->time_reference_high = static_cast<std::uint32_t>(frames >> 32);
    sf_->command(file_, SFC_SET_BROADCAST_INFO, bext_.get(), sizeof(SF_BROADCAST_INFO));
    // Into the file now: the header keeps its length, only the fields change.
    if (regular_) sf_->command(file_, SFC_UPDATE_HEADER_NOW, nullptr, 0);
}

int SndfileTake::Append(const void* data, std::size_t n) {
    if (!file_) return EBADF;
    const int err = AppendFrames(static_cast<const std::uint8_t*>(data), n);
    if (err) write_failed_ = true;
    return err;
}

int SndfileTake::AppendFrames(const std::uint8_t* data, std::size_t n) {
    if (type_ != TFileType::Flac) {
        const sf_count_t written = sf_->write_raw(file_, data, static_cast<sf_count_t>(n));
        if (written > 0) data_bytes_ += static_cast<std::uint64_t>(written);
        if (io_error_) return io_error_;
        return written == static_cast<sf_count_t>(n) ? 0 : EIO;
    }
    // Widened to the top of an int, as libsndfile scales ints to the file's width.
    const std::size_t samples = n / sample_bytes_;
    for (std::size_t done = 0; done < samples;) {
        const std::size_t part = std::min<std::size_t>(samples - done, 65536);
        const std::uint8_t* p = data + done * sample_bytes_;
        int* out = samples_.get();
        switch (sample_bytes_) {
        case 1:
            for (std::size_t i = 0; i < part; ++i) out[i] = static_cast<int>(static_cast<std::uint32_t>(p[i] ^ 0x80) << 24);
            break;
        case 2:
            for (std::size_t i = 0; i < part; ++i)
                out[i] = static_cast<int>(static_cast<std::uint32_t>(p[2 * i] | (p[2 * i + 1] << 8)) << 16);
            break;
        default:
            for (std::size_t i = 0; i < part; ++i)
                out[i] = static_cast<int>(static_cast<std::uint32_t>(p[3 * i] | (p[3 * i + 1] << 8) | (p[3 * i + 2] << 16))
                                          << 8);
            break;
        }
        const sf_count_t written = sf_->write_int(file_, out, static_cast<sf_count_t>(part));
        if (written > 0) data_bytes_ += static_cast<std::uint64_t>(written) * sample_bytes_;
        // The encoder writes whole frames as they fill, so a refused one shows here.
        if (io_error_) return io_error_;
        if (written != static_cast<sf_count_t>(part)) return EIO;
        done += part;
    }
    return 0;
}

int SndfileTake::Refresh() {
    if (!file_ || !regular_) return 0;
    if (int err = CheckStillRecordedInto(fd_, io_written_)) return err;
    if (flusher_) {
        if (int err = flusher_->Error(flush_ticket_)) return err;
    }
    // A FLAC file's frames stand on their own; its header is completed at the end. A
    // Broadcast WAV's header states the data, in one write of the whole header.
    if (type_ != TFileType::Flac) {
        sf_->command(file_, SFC_UPDATE_HEADER_NOW, nullptr, 0);
        if (io_error_) return io_error_;
    }
    stated_bytes_ = data_bytes_;
    if (flusher_) flusher_->Flush(flush_ticket_);
    return 0;
}

int SndfileTake::Finish() {
    if (!file_) return 0;
    int err = 0;
    int cut = 0;
    if (regular_) {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) err = errno;
        if (!err) cut = CheckNotCut(fd_, st.st_size, io_written_);
        if (!err && type_ != TFileType::Flac) {
            // A write cut short may have ended inside a frame: the file ends at the last
            // whole one. The header is then brought up to the file as it is, since
            // libsndfile, when it closes, states what it was given rather than what the
            // file holds; a file another program cut still gets a whole header.
            const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
            const std::uint64_t data = size > header_bytes_ ? size - header_bytes_ : 0;
            if (write_failed_ && data % block_ != 0) {
                if (::ftruncate(fd_, static_cast<off_t>(header_bytes_ + data - data % block_)) != 0) err = errno;
            }
        }
        if (type_ != TFileType::Flac) sf_->command(file_, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    }
    // An error the take has already been ended for is not told again; one that comes
    // now (the last FLAC frame, the header) is.
    const int before = io_error_;
    sf_->close(file_);
    file_ = nullptr;
    if (!err && io_error_ != before) err = io_error_;
    if (!err) err = cut;
    if (::close(fd_) != 0 && !err) err = errno;
    fd_ = -1;
    // The take is over: its last sync is waited for, and a failure of it told as any
    // other's.
    if (flusher_) {
        const int sync_err = flusher_->Settle(flush_ticket_);
        if (!err) err = sync_err;
    }
    flusher_ = nullptr;
    flush_ticket_ = -1;
    return err;
}

}  // namespace audio
