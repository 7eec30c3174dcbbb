#pragma once
// A four-digit seven-segment display with a colon after the second digit, for
// minutes:seconds and hours:minutes. It holds a real number, whole part before the
// colon and hundredths after it: 3.07 shows "03:07". Digits 10 x 15 pixels, their
// segments one pixel wide on each side of the centre line with bevelled ends, on a
// grey background inside a lowered bevel and a single border.
// Painting allocates nothing; a value that shows the same digits repaints nothing.
#include <QColor>
#include <QString>
#include <QWidget>

#include <array>

namespace ondivar::ui {

class LedDisplay : public QWidget {
    Q_OBJECT
public:
    explicit LedDisplay(QWidget* parent = nullptr);

    // Shown as the whole part (its last two digits, 0 for negative values) and the
    // fraction rounded to hundredths: 7.05 shows "07:05", 3.999 shows "04:00".
    // Tells assistive technology when the shown text changes.
    void setValue(double value);
    double value() const { return value_; }
    // What the display shows, e.g. "03:07".
    QString text() const;

    // Lit segments; unlit ones are a faint version of this colour. Default RGB 0, 255, 0.
    void setLedColor(const QColor& color);
    QColor ledColor() const { return on_; }
    // Default grey, RGB 128, 128, 128.
    void setBackgroundColor(const QColor& color);
    QColor backgroundColor() const { return background_; }

    QSize sizeHint() const override;  // 73 x 24

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    static constexpr int kDigits = 4;
    static constexpr int kSegments = 7;
    // A segment is a centre line with a shorter line on each side: bevelled ends.
    using Segment = std::array<QRect, 3>;

    void layoutSegments();
    void updateColors();

    double value_ = 0.0;
    std::array<int, kDigits> digits_{};
    QColor on_{0, 255, 0};
    QColor off_;
    QColor background_{128, 128, 128};
    std::array<std::array<Segment, kSegments>, kDigits> segments_{};  // laid out on resize
    std::array<QRect, 2> colon_{};
};

}  // namespace ondivar::ui
