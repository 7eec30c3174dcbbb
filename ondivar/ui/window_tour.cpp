/*
 * Drives the real window through its states by calling the form's click handlers, and saves a
 * picture in each. The steps build on one another: each state is entered, left to run long enough
 * to show something, photographed and left again before the next. Events are handled only inside
 * run_for(), or wherever the called functions do so themselves.
 */
#include "ondivar/ui/window_tour.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <cstdio>

#include "ondivar/ui/main_window.h"
#include "ondivar/ui/screenshot.h"
#include "ondivar/ui/up_down.h"

namespace ondivar::ui {

namespace {

// Lets the window and the card run for a while, as a user would watch it.
void run_for(int ms) {
    // The clock sets the length, not the number of passes: a pass returns early when no events are
    // waiting.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

void click_arrows(TForm1& form, Control c, int times) {
    // The cast is unchecked, so `c` must name an UpDown of the form.
    auto* arrows = static_cast<UpDown*>(form.control(c));
    for (int i = 0; i < times; ++i) arrows->click(UpDown::Button::Up);
}

}  // namespace

Dialogs tour_dialogs(const QString& file) {
    Dialogs d;
    d.message = [](QWidget*, const QString& text, const QString& caption) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text));
    };
    // The name is captured by value, so the dialogs may outlive the caller's string.
    d.choose_file = [file](QWidget*, const QString&) -> std::optional<QString> { return file; };
    d.confirm = [](QWidget*, const QString&, const QString&) { return false; };
    return d;
}

bool save_window_states(TForm1& form, const QString& dir) {
    FormLogic& logic = form.logic();
    bool ok = save_screenshot(form, dir, "main_window_idle");
    const QPalette light = QApplication::palette();
    QApplication::setPalette(dark_palette());
    // The call stands before `&& ok` so that the picture is still taken after an earlier one
    // failed.
    ok = save_screenshot(form, dir, "main_window_idle-dark") && ok;
    // The palette belongs to the whole application and would otherwise darken the pictures that
    // follow.
    QApplication::setPalette(light);

    logic.BitBtn4Click();
    run_for(700);
    ok = save_screenshot(form, dir, "main_window_monitoring") && ok;
    logic.BitBtn4Click();

    logic.BitBtn2Click();
    click_arrows(form, Control::UpDown2, 3);  // a length of three minutes
    logic.BitBtn1Click();
    run_for(2300);
    ok = save_screenshot(form, dir, "main_window_recording") && ok;
    logic.BitBtn3Click();
    ok = save_screenshot(form, dir, "main_window_saved") && ok;

    logic.BitBtn2Click();
    click_arrows(form, Control::UpDown4, 23);
    click_arrows(form, Control::UpDown3, 59);
    static_cast<QCheckBox*>(form.control(Control::CheckBox2))->setChecked(true);
    logic.BitBtn1Click();
    run_for(300);
    ok = save_screenshot(form, dir, "main_window_waiting") && ok;
    logic.BitBtn3Click();
    // Put back so that the dark recording below does not start from the waiting state's setting.
    static_cast<QCheckBox*>(form.control(Control::CheckBox2))->setChecked(false);

    QApplication::setPalette(dark_palette());
    logic.BitBtn2Click();
    logic.BitBtn1Click();
    run_for(1300);
    ok = save_screenshot(form, dir, "main_window_recording-dark") && ok;
    logic.BitBtn3Click();
    QApplication::setPalette(light);
    return ok;
}

}  // namespace ondivar::ui
