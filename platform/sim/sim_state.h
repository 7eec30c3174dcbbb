#pragma once
// The shared state of a SimSoundSystem, for the files that implement its operations.
// Everything in it is guarded by `mutex`; device threads take it too.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/sim/fault_table.h"
#include "platform/sim/mixer_model.h"
#include "platform/sim/pacing_thread.h"
#include "platform/sim/sim_sound_system.h"
#include "platform/sim/wave_in_device.h"
#include "platform/sim/wave_out_device.h"

namespace platform::sim {

// Handles are unique in the process, across wave-in, wave-out and mixers, so that a
// notification of a closed device can never be taken for one of a later device.
std::uint32_t new_device_handle();

// PCM with 8 or 16 bits, 1 or 2 channels and a rate above 0.
bool format_supported(const WaveFormat& format);

struct SimSoundSystem::Impl {
    struct In {
        std::unique_ptr<WaveInDevice> device;
        std::unique_ptr<PacingThread> thread;  // realtime pace only
    };
    struct Out {
        std::unique_ptr<WaveOutDevice> device;
        std::unique_ptr<PacingThread> thread;
    };
    struct OpenMixer {
        std::size_t index = 0;
        WindowHandle notify = 0;
    };

    explicit Impl(CardDescription c) : card(std::move(c)) {
        for (const MixerDesc& m : card.mixers) mixers.push_back(std::make_unique<MixerModel>(m));
        for (const WaveOutDesc& o : card.wave_out) out_volume.push_back(o.volume);
        for (const Fault& f : card.faults) add_fault(f.operation, f.code, f.from_call, f.times);
    }

    void add_fault(const std::string& operation, MMRESULT code, std::uint64_t from_call,
                   std::uint64_t times) {
        const auto op = op_from_name(operation);
        if (!op) throw std::invalid_argument("unknown sound operation '" + operation + "'");
        faults.add(*op, code, from_call, times);
    }

    MixerModel* mixer_for_wave_in(std::size_t device) {
        if (mixers.empty()) return nullptr;
        return mixers[device < mixers.size() ? device : 0].get();
    }

    In* in(WaveInHandle h) {
        auto it = ins.find(h);
        return it == ins.end() ? nullptr : &it->second;
    }
    Out* out(WaveOutHandle h) {
        auto it = outs.find(h);
        return it == outs.end() ? nullptr : &it->second;
    }
    MixerModel* mixer(MixerHandle h) {
        auto it = open_mixers.find(h);
        return it == open_mixers.end() ? nullptr : mixers[it->second.index].get();
    }

    // Tells every open handle of mixer `index` that a control changed.
    void notify_change(std::size_t index, std::uint32_t control_id) {
        for (const auto& [handle, m] : open_mixers)
            if (m.index == index && m.notify)
                post(m.notify, MM_MIXM_CONTROL_CHANGE, handle, std::intptr_t(control_id));
    }

    // Brings a realtime device up to now before the owner looks at or changes its queue.
    void catch_up(In& d) {
        if (card.pace == Pace::realtime) d.device->catch_up(Clock::now());
    }

    CardDescription card;
    mutable std::mutex mutex;
    FaultTable faults;
    std::vector<std::unique_ptr<MixerModel>> mixers;
    std::vector<std::uint32_t> out_volume;
    std::map<WaveInHandle, In> ins;
    std::map<WaveOutHandle, Out> outs;
    std::map<MixerHandle, OpenMixer> open_mixers;
    std::atomic<std::uint64_t> lost{0};
};

}  // namespace platform::sim
