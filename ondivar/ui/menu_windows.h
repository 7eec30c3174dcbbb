#pragma once
// The windows that the main window's menu and F1 open, attached to a TForm1 through its
// menu hooks: "&Advanced..." runs the record settings dialog, "Uninstall" asks and then
// deletes the saved settings, "&About" shows the About box (built now, with the version
// line of the program file), "&Index" and F1 open the help window, and the window's end
// closes the help window.
//
// F1 opens the topic of the focused control, or of the enclosing control or window that
// has a context; on a highlighted menu item, that item's topic, and nothing for an item
// without one.
#include <QObject>
#include <QPointer>
#include <filesystem>
#include <functional>

#include "ondivar/core/settings_storage.h"
#include "ondivar/ui/about_box.h"
#include "ondivar/ui/help_window.h"
#include "ondivar/ui/main_window.h"
#include "ondivar/ui/record_settings_dialog.h"

namespace ondivar::ui {

class MenuWindows : public QObject {
    Q_OBJECT
public:
    // `storage`: what Uninstall deletes (may be null); `confirm`: the Yes/No question
    // (the window's Dialogs::confirm); `program`: the file the About box's version line
    // comes from; `help_book`: where the help pages are.
    MenuWindows(TForm1& form, SettingsStorage* storage,
                std::function<bool(QWidget*, const QString&, const QString&)> confirm,
                const std::filesystem::path& program = kOwnProgramFile, QString help_book = builtin_help_book());
    ~MenuWindows() override;

    Trecsetdlg recsetdlg1;
    TForm2 Form2;
    HelpWindow help;

    // F1: the help topic for what has the focus in the window.
    void F1();

protected:
    // F1 on a highlighted item of the window's menus.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Uninstall1Click();
    void open_topic(int context, QWidget* asker);

    QPointer<TForm1> form_;
    SettingsStorage* storage_;
    std::function<bool(QWidget*, const QString&, const QString&)> confirm_;
};

}  // namespace ondivar::ui
