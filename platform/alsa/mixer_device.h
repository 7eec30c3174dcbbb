#pragma once
// One open mixer: its lines and controls, and a thread that turns the control
// device's events into MM_MIXM_CONTROL_CHANGE notifications. alsa-lib mixer
// handles are not thread-safe, so the owner's calls and the event thread take
// turns on one mutex.
#include <poll.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/alsa/alsa_error.h"
#include "platform/alsa/mixer_handle.h"
#include "platform/alsa/mixer_lines.h"
#include "platform/alsa/wakeup.h"
#include "platform/thread_starter.h"

namespace platform::alsa {

class MixerDevice {
public:
    // Opens the control device (or takes `mixer`, already open on it); on failure
    // returns the code and keeps the text.
    static MMRESULT open(const std::string& control, MixerPtr mixer, MixerHandle handle,
                         WindowHandle notify, ErrorTexts& texts, std::unique_ptr<MixerDevice>& out,
                         ThreadStarter* starter = nullptr);
    ~MixerDevice();
    MixerDevice(const MixerDevice&) = delete;
    MixerDevice& operator=(const MixerDevice&) = delete;

    // Owner thread.
    std::uint32_t destinations();
    MMRESULT line_info(MixerLine* line, std::uint32_t flags);
    MMRESULT line_controls(std::uint32_t line_id, std::uint32_t count, MixerControl* controls);
    MMRESULT get(std::uint32_t control_id, std::uint32_t channels, std::uint32_t* values);
    MMRESULT set(std::uint32_t control_id, std::uint32_t channels, const std::uint32_t* values);

private:
    MixerDevice(MixerPtr mixer, std::string control, MixerHandle handle, WindowHandle notify,
                ErrorTexts& texts, ThreadStarter* starter);
    void run();
    // With mutex_ held: takes pending events and posts a notification for each
    // control whose value differs from the last one seen.
    void take_events_locked();
    void note_change_locked(MixerControlModel& control);
    bool events_waiting_locked();
    static int on_element_event(snd_mixer_elem_t* elem, unsigned mask);

    std::mutex mutex_;
    MixerPtr mixer_;
    const std::string control_;
    const MixerHandle handle_;
    const WindowHandle notify_;
    ErrorTexts& texts_;
    MixerModel model_;
    std::vector<pollfd> fds_;        // the event thread's: wake-up first, then the mixer's
    std::vector<pollfd> check_fds_;  // the owner's, to look for waiting events
    Wakeup wakeup_;
    std::thread thread_;
};

}  // namespace platform::alsa
