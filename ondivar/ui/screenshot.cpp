/*
 * Finds the target directory of the --screenshot option, writes pictures of widgets there as PNG
 * files and supplies a dark palette for them. save_screenshot grabs the widget once and derives
 * the enlarged picture from that same grab, so both show the same state. A failed step is reported
 * on standard error and makes the result false.
 */
#include "ondivar/ui/screenshot.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>

#include <cstdio>

namespace ondivar::ui {

QString screenshot_dir(const QStringList& arguments) {
    const auto at = arguments.indexOf(QStringLiteral("--screenshot"));
    // The first "--screenshot" counts; as the last argument it has no directory behind it and
    // gives the same empty string as no option.
    return at >= 0 && at + 1 < arguments.size() ? arguments[at + 1] : QString();
}

namespace {

bool write(const QPixmap& pixmap, const QString& path) {
    if (pixmap.save(path, "PNG")) return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

}  // namespace

bool save_screenshot(QWidget& widget, const QString& dir, const QString& name, int zoom) {
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(dir));
        return false;
    }
    if (!widget.isVisible()) widget.show();
    QApplication::processEvents();
    const QPixmap shot = widget.grab();
    bool ok = write(shot, QDir(dir).filePath(name + QStringLiteral(".png")));
    if (zoom > 1) {
        // At zoom 3 each pixel becomes a 3x3 block, so a 265x324 grab turns into 795x972.
        const QPixmap big = shot.scaled(shot.size() * zoom, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        // write() stands before && so that the enlarged file is attempted even when the plain one
        // failed.
        ok = write(big, QDir(dir).filePath(QStringLiteral("%1-x%2.png").arg(name).arg(zoom))) && ok;
    }
    return ok;
}

QPalette dark_palette() {
    QPalette p;
    const QColor window(53, 53, 53), base(35, 35, 35), text(230, 230, 230), disabled(127, 127, 127);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Light, QColor(80, 80, 80));
    p.setColor(QPalette::Midlight, QColor(66, 66, 66));
    p.setColor(QPalette::Mid, QColor(44, 44, 44));
    p.setColor(QPalette::Dark, QColor(25, 25, 25));
    p.setColor(QPalette::Shadow, QColor(20, 20, 20));
    p.setColor(QPalette::Link, QColor(42, 130, 218));
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::PlaceholderText, disabled);
    // setColor without a group sets the role for every group, so the disabled colours must come
    // after the calls above or be overwritten.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    return p;
}

}  // namespace ondivar::ui
