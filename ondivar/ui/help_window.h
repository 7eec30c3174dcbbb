#pragma once
// The help window: the help book's HTML pages in a browser with Contents, Back and
// Forward. The main window sends it the help commands (help_topics.h): HELP_CONTEXT
// opens a topic, HELP_FINDER the contents, HELP_QUIT closes the window. The book is
// built into the program; a window pointed at a folder without the book says so in
// one sentence instead of a page.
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
    // nothing. Showing a page shows and raises the window.
    void command(unsigned command, int data = 0);
    void showContents();
    void showTopic(int context);
    // Closes the window if it is open.
    void quit();

    QTextBrowser* browser() const { return browser_; }

private:
    void showPage(const QString& page);
    void showSentence(const QString& sentence);

    QString book_;
    QTextBrowser* browser_;
    QPushButton* back_;
    QPushButton* forward_;
};

}  // namespace ondivar::ui
