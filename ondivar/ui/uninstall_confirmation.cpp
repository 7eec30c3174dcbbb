/*
 * Builds the question, hands it to the given runner to be shown, and takes any result other than
 * Yes as a refusal.
 */
#include "ondivar/ui/uninstall_confirmation.h"

#include <QMessageBox>

#include "ondivar/core/settings_store.h"

namespace ondivar::ui {

bool ConfirmUninstall(QWidget* parent, const ModalRunner& run_modal) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(kUninstallCaption), QString::fromUtf8(kUninstallText),
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::Yes);
    return run_modal(box) == QMessageBox::Yes;
}

}  // namespace ondivar::ui
