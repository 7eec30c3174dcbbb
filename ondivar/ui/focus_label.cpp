/*
 * Ties a caption to whichever control the target function returns: follow() makes it the buddy,
 * while a click asks again and sets the focus itself.
 */
#include "ondivar/ui/focus_label.h"

#include <QMouseEvent>

namespace ondivar::ui {

FocusLabel::FocusLabel(const QString& caption, std::function<QWidget*()> target, QWidget* parent)
    : QLabel(caption, parent), target_(std::move(target)) {
    follow();
}

void FocusLabel::follow() { setBuddy(target_()); }

void FocusLabel::mousePressEvent(QMouseEvent* event) {
    QWidget* w = target_();
    if (w != nullptr && w->isVisible() && w->isEnabled()) w->setFocus(Qt::MouseFocusReason);
    QLabel::mousePressEvent(event);
}

}  // namespace ondivar::ui
