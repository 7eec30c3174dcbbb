// The window program's dialogs on their own: the record settings dialog, the About box
// (with the version record this program carries, as ondivar does) and a help page.
//   dialog_gallery                    shows them one after the other
//   dialog_gallery --screenshot DIR   writes DIR/record_settings.png, DIR/about.png and
//                                     DIR/help.png, the same on a dark palette
//                                     (*-dark.png), and exits
#include <QApplication>

#include "ondivar/core/help_topics.h"
#include "ondivar/ui/about_box.h"
#include "ondivar/ui/help_window.h"
#include "ondivar/ui/main_window.h"
#include "ondivar/ui/program_icon.h"
#include "ondivar/ui/record_settings_dialog.h"
#include "ondivar/ui/screenshot.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The dialogs as the program shows them: with its icon, and in the window's font,
    // which the record settings dialog takes from its window and the About box is given.
    ondivar::ui::install_program_icon();
    QWidget window;
    window.setFont(ondivar::ui::window_font());
    const QString dir = ondivar::ui::screenshot_dir(app.arguments());
    ondivar::ui::HelpWindow help;

    ondivar::ui::Trecsetdlg recsetdlg1(&window);
    recsetdlg1.max16 = 32000;
    recsetdlg1.max8 = 120;
    recsetdlg1.help = [&](int context) { help.command(ondivar::HELP_CONTEXT, context); };
    ondivar::ui::TForm2 about;
    about.setFont(window.font());
    if (dir.isEmpty()) {
        recsetdlg1.execute();
        about.ShowModal();
        help.command(ondivar::HELP_FINDER);
        return app.exec();
    }

    bool ok = true;
    // Each dialog on the desktop's palette, then on a dark one (*-dark.png).
    const QPalette light = QApplication::palette();
    for (const QString& suffix : {QString(), QStringLiteral("-dark")}) {
        QApplication::setPalette(suffix.isEmpty() ? light : ondivar::ui::dark_palette());
        recsetdlg1.run_modal = [&](QDialog& dialog) {
            ok = ondivar::ui::save_screenshot(dialog, dir, QStringLiteral("record_settings") + suffix) && ok;
            return int(QDialog::Rejected);
        };
        recsetdlg1.execute();
        ok = ondivar::ui::save_screenshot(about, dir, QStringLiteral("about") + suffix) && ok;
        // Another page first: a page takes its link colour from the palette it was read with.
        help.command(ondivar::HELP_FINDER);
        help.command(ondivar::HELP_CONTEXT, 12);
        ok = ondivar::ui::save_screenshot(help, dir, QStringLiteral("help") + suffix) && ok;
    }
    QApplication::setPalette(light);
    return ok ? 0 : 1;
}
