#pragma once
// The program's icon (packaging/ondivar.svg, built into the program at several sizes)
// on every window it opens.
#include <QIcon>

namespace ondivar::ui {

// The icon at every size it was built at.
QIcon program_icon();

// Makes it the icon of every window that has none of its own, and names the desktop
// entry (ondivar.desktop), through which Wayland desktops find the icon and the name.
void install_program_icon();

}  // namespace ondivar::ui
