// The record settings dialog on the offscreen platform, worked as a user works it: what
// it opens with, what typing and the keys do, what OK and Cancel leave behind, and the
// menu item's effect on the window logic.
#include "ondivar/ui/record_settings_dialog.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "audio/recorder.h"
#include "ondivar/ui/spin_edit.h"
#include "tests/ondivar/core/form_rig.h"

namespace {

using namespace ondivar::ui;
using audio::TBPS;
using audio::TChannels;

// Shows the dialog as exec() would, makes it the active window, then lets `work` act.
ModalRunner working(std::function<void(TOKBottomDlg&)> work) {
    // Holds its own copy of `work`, which runs synchronously without a modal event loop. Whatever
    // `work` does to end the dialog, by accept, reject or a key, sets the result returned here.
    return [work](QDialog& dialog) {
        dialog.show();
        dialog.activateWindow();
        // Focus changes and keys in `work` need the dialog to be the active window.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
        work(static_cast<TOKBottomDlg&>(dialog));
        dialog.hide();
        return dialog.result();
    };
}

// Replaces the field's content by keystrokes, so the field's own input rules apply. Delete is a
// step of its own because an empty text sends no keys, and the old content would otherwise stay.
void type_into(QWidget* field, const QString& text) {
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
}

// Starting values that differ from what the tests enter, so an unchanged field shows up. max8 is
// 200 on purpose: it lies above the field's limit of 127 and shows whether a run has written the
// values back.
Trecsetdlg loaded_values() {
    Trecsetdlg d;
    d.samplerate = 22050;
    d.channels = TChannels::Mono;
    d.BitsPerSample = TBPS::_8;
    d.max16 = 30000;
    d.max8 = 200;
    d.prerecord = 4;
    d.filetype = audio::TFileType::BroadcastWav;
    d.labelfile = true;
    return d;
}

TEST(RecordSettingsDialog, OpensOnTheValuesAndEnterConfirmsThemAtOnce) {
    Trecsetdlg d = loaded_values();
    d.run_modal = working([](TOKBottomDlg& dlg) {
        EXPECT_EQ(dlg.windowTitle(), "Record Settings");
        EXPECT_EQ(dlg.size(), QSize(265, 324));
        EXPECT_EQ(dlg.ComboBox1->currentText(), "8 Bit/Sample");
        EXPECT_EQ(dlg.ComboBox2->currentText(), "Mono");
        EXPECT_EQ(dlg.ExtendEdit1->text(), "22050");
        EXPECT_EQ(dlg.SpinEdit1->value(), 30000);
        EXPECT_EQ(dlg.SpinEdit2->value(), 127) << "a max8 of 200 shows as 127";
        EXPECT_EQ(dlg.ComboBox4->currentText(), "Broadcast WAV");
        EXPECT_EQ(dlg.ComboBox4->accessibleName(), "File type");
        EXPECT_TRUE(dlg.CheckBox1->isChecked());
        EXPECT_EQ(QAccessible::queryAccessibleInterface(dlg.CheckBox1)->text(QAccessible::Name),
                  "Label file of the markers");
        EXPECT_EQ(dlg.CancelBtn->text(), "Abbrechen");
        // The OK button has the focus on opening, which is why Enter alone confirms.
        EXPECT_EQ(dlg.focusWidget(), dlg.OKBtn);
        QTest::keyClick(dlg.focusWidget(), Qt::Key_Return);
    });
    ASSERT_TRUE(d.execute());
    EXPECT_EQ(d.samplerate, 22050);
    EXPECT_EQ(d.channels, TChannels::Mono);
    EXPECT_EQ(d.BitsPerSample, TBPS::_8);
    EXPECT_EQ(d.max16, 30000);
    EXPECT_EQ(d.max8, 127) << "and is confirmed as 127";
    EXPECT_EQ(d.filetype, audio::TFileType::BroadcastWav);
    EXPECT_TRUE(d.labelfile);
    // The pointer to the dialog is null again once execute() has returned.
    EXPECT_EQ(d.dialog, nullptr);
}

TEST(RecordSettingsDialog, TypedValuesAreReadByTheFieldsRules) {
    // The rate and the two limits follow different rules. A rate up to 192000 is taken as typed,
    // so 70000 stays 70000, while 200000 keeps its low 16 bits: 200000 - 3 * 65536 = 3392. Limits
    // are clamped instead: 40000 becomes 32767 and 500 becomes 127. An empty field gives 0 in
    // both.
    struct Case {
        const char* name;
        QString rate, max16, max8;
        std::uint32_t samplerate;
        std::int32_t want_max16, want_max8;
    } cases[] = {
        {"22050", "22050", "32000", "120", 22050, 32000, 120},
        {"70000", "70000", "0", "0", 70000, 0, 0},
        {"the start of a listed rate is not completed to it", "4410", "0", "0", 4410, 0, 0},
        {"beyond 192000 the low 16 bits", "200000", "0", "0", 3392, 0, 0},
        {"an empty rate is 0", "", "1", "1", 0, 1, 1},
        {"a fraction is cut", "11025.9", "100", "50", 11025, 100, 50},
        {"limits beyond their ranges", "8000", "40000", "500", 8000, 32767, 127},
        {"empty limits are their minimum", "8000", "", "", 8000, 0, 0},
    };
    for (const auto& c : cases) {
        Trecsetdlg d = loaded_values();
        d.run_modal = working([&](TOKBottomDlg& dlg) {
            // Index 1 is 16 bits here and Stereo in the next box. Both differ from the loaded 8
            // bits and Mono, so the checks below show that the choices were read.
            dlg.ComboBox1->setCurrentIndex(1);
            dlg.ComboBox2->setCurrentIndex(1);
            type_into(dlg.ExtendEdit1, c.rate);
            type_into(dlg.SpinEdit1, c.max16);
            type_into(dlg.SpinEdit2, c.max8);
            // The focus has not left this field since the typing, so its text, such as "500", must
            // be limited on the way to confirmation.
            QTest::keyClick(dlg.SpinEdit2, Qt::Key_Return);  // Enter in the field confirms
        });
        ASSERT_TRUE(d.execute()) << c.name;
        EXPECT_EQ(d.samplerate, c.samplerate) << c.name;
        EXPECT_EQ(d.BitsPerSample, TBPS::_16) << c.name;
        EXPECT_EQ(d.channels, TChannels::Stereo) << c.name;
        EXPECT_EQ(d.max16, c.want_max16) << c.name;
        EXPECT_EQ(d.max8, c.want_max8) << c.name;
    }
}

// A rate can come from the list in ComboBox3 or be typed in ExtendEdit1, and both end up in
// samplerate. The indexes are positions in the lists: width 2 is 24 bits and 3 is float, rate 8 is
// 96000 and 10 is 192000.
TEST(RecordSettingsDialog, OffersTheWiderSamplesAndAListOfRatesBesideTheTypedOne) {
    struct Case {
        const char* name;
        int width_item;
        int rate_item;  // -1: the rate is typed
        TBPS bits;
        std::uint32_t samplerate;
    } cases[] = {
        {"24 bits at 96 kHz from the list", 2, 8, TBPS::_24, 96000},
        {"float at 192 kHz from the list", 3, 10, TBPS::_32F, 192000},
        {"24 bits at a typed 1 Hz", 2, -1, TBPS::_24, 1},
    };
    for (const auto& c : cases) {
        Trecsetdlg d = loaded_values();
        d.run_modal = working([&](TOKBottomDlg& dlg) {
            // A failed ASSERT leaves only this lambda. The dialog is then hidden and execute()
            // still returns to the test.
            ASSERT_EQ(dlg.ComboBox1->count(), 4) << c.name;
            EXPECT_EQ(dlg.ComboBox1->itemText(2), "24 Bit/Sample");
            EXPECT_EQ(dlg.ComboBox1->itemText(3), "32 Bit Float/Sample");
            EXPECT_EQ(dlg.ComboBox3->itemText(5), "44100");
            dlg.ComboBox1->setCurrentIndex(c.width_item);
            // Negative means no list entry. The typed "1" shows that very low rates are accepted
            // and not completed to a listed one.
            if (c.rate_item >= 0) dlg.ComboBox3->setCurrentIndex(c.rate_item);
            else type_into(dlg.ExtendEdit1, "1");
            QTest::mouseClick(dlg.OKBtn, Qt::LeftButton);
        });
        ASSERT_TRUE(d.execute()) << c.name;
        EXPECT_EQ(d.BitsPerSample, c.bits) << c.name;
        EXPECT_EQ(d.samplerate, c.samplerate) << c.name;
    }
    // And it opens on them.
    Trecsetdlg d = loaded_values();
    // The opposite direction: values set beforehand must appear in the dialog, including a width
    // that is not 8 or 16 bits.
    d.BitsPerSample = TBPS::_32F;
    d.samplerate = 176400;
    d.run_modal = working([](TOKBottomDlg& dlg) {
        EXPECT_EQ(dlg.ComboBox1->currentText(), "32 Bit Float/Sample");
        EXPECT_EQ(dlg.ExtendEdit1->text(), "176400");
        dlg.reject();
    });
    EXPECT_FALSE(d.execute());
}

// Clamping waits until the field is left: "500" stays visible while it is being typed, and Tab
// turns it into "127".
TEST(RecordSettingsDialog, ALimitTypedBeyondItsRangeIsLimitedWhenTheFieldIsLeft) {
    Trecsetdlg d = loaded_values();
    d.run_modal = working([](TOKBottomDlg& dlg) {
        type_into(dlg.SpinEdit2, "500");
        EXPECT_EQ(dlg.SpinEdit2->text(), "500") << "typing is not refused";
        QTest::keyClick(dlg.SpinEdit2, Qt::Key_Tab);
        EXPECT_NE(dlg.focusWidget(), dlg.SpinEdit2);
        EXPECT_EQ(dlg.SpinEdit2->text(), "127");
        dlg.reject();
    });
    EXPECT_FALSE(d.execute());
}

TEST(RecordSettingsDialog, CancelEscAndClosingChangeNothing) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, as the lambdas below capture nothing.
        void (*end)(TOKBottomDlg&);
    } cases[] = {
        {"Abbrechen", [](TOKBottomDlg& dlg) { QTest::mouseClick(dlg.CancelBtn, Qt::LeftButton); }},
        {"Esc", [](TOKBottomDlg& dlg) { QTest::keyClick(dlg.focusWidget(), Qt::Key_Escape); }},
        {"closing the window", [](TOKBottomDlg& dlg) { dlg.close(); }},
    };
    for (const auto& c : cases) {
        Trecsetdlg d = loaded_values();
        d.run_modal = working([&](TOKBottomDlg& dlg) {
            dlg.ComboBox1->setCurrentIndex(1);
            type_into(dlg.ExtendEdit1, "8000");
            type_into(dlg.SpinEdit1, "5");
            // Ends the dialog only after three fields have been changed, so there is something
            // that could wrongly be kept.
            c.end(dlg);
        });
        EXPECT_FALSE(d.execute()) << c.name;
        EXPECT_EQ(d.samplerate, 22050) << c.name;
        EXPECT_EQ(d.BitsPerSample, TBPS::_8) << c.name;
        EXPECT_EQ(d.max16, 30000) << c.name;
        // Opening the dialog shows 200 as 127, but that value is written back only on
        // confirmation, so after a cancel the 200 is still there.
        EXPECT_EQ(d.max8, 200) << c.name << ": not even limited";
    }
}

