#include "audio/recorder.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <utility>

#include "audio/audio.h"
#include "audio/broadcast_wave_marks.h"
#include "audio/flac_comments.h"
#include "audio/player.h"
#include "audio/sample_scale.h"
#include "audio/sndfile_take.h"

namespace audio {

TRecorder::TRecorder(TAudio& owner)
    : TAudioSettings(owner),
      Window_([this](const platform::Message& m) { OnRequeueRequest(m); }) {
    Flusher_.UseThreadStarter(owner.Sound().thread_starter());
}

TRecorder::~TRecorder() = default;

void TRecorder::SetNoSamples(std::uint16_t value) {
    Owner_.Player().AssignNoSamples(value);
    AssignNoSamples(value);
}

void TRecorder::SetSplitChannels(bool value) {
    SplitChannels_ = Channels_ == TChannels::Stereo ? value : false;
}

void TRecorder::CreateWaveFile(const std::string& name) { CreateWaveFile(name, nullptr, nullptr); }

void TRecorder::CreateWaveFile(const std::string& name, std::istream* left, std::istream* right) {
    // A file still open is finished first, so none is left with size fields 0.
    if (HasFile()) {
        const std::string old = File_->Name();
        if (int err = FinishFile()) Owner_.SetErrorMessage(WaveFileText("Error writing wave file", old, err));
    }
    if (name.empty()) return;
    const platform::WaveFormat format = DeriveFormat(Channels_, BitsPerSample_, SampleRate_);
    OpenTakeFile(name, format, left != nullptr);
    Stamped_ = false;
    FileFormat_ = format;
    RefreshBytes_ = std::uint64_t{format.nAvgBytesPerSec} * RefreshMs_ / 1000;
    if (RefreshMs_ != 0 && RefreshBytes_ == 0) RefreshBytes_ = 1;
    FileName_ = name;
    FileNumber_ = 1;
    if (!left) return;
    try {
        left->clear();
        left->seekg(0, std::ios::end);
        const std::streamoff left_size = left->tellg();
        std::streamoff right_size = -1;
        if (right) {
            right->clear();
            right->seekg(0, std::ios::end);
            right_size = right->tellg();
        }
        auto& wave = static_cast<WaveFile&>(*File_);
        if (right && left_size == right_size)
            wave.Interleave(*left, *right, BitsPerSample_);
        else
            wave.CopyFrom(*left);
    } catch (...) {
        FinishFile();
        throw;
    }
    // A complete file replaces the old one in one step.
    int err = File_->Finish();
    if (!err) err = TakeName_.Commit();
    TakeName_.Discard();
    if (err) throw WaveFileError(WaveFileText("Error writing wave file", name, err));
}

void TRecorder::OpenTakeFile(const std::string& name, const platform::WaveFormat& format, bool from_streams) {
    // Until the recording has started, the file has no name: a start that fails leaves
    // a file of that name as it was.
    const int fd = TakeName_.Open(name);
    if (fd < 0) throw WaveFileError(WaveFileText("Cannot create wave file", name, errno));
    try {
        // A file from streams is the Part's WAV, whatever the type: those writers know only it.
        if (FileType_ == TFileType::Wav || from_streams)
            File_ = std::make_unique<WaveFile>(fd, name, format, &Flusher_);
        else
            File_ = std::make_unique<SndfileTake>(fd, name, format, FileType_, Originator_, &Flusher_);
    } catch (...) {
        TakeName_.Discard();
        throw;
    }
}

int TRecorder::FinishFile() {
    const bool sndfile = dynamic_cast<SndfileTake*>(File_.get()) != nullptr;
    const int err = File_->Finish();
    // A file that never got its name goes, whatever it holds.
    if (TakeName_.Pending()) {
        TakeName_.Discard();
        return 0;
    }
    // A finished Broadcast WAV carries the take's loudness and markers, a FLAC take its
    // loudness. They are added to a file whose sound is complete already, so failing to
    // add them costs no sound and does not fail the take.
    if (!err && sndfile && File_->IsRegular() && Meter_) {
        if (FileType_ == TFileType::BroadcastWav) {
            const std::span<const Marker> markers = Markers_ ? Markers_->List() : std::span<const Marker>{};
            WriteBroadcastWaveMarks(File_->Name(), Meter_->Figures(), markers, SampleRate_);
        } else if (FileType_ == TFileType::Flac) {
            WriteFlacLoudness(File_->Name(), Meter_->Figures());
        }
    }
    return err;
}

bool TRecorder::Open() {
    if (Open_) return true;
    AddIndex_ = 0;
    DoneIndex_ = 0;
    Queued_ = 0;
    QueuedFrames_ = 0;
    if (!Format_ && !AllocateBuffers()) return false;
    platform::SoundSystem& sound = Owner_.Sound();
    platform::WaveInHandle handle = 0;
    platform::MMRESULT r =
        sound.waveInOpen(&handle, Owner_.AudioDeviceID(), *Format_, Owner_.ComponentWindow());
    if (r != platform::MMSYSERR_NOERROR) {
        Close();
        SetErrorWithReason("Could not open the input device for recording: ", sound.waveInGetErrorTextA(r));
        return false;
    }
    Open_ = true;
    Handle_ = handle;
    ResetHeaders();
    for (int slot = 0; slot < kRingSlots; ++slot) {
        r = sound.waveInPrepareHeader(Handle_, Headers_[slot].get());
        if (r != platform::MMSYSERR_NOERROR) {
            Close();
            SetErrorWithReason("Error preparing header for recording: ", sound.waveInGetErrorTextA(r));
            return false;
        }
    }
    if (!AddBuffer()) {
        Owner_.SetErrorMessage("Error adding next input buffer");
        return false;
    }
    return true;
}

bool TRecorder::Start() {
    Frames_ = 0;
    DeviceFrames_ = 0;
    StopFrame_ = kNoFrameLimit;
    LimitReached_ = false;
    Failed_ = false;
    // A device left open by a close that failed (at the end of a take, or in the device
    // probe) is closed first: started as it is, it would run on buffers rebuilt since.
    // A close that fails again names what failed, and the recording does not start.
    if (Open_ && !Close()) return false;
    if (!Open()) return false;
    // Sized now, so that nothing is allocated while the recording runs.
    const bool waits = !Triggered_ && HasFile();
    try {
        PreRecord_.Reset(waits ? std::size_t{PreRecordFrames_} * Format_->nBlockAlign : 0);
    } catch (const std::bad_alloc&) {
        Owner_.SetErrorMessage("Not enough memory for the pre-record");
        Close();
        return false;
    }
    // A meter that cannot measure says so in its figures; the sound matters more.
    if (Meter_) Meter_->Start(Channels_, BitsPerSample_, SampleRate_);
    platform::SoundSystem& sound = Owner_.Sound();
    platform::MMRESULT r = sound.waveInStart(Handle_);
    if (r != platform::MMSYSERR_NOERROR) {
        SetErrorWithReason("Error starting wave record: ", sound.waveInGetErrorTextA(r));
        Close();
        return false;
    }
    TakeFrames_ = 0;
    LostSeen_ = sound.lost_input_frames();
    if (Markers_ && HasFile()) Markers_->Begin(FileName_, SampleRate_);
    for (int i = 1; i < kRingSlots; ++i) {
        if (!AddBuffer()) {
            Owner_.SetErrorMessage("Error adding next input buffer");
            return false;
        }
    }
    Running_ = true;
    // Now that the device runs, the take's file replaces what had its name.
    if (int err = TakeName_.Commit()) {
        Stop();
        Owner_.SetErrorMessage(WaveFileText("Cannot create wave file", FileName_, err));
        return false;
    }
    return true;
}

std::uint32_t TRecorder::NextBufferBytes() const {
    // The buffer that takes the frame limit's last frame ends with it: a device returns a
    // buffer when it is full, so the recording ends as soon as that frame is in rather
    // than when a whole buffer beyond it would be (at a low rate, seconds or hours later).
    // Buffers queued beyond it stay whole; they only take what comes until the stop.
    const std::uint32_t block = Format_->nBlockAlign;
    std::uint32_t length = BufferBytes_;
    if (MaxFrames_ != kNoFrameLimit) {
        const std::uint64_t covered = Frames_ + QueuedFrames_;
        if (covered < MaxFrames_ && MaxFrames_ - covered < length / block)
            length = static_cast<std::uint32_t>(MaxFrames_ - covered) * block;
    }
    return length;
}

platform::MMRESULT TRecorder::QueueNext() {
    platform::WaveHeader* header = Headers_[AddIndex_].get();
    header->buffer_length = NextBufferBytes();
    const platform::MMRESULT r = Owner_.Sound().waveInAddBuffer(Handle_, header);
    if (r != platform::MMSYSERR_NOERROR) return r;
    AddIndex_ = (AddIndex_ + 1) % kRingSlots;
    ++Queued_;
    QueuedFrames_ += header->buffer_length / Format_->nBlockAlign;
    return r;
}

bool TRecorder::AddBuffer() {
    const platform::MMRESULT r = QueueNext();
    if (r != platform::MMSYSERR_NOERROR) {
        Stop();
        SetErrorWithReason("Error adding input buffer", Owner_.Sound().waveInGetErrorTextA(r));
        Failed_ = true;
        return false;
    }
    return true;
}

bool TRecorder::Close() {
    if (!Open_) {
        Owner_.SetErrorMessage("Recorder already closed");
        return true;
    }
    platform::SoundSystem& sound = Owner_.Sound();
    if (sound.waveInReset(Handle_) != platform::MMSYSERR_NOERROR) {
        Owner_.SetErrorMessage("Error in waveInReset");
        return false;
    }
    if (std::exchange(HandleOnReset_, false)) {
        const bool none_queued = Queued_ == 0;
        HandleReturnedBuffers();
        // With no buffer at the device (the owner had not queued the returned ones again
        // yet), its input went to the slack alone: a buffer queued now takes it.
        if (none_queued) LastBackFull_ = true;
        TakeHeldInput();
    }
    for (int slot = 0; slot < kRingSlots; ++slot) {
        platform::MMRESULT r = sound.waveInUnprepareHeader(Handle_, Headers_[slot].get());
        if (r != platform::MMSYSERR_NOERROR) {
            SetErrorWithReason("Error in waveInUnprepareHeader", sound.waveInGetErrorTextA(r));
            return false;
        }
    }
    if (sound.waveInClose(Handle_) != platform::MMSYSERR_NOERROR) {
        Owner_.SetErrorMessage("Error closing input device");
        return false;
    }
    Open_ = false;
    Queued_ = 0;
    QueuedFrames_ = 0;
    // From here on, notifications still queued from this device are recognised as stale.
    Handle_ = 0;
    RebuildWhenClosed();
    return true;
}

bool TRecorder::Stop() {
    // A handler that the returned buffers reach may stop too: the recording then ends
    // after that block.
    if (Stopping_) {
        StopFromDrain_ = true;
        return true;
    }
    DeviceActive_ = false;
    // What the device recorded until now is kept, the block it was filling included,
    // unless a block handler stops: it ends the recording where it is.
    HandleOnReset_ = Running_ && !Handling_;
    Running_ = false;
    Stopping_ = true;
    StopFromDrain_ = false;
    const bool result = Close();
    Stopping_ = false;
    HandleOnReset_ = false;
    PreRecord_.Reset(0);  // sound kept for a trigger that never fired
    if (HasFile()) {
        const std::string& name = File_->Name();
        if (int err = FinishFile()) {
            Owner_.SetErrorMessage(WaveFileText("Error writing wave file", name, err));
            Failed_ = true;
        }
    }
    if (Markers_) Markers_->End();
    platform::MessageLoop& loop = Window_.loop();
    while (DeviceActive_ && loop.has_pending()) loop.process_pending();
    return result;
}

bool TRecorder::StopAt(std::chrono::steady_clock::time_point when) {
    if (Running_ && !Handling_ && !Stopping_) {
        std::uint64_t frames = 0;
        if (Owner_.Sound().input_frames_at(Handle_, when, &frames) == platform::MMSYSERR_NOERROR)
            StopFrame_ = frames;
    }
    return Stop();
}

bool TRecorder::CheckTrigger(const std::uint8_t* data, std::uint32_t n) {
    if (Triggered_) return true;
    if (n == 0) return false;
    const int threshold = static_cast<std::int16_t>(TrigLevel_);
    // Wider samples are compared on the 16-bit scale, so the level means what it means
    // for 16-bit samples.
    auto fires = [&](auto sample_at, std::uint32_t width) {
        const std::uint32_t samples = n / width;
        for (std::uint32_t i = 0; i < samples; ++i) {
            if (sample_at(data + std::size_t{width} * i) >= threshold) {
                TriggerFrame_ = Channels_ == TChannels::Stereo ? i / 2u : i;
                return true;
            }
        }
        return false;
    };
    switch (BitsPerSample_) {
    case TBPS::_8:
        Triggered_ = fires([](const std::uint8_t* p) { return int{*p}; }, 1);
        break;
    case TBPS::_16:
        Triggered_ = fires([](const std::uint8_t* p) { return int{static_cast<std::int16_t>(p[0] | (p[1] << 8))}; }, 2);
        break;
    case TBPS::_24:
        Triggered_ = fires([](const std::uint8_t* p) { return int{Scale24To16(p)}; }, 3);
        break;
    case TBPS::_32F:
        Triggered_ = fires([](const std::uint8_t* p) { return int{ScaleFloatTo16(p)}; }, 4);
        break;
    }
    return Triggered_;
}

void TRecorder::SplitBuffer(std::uint8_t* LP, std::uint8_t* RP, std::uint32_t& n) const {
    if (n == 0) return;
    n = n / 2;
    if (BitsPerSample_ == TBPS::_8) {
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint8_t left = LP[2 * i];
            const std::uint8_t right = LP[2 * i + 1];
            LP[i] = left;
            RP[i] = right;
        }
        return;
    }
    // Each frame is read whole before its left sample is written at or before it.
    auto split = [&]<std::uint32_t width>() {
        const std::uint32_t frames = n / width;
        for (std::uint32_t i = 0; i < frames; ++i) {
            std::uint8_t frame[2 * width];
            std::memcpy(frame, LP + 2 * width * i, 2 * width);
            std::memcpy(LP + width * i, frame, width);
            std::memcpy(RP + width * i, frame + width, width);
        }
    };
    switch (BitsPerSample_) {
    case TBPS::_16: split.operator()<2>(); break;
    case TBPS::_24: split.operator()<3>(); break;
    case TBPS::_32F: split.operator()<4>(); break;
    case TBPS::_8: break;
    }
}

