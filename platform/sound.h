#pragma once
// The sound-system interface: wave-in, wave-out and mixer operations.
//
// Each operation the audio component performs is its own call returning a result
// code (0 is success), so that the component can follow its steps in order and a
// test can fail any single step. Method names are the operation names the component
// is written against; a card file's [fail] section uses the same names.
//
// Shared contract, which every backend keeps and the component may rely on:
//  - Calls are made on the owner thread (the thread whose MessageLoop holds the
//    notify window). Backends may run their own device threads; those only post().
//  - Notifications are posted with platform::post() to the notify window given at
//    open, with wparam = the device handle and, for data/done, lparam = the
//    WaveHeader* being returned. Handles are never reused within a process, so a
//    notification from a device closed since can be recognised by its handle.
//  - Wave-in: MM_WIM_OPEN is posted by a successful open, MM_WIM_CLOSE by a
//    successful close, MM_WIM_DATA once per returned buffer. Buffers come back in the
//    order they were added. Reset stops capture and returns every queued buffer in
//    order, the partly filled one with its bytes_recorded set, the others with 0.
//  - Wave-out: MM_WOM_OPEN, MM_WOM_CLOSE, MM_WOM_DONE likewise; reset returns every
//    written buffer.
//  - Mixer: MM_MIXM_CONTROL_CHANGE is posted to the notify window with
//    wparam = mixer handle and lparam = the control id, whenever a control changes
//    (also by a write through this interface or by another process).
//  - A device that fails while capturing (unplugged, unrecoverable I/O error) returns
//    its queued buffers as a reset does, each with WHDR_DEVICE_FAILED set in flags;
//    from then on waveInAddBuffer on that handle fails with MMSYSERR_NODRIVER.
//  - Input that arrives while no buffer is queued waits in the device's slack of
//    kCaptureSlackSeconds (platform/capture_slack.h) and fills the buffers, in order, as
//    they are queued again. Input that finds the slack full and what the device drops in
//    an overrun are lost; the backend counts those frames (lost_input_frames()).
//  - What the slack holds at a reset, beyond what the returned buffers take, stays
//    there: each buffer queued after the reset (and before a start) takes the next of
//    it and comes back at once, full, partly filled, or empty when nothing is left. What
//    is still there at the close is dropped and not counted: the owner did not want it.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/message_loop.h"

