#pragma once
// A spin edit: a number field with arrows and a range. Any number may be typed; its
// value is the number in the field limited to the range, or the minimum when the field
// holds no number. A value set by the program, and a typed one when the field is left
// or Enter is pressed, is put back into the field limited to the range, so that 500
// typed into a field of 0 to 127 becomes 127.
#include <QSpinBox>

namespace ondivar::ui {

class SpinEdit : public QSpinBox {
    Q_OBJECT
public:
    explicit SpinEdit(QWidget* parent = nullptr);

    // The value as the field shows it now, also before the field has been left.
    int currentValue() const;

protected:
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
    int valueFromText(const QString& text) const override;
};

}  // namespace ondivar::ui