void TRecorder::HandleNotification(const platform::Message& message) {
    switch (message.message) {
    case platform::MM_WIM_OPEN:
        if (Open_ && message.wparam == Handle_) DeviceActive_ = true;
        break;
    case platform::MM_WIM_CLOSE:
        DeviceActive_ = false;
        break;
    case platform::MM_WIM_DATA:
        HandleData(message);
        break;
    default:
        break;
    }
}

void TRecorder::HandleData(const platform::Message& message) {
    if (!DeviceActive_ || !Open_ || message.wparam != Handle_) return;
    const int slot = DoneIndex_;
    const platform::WaveHeader* header = Headers_[slot].get();
    // A failed device returns its buffers empty; the re-queue request must still go
    // out, so that the failing AddBuffer ends the recording.
    const bool failed = (header->flags & platform::WHDR_DEVICE_FAILED) != 0;
    const bool requeue = header->bytes_recorded != 0 || failed;
    const platform::WaveInHandle handle = Handle_;
    // Taken off the ring before the handlers run, so that a Stop from one of them does
    // not hand this block out a second time.
    if (requeue) TakeOffRing(slot);
    HandleBlock(slot);
    // A handler that stopped (or restarted) the recorder makes this request stale. A
    // recording that failed on this block asks for nothing more.
    if (requeue && !Failed_) platform::post(Window_.handle(), platform::MM_WIM_DATA, handle, 0);
}

