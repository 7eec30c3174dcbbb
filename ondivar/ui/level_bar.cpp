#include "ondivar/ui/level_bar.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

namespace ondivar::ui {

LevelBar::LevelBar(QWidget* parent) : QSlider(Qt::Vertical, parent) {
    setInvertedAppearance(true);
    setInvertedControls(true);
}

void LevelBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
    if (tickPosition() != NoTicks) option.subControls |= QStyle::SC_SliderTickmarks;
    // Styles fill the groove from the minimum's end. Drawn as the mirror image of a bar
    // the other way up, the thumb stays where it is and the fill starts at the bottom.
    option.upsideDown = !option.upsideDown;
    option.sliderPosition = option.maximum - (option.sliderPosition - option.minimum);
    option.sliderValue = option.maximum - (option.sliderValue - option.minimum);
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
}

}  // namespace ondivar::ui
