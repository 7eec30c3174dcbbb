#pragma once
// ALSA error codes as this system's result codes, and the texts that explain them.
#include <map>
#include <mutex>
#include <string>

#include "platform/sound.h"

namespace platform::alsa {

// "what failed: <snd_strerror(err)>"; the one way an ALSA failure is put into words.
std::string failed(const std::string& what, int err);

// The result code that stands for a (negative) ALSA error.
MMRESULT code_for(int err);

// The last detailed text given for each result code, so that the error-text calls
// can say what really failed instead of only the code's general meaning. Any thread.
class ErrorTexts {
public:
    // Remembers the text for the code and returns the code.
    MMRESULT note(MMRESULT code, std::string text);
    // The remembered text, or the standard text for the code.
    std::string text(MMRESULT code) const;

private:
    mutable std::mutex mutex_;
    std::map<MMRESULT, std::string> texts_;
};

}  // namespace platform::alsa
