#pragma once
// Help contexts of widgets and menu actions: the topic F1 opens. A widget without a
// context of its own takes the nearest enclosing widget's, up to its window; the main
// window's own context is the topic for everything else in it.
class QObject;
class QWidget;

namespace ondivar::ui {

// 0 removes the context.
void set_help_context(QObject* widget_or_action, int context);
// The object's own context, 0 when it has none.
int help_context(const QObject* widget_or_action);
// The context F1 opens with `widget` focused: its own, or that of the nearest enclosing
// widget that has one; 0 when none has (F1 then does nothing).
int help_context_for(const QWidget* widget);

}  // namespace ondivar::ui
