/*
 * Walks the mixers and wave devices by number from 0, stops at the first that gives no
 * description, and turns what it finds into list items. For the meter and volume lists an entry
 * and its item are appended together, so the view's index serves as the vector's index. The mixer
 * and device numbers are state of the shared audio component, so the steps depend on which number
 * was set last. The change handlers later turn the view's index back into an entry or a device
 * number.
 */
#include "ondivar/core/source_lists.h"

#include <algorithm>

#include "audio/mixer_settings.h"

namespace ondivar {

// No selection (-1) falls to the mapper as item 0 does; item 1 gives device 0 and item 3 gives
// device 2.
std::int32_t device_number_of_list_entry(int index) { return index <= 0 ? 10 : index - 1; }

SourceLists::SourceLists(audio::TAudio& audio1, FormView& view) : audio1_(audio1), view_(view) {}

void SourceLists::build_mixer_lists() {
    // Mixer 0 was enumerated when the component was made; setting the same id keeps that.
    audio1_.SetMixerDeviceID(0);
    std::string name, info;
    // The next id is set at the end of each pass, so the condition asks about the mixer that is
    // about to be listed. meterlist must come before volumlist: it sets the mixer id, while
    // volumlist reads whichever mixer is current and only stores the id it is given.
    for (std::int32_t i = 0; audio1_.Mixer().GetMixerInfo(name, info);) {
        meterlist(i);
        volumlist(i);
        ++i;
        audio1_.SetMixerDeviceID(i);
    }
    // Without a usable mixer the recorded data still drives the meters, so that a card
    // without one (many USB microphones) records and monitors all the same.
    if (meters_.empty()) {
        add_wave_data_entry();
        view_.set_item_index(Control::ComboBox1, 0);
        selected_meter_ = 0;
    }
}

void SourceLists::add_wave_data_entry() {
    TMeterlist wave;
    wave.Text = "refer to wave data";
    wave.WaveData = true;
    meters_.push_back(wave);
    view_.add_item(Control::ComboBox1, wave.Text);
}

void SourceLists::meterlist(std::int32_t MixerID) {
    // Only the first mixer finds the list empty, so the wave data entry stays at index 0, ahead of
    // the lines of all mixers.
    if (meters_.empty()) add_wave_data_entry();
    audio1_.SetMixerDeviceID(MixerID);
    audio::TMixerSettings& mixer = audio1_.Mixer();
    std::string mixer_name, info;
    if (mixer.GetMixerInfo(mixer_name, info)) {
        const std::size_t destinations = mixer.GetDestinations().size();
        for (std::size_t d = 0; d < destinations; ++d) {
            const std::size_t sources = mixer.GetSources(static_cast<std::uint16_t>(d)).size();
            for (std::size_t s = 0; s < sources; ++s) {
                std::int32_t left = 0, right = 0;
                const auto dd = static_cast<std::uint16_t>(d), ss = static_cast<std::uint16_t>(s);
                // A line without a readable meter gets no entry, so a list index says nothing
                // about the line's numbers; the entry carries them itself.
                if (!mixer.GetMeter(dd, ss, left, right)) continue;
                std::string line;
                mixer.GetLineName(dd, ss, line);
                TMeterlist e;
                e.MixerID = MixerID;
                e.Destination = static_cast<std::int32_t>(d);
                e.Source = static_cast<std::int32_t>(s);
                e.Text = mixer_name + ": " + line;
                meters_.push_back(e);
                view_.add_item(Control::ComboBox1, e.Text);
            }
        }
    }
    // Runs again for each mixer and ends on item 0 every time, which is the wave data entry.
    if (view_.item_count(Control::ComboBox1) > 0) {
        view_.set_item_index(Control::ComboBox1, 0);
        selected_meter_ = 0;
    }
}

void SourceLists::volumlist(std::int32_t MixerID) {
    audio::TMixerSettings& mixer = audio1_.Mixer();
    std::string mixer_name, info;
    if (!mixer.GetMixerInfo(mixer_name, info)) return;
    // GetDestinations and GetSources refill one list, so each is copied before the next call.
    const std::vector<std::string> D = mixer.GetDestinations();
    for (std::size_t d = 0; d < D.size(); ++d) {
        const std::vector<std::string> S = mixer.GetSources(static_cast<std::uint16_t>(d));
        for (std::size_t s = 0; s < S.size(); ++s) {
            const auto dd = static_cast<std::uint16_t>(d), ss = static_cast<std::uint16_t>(s);
            std::uint16_t left = 0, right = 0;
            bool mute = false;
            std::uint8_t flags = 0;
            if (mixer.GetControl(dd, ss, left, right, mute, flags)) {
                // A line whose flags lack this bit is left out silently, unlike one whose control
                // cannot be read, which is reported below.
                if ((flags & 0x20) == 0) continue;
                std::string line;
                mixer.GetLineName(dd, ss, line);
                TVolumlist e;
                e.MixerID = MixerID;
                e.Destination = static_cast<std::int32_t>(d);
                e.Source = static_cast<std::int32_t>(s);
                e.Muted = mute;
                e.Recording = mixer.IsRecordingLine(dd, ss);
                e.Text = s == 0 ? mixer_name + ": D " + D[d] + ": " + line
                                : mixer_name + ": S " + S[s] + ": " + line;
                volumes_.push_back(e);
                view_.add_item(Control::ComboBox3, e.Text);
            } else if (s == 0) {
                view_.message_box(audio1_.ErrorMessage(), D[d]);
            } else {
                // Number and name are joined without a space: destination 0 "Master" with source 2
                // "Line" reads "D: 0Master S: 2Line".
                view_.message_box(audio1_.ErrorMessage(), "D: " + std::to_string(d) + D[d] + " S: " +
                                                              std::to_string(s) + S[s]);
            }
        }
    }
}

void SourceLists::build_device_list() {
    audio1_.SetAudioDeviceID(0);
    view_.add_item(Control::ComboBox2, "Wavemapper");
    std::string name, description;
    // Stops at 9 because id 10 is the mapper, already listed as item 0. Devices are added without
    // gaps from 0, which is what device_number_of_list_entry relies on.
    for (std::int32_t k = 0; k <= 9 && audio1_.DescribeDevice(name, description);) {
        view_.add_item(Control::ComboBox2, name);
        ++k;
        audio1_.SetAudioDeviceID(k);
    }
    view_.set_item_index(Control::ComboBox2, 0);
    // The loop leaves the component on the last number it tried, so the mapper is set again to
    // agree with the selected item 0.
    audio1_.SetAudioDeviceID(10);
}

bool SourceLists::initial_volume_selection() {
    // The level control must act on what is recorded: the speakers' volume, often the
    // first line, would be turned down while the recording goes on clipping.
    if (volumes_.empty()) {
        selected_volume_ = -1;
        return false;
    }
    // With entries whose Recording is false, false, true the third is chosen, index 2; if none
    // feeds the recording, index 0.
    const auto feeds = std::find_if(volumes_.begin(), volumes_.end(), [](const TVolumlist& e) { return e.Recording; });
    selected_volume_ = feeds == volumes_.end() ? 0 : static_cast<int>(feeds - volumes_.begin());
    view_.set_item_index(Control::ComboBox3, selected_volume_);
    return true;
}

void SourceLists::ComboBox1Change() {
    const int i = view_.item_index(Control::ComboBox1);
    // An index outside the list, such as -1 for no selection, keeps the previous meter.
    if (i >= 0 && i < static_cast<int>(meters_.size())) selected_meter_ = i;
}

void SourceLists::ComboBox2Change() {
    audio1_.SetAudioDeviceID(device_number_of_list_entry(view_.item_index(Control::ComboBox2)));
}

// Changes only the state here and leaves the view's list alone; an index past the end is ignored
// like a negative one.
void SourceLists::select_volume(int index) {
    if (index >= 0 && index < static_cast<int>(volumes_.size())) selected_volume_ = index;
}

}  // namespace ondivar
