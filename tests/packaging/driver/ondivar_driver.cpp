// A Qt plugin that drives an installed ondivar from inside, so that the program can be
// checked offscreen exactly as it was installed, with no hook in the program itself. Qt
// loads it into the program when QT_QPA_GENERIC_PLUGINS names it:
//   ondivar_driver        waits for the main window, writes its title to standard
//                         output and closes the program;
//   ondivar_driver:help   then also makes the window active, presses F1 on the
//                         "Down only" button, waits for the help window and writes its
//                         page and text.
// Every wait is bounded; a wait that runs out is reported and ends the program with
// status 3.
#include <QAbstractButton>
#include <QApplication>
#include <QGenericPlugin>
#include <QMainWindow>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

constexpr int poll_ms = 50;
constexpr int max_polls = 1200;  // a minute

void say(const QString& line) {
    std::fputs(qPrintable(line + '\n'), stdout);
    std::fflush(stdout);
}

template <class T>
T* find_visible(const std::function<bool(T*)>& wanted) {
    for (QWidget* w : QApplication::allWidgets()) {
        T* t = qobject_cast<T*>(w);
        if (t && t->isVisible() && wanted(t)) return t;
    }
    return nullptr;
}

// Asks find every poll_ms until it returns something, then hands that to next.
template <class T>
void wait_for(const QString& what, std::function<T*()> find, std::function<void(T*)> next,
              int polls = 0) {
    if (T* found = find()) {
        next(found);
        return;
    }
    if (polls >= max_polls) {
        say("driver: gave up waiting for " + what);
        QCoreApplication::exit(3);
        return;
    }
    QTimer::singleShot(poll_ms, qApp, [=] { wait_for<T>(what, find, next, polls + 1); });
}

bool with_help = false;

void close_program() {
    QApplication::closeAllWindows();
    QCoreApplication::quit();
}

void show_help(QTextBrowser* help) {
    say("help: " + help->source().toString());
    say("text: " + help->toPlainText().simplified());
    close_program();
}

void press_f1(QAbstractButton* button) {
    button->setFocus();
    QTest::keyClick(button, Qt::Key_F1);
    wait_for<QTextBrowser>("the help window", [] {
        return find_visible<QTextBrowser>([](QTextBrowser* b) { return !b->toPlainText().isEmpty(); });
    }, show_help);
}

void find_down_only(QWidget*) {
    wait_for<QAbstractButton>("the \"Down only\" button", [] {
        return find_visible<QAbstractButton>(
            [](QAbstractButton* b) { return b->text().remove('&') == "Down only"; });
    }, press_f1);
}

void window_shown(QMainWindow* window) {
    say("window: " + window->windowTitle());
    if (!with_help) {
        close_program();
        return;
    }
    // Keys reach the window's shortcuts only while it is the active window.
    window->activateWindow();
    wait_for<QWidget>("the main window to become active",
                      [] { return QApplication::activeWindow(); }, find_down_only);
}

void start() {
    wait_for<QMainWindow>("the main window", [] {
        return find_visible<QMainWindow>([](QMainWindow*) { return true; });
    }, window_shown);
}

}  // namespace

class OndivarDriver : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "ondivar_driver.json")

public:
    QObject* create(const QString&, const QString& spec) override {
        with_help = spec == "help";
        // Called while the application object is being built: act once its loop runs.
        QTimer::singleShot(0, qApp, &start);
        return new QObject;
    }
};

#include "ondivar_driver.moc"
