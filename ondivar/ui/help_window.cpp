#include "ondivar/ui/help_window.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "ondivar/core/help_topics.h"

namespace ondivar::ui {

QString builtin_help_book() { return QStringLiteral(":/help"); }

HelpWindow::HelpWindow(QString book, QWidget* parent)
    : QWidget(parent, Qt::Window), book_(std::move(book)), browser_(new QTextBrowser(this)) {
    setWindowTitle(QStringLiteral("Ondivar Help"));
    // An open help window never keeps the program running after the main window closed.
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(560, 480);
    auto* contents = new QPushButton(QStringLiteral("&Contents"), this);
    back_ = new QPushButton(QStringLiteral("&Back"), this);
    forward_ = new QPushButton(QStringLiteral("&Forward"), this);
    back_->setEnabled(false);
    forward_->setEnabled(false);
    browser_->setAccessibleName(QStringLiteral("Help page"));
    browser_->setOpenExternalLinks(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(contents);
    buttons->addWidget(back_);
    buttons->addWidget(forward_);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(browser_);

    connect(contents, &QPushButton::clicked, this, &HelpWindow::showContents);
    connect(back_, &QPushButton::clicked, browser_, &QTextBrowser::backward);
    connect(forward_, &QPushButton::clicked, browser_, &QTextBrowser::forward);
    connect(browser_, &QTextBrowser::backwardAvailable, back_, &QPushButton::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forward_, &QPushButton::setEnabled);
}

void HelpWindow::command(unsigned command, int data) {
    if (command == HELP_CONTEXT) showTopic(data);
    else if (command == HELP_FINDER) showContents();
    else if (command == HELP_QUIT) quit();
}

void HelpWindow::showContents() { showPage(QString::fromUtf8(kHelpContentsPage)); }

void HelpWindow::showTopic(int context) {
    if (const HelpTopic* topic = FindHelpTopic(context)) showPage(QString::fromUtf8(topic->page));
    else showSentence(QStringLiteral("This help book has no topic number %1.").arg(context));
}

void HelpWindow::quit() { close(); }

void HelpWindow::showPage(const QString& page) {
    const QString path = QDir(book_).filePath(page);
    if (!QFileInfo(path).isFile()) {
        showSentence(QStringLiteral("The help book is missing: %1 was not found.").arg(QDir::toNativeSeparators(path)));
        return;
    }
    // Resource paths (":/...") are qrc: URLs to the browser, so that links between pages work.
    const QUrl url = path.startsWith(QLatin1String(":/")) ? QUrl(QStringLiteral("qrc") + path)
                                                          : QUrl::fromLocalFile(path);
    browser_->setSource(url);
    show();
    raise();
    activateWindow();
}

void HelpWindow::showSentence(const QString& sentence) {
    browser_->setPlainText(sentence);
    show();
    raise();
    activateWindow();
}

}  // namespace ondivar::ui
