/*
 * Builds a fixed-size dialog with a read-only text and an Ok button, and fills the text once, in
 * the constructor. Ok accepts the dialog, which hides it but keeps it for the next ShowModal.
 */
#include "ondivar/ui/about_box.h"

#include <QPlainTextEdit>
#include <QPushButton>

namespace ondivar::ui {

namespace {

// Thirteen lines below the version line, four of them empty.
constexpr const char* kCredits[] = {
    "",
    "Ondivar: sound recording with automatic",
    "level control, for Linux.",
    "",
    "Free software under the GNU General",
    "Public License, version 3 or later; it",
    "is provided as is, without any warranty.",
    "",
    "Built on Qt 6, the window toolkit,",
    "and ALSA, the Linux sound system.",
    "",
    "The LED meters, displays and screw panel",
    "are the program's own widgets.",
};
// A forgotten comma would join two literals into one line; the count then stops the build.
static_assert(std::size(kCredits) == 13);

}  // namespace

TForm2::TForm2(const std::filesystem::path& program, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About"));
    setFixedSize(287, 227);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setGeometry(15, 12, 257, 161);
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setAccessibleName(QStringLiteral("About Ondivar"));
    Button1 = new QPushButton(QStringLiteral("Ok"), this);
    Button1->setGeometry(106, 188, 75, 25);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);  // Button1Click
    // Comes last because it writes into Memo1, which must exist by then.
    FormCreate(program);
}

void TForm2::FormCreate(const std::filesystem::path& program) {
    QStringList lines{QString::fromStdString(VersionLine(program))};
    for (const char* line : kCredits) lines << QString::fromUtf8(line);
    Memo1->setPlainText(lines.join(QLatin1Char('\n')));
}

void TForm2::ShowModal() {
    // The box is reused, so the focus may still be in the text from the last time.
    Button1->setFocus();
    run_modal(*this);
}

}  // namespace ondivar::ui
