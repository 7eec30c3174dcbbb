#pragma once
// The About box TForm2: the version line read from the program file, above the credits.
// It is built once, when the program starts, and only shown and hidden afterwards, so
// reopening it shows the same text.
#include <QDialog>
#include <filesystem>

#include "ondivar/core/version_line.h"
#include "ondivar/ui/modal.h"

class QPlainTextEdit;
class QPushButton;

namespace ondivar::ui {

class TForm2 : public QDialog {
    Q_OBJECT
public:
    // `program`: the file whose version record gives the version line.
    explicit TForm2(const std::filesystem::path& program = kOwnProgramFile, QWidget* parent = nullptr);

    // "&About": shows the box modally; returns when it has been closed.
    void ShowModal();
    // How ShowModal runs the box; tests work it and close it themselves.
    ModalRunner run_modal = exec_modal;

    QPlainTextEdit* Memo1;
    QPushButton* Button1;  // "Ok", the default button; closes the box

private:
    void FormCreate(const std::filesystem::path& program);
};

}  // namespace ondivar::ui
