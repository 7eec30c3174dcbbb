#pragma once
// TRecorder: records from the selected wave-in device with four buffers queued. Each
// returned buffer passes the trigger test, is appended to the open WAV file, reported
// through the component's OnRecord and handed back to the device by a re-queue request
// to the recorder window. Everything runs on the component's thread.
#include <chrono>
#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <utility>

#include "audio/audio_settings.h"
#include "audio/deferred_name.h"
#include "audio/loudness_meter.h"
#include "audio/pre_record_ring.h"
#include "audio/take_file.h"
#include "audio/take_markers.h"
#include "audio/wave_file.h"
#include "platform/message_loop.h"

namespace audio {

class TRecorder : public TAudioSettings {
public:
    explicit TRecorder(TAudio& owner);
    ~TRecorder() override;

    // Applied to the player and the recorder, whatever SeparateCtrls says.
    void SetNoSamples(std::uint16_t value);

    bool SplitChannels() const { return SplitChannels_; }
    // Stored only while Channels is Stereo; otherwise false.
    void SetSplitChannels(bool value);
    std::uint16_t TrigLevel() const { return TrigLevel_; }
    void SetTrigLevel(std::uint16_t value) { TrigLevel_ = value; }
    bool Triggered() const { return Triggered_; }
    void SetTriggered(bool value) { Triggered_ = value; }
    // Frames of the sound before the trigger that a recording into a file keeps while
    // it waits for the trigger; when the trigger fires they are written first, then the
    // block that fired it. They are neither reported nor counted as recorded frames.
    // Taken at Start (which sizes the memory for them); 0, the default, keeps none.
    std::uint32_t PreRecordFrames() const { return PreRecordFrames_; }
    void SetPreRecordFrames(std::uint32_t value) { PreRecordFrames_ = value; }

    // The continuation limit: a buffer that would take the data of a regular file
    // beyond it goes to the next file ("take-2.wav"). Defaults to, and never exceeds,
    // what the 32-bit size fields can state.
    std::uint64_t MaxDataBytes() const { return MaxDataBytes_; }
    void SetMaxDataBytes(std::uint64_t value) {
        MaxDataBytes_ = value < kMaxWaveDataBytes ? value : kMaxWaveDataBytes;
    }

    // How often the size fields of the file being recorded are brought up to date and
    // its data made durable, in milliseconds of sound: a crash or a power cut then
    // costs at most this and the time a sync takes. 0 refreshes nothing until the file
    // is finished. Applies to files begun afterwards.
    static constexpr std::uint32_t kDefaultRefreshMs = 1000;
    std::uint32_t RefreshInterval() const { return RefreshMs_; }
    void SetRefreshInterval(std::uint32_t ms) { RefreshMs_ = ms; }

    // The recording ends once this many frames have been recorded (written and
    // reported): the block that reaches the number is cut there and the recorder stops
    // by itself. The buffer queued for the last frame is made to end with it, so that
    // it comes back as soon as that frame is recorded. kNoFrameLimit (the default) sets
    // no limit.
    static constexpr std::uint64_t kNoFrameLimit = UINT64_MAX;
    std::uint64_t MaxFrames() const { return MaxFrames_; }
    void SetMaxFrames(std::uint64_t value) { MaxFrames_ = value; }
    // Frames recorded since the last Start.
    std::uint64_t FramesRecorded() const { return Frames_; }
    // The recording stopped because it reached MaxFrames. Cleared by Start.
    bool LimitReached() const { return LimitReached_; }
    // The recording failed after its start: it stopped by itself on an error (a buffer
    // that could not be queued again, a device gone, a failed write or continuation
    // file), or its file could not be finished, or the stop it made by itself at the
    // frame limit could not reset or close the device. ErrorMessage says why. The device
    // may still be open when closing it failed too. Cleared by Start.
    bool Failed() const { return Failed_; }

    // What the recording's file is written as: WAV (the default), Broadcast WAV or
    // FLAC. Applies to files begun afterwards; a file written from streams is a WAV.
    TFileType FileType() const { return FileType_; }
    void SetFileType(TFileType value) { FileType_ = value; }
    // The program and its version, for the files that name who wrote them (a
    // Broadcast WAV's originator).
    void SetOriginator(std::string value) { Originator_ = std::move(value); }
    // A loudness meter that measures every block the recording writes or reports (the
    // pre-recorded sound included); started by each Start with the recording's format.
    // Not owned; null (the default) for none.
    void SetLoudnessMeter(LoudnessMeter* meter) { Meter_ = meter; }
    // The markers of the takes into a file: begun by Start, kept at the take's position,
    // given the start of the pre-recorded sound, the trigger and every hole the lost
    // input left; their labels are written at each refresh and when the file is finished.
    // Not owned; null (the default) for none.
    void SetMarkers(TakeMarkers* markers) { Markers_ = markers; }
    // Frames of the take so far: those recorded and the pre-recorded ones before them.
    std::uint64_t TakeFrames() const { return TakeFrames_; }

    // Begins the file the recording fills (no streams), or writes a complete file
    // from one stream or two mono streams. An empty name means no file. A file still
    // open is finished first. Throws WaveFileError, for a name that cannot be written
    // as before. A begun file takes its name (replacing a file of that name) only when
    // Start succeeds; until then a file of that name stays as it was, and a Stop before
    // that leaves neither it changed nor a new file behind. A pipe or a device is
    // written as it is.
    void CreateWaveFile(const std::string& name);
    void CreateWaveFile(const std::string& name, std::istream* left, std::istream* right);
    bool HasFile() const { return File_ && File_->IsOpen(); }

