#include "ondivar/core/record_settings.h"

namespace ondivar {

audio::TBPS RecordBits(const SettingsRecord& s) {
    if (s.Samplebits == 24) return audio::TBPS::_24;
    if (s.Samplebits == 32) return audio::TBPS::_32F;
    return s.BPS == 1 ? audio::TBPS::_16 : audio::TBPS::_8;
}

std::uint32_t RecordRate(const SettingsRecord& s) {
    return s.Rate != 0 ? static_cast<std::uint32_t>(s.Rate) : s.samplerate;
}

void SetRecordFormat(audio::TBPS bits, std::uint32_t rate, SettingsRecord& s) {
    s.BPS = bits == audio::TBPS::_8 ? 0 : 1;
    s.Samplebits = bits == audio::TBPS::_24 ? 24 : bits == audio::TBPS::_32F ? 32 : 0;
    const bool fits = rate >= kStoredRateMin && rate <= kStoredRateMax;
    // A rate of 0 stays where the window has always kept it, so that it is refused at the
    // next capture as before and makes a saved file fall back to the defaults.
    if (fits || rate == 0 || rate > audio::kMaxSampleRate) {
        s.samplerate = static_cast<std::uint16_t>(rate);
        s.Rate = 0;
    } else {
        s.samplerate = static_cast<std::uint16_t>(rate < kStoredRateMin ? kStoredRateMin : kStoredRateMax);
        s.Rate = static_cast<std::int32_t>(rate);
    }
}

RecordSettings RecordSettingsOf(const SettingsRecord& s) {
    return {RecordRate(s), s.Channels == 1 ? audio::TChannels::Stereo : audio::TChannels::Mono, RecordBits(s),
            s.max16, s.max8, s.Prerecord,
            static_cast<audio::TFileType>(s.Filetype), s.Labelfile != 0};
}

void StoreRecordSettings(const RecordSettings& v, SettingsRecord& s) {
    SetRecordFormat(v.BitsPerSample, v.samplerate, s);
    s.Channels = v.channels == audio::TChannels::Stereo ? 1 : 0;
    s.max16 = v.max16;
    s.max8 = v.max8;
    s.Prerecord = v.prerecord;
    s.Filetype = static_cast<std::int32_t>(v.filetype);
    s.Labelfile = v.labelfile ? 1 : 0;
}

}  // namespace ondivar
