#include "ondivar/core/record_settings.h"

namespace ondivar {

RecordSettings RecordSettingsOf(const SettingsRecord& s) {
    return {s.samplerate, s.Channels == 1 ? audio::TChannels::Stereo : audio::TChannels::Mono,
            s.BPS == 1 ? audio::TBPS::_16 : audio::TBPS::_8, s.max16, s.max8, s.Prerecord};
}

void StoreRecordSettings(const RecordSettings& v, SettingsRecord& s) {
    s.BPS = v.BitsPerSample == audio::TBPS::_16 ? 1 : 0;
    s.Channels = v.channels == audio::TChannels::Stereo ? 1 : 0;
    s.samplerate = v.samplerate;
    s.max16 = v.max16;
    s.max8 = v.max8;
    s.Prerecord = v.prerecord;
}

}  // namespace ondivar
