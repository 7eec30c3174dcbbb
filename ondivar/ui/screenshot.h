#pragma once
// Pictures of windows for people to look at: `PROGRAM --screenshot DIR` renders the
// program's windows into DIR/NAME.png and exits (scripts/screenshots.sh runs it on the
// offscreen platform).
#include <QPalette>
#include <QString>
#include <QStringList>

class QWidget;

namespace ondivar::ui {

// The DIR of "--screenshot DIR" among `arguments`, or an empty string.
QString screenshot_dir(const QStringList& arguments);

// Shows `widget` if it is hidden, lets pending layouts and paints settle, and writes
// what it shows to DIR/NAME.png; with `zoom` above 1 also DIR/NAME-xZOOM.png, enlarged
// without smoothing so that single pixels can be judged. Says on standard error why
// a file could not be written, and returns false then.
bool save_screenshot(QWidget& widget, const QString& dir, const QString& name, int zoom = 1);

// A dark palette, as a desktop's dark colour scheme (qt6ct's, KDE's Breeze Dark) gives
// the program: for pictures of the windows on one.
QPalette dark_palette();

}  // namespace ondivar::ui
