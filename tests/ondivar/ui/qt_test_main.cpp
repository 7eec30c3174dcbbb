// The main of the widget tests: one QApplication on the offscreen platform for all of
// them, with our accessibility installed as the program installs it, and a thread starter
// made first, as the program makes it.
#include <QApplication>

#include <gtest/gtest.h>

#include "ondivar/ui/accessibility.h"
#include "tests/ondivar/ui/clean_threads.h"

namespace ondivar_ui_test {
namespace {
platform::ThreadStarter* starter = nullptr;
}
platform::ThreadStarter& clean_threads() { return *starter; }
}  // namespace ondivar_ui_test

int main(int argc, char** argv) {
    // Before any Qt code, as in the program.
    platform::ThreadStarter clean_threads;
    ondivar_ui_test::starter = &clean_threads;
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ondivar::ui::install_accessibility();
    return RUN_ALL_TESTS();
}
