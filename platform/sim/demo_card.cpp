// The built-in demo card, which shows every feature of the simulated card.
#include "platform/sim/sim_sound_system.h"

namespace platform::sim {

namespace {

// Sets both channels to the same level, on the 0 to 65535 scale that card files use.
ControlDesc volume(std::uint32_t v) { return {ControlKind::volume, v, v}; }
// The state goes into the left value; the right one is unused and stays 0.
ControlDesc mute(bool on) { return {ControlKind::mute, on ? 1u : 0u, 0}; }
ControlDesc meter() { return {ControlKind::meter, 0, 0}; }

LineDesc line(std::string name, std::uint32_t type, std::vector<ControlDesc> controls) {
    LineDesc l;
    l.name = std::move(name);
    l.component_type = type;
    l.channels = 2;
    l.controls = std::move(controls);
    return l;
}

}  // namespace

// Also called by parse_card_file for each mixer that has no line sections, so a change here alters
// those cards as well as the demo card.
MixerDesc demo_mixer(const std::string& name) {
    MixerDesc m;
    m.name = name;

    // Levels are fractions of the 65536 steps: 49152 is three quarters and 32768 is half.
    LineDesc speakers = line("Master Volume", MIXERLINE_COMPONENTTYPE_DST_SPEAKERS,
                             {volume(49152), mute(false)});
    speakers.sources = {
        line("Wave", MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, {volume(49152), mute(false)}),
        line("CD Audio", MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC, {volume(32768), mute(false)}),
        line("Line-In", MIXERLINE_COMPONENTTYPE_SRC_LINE, {volume(32768), mute(true)}),
    };

    // Line-In starts muted, so that the microphone alone sets the recorded level and
    // turning it down really lowers that level.
    LineDesc recording = line("Recording Control", MIXERLINE_COMPONENTTYPE_DST_WAVEIN,
                              {volume(65535)});
    recording.sources = {
        line("Microphone", MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE,
             {volume(65535), mute(false), meter()}),
        line("Line-In", MIXERLINE_COMPONENTTYPE_SRC_LINE, {volume(65535), mute(true), meter()}),
    };

    // The order fixes the numbering: speakers are destination 0, recording is 1.
    m.destinations = {std::move(speakers), std::move(recording)};
    return m;
}

// Device names follow the same pattern as parse_card_file's defaults. Fields not set here keep the
// defaults of their types.
CardDescription demo_card() {
    CardDescription card;
    card.name = "Ondivar Demo Card";
    card.wave_in = {{"Sim In 1"}, {"Sim In 2"}};
    card.wave_out = {WaveOutDesc{"Sim Out 1"}, WaveOutDesc{"Sim Out 2"}};
    card.mixers = {demo_mixer("Sim Mixer 1")};
    card.pace = Pace::realtime;
    card.signal.kind = SignalKind::bursts;
    return card;
}

}  // namespace platform::sim
