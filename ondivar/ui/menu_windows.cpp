/*
 * Fills the main window's menu hooks with lambdas that capture this object, and takes F1 by two
 * paths: a shortcut for the focused control and an event filter for the menus. Both paths end in
 * the same helper, which passes the topic to the help window. The main window's menus must be
 * built before construction.
 */
#include "ondivar/ui/menu_windows.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>

#include "ondivar/core/help_topics.h"
#include "ondivar/core/settings_store.h"
#include "ondivar/ui/help_context.h"

namespace ondivar::ui {

MenuWindows::MenuWindows(TForm1& form, SettingsStorage* storage,
                         std::function<bool(QWidget*, const QString&, const QString&)> confirm,
                         const std::filesystem::path& program, QString help_book)
    : recsetdlg1(&form),
      Form2(program),
      help(std::move(help_book)),
      form_(&form),
      storage_(storage),
      confirm_(std::move(confirm)) {
    // Windows of their own, not children of the form, so that either may go first; the
    // About box has the window's font, as the record settings dialog takes it.
    Form2.setFont(form.font());
    // Help asked for in the dialog opens beside the dialog, which does not block it.
    recsetdlg1.help = [this](int context) { open_topic(context, recsetdlg1.dialog); };
    form.on_advanced = [this] { Sichern1Click(form_->logic(), recsetdlg1); };
    form.on_uninstall = [this] { Uninstall1Click(); };
    form.on_about = [this] { Form2.ShowModal(); };
    form.on_help_index = [this] { help.command(HELP_FINDER, 0, form_); };
    form.on_destroy = [this] { help.command(HELP_QUIT); };

    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), &form);
    connect(f1, &QShortcut::activated, this, &MenuWindows::F1);
    // The search is recursive, so submenus get the filter too, but a menu added later does not.
    for (QMenu* menu : form.menuBar()->findChildren<QMenu*>()) menu->installEventFilter(this);
}

MenuWindows::~MenuWindows() {
    help.quit();
    // Null if the window went first; otherwise its hooks must be emptied, as they capture this
    // object.
    if (!form_) return;
    form_->on_advanced = form_->on_uninstall = form_->on_about = form_->on_help_index = form_->on_destroy = nullptr;
}

void MenuWindows::F1() {
    QWidget* focused = QApplication::focusWidget();
    // With the focus in another window, or nowhere, the lookup starts at the main window itself.
    const bool inside = focused != nullptr && focused->window() == form_;
    open_topic(help_context_for(inside ? focused : form_.data()), form_);
}

bool MenuWindows::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_F1)
        return QObject::eventFilter(watched, event);
    open_topic(help_context(static_cast<QMenu*>(watched)->activeAction()), form_);
    // Ends the event here, so the menu does not handle the key as well.
    return true;
}

void MenuWindows::Uninstall1Click() {
    // An empty `confirm_` counts as No; with null storage the question still appears, but Yes
    // deletes nothing.
    if (confirm_ && confirm_(form_, QString::fromUtf8(kUninstallText), QString::fromUtf8(kUninstallCaption)) &&
        storage_ != nullptr)
        storage_->remove();
}

void MenuWindows::open_topic(int context, QWidget* asker) {
    // Context 0 means no topic, so the help window stays as it is.
    if (context != 0) help.command(HELP_CONTEXT, context, asker);
}

}  // namespace ondivar::ui
