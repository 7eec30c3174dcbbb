#include "audio/audio_settings.h"

#include <new>

#include "audio/audio.h"
#include "audio/player.h"
#include "audio/recorder.h"

namespace audio {

platform::WaveFormat DeriveFormat(TChannels channels, TBPS bits, std::uint32_t rate) {
    platform::WaveFormat f;
    f.wBitsPerSample = static_cast<std::uint16_t>(8 * BytesPerSample(bits));
    f.cbSize = 0;
    f.wFormatTag = bits == TBPS::_32F ? platform::WAVE_FORMAT_IEEE_FLOAT : platform::WAVE_FORMAT_PCM;
    f.nChannels = channels == TChannels::Stereo ? 2 : 1;
    f.nSamplesPerSec = rate;
    f.nBlockAlign = static_cast<std::uint16_t>(f.nChannels * BytesPerSample(bits));
    f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    return f;
}

TAudioSettings::TAudioSettings(TAudio& owner) : Owner_(owner) {}

TAudioSettings::~TAudioSettings() { ReleaseBuffers(); }

bool TAudioSettings::AllocateBuffers() {
    Format_.reset(new (std::nothrow) platform::WaveFormat);
    if (!Format_) {
        Owner_.SetErrorMessage("Not enough memory to allocate WaveFormat");
        return false;
    }
    *Format_ = DeriveFormat(Channels_, BitsPerSample_, SampleRate_);
    // 32 bits: 16-bit frames of at most 8 bytes never wrap it.
    BufferBytes_ = std::uint32_t{NoSamples_} * Format_->nBlockAlign;
    for (int slot = 0; slot < kRingSlots; ++slot) {
        Headers_[slot].reset(new (std::nothrow) platform::WaveHeader);
        if (!Headers_[slot]) {
            Owner_.SetErrorMessage("Not enough memory to allocate WaveHeader");
            return false;
        }
    }
    // One block for all the slots, the whole buffers first and the half buffers after
    // them: every allocation writes its bookkeeping into the first page it gets, so
    // separate buffers each kept a page resident even when nothing was ever written to
    // them (the halves of a recording that does not split, the player's ring in a
    // program that never plays). Not cleared: the device fills the buffers, and memory
    // never written then costs nothing resident.
    const std::size_t data_stride = SlotStride(BufferBytes_);
    Ring_.reset(new (std::nothrow) char[kRingSlots * (data_stride + SlotStride(BufferBytes_ / 2u))]);
    if (!Ring_) {
        Owner_.SetErrorMessage("Not enough memory to allocate Wave Buffer");
        return false;
    }
    for (int slot = 0; slot < kRingSlots; ++slot) Headers_[slot]->data = Ring_.get() + slot * data_stride;
    return true;
}

std::uint8_t* TAudioSettings::Data(int slot) const {
    if (!Ring_) return nullptr;
    return reinterpret_cast<std::uint8_t*>(Ring_.get()) + slot * SlotStride(BufferBytes_);
}

std::uint8_t* TAudioSettings::Half(int slot) const {
    if (!Ring_) return nullptr;
    return reinterpret_cast<std::uint8_t*>(Ring_.get()) + kRingSlots * SlotStride(BufferBytes_) +
           slot * SlotStride(BufferBytes_ / 2u);
}

void TAudioSettings::ReleaseBuffers() {
    if (!Format_) return;
    Format_.reset();
    for (int slot = 0; slot < kRingSlots; ++slot) {
        Headers_[slot].reset();
    }
    Ring_.reset();
}

void TAudioSettings::Rebuild() {
    // A device still open (a close that failed) may hold the buffers and write into
    // them: they stay until it is closed, and the new format's are made then.
    if (DeviceHoldsBuffers()) {
        RebuildPending_ = true;
        return;
    }
    RebuildPending_ = false;
    ReleaseBuffers();
    AllocateBuffers();
}

void TAudioSettings::ResetHeaders() {
    for (int slot = 0; slot < kRingSlots; ++slot) {
        if (!Headers_[slot]) continue;
        *Headers_[slot] = platform::WaveHeader{};
        Headers_[slot]->data = reinterpret_cast<char*>(Data(slot));
        Headers_[slot]->buffer_length = BufferBytes_;
    }
}

void TAudioSettings::SetErrorWithReason(const char* message, const std::string& reason) {
    if (reason.empty())
        Owner_.SetErrorMessage(message);
    else
        Owner_.SetErrorMessage(std::string(message) + " " + reason);
}

void TAudioSettings::AssignChannels(TChannels value) {
    if (Channels_ == value) return;
    Channels_ = value;
    Rebuild();
}

void TAudioSettings::AssignBitsPerSample(TBPS value) {
    if (BitsPerSample_ == value) return;
    BitsPerSample_ = value;
    Rebuild();
}

void TAudioSettings::AssignSampleRate(std::uint32_t value) {
    if (SampleRate_ == value) return;
    SampleRate_ = value;
    Rebuild();
}

void TAudioSettings::AssignNoSamples(std::uint16_t value) {
    if (NoSamples_ == value) return;
    NoSamples_ = value;
    Rebuild();
}

template <class T>
void TAudioSettings::ApplyFormat(void (TAudioSettings::*assign)(T), T value) {
    if (Owner_.SeparateCtrls()) {
        (this->*assign)(value);
        return;
    }
    (static_cast<TAudioSettings&>(Owner_.Player()).*assign)(value);
    (static_cast<TAudioSettings&>(Owner_.Recorder()).*assign)(value);
}

void TAudioSettings::SetChannels(TChannels value) {
    ApplyFormat(&TAudioSettings::AssignChannels, value);
    // Split reporting only makes sense for stereo data.
    TRecorder& recorder = Owner_.Recorder();
    recorder.SetSplitChannels(recorder.SplitChannels());
}

void TAudioSettings::SetBitsPerSample(TBPS value) { ApplyFormat(&TAudioSettings::AssignBitsPerSample, value); }

void TAudioSettings::SetSampleRate(std::uint32_t value) {
    ApplyFormat(&TAudioSettings::AssignSampleRate, value);
}

}  // namespace audio
