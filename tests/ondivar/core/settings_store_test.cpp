// The window's settings on disk: a save comes back whole, every damaged or out-of-range
// file fails the load and is set aside with a word to the user, and a failed save names
// the file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "ondivar/core/settings_store.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace ondivar;
using test_support::TempDir;

// Returns the bytes as they are, with no line-end conversion. A file that cannot be opened reads
// as "", the same as an empty one, so tests that care whether the file is there check exists() as
// well.
std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces what the file held. The stream is a temporary, so it is flushed and closed at the end
// of the statement and a load() right after sees the whole text. Zero bytes in the text are
// written too, as the string carries its length.
void write_file(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// A record that passes every load rule with kCounts; tests change one value of it at a time. The
// values differ from the defaults the loader fills in (Prerecord 3, Filetype 2, Labelfile 1
// against 0), and the file name needs escapes and holds a non-ASCII letter. Samplebits and Rate
// are left as constructed, so a save writes no line for them.
SettingsRecord Sample() {
    SettingsRecord r;
    r.Meter = 2;
    r.Volume = 1;
    r.Filename = "/home/me/Aufnahmen/take \"two\" \\ für Jürgen.wav";
    r.Audiodevice = 3;
    r.Triggerlevel = 650;
    r.Trigger = 1;
    r.ALCMode = 3;
    r.Levelmode = 1;
    r.BPS = 0;
    r.Channels = 1;
    r.samplerate = 22050;
    r.max8 = 100;
    r.max16 = 30000;
    r.Prerecord = 3;
    r.Filetype = 2;
    r.Labelfile = 1;
    return r;
}

using ListCounts = SettingsStorage::ListCounts;
// Entries in the meter, volume and device lists, in that order. An index must be below its count:
// Sample() picks meter 2 of 3, volume 1 of 2 and device 3 of 5, so a count lowered to the index
// itself makes the load fail.
const ListCounts kCounts{3, 2, 5};

// Pins the file byte for byte, so a changed order, type or escape fails here. A dword is eight hex
// digits (650 is 0000028a), while BPS, Channels and samplerate are byte blocks with the low byte
// first: 22050 is 0x5622, written 22,56. Quotes and backslashes in the file name get a backslash,
// and the UTF-8 letter stays as it is.
TEST(SettingsStore, WritesEveryValueInItsOrderAndType) {
    TempDir dir;
    SettingsStore store(dir.file("1.0.reg"));
    ASSERT_NO_THROW(store.save(Sample()));
    EXPECT_EQ(read_file(store.file()),
              "Windows Registry Editor Version 5.00\n"
              "\n"
              "[HKEY_CURRENT_USER\\Software\\Kelvaro\\Ondivar\\1.0]\n"
              "\"Meter\"=dword:00000002\n"
              "\"Volume\"=dword:00000001\n"
              "\"Filename\"=\"/home/me/Aufnahmen/take \\\"two\\\" \\\\ für Jürgen.wav\"\n"
              "\"Audiodevice\"=dword:00000003\n"
              "\"Triggerlevel\"=dword:0000028a\n"
              "\"Trigger\"=dword:00000001\n"
              "\"ALCMode\"=dword:00000003\n"
              "\"Levelmode\"=dword:00000001\n"
              "\"BPS\"=hex:00\n"
              "\"Channels\"=hex:01\n"
              "\"samplerate\"=hex:22,56\n"
              "\"max8\"=dword:00000064\n"
              "\"max16\"=dword:00007530\n"
              "\"Prerecord\"=dword:00000003\n"
              "\"Filetype\"=dword:00000002\n"
              "\"Labelfile\"=dword:00000001\n"
              "\n");
}

TEST(SettingsStore, ASavedRecordLoadsBackUnchangedAndStays) {
    TempDir dir;
    SettingsStore store(dir.file("1.0.reg"));
    ASSERT_NO_THROW(store.save(Sample()));
    auto loaded = store.load(kCounts);
    // ASSERT, not EXPECT: the next line dereferences the result, which must hold a record by then.
    ASSERT_TRUE(loaded) << store.last_load_failure();
    EXPECT_TRUE(*loaded == Sample());
    EXPECT_EQ(store.last_load_failure(), "");
    // A good load leaves the file in place; a failed one moves it to the .damaged name.
    EXPECT_TRUE(std::filesystem::exists(store.file()));
}

TEST(SettingsStore, ValuesWithinTheirRulesLoad) {
    struct Case {
        const char* name;
        // Plain function pointers, so the lambdas capture nothing; kCounts is usable in them
        // because it lives at namespace scope. Rows with a rate that samplerate cannot hold set
        // that to the nearest limit and put the real rate in Rate: 192000 goes with 44100, and 1
        // with 8000.
        void (*change)(SettingsRecord&);
    } cases[] = {
        {"Triggerlevel -5 (the bar puts it at 0)", [](SettingsRecord& r) { r.Triggerlevel = -5; }},
        {"Meter -1: none selected", [](SettingsRecord& r) { r.Meter = -1; }},
        {"the last device of the list", [](SettingsRecord& r) { r.Audiodevice = kCounts.devices - 1; }},
        {"the rate limits", [](SettingsRecord& r) { r.samplerate = 8000; }},
        {"the other rate limit", [](SettingsRecord& r) { r.samplerate = 44100; }},
        {"highest limits", [](SettingsRecord& r) { r.max8 = 255, r.max16 = 32767; }},
        {"Trigger takes any number", [](SettingsRecord& r) { r.Trigger = 7; }},
        {"an empty file name", [](SettingsRecord& r) { r.Filename.clear(); }},
        {"no pre-record", [](SettingsRecord& r) { r.Prerecord = 0; }},
        {"the longest pre-record", [](SettingsRecord& r) { r.Prerecord = 10; }},
        {"24-bit samples", [](SettingsRecord& r) { r.BPS = 1, r.Samplebits = 24; }},
        {"float at 192 kHz", [](SettingsRecord& r) { r.BPS = 1, r.Samplebits = 32, r.samplerate = 44100, r.Rate = 192000; }},
        {"1 Hz", [](SettingsRecord& r) { r.samplerate = 8000, r.Rate = 1; }},
        {"WAV", [](SettingsRecord& r) { r.Filetype = 0; }},
        {"Broadcast WAV", [](SettingsRecord& r) { r.Filetype = 1; }},
        {"no label file", [](SettingsRecord& r) { r.Labelfile = 0; }},
    };
    for (const auto& c : cases) {
        // A new folder and store for each row, so that no row can load the file of the one before.
        TempDir dir;
        SettingsStore store(dir.file("1.0.reg"));
        SettingsRecord r = Sample();
        c.change(r);
        ASSERT_NO_THROW(store.save(r)) << c.name;
        auto loaded = store.load(kCounts);
        ASSERT_TRUE(loaded) << c.name << ": " << store.last_load_failure();
        EXPECT_TRUE(*loaded == r) << c.name;
    }
}

// The text of a saved Sample() with one line replaced (or removed with "").
std::string SavedWith(const std::string& line_start, const std::string& replacement) {
    // Saves through the real store instead of keeping a copy of the text here, so the damaged
    // files differ from a good one in just the chosen line.
    TempDir dir;
    SettingsStore store(dir.file("x.reg"));
    store.save(Sample());
    std::string text = read_file(store.file());
    // Finds the first match, so the closing quote of a name matters: "Trigger" without it would
    // stop at the Triggerlevel line.
    auto at = text.find(line_start);
    // ASSERT_* needs a function returning void, so this is an EXPECT. After a miss, replace()
    // throws std::out_of_range and the calling test fails there.
    EXPECT_NE(at, std::string::npos) << line_start;
    // Cuts from the match through the line's newline, so a replacement has to bring its own "\n"
    // or the next line joins it. A replacement of two lines adds one, which is how the Samplebits
    // and Rate rows below get theirs.
    text.replace(at, text.find('\n', at) + 1 - at, replacement);
    return text;
}

TEST(SettingsStore, AnOlderFileWithoutTheLabelFileValueLoadsWithoutLabelFiles) {
    TempDir dir;
    SettingsStore store(dir.file("1.0.reg"));
    // Sample() has Labelfile 1, so the 0 expected below can come from nothing but the loader's
    // default for a missing value.
    std::ofstream(store.file()) << SavedWith("\"Labelfile\"", "");
    auto loaded = store.load(kCounts);
    ASSERT_TRUE(loaded) << store.last_load_failure();
    EXPECT_EQ(loaded->Labelfile, 0);
}

TEST(SettingsStore, AnyFailedLoadSetsTheFileAsideAndSaysWhyAndWhere) {
    // Puts back the same Meter line, which gives the text of Sample() unchanged.
    std::string saved = SavedWith("\"Meter\"", "\"Meter\"=dword:00000002\n");
    struct Case {
        const char* name;
        std::string text;
        // Lets a row fail a good text by shortening a list: with three devices the saved index 3
        // is one past the end.
        ListCounts counts;
        // A part of the message that must appear in last_load_failure(). Block values read low
        // byte first: 80,bb is 0xbb80 = 48000. A missing samplerate counts as 0 and so is out of
        // range, while a missing max16 is reported as missing. The truncated row ends after
        // "Trigger"=dw, in the ninth line counting the header and the blank line. The binary row
        // gives its length, 16, since its zero bytes would otherwise end the string.
        const char* reason;
    } cases[] = {
        {"samplerate 48000", SavedWith("\"samplerate\"", "\"samplerate\"=hex:80,bb\n"), kCounts, "\"samplerate\" is 48000"},
        {"samplerate 7999", SavedWith("\"samplerate\"", "\"samplerate\"=hex:3f,1f\n"), kCounts, "\"samplerate\" is 7999"},
        {"samplerate missing, so 0", SavedWith("\"samplerate\"", ""), kCounts, "\"samplerate\" is 0"},
        {"max8 256", SavedWith("\"max8\"", "\"max8\"=dword:00000100\n"), kCounts, "\"max8\" is 256"},
        {"max16 negative", SavedWith("\"max16\"", "\"max16\"=dword:ffffffff\n"), kCounts, "\"max16\" is -1"},
        {"ALCMode 0", SavedWith("\"ALCMode\"", "\"ALCMode\"=dword:00000000\n"), kCounts, "\"ALCMode\" is 0"},
        {"Levelmode 3", SavedWith("\"Levelmode\"", "\"Levelmode\"=dword:00000003\n"), kCounts, "\"Levelmode\" is 3"},
        {"BPS 2", SavedWith("\"BPS\"", "\"BPS\"=hex:02\n"), kCounts, "\"BPS\" is 2"},
        {"Triggerlevel 1001", SavedWith("\"Triggerlevel\"", "\"Triggerlevel\"=dword:000003e9\n"), kCounts,
         "\"Triggerlevel\" is 1001"},
        {"Audiodevice beyond the device list", saved, ListCounts{3, 2, 3}, "\"Audiodevice\" is 3"},
        {"Meter beyond the meter list", saved, ListCounts{2, 2, 5}, "\"Meter\" is 2"},
        {"Volume with an empty list", saved, ListCounts{3, 0, 5}, "\"Volume\" is 1"},
        {"a dword stored as a string", SavedWith("\"Volume\"", "\"Volume\"=\"1\"\n"), kCounts, "not a dword"},
        {"a block stored as a dword", SavedWith("\"BPS\"", "\"BPS\"=dword:00000001\n"), kCounts, "not binary"},
        {"a block longer than its field", SavedWith("\"Channels\"", "\"Channels\"=hex:01,00\n"), kCounts,
         "longer than its field"},
        {"the file name as bytes", SavedWith("\"Filename\"", "\"Filename\"=hex:41\n"), kCounts, "not a string"},
        {"a dword missing", SavedWith("\"max16\"", ""), kCounts, "\"max16\" is missing"},
        {"Prerecord 11", SavedWith("\"Prerecord\"", "\"Prerecord\"=dword:0000000b\n"), kCounts,
         "\"Prerecord\" is 11, not 0 to 10"},
        {"Prerecord negative", SavedWith("\"Prerecord\"", "\"Prerecord\"=dword:ffffffff\n"), kCounts,
         "\"Prerecord\" is -1"},
        {"Filetype 3", SavedWith("\"Filetype\"", "\"Filetype\"=dword:00000003\n"), kCounts,
         "\"Filetype\" is 3, not 0 to 2"},
        {"Filetype negative", SavedWith("\"Filetype\"", "\"Filetype\"=dword:ffffffff\n"), kCounts,
         "\"Filetype\" is -1, not 0 to 2"},
        {"Prerecord as a string", SavedWith("\"Prerecord\"", "\"Prerecord\"=\"3\"\n"), kCounts, "not a dword"},
        {"Samplebits 16", SavedWith("\"Prerecord\"", "\"Prerecord\"=dword:00000003\n\"Samplebits\"=dword:00000010\n"),
         kCounts, "\"Samplebits\" is 16, not 24 or 32"},
        {"Samplebits 0", SavedWith("\"Prerecord\"", "\"Prerecord\"=dword:00000003\n\"Samplebits\"=dword:00000000\n"),
         kCounts, "\"Samplebits\" is 0"},
        {"Samplebits as bytes", SavedWith("\"Prerecord\"", "\"Prerecord\"=dword:00000003\n\"Samplebits\"=hex:18\n"),
         kCounts, "\"Samplebits\" is not a dword"},
        {"Rate 192001", SavedWith("\"Prerecord\"", "\"Prerecord\"=dword:00000003\n\"Rate\"=dword:0002ee01\n"), kCounts,
         "\"Rate\" is 192001, not 1 to 192000"},
        {"Rate 0", SavedWith("\"Prerecord\"", "\"Prerecord\"=dword:00000003\n\"Rate\"=dword:00000000\n"), kCounts,
         "\"Rate\" is 0"},
        {"Labelfile 2", SavedWith("\"Labelfile\"", "\"Labelfile\"=dword:00000002\n"), kCounts,
         "\"Labelfile\" is 2, not 0 to 1"},
        {"another key", SavedWith("[HKEY", "[HKEY_CURRENT_USER\\Software\\Other]\n"), kCounts, "the key is not"},
        {"truncated file", saved.substr(0, saved.find("\"Trigger\"") + 12), kCounts, "line 9"},
        {"binary file", std::string("\x7f" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0", 16), kCounts, "not a text file"},
        {"empty file", "", kCounts, "line 1"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        SettingsStore store(dir.file("1.0.reg"));
        const auto aside = dir.file("1.0.reg.damaged");
        // An older copy is there beforehand, so setting the file aside has to replace it instead
        // of failing on the taken name.
        write_file(aside, "an older damaged file");
        write_file(store.file(), c.text);
        EXPECT_FALSE(store.load(c.counts)) << c.name;
        const std::string& failure = store.last_load_failure();
        // The failure gives the reason and the path of the settings file; the notice checked below
        // repeats it and adds where the text went.
        EXPECT_NE(failure.find(c.reason), std::string::npos) << c.name << ": " << failure;
        EXPECT_NE(failure.find(store.file().string()), std::string::npos) << c.name;
        EXPECT_FALSE(std::filesystem::exists(store.file())) << c.name;
        EXPECT_EQ(read_file(aside), c.text) << c.name << ": the user's text is kept, replacing the older copy";
        const std::string notice = store.load_notice();
        EXPECT_NE(notice.find(failure), std::string::npos) << c.name << ": " << notice;
        EXPECT_NE(notice.find(aside.string()), std::string::npos) << c.name << ": " << notice;
        EXPECT_TRUE(std::filesystem::is_directory(dir.path())) << c.name;
    }
}

TEST(SettingsStore, AGoodLoadOrAFirstStartSaysNothing) {
    TempDir dir;
    SettingsStore store(dir.file("1.0.reg"));
    // With no file the load returns no record, as after damage, but this is the normal first
    // start, so the notice must stay empty.
    EXPECT_FALSE(store.load(kCounts));
    EXPECT_EQ(store.load_notice(), "");
    ASSERT_NO_THROW(store.save(Sample()));
    EXPECT_TRUE(store.load(kCounts));
    EXPECT_EQ(store.load_notice(), "");
}

TEST(SettingsStore, AFileNameThatIsNotUtf8IsLeftOutAndTheRestSaved) {
    TempDir dir;
    SettingsStore store(dir.file("1.0.reg"));
    SettingsRecord record = Sample();
    // Byte e9 begins a three-byte sequence in UTF-8, and the dot after it cannot continue one, so
    // the name is invalid.
    record.Filename = "/home/me/take\xe9.wav";
    ASSERT_NO_THROW(store.save(record));
    auto loaded = store.load(kCounts);
    ASSERT_TRUE(loaded) << store.last_load_failure();
    // The save raised no error for the name, so the expected record differs from the saved one in
    // an empty name alone.
    record.Filename.clear();
    EXPECT_TRUE(*loaded == record);
}

TEST(SettingsStore, AFileWrittenBeforeAValueExistedLoadsWithItsDefault) {
    struct Case {
        const char* name;
        const char* key;
        // Turns a Sample() into the record the load should give. Sample() holds 3 and 2 for these
        // values, so a 0 shows that the default was filled in. Compare max16, whose absence fails
        // the load.
        void (*expect)(SettingsRecord&);
    } cases[] = {
        {"no pre-record", "\"Prerecord\"", [](SettingsRecord& r) { r.Prerecord = 0; }},
        {"WAV files", "\"Filetype\"", [](SettingsRecord& r) { r.Filetype = 0; }},
    };
    for (const auto& c : cases) {
        TempDir dir;
        SettingsStore store(dir.file("1.0.reg"));
        write_file(store.file(), SavedWith(c.key, ""));
        auto loaded = store.load(kCounts);
        ASSERT_TRUE(loaded) << c.name << ": " << store.last_load_failure();
        SettingsRecord expected = Sample();
        c.expect(expected);
        EXPECT_TRUE(*loaded == expected) << c.name;
        EXPECT_TRUE(std::filesystem::exists(store.file())) << c.name;
    }
}

TEST(SettingsStore, AFormatTheOlderValuesCannotHoldAddsTwoValuesAndLeavesThemTheNearestTheyCan) {
    TempDir dir;
    SettingsStore store(dir.file("1.0.reg"));
    SettingsRecord r = Sample();
    // 96000 does not fit the two bytes of samplerate, so that holds 44100 and Rate the real value;
    // likewise BPS stays 1 while Samplebits says 24.
    r.BPS = 1, r.samplerate = 44100, r.Samplebits = 24, r.Rate = 96000;
    ASSERT_NO_THROW(store.save(r));
    const std::string text = read_file(store.file());
    EXPECT_NE(text.find("\"BPS\"=hex:01\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"samplerate\"=hex:44,ac\n"), std::string::npos) << text;
    // One search string for three lines, so it also checks that the two added values come directly
    // after Prerecord, in this order. 24 is 0x18 and 96000 is 0x17700.
    EXPECT_NE(text.find("\"Prerecord\"=dword:00000003\n\"Samplebits\"=dword:00000018\n\"Rate\"=dword:00017700\n"),
              std::string::npos)
        << text;
}

TEST(SettingsStore, AFirstStartFindsNothingAndWritesNothing) {
    TempDir dir;
    // Neither folder exists yet. A load must not create them; save() does, as the uninstall test
    // below relies on.
    SettingsStore store(dir.file("Kelvaro") / "Ondivar" / "1.0.reg");
    EXPECT_FALSE(store.load(kCounts));
    EXPECT_FALSE(std::filesystem::exists(dir.file("Kelvaro")));
}

TEST(SettingsStore, UninstallDeletesTheFileAndKeepsItsFolders) {
    TempDir dir;
    SettingsStore store(dir.file("Kelvaro") / "Ondivar" / "1.0.reg");
    ASSERT_NO_THROW(store.save(Sample()));
    store.remove();
    EXPECT_FALSE(std::filesystem::exists(store.file()));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("Kelvaro") / "Ondivar"));
    store.remove();  // nothing left to delete is no error
    EXPECT_NO_THROW(store.save(Sample())) << "a later save creates it again";
}

// Root writes into any folder, so the save runs as an unprivileged user then.
TEST(SettingsStore, ASaveIntoAReadOnlyFolderFailsNamingTheFile) {
    TempDir dir;
    const auto folder = dir.file("ro");
    std::filesystem::create_directory(folder);
    SettingsStore store(folder / "1.0.reg");
    // Saved while the folder is still writable, so there is a file whose contents the failed save
    // must leave alone.
    ASSERT_NO_THROW(store.save(Sample()));
    const std::string before = read_file(store.file());
    // The child may run as another user, who needs to pass through the temporary folder to reach
    // the one below.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    // Entries can be read but not created or replaced. The mode is put back right after the child
    // ends, before an ASSERT can leave the test.
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);

    // Dropping root cannot be undone, so it happens in a child process and the test itself keeps
    // its rights.
    auto result = test_support::run_in_child([&](std::string& out) {
        // The group goes first: after setuid() the process would no longer be allowed to change
        // it. Exit code 2 tells the parent to skip the test.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 2;
        SettingsRecord changed = Sample();
        // Differs from the saved 100, so a partly successful save would show when the file is
        // compared with its earlier text.
        changed.max8 = 1;
        try {
            store.save(changed);
        } catch (const std::runtime_error& e) {
            // If save() does not throw, the output stays empty and the searches for the path and
            // the reason fail.
            out = e.what();
        }
        return 0;
    });
    ::chmod(folder.c_str(), 0755);
    // The exit code has a meaning only when the child ended by itself, not by a signal, so this
    // comes before WEXITSTATUS.
    ASSERT_TRUE(WIFEXITED(result.status));
    if (WEXITSTATUS(result.status) == 2) GTEST_SKIP() << "cannot drop root privileges here";
    EXPECT_NE(result.output.find(store.file().string()), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Permission denied"), std::string::npos) << result.output;
    EXPECT_EQ(read_file(store.file()), before);
}

// Something at the settings path that cannot be read says nothing about the settings
// a user keeps there: it stays, and the start goes on with the defaults.
TEST(SettingsStore, WhatCannotBeReadIsKept) {
    struct Case {
        const char* name;
        // Puts something other than a readable file at the settings path. The FIFO has no writer,
        // so a load that opened it for reading in the ordinary blocking way would hang here.
        void (*make)(const std::filesystem::path&);
    } cases[] = {
        {"a FIFO", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"a folder", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }},
        // Settings on a disk that is not mounted yet: a missing target is no damage.
        {"a link whose target is missing",
         [](const std::filesystem::path& p) { ASSERT_EQ(::symlink("/nonexistent/disk/1.0.reg", p.c_str()), 0); }},
    };
    for (const auto& c : cases) {
        TempDir dir;
        SettingsStore store(dir.file("1.0.reg"));
        c.make(store.file());
        EXPECT_FALSE(store.load(kCounts)) << c.name;
        // The reason is recorded for the caller, but the notice stays empty because nothing was
        // set aside.
        EXPECT_FALSE(store.last_load_failure().empty()) << c.name;
        EXPECT_EQ(store.load_notice(), "") << c.name;
        // symlink_status() looks at the link itself; a plain exists() would follow it to the
        // missing target and report false even though the link is still there.
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(store.file()))) << c.name;
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir.file("1.0.reg.damaged")))) << c.name;
    }
}

