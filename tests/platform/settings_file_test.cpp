// The settings file: what the reader accepts and refuses, that values come back as
// written, and that a save which cannot finish leaves the old file whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/settings_file.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace platform;
using test_support::TempDir;
using Bytes = std::vector<std::uint8_t>;

const std::string kHead = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Test]\n";

// Binary mode keeps the bytes as they are, and a file that cannot be opened reads as an empty
// string.
std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The stream is a temporary that closes at the end of the statement, so the text is written out
// before the caller goes on.
void write_file(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// The whole text is compared, so the order counts as well: values come out in the order they were
// set, not sorted by name.
TEST(SettingsFile, WritesTheExportFormatWithEveryValueType) {
    SettingsFile file("HKEY_CURRENT_USER\\Software\\Test");
    file.set("Meter", std::uint32_t{42});
    // The 32-bit pattern of -5. A dword has no sign, so it is written as eight lower-case digits
    // like any other number.
    file.set("Neg", std::uint32_t{0xfffffffb});
    file.set("Name", std::string("a \"b\" c:\\d"));
    file.set("Block", Bytes{0x01, 0xac});
    // A block without bytes still gets its line, with nothing after "hex:", so it stays distinct
    // from a value that was not set.
    file.set("Empty", Bytes{});
    const auto text = file.serialize();
    ASSERT_EQ(text.error, "");
    EXPECT_EQ(text.text, kHead +
                             "\"Meter\"=dword:0000002a\n"
                             "\"Neg\"=dword:fffffffb\n"
                             "\"Name\"=\"a \\\"b\\\" c:\\\\d\"\n"
                             "\"Block\"=hex:01,ac\n"
                             "\"Empty\"=hex:\n"
                             "\n");
}

TEST(SettingsFile, StringsComeBackUnchanged) {
    // Covers what the format has to escape (quotes, backslashes, line breaks), a backslash right
    // before the closing quote, text outside ASCII, and blanks at the ends, which the reader must
    // not trim inside quotes.
    const std::string strings[] = {
        "",
        "/home/me/My Recordings/take one.wav",
        "say \"hello\"",
        "C:\\audio\\\\double\\",
        "\\\"",
        "Aufnahme für Jürgen – Größe ½ 日本語 🎙",
        "line\nbreak\rand\ttab",
        " leading and trailing ",
    };
    for (const auto& s : strings) {
        SettingsFile file("K");
        // The name holds a quote, a backslash and a blank, so the escaping of names is tested
        // along with that of the strings.
        file.set("S\"\\ name", s);
        auto text = file.serialize();
        ASSERT_EQ(text.error, "") << s;
        auto parsed = SettingsFile::parse(text.text);
        // Must stop the test on failure, because the next line reads through parsed.file.
        ASSERT_TRUE(parsed.file) << s << ": " << parsed.error;
        const auto* v = parsed.file->find("S\"\\ name");
        ASSERT_NE(v, nullptr) << s;
        // std::get throws if the value came back as another type, which fails the test as well.
        EXPECT_EQ(std::get<std::string>(*v), s);
    }
}

TEST(SettingsFile, RefusesToWriteWhatItCouldNotReadBack) {
    // The length 3 keeps the zero byte inside the first string; without it the literal would end
    // after "a". The last two are not UTF-8: 0xff and 0xfe occur in no valid text, and 0xc3 opens
    // a two-byte character whose second byte is absent.
    const std::string bad[] = {std::string("a\0b", 3), "bell\x07", "\xff\xfe", "\xc3"};
    for (const auto& s : bad) {
        SettingsFile file("K");
        file.set("S", s);
        // Prints the bytes escaped, since these strings would garble the test's output.
        EXPECT_NE(file.serialize().error, "") << testing::PrintToString(s);
    }
}

TEST(SettingsFile, ReadsWhatAUserMayWriteByHand) {
    // The reader takes more than the writer produces: one dword digit instead of eight, upper-case
    // digits, a block continued after a backslash, and a last line without its break.
    struct Case {
        const char* name;
        std::string text;
        const char* value_name;
        SettingsValue value;
    } cases[] = {
        {"crlf lines", "Windows Registry Editor Version 5.00\r\n\r\n[K]\r\n\"A\"=dword:00000001\r\n", "A",
         std::uint32_t{1}},
        {"a byte order mark", "\xef\xbb\xbf" + kHead + "\"A\"=dword:1\n", "A", std::uint32_t{1}},
        {"comments and blank lines", kHead + "; a note\n\n\"A\"=dword:1\n\n", "A", std::uint32_t{1}},
        {"upper-case hex digits", kHead + "\"A\"=dword:FFFFFFFF\n", "A", std::uint32_t{0xffffffff}},
        {"name in another case", kHead + "\"SampleRate\"=hex:44,ac\n", "samplerate", Bytes{0x44, 0xac}},
        {"hex over two lines", kHead + "\"B\"=hex:01,02,\\\n  03\n", "B", Bytes{1, 2, 3}},
        {"trailing blanks", kHead + "\"S\"=\"x\"  \n", "S", std::string("x")},
        {"no final line break", kHead + "\"A\"=dword:00000007", "A", std::uint32_t{7}},
    };
    for (const auto& c : cases) {
        auto parsed = SettingsFile::parse(c.text);
        ASSERT_TRUE(parsed.file) << c.name << ": " << parsed.error;
        // Looked up by the name in the row, which differs in case from the one in the text for
        // "samplerate".
        const auto* v = parsed.file->find(c.value_name);
        ASSERT_NE(v, nullptr) << c.name;
        // Compares the type along with the content, so a number read as a block would not pass.
        EXPECT_EQ(*v, c.value) << c.name;
    }
}

TEST(SettingsFile, RefusesDamagedTextWithTheLineAndTheReason) {
    // The reason is a part of the message, with the line number where the row is about position.
    // Texts holding zero bytes are built with an explicit length, 10 in both rows, or they would
    // end at the first zero. The "\x7f" stands apart from "ELF" because the E would otherwise be
    // read as a further hex digit.
    struct Case {
        const char* name;
        std::string text;
        const char* reason;
    } cases[] = {
        {"empty file", "", "line 1"},
        {"another header", "REGEDIT4\n\n[K]\n", "line 1"},
        {"binary", std::string("\x7f" "ELF\x02\x01\x01\0\0\0", 10), "not a text file"},
        {"zero byte in a line", kHead + std::string("\"A\"=\"x\0y\"\n", 10), "not a text file"},
        {"not UTF-8", kHead + "\"A\"=\"\xe4\"\n", "not a text file"},
        {"no key line", "Windows Registry Editor Version 5.00\n\n", "no key line"},
        {"value before the key", "Windows Registry Editor Version 5.00\n\"A\"=dword:1\n[K]\n",
         "line 2: a value before the key line"},
        {"second key line", kHead + "[HKEY_CURRENT_USER\\Software\\Other]\n", "line 4: a second key line"},
        {"unclosed key line", kHead.substr(0, kHead.size() - 2) + "\n", "line 3"},
        {"empty key", "Windows Registry Editor Version 5.00\n\n[]\n", "line 3"},
        {"bracket in the key", "Windows Registry Editor Version 5.00\n\n[a]b]\n", "line 3"},
        {"carriage return inside the key", "Windows Registry Editor Version 5.00\n\n[a\rb]\n", "line 3"},
        {"same value twice", kHead + "\"A\"=dword:1\n\"a\"=dword:2\n", "line 5: the value \"a\" is given twice"},
        {"unknown type", kHead + "\"A\"=hex(2):41,00\n", "unknown value type \"hex(2)\""},
        {"qword", kHead + "\"A\"=qword:1\n", "unknown value type \"qword\""},
        {"bare word", kHead + "\"A\"=yes\n", "unknown value type"},
        {"default value", kHead + "@=\"x\"\n", "default value"},
        {"deletion", kHead + "\"A\"=-\n", "deleting"},
        {"nine dword digits", kHead + "\"A\"=dword:000000001\n", "1 to 8 hex digits"},
        {"empty dword", kHead + "\"A\"=dword:\n", "1 to 8 hex digits"},
        {"dword not hex", kHead + "\"A\"=dword:0000002g\n", "1 to 8 hex digits"},
        {"one-digit byte", kHead + "\"A\"=hex:1,02\n", "two hex digits"},
        {"trailing comma", kHead + "\"A\"=hex:01,\n", "two hex digits"},
        {"unclosed string", kHead + "\"A\"=\"abc\n", "no closing quote"},
        {"unclosed name", kHead + "\"A=dword:1\n", "no closing quote"},
        {"unknown escape", kHead + "\"A\"=\"a\\tb\"\n", "unknown escape"},
        {"text after the string", kHead + "\"A\"=\"a\" b\n", "text after the closing quote"},
        {"no equals sign", kHead + "\"A\" dword:1\n", "no = after"},
        {"empty name", kHead + "\"\"=dword:1\n", "empty name"},
        {"unquoted name", kHead + "A=dword:1\n", "quoted name"},
    };
    for (const auto& c : cases) {
        auto parsed = SettingsFile::parse(c.text);
        // Not an ASSERT, so the error text is still checked and the remaining rows still run.
        EXPECT_FALSE(parsed.file) << c.name;
        EXPECT_NE(parsed.error.find(c.reason), std::string::npos) << c.name << ": " << parsed.error;
    }
}

TEST(SettingsFile, SavesLoadsAndDeletesThroughTheFileSystem) {
    TempDir dir;
    // Neither "a" nor "b" exists yet, so the save has to create both folders.
    const auto path = dir.path() / "a" / "b" / "1.0.reg";
    SettingsFile file("K");
    file.set("A", std::uint32_t{5});
    ASSERT_EQ(save_settings_file(path, file), "");
    auto loaded = load_settings_file(path);
    ASSERT_TRUE(loaded.file) << loaded.error;
    EXPECT_EQ(loaded.file->values(), file.values());
    // A default-made directory_iterator is the end, so the distance is the number of entries in
    // the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1)
        << "no temporary file is left beside it";

    EXPECT_EQ(delete_settings_file(path), "");
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(std::filesystem::is_directory(path.parent_path())) << "the folders stay";
    // The file is already gone from the first delete, so the caller need not check for it
    // beforehand.
    EXPECT_EQ(delete_settings_file(path), "") << "a missing file is no error";

    loaded = load_settings_file(path);
    // The flag lets a caller tell a file that is not there from one that is damaged; the error
    // text is filled in all the same and names the path.
    EXPECT_TRUE(loaded.missing);
    EXPECT_NE(loaded.error.find(path.string()), std::string::npos);
}

TEST(SettingsFile, RefusesFilesThatAreNotSmallRegularFiles) {
    TempDir dir;
    // Too large by the length of kHead. The semicolons make one long comment line, which is valid
    // text, so the size is the one thing to refuse.
    write_file(dir.file("big.reg"), kHead + std::string(kSettingsFileMaxBytes, ';'));
    std::filesystem::create_directory(dir.file("folder.reg"));
    // Opening a FIFO for reading normally waits for a writer. There is none here, so a loader that
    // opened it like a plain file would hang the test.
    ASSERT_EQ(::mkfifo(dir.file("fifo.reg").c_str(), 0600), 0);
    struct Case {
        const char* name;
        const char* reason;
    } cases[] = {{"big.reg", "too large"}, {"folder.reg", "not a regular file"}, {"fifo.reg", "not a regular file"}};
    for (const auto& c : cases) {
        auto loaded = load_settings_file(dir.file(c.name));
        EXPECT_FALSE(loaded.file) << c.name;
        // These exist, so they must not be reported as missing; a caller could otherwise take them
        // for a first start without settings.
        EXPECT_FALSE(loaded.missing) << c.name;
        EXPECT_NE(loaded.error.find(c.reason), std::string::npos) << c.name << ": " << loaded.error;
    }
}

// A save that runs into the file size limit, either failing its write (SIGXFSZ
// ignored) or killed by the signal midway, as a crash would be.
TEST(SettingsFile, ASaveCutOffMidwayLeavesTheOldFileWhole) {
    struct Case {
        const char* name;
        bool ignore_signal;
    } cases[] = {{"write fails", true}, {"process killed", false}};
    for (const auto& c : cases) {
        TempDir dir;
        const auto path = dir.file("1.0.reg");
        SettingsFile old_file("K");
        old_file.set("A", std::uint32_t{1});
        ASSERT_EQ(save_settings_file(path, old_file), "") << c.name;
        // Kept as bytes, to show afterwards that the old file was not touched at all, not merely
        // that it still loads.
        const std::string before = read_file(path);

        // Limits and signal handling belong to the whole process, so they are changed in a child;
        // here they would hit the tests that follow, and the signal would end the test program.
        auto result = test_support::run_in_child([&](std::string& out) {
            // With the signal ignored, a write beyond the limit fails with EFBIG, the "File too
            // large" expected below. Otherwise the signal's default action kills the child in the
            // middle of the save.
            if (c.ignore_signal) ::signal(SIGXFSZ, SIG_IGN);
            // SIGXFSZ dumps core by default, so a core size of 0 keeps a core file from being left
            // behind. The 100 is the file size limit in bytes.
            rlimit no_core{0, 0}, limit{100, 100};
            // Code 3 marks a failed set-up, so it is not mistaken for code 1, a save that wrongly
            // reported success.
            if (::setrlimit(RLIMIT_CORE, &no_core) != 0 || ::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
            SettingsFile big("K");
            // 400 characters cannot fit under the limit of 100 bytes, so the save is bound to run
            // into it.
            big.set("A", std::string(400, 'x'));
            out = save_settings_file(path, big);
            return out.empty() ? 1 : 0;
        });
        if (c.ignore_signal) {
            ASSERT_TRUE(WIFEXITED(result.status) && WEXITSTATUS(result.status) == 0) << c.name;
            EXPECT_NE(result.output.find(path.string()), std::string::npos) << result.output;
            EXPECT_NE(result.output.find("File too large"), std::string::npos) << result.output;
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
                << "the temporary file is removed";
        } else {
            ASSERT_TRUE(WIFSIGNALED(result.status) && WTERMSIG(result.status) == SIGXFSZ) << c.name;
            // The old settings file and the unfinished one: a killed process had no chance to
            // clean up.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2)
                << "the killed save's temporary file is left";
        }
        EXPECT_EQ(read_file(path), before) << c.name;
        EXPECT_TRUE(load_settings_file(path).file) << c.name;
        // The next save clears what the killed one left.
        ASSERT_EQ(save_settings_file(path, old_file), "") << c.name;
        // One entry in both cases: the first had nothing left to clear, the second had the killed
        // save's file.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << c.name;
    }
}

// Only what a save made and left is removed: a file of that name whose save still runs
// (it holds the lock), and files that merely look alike, stay.
TEST(SettingsFile, ASaveRemovesOnlyTheTemporaryFilesOfSavesThatAreOver) {
    TempDir dir;
    const auto path = dir.file("1.0.reg");
    // A leftover is a dot, the name of the settings file, ".save-" and exactly ten letters or
    // digits. The rows that stay break one part of that: nine or eleven characters, a hyphen among
    // them, no leading dot, another settings file's name, or another word than "save".
    struct Case {
        const char* name;
        bool removed;
    } cases[] = {
        {".1.0.reg.save-2AFxgm9Qz0", true},  {".1.0.reg.save-0000000000", true},
        {".1.0.reg.save-zzzzzzzzzz", true},  {".1.0.reg.save-2AFxgm9Qz", false},
        {".1.0.reg.save-2AFxgm9Qz00", false}, {".1.0.reg.save-2AF-gm9Qz0", false},
        {"1.0.reg.save-2AFxgm9Qz0", false},  {".2.0.reg.save-2AFxgm9Qz0", false},
        {".1.0.reg.bak-2AFxgm9Qz0", false},
        // A person's own copies, whatever they look like.
        {"1.0.reg.backup", false}, {"1.0.reg.old", false}, {"1.0.reg.2AFxgm", false}, {"1.0.reg.bak", false},
    };
    // No one holds a lock on these, which is what marks their saves as over.
    for (const auto& c : cases) write_file(dir.file(c.name), "left over");
    // A save under way in another process: its file is open and locked.
    write_file(dir.file(".1.0.reg.save-InWork0000"), "being written");
    // A descriptor open for reading is enough for flock. The lock belongs to this open file and
    // not to the process, so it also holds against the save below, which opens the file anew from
    // the same process.
    const int running = ::open(dir.file(".1.0.reg.save-InWork0000").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(running, 0);
    ASSERT_EQ(::flock(running, LOCK_EX), 0);
    // A folder of that name is nothing a save left.
    std::filesystem::create_directory(dir.file(".1.0.reg.save-Folder0000"));

    SettingsFile file("K");
    file.set("A", std::uint32_t{1});
    ASSERT_EQ(save_settings_file(path, file), "");
    // Looks at the rows after a single save, so one save has to clear several leftovers at once.
    for (const auto& c : cases) EXPECT_EQ(std::filesystem::exists(dir.file(c.name)), !c.removed) << c.name;
    EXPECT_TRUE(std::filesystem::exists(dir.file(".1.0.reg.save-InWork0000")));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file(".1.0.reg.save-Folder0000")));
    ::close(running);
    // The close released the lock, so the same file that had to stay a moment ago now counts as
    // left over.
    ASSERT_EQ(save_settings_file(path, file), "");
    EXPECT_FALSE(std::filesystem::exists(dir.file(".1.0.reg.save-InWork0000"))) << "its save is over now";
    EXPECT_TRUE(load_settings_file(path).file);
}

// A saved file is as readable as any new file of the user's: the umask decides, not the
// way the save makes its temporary file.
TEST(SettingsFile, ASavedFileGetsTheModeTheUmaskGivesANewFile) {
    // The mode is 0666 without the bits of the mask: 027 takes write from the group and everything
    // from others, leaving 0640.
    struct Case {
        mode_t umask;
        mode_t mode;
    } cases[] = {{022, 0644}, {002, 0664}, {077, 0600}, {027, 0640}};
    for (const auto& c : cases) {
        TempDir dir;
        const auto path = dir.file("1.0.reg");
        SettingsFile file("K");
        file.set("A", std::uint32_t{1});
        // The mask belongs to the process. It is set after the folder is made and put back before
        // the first ASSERT, since an ASSERT that fails leaves the test at once and would pass the
        // mask on to later tests.
        const mode_t old_mask = ::umask(c.umask);
        const std::string error = save_settings_file(path, file);
        // A second save replaces the file and keeps to the rule too.
        const std::string again = save_settings_file(path, file);
        ::umask(old_mask);
        ASSERT_EQ(error, "") << std::oct << c.umask;
        ASSERT_EQ(again, "") << std::oct << c.umask;
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // 07777 drops the file type but keeps the set-id and sticky bits, so those must be clear
        // too.
        EXPECT_EQ(st.st_mode & 07777, c.mode) << "umask " << std::oct << c.umask;
    }
}

TEST(SettingsFile, PathFollowsTheConfigurationFolder) {
    // A null pointer stands for a variable that is not set. An absolute XDG_CONFIG_HOME wins; an
    // empty or relative one is passed over for ".config" under the home folder, and without a home
    // the path stays relative. The values come in as arguments, so the test leaves the environment
    // alone.
    struct Case {
        const char* name;
        const char* xdg;
        const char* home;
        const char* expected;
    } cases[] = {
        {"XDG_CONFIG_HOME set", "/cfg", "/home/u", "/cfg/K/O/1.0.reg"},
        {"XDG_CONFIG_HOME empty", "", "/home/u", "/home/u/.config/K/O/1.0.reg"},
        {"XDG_CONFIG_HOME unset", nullptr, "/home/u", "/home/u/.config/K/O/1.0.reg"},
        {"XDG_CONFIG_HOME relative", "cfg", "/home/u", "/home/u/.config/K/O/1.0.reg"},
        {"no home at all", nullptr, nullptr, ".config/K/O/1.0.reg"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(settings_file_path(c.xdg, c.home, "K/O/1.0.reg"), c.expected) << c.name;
}

}  // namespace
