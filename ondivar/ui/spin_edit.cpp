/*
 * Accepts numbers outside the range while they are typed and limits them when they are read or
 * corrected. fixup and currentValue both go through valueFromText, so they agree on the result.
 */
#include "ondivar/ui/spin_edit.h"

#include <QLineEdit>
#include <algorithm>

namespace ondivar::ui {

SpinEdit::SpinEdit(QWidget* parent) : QSpinBox(parent) {
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
}

int SpinEdit::currentValue() const { return valueFromText(lineEdit()->text()); }

QValidator::State SpinEdit::validate(QString& input, int&) const {
    const QString text = input.trimmed();
    if (text.isEmpty() || text == QLatin1String("-") || text == QLatin1String("+"))
        return QValidator::Intermediate;
    bool ok = false;
    const qlonglong v = text.toLongLong(&ok);
    if (!ok) return QValidator::Invalid;
    // Out of range is Intermediate, not Invalid, since Invalid would refuse the keystroke.
    return v >= minimum() && v <= maximum() ? QValidator::Acceptable : QValidator::Intermediate;
}

void SpinEdit::fixup(QString& input) const { input = QString::number(valueFromText(input)); }

int SpinEdit::valueFromText(const QString& text) const {
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok);
    if (!ok) return minimum();
    // Limited in 64 bits before the cast, so 3000000000 gives the maximum instead of wrapping.
    return static_cast<int>(std::clamp<qlonglong>(v, minimum(), maximum()));
}

}  // namespace ondivar::ui