namespace platform {

class ThreadStarter;

using MMRESULT = std::uint32_t;
using WaveInHandle = std::uint32_t;   // 0 is "no device"
using WaveOutHandle = std::uint32_t;  // 0 is "no device"
using MixerHandle = std::uint32_t;    // 0 is "no device"

// Result codes.
inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;        // unspecified error
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;  // device id out of range
inline constexpr MMRESULT MMSYSERR_NOTENABLED = 3;   // driver failed enable
inline constexpr MMRESULT MMSYSERR_ALLOCATED = 4;    // device already allocated (busy)
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;  // invalid handle
inline constexpr MMRESULT MMSYSERR_NODRIVER = 6;     // no device driver present / device gone
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;        // memory allocation error
inline constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8; // function isn't supported
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;  // invalid parameter
inline constexpr MMRESULT WAVERR_BADFORMAT = 32;     // unsupported wave format
inline constexpr MMRESULT WAVERR_STILLPLAYING = 33;  // still something playing
inline constexpr MMRESULT WAVERR_UNPREPARED = 34;    // header not prepared
inline constexpr MMRESULT MIXERR_INVALLINE = 1024;
inline constexpr MMRESULT MIXERR_INVALCONTROL = 1025;

// Device ids.
inline constexpr std::int32_t WAVE_MAPPER = -1;

// Notification message numbers.
inline constexpr std::uint32_t MM_WOM_OPEN = 955;
inline constexpr std::uint32_t MM_WOM_CLOSE = 956;
inline constexpr std::uint32_t MM_WOM_DONE = 957;
inline constexpr std::uint32_t MM_WIM_OPEN = 958;
inline constexpr std::uint32_t MM_WIM_CLOSE = 959;
inline constexpr std::uint32_t MM_WIM_DATA = 960;
inline constexpr std::uint32_t MM_MIXM_LINE_CHANGE = 976;
inline constexpr std::uint32_t MM_MIXM_CONTROL_CHANGE = 977;

// Format flags of a wave device (rate 1 = 11.025, 2 = 22.05, 4 = 44.1 kHz;
// M/S = mono/stereo; 08/16 = bits).
inline constexpr std::uint32_t WAVE_FORMAT_1M08 = 0x00000001;
inline constexpr std::uint32_t WAVE_FORMAT_1S08 = 0x00000002;
inline constexpr std::uint32_t WAVE_FORMAT_1M16 = 0x00000004;
inline constexpr std::uint32_t WAVE_FORMAT_1S16 = 0x00000008;
inline constexpr std::uint32_t WAVE_FORMAT_2M08 = 0x00000010;
inline constexpr std::uint32_t WAVE_FORMAT_2S08 = 0x00000020;
inline constexpr std::uint32_t WAVE_FORMAT_2M16 = 0x00000040;
inline constexpr std::uint32_t WAVE_FORMAT_2S16 = 0x00000080;
inline constexpr std::uint32_t WAVE_FORMAT_4M08 = 0x00000100;
inline constexpr std::uint32_t WAVE_FORMAT_4S08 = 0x00000200;
inline constexpr std::uint32_t WAVE_FORMAT_4M16 = 0x00000400;
inline constexpr std::uint32_t WAVE_FORMAT_4S16 = 0x00000800;

// Support flags of a wave-out device.
inline constexpr std::uint32_t WAVECAPS_PITCH = 0x0001;
inline constexpr std::uint32_t WAVECAPS_PLAYBACKRATE = 0x0002;
inline constexpr std::uint32_t WAVECAPS_VOLUME = 0x0004;
inline constexpr std::uint32_t WAVECAPS_LRVOLUME = 0x0008;
inline constexpr std::uint32_t WAVECAPS_SYNC = 0x0010;
inline constexpr std::uint32_t WAVECAPS_SAMPLEACCURATE = 0x0020;

// Wave header flags.
inline constexpr std::uint32_t WHDR_DONE = 0x00000001;
inline constexpr std::uint32_t WHDR_PREPARED = 0x00000002;
inline constexpr std::uint32_t WHDR_INQUEUE = 0x00000010;
inline constexpr std::uint32_t WHDR_DEVICE_FAILED = 0x00010000;  // see the contract above

// Mixer line component types.
inline constexpr std::uint32_t MIXERLINE_COMPONENTTYPE_DST_UNDEFINED = 0;
inline constexpr std::uint32_t MIXERLINE_COMPONENTTYPE_DST_SPEAKERS = 4;
inline constexpr std::uint32_t MIXERLINE_COMPONENTTYPE_DST_WAVEIN = 7;
inline constexpr std::uint32_t MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED = 0x1000;
inline constexpr std::uint32_t MIXERLINE_COMPONENTTYPE_SRC_DIGITAL = 0x1001;
inline constexpr std::uint32_t MIXERLINE_COMPONENTTYPE_SRC_LINE = 0x1002;
inline constexpr std::uint32_t MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE = 0x1003;
inline constexpr std::uint32_t MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC = 0x1005;
inline constexpr std::uint32_t MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT = 0x1008;
inline constexpr std::uint32_t MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY = 0x1009;

// Mixer control types.
inline constexpr std::uint32_t MIXERCONTROL_CONTROLTYPE_VOLUME = 0x50030001;
inline constexpr std::uint32_t MIXERCONTROL_CONTROLTYPE_MUTE = 0x20010002;
inline constexpr std::uint32_t MIXERCONTROL_CONTROLTYPE_PEAKMETER = 0x10020001;

// Flags of mixerGetLineInfoA.
inline constexpr std::uint32_t MIXER_GETLINEINFOF_DESTINATION = 0;
inline constexpr std::uint32_t MIXER_GETLINEINFOF_SOURCE = 1;

// Format tags: integer PCM (8, 16 or 24 bits) and IEEE float (32 bits, full scale 1.0).
inline constexpr std::uint16_t WAVE_FORMAT_PCM = 1;
inline constexpr std::uint16_t WAVE_FORMAT_IEEE_FLOAT = 3;

// The PCM format handed to a wave device; 18 bytes in its stored form.
#pragma pack(push, 1)
struct WaveFormat {
    std::uint16_t wFormatTag = WAVE_FORMAT_PCM;
    std::uint16_t nChannels = 1;
    std::uint32_t nSamplesPerSec = 11025;
    std::uint32_t nAvgBytesPerSec = 11025;
    std::uint16_t nBlockAlign = 1;
    std::uint16_t wBitsPerSample = 8;
    std::uint16_t cbSize = 0;
};
#pragma pack(pop)
static_assert(sizeof(WaveFormat) == 18);

// One buffer handed to a wave device. The caller owns it and its data; between
// add/write and the notification that returns it, the backend may write
// bytes_recorded and flags (from its device thread) and the caller must not touch it.
struct WaveHeader {
    char* data = nullptr;
    std::uint32_t buffer_length = 0;
    std::uint32_t bytes_recorded = 0;
    std::uintptr_t user = 0;
    std::uint32_t flags = 0;
    std::uint32_t loops = 0;
    WaveHeader* next = nullptr;
    std::uintptr_t reserved = 0;  // backend's own use
};

// What a wave-in device is: its own name and the formats it captures.
struct WaveInCaps {
    std::string product_name;  // at most 31 characters
    std::uint32_t formats = 0; // WAVE_FORMAT_* bits
    std::uint16_t channels = 0;
};

struct WaveOutCaps {
    std::string product_name;  // at most 31 characters
    std::uint32_t formats = 0; // WAVE_FORMAT_* bits
    std::uint16_t channels = 0;
    std::uint32_t support = 0; // WAVECAPS_* bits
};

struct MixerCaps {
    std::string product_name;  // at most 31 characters
    std::uint32_t destinations = 0;
};

struct MixerLine {
    // In: which line to read (destination index; source index for the SOURCE flag).
    std::uint32_t destination = 0;
    std::uint32_t source = 0;
    // Out:
    std::uint32_t line_id = 0;
    std::uint32_t component_type = 0;
    std::uint32_t channels = 0;
    std::uint32_t connections = 0;  // a destination's number of sources
    std::uint32_t controls = 0;
    std::string name;               // the line's full name
};

struct MixerControl {
    std::uint32_t control_id = 0;
    std::uint32_t control_type = 0;
};

class SoundSystem {
public:
    virtual ~SoundSystem() = default;

