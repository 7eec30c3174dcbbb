/*
 * Turns ALSA's negative error numbers into result codes, and keeps one text for each code so that
 * a caller holding only the code can still learn the cause.
 */
#include "platform/alsa/alsa_error.h"

#include <alsa/asoundlib.h>

#include <cerrno>

namespace platform::alsa {

std::string failed(const std::string& what, int err) {
    return what + ": " + snd_strerror(err);
}

MMRESULT code_for(int err) {
    // ALSA returns -EBUSY and the like, so the sign is turned to match the errno names.
    switch (-err) {
    case EBUSY:
    case EAGAIN:
        return MMSYSERR_ALLOCATED;
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case EBADFD:
    case ESTRPIPE:
        return MMSYSERR_NODRIVER;
    case ENOMEM:
        return MMSYSERR_NOMEM;
    case EINVAL:
        return MMSYSERR_INVALPARAM;
    default:
        return MMSYSERR_ERROR;
    }
}

MMRESULT ErrorTexts::note(MMRESULT code, std::string text) {
    std::lock_guard lock(mutex_);
    // A later failure with the same code replaces the earlier text.
    texts_[code] = std::move(text);
    return code;
}

std::string ErrorTexts::text(MMRESULT code) const {
    {
        // The text is copied while the lock is held, as another thread may replace it right after.
        std::lock_guard lock(mutex_);
        auto it = texts_.find(code);
        if (it != texts_.end()) return it->second;
    }
    return standard_error_text(code);
}

}  // namespace platform::alsa