    bool Start();
    bool Stop();
    // A stop that arrived at `when` (a termination signal's arrival) and is handled only
    // now, the owner having been busy or stopped a while: the take ends with the input
    // the device captured up to that moment, as a frame limit would end it, and what came
    // after is neither written nor counted as lost. Where the device cannot tell, as Stop.
    bool StopAt(std::chrono::steady_clock::time_point when);
    bool Open();
    bool Close();
    bool AddBuffer();

    // True when data counts: the trigger has fired or fires in these n bytes.
    bool CheckTrigger(const std::uint8_t* data, std::uint32_t n);
    // Moves the right channel of n interleaved bytes to RP and packs the left one at
    // LP; n becomes the bytes per channel.
    void SplitBuffer(std::uint8_t* LP, std::uint8_t* RP, std::uint32_t& n) const;

    // Wave-in notifications arriving at the component window.
    void HandleNotification(const platform::Message& message);

    bool Probing() const { return Probing_; }
    void SetProbing(bool value) { Probing_ = value; }

    platform::WindowHandle RecorderWindow() const { return Window_.handle(); }
    platform::WaveInHandle DeviceHandle() const { return Handle_; }

protected:
    // A device that a failed close left open may still fill what it holds.
    bool DeviceHoldsBuffers() const override { return Open_; }

private:
    void HandleData(const platform::Message& message);
    // Trigger test, file and OnRecord for the block in `slot`. False when nothing more
    // may be handled: the file failed, the frame limit was reached.
    bool HandleBlock(int slot);
    // At Stop, after the reset: the buffers that came back and were not handled yet.
    void HandleReturnedBuffers();
    // At Stop, after those: the input the device still holds for the take (what came
    // while the owner was busy and no buffer was free), through the buffers once more.
    void TakeHeldInput();
    // The length of the buffer queued next: a whole one, or the one that takes the frame
    // limit's last frame, cut there.
    std::uint32_t NextBufferBytes() const;
    // Queues the slot at the add index with that length and counts it; the sound
    // system's result.
    platform::MMRESULT QueueNext();
    // The take's markers for a block about to be written: the trigger that fired in it
    // (and the pre-recorded sound before it), and input lost since the last block.
    void MarkBlock(bool fired);
    // Written frames move the take on.
    void Advance(std::uint64_t frames);
    // Advances the done index past `slot`, which the device has returned.
    void TakeOffRing(int slot);
    void OnRequeueRequest(const platform::Message& message);
    // False when the recording had to stop because the file could not take the data.
    bool WriteToFile(const std::uint8_t* data, std::uint32_t n);
    // The kept sound before the trigger, into the file; false as WriteToFile.
    bool WritePreRecord();
    void StopAfterWriteFailure(const char* what, const std::string& name, int err);
    void StopAfterFailure(const std::string& text);
    // Begins the take's file under a deferred name, of the chosen type unless it is
    // written from streams; throws WaveFileError.
    void OpenTakeFile(const std::string& name, const platform::WaveFormat& format, bool from_streams);
    // The one place a take's file is completed, whatever ended it: 0 or an errno. One
    // that never got its name is dropped instead.
    int FinishFile();

    platform::WaveInHandle Handle_ = 0;
    int Queued_ = 0;               // slots at the device or returned and not yet handled
    std::uint64_t QueuedFrames_ = 0;  // the room of those slots, in frames
    bool Running_ = false;         // between a successful Start and the next Stop
    bool Handling_ = false;        // inside HandleBlock (a Stop from there ends at once)
    bool Stopping_ = false;        // inside Stop
    bool HandleOnReset_ = false;   // Close hands what the reset returns to HandleReturnedBuffers
    bool StopFromDrain_ = false;   // a handler run by HandleReturnedBuffers called Stop
    bool LastBackFull_ = false;    // the last buffer HandleReturnedBuffers took was full
    LoudnessMeter* Meter_ = nullptr;
    TakeMarkers* Markers_ = nullptr;
    std::uint64_t TakeFrames_ = 0;
    std::uint64_t LostSeen_ = 0;   // the sound system's lost input when last looked at
    std::uint32_t TriggerFrame_ = 0;  // where in its block the trigger fired
    std::uint64_t MaxFrames_ = kNoFrameLimit;
    std::uint64_t DeviceFrames_ = 0;  // frames the device returned since the start
    std::uint64_t StopFrame_ = kNoFrameLimit;  // where a stop that arrived earlier ends them
    std::uint64_t Frames_ = 0;
    bool LimitReached_ = false;
    bool Failed_ = false;
    bool Probing_ = false;
    bool SplitChannels_ = false;
    std::uint16_t TrigLevel_ = 0;
    bool Triggered_ = false;
    std::uint32_t PreRecordFrames_ = 0;
    PreRecordRing PreRecord_;
    std::uint32_t RefreshMs_ = kDefaultRefreshMs;
    std::uint64_t RefreshBytes_ = 0;  // data bytes between refreshes; 0 for none
    // Declared before the file, so that it outlives it and syncs it a last time.
    FileFlusher Flusher_;
    std::unique_ptr<TakeFile> File_;
    DeferredName TakeName_;       // the file's name, given once the recording has started
    TFileType FileType_ = TFileType::Wav;
    std::string Originator_ = "Ondivar";
    bool Stamped_ = false;        // the file knows when its first frame was recorded
    std::string FileName_;        // the name the recording began with
    unsigned FileNumber_ = 1;     // 1 for that name, 2 for "-2" and so on
    platform::WaveFormat FileFormat_{};  // continuation files keep the first one's format
    std::uint64_t MaxDataBytes_ = kMaxWaveDataBytes;
    platform::HiddenWindow Window_;
};

}  // namespace audio
