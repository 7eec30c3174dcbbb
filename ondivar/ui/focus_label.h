#pragma once
// A caption that hands the keyboard focus to its control: Alt with the underlined letter
// (Qt's buddy) or a click on the caption. The control is asked for anew each time, since
// "Le&vel" follows the control mode; a hidden or disabled control is left alone.
#include <QLabel>
#include <functional>

namespace ondivar::ui {

class FocusLabel final : public QLabel {
    Q_OBJECT
public:
    FocusLabel(const QString& caption, std::function<QWidget*()> target, QWidget* parent);
    // Points the mnemonic at the current target again.
    void follow();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::function<QWidget*()> target_;
};

}  // namespace ondivar::ui
