#pragma once
// The dBFS scale beside the level meters: a mark at the edge of every LED, where it
// begins to light, and the level in dBFS at some of them; while the trigger is armed,
// its level marked too (a small triangle at the height a meter would show it). The
// words and the levels are the core's; this widget only draws them.
#include <QWidget>

namespace ondivar::ui {

class LedMeter;

class MeterScale final : public QWidget {
    Q_OBJECT
public:
    // Marks the LEDs of `meter`, whose right-hand side the scale's right edge touches.
    MeterScale(const LedMeter& meter, QWidget* parent);

    // The trigger level (0..32767 of full scale) marked, or none (-1).
    void setTriggerMark(int level);
    int triggerMark() const { return trigger_; }

    // Where a level (0..32767) sits on the scale, in its coordinates.
    int levelY(double level) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const LedMeter& meter_;
    int trigger_ = -1;
};

// A channel's clip lamp above its meter: red while lit, dark otherwise. A click asks
// the logic to put it out (clicked()); it shows only what it is told (setLit).
class ClipLamp final : public QWidget {
    Q_OBJECT
public:
    ClipLamp(const QString& name, QWidget* parent);
    void setLit(bool lit);
    bool lit() const { return lit_; }
    // As a click (assistive technology's press).
    void press() { emit clicked(); }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool lit_ = false;
};

}  // namespace ondivar::ui
