#include "ondivar/ui/screenshot.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>

#include <cstdio>

namespace ondivar::ui {

QString screenshot_dir(const QStringList& arguments) {
    const auto at = arguments.indexOf(QStringLiteral("--screenshot"));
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
        const QPixmap big = shot.scaled(shot.size() * zoom, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        ok = write(big, QDir(dir).filePath(QStringLiteral("%1-x%2.png").arg(name).arg(zoom))) && ok;
    }
    return ok;
}

}  // namespace ondivar::ui
