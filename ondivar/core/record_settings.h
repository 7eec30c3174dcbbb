#pragma once
// The values of the record settings dialog: the recording format, the two clip limits
// of the level control, the pre-record, the file type and the label file. The window's
// settings record holds them between dialogs: its format fields are the record settings
// every capture applies.
#include <cstdint>

#include "audio/take_file.h"
#include "audio/types.h"
#include "ondivar/core/settings_record.h"

namespace ondivar {

struct RecordSettings {
    std::uint32_t samplerate = 44100;
    audio::TChannels channels = audio::TChannels::Stereo;
    audio::TBPS BitsPerSample = audio::TBPS::_16;
    std::int32_t max16 = 0;
    std::int32_t max8 = 0;
    std::int32_t prerecord = 0;  // seconds, kPrerecordMin..kPrerecordMax
    audio::TFileType filetype = audio::TFileType::Wav;
    bool labelfile = false;  // each take gets a label file of its markers beside it
};

// The seconds of sound a recording that waits for its trigger keeps from before it.
inline constexpr std::int32_t kPrerecordMin = 0;
inline constexpr std::int32_t kPrerecordMax = 10;

// The rates the "samplerate" value may hold; others go to "Rate".
inline constexpr std::uint32_t kStoredRateMin = 8000;
inline constexpr std::uint32_t kStoredRateMax = 44100;

// The record settings' sample width and rate, from whichever values hold them.
audio::TBPS RecordBits(const SettingsRecord& settings);
std::uint32_t RecordRate(const SettingsRecord& settings);
// Puts a width and rate into the record: BPS and samplerate as far as they can hold
// them, Samplebits and Rate for the rest.
void SetRecordFormat(audio::TBPS bits, std::uint32_t rate, SettingsRecord& settings);

// What the dialog opens with: the window's record settings and clip limits.
RecordSettings RecordSettingsOf(const SettingsRecord& settings);
// What the dialog's result changes in the window's settings record.
void StoreRecordSettings(const RecordSettings& values, SettingsRecord& settings);

}  // namespace ondivar
