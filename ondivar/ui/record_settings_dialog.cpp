/*
 * Builds the record settings form at fixed positions and carries values between it, the Trecsetdlg
 * component and the logic's settings. Sichern1Click copies the settings into the component,
 * execute fills a new form from them, runs it and reads the controls back only on acceptance, and
 * the component's values are then stored in the logic. Combo box positions stand for enum ordinals
 * in both directions, so items may not be reordered on their own.
 */
#include "ondivar/ui/record_settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <algorithm>
#include <memory>

#include "ondivar/core/form_logic.h"
#include "ondivar/core/sample_rate_field.h"
#include "ondivar/ui/help_context.h"
#include "ondivar/ui/spin_edit.h"

namespace ondivar::ui {

namespace {

// A label at the left of a row and its control at the right, named for assistive
// technology by the label's text.
template <typename W>
W* row(QDialog* dialog, int y, const QString& text) {
    auto* control = new W(dialog);
    control->setGeometry(112, y, 137, 21);
    // The ampersand only marks the shortcut letter: "&Pre-record" is announced as "Pre-record".
    control->setAccessibleName(QString(text).remove('&'));
    auto* label = new QLabel(text, dialog);
    label->setGeometry(16, y + 4, 90, 13);
    // With a buddy set, the label's shortcut (Alt+P for "&Pre-record") moves the focus to the
    // control.
    label->setBuddy(control);
    return control;
}

}  // namespace

TOKBottomDlg::TOKBottomDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Record Settings"));
    setFixedSize(265, 324);
    // Modal to the window it belongs to only, so that the help window that F1 opens
    // stays usable beside it; a dialog of no window blocks them all.
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);

    // The buttons come first so that OK is first in the tab order and has the focus.
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    CancelBtn = new QPushButton(QStringLiteral("Abbrechen"), this);
    OKBtn->setGeometry(48, 284, 75, 25);
    CancelBtn->setGeometry(142, 284, 75, 25);
    OKBtn->setDefault(true);

    ComboBox1 = row<QComboBox>(this, 16, QStringLiteral("Bits/Sample"));
    ComboBox1->addItems({QStringLiteral("8 Bit/Sample"), QStringLiteral("16 Bit/Sample"),
                         QStringLiteral("24 Bit/Sample"), QStringLiteral("32 Bit Float/Sample")});
    ComboBox2 = row<QComboBox>(this, 48, QStringLiteral("Channels"));
    ComboBox2->addItems({QStringLiteral("Mono"), QStringLiteral("Stereo")});
    ComboBox3 = row<QComboBox>(this, 80, QStringLiteral("Samplerate"));
    ComboBox3->setEditable(true);
    // A rate typed is read, not added to the list.
    ComboBox3->setInsertPolicy(QComboBox::NoInsert);
    // Nor completed: "4410" must not become 44100 behind the user's back.
    ComboBox3->setCompleter(nullptr);
    for (int rate : {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000})
        ComboBox3->addItem(QString::number(rate));
    // Only an editable combo box has a line edit, so this must follow setEditable(true); before it
    // the pointer would be null.
    ExtendEdit1 = ComboBox3->lineEdit();
    ExtendEdit1->setAccessibleName(QStringLiteral("Samplerate"));
    ExtendEdit1->setAlignment(Qt::AlignRight);
    SpinEdit1 = row<SpinEdit>(this, 112, QStringLiteral("Max16"));
    SpinEdit1->setRange(0, 32767);
    SpinEdit2 = row<SpinEdit>(this, 144, QStringLiteral("Max8"));
    SpinEdit2->setRange(0, 127);
    SpinEdit3 = row<SpinEdit>(this, 176, QStringLiteral("&Pre-record"));
    SpinEdit3->setRange(kPrerecordMin, kPrerecordMax);
    // Narrower, for its unit beside it.
    SpinEdit3->setGeometry(112, 176, 80, 21);
    auto* seconds = new QLabel(QStringLiteral("seconds"), this);
    seconds->setGeometry(198, 180, 62, 13);
    // In audio::TFileType's order.
    ComboBox4 = row<QComboBox>(this, 208, QStringLiteral("File type"));
    for (const auto type : {audio::TFileType::Wav, audio::TFileType::BroadcastWav, audio::TFileType::Flac})
        ComboBox4->addItem(QString::fromUtf8(audio::FileTypeName(type)));
    CheckBox1 = new QCheckBox(QStringLiteral("&Label file of the markers"), this);
    CheckBox1->setGeometry(16, 244, 233, 17);
    CheckBox1->setToolTip(QStringLiteral("Writes the markers of each take (level steps, trigger, lost input) "
                                         "beside it as a tab-separated label file"));

    // Each call puts its second widget right behind its first, so the chain is built from front to
    // back. CancelBtn was created second and would otherwise follow OK directly; the last call
    // moves it to the end.
    setTabOrder(OKBtn, ComboBox1);
    setTabOrder(ComboBox1, ComboBox2);
    setTabOrder(ComboBox2, ComboBox3);
    setTabOrder(ComboBox3, SpinEdit1);
    setTabOrder(SpinEdit1, SpinEdit2);
    setTabOrder(SpinEdit2, SpinEdit3);
    setTabOrder(SpinEdit3, ComboBox4);
    setTabOrder(ComboBox4, CheckBox1);
    setTabOrder(CheckBox1, CancelBtn);
    OKBtn->setFocus();

    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(f1, &QShortcut::activated, this, [this] {
        // With no focused child the dialog itself is asked for its context. A context of 0 or an
        // empty help function leaves F1 without effect.
        const QWidget* focused = focusWidget();
        if (int context = help_context_for(focused ? focused : this); context != 0 && help) help(context);
    });
}

