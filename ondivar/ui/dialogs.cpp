#include "ondivar/ui/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace ondivar::ui {

Dialogs Dialogs::standard() {
    Dialogs d;
    d.message = [](QWidget* parent, const QString& text, const QString& caption) {
        QMessageBox::information(parent, caption, text, QMessageBox::Ok);
    };
    d.choose_file = [](QWidget* parent, const QString& current) -> std::optional<QString> {
        QFileDialog dialog(parent, QString::fromUtf8("Dateinahme für Aufnahme"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilters({"Wave-Datei (*.wav)", "Alle Dateien (*)"});
        dialog.setDefaultSuffix("wav");
        // Qt's own dialog, so that it looks and behaves alike everywhere (and can be
        // driven through assistive technology); it asks before replacing a file.
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        if (!current.isEmpty()) dialog.selectFile(current);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        return dialog.selectedFiles().front();
    };
    d.confirm = [](QWidget* parent, const QString& text, const QString& caption) {
        return QMessageBox::question(parent, caption, text, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    };
    return d;
}

}  // namespace ondivar::ui
