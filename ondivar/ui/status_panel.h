#pragma once
// The status line under the screw panel: the window's state in words, a further field
// beside it (empty for none), and warning colours when the logic asks for them. It
// shows only what the logic gives it. A screen reader finds the line by its description
// "Status" (its name is the text, and it changes with it); announcements go through an
// alert of their own, so that they are heard as events.
#include <QFrame>
#include <QString>
#include <QStringList>

class QLabel;

namespace ondivar::ui {

class StatusPanel final : public QFrame {
    Q_OBJECT
public:
    explicit StatusPanel(QWidget* parent = nullptr);

    void show_status(const QString& text, const QString& extra, bool warning);
    // Says `text` to a screen reader now.
    void announce(const QString& text);

    QString text() const;
    QString extra() const;
    bool warning() const { return warning_; }
    // The height the line needs for three lines of the window's font: the state in one
    // or two, a readout below.
    static int height_for(const QFont& font);

private:
    void recolour();
    void say_pending();

    QLabel* text_ = nullptr;
    QLabel* extra_ = nullptr;
    QWidget* alert_ = nullptr;
    bool warning_ = false;
    QStringList pending_;  // announcements made in this turn of the loop
};

}  // namespace ondivar::ui
