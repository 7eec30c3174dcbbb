#include "ondivar/ui/status_panel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QTimer>

namespace ondivar::ui {

namespace {

// Warning colours that read on light and dark palettes alike: dark text on amber.
const QColor kWarningBack(255, 204, 0);
const QColor kWarningText(0, 0, 0);

// An alert of no size: its name is the last announcement. A screen reader hears an
// alert that is shown and one whose name changes.
class AlertWidget final : public QWidget {
public:
    explicit AlertWidget(QWidget* parent) : QWidget(parent) {
        setObjectName("Announcement");
        setFixedSize(1, 1);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
};

class AccessibleAlert final : public QAccessibleWidget {
public:
    explicit AccessibleAlert(QWidget* w) : QAccessibleWidget(w, QAccessible::AlertMessage) {}
};

QAccessibleInterface* alert_factory(const QString&, QObject* object) {
    if (object != nullptr && object->objectName() == QLatin1String("Announcement") && object->isWidgetType())
        return new AccessibleAlert(static_cast<QWidget*>(object));
    return nullptr;
}

}  // namespace

StatusPanel::StatusPanel(QWidget* parent) : QFrame(parent) {
    static const bool installed = (QAccessible::installFactory(alert_factory), true);
    (void)installed;
    setObjectName("StatusLine");
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    setAutoFillBackground(true);
    // The state's words take the width (two lines when they must wrap); a readout beside
    // them goes below, so that neither squeezes the other into a narrow column.
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(4, 1, 4, 1);
    layout->setHorizontalSpacing(8);
    layout->setVerticalSpacing(0);
    text_ = new QLabel(this);
    text_->setObjectName("StatusText");
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    text_->setTextFormat(Qt::PlainText);
    text_->setAccessibleDescription("Status");
    extra_ = new QLabel(this);
    extra_->setObjectName("StatusExtra");
    extra_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    extra_->setTextFormat(Qt::PlainText);
    extra_->setAccessibleDescription("Status detail");
    extra_->hide();
    alert_ = new AlertWidget(this);
    layout->addWidget(text_, 0, 0);
    layout->addWidget(extra_, 1, 0);
    layout->addWidget(alert_, 0, 1, 2, 1);
    layout->setColumnStretch(0, 1);
    layout->setRowStretch(0, 1);
}

int StatusPanel::height_for(const QFont& font) { return 3 * QFontMetrics(font).lineSpacing() + 6; }

void StatusPanel::show_status(const QString& text, const QString& extra, bool warning) {
    if (text_->text() != text) text_->setText(text);
    if (extra_->text() != extra) extra_->setText(extra);
    extra_->setVisible(!extra.isEmpty());
    if (warning_ != warning) {
        warning_ = warning;
        recolour();
    }
}

void StatusPanel::announce(const QString& text) {
    // A screen reader reads the alert's name when the event reaches it, later: what is
    // said in one turn of the loop is said as one text, so that nothing is overwritten
    // before it was read.
    if (pending_.isEmpty()) QTimer::singleShot(0, this, [this] { say_pending(); });
    pending_ << text;
}

void StatusPanel::say_pending() {
    const QString text = pending_.join(QLatin1Char(' '));
    pending_.clear();
    alert_->setAccessibleName(text);  // sends the name's change
    QAccessibleEvent shown(alert_, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

QString StatusPanel::text() const { return text_->text(); }

QString StatusPanel::extra() const { return extra_->text(); }

void StatusPanel::recolour() {
    // Only the two roles are set while warning; everything else, and everything once
    // the warning is over, follows the window's palette.
    if (!warning_) {
        setPalette(QPalette());
        return;
    }
    QPalette p;
    p.setColor(QPalette::Window, kWarningBack);
    p.setColor(QPalette::WindowText, kWarningText);
    setPalette(p);
}

}  // namespace ondivar::ui
