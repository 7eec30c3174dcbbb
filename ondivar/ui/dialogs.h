#pragma once
// The main window's modal dialogs, as functions that tests replace so that nothing ever
// waits for a person. The defaults show the real message box and file dialog.
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace ondivar::ui {

struct Dialogs {
    // A message box with one OK button.
    std::function<void(QWidget* parent, const QString& text, const QString& caption)> message;
    // The file save dialog for the output file, opened on `current`.
    std::function<std::optional<QString>(QWidget* parent, const QString& current)> choose_file;
    // A question with Yes and No; true for Yes.
    std::function<bool(QWidget* parent, const QString& text, const QString& caption)> confirm;

    // The real dialogs.
    static Dialogs standard();
};

}  // namespace ondivar::ui
