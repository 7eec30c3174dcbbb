#pragma once
// The window's track bars: a QSlider whose tick marks are drawn in the palette's text
// colour, so that they stay visible on a dark palette too (the style's own are a
// fixed faint grey). The groove and the thumb are the style's.
#include <QSlider>

class QStyleOptionSlider;

namespace ondivar::ui {

class TrackBar : public QSlider {
    Q_OBJECT
public:
    explicit TrackBar(QWidget* parent = nullptr, Qt::Orientation orientation = Qt::Horizontal);

    // The colour of the tick marks: the palette's text, halfway to its background.
    QColor tickColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    // How a subclass wants the groove and the thumb drawn; the thumb must stay where
    // the bar's own option puts it, since the ticks and the mouse go by that.
    virtual void adjustDrawing(QStyleOptionSlider&) const {}
};

}  // namespace ondivar::ui
