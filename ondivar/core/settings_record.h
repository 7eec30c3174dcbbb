#pragma once
// The window's stored settings, one field per stored value. It is all zero when the
// window is created; loading fills it from the settings file and saving from the
// controls. Its three format fields are the record settings every capture applies,
// and max8 and max16 live only here: the level control reads them from this record, as
// the recording panel reads Prerecord. RecordBits() and RecordRate() (record_settings.h)
// read the format whichever values hold it.
#include <cstdint>
#include <string>

namespace ondivar {

struct SettingsRecord {
    std::int32_t Meter = 0;         // ComboBox1 item index (-1: none)
    std::int32_t Volume = 0;        // ComboBox3 item index
    std::string Filename;           // the file name last chosen in the file dialog
    std::int32_t Audiodevice = 0;   // ComboBox2 item index
    std::int32_t Triggerlevel = 0;  // TrackBar3 position
    std::int32_t Trigger = 0;       // CheckBox1, 0 or 1
    std::int32_t ALCMode = 0;       // 1 Off, 2 Down only, 3 Up/Down
    std::int32_t Levelmode = 0;     // 1 Level/Balance, 2 Level L/R
    std::uint8_t BPS = 0;           // 0 for 8 bits, 1 for 16 bits
    std::uint8_t Channels = 0;      // 0 mono, 1 stereo
    std::uint16_t samplerate = 0;   // Hz
    // The format choices the three values above cannot hold (0: none); when set, BPS and
    // samplerate hold the nearest the window once could record, for an older version.
    std::int32_t Samplebits = 0;    // 24, or 32 for float
    std::int32_t Rate = 0;          // Hz, 1..192000, a rate outside 8000..44100
    std::int32_t max8 = 0;          // clip limit of 8-bit samples, 0..255
    std::int32_t max16 = 0;         // clip limit of 16-bit samples, 0..32767
    std::int32_t Prerecord = 0;     // seconds kept before the trigger fires, 0..10
    std::int32_t Filetype = 0;      // 0 WAV, 1 Broadcast WAV, 2 FLAC (audio::TFileType)
    std::int32_t Labelfile = 0;     // 1: each take gets a label file of its markers beside it

    bool operator==(const SettingsRecord&) const = default;
};

}  // namespace ondivar
