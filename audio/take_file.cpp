/*
 * Gives each take type its fixed display name; a value outside the enum reads "WAV".
 */
#include "audio/take_file.h"

namespace audio {

const char* FileTypeName(TFileType type) {
    switch (type) {
    case TFileType::Wav: return "WAV";
    case TFileType::BroadcastWav: return "Broadcast WAV";
    case TFileType::Flac: return "FLAC";
    }
    return "WAV";
}

}  // namespace audio
