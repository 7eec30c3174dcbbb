#include "ondivar/ui/help_context.h"

#include <QVariant>
#include <QWidget>

namespace ondivar::ui {

namespace {
// The property the main window gives its controls and menu items.
constexpr const char* kProperty = "helpContext";
}

void set_help_context(QObject* object, int context) { object->setProperty(kProperty, context); }

int help_context(const QObject* object) { return object ? object->property(kProperty).toInt() : 0; }

int help_context_for(const QWidget* widget) {
    for (; widget != nullptr; widget = widget->isWindow() ? nullptr : widget->parentWidget())
        if (int context = help_context(widget)) return context;
    return 0;
}

}  // namespace ondivar::ui