bool TRecorder::HandleBlock(int slot) {
    const std::uint32_t block = Format_->nBlockAlign;
    std::uint32_t n = Headers_[slot]->bytes_recorded;
    // A stop that arrived earlier ends the input where it arrived: the rest of this
    // block and what follows came after it.
    const std::uint64_t before_stop = StopFrame_ - std::min(DeviceFrames_, StopFrame_);
    if (n / block > before_stop) {
        n = static_cast<std::uint32_t>(before_stop) * block;
        if (n == 0) return true;
    }
    DeviceFrames_ += n / block;
    if (Probing_ || LimitReached_) return true;
    std::uint8_t* LP = Data(slot);
    std::uint8_t* RP = Half(slot);
    const bool waited = !Triggered_;
    if (!CheckTrigger(LP, n)) {
        PreRecord_.Keep(LP, n);
        LostSeen_ = Owner_.Sound().lost_input_frames();
        return true;
    }
    MarkBlock(waited);
    bool reached = false;
    if (MaxFrames_ != kNoFrameLimit && n / block >= MaxFrames_ - Frames_) {
        n = static_cast<std::uint32_t>((MaxFrames_ - Frames_) * block);
        reached = true;
    }
    if (!Stamped_ && HasFile() && n > 0) {
        // This block has just been recorded: the file's first frame, the kept sound
        // before the trigger included, began that long before now.
        const std::uint64_t frames = PreRecord_.Size() / block + n / block;
        File_->StampFirstFrame(std::chrono::system_clock::now() -
                               std::chrono::microseconds(frames * 1000000 / Format_->nSamplesPerSec));
        Stamped_ = true;
    }
    Frames_ += n / block;
    const bool outer = std::exchange(Handling_, true);
    bool go_on = (PreRecord_.Size() == 0 || WritePreRecord()) && !(HasFile() && !WriteToFile(LP, n));
    if (go_on) {
        if (Meter_) Meter_->Add(LP, n);
        Advance(n / block);
    }
    if (go_on && Owner_.OnRecord) {
        if (SplitChannels_) {
            SplitBuffer(LP, RP, n);
            Owner_.OnRecord(Owner_, LP, RP, n);
        } else {
            Owner_.OnRecord(Owner_, LP, nullptr, n);
        }
    }
    Handling_ = outer;
    if (go_on && reached) {
        LimitReached_ = true;
        go_on = false;
        // Nobody else sees the result of this stop: a device that cannot be reset or
        // closed makes the take a failed one.
        if (!Stopping_ && !Stop()) Failed_ = true;
    }
    return go_on;
}