// The range is 0 to 10: a typed 25 gives 10, and an empty field gives 0.
TEST(RecordSettingsDialog, PreRecordSitsBelowTheClipLimitsWithItsOwnLabelMnemonicAndRange) {
    struct Case {
        const char* name;
        QString typed;
        std::int32_t want;
    } cases[] = {
        {"none", "0", 0},
        {"the longest", "10", 10},
        {"beyond the range", "25", 10},
        {"empty is none", "", 0},
    };
    for (const auto& c : cases) {
        Trecsetdlg d = loaded_values();
        d.run_modal = working([&](TOKBottomDlg& dlg) {
            EXPECT_EQ(dlg.SpinEdit3->value(), 4) << "opens on the value";
            EXPECT_GT(dlg.SpinEdit3->y(), dlg.SpinEdit2->y()) << "below the clip limits";
            EXPECT_LT(dlg.SpinEdit3->geometry().bottom(), dlg.OKBtn->y()) << "above the buttons";
            EXPECT_EQ(dlg.SpinEdit3->accessibleName(), "Pre-record");
            // The label is looked up through its buddy, the field that its mnemonic moves the
            // focus to. This proves the link that Alt+P relies on as well as the text.
            QLabel* label = nullptr;
            for (QLabel* l : dlg.findChildren<QLabel*>())
                if (l->buddy() == dlg.SpinEdit3) label = l;
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->text(), "&Pre-record");
            // Moves the focus elsewhere first, so that finding it on SpinEdit3 can only be the
            // work of Alt+P.
            dlg.OKBtn->setFocus();
            QTest::keyClick(&dlg, Qt::Key_P, Qt::AltModifier);
            EXPECT_EQ(dlg.focusWidget(), dlg.SpinEdit3) << "Alt+P";
            type_into(dlg.SpinEdit3, c.typed);
            QTest::keyClick(dlg.SpinEdit3, Qt::Key_Return);
        });
        ASSERT_TRUE(d.execute()) << c.name;
        EXPECT_EQ(d.prerecord, c.want) << c.name;
        // The field for max8 was not touched, yet its loaded 200 comes back as 127, since
        // confirming writes back every limit as shown.
        EXPECT_EQ(d.max8, 127) << c.name;
    }
    Trecsetdlg d = loaded_values();
    d.run_modal = working([](TOKBottomDlg& dlg) {
        type_into(dlg.SpinEdit3, "7");
        dlg.reject();
    });
    EXPECT_FALSE(d.execute());
    EXPECT_EQ(d.prerecord, 4) << "Cancel changes nothing";
}

