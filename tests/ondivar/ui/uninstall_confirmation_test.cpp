// The question before the saved settings are deleted: its caption, text and buttons, and
// that only Yes agrees.
#include "ondivar/ui/uninstall_confirmation.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>

namespace {

TEST(UninstallConfirmation, AsksWithYesAndNoAndOnlyYesAgrees) {
    struct Case {
        const char* name;
        QMessageBox::StandardButton press;
        bool agreed;
    } cases[] = {{"Yes", QMessageBox::Yes, true}, {"No", QMessageBox::No, false}};
    for (const auto& c : cases) {
        // The callback takes the place of running the dialog: it is handed the finished box, and
        // the result it returns is what ConfirmUninstall turns into its answer.
        const bool agreed = ondivar::ui::ConfirmUninstall(nullptr, [&](QDialog& dialog) {
            auto& box = static_cast<QMessageBox&>(dialog);
            // show() returns at once, where exec() would wait in its own event loop for a user.
            box.show();
            EXPECT_EQ(box.windowTitle(), "Uninstall") << c.name;
            EXPECT_EQ(box.text(),
                      "You will remove the registry key where the settings were saved.\n"
                      "To uninstall simply delete the program and help files.")
                << c.name;
            EXPECT_EQ(box.standardButtons(), QMessageBox::Yes | QMessageBox::No) << c.name;
            // The click closes the box and sets the result() read next, so it has to come after
            // the checks.
            QTest::mouseClick(box.button(c.press), Qt::LeftButton);
            return box.result();
        });
        EXPECT_EQ(agreed, c.agreed) << c.name;
    }
}

}  // namespace