void TRecorder::MarkBlock(bool fired) {
    const std::uint64_t lost = Owner_.Sound().lost_input_frames();
    if (!Markers_ || !Markers_->Active()) {
        LostSeen_ = lost;
        return;
    }
    const std::uint64_t kept = PreRecord_.Size() / Format_->nBlockAlign;
    if (lost > LostSeen_) Markers_->Add(Marker{TakeFrames_ + kept, MarkerKind::InputLost, 0, 0, lost - LostSeen_});
    LostSeen_ = lost;
    if (!fired) return;
    if (kept > 0) Markers_->Add(Marker{TakeFrames_, MarkerKind::PreRecordStart, 0, 0, 0});
    Markers_->Add(Marker{TakeFrames_ + kept + TriggerFrame_, MarkerKind::Trigger, 0, 0, 0});
}

void TRecorder::Advance(std::uint64_t frames) {
    TakeFrames_ += frames;
    if (Markers_) Markers_->SetPosition(TakeFrames_);
}

void TRecorder::HandleReturnedBuffers() {
    // After the reset every queued buffer is back, in order, the one being filled with
    // the frames it holds; full ones may be back too with their notification still
    // waiting in the queue (it is stale once the device is closed).
    LastBackFull_ = false;
    while (Queued_ > 0 && !StopFromDrain_) {
        const int slot = DoneIndex_;
        const platform::WaveHeader* header = Headers_[slot].get();
        if (!(header->flags & platform::WHDR_DONE)) break;
        TakeOffRing(slot);
        LastBackFull_ = header->bytes_recorded != 0 && header->bytes_recorded == header->buffer_length;
        if (header->bytes_recorded == 0) continue;
        if (!HandleBlock(slot)) {
            LastBackFull_ = false;
            break;
        }
    }
}

