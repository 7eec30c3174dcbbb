#pragma once
// The three choices of the main window: the meter source, the recording device and the
// line whose volume the level control drives. The entries are built once, from every
// mixer and wave device, when the window is created; item i of a list stands for entry i.
#include <cstdint>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "ondivar/core/form_view.h"

namespace ondivar {

struct TMeterlist {
    std::int32_t MixerID = 0;
    std::int32_t Destination = 0;
    std::int32_t Source = 0;  // 0: the destination line itself
    std::string Text;
    bool WaveData = false;    // the "refer to wave data" entry; the other fields unused
};

struct TVolumlist {
    std::int32_t MixerID = 0;
    std::int32_t Destination = 0;
    std::int32_t Source = 0;
    bool Muted = false;  // the line's mute state when the entry was made
    std::string Text;
    bool Recording = false;  // the line feeds the recording (a wave-in destination or its source)
};

// Device-list item 0 ("Wavemapper") is the wave mapper (id 10); item n is device n - 1.
std::int32_t device_number_of_list_entry(int index);

class SourceLists {
public:
    // `audio1` explores the mixers and wave devices; items go to the view's lists.
    SourceLists(audio::TAudio& audio1, FormView& view);

    // Start-up, in this order.
    void build_mixer_lists();
    void build_device_list();
    // Selects the first level-control entry that feeds the recording, else the first
    // entry; true when there is one.
    bool initial_volume_selection();

    void meterlist(std::int32_t MixerID);
    void volumlist(std::int32_t MixerID);

    // The selection handlers' effect on the lists' state.
    void ComboBox1Change();
    void ComboBox2Change();
    // Makes item `index` the selected level-control entry; a negative index keeps it.
    void select_volume(int index);

    const std::vector<TMeterlist>& meters() const { return meters_; }
    const std::vector<TVolumlist>& volumes() const { return volumes_; }
    const TMeterlist* selected_meter() const { return entry(meters_, selected_meter_); }
    const TVolumlist* selected_volume() const { return entry(volumes_, selected_volume_); }

private:
    void add_wave_data_entry();
    template <class T>
    static const T* entry(const std::vector<T>& list, int index) {
        return index >= 0 && index < static_cast<int>(list.size()) ? &list[index] : nullptr;
    }

    audio::TAudio& audio1_;
    FormView& view_;
    std::vector<TMeterlist> meters_;
    std::vector<TVolumlist> volumes_;
    int selected_meter_ = -1;
    int selected_volume_ = -1;
};

}  // namespace ondivar
