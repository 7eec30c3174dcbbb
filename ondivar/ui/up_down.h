#pragma once
// Up-down arrows beside a number: two stacked arrow buttons (16 x 24 by default) that
// step a position within a range, wrapping at the ends when asked to. A user's click
// (mouse, Up/Down key, or an assistive technology's action) changes the position and
// then emits clicked(); setting the position from code emits nothing.
#include <QWidget>

namespace ondivar::ui {

class UpDown : public QWidget {
    Q_OBJECT
public:
    enum class Button { Up, Down };
    Q_ENUM(Button)

    // Defaults: range 0..100, position 0, no wrapping. Takes the keyboard focus.
    explicit UpDown(QWidget* parent = nullptr);

    // max is raised to min when below it; the position is clamped again.
    void setRange(int min, int max);
    int minimum() const { return min_; }
    int maximum() const { return max_; }

    // Clamped to the range. Emits nothing.
    void setPosition(int position);
    int position() const { return position_; }

    // With wrapping, Up at the maximum goes to the minimum and Down at the minimum to
    // the maximum; without it the position stays at the end.
    void setWrap(bool wrap);
    bool wrap() const { return wrap_; }

    // What a click on `button` does: step the position by one, then emit clicked().
    void click(Button button);
    // A position chosen by the user (assistive technology sets values this way):
    // clamped, and when it changes, clicked() is emitted with the direction moved.
    void choosePosition(int position);

    QSize sizeHint() const override;  // 16 x 24

signals:
    void clicked(ondivar::ui::UpDown::Button button);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QRect buttonRect(Button button) const;
    void changePosition(int position);  // updates and tells assistive technology

    int min_ = 0;
    int max_ = 100;
    int position_ = 0;
    bool wrap_ = false;
    bool pressed_ = false;
    Button pressed_button_ = Button::Up;
};

}  // namespace ondivar::ui
