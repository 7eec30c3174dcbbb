#pragma once
// The values of the record settings dialog: the recording format, the two clip limits
// of the level control and the pre-record. The window's settings record holds them between dialogs: its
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
    std::int32_t prerecord = 0;  // seconds, kPrerecordMin..kPrerecordMax
};

// The seconds of sound a recording that waits for its trigger keeps from before it.
inline constexpr std::int32_t kPrerecordMin = 0;
inline constexpr std::int32_t kPrerecordMax = 10;

// What the dialog opens with: the window's record settings and clip limits.
RecordSettings RecordSettingsOf(const SettingsRecord& settings);
// What the dialog's result changes in the window's settings record.
void StoreRecordSettings(const RecordSettings& values, SettingsRecord& settings);

}  // namespace ondivar
