#include "audio/deferred_name.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace audio {
namespace {

std::string FolderOf(const std::string& path) {
    std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

// A hidden name beside `target` that no one would give a file; empty when the system
// gives no random bytes.
std::string HiddenName(const std::string& target) {
    static constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[8];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return {};
    const std::filesystem::path path(target);
    std::string name = "." + path.filename().string() + ".take-";
    for (unsigned char r : random) name += kLetters[r % kLetters.size()];
    return (path.parent_path() / name).string();
}

}  // namespace

int DeferredName::Open(const std::string& name) {
    Discard();
    mode_t mode = 0666;
    bool exists = false;
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0) {
        // A pipe or a device is written as it is; it has no contents to keep.
        if (!S_ISREG(st.st_mode)) return ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        // The file must be one this process may write, as before: a read-only take is
        // not replaced by a new file. Opened without truncating, it stays as it is.
        const int probe = ::open(name.c_str(), O_WRONLY | O_CLOEXEC);
        if (probe < 0) return -1;
        ::close(probe);
        exists = true;
        mode = st.st_mode & 0777;
    } else if (errno != ENOENT) {
        return -1;
    } else {
        struct stat link {};
        // A symbolic link whose target is missing: created through the link, as before.
        if (::lstat(name.c_str(), &link) == 0)
            return ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    }
    target_ = name;
    if (exists) {
        // Through a symbolic link the file it points to is replaced, not the link.
        if (char* real = ::realpath(name.c_str(), nullptr)) {
            target_ = real;
            std::free(real);
        }
    }
    const std::string folder = FolderOf(target_);
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without unnamed files: a hidden name until the start.
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            temp_ = HiddenName(target_);
            if (temp_.empty()) break;
            fd = ::open(temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (fd < 0 && errno != EEXIST) break;
        }
        if (fd < 0) temp_.clear();
    }
    if (fd < 0 && exists) {
        // A folder that takes no new file, yet the file itself may be written: in place,
        // as before.
        target_.clear();
        return ::open(name.c_str(), O_RDWR | O_TRUNC | O_CLOEXEC);
    }
    if (fd < 0) {
        target_.clear();
        return -1;
    }
    // The replacement keeps the mode of the file it replaces (the umask trimmed it).
    if (exists) ::fchmod(fd, mode);
    fd_ = ::dup(fd);
    if (fd_ < 0) {
        const int err = errno;
        ::close(fd);
        Discard();
        errno = err;
        return -1;
    }
    return fd;
}

int DeferredName::Commit() {
    if (fd_ < 0) return 0;
    if (temp_.empty()) {
        // An unnamed file is linked under a hidden name first: rename then replaces the
        // old file in one step, where a link cannot.
        char proc[32];
        std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd_);
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string hidden = HiddenName(target_);
            if (hidden.empty()) return errno ? errno : EIO;
            if (::linkat(AT_FDCWD, proc, AT_FDCWD, hidden.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                temp_ = std::move(hidden);
                break;
            }
            if (errno != EEXIST) return errno;
        }
        if (temp_.empty()) return EEXIST;
    }
    if (::rename(temp_.c_str(), target_.c_str()) != 0) return errno;
    ::close(fd_);
    fd_ = -1;
    temp_.clear();
    target_.clear();
    return 0;
}

void DeferredName::Discard() {
    if (fd_ >= 0) ::close(fd_);
    if (!temp_.empty()) ::unlink(temp_.c_str());
    fd_ = -1;
    temp_.clear();
    target_.clear();
}

}  // namespace audio