bool Trecsetdlg::execute() {
    // The form is owned here even when owner_ is its Qt parent: its destructor takes it off the
    // parent's child list, so it is not deleted twice.
    auto form = std::make_unique<TOKBottomDlg>(owner_);
    dialog = form.get();
    dialog->ComboBox2->setCurrentIndex(channels == audio::TChannels::Stereo ? 1 : 0);
    dialog->ComboBox1->setCurrentIndex(static_cast<int>(BitsPerSample));
    dialog->ExtendEdit1->setText(QString::number(samplerate));
    dialog->SpinEdit1->setValue(max16);  // both limited to their ranges
    dialog->SpinEdit2->setValue(max8);
    dialog->SpinEdit3->setValue(prerecord);
    dialog->ComboBox4->setCurrentIndex(static_cast<int>(filetype));
    dialog->CheckBox1->setChecked(labelfile);
    set_help_context(dialog, HelpContext);
    dialog->help = help;
    // The dialog's own centre is the offset from its top left corner to its middle, so subtracting
    // it centres the dialog. On a work area of 1920x1040 at 0,0 the centre is (959, 519), the
    // 265x324 dialog's is (132, 161), and it moves to (827, 358).
    if (const QScreen* screen = owner_ ? owner_->screen() : QGuiApplication::primaryScreen())
        dialog->move(screen->availableGeometry().center() - dialog->rect().center());

    const bool ok = run_modal(*dialog) == QDialog::Accepted;
    if (ok) {
        const std::string text = dialog->ExtendEdit1->text().toStdString();
        // The rate is read from the text, not from the list's index, because a typed rate is never
        // added to the list. The decimal point is that of the default locale.
        samplerate = SampleRateFromField(text, QLocale().decimalPoint().toStdString());
        channels = dialog->ComboBox2->currentIndex() == 1 ? audio::TChannels::Stereo : audio::TChannels::Mono;
        // The items are in the order of the widths' ordinals.
        BitsPerSample = static_cast<audio::TBPS>(std::clamp(dialog->ComboBox1->currentIndex(), 0, 3));
        // currentValue() reads the text as it stands, so a number that was typed but not yet
        // committed by leaving the field counts too, limited to the range.
        max16 = dialog->SpinEdit1->currentValue();
        max8 = dialog->SpinEdit2->currentValue();
        prerecord = dialog->SpinEdit3->currentValue();
        filetype = static_cast<audio::TFileType>(dialog->ComboBox4->currentIndex());
        labelfile = dialog->CheckBox1->isChecked();
    }
    // Cleared while the form still exists; it is destroyed on return, and the public pointer must
    // not outlive it.
    dialog = nullptr;
    return ok;
}

void Sichern1Click(FormLogic& logic, Trecsetdlg& recsetdlg1) {
    // Assigns the RecordSettings part only, so the component keeps its owner, its runner and its
    // help function.
    static_cast<RecordSettings&>(recsetdlg1) = RecordSettingsOf(logic.settings());
    recsetdlg1.HelpContext = 8;
    const bool confirmed = recsetdlg1.execute();
    // Runs after a cancel as well: execute has then left the values as they were copied in above.
    // It must come before the notification below, so that the logic finds the new values in its
    // settings.
    StoreRecordSettings(recsetdlg1, logic.settings());
    if (confirmed) logic.record_settings_changed();
}

}  // namespace ondivar::ui
