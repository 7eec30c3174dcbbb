#pragma once
// A take's file that takes its name only once the recording has started: until then it
// is an unnamed file in the folder of that name, so that a start that fails leaves a
// file of the name as it was, and no new empty one behind. A pipe or a device (anything
// at the name that is not a regular file) is opened as it is.
#include <string>

namespace audio {

class DeferredName {
public:
    DeferredName() = default;
    DeferredName(const DeferredName&) = delete;
    DeferredName& operator=(const DeferredName&) = delete;
    // Drops a file that has not got its name.
    ~DeferredName() { Discard(); }

    // Opens a file that is to become `name` (for reading and writing; a pipe or a device
    // for writing only) and returns its descriptor,
    // which the caller owns; or -1 with errno set to what opening `name` for writing
    // would have given. A file still pending from before is dropped first.
    int Open(const std::string& name);
    // A file is open and has not got its name yet.
    bool Pending() const { return fd_ >= 0; }
    // Gives the file its name, atomically replacing a file of that name. Returns 0 or
    // an errno; the file stays pending on failure. Nothing to do when none is pending.
    int Commit();
    // Drops the pending file; the caller's descriptor then writes to nothing anyone
    // can find.
    void Discard();

private:
    int fd_ = -1;          // our own descriptor of the pending file
    std::string target_;   // the name it is to take (a symbolic link's target)
    std::string temp_;     // its hidden name where the folder has no unnamed files
};

}  // namespace audio
