/*
 * Blocks in the dialog's own exec() and passes on its result.
 */
#include "ondivar/ui/modal.h"

#include <QDialog>

namespace ondivar::ui {

int exec_modal(QDialog& dialog) { return dialog.exec(); }

}  // namespace ondivar::ui
