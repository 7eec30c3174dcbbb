/*
 * Checks how the wavrec command line is turned into settings, or refused. One table pairs argument
 * lists with the settings that parse_command_line must return, or with nothing for a refusal; a
 * second one checks the action and the fault text from read_command_line. Expected settings start
 * from make and are altered by with, so a row spells out only what differs from a default
 * Settings. The argument lists leave out the program name.
 */
#include "wavrec/command_line.h"

#include "audio/types.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

namespace wavrec {
// Failure messages show the settings, not their bytes.
void PrintTo(const Settings& s, std::ostream* os) {
    *os << "{file '" << s.file_name << "', " << s.sample_rate << " Hz, "
        << (s.stereo ? "stereo" : "mono") << ", " << s.bits << " bit, device "
        << s.device << ", " << s.time_ms << " ms" << (s.label_file ? ", label file" : "")
        << (s.loudness ? ", loudness" : "") << "}";
}
}  // namespace wavrec

namespace {

using wavrec::Settings;

// Fields not set here keep the defaults of Settings. As whole records are compared, a row that
// uses make alone also checks that its options left everything else at the default. The time is in
// milliseconds, whatever unit the row's option uses.
Settings make(std::string file, std::uint32_t ms) {
    Settings s;
    s.file_name = std::move(file);
    s.time_ms = ms;
    return s;
}

// Takes its settings by value and returns the changed copy, so it can wrap a make call inside a
// table row. `change` is a plain function pointer, so a lambda passed here cannot capture
// anything; values have to be written inside it.
Settings with(Settings s, void (*change)(Settings&)) {
    change(s);
    return s;
}

// One command line and its outcome. The arguments are views, which is fine for the string literals
// in the table, but a row built from a temporary string would be left dangling.
struct Case {
    const char* name;
    std::vector<std::string_view> args;
    // Empty means that the command line must be refused.
    std::optional<Settings> expected;
};

// The table is built on the first call and then shared. Its rows cover defaults, repeated options
// where the last one wins, file types, number formats and refusals. When adding an option, add
// rows for its plain use, a missing value and the wrong case.
const std::vector<Case>& cases() {
    // Times wrap in 32 bits after the unit is applied: 4294968 s is 4294968000 ms, less 4294967296
    // leaves 704, and 71583 minutes is 4294980000 ms, which leaves 12704. A time that wraps to
    // exactly 0 is refused like a plain 0. Sample rates are refused instead of wrapped: 262144 has
    // only zeros in its low 16 bits and 4294967296 in its low 32, so a cut before the range check
    // would change which rate is judged. Hex may be written as $AC44, which is the default 44100,
    // or as 0x100.
    static const std::vector<Case> table = {
        {"defaults: stereo, 16 bit, 44100 Hz, device 0", {"-f", "a.wav", "-t", "5"}, make("a.wav", 5000)},
        {"seconds are times 1000", {"-f", "a", "-t", "3"}, make("a", 3000)},
        {"milliseconds are taken as they are", {"-f", "a", "-i", "250"}, make("a", 250)},
        {"minutes are times 60000", {"-f", "a", "-u", "2"}, make("a", 120000)},
        {"the last time option wins", {"-f", "a", "-t", "5", "-i", "250"}, make("a", 250)},
        {"the last time option wins, other order", {"-f", "a", "-i", "250", "-u", "1"}, make("a", 60000)},
        {"mono", {"-f", "a", "-m", "-t", "1"}, with(make("a", 1000), [](Settings& s) { s.stereo = false; })},
        {"mono then stereo is stereo", {"-f", "a", "-m", "-s", "-t", "1"}, make("a", 1000)},
        {"-l asks for a label file", {"-f", "a", "-l", "-t", "1"},
         with(make("a", 1000), [](Settings& s) { s.label_file = true; })},
        {"-loudness asks for a WAV take's loudness", {"-f", "a", "-loudness", "-t", "1"},
         with(make("a", 1000), [](Settings& s) { s.loudness = true; })},
        {"-L is not -l", {"-f", "a", "-t", "1", "-L"}, std::nullopt},
        {"16 then 8 bit is 8 bit", {"-f", "a", "-16", "-8", "-t", "1"},
         with(make("a", 1000), [](Settings& s) { s.bits = 8; })},
        {"8 then 16 bit is 16 bit", {"-8", "-16", "-f", "a", "-t", "1"}, make("a", 1000)},
        {"24 bit", {"-f", "a", "-24", "-t", "1"}, with(make("a", 1000), [](Settings& s) { s.bits = 24; })},
        {"float", {"-f", "a", "-float", "-t", "1"}, with(make("a", 1000), [](Settings& s) { s.bits = 32; })},
        {"float then 16 bit is 16 bit", {"-f", "a", "-float", "-16", "-t", "1"}, make("a", 1000)},
        {"24 then 8 bit is 8 bit", {"-f", "a", "-24", "-8", "-t", "1"},
         with(make("a", 1000), [](Settings& s) { s.bits = 8; })},
        {"sample rate", {"-r", "22050", "-f", "a", "-t", "1"},
         with(make("a", 1000), [](Settings& s) { s.sample_rate = 22050; })},
        {"the highest sample rate a take may have", {"-f", "a", "-r", "192000", "-t", "1"},
         with(make("a", 1000), [](Settings& s) { s.sample_rate = 192000; })},
        {"a rate beyond 16 bits is kept whole", {"-f", "a", "-r", "96000", "-t", "1"},
         with(make("a", 1000), [](Settings& s) { s.sample_rate = 96000; })},
        {"the lowest sample rate", {"-f", "a", "-r", "1", "-t", "1"},
         with(make("a", 1000), [](Settings& s) { s.sample_rate = 1; })},
        {"sample rate in hex", {"-f", "a", "-r", "$AC44", "-t", "1"}, make("a", 1000)},
        {"device", {"-f", "a", "-d", "3", "-t", "1"}, with(make("a", 1000), [](Settings& s) { s.device = 3; })},
        {"device 10 is passed on for the mapper", {"-f", "a", "-d", "10", "-t", "1"},
         with(make("a", 1000), [](Settings& s) { s.device = 10; })},
        {"negative device", {"-f", "a", "-d", "-1", "-t", "1"},
         with(make("a", 1000), [](Settings& s) { s.device = -1; })},
        {"device keeps its low 32 bits", {"-f", "a", "-d", "4294967298", "-t", "1"},
         with(make("a", 1000), [](Settings& s) { s.device = 2; })},
        {"file named like an option", {"-f", "-m", "-t", "1"}, make("-m", 1000)},
        {"the last file name wins", {"-f", "a", "-f", "b", "-t", "1"}, make("b", 1000)},
        {"value with leading blanks", {"-f", "a", "-t", "  7"}, make("a", 7000)},
        {"time in hex", {"-f", "a", "-i", "0x100"}, make("a", 256)},
        {"seconds wrap in 32 bits", {"-f", "a", "-t", "4294968"}, make("a", 704)},
        {"minutes wrap in 32 bits", {"-f", "a", "-u", "71583"}, make("a", 12704)},
        {"time keeps its low 32 bits", {"-f", "a", "-i", "4294967297"}, make("a", 1)},
        {"negative milliseconds become a large time", {"-f", "a", "-i", "-1"}, make("a", 4294967295u)},

        {"a file named .flac is FLAC", {"-f", "a.flac", "-t", "1"},
         with(make("a.flac", 1000), [](Settings& s) { s.file_type = audio::TFileType::Flac; })},
        {"the .flac ending in any case", {"-f", "A.FLAC", "-t", "1"},
         with(make("A.FLAC", 1000), [](Settings& s) { s.file_type = audio::TFileType::Flac; })},
        {"-bwf is Broadcast WAV", {"-bwf", "-f", "a.wav", "-t", "1"},
         with(make("a.wav", 1000), [](Settings& s) { s.file_type = audio::TFileType::BroadcastWav; })},
        {"a name merely holding flac stays WAV", {"-f", "flac", "-t", "1"}, make("flac", 1000)},
        {"no arguments", {}, std::nullopt},
        {"-bwf for a file named .flac", {"-bwf", "-f", "a.flac", "-t", "1"}, std::nullopt},
        {"-f without its value", {"-t", "1", "-f"}, std::nullopt},
        {"-t without its value", {"-f", "a", "-t"}, std::nullopt},
        {"-r without its value", {"-f", "a", "-t", "1", "-r"}, std::nullopt},
        {"-d without its value", {"-f", "a", "-t", "1", "-d"}, std::nullopt},
        {"-i without its value", {"-f", "a", "-i"}, std::nullopt},
        {"-u without its value", {"-f", "a", "-u"}, std::nullopt},
        {"an option in the wrong case", {"-F", "a", "-t", "1"}, std::nullopt},
        {"-M is not -m", {"-f", "a", "-t", "1", "-M"}, std::nullopt},
        {"a value joined to its option", {"-fa.wav", "-t", "1"}, std::nullopt},
        {"a time joined to its option", {"-f", "a", "-t1"}, std::nullopt},
        {"-n is not an option", {"-f", "a", "-t", "1", "-n"}, std::nullopt},
        {"a stray word", {"-f", "a", "-t", "1", "extra"}, std::nullopt},
        {"no time option", {"-f", "a"}, std::nullopt},
        {"a time of 0", {"-f", "a", "-t", "0"}, std::nullopt},
        {"a time that wraps to 0", {"-f", "a", "-i", "4294967296"}, std::nullopt},
        {"no file name", {"-t", "1"}, std::nullopt},
        {"an empty file name", {"-f", "", "-t", "1"}, std::nullopt},
        {"sample rate 0", {"-f", "a", "-r", "0", "-t", "1"}, std::nullopt},
        {"sample rate 192001 is refused, not wrapped", {"-f", "a", "-r", "192001", "-t", "1"}, std::nullopt},
        {"sample rate 262144 is refused, not wrapped", {"-f", "a", "-r", "262144", "-t", "1"}, std::nullopt},
        {"a negative sample rate", {"-f", "a", "-r", "-1", "-t", "1"}, std::nullopt},
        {"sample rate beyond 32 bits", {"-f", "a", "-r", "4294967296", "-t", "1"}, std::nullopt},
        {"a bad number", {"-f", "a", "-t", "five"}, std::nullopt},
        {"an empty number", {"-f", "a", "-r", "", "-t", "1"}, std::nullopt},
        {"a time beyond 64 bits", {"-f", "a", "-i", "99999999999999999999"}, std::nullopt},
        {"the first fault ends parsing even if later arguments would mend it",
         {"-x", "-f", "a", "-t", "1"}, std::nullopt},
    };
    return table;
}

TEST(CommandLine, AcceptsWhatTheOptionsSayAndRefusesEveryFault) {
    for (const Case& c : cases()) {
        // A mismatch does not stop the loop, so one run shows every failing row; the name tells
        // which row it was, and PrintTo makes both settings readable.
        EXPECT_EQ(wavrec::parse_command_line(c.args), c.expected) << c.name;
    }
}

// Fault texts are compared in full, so a change of wording in the parser has to be repeated here.
TEST(CommandLine, ARefusalSaysWhichArgumentOrValueWasWrong) {
    using Action = wavrec::CommandLine::Action;
    // The action is checked along with the text because an empty fault is not enough to tell the
    // outcome: no arguments at all is a refusal with an empty fault, while help, version and a
    // valid recording have none either.
    struct Fault {
        const char* name;
        std::vector<std::string_view> args;
        Action action;
        std::string fault;
    };
    // The upper limit comes from the audio constant, so this text follows a change of it. The rows
    // that use 192000 and 192001 in the first table, and the 200000 below, are literals and would
    // need to be adjusted by hand.
    const std::string range = "the sample rate must be 1 to " + std::to_string(audio::kMaxSampleRate) + " Hz";
    // The two --help rows with -f differ in position. As an argument of its own it asks for help,
    // even though the later time "x" is no number; right after -f it is taken as the file name and
    // the recording goes ahead.
    const Fault faults[] = {
        {"a bad number", {"-f", "a", "-t", "abc"}, Action::refuse, "-t \"abc\" is not a whole number"},
        {"a rate a take cannot have", {"-f", "a", "-r", "200000", "-t", "1"}, Action::refuse,
         "-r \"200000\": " + range},
        {"a rate of 0", {"-f", "a", "-r", "0", "-t", "1"}, Action::refuse, "-r \"0\": " + range},
        {"an unknown option", {"-x", "-f", "a", "-t", "1"}, Action::refuse, "\"-x\" is not an option"},
        {"a missing value", {"-f", "a", "-i"}, Action::refuse, "-i needs a value"},
        {"no file name", {"-t", "1"}, Action::refuse, "no file name (-f filename)"},
        {"no time", {"-f", "a"}, Action::refuse, "no recording time (-t, -i or -u, not 0)"},
        {"nothing at all: only the usage", {}, Action::refuse, ""},
        {"--help", {"--help"}, Action::help, ""},
        {"--help among other options", {"-f", "a", "--help", "-t", "x"}, Action::help, ""},
        {"--version", {"--version"}, Action::version, ""},
        {"a file named --help", {"-f", "--help", "-t", "1"}, Action::record, ""},
    };
    // Both fields are checked separately, so a row with the right action but the wrong text still
    // shows which half failed.
    for (const Fault& c : faults) {
        const wavrec::CommandLine got = wavrec::read_command_line(c.args);
        EXPECT_EQ(got.action, c.action) << c.name;
        EXPECT_EQ(got.fault, c.fault) << c.name;
    }
}

}  // namespace
