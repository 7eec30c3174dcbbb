#include "ondivar/ui/level_bar.h"

#include <QStyleOptionSlider>

namespace ondivar::ui {

LevelBar::LevelBar(QWidget* parent) : TrackBar(parent, Qt::Vertical) {
    setInvertedAppearance(true);
    setInvertedControls(true);
}

void LevelBar::adjustDrawing(QStyleOptionSlider& option) const {
    // Styles fill the groove from the minimum's end. Drawn as the mirror image of a bar
    // the other way up, the thumb stays where it is and the fill starts at the bottom.
    option.upsideDown = !option.upsideDown;
    option.sliderPosition = option.maximum - (option.sliderPosition - option.minimum);
    option.sliderValue = option.maximum - (option.sliderValue - option.minimum);
}

}  // namespace ondivar::ui
