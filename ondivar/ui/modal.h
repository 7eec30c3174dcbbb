#pragma once
// How the window program runs a modal dialog or message box. The program runs it with
// exec(); a test puts in a function that works the dialog as a user would and closes
// it, so that nothing waits for a user on the offscreen platform.
#include <functional>

class QDialog;

namespace ondivar::ui {

// Shows `dialog` modally and returns its result (QDialog::Accepted, a standard button
// of a message box, ...).
using ModalRunner = std::function<int(QDialog& dialog)>;

// The program's runner: dialog.exec().
int exec_modal(QDialog& dialog);

}  // namespace ondivar::ui
