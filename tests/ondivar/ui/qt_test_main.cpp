// The main of the widget tests: one QApplication on the offscreen platform for all of
// them, with our accessibility installed as the program installs it.
#include <QApplication>

#include <gtest/gtest.h>

#include "ondivar/ui/accessibility.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ondivar::ui::install_accessibility();
    return RUN_ALL_TESTS();
}
