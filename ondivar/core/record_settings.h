#pragma once
// The values of the record settings dialog: the recording format and the two clip limits
// of the level control. The window's settings record holds them between dialogs: its
// format fields are the record settings every capture applies.
#include <cstdint>

#include "audio/types.h"
#include "ondivar/core/settings_record.h"

namespace ondivar {

struct RecordSettings {
    std::uint16_t samplerate = 44100;
    audio::TChannels channels = audio::TChannels::Stereo;
    audio::TBPS BitsPerSample = audio::TBPS::_16;
    std::int32_t max16 = 0;
    std::int32_t max8 = 0;
};

// What the dialog opens with: the window's record settings and clip limits.
RecordSettings RecordSettingsOf(const SettingsRecord& settings);
// What the dialog's result changes in the window's settings record.
void StoreRecordSettings(const RecordSettings& values, SettingsRecord& settings);

}  // namespace ondivar
