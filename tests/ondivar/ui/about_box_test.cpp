// The About box: its version line from a program file, the credits below it, and the
// same text each time it is opened.
#include "ondivar/ui/about_box.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace {

using ondivar::ui::TForm2;

// Opens the About box on a program file and checks its fixed layout, its text and how it closes.
// The version line comes from the file named in the constructor, with the credits below it, and
// opening the box again must not add to the text.
TEST(AboutBox, ShowsTheProgramsVersionAboveThirteenCreditLines) {
    TForm2 box(VERSION_PROBE);
    EXPECT_EQ(box.windowTitle(), "About");
    EXPECT_EQ(box.size(), QSize(287, 227));
    EXPECT_TRUE(box.Memo1->isReadOnly());
    EXPECT_EQ(box.Memo1->size(), QSize(257, 161));
    EXPECT_EQ(box.Button1->text(), "Ok");
    const QStringList lines = box.Memo1->toPlainText().split('\n');
    // One version line and thirteen credit lines.
    ASSERT_EQ(lines.size(), 14);
    EXPECT_EQ(lines[0], BUILT_VERSION_LINE);
    EXPECT_EQ(lines.count(QString()), 4) << "four of the credit lines are empty";
    for (const QString& line : lines)
        EXPECT_FALSE(line.contains("Qt 6") && line.contains("ALSA")) << "one thing per line";
    EXPECT_TRUE(box.Memo1->toPlainText().contains("Qt 6"));
    EXPECT_TRUE(box.Memo1->toPlainText().contains("ALSA"));
}

TEST(AboutBox, AProgramWithoutARecordShowsVersionZero) {
    // No such file exists, so the version falls back to 0.0 and the box still opens.
    TForm2 box("/nonexistent/ondivar");
    EXPECT_EQ(box.Memo1->toPlainText().split('\n')[0], "Ondivar Version 0.0");
}

TEST(AboutBox, OkClosesItAndReopeningShowsOneVersionLine) {
    TForm2 box(VERSION_PROBE);
    int shown = 0;
    // Stands in for the modal loop, which would otherwise block the test until a user closed the
    // box.
    box.run_modal = [&](QDialog& dialog) {
        dialog.show();
        ++shown;
        EXPECT_TRUE(dialog.isVisible());
        QTest::keyClick(&dialog, Qt::Key_Return);
        EXPECT_FALSE(dialog.isVisible()) << "Enter presses Ok, which closes the box";
        return dialog.result();
    };
    box.ShowModal();
    box.ShowModal();
    EXPECT_EQ(shown, 2);
    // A second line here would mean that ShowModal appends to the text instead of keeping it.
    EXPECT_EQ(box.Memo1->toPlainText().count("Ondivar Version"), 1);
    EXPECT_EQ(box.Memo1->toPlainText().split('\n').size(), 14);
}

}  // namespace
