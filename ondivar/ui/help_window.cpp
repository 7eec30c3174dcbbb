/*
 * Shows the help book's pages in a window with navigation buttons and works out where on the
 * screen that window goes. A command becomes a page name, through the topic lookup or the contents
 * page, and the file of that name in the book's folder is loaded into the browser. An unknown
 * topic number or a file that is not there becomes a plain sentence instead. Both outcomes end in
 * present, so the user sees a window either way.
 */
#include "ondivar/ui/help_window.h"

#include <algorithm>

#include <QDir>
#include <QKeySequence>
#include <QScreen>
#include <QShortcut>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "ondivar/core/help_topics.h"

namespace ondivar::ui {

QString builtin_help_book() { return QStringLiteral(":/help"); }

QRect beside(const QRect& asker, QSize size, const QRect& available, int gap, int narrowest) {
    // QRect::right() is the last column inside the rectangle, so these are the free columns beside
    // the asker, less the gap. An asker at 0 to 599 on a screen ending at column 1919 leaves 1312,
    // and the window starts at 608.
    const int room_right = available.right() - asker.right() - gap;
    const int room_left = asker.left() - available.left() - gap;
    QRect r(QPoint(), size);
    if (size.width() <= room_right) {
        r.moveLeft(asker.right() + 1 + gap);
    } else if (size.width() <= room_left) {
        r.moveRight(asker.left() - 1 - gap);
    } else if (std::max(room_left, room_right) >= narrowest) {
        // With columns 0 to 1919 available, an asker at 400 to 1399 leaves 392 on the left and 512
        // on the right: a window 560 wide shrinks to 512 and fills 1408 to 1919.
        r.setWidth(std::max(room_left, room_right));
        if (room_right >= room_left) r.moveLeft(asker.right() + 1 + gap);
        else r.moveRight(asker.left() - 1 - gap);
    } else {
        // No room on either side: as far towards the roomier side as the screen goes.
        r.setWidth(std::min(size.width(), available.width()));
        if (room_right >= room_left) r.moveRight(available.right());
        else r.moveLeft(available.left());
    }
    r.setHeight(std::min(size.height(), available.height()));
    // The inner minimum stops at the lowest top that still fits, 600 for a height of 480 on rows 0
    // to 1079. The height has to be limited first, since it goes into that sum.
    r.moveTop(std::max(available.top(), std::min(asker.top(), available.bottom() + 1 - r.height())));
    return r;
}

HelpWindow::HelpWindow(QString book, QWidget* parent)
    : QWidget(parent, Qt::Window), book_(std::move(book)), browser_(new QTextBrowser(this)) {
    setWindowTitle(QStringLiteral("Ondivar Help"));
    // An open help window never keeps the program running after the main window closed.
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(560, 480);
    auto* contents = new QPushButton(QStringLiteral("&Contents"), this);
    back_ = new QPushButton(QStringLiteral("&Back"), this);
    forward_ = new QPushButton(QStringLiteral("&Forward"), this);
    auto* close_button = new QPushButton(QStringLiteral("C&lose"), this);
    // There is no history to move through yet; the browser's signals connected below switch both
    // buttons from here on.
    back_->setEnabled(false);
    forward_->setEnabled(false);
    browser_->setAccessibleName(QStringLiteral("Help page"));
    browser_->setOpenExternalLinks(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(contents);
    buttons->addWidget(back_);
    buttons->addWidget(forward_);
    buttons->addStretch();
    buttons->addWidget(close_button);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(browser_);

    connect(contents, &QPushButton::clicked, this, [this] { showContents(); });
    connect(back_, &QPushButton::clicked, browser_, &QTextBrowser::backward);
    connect(forward_, &QPushButton::clicked, browser_, &QTextBrowser::forward);
    connect(browser_, &QTextBrowser::backwardAvailable, back_, &QPushButton::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forward_, &QPushButton::setEnabled);
    connect(close_button, &QPushButton::clicked, this, &HelpWindow::quit);
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)})
        connect(new QShortcut(keys, this), &QShortcut::activated, this, &HelpWindow::quit);
}

void HelpWindow::command(unsigned command, int data, QWidget* asker) {
    if (command == HELP_CONTEXT) showTopic(data, asker);
    else if (command == HELP_FINDER) showContents(asker);
    else if (command == HELP_QUIT) quit();
}

void HelpWindow::showContents(QWidget* asker) { showPage(QString::fromUtf8(kHelpContentsPage), asker); }

void HelpWindow::showTopic(int context, QWidget* asker) {
    if (const HelpTopic* topic = FindHelpTopic(context)) showPage(QString::fromUtf8(topic->page), asker);
    else showSentence(QStringLiteral("This help book has no topic number %1.").arg(context), asker);
}

// Without WA_DeleteOnClose, close() only hides the window, so the same object can be shown again
// by the next command.
void HelpWindow::quit() { close(); }

void HelpWindow::showPage(const QString& page, QWidget* asker) {
    // For the book ":/help" a page a.html gives ":/help/a.html", which the browser gets as
    // "qrc:/help/a.html".
    const QString path = QDir(book_).filePath(page);
    if (!QFileInfo(path).isFile()) {
        showSentence(QStringLiteral("The help book is missing: %1 was not found.").arg(QDir::toNativeSeparators(path)),
                     asker);
        return;
    }
    // Resource paths (":/...") are qrc: URLs to the browser, so that links between pages work.
    const QUrl url = path.startsWith(QLatin1String(":/")) ? QUrl(QStringLiteral("qrc") + path)
                                                          : QUrl::fromLocalFile(path);
    browser_->setSource(url);
    present(asker);
}

void HelpWindow::showSentence(const QString& sentence, QWidget* asker) {
    browser_->setPlainText(sentence);
    present(asker);
}

void HelpWindow::present(QWidget* asker) {
    if (!isVisible() && asker != nullptr) {
        const QWidget* window = asker->window();
        if (const QScreen* screen = window->screen()) {
            // The frame around our client area, as the asker's frame has it, is kept
            // out of the asker's way too.
            const QMargins frame(geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
                                 frameGeometry().right() - geometry().right(),
                                 frameGeometry().bottom() - geometry().bottom());
            // beside places outer frames but setGeometry takes the client area, so the margins are
            // added to the size and taken off the result.
            const QRect outer = beside(window->frameGeometry(), size().grownBy(frame), screen->availableGeometry());
            setGeometry(outer.marginsRemoved(frame));
        }
    }
    // For a window that is already open show() changes nothing; the two calls after it ask for the
    // front and the keyboard focus.
    show();
    raise();
    activateWindow();
}

}  // namespace ondivar::ui
