#pragma once
// The record settings dialog "Record Settings" (TOKBottomDlg) and the component that
// runs it (Trecsetdlg): the window copies its values into the component, `execute`
// shows the dialog modally and, on OK, leaves the user's choice in the values.
#include <QDialog>
#include <functional>

#include "ondivar/core/record_settings.h"
#include "ondivar/ui/modal.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace ondivar {
class FormLogic;
}

namespace ondivar::ui {

class SpinEdit;

class TOKBottomDlg : public QDialog {
    Q_OBJECT
public:
    explicit TOKBottomDlg(QWidget* parent = nullptr);

    QComboBox* ComboBox1;    // "8 Bit/Sample", "16 Bit/Sample", "24 Bit/Sample", "32 Bit Float/Sample"
    QComboBox* ComboBox2;    // "Mono", "Stereo"
    QComboBox* ComboBox3;    // the sample rate: a list of common rates that takes any text
    QLineEdit* ExtendEdit1;  // ComboBox3's text (sample_rate_field's rule reads it)
    SpinEdit* SpinEdit1;     // max16, 0..32767
    SpinEdit* SpinEdit2;     // max8, 0..127
    SpinEdit* SpinEdit3;     // pre-record, 0..10 seconds ("&Pre-record")
    QComboBox* ComboBox4;    // "File type": "WAV", "Broadcast WAV", "FLAC"
    QCheckBox* CheckBox1;    // "&Label file of the markers" beside each take
    QPushButton* OKBtn;      // default button; first in the tab order
    QPushButton* CancelBtn;  // "Abbrechen", also Esc

    // F1 in the dialog asks for the help topic of the focused control (the dialog's
    // context, since its controls have none of their own).
    std::function<void(int context)> help;
};

class Trecsetdlg : public RecordSettings {
public:
    int HelpContext = 8;
    // The dialog while execute runs, else null.
    TOKBottomDlg* dialog = nullptr;
    // How execute shows the dialog; tests work it and close it themselves.
    ModalRunner run_modal = exec_modal;
    // Where F1 in the dialog goes (the help window's topic); nothing when empty.
    std::function<void(int context)> help;

    // `owner`: the window the dialog belongs to (and takes its font from); may be null.
    explicit Trecsetdlg(QWidget* owner = nullptr) : owner_(owner) {}

    // Shows the dialog on the six values. True on OK, with the user's choice in the
    // values; false on Cancel, Esc or closing, with the values unchanged.
    bool execute();

private:
    QWidget* owner_;
};

// The menu item "&Advanced...": the dialog opens on the window's record settings and
// clip limits; on OK they become the window's, and the format reaches the recorder now,
// or when a running capture has ended.
void Sichern1Click(FormLogic& logic, Trecsetdlg& recsetdlg1);

}  // namespace ondivar::ui
