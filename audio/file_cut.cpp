#include "audio/file_cut.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace audio {

int CheckNotCut(int fd, off_t size, std::uint64_t written) {
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at < 0) return 0;
    // Cut and not written since: shorter than what went in.
    if (size < at) return kFileCut;
    // Emptied and written since: every type begins with its name ("RIFF", "RF64",
    // "fLaC"), never with zeros. This sees what the hole below does not where the file is
    // too small for one: the file system counts holes in whole pages.
    unsigned char head[4] = {1, 1, 1, 1};
    if (::pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
        (head[0] | head[1] | head[2] | head[3]) == 0)
        return kFileCut;
    // Cut and written since: the data go on at their offset, after a hole where the cut
    // part was. A hole that ends beyond all the take wrote is no cut: the offset was
    // moved on past it. Looking moves the offset the writes use, so it is put back. (A
    // file system that cannot tell holes says there are none.)
    const off_t hole = ::lseek(fd, 0, SEEK_HOLE);
    bool cut = false;
    if (hole >= 0 && hole < size) {
        off_t end = ::lseek(fd, hole, SEEK_DATA);
        if (end < 0) end = size;
        cut = static_cast<std::uint64_t>(end) <= written;
    }
    ::lseek(fd, at, SEEK_SET);
    return cut ? kFileCut : 0;
}

int CheckStillRecordedInto(int fd, std::uint64_t written) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    if (st.st_nlink == 0) return ENOENT;
    return CheckNotCut(fd, st.st_size, written);
}

}  // namespace audio
