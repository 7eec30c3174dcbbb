// The help window and the help book: every topic opens at its page, the contents link
// every page, F1 finds a control's context, and a missing book says so.
#include "ondivar/ui/help_window.h"

#include <gtest/gtest.h>

#include <functional>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QSlider>
#include <QTest>
#include <QTextBrowser>
#include <QComboBox>
#include <QPushButton>

#include "ondivar/core/help_topics.h"
#include "ondivar/ui/help_context.h"
#include "ondivar/ui/record_settings_dialog.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace ondivar::ui;
using ondivar::HELP_CONTEXT;
using ondivar::HELP_FINDER;
using ondivar::HELP_QUIT;

// Opens the help window by command, as the program does, and checks which page it shows, how the
// pages link to each other, and how F1 finds the context number for a control. page_of and
// title_of read the page's file name and title from the browser, so a test compares what was
// really loaded. The later tests cover a missing book, the ways to close the window and where it
// is placed.
QString page_of(const HelpWindow& help) { return help.browser()->source().fileName(); }
QString title_of(const HelpWindow& help) {
    return help.browser()->document()->metaInformation(QTextDocument::DocumentTitle);
}

TEST(HelpWindow, EachContextOpensItsTopicAndTheIndexTheContents) {
    HelpWindow help;
    EXPECT_FALSE(help.isVisible());
    int topics = 0;
    for (const auto& topic : ondivar::HelpTopics()) {
        // The same window serves all topics, so each command also has to replace the page before
        // it.
        help.command(HELP_CONTEXT, topic.context);
        EXPECT_TRUE(help.isVisible()) << topic.context;
        EXPECT_EQ(page_of(help), topic.page) << topic.context;
        EXPECT_EQ(title_of(help), topic.title) << topic.context;
        EXPECT_GT(help.browser()->toPlainText().size(), 300) << topic.context << ": a page a user can learn from";
        ++topics;
    }
    // Guards against an empty or shortened topic list, with which the loop would pass without
    // checking much.
    EXPECT_EQ(topics, 12);
    help.command(HELP_FINDER, 0);
    EXPECT_EQ(page_of(help), ondivar::kHelpContentsPage);
    EXPECT_EQ(title_of(help), "Ondivar Help");
    help.command(HELP_QUIT, 0);
    EXPECT_FALSE(help.isVisible());
}

TEST(HelpWindow, TheBookHasTopicsOnlyForTheWindowsContexts) {
    // Contexts 2, 10 and 11 are gaps. The loop runs from 0 to 16 so that the numbers just outside
    // the used range are tried as well.
    const int used[] = {1, 3, 4, 5, 6, 7, 8, 9, 12, 13, 14, 15};
    for (int context = 0; context <= 16; ++context) {
        const bool has = std::find(std::begin(used), std::end(used), context) != std::end(used);
        EXPECT_EQ(ondivar::FindHelpTopic(context) != nullptr, has) << context;
    }
    HelpWindow help;
    // An unknown number opens the window with a sentence that names it, not a blank page.
    help.command(HELP_CONTEXT, 2);
    EXPECT_EQ(help.browser()->toPlainText(), "This help book has no topic number 2.");
}