// F1 is pressed once on the control focused at opening and once in SpinEdit1. Both must ask for
// context 8, so the topic belongs to the dialog and not to the single field.
TEST(RecordSettingsDialog, F1AsksForTheDialogsHelpTopic) {
    Trecsetdlg d = loaded_values();
    std::vector<int> asked;
    d.help = [&](int context) { asked.push_back(context); };
    d.run_modal = working([](TOKBottomDlg& dlg) {
        QTest::keyClick(dlg.focusWidget(), Qt::Key_F1);
        dlg.SpinEdit1->setFocus();
        QTest::keyClick(dlg.SpinEdit1, Qt::Key_F1);
        dlg.reject();
    });
    d.execute();
    EXPECT_EQ(asked, (std::vector<int>{8, 8}));
}

// Goes through Sichern1Click, which fills the dialog from the window logic, runs it, and on
// confirmation passes the values to both the recorder and the settings.
TEST(RecordSettingsDialog, TheMenuItemGivesTheWindowTheConfirmedFormatAndLimits) {
    ondivar_test::FormRig rig(ondivar_test::manual_card(platform::sim::SignalKind::ramp));
    // Left at its defaults, so the values checked on opening must come from the window logic.
    Trecsetdlg recsetdlg1;
    recsetdlg1.run_modal = working([](TOKBottomDlg& dlg) {
        EXPECT_EQ(dlg.ExtendEdit1->text(), "44100") << "the window's format";
        EXPECT_EQ(dlg.SpinEdit1->value(), 32000) << "the window's limits";
        EXPECT_EQ(dlg.SpinEdit2->value(), 120);
        EXPECT_EQ(dlg.SpinEdit3->value(), 0) << "no pre-record by default";
        EXPECT_FALSE(dlg.CheckBox1->isChecked()) << "no label file by default";
        // Index 0 is Mono. The sample width and max16 are left alone and must come out unchanged,
        // as 16 bits and 32000.
        dlg.ComboBox2->setCurrentIndex(0);
        type_into(dlg.ExtendEdit1, "22050");
        type_into(dlg.SpinEdit2, "100");
        type_into(dlg.SpinEdit3, "2");
        QTest::mouseClick(dlg.CheckBox1, Qt::LeftButton);
        dlg.accept();
    });
    Sichern1Click(rig.logic, recsetdlg1);
    // A reference, so the check after the second run reads the recorder's current rate and not a
    // copy from the first.
    const audio::TRecorder& r = rig.logic.Audio1().Recorder();
    EXPECT_EQ(r.SampleRate(), 22050);
    EXPECT_EQ(r.Channels(), TChannels::Mono);
    EXPECT_EQ(r.BitsPerSample(), TBPS::_16);
    EXPECT_EQ(rig.logic.settings().samplerate, 22050);
    // The settings hold these choices as numbers: 0 for Mono, and 1 for the ticked label file box.
    EXPECT_EQ(rig.logic.settings().Channels, 0);
    EXPECT_EQ(rig.logic.settings().max8, 100);
    EXPECT_EQ(rig.logic.settings().max16, 32000);
    EXPECT_EQ(rig.logic.settings().Prerecord, 2);
    EXPECT_EQ(rig.logic.settings().Labelfile, 1);

    // Second run on the same object: 8000 is typed and then cancelled, so the 22050 and 100
    // confirmed in the first run must remain.
    recsetdlg1.run_modal = working([](TOKBottomDlg& dlg) {
        type_into(dlg.ExtendEdit1, "8000");
        dlg.reject();
    });
    Sichern1Click(rig.logic, recsetdlg1);
    EXPECT_EQ(r.SampleRate(), 22050) << "Cancel changes nothing";
    EXPECT_EQ(rig.logic.settings().samplerate, 22050);
    EXPECT_EQ(rig.logic.settings().max8, 100);
}

}  // namespace
