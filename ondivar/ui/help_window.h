#pragma once
// The help window: the help book's HTML pages in a browser with Contents, Back and
// Forward. The main window sends it the help commands (help_topics.h): HELP_CONTEXT
// opens a topic, HELP_FINDER the contents, HELP_QUIT closes the window. The book is
// built into the program; a window pointed at a folder without the book says so in
// one sentence instead of a page.
//
// It is a window of its own, apart from the program's dialogs, so that it stays usable
// while one of them runs (the dialogs block only the main window). Close, Esc and
// Ctrl+W close it. It opens beside the window that asked for it, not over or under it.
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

class QPushButton;
class QTextBrowser;

namespace ondivar::ui {

// Where the program's own help book is: the resource folder ":/help".
QString builtin_help_book();

class HelpWindow : public QWidget {
    Q_OBJECT
public:
    // `book`: the folder (or resource folder) that holds the contents page and the topics.
    explicit HelpWindow(QString book = builtin_help_book(), QWidget* parent = nullptr);

    // HELP_CONTEXT with a context number, HELP_FINDER, HELP_QUIT; other commands do
    // nothing. Showing a page shows and raises the window; a window not shown yet is
    // placed beside `asker` (when given), where the user left it otherwise.
    void command(unsigned command, int data = 0, QWidget* asker = nullptr);
    void showContents(QWidget* asker = nullptr);
    void showTopic(int context, QWidget* asker = nullptr);
    // Closes the window if it is open.
    void quit();

    QTextBrowser* browser() const { return browser_; }

private:
    void showPage(const QString& page, QWidget* asker);
    void showSentence(const QString& sentence, QWidget* asker);
    void present(QWidget* asker);

    QString book_;
    QTextBrowser* browser_;
    QPushButton* back_;
    QPushButton* forward_;
};

// Where a window of `size` goes beside `asker` (a frame) on the screen area `available`:
// right of it, else left of it, with `gap` between; where neither side has room, on the
// roomier side made narrower down to `narrowest` width, and failing that as far from
// the asker as the screen allows. Its top is the asker's, moved up as far as needed to
// keep it on the screen.
QRect beside(const QRect& asker, QSize size, const QRect& available, int gap = 8, int narrowest = 360);

}  // namespace ondivar::ui