    // --- wave-in -------------------------------------------------------------
    virtual std::uint32_t waveInGetNumDevs() = 0;
    // device_id: 0..n-1 or WAVE_MAPPER. The capture device's own name and formats: wave-in
    // device k need not be wave-out device k, nor need a wave-out device k exist.
    virtual MMRESULT waveInGetDevCapsA(std::int32_t device_id, WaveInCaps* caps) = 0;
    // device_id: 0..n-1 or WAVE_MAPPER. On success *handle is set and MM_WIM_OPEN is
    // posted to notify. The format is not kept by reference.
    virtual MMRESULT waveInOpen(WaveInHandle* handle, std::int32_t device_id,
                                const WaveFormat& format, WindowHandle notify) = 0;
    virtual MMRESULT waveInPrepareHeader(WaveInHandle handle, WaveHeader* header) = 0;
    // Queues the buffer; it comes back with MM_WIM_DATA once filled (or on reset).
    virtual MMRESULT waveInAddBuffer(WaveInHandle handle, WaveHeader* header) = 0;
    virtual MMRESULT waveInStart(WaveInHandle handle) = 0;
    // Stops capture and returns every queued buffer (see the contract above).
    virtual MMRESULT waveInReset(WaveInHandle handle) = 0;
    virtual MMRESULT waveInUnprepareHeader(WaveInHandle handle, WaveHeader* header) = 0;
    // Fails with WAVERR_STILLPLAYING while buffers are queued. Posts MM_WIM_CLOSE.
    virtual MMRESULT waveInClose(WaveInHandle handle) = 0;
    // The text for a result code; empty for codes the backend has no text for.
    virtual std::string waveInGetErrorTextA(MMRESULT code) = 0;

    // --- wave-out ------------------------------------------------------------
    virtual std::uint32_t waveOutGetNumDevs() = 0;
    virtual MMRESULT waveOutGetDevCapsA(std::int32_t device_id, WaveOutCaps* caps) = 0;
    virtual MMRESULT waveOutOpen(WaveOutHandle* handle, std::int32_t device_id,
                                 const WaveFormat& format, WindowHandle notify) = 0;
    virtual MMRESULT waveOutPrepareHeader(WaveOutHandle handle, WaveHeader* header) = 0;
    // Plays header->buffer_length bytes; the buffer comes back with MM_WOM_DONE.
    virtual MMRESULT waveOutWrite(WaveOutHandle handle, WaveHeader* header) = 0;
    virtual MMRESULT waveOutReset(WaveOutHandle handle) = 0;
    virtual MMRESULT waveOutUnprepareHeader(WaveOutHandle handle, WaveHeader* header) = 0;
    virtual MMRESULT waveOutClose(WaveOutHandle handle) = 0;
    // Volume of the device with this number (not of an open handle): low 16 bits
    // left, high 16 bits right.
    virtual MMRESULT waveOutGetVolume(std::int32_t device_id, std::uint32_t* volume) = 0;
    virtual MMRESULT waveOutSetVolume(std::int32_t device_id, std::uint32_t volume) = 0;
    virtual std::string waveOutGetErrorTextA(MMRESULT code) = 0;

