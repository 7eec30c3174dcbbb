#pragma once
// Makes our own widgets readable and operable by assistive technology (a screen
// reader, or a test robot through AT-SPI), as Qt's standard widgets already are:
//   - LedMeter:   a progress bar whose value is the position, with value-change events;
//   - LedDisplay: static text that reads as shown ("03:07"), with text-change events;
//   - UpDown:     a spin box with a settable value and Increase/Decrease actions, which
//                 act as the user's clicks (the widget then emits clicked()).
// Each takes its name from the widget's accessibleName() and its description from
// accessibleDescription() or the tooltip.
namespace ondivar::ui {

// Call once at program start, after the QApplication exists; repeated calls do nothing.
void install_accessibility();

}  // namespace ondivar::ui
