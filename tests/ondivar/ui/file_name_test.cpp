// File names from the command line and the file dialog reach the file system byte for
// byte, also where they are not UTF-8.
#include "ondivar/ui/file_name.h"

#include <gtest/gtest.h>

#include <QFile>
#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

using namespace ondivar::ui;

TEST(FileName, EveryNameComesBackByteForByte) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    static const Case cases[] = {
        {"ASCII", "take.wav"},
        {"UTF-8", "Aufnahme f\xc3\xbcr J\xc3\xbcrgen.wav"},
        {"UTF-8 beyond 16 bits", "take \xf0\x9f\x8e\xa4.wav"},
        {"Latin-1", "take\xe9.wav"},
        {"a lone continuation byte", "a\x80z"},
        {"a cut-off sequence at the end", "take\xc3"},
        {"an overlong slash", "a\xc0\xafz"},
        {"an encoded surrogate", "a\xed\xa0\x80z"},
        {"every high byte", std::string("\x80\x90\xa0\xb0\xc0\xd0\xe0\xf0\xff")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(file_name_bytes(file_name_text(c.bytes)), c.bytes) << c.name;
        EXPECT_EQ(file_name_text(c.bytes).isEmpty(), c.bytes.empty()) << c.name;
    }
    EXPECT_EQ(file_name_text("f\xc3\xbcr"), QString::fromUtf8("f\xc3\xbcr")) << "UTF-8 reads as text";
}

TEST(FileName, AFileChosenInTheDialogIsTheOneOnDiskThoughItsNameIsNotUtf8) {
    test_support::TempDir dir;
    const std::string folder = dir.path().string();
    const std::string file = folder + "/take\xe9.wav";
    std::ofstream(file) << "x";
    // The dialog shows and returns the name as Qt decodes it: U+FFFD for the byte.
    const QString shown = QFile::decodeName(QByteArray::fromStdString(file));
    ASSERT_TRUE(shown.contains(QChar(0xFFFD)));
    EXPECT_EQ(chosen_file_bytes(shown), file);
    // A new name typed there is taken as it is.
    EXPECT_EQ(chosen_file_bytes(QString::fromStdString(folder) + QString::fromUtf8("/neu \xc3\xa9.wav")),
              folder + "/neu \xc3\xa9.wav");
    // One the command line gave comes through the dialog unchanged.
    EXPECT_EQ(chosen_file_bytes(file_name_text(folder + "/new\xe9.wav")), folder + "/new\xe9.wav");
}

}  // namespace
