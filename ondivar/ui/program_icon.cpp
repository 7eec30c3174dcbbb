/*
 * Gathers the PNG resources under :/icon that match ondivar-*.png into one QIcon, then sets it
 * application-wide together with the desktop file name.
 */
#include "ondivar/ui/program_icon.h"

#include <QApplication>
#include <QDir>

namespace ondivar::ui {

QIcon program_icon() {
    QIcon icon;
    for (const QString& file : QDir(QStringLiteral(":/icon")).entryList({QStringLiteral("ondivar-*.png")}))
        icon.addFile(QStringLiteral(":/icon/") + file);
    return icon;
}

void install_program_icon() {
    QApplication::setWindowIcon(program_icon());
    QGuiApplication::setDesktopFileName(QStringLiteral("ondivar"));
}

}  // namespace ondivar::ui
