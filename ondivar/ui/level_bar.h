#pragma once
// The window's vertical level and trigger bars: position 0 at the top is the highest
// level, so that the arrow keys move the thumb the way they point, and the level a
// position stands for is maximum − position. The groove's fill runs from the bottom
// up to the thumb, so that it shows that level: full at the top, none at the bottom.
#include "ondivar/ui/track_bar.h"

namespace ondivar::ui {

class LevelBar : public TrackBar {
    Q_OBJECT
public:
    explicit LevelBar(QWidget* parent = nullptr);

protected:
    void adjustDrawing(QStyleOptionSlider& option) const override;
};

}  // namespace ondivar::ui