TEST(HelpWindow, EveryLinkOfTheBookLeadsToAPageOfItAndTheContentsReachEveryTopic) {
    const QDir book(builtin_help_book());
    const QStringList pages = book.entryList({"*.html"}, QDir::Files);
    // Twelve topic pages and the contents page.
    EXPECT_EQ(pages.size(), 13);
    // The raw string needs its own delimiter, because the pattern contains a bracket followed by a
    // quote, which would end a plain one early.
    const QRegularExpression href(R"re(href="([^"]*)")re");
    QSet<QString> from_contents;
    for (const QString& page : pages) {
        QFile file(book.filePath(page));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << page.toStdString();
        const QString html = QString::fromUtf8(file.readAll());
        for (auto m = href.globalMatch(html); m.hasNext();) {
            const QString target = m.next().captured(1);
            // The whole target must be the name of a page in the book, so a link to the web or to
            // an anchor fails here too.
            EXPECT_TRUE(pages.contains(target)) << page.toStdString() << " links to " << target.toStdString();
            // Only the links of the contents page are collected; a topic reached just from another
            // topic does not count.
            if (page == ondivar::kHelpContentsPage) from_contents.insert(target);
        }
    }
    for (const auto& topic : ondivar::HelpTopics())
        EXPECT_TRUE(from_contents.contains(topic.page)) << topic.page << " is not in the contents";
}

TEST(HelpWindow, AMissingBookIsReportedInOneSentence) {
    // The folder exists but has no pages in it.
    test_support::TempDir empty;
    HelpWindow help(QString::fromStdString(empty.path().string()));
    help.command(HELP_FINDER, 0);
    EXPECT_TRUE(help.isVisible());
    const QString shown = help.browser()->toPlainText();
    EXPECT_TRUE(shown.startsWith("The help book is missing: ")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QString::fromStdString(empty.path().string()))) << shown.toStdString();
    // The folder's path may have dots of its own, so they are counted and two more allowed.
    EXPECT_EQ(shown.count('.'), 1 + QString::fromStdString(empty.path().string()).count('.') + 1)
        << "one sentence: " << shown.toStdString();
}

// A window laid out like the main window: the window has context 1, a panel none, a
// group 12 holding a radio button, and a bar on the panel.
TEST(HelpWindow, F1FindsTheFocusedControlsOwnOrEnclosingContext) {
    QWidget window;
    set_help_context(&window, 1);
    auto* panel = new QWidget(&window);
    auto* group = new QWidget(panel);
    set_help_context(group, 12);
    auto* radio = new QRadioButton("Off", group);
    auto* bar = new QSlider(panel);
    // It has no parent, so the search upwards ends without a number. For the same reason nothing
    // else deletes it, and the test does so at the end.
    auto* other = new QWidget;  // a window of its own without a context
    QAction save("Save");
    set_help_context(&save, 9);
    QAction quit("&Quit");
    EXPECT_EQ(help_context_for(radio), 12);
    // Neither the bar nor its panel has a number, so the window's 1 applies. The radio button
    // above stops at its group's 12.
    EXPECT_EQ(help_context_for(bar), 1);
    EXPECT_EQ(help_context_for(&window), 1);
    EXPECT_EQ(help_context(&save), 9);
    // An action that was given no number reads 0, the same as no context.
    EXPECT_EQ(help_context(&quit), 0);
    EXPECT_EQ(help_context_for(other), 0);
    EXPECT_EQ(help_context_for(nullptr), 0);
    delete other;
}

TEST(HelpWindow, F1InTheRecordSettingsDialogOpensTopic8) {
    HelpWindow help;
    Trecsetdlg recsetdlg1;
    // Sends the dialog's help requests to the window under test.
    recsetdlg1.help = [&](int context) { help.command(HELP_CONTEXT, context); };
    // Replaces the modal loop, so the key press can be sent while the dialog is open and the
    // dialog then closed from here.
    recsetdlg1.run_modal = [](QDialog& dialog) {
        dialog.show();
        dialog.activateWindow();
        // Focus takes effect only in an active window, so wait for that before setting it.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
        auto& dlg = static_cast<TOKBottomDlg&>(dialog);
        dlg.ComboBox2->setFocus();
        // The key goes to a box inside the dialog, so the context has to be found from there.
        QTest::keyClick(dlg.ComboBox2, Qt::Key_F1);
        dialog.reject();
        return dialog.result();
    };
    recsetdlg1.execute();
    EXPECT_TRUE(help.isVisible());
    EXPECT_EQ(page_of(help), "record-settings.html");
}

TEST(HelpWindow, CloseEscAndCtrlWCloseIt) {
    struct Case {
        const char* name;
        std::function<void(HelpWindow&)> close;
    } cases[] = {
        {"the Close button",
         [](HelpWindow& help) {
             // The button is found by its text, and the ampersand that marks its shortcut key is
             // part of that text.
             for (auto* b : help.findChildren<QPushButton*>())
                 if (b->text() == "C&lose") QTest::mouseClick(b, Qt::LeftButton);
         }},
        {"Esc on the page", [](HelpWindow& help) { QTest::keyClick(help.browser(), Qt::Key_Escape); }},
        {"Ctrl+W on the page", [](HelpWindow& help) { QTest::keyClick(help.browser(), Qt::Key_W, Qt::ControlModifier); }},
    };
    for (const Case& c : cases) {
        // A new window for each case, since the one before has been closed.
        HelpWindow help;
        help.command(HELP_FINDER);
        help.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&help)) << c.name;
        // The page has the focus, as when a user is reading, so the keys must work from there and
        // not be swallowed by the browser.
        help.browser()->setFocus();
        c.close(help);
        EXPECT_FALSE(help.isVisible()) << c.name;
    }
}

// The window goes 8 pixels from the asker. On the right that is 100 + 458 + 8 = 566. From 1300 it
// would end at 2326, past 1920, so it goes left to 1300 - 8 - 560 = 732. With an asker from 500 to
// 1500, the left has 492 pixels and the right 412, so it opens on the left, 492 wide.
TEST(HelpWindow, OpensBesideTheWindowThatAskedWithinTheScreen) {
    const QRect screen(0, 0, 1920, 1080);
    const QSize size(560, 480);
    struct Case {
        const char* name;
        QRect asker;
        QRect expected;
    } cases[] = {
        {"room on the right", {100, 100, 458, 456}, {566, 100, 560, 480}},
        {"no room on the right: the left", {1300, 200, 458, 456}, {732, 200, 560, 480}},
        {"neither: the roomier side, narrower", {500, 50, 1000, 300}, {0, 50, 492, 480}},
        {"not even narrower: against the screen's roomier edge", {300, 0, 1400, 300}, {0, 0, 560, 480}},
        {"near the bottom: moved up onto the screen", {100, 900, 458, 100}, {566, 600, 560, 480}},
    };
    // In the fourth case the sides offer only 292 and 212 pixels, so the window keeps its full
    // width and covers part of the asker. In the last, 900 + 480 passes the bottom at 1080, so the
    // top moves up to 600.
    for (const Case& c : cases) EXPECT_EQ(beside(c.asker, size, screen), c.expected) << c.name;
}

}  // namespace
