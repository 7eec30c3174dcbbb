#pragma once
// What the program's exit code tells the shell.

namespace wavrec {

enum ExitCode : int {
    exit_ok = 0,             // stopped by the recording time, a key, a signal or the loop's end
    exit_usage = 1,          // command line not accepted; also an error nothing handles
    exit_start_failed = 2,   // the recorder (or the sound system) could not be started
    exit_recording_failed = 3,  // the recording started, then stopped by itself on an error
};

}  // namespace wavrec