void TRecorder::TakeHeldInput() {
    // Input that waited in the device's slack while the owner was busy (or stopped a
    // while) came before the stop, so it is the take's, up to its frame limit or the
    // moment a stop that arrived earlier came; a buffer queued after the reset takes the
    // next of it and comes back at once. One that comes back short was the last. What
    // the take leaves there was never part of it.
    while (LastBackFull_ && Queued_ == 0 && !StopFromDrain_ && !LimitReached_ && !Failed_ &&
           DeviceFrames_ < StopFrame_) {
        if (QueueNext() != platform::MMSYSERR_NOERROR) return;
        HandleReturnedBuffers();
    }
}

void TRecorder::TakeOffRing(int slot) {
    DoneIndex_ = (DoneIndex_ + 1) % kRingSlots;
    --Queued_;
    QueuedFrames_ -= Headers_[slot]->buffer_length / Format_->nBlockAlign;
}

void TRecorder::OnRequeueRequest(const platform::Message& message) {
    if (message.message != platform::MM_WIM_DATA) return;
    // A request from a device closed since must not feed a later one.
    if (Open_ && message.wparam == Handle_) AddBuffer();
}

bool TRecorder::WriteToFile(const std::uint8_t* data, std::uint32_t n) {
    if (n == 0) return true;
    TakeFile& file = *File_;
    const std::uint64_t most = MaxDataBytes_ < file.MaxDataBytes() ? MaxDataBytes_ : file.MaxDataBytes();
    if (file.IsRegular() && file.MaxDataBytes() != UINT64_MAX && file.DataBytes() > 0 && file.DataBytes() + n > most) {
        // The size fields could not state more: finish this file and go on in the next.
        // A pipe or a device is never split: it goes on, with size fields stating the
        // maximum. Only a WAV has such limits; the other types grow as far as the disk.
        if (int err = FinishFile()) {
            StopAfterWriteFailure("Error writing wave file", file.Name(), err);
            return false;
        }
        try {
            File_ = std::make_unique<WaveFile>(ContinuationName(FileName_, ++FileNumber_), FileFormat_, &Flusher_);
        } catch (const WaveFileError& e) {
            StopAfterFailure(e.what());
            return false;
        }
    }
    if (int err = File_->Append(data, n)) {
        StopAfterWriteFailure("Error writing wave file", File_->Name(), err);
        return false;
    }
    // Here, where the data are written anyway, rather than on a timer: the refresh
    // then never races a write, and a file deleted meanwhile is noticed.
    if (RefreshBytes_ != 0 && File_->IsRegular() && File_->DataBytes() - File_->StatedBytes() >= RefreshBytes_) {
        if (int err = File_->Refresh()) {
            StopAfterWriteFailure("Error writing wave file", File_->Name(), err);
            return false;
        }
        if (Markers_) Markers_->WriteLabels();
    }
    return true;
}

bool TRecorder::WritePreRecord() {
    if (!HasFile()) {
        PreRecord_.Reset(PreRecord_.Capacity());
        return true;
    }
    // In whole frames of at most what one write takes.
    const std::size_t most = 65535u / Format_->nBlockAlign * Format_->nBlockAlign;
    return PreRecord_.Drain([&](const std::uint8_t* data, std::size_t n) {
        for (std::size_t done = 0; done < n;) {
            const std::size_t part = n - done < most ? n - done : most;
            if (!WriteToFile(data + done, static_cast<std::uint32_t>(part))) return false;
            if (Meter_) Meter_->Add(data + done, part);
            Advance(part / Format_->nBlockAlign);
            done += part;
        }
        return true;
    });
}

void TRecorder::StopAfterWriteFailure(const char* what, const std::string& name, int err) {
    StopAfterFailure(WaveFileText(what, name, err));
}

void TRecorder::StopAfterFailure(const std::string& text) {
    // Inside Stop (the returned buffers) the stop is under way already.
    if (!Stopping_) Stop();
    Owner_.SetErrorMessage(text);
    Failed_ = true;
}

}  // namespace audio