    // --- mixer ---------------------------------------------------------------
    virtual std::uint32_t mixerGetNumDevs() = 0;
    virtual MMRESULT mixerGetDevCapsA(std::int32_t device_id, MixerCaps* caps) = 0;
    // MM_MIXM_CONTROL_CHANGE goes to notify (0: no notifications).
    virtual MMRESULT mixerOpen(MixerHandle* handle, std::int32_t device_id,
                               WindowHandle notify) = 0;
    // flags: MIXER_GETLINEINFOF_DESTINATION (reads line->destination) or
    // MIXER_GETLINEINFOF_SOURCE (reads line->destination and line->source).
    virtual MMRESULT mixerGetLineInfoA(MixerHandle handle, MixerLine* line,
                                       std::uint32_t flags) = 0;
    // All controls of a line: fills controls[0..count-1]; count is the line's
    // `controls` value.
    virtual MMRESULT mixerGetLineControlsA(MixerHandle handle, std::uint32_t line_id,
                                           std::uint32_t count, MixerControl* controls) = 0;
    // One 32-bit value per channel. A channel count of 1 on a multi-channel control
    // reads (or writes) all channels as one.
    virtual MMRESULT mixerGetControlDetailsA(MixerHandle handle, std::uint32_t control_id,
                                             std::uint32_t channels,
                                             std::uint32_t* values) = 0;
    virtual MMRESULT mixerSetControlDetails(MixerHandle handle, std::uint32_t control_id,
                                            std::uint32_t channels,
                                            const std::uint32_t* values) = 0;
    virtual MMRESULT mixerClose(MixerHandle handle) = 0;

    // --- diagnostics ---------------------------------------------------------
    // Frames of input lost since this system was created: input that arrived with no
    // buffer queued and the slack full, and overruns. Any thread.
    virtual std::uint64_t lost_input_frames() const = 0;

    // --- wake-ups ------------------------------------------------------------
    // How many full capture buffers a wave-in device opened from now on may gather
    // before it hands them back, so that it (and the owner, woken once for all of
    // them) wakes that many times less often. Each still comes back with its own
    // MM_WIM_DATA, in order; a reset still returns at once what was recorded. The
    // owner keeps that many queued (input that finds no buffer is lost, as ever). 1 (the
    // default): every buffer as soon as it is full, for owners that look at each block
    // while the sound goes on. A system may take it as a hint only.
    virtual void set_buffers_per_wakeup(unsigned buffers) { (void)buffers; }

    // Reads what the device has captured until now into the queued buffers and returns
    // those it fills, rather than at the end of a period: a device that gathers several
    // buffers per wake-up would otherwise bring one that is full already up to a period
    // later. For an owner whose take ends at a time. Owner thread. A system that returns
    // each buffer as soon as it is full needs to do nothing.
    virtual MMRESULT collect_input(WaveInHandle handle) {
        (void)handle;
        return MMSYSERR_NOERROR;
    }

    // --- a stop that arrived earlier -----------------------------------------
    // A stop that arrived at `when` (a moment past, on the steady clock, which is
    // CLOCK_MONOTONIC) but is handled only now, the owner having been busy: sets *frames
    // to the frames the running wave-in device `handle` captured for its owner from its
    // start up to that moment (into its buffers or its slack; what it lost is not among
    // them), so that the owner ends the take there. What the device lost after that
    // moment was never part of the take: it is no longer counted as lost, nor is any it
    // loses until its reset. Owner thread, before the reset. MMSYSERR_NOTSUPPORTED where a
    // system cannot tell; the owner then takes what came until now.
    virtual MMRESULT input_frames_at(WaveInHandle handle, std::chrono::steady_clock::time_point when,
                                     std::uint64_t* frames) {
        (void)handle;
        (void)when;
        (void)frames;
        return MMSYSERR_NOTSUPPORTED;
    }
    // --- presence ------------------------------------------------------------
    // Whether wave-in (wave-out) device `id` exists, i.e. id < waveInGetNumDevs()
    // (waveOutGetNumDevs()), which a system may know without counting them all.
    virtual bool wave_in_exists(std::uint32_t id) { return id < waveInGetNumDevs(); }
    virtual bool wave_out_exists(std::uint32_t id) { return id < waveOutGetNumDevs(); }

    // --- threads -------------------------------------------------------------
    // Where the devices of this system, and the recorders that use it, begin their
    // threads (see thread_starter.h): from `starter`'s thread, or, without one (the
    // default), from the thread that opens the device. Set before the system opens a
    // device or is handed to a recorder; the starter outlives the system.
    void set_thread_starter(ThreadStarter* starter) { thread_starter_ = starter; }
    ThreadStarter* thread_starter() const { return thread_starter_; }

private:
    ThreadStarter* thread_starter_ = nullptr;
};

// The text a backend gives for a code it does not know better; shared so that every
// backend words the common codes alike.
std::string standard_error_text(MMRESULT code);

}  // namespace platform
