#include "platform/alsa/device_list.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>

namespace platform::alsa {
namespace {

struct CtlCloser {
    void operator()(snd_ctl_t* ctl) const { snd_ctl_close(ctl); }
};
using CtlPtr = std::unique_ptr<snd_ctl_t, CtlCloser>;

// The first PCM device of the card that has the stream, or -1.
int first_pcm_device(snd_ctl_t* ctl, snd_pcm_stream_t stream) {
    snd_pcm_info_t* info = nullptr;
    snd_pcm_info_alloca(&info);
    int device = -1;
    while (snd_ctl_pcm_next_device(ctl, &device) == 0 && device >= 0) {
        snd_pcm_info_set_device(info, static_cast<unsigned>(device));
        snd_pcm_info_set_subdevice(info, 0);
        snd_pcm_info_set_stream(info, stream);
        if (snd_ctl_pcm_info(ctl, info) == 0) return device;
    }
    return -1;
}

// A card's control device and its name, as read once at start-up.
struct Card {
    std::string control;
    std::string name;
};

// Opens each card's control once: its PCMs go to `out`, its name to `cards` for the
// mixer list.
void add_cards(std::vector<PcmDevice>& out, std::vector<Card>& cards) {
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0) {
        const std::string hw = "hw:" + std::to_string(card);
        snd_ctl_t* raw = nullptr;
        if (snd_ctl_open(&raw, hw.c_str(), SND_CTL_NONBLOCK) < 0) continue;
        CtlPtr ctl(raw);
        snd_ctl_card_info_t* info = nullptr;
        snd_ctl_card_info_alloca(&info);
        const std::string name = snd_ctl_card_info(raw, info) == 0 ? snd_ctl_card_info_get_name(info) : hw;
        cards.push_back({hw, name.empty() ? hw : name});
        PcmDevice d;
        d.product_name = product_name(name);
        d.control = hw;
        const int in = first_pcm_device(raw, SND_PCM_STREAM_CAPTURE);
        const int play = first_pcm_device(raw, SND_PCM_STREAM_PLAYBACK);
        if (in >= 0) d.capture_pcm = "plughw:" + std::to_string(card) + "," + std::to_string(in);
        if (play >= 0) d.playback_pcm = "plughw:" + std::to_string(card) + "," + std::to_string(play);
        if (in >= 0 || play >= 0) out.push_back(std::move(d));
    }
}

std::string hint_text(void* hint, const char* id) {
    char* value = snd_device_name_get_hint(hint, id);
    if (!value) return {};
    std::string text(value);
    std::free(value);
    return text;
}

void add_hints(std::vector<PcmDevice>& out, std::set<std::string>& seen) {
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0 || !hints) return;
    for (void** h = hints; *h; ++h) {
        const std::string name = hint_text(*h, "NAME");
        if (name.empty() || name == "null") continue;
        // Card aliases (front:CARD=..., sysdefault:CARD=...) would crowd out the card
        // itself, which is already offered through plughw.
        if (name.find("CARD=") != std::string::npos) continue;
        if (name.rfind("hw:", 0) == 0 || name.rfind("plughw:", 0) == 0) continue;
        // Rate converters, up- and downmixers and the like describe themselves as
        // plugins: they filter another PCM and would push the devices a user chooses
        // from beyond the ten numbers a device choice has.
        if (hint_text(*h, "DESC").find("Plugin") != std::string::npos) continue;
        if (!seen.insert(name).second) continue;
        const std::string ioid = hint_text(*h, "IOID");
        PcmDevice d;
        d.product_name = product_name(name);
        d.control = name;
        if (ioid.empty() || ioid == "Input") d.capture_pcm = name;
        if (ioid.empty() || ioid == "Output") d.playback_pcm = name;
        out.push_back(std::move(d));
    }
    snd_device_name_free_hint(hints);
}

bool both_directions(const PcmDevice& d) { return !d.capture_pcm.empty() && !d.playback_pcm.empty(); }

}  // namespace

std::string product_name(const std::string& name) {
    return name.substr(0, 31);
}

std::vector<std::string> split_names(const char* text) {
    std::vector<std::string> names;
    if (!text) return names;
    std::string part;
    for (const char* p = text;; ++p) {
        if (*p == ',' || *p == '\0') {
            if (!part.empty()) names.push_back(part);
            part.clear();
            if (*p == '\0') break;
        } else {
            part += *p;
        }
    }
    return names;
}

DeviceLists list_devices(const DeviceChoice& choice) {
    std::vector<PcmDevice> all;
    for (const auto& name : choice.extra_pcms) {
        if (std::any_of(all.begin(), all.end(), [&](const PcmDevice& d) { return d.control == name; })) continue;
        all.push_back({product_name(name), name, name, name});
    }
    std::vector<Card> cards;
    if (choice.cards) add_cards(all, cards);
    std::stable_partition(all.begin(), all.end(), both_directions);

    DeviceLists lists;
    for (const auto& d : all) {
        if (!d.capture_pcm.empty()) lists.wave_in.push_back(d);
        if (!d.playback_pcm.empty()) lists.wave_out.push_back(d);
    }

    // Only the cards are opened here, to learn their names: opening "default" or a
    // named control may start a sound server's client library, which costs more than
    // the whole recording loop. Those are named on first use (mixerGetDevCapsA).
    std::set<std::string> mixers_seen;
    auto add_mixer = [&](const std::string& control, std::string name) {
        if (!mixers_seen.insert(control).second) return;
        lists.mixers.push_back({product_name(name), control});
    };
    for (const auto& name : choice.extra_mixers) add_mixer(name, name);
    if (choice.default_mixer) add_mixer("default", "default");
    for (const Card& card : cards) add_mixer(card.control, card.name);

    if (choice.hints) add_hinted_devices(lists, choice.extra_pcms);
    return lists;
}

std::size_t entries_before_hints(const DeviceLists& lists) {
    const auto& in = lists.wave_in;
    return static_cast<std::size_t>(std::find_if_not(in.begin(), in.end(), both_directions) - in.begin());
}

void add_hinted_devices(DeviceLists& lists, const std::vector<std::string>& extra_pcms) {
    std::set<std::string> seen(extra_pcms.begin(), extra_pcms.end());
    std::vector<PcmDevice> hinted;
    add_hints(hinted, seen);
    // Where they would stand had they been listed with the rest: those with both
    // directions after the ones already there with both, the others at the end.
    const auto both_end = std::stable_partition(hinted.begin(), hinted.end(), both_directions);
    const std::size_t before = entries_before_hints(lists);
    for (auto* list : {&lists.wave_in, &lists.wave_out}) {
        list->insert(list->begin() + static_cast<std::ptrdiff_t>(before), hinted.begin(), both_end);
    }
    for (auto it = both_end; it != hinted.end(); ++it) {
        if (!it->capture_pcm.empty()) lists.wave_in.push_back(*it);
        if (!it->playback_pcm.empty()) lists.wave_out.push_back(*it);
    }
}

}  // namespace platform::alsa
