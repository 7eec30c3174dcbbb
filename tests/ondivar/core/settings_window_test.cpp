// The window's settings through its logic and the real settings file: what Save keeps,
// what the next start restores, and the defaults every failed load gives, with a word.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "audio/recorder.h"
#include "ondivar/core/settings_store.h"
#include "tests/ondivar/core/form_rig.h"
#include "tests/support/temp_dir.h"

namespace ondivar_test {
namespace {

using ondivar::SettingsRecord;
using ondivar::SettingsStore;

// Binary mode keeps the bytes as they stand, line ends included, so a rewritten file differs from
// the saved one just where a test changed it. A file that cannot be opened reads as an empty
// string.
std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces the line that starts with `line_start` in the file.
void replace_line(const std::filesystem::path& p, const std::string& line_start, const std::string& line) {
    std::string text = read_file(p);
    // Finds the first match anywhere in the text, so callers pass the name with both its quotes:
    // "Trigger" with its closing quote does not match inside "Triggerlevel".
    const auto at = text.find(line_start);
    // A fatal assertion returns from this helper alone; the calling test goes on, with the file
    // unchanged.
    ASSERT_NE(at, std::string::npos) << line_start;
    // The count runs up to and including the newline. On a last line without one, npos + 1 is 0
    // and 0 - at wraps to a huge count, which replace cuts to the end of the text.
    text.replace(at, text.find('\n', at) + 1 - at, line + "\n");
    // The temporary stream closes at the end of the statement, so the new text is in the file
    // before the next window loads it.
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// Everything a load restores or a failed one sets, as the window shows it.
struct Shown {
    // shown() and kDefaults fill this struct by position, so a field added or moved here must
    // change there too, and a new one needs its line in expect_shown. Swapped neighbours of the
    // same type would still compile.
    int meter, device, volume, trigger_level;
    bool triggered, level_balance, alc_off, alc_down, alc_updown;
    audio::TBPS bits;
    audio::TChannels channels;
    std::uint32_t rate;
    std::uint16_t no_samples;
    std::int32_t max8, max16;
    std::string file_name;
};

// Takes the choices from the controls and the format from the recorder itself, so a value that was
// loaded but not passed on shows up as a difference.
Shown shown(FormRig& rig) {
    const FakeView& v = rig.view;
    const audio::TRecorder& r = rig.logic.Audio1().Recorder();
    return {v.item_index(Control::ComboBox1), v.item_index(Control::ComboBox2), v.item_index(Control::ComboBox3),
            v.position(Control::TrackBar3), v.checked(Control::CheckBox1), v.checked(Control::RadioButton1),
            v.checked(Control::RadioButton3), v.checked(Control::RadioButton4), v.checked(Control::RadioButton5),
            r.BitsPerSample(), r.Channels(), r.SampleRate(), r.NoSamples(),
            rig.logic.settings().max8, rig.logic.settings().max16, rig.logic.recording().dialog_file_name()};
}

// The checks are non-fatal, so one run reports the whole set of fields that differ, labelled with
// the text in when.
void expect_shown(const Shown& a, const Shown& b, const std::string& when) {
    EXPECT_EQ(a.meter, b.meter) << when;
    EXPECT_EQ(a.device, b.device) << when;
    EXPECT_EQ(a.volume, b.volume) << when;
    EXPECT_EQ(a.trigger_level, b.trigger_level) << when;
    EXPECT_EQ(a.triggered, b.triggered) << when;
    EXPECT_EQ(a.level_balance, b.level_balance) << when;
    EXPECT_EQ(a.alc_off, b.alc_off) << when;
    EXPECT_EQ(a.alc_down, b.alc_down) << when;
    EXPECT_EQ(a.alc_updown, b.alc_updown) << when;
    EXPECT_EQ(a.bits, b.bits) << when;
    EXPECT_EQ(a.channels, b.channels) << when;
    EXPECT_EQ(a.rate, b.rate) << when;
    EXPECT_EQ(a.no_samples, b.no_samples) << when;
    EXPECT_EQ(a.max8, b.max8) << when;
    EXPECT_EQ(a.max16, b.max16) << when;
    EXPECT_EQ(a.file_name, b.file_name) << when;
}

// A first start: "Wavemapper", the first meter entry, the first level-control entry that
// feeds the recording (the demo card's "D Recording Control", after the speakers' four),
// trigger level 800 and off, Level L/R, Down only, 16-bit stereo 44100 Hz, the limits
// 120 and 32000.
const Shown kDefaults{0,     0,     4,     800,   false, false, false, true, false, audio::TBPS::_16,
                      audio::TChannels::Stereo, 44100, 4096, 120, 32000, ""};

// A window whose controls are all moved away from their defaults, then saved.
Shown save_changed_window(SettingsStore& store, const std::string& file_name) {
    // This window ends with the function, so the next one can get these values from the store
    // alone.
    FormRig rig(manual_card(platform::sim::SignalKind::ramp), &store);
    rig.view.user_selects(Control::ComboBox1, rig.view.item_count(Control::ComboBox1) - 1);
    // Index 0 is the Wavemapper, so 2 is the second input device. A later start with one device
    // leaves this index beyond the list.
    rig.view.user_selects(Control::ComboBox2, 2);
    rig.view.user_selects(Control::ComboBox3, rig.view.item_count(Control::ComboBox3) - 1);
    rig.view.user_moves(Control::TrackBar3, 345);
    rig.view.user_checks(Control::CheckBox1, true);
    rig.view.user_checks(Control::RadioButton1, true);
    rig.view.user_checks(Control::RadioButton5, true);
    SettingsRecord& s = rig.logic.settings();
    // Written straight into the record, past the controls, so record_settings_changed has to
    // follow. The values differ from the defaults; otherwise a restore that did nothing would
    // pass.
    s.BPS = 0, s.Channels = 0, s.samplerate = 22050, s.max8 = 77, s.max16 = 12345;
    rig.logic.record_settings_changed();
    // The fake dialog's answer has to be in place before BitBtn2Click asks for a file.
    rig.view.next_file = file_name;
    rig.logic.BitBtn2Click();
    rig.logic.Sichern2Click();
    EXPECT_TRUE(rig.view.boxes.empty());
    Shown before = shown(rig);
    before.no_samples = 2048;  // what a start with 22050 Hz sets
    return before;
}

TEST(WindowSettings, SaveThenRestartRestoresEverySetting) {
    test_support::TempDir dir;
    SettingsStore store(dir.file("Kelvaro") / "Ondivar" / "1.0.reg");
    // Quotes, a backslash and a non-ASCII letter are what a quoted string in a text file can
    // garble if escaping and unescaping do not match.
    const std::string name = (dir.path() / "take \"1\" für Jürgen\\.wav").string();
    const Shown before = save_changed_window(store, name);
    // With a single meter entry the last one would also be the default, index 0, and the
    // comparison below would prove nothing.
    ASSERT_GT(before.meter, 0);
    ASSERT_GT(before.volume, 0);

    FormRig again(manual_card(platform::sim::SignalKind::ramp), &store);
    expect_shown(shown(again), before, "after the restart");
    // No answer from the dialog this time: the name it offers must come from the loaded settings.
    again.view.next_file = std::nullopt;
    again.logic.BitBtn2Click();
    EXPECT_EQ(again.view.files_offered.back(), name) << "the file dialog offers the saved name";
    EXPECT_TRUE(std::filesystem::exists(store.file()));
}

TEST(WindowSettings, AFirstStartUsesTheDefaultsAndWritesNothing) {
    test_support::TempDir dir;
    SettingsStore store(dir.file("Kelvaro") / "Ondivar" / "1.0.reg");
    FormRig rig(manual_card(platform::sim::SignalKind::ramp), &store);
    expect_shown(shown(rig), kDefaults, "first start");
    // Checks the topmost folder, so a start that merely created the directories would fail too.
    EXPECT_FALSE(std::filesystem::exists(dir.file("Kelvaro")));
}

TEST(WindowSettings, EveryFailedLoadGivesEveryDefaultAndOneBoxSayingWhyAndWhereTheFileIsKept) {
    using Path = const std::filesystem::path&;
    // The damage functions are plain pointers, so the lambdas cannot capture. The hex bytes stand
    // low byte first: 80,bb is 0xBB80, or 48000, and dword:00000100 is 256.
    struct Case {
        const char* name;
        void (*damage)(Path file);
        std::size_t devices = 2;  // input devices of the card at the next start (saved with 2)
    } cases[] = {
        {"samplerate 48000", [](Path f) { replace_line(f, "\"samplerate\"", "\"samplerate\"=hex:80,bb"); }},
        {"max8 256", [](Path f) { replace_line(f, "\"max8\"", "\"max8\"=dword:00000100"); }},
        {"ALCMode 0", [](Path f) { replace_line(f, "\"ALCMode\"", "\"ALCMode\"=dword:00000000"); }},
        {"Audiodevice beyond the device list", [](Path) {}, 1},
        {"a value of the wrong type", [](Path f) { replace_line(f, "\"Triggerlevel\"", "\"Triggerlevel\"=\"345\""); }},
        {"a truncated file",
         [](Path f) {
             // Read before the stream below empties the file. Keeping 6 characters of the match
             // ends the file inside the name, after "Trigg.
             const std::string text = read_file(f);
             std::ofstream(f, std::ios::binary | std::ios::trunc) << text.substr(0, text.find("\"Trigger\"=") + 6);
         }},
        {"a binary file",
         [](Path f) {
             // The length is given because the text holds zero bytes; the twelfth byte is the
             // literal's own terminator. The literal is split so that the E is not read as a third
             // hex digit of \x7f.
             std::ofstream(f, std::ios::binary | std::ios::trunc) << std::string("\x7f" "ELF\x02\x01\x01\0\0\0\0", 12);
         }},
    };
    for (const auto& c : cases) {
        // A new folder per case, so a .damaged file from an earlier case cannot satisfy the
        // checks.
        test_support::TempDir dir;
        SettingsStore store(dir.file("1.0.reg"));
        save_changed_window(store, "/tmp/x.wav");
        c.damage(store.file());
        auto card = manual_card(platform::sim::SignalKind::ramp);
        ASSERT_EQ(card.wave_in.size(), 2u);
        // With one device the list has indexes 0 and 1, and the saved 2 no longer fits. The size
        // check above makes sure that resize does not change the card in the other cases.
        card.wave_in.resize(c.devices);
        FormRig rig(card, &store);
        // One bad value rejects the whole file: the good values saved beside it must not show
        // either.
        expect_shown(shown(rig), kDefaults, c.name);
        EXPECT_NE(store.last_load_failure(), "") << c.name;
        // The file is moved aside under the .damaged name, not copied.
        EXPECT_FALSE(std::filesystem::exists(store.file())) << c.name;
        EXPECT_TRUE(std::filesystem::exists(dir.file("1.0.reg.damaged"))) << c.name;
        ASSERT_EQ(rig.view.boxes.size(), 1u) << c.name;
        const std::string& text = rig.view.boxes[0].second;
        EXPECT_NE(text.find(store.last_load_failure()), std::string::npos) << c.name << ": " << text;
        EXPECT_NE(text.find(dir.file("1.0.reg.damaged").string()), std::string::npos) << c.name << ": " << text;
    }
}

// These loads succeed. The dword fffffffb is -5 as a signed number; the rates read low byte first,
// so 40,1f is 0x1F40, or 8000.
TEST(WindowSettings, LoadedValuesAtTheEdgesOfTheirRules) {
    struct Case {
        const char* name;
        const char* line_start;
        const char* line;
        int trigger_bar;
        std::uint16_t rate, no_samples;
    } cases[] = {
        {"Triggerlevel -5 puts the bar at 0", "\"Triggerlevel\"", "\"Triggerlevel\"=dword:fffffffb", 0, 22050, 2048},
        {"samplerate 8000 gives blocks of 1024", "\"samplerate\"", "\"samplerate\"=hex:40,1f", 345, 8000, 1024},
        {"samplerate 22050 gives blocks of 2048", "\"samplerate\"", "\"samplerate\"=hex:22,56", 345, 22050, 2048},
        {"samplerate 44100 keeps 4096", "\"samplerate\"", "\"samplerate\"=hex:44,ac", 345, 44100, 4096},
    };
    for (const auto& c : cases) {
        test_support::TempDir dir;
        SettingsStore store(dir.file("1.0.reg"));
        save_changed_window(store, "/tmp/x.wav");
        replace_line(store.file(), c.line_start, c.line);
        FormRig rig(manual_card(platform::sim::SignalKind::ramp), &store);
        EXPECT_EQ(store.last_load_failure(), "") << c.name;
        EXPECT_EQ(rig.view.position(Control::TrackBar3), c.trigger_bar) << c.name;
        EXPECT_EQ(rig.logic.Audio1().Recorder().SampleRate(), c.rate) << c.name;
        EXPECT_EQ(rig.logic.Audio1().Recorder().NoSamples(), c.no_samples) << c.name;
        // 77 comes from the file and the default is 120, so the load really took the file's
        // values.
        EXPECT_EQ(rig.logic.settings().max8, 77) << c.name;
    }
}

TEST(WindowSettings, AFailedSaveShowsOneMessageNamingTheFileAndChangesNothingElse) {
    test_support::TempDir dir;
    // A folder where the file should be cannot be replaced by the file.
    SettingsStore store(dir.file("1.0.reg"));
    // Creating the inner folder makes the settings path itself a directory, and one that is not
    // empty.
    std::filesystem::create_directories(store.file() / "in the way");
    FormRig rig(manual_card(platform::sim::SignalKind::ramp), &store);
    rig.view.user_moves(Control::TrackBar3, 345);
    rig.logic.Sichern2Click();
    // Counts the boxes since the start, so the start on this path must have stayed silent as well.
    ASSERT_EQ(rig.view.boxes.size(), 1u);
    EXPECT_NE(rig.view.boxes[0].second.find(store.file().string()), std::string::npos) << rig.view.boxes[0].second;
    EXPECT_EQ(rig.view.position(Control::TrackBar3), 345);
    EXPECT_TRUE(std::filesystem::is_directory(store.file() / "in the way"));
}

}  // namespace
}  // namespace ondivar_test
