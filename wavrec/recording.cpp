#include "wavrec/recording.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "audio/audio.h"
#include "audio/loudness_meter.h"
#include "audio/lost_input.h"
#include "audio/recorder.h"
#include "audio/take_markers.h"
#include "platform/message_loop.h"
#include "wavrec/exit_codes.h"
#include "wavrec/spinner.h"

namespace wavrec {

namespace {

using namespace std::chrono_literals;

// Full buffers the device may gather before it hands them back (see record()).
constexpr unsigned kBuffersPerWakeup = 3;
// How often a device is asked again for the last frames once the time has come.
constexpr std::chrono::milliseconds kCollectInterval{50};

enum class Event { message, quit, key };

// Writes and flushes at once. Plain stdio: iostreams would cost the program a
// locale's worth of start-up time and memory for these few lines.
void say(std::FILE* out, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), out);
    std::fflush(out);
}

// The next message, a quit request, or (on a terminal) a key pressed while no message
// was waiting. What was written to `out` without a flush goes out before the wait, so
// the indicator's steps of one wake-up cost one write, and the console shows the same.
Event next_event(platform::MessageLoop& loop, const platform::Console& console,
                 platform::Message& m, std::FILE* out) {
    if (!console.interactive()) {
        if (!loop.has_pending()) std::fflush(out);
        return loop.get(m) ? Event::message : Event::quit;
    }
    for (;;) {
        if (loop.get_for(m, 0ms)) return Event::message;
        if (m.message == platform::WM_QUIT) return Event::quit;
        std::fflush(out);
        if (console.key_waiting()) return Event::key;
        // Wait for a message, a due timer (both wake the loop's descriptor) or a key, so
        // a key stops the recording at once rather than with the next buffer. A terminal
        // that hangs up reads as a key, so the recording ends normally.
        pollfd fds[2] = {{loop.wake_fd(), POLLIN, 0}, {console.fd(), POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            return loop.get(m) ? Event::message : Event::quit;
    }
}

class StopTimer {
public:
    StopTimer(platform::MessageLoop& loop, std::chrono::milliseconds after, platform::TimerCallback callback)
        : loop_(loop), id_(loop.set_timer(0, after, std::move(callback))) {}
    ~StopTimer() { loop_.kill_timer(id_); }
    StopTimer(const StopTimer&) = delete;
    StopTimer& operator=(const StopTimer&) = delete;

private:
    platform::MessageLoop& loop_;
    platform::TimerId id_;
};

// Says how much input was lost, if any.
void report_lost_input(platform::SoundSystem& sound, std::uint32_t rate, std::FILE* out) {
    const std::uint64_t frames = sound.lost_input_frames();
    if (frames == 0) return;
    say(out, audio::LostInputText(frames, rate) + '\n');
}

}  // namespace

int record(const Settings& settings, platform::SoundSystem& sound,
           const platform::Console& console, std::FILE* out) {
    platform::MessageLoop& loop = platform::MessageLoop::for_this_thread();
    loop.watch_termination_signals();

    // Nothing here looks at a block while the sound goes on: the file takes the
    // buffers whenever they come. So the device may gather three of the ring's four
    // before it hands them back, and both threads wake a third as often. The owner
    // still has three buffers' time to queue a returned one again, as the component
    // expects; with all four, the activity indicator would come round to the same
    // character at every wake-up.
    sound.set_buffers_per_wakeup(kBuffersPerWakeup);

    // The take's loudness is told at its end; its markers (the holes of lost input) go
    // to a label file only when asked for, as they have nowhere else to go in a WAV file.
    // Both outlive the component, whose end stops the recorder. A plain WAV take is
    // measured only when asked for: the meter would cost it a third more CPU and memory,
    // where Broadcast WAV and FLAC take their loudness fields from it.
    const bool measured = settings.loudness || settings.file_type != audio::TFileType::Wav;
    audio::LoudnessMeter meter;
    audio::TakeMarkers markers;
    markers.SetLabelFile(settings.label_file);

    // Nothing here uses the mixer: opening it would only cost start-up time and
    // memory (through PipeWire, its client library).
    audio::TAudio audio(sound, nullptr, audio::MixerOpening::on_first_use);
    audio.SetAudioDeviceID(settings.device);
    audio::TRecorder& recorder = audio.Recorder();
    recorder.SetBitsPerSample(settings.bits == 8    ? audio::TBPS::_8
                              : settings.bits == 24 ? audio::TBPS::_24
                              : settings.bits == 32 ? audio::TBPS::_32F
                                                    : audio::TBPS::_16);
    recorder.SetChannels(settings.stereo ? audio::TChannels::Stereo : audio::TChannels::Mono);
    recorder.SetSampleRate(settings.sample_rate);
    // The file holds the frames of the recording time, rounded down; what the device
    // delivers beyond them is not written.
    recorder.SetMaxFrames(std::uint64_t{settings.sample_rate} * settings.time_ms / 1000);
    recorder.SetFileType(settings.file_type);
    recorder.SetOriginator("wavrec " ONDIVAR_VERSION);
    recorder.CreateWaveFile(settings.file_name);
    if (measured) recorder.SetLoudnessMeter(&meter);
    // A Broadcast WAV carries them as cue points as well.
    if (settings.label_file || settings.file_type == audio::TFileType::BroadcastWav) recorder.SetMarkers(&markers);

    // Keys typed until now must not stop the recording.
    const platform::Console::RawMode raw_mode(console);
    console.discard_input();

    if (!recorder.Start()) {
        say(out, audio.ErrorMessage() + '\n');
        return exit_start_failed;
    }

    // The file ends with the recording time's last frame, and the recorder stops by
    // itself once the device has handed that frame over. The buffer for it ends with it,
    // so that comes when the clock says, on a device that returns each buffer when it is
    // full; one that gathers several per wake-up may bring it up to that much later.
    // So the recording ends when both the time has come and the frames are in (at 1 Hz a
    // frame takes a second, and may be in before the time). A device that falls behind
    // is stopped, with what it has, a wake-up's worth of buffers and a second after the
    // time.
    // So when the time comes, the device is asked for what it holds, and again now and
    // then (its clock is not quite ours) until the last frame is in; the wake-ups of the
    // take itself stay those of whole periods.
    const std::uint64_t frames_wanted = recorder.MaxFrames();
    // A stop that cannot reset or close the device fails the take, as a failure during it
    // does.
    // A stop that `arrived` earlier (a signal's) ends the take where it arrived.
    bool stop_failed = false;
    const auto stop = [&](std::optional<std::chrono::steady_clock::time_point> arrived = std::nullopt) {
        if (!(arrived ? recorder.StopAt(*arrived) : recorder.Stop())) stop_failed = true;
    };
    const auto collect = [&]() {
        if (recorder.IsOpen() && !recorder.LimitReached() && recorder.FramesRecorded() < frames_wanted)
            sound.collect_input(recorder.DeviceHandle());
    };
    bool time_up = false;
    std::optional<StopTimer> collect_timer;
    const StopTimer time_timer(loop, std::chrono::milliseconds(settings.time_ms), [&](platform::TimerId) {
        if (time_up) return;
        time_up = true;
        collect();
        collect_timer.emplace(loop, kCollectInterval, [&](platform::TimerId) { collect(); });
    });
    bool stopped_by_time = false;
    const std::uint64_t wakeup_ms =
        std::uint64_t{kBuffersPerWakeup} * recorder.NoSamples() * 1000 / settings.sample_rate;
    const auto time_allowed = std::chrono::milliseconds(settings.time_ms + wakeup_ms + 1000);
    const StopTimer stop_timer(loop, time_allowed, [&](platform::TimerId) {
        stop();
        stopped_by_time = true;
    });

    // No key reaches a program whose input is not its terminal (a pipe, a file, a job in
    // the background): it says what does stop it there.
    say(out, console.interactive() ? kRunningText : kRunningWithoutKeysText);

    // Every end passes here. A recording that failed after its start (it stopped by
    // itself on an error, or its file could not be finished) says why and ends with 3.
    const auto ended = [&]() {
        // The take's loudness first: what went wrong, if anything, is the last word.
        if (measured) say(out, audio::LoudnessSummaryText(meter.Figures()) + '\n');
        const bool failed = recorder.Failed() || stop_failed;
        if (failed) say(out, audio.ErrorMessage() + '\n');
        if (!markers.LabelError().empty()) say(out, markers.LabelError() + '\n');
        report_lost_input(sound, settings.sample_rate, out);
        return failed ? exit_recording_failed : exit_ok;
    };

    Spinner spinner;
    bool stop_request = false;
    for (;;) {
        platform::Message m;
        const Event event = next_event(loop, console, m, out);
        if (event == Event::quit) {
            // A signal may have come while this thread was busy or stopped: the take
            // ends where it arrived, not where it is seen.
            if (loop.termination_signal() != 0) stop(loop.termination_signal_time());
            else stop();
            return ended();
        }
        if (event == Event::key) {
            console.discard_input();
            stop();
            return ended();
        }

        // No window of ours receives keyboard or mouse messages, so there is no queued
        // input to test for here; the console is looked at below.

        // One step per re-queue request, i.e. per recorded buffer.
        if (m.message == platform::MM_WIM_DATA && m.window == recorder.RecorderWindow())
            spinner.advance();
        const char line[] = {spinner.current(), '\r'};
        std::fwrite(line, 1, sizeof line, out);

        if (console.key_waiting()) {
            console.discard_input();
            stop_request = true;
        }
        if (m.message == platform::WM_KEYDOWN || stop_request) {
            stop();
            return ended();
        }

        loop.dispatch(m);
        // The recorder stops by itself when the recording time's frames are in, or on
        // an error (a buffer that cannot be queued again, a failed write, a device
        // gone); the file is finished then. When closing the device failed too, the
        // recorder stays open, so its failure is asked for, not its state.
        if (stopped_by_time || recorder.Failed()) return ended();
        if (time_up && recorder.FramesRecorded() >= frames_wanted) {
            // Stopped already, unless the time holds no frame at all.
            if (!recorder.LimitReached()) stop();
            return ended();
        }
    }
}

}  // namespace wavrec