// A file the user may not read (left, say, by a run under sudo) is kept at start, and a
// save that cannot replace it says why. Root reads every file, so as root the load runs
// as an unprivileged user, the file staying root's.
TEST(SettingsStore, AFileWithoutReadPermissionIsKeptAndAFailedSaveSaysWhy) {
    struct Case {
        const char* name;
        bool folder_writable;
    } cases[] = {{"in a folder the user may write", true}, {"in a folder the user may not write", false}};
    // Taken before the child drops its rights, as it decides both how the file is made unreadable
    // and whether the child must change user.
    const bool root = ::geteuid() == 0;
    for (const auto& c : cases) {
        TempDir dir;
        const auto folder = dir.file("Ondivar");
        std::filesystem::create_directory(folder);
        SettingsStore store(folder / "1.0.reg");
        ASSERT_NO_THROW(store.save(Sample()));
        const std::string before = read_file(store.file());
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        if (root) {
            // The file stays root's with mode 0600, so the child, running as 65534, cannot read
            // it.
            ASSERT_EQ(::chmod(store.file().c_str(), 0600), 0);
            // The owner decides who may write with mode 0755: as owner 65534 can replace files in
            // the folder, as mere group member it can only read and enter it.
            ASSERT_EQ(::chown(folder.c_str(), c.folder_writable ? 65534 : 0, 65534), 0);
            ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
        } else {
            // Without root the child is the file's owner, so even the owner's read permission has
            // to go.
            ASSERT_EQ(::chmod(store.file().c_str(), 0), 0);
            ASSERT_EQ(::chmod(folder.c_str(), c.folder_writable ? 0755 : 0555), 0);
        }

        // Exit code 0 means the report in out is complete, 1 that the load read the file after
        // all, and 2 that root rights could not be dropped.
        auto result = test_support::run_in_child([&](std::string& out) {
            if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 2;
            if (store.load(kCounts)) return 1;
            // The report is the failure on one line, then "kept" or "deleted" on the next, then
            // "saved" or the save's message up to the end. The parent reads it back in the same
            // order.
            out = store.last_load_failure() + "\n";
            out += std::filesystem::exists(store.file()) ? "kept\n" : "deleted\n";
            try {
                // The file itself gives the child no write access, so a save can succeed only by
                // replacing it, which depends on the rights to the folder.
                store.save(Sample());
                out += "saved";
            } catch (const std::runtime_error& e) {
                out += e.what();
            }
            return 0;
        });
        ::chmod(folder.c_str(), 0755);
        ::chmod(store.file().c_str(), 0600);
        ASSERT_TRUE(WIFEXITED(result.status)) << c.name;
        if (WEXITSTATUS(result.status) == 2) GTEST_SKIP() << "cannot drop root privileges here";
        ASSERT_EQ(WEXITSTATUS(result.status), 0) << c.name << ": the load read the file";
        std::istringstream lines(result.output);
        std::string failure, kept, save;
        std::getline(lines, failure);
        std::getline(lines, kept);
        // Reads to the end of the output rather than to a newline, so a message of several lines
        // arrives whole.
        std::getline(lines, save, '\0');
        EXPECT_NE(failure.find("Permission denied"), std::string::npos) << c.name << ": " << failure;
        EXPECT_NE(failure.find(store.file().string()), std::string::npos) << c.name << ": " << failure;
        EXPECT_EQ(kept, "kept") << c.name;
        // The two rows part here: a writable folder lets the save through, the other must give a
        // message with the path and the system's reason, and leave the old text in place.
        if (c.folder_writable) {
            EXPECT_EQ(save, "saved") << c.name;
            // Both saves wrote Sample(), so equal text is expected even though the file was
            // replaced.
            EXPECT_EQ(read_file(store.file()), before) << c.name << ": the new save holds the same values";
        } else {
            EXPECT_NE(save.find("The settings could not be saved."), std::string::npos) << c.name << ": " << save;
            EXPECT_NE(save.find(store.file().string()), std::string::npos) << c.name << ": " << save;
            EXPECT_NE(save.find("Permission denied"), std::string::npos) << c.name << ": " << save;
            EXPECT_EQ(read_file(store.file()), before) << c.name;
        }
    }
}

}  // namespace
