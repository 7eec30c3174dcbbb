#pragma once
// The question "Uninstall" asks before it deletes the saved settings: a message box
// with the buttons Yes and No.
#include "ondivar/ui/modal.h"

class QWidget;

namespace ondivar::ui {

// True when the user answered Yes.
bool ConfirmUninstall(QWidget* parent, const ModalRunner& run_modal = exec_modal);

}  // namespace ondivar::ui
