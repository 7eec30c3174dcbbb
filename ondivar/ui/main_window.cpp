/*
 * Builds the recorder's fixed-size window and stands between its Qt widgets and FormLogic. Widget
 * signals and timer ticks call handlers on logic_, which is given the window as its view; the view
 * methods at the end find a widget by its Control index in widgets_. The order of construction
 * matters: timers and controls first, then logic_, then the signal connections, then FormCreate().
 * The close button, a termination signal and the end of the desktop session each finish a running
 * recording, and closing_ sends messages to standard error meanwhile.
 */
#include "ondivar/ui/main_window.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSessionManager>
#include <QEvent>
#include <QSlider>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <utility>

#include "ondivar/ui/file_name.h"
#include "ondivar/ui/focus_label.h"
#include "ondivar/ui/glyphs.h"
#include "ondivar/ui/led_display.h"
#include "ondivar/ui/led_meter.h"
#include "ondivar/ui/level_bar.h"
#include "ondivar/ui/meter_scale.h"
#include "ondivar/ui/status_panel.h"
#include "ondivar/ui/title_colour.h"
#include "ondivar/ui/track_bar.h"
#include "ondivar/ui/screw_panel.h"
#include "ondivar/ui/up_down.h"
#include "platform/message_loop.h"

namespace ondivar::ui {

namespace {

// Milliseconds, indexed like timers_ and the ticks table in bind_events(), so all three must keep
// the same order.
constexpr int kIntervals[4] = {25, 5000, 500, 250};
// One spelling of the dynamic property's name, shared by the window, the menu items and the
// controls. An item with no help number lacks the property altogether.
constexpr const char* kHelpContext = "helpContext";
constexpr int kCaptionGap = 6;  // between a caption and its list

// Accessible names must not contain the mnemonic mark: "LED-&Meter" becomes "LED-Meter". Every
// ampersand goes, so a caption meant to show one would lose it here. The argument is a copy, and
// the caller's text stays as it was.
QString strip_mnemonic(QString caption) { return caption.remove('&'); }

// The parent owns the new widget. It is not entered in widgets_ here: each caller stores it under
// its Control, and as() finds nothing usable for a control until that is done.
template <class W>
W* place(QWidget* parent, Control c, int x, int y, int w, int h) {
    auto* widget = new W(parent);
    widget->setObjectName(control_name(c));
    widget->setGeometry(x, y, w, h);
    return widget;
}

void hint(QWidget* w, const QString& text) { w->setToolTip(text); }

// Captions take the width their text needs, as the window's labels size themselves, so
// that a font wider than the classic one still shows every letter; boxes and buttons
// with text grow the same way, never shrink.
void fit_width(QWidget* w) {
    const int needed = w->sizeHint().width();
    if (needed > w->width()) w->resize(needed, w->height());
}

// The title "Ondivar", green where that reads well on the palette's background
// (title_colour.h), also after the desktop's palette changes.
class TitleLabel final : public QLabel {
public:
    TitleLabel(const QString& text, QWidget* parent) : QLabel(text, parent) { recolour(); }

protected:
    void changeEvent(QEvent* event) override {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::PaletteChange) recolour();
    }

private:
    void recolour() {
        // Worked out from the Window colour, which this function leaves alone, so the pass that
        // setPalette() triggers arrives at the same answer and ends at the test below.
        const QColor wanted = title_colour(palette().color(QPalette::Window));
        if (palette().color(QPalette::WindowText) == wanted) return;  // our own change comes back here
        QPalette p = palette();
        p.setColor(QPalette::WindowText, wanted);
        setPalette(p);
    }
};

// Styles that draw a group box's title above its frame (Fusion) leave less room inside
// than one that draws it on the frame: the buttons move down below the frame's top and
// the box grows by as much, so that the title and the frame clear the first button.
void clear_title(QGroupBox* box) {
    // Only widgets already in the box are measured, so this has to run after the last button has
    // been placed.
    const auto buttons = box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    int first = box->height();
    for (const QWidget* b : buttons) first = std::min(first, b->y());
    // With the first button at y 16 and contents starting at 20, the shift is 20 + 1 - 16 = 5:
    // buttons at 16 and 40 move to 21 and 45, and a box 65 high becomes 70. A style that leaves
    // enough room gives zero or less, and nothing moves.
    const int shift = box->contentsRect().top() + 1 - first;
    if (shift <= 0) return;
    for (QWidget* b : buttons) b->move(b->x(), b->y() + shift);
    box->resize(box->width(), box->height() + shift);
}

}  // namespace

QFont window_font() {
    const QString classic = "MS Sans Serif";
    // Asked for by name only when it is installed; otherwise Qt would substitute a font of its own
    // choosing instead of the desktop's general one.
    QFont font = QFontDatabase::families().contains(classic) ? QFont(classic)
                                                             : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(8);
    return font;
}

// An unchecked cast: W must be the class the control was placed as, or a base of it. QSlider
// serves for the level bars and QAbstractButton for radio buttons and check boxes alike.
template <class W>
W* TForm1::as(Control c) const {
    return static_cast<W*>(widgets_[static_cast<std::size_t>(c)]);
}

TForm1::TForm1(platform::SoundSystem& sound, const Clock& clock, SettingsStorage* storage, Dialogs dialogs)
    : dialogs_(std::move(dialogs)) {
    setWindowTitle("Ondivar");
    setFont(window_font());
    // The window's own size, and below it the status line's.
    setFixedSize(458, 456 + StatusPanel::height_for(font()));
    setProperty(kHelpContext, 1);
    // Created but not started; start_timer() does that on request. They have to exist before
    // FormLogic, which may ask for them through the view.
    for (int i = 0; i < 4; ++i) {
        timers_[i] = new QTimer(this);
        timers_[i]->setInterval(kIntervals[i]);
    }
    // The menu comes before the controls, because build_controls() ends by filling the Record menu
    // made here.
    build_menu();
    build_controls();
    // FormLogic gets this window as its view, so every control it may touch is in widgets_ by now.
    logic_ = std::make_unique<FormLogic>(sound, *this, clock, storage);
    // Connected before FormCreate(), so that a change FormCreate() makes to a slider or radio
    // button runs its handler as a later change would.
    bind_events();
    logic_->FormCreate();
    // FormCreate() may have chosen another control mode, and the "Level" caption has to point at
    // that mode's slider.
    follow_control_mode();
    watch_platform_messages();
}

TForm1::~TForm1() {
    // Called first, while logic_ and the controls are all still there for the callee to use.
    if (on_destroy) on_destroy();
    // The tick handlers go through logic_, so the ticks end before it is destroyed. It is
    // destroyed in this body, not with the members, so that the widgets it reports to still exist.
    for (QTimer* t : timers_) t->stop();
    // The components stop a running recording and finish its file as they go.
    logic_.reset();
}

// Looks through all descendants by object name and returns null for an unknown one. The names
// given in build_menu() and build_controls() are therefore keys, and renaming one breaks its
// lookup.
QLabel* TForm1::caption_label(const char* name) const { return findChild<QLabel*>(name); }

QAction* TForm1::action(const char* name) const { return findChild<QAction*>(name); }

void TForm1::build_menu() {
    // A help number of 0 means that the item has none. The callback is copied into the connection,
    // since the std::function passed in is gone once the item has been built.
    const auto item = [this](QMenu* menu, const char* name, const QString& text, int help,
                             std::function<void()> run) {
        QAction* a = menu->addAction(text);
        a->setObjectName(name);
        if (help != 0) a->setProperty(kHelpContext, help);
        connect(a, &QAction::triggered, this, [run] { run(); });
        return a;
    };
    QMenu* file = menuBar()->addMenu("&File");
    file->setObjectName("Datei");
    item(file, "Beenden1", "&Quit", 0, [this] { close(); });
    QMenu* options = menuBar()->addMenu("&Options");
    options->setObjectName("eee");
    // The on_ callbacks are tested when the item is chosen, not now, so they can be set after the
    // window is built; an unset one makes the item do nothing.
    item(options, "Sichern1", "&Advanced...", 8, [this] {
        if (on_advanced) on_advanced();
    });
    QAction* save = item(options, "Sichern2", "Save", 9, [this] { logic_->Sichern2Click(); });
    save->setShortcut(QKeySequence(Qt::Key_F2));
    save->setShortcutContext(Qt::WindowShortcut);
    item(options, "Uninstall1", "Uninstall", 14, [this] {
        if (on_uninstall) on_uninstall();
    });
    // Left empty here, because its items mirror buttons that do not exist yet. build_controls()
    // finds the menu again by its object name.
    QMenu* record = menuBar()->addMenu("&Record");
    record->setObjectName("Aufnahme1");
    QMenu* help = menuBar()->addMenu("&Help");
    help->setObjectName("ddd");
    item(help, "Index1", "&Index", 0, [this] {
        if (on_help_index) on_help_index();
    });
    item(help, "ber1", "&About", 0, [this] {
        if (on_about) on_about();
    });
}

namespace {

// Keeps a menu item enabled exactly while its button (or box) is.
class FollowEnabled final : public QObject {
public:
    FollowEnabled(QWidget* control, QAction* action) : QObject(action), action_(action) {
        action->setEnabled(control->isEnabled());
        control->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::EnabledChange) action_->setEnabled(static_cast<QWidget*>(watched)->isEnabled());
        // Watches without consuming, so that the control still handles its own change and
        // repaints.
        return false;
    }

private:
    QAction* action_;
};

}  // namespace

// Every item acts by clicking its button, so a menu choice or shortcut takes the same path into
// FormLogic as the mouse. The buttons must be in widgets_ before this is called.
void TForm1::build_record_menu(QMenu* record) {
    const auto item = [&](const char* name, const QString& text, const QKeySequence& keys, Control button) {
        QAction* a = record->addAction(text);
        a->setObjectName(name);
        a->setShortcut(keys);
        a->setShortcutContext(Qt::WindowShortcut);
        auto* b = as<QAbstractButton>(button);
        new FollowEnabled(b, a);
        // The button pointer is captured by value, because the references this helper uses end
        // with the function while the connection lives on.
        connect(a, &QAction::triggered, this, [b] {
            if (b->isEnabled()) b->click();
        });
        return a;
    };
    item("Monitor1", "&Monitor input", QKeySequence(Qt::CTRL | Qt::Key_M), Control::BitBtn4);
    item("Start1", "&Start recording", QKeySequence(Qt::CTRL | Qt::Key_R), Control::BitBtn1);
    item("Stop1", "S&top", QKeySequence(Qt::CTRL | Qt::Key_Period), Control::BitBtn3);
    record->addSeparator();
    // The box "Start at": ticked and unticked from here as by a click on it.
    QAction* start_at = item("StartAt1", "Start &at", QKeySequence(Qt::CTRL | Qt::Key_T), Control::CheckBox2);
    start_at->setCheckable(true);
    auto* box = as<QCheckBox>(Control::CheckBox2);
    // Keeps the tick right when the program changes the box too. setChecked() on an action does
    // not emit triggered, so this cannot click the box back. The connection below runs after the
    // one made by item(): with the box off, the action ticks itself, the click ticks the box, and
    // both agree. If the box is disabled, no click happens and the action's tick is put back.
    connect(box, &QCheckBox::toggled, start_at, &QAction::setChecked);
    // A triggered checkable action has toggled itself already; the box's click sets it again.
    connect(start_at, &QAction::triggered, this, [start_at, box] { start_at->setChecked(box->isChecked()); });
}

// Runs late in build_controls(), since positions here are taken from the panel and from both
// meters.
void TForm1::build_status_and_scale() {
    auto* client = centralWidget();
    // The same height the constructor added to the window's size; the two have to agree, or the
    // line would be cut off or leave a gap.
    const int height = StatusPanel::height_for(font());
    status_ = new StatusPanel(client);
    // The panel runs from y 112 to 400, so the status line starts at 405, with the panel's left
    // edge and width.
    status_->setGeometry(8, panel_->geometry().bottom() + 5, panel_->width(), height);

    auto* left = as<LedMeter>(Control::LEDMeter1);
    scale_ = new MeterScale(*left, panel_);
    // Fills the space up to the left meter: from x 58 to 88, which is 30 pixels wide.
    scale_->setGeometry(58, 40, left->x() - 58, 160);
    const QString names[2] = {"Left clip", "Right clip"};
    const QWidget* meters[2] = {left, control(Control::LEDMeter2)};
    // The index is the channel, 0 for left and 1 for right, as in set_clip_indicator() and
    // clip_indicator_clicked().
    for (int c = 0; c < 2; ++c) {
        clip_lamps_[c] = new ClipLamp(names[c], panel_);
        clip_lamps_[c]->setObjectName(c == 0 ? "ClipLamp1" : "ClipLamp2");
        // The meters start at 88 and 104. Moving the second lamp one pixel right puts the lamps at
        // 88 to 103 and 105 to 120, with a gap of one pixel between them.
        clip_lamps_[c]->setGeometry(meters[c]->x() + (c == 0 ? 0 : 1), 42, 16, 5);
    }
}

void TForm1::show_trigger_level() {
    auto* bar = as<QSlider>(Control::TrackBar3);
    // The bar has its highest level at position 0, so the level is what remains of 1000: position
    // 250 means level 750, and the starting position 1000 means level 0.
    const int level = 1000 - bar->value();
    char words[32];
    level_dbfs_text(level, words, sizeof words);
    bar->setToolTip(QStringLiteral("Wait until this level is exceeded (%1)").arg(QString::fromLatin1(words)));
    // With the trigger off, -1 is passed, which lies outside the levels 0 to 1000.
    scale_->setTriggerMark(checked(Control::CheckBox1) ? level : -1);
}

void TForm1::build_controls() {
    auto* client = new QWidget(this);
    // The main window now owns the client area and places it below the menu bar, so the
    // coordinates used from here do not count the menu's height.
    setCentralWidget(client);
    auto& w = widgets_;
    const auto at = [](Control c) { return static_cast<std::size_t>(c); };

    auto* title = new TitleLabel("Ondivar", client);
    title->setObjectName("Label2");
    title->setGeometry(168, 0, 99, 20);
    QFont title_font = font();
    title_font.setPixelSize(16);
    title_font.setBold(true);
    title->setFont(title_font);

    // The lists are placed with their right edge at 88 + 353 = 441, which is also where the panel
    // ends (8 + 433). Their left edge is only provisional and is settled once the captions are
    // measured.
    const auto list = [&](Control c, int y, int rows, int help, const QString& tip, const QString& description) {
        auto* box = place<QComboBox>(client, c, 88, y, 353, 21);
        box->setEditable(false);
        box->setMaxVisibleItems(rows);
        box->setProperty(kHelpContext, help);
        hint(box, tip);
        box->setAccessibleDescription(description);
        w[at(c)] = box;
    };
    list(Control::ComboBox1, 32, 10, 3, "Select the meter (refer to wave data=don't use the soundcard's meter)",
         "LED-Meter");
    list(Control::ComboBox2, 56, 4, 4, "Select the recording device (wavemapper=Win's default)", "Record Device");
    list(Control::ComboBox3, 80, 10, 5, "Select the input the level control should refer to", "Level Control");

    // The target is a function and not a widget, so that a caption can lead to a different control
    // later, as "Level" does.
    const auto caption = [&](QWidget* parent, const char* name, const QString& text, int x, int y, int width,
                             std::function<QWidget*()> target) {
        auto* label = new FocusLabel(text, std::move(target), parent);
        label->setObjectName(name);
        label->setGeometry(x, y, width, 13);
        label->setAccessibleName(strip_mnemonic(text));
        fit_width(label);
        return label;
    };
    const std::pair<QLabel*, Control> list_captions[] = {
        {caption(client, "Label3", "LED-&Meter", 8, 40, 51, [this] { return control(Control::ComboBox1); }),
         Control::ComboBox1},
        {caption(client, "Label4", "Record &Device", 8, 64, 72, [this] { return control(Control::ComboBox2); }),
         Control::ComboBox2},
        {caption(client, "Label5", "&Level Control", 8, 88, 62, [this] { return control(Control::ComboBox3); }),
         Control::ComboBox3},
    };
    // Each caption's text on the line of its list's text, and the lists clear of the
    // widest caption (a font wider than the classic one makes "Record Device" longer
    // than the 80 pixels before the lists); the lists keep their right edge.
    int lists_left = 88;
    // A caption 72 wide at x 8 needs 8 + 72 + 6 = 86, so the lists stay at 88. One 90 wide needs
    // 104, and all three lists then start there with a width of 441 - 104 = 337.
    for (const auto& [label, list] : list_captions) lists_left = std::max(lists_left, label->geometry().right() + 1 + kCaptionGap);
    for (const auto& [label, list] : list_captions) {
        QWidget* box = w[at(list)];
        box->setGeometry(lists_left, box->y(), box->geometry().right() + 1 - lists_left, box->height());
        label->setGeometry(label->x(), box->y(), label->width(), box->height());
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }

    panel_ = new ScrewPanel(client);
    panel_->setObjectName("ScrewPanel1");
    panel_->setGeometry(8, 112, 433, 289);
    // Controls with this parent are placed relative to the panel, not to the window.
    QWidget* p = panel_;

    const auto meter = [&](Control c, int x, int y, const QString& name) {
        auto* m = place<LedMeter>(p, c, x, y, 17, 145);
        m->setColors(QColor(0, 160, 255), QColor(0, 255, 0), QColor(255, 64, 64));
        hint(m, name);
        m->setAccessibleName(name);
        w[at(c)] = m;
    };
    // Each meter is 17 wide, so the right one begins on the left one's last column, 104, and they
    // share that column.
    meter(Control::LEDMeter1, 88, 48, "Left meter");
    meter(Control::LEDMeter2, 104, 48, "Right meter");

    const auto clip_label = [&](Control c, int x, const QString& description) {
        auto* l = place<QLabel>(p, c, x, 64, 6, 13);
        l->setText("0");
        hint(l, "Number of consecutive samples per block exceeding limit");
        l->setAccessibleDescription(description);
        w[at(c)] = l;
    };
    clip_label(Control::Label12, 125, "Right clip run");
    clip_label(Control::Label1, 78, "Left clip run");

    const auto bar = [&](Control c, Qt::Orientation o, int x, int y, int width, int height, int max, int position,
                         QSlider::TickPosition ticks, int tick_every, const QString& name) {
        // Vertical bars have position 0, the highest level, at the top (level_bar.h).
        auto* s = o == Qt::Vertical ? place<LevelBar>(p, c, x, y, width, height)
                                    : static_cast<QSlider*>(place<TrackBar>(p, c, x, y, width, height));
        s->setOrientation(o);
        // The range is set before the value, because a slider clamps its value to the range in
        // force: the trigger's 1000 would be cut to Qt's default maximum of 99.
        s->setRange(0, max);
        // A page is a tenth of the travel: 10 on the level bars and 100 on the trigger bar.
        s->setPageStep(max / 10);
        s->setTickPosition(ticks);
        s->setTickInterval(tick_every);
        s->setFocusPolicy(Qt::StrongFocus);
        // Nothing is connected yet, so these starting values run no handler.
        s->setValue(position);
        s->setAccessibleName(name);
        w[at(c)] = s;
        return s;
    };
    // The two level bars and the single "Level" bar after them occupy the same part of the panel.
    // The single one is hidden explicitly, since otherwise showing the window would show it
    // together with the pair.
    bar(Control::TrackBar1, Qt::Vertical, 164, 51, 45, 150, 100, 0, QSlider::TicksLeft, 10, "Left level");
    bar(Control::TrackBar2, Qt::Vertical, 196, 51, 45, 150, 100, 0, QSlider::TicksRight, 10, "Right level");
    bar(Control::TrackBar5, Qt::Vertical, 177, 51, 45, 150, 100, 100, QSlider::TicksBothSides, 10, "Level")
        ->setVisible(false);
    // Position 50 of 0 to 100 is the middle.
    bar(Control::TrackBar4, Qt::Horizontal, 136, 30, 121, 25, 100, 50, QSlider::TicksBelow, 10, "Balance");
    QSlider* trigger =
        bar(Control::TrackBar3, Qt::Vertical, 28, 51, 29, 150, 1000, 1000, QSlider::TicksBothSides, 100, "Trigger level");
    // Stands only until bind_events() calls show_trigger_level(), which puts the level into the
    // text.
    hint(trigger, "Wait until this level is exceeded");
    trigger->setProperty(kHelpContext, 7);

    // logic_ is still null while the controls are being built, so the left level bar stands in
    // until it can be asked which slider the present mode uses.
    level_label_ = caption(p, "Label7", "Le&vel", 183, 204, 26, [this] { return control(logic_ ? logic_->level_focus_target() : Control::TrackBar1); });
    caption(p, "Label11", "&Balance", 176, 8, 39, [this] { return control(Control::TrackBar4); });
    caption(p, "Label6", "Tr&igger level", 11, 36, 58, [this] { return control(Control::TrackBar3); });
    auto* l_end = new QLabel("L", p);
    l_end->setObjectName("Label9");
    l_end->setGeometry(144, 16, 6, 13);
    auto* r_end = new QLabel("R", p);
    r_end->setObjectName("Label10");
    r_end->setGeometry(240, 16, 8, 13);

    const auto group = [&](const char* name, const QString& text, int x, int y, int width, int height, int help) {
        auto* g = new QGroupBox(text, p);
        g->setObjectName(name);
        g->setGeometry(x, y, width, height);
        g->setProperty(kHelpContext, help);
        g->setAccessibleName(strip_mnemonic(text));
        return g;
    };
    // Being children of one group box makes its radio buttons exclusive, so the mode and the ALC
    // choice do not switch each other off. The y given is relative to the box.
    const auto radio = [&](QGroupBox* g, Control c, const QString& text, int y, const QString& tip, bool on) {
        auto* r = place<QRadioButton>(g, c, 8, y, 105, 17);
        r->setText(text);
        r->setAccessibleName(strip_mnemonic(text));
        hint(r, tip);
        r->setChecked(on);
        fit_width(r);
        w[at(c)] = r;
    };
    QGroupBox* mode = group("GroupBox1", "Control M&ode", 272, 56, 129, 65, 13);
    radio(mode, Control::RadioButton1, "Level/Balan&ce", 16, "One level control + balance", false);
    radio(mode, Control::RadioButton2, "L&evel L/R", 40, "Left and right control", true);
    QGroupBox* alc = group("GroupBox2", "&ALC Mode", 272, 128, 129, 89, 12);
    radio(alc, Control::RadioButton3, "Off", 16, "No automatic level control", false);
    radio(alc, Control::RadioButton4, "Down only", 40, "Take down the level only", true);
    radio(alc, Control::RadioButton5, "Up/Down", 64, "Down if input too high, up if input too low", false);
    // Only now do both boxes hold all their buttons, with their final positions inside the box.
    for (QGroupBox* g : {mode, alc}) clear_title(g);

    auto* recording = new QLabel("Recording", p);
    recording->setObjectName("Label8");
    recording->setGeometry(80, 4, 49, 13);
    fit_width(recording);
    auto* indicator = place<LedMeter>(p, Control::LEDMeter3, 96, 25, 17, 16);
    indicator->setDirection(LedMeter::Direction::Right);
    indicator->setLedCount(1);
    // With a single LED, litCount() rounds down to 0 for positions 0 to 99, so the lamp lights
    // only at 100.
    indicator->setRange(0, 100);
    indicator->setColors(Qt::red, Qt::yellow, Qt::red);
    indicator->setStartColor2(75);
    indicator->setStartColor3(90);
    indicator->setBevel(Bevel::Lowered);
    indicator->setAccessibleName("Recording");
    w[at(Control::LEDMeter3)] = indicator;

    auto* triggered = place<QCheckBox>(p, Control::CheckBox1, 32, 200, 65, 17);
    triggered->setText("&Triggered");
    triggered->setAccessibleName("Triggered");
    hint(triggered, "Toggel trigger on/off");
    triggered->setProperty(kHelpContext, 7);
    fit_width(triggered);
    w[at(Control::CheckBox1)] = triggered;

    // The last argument is the enabled state at the start. The Record menu's items take it over
    // when they are built, so Start and Stop begin greyed in both places.
    const auto glyph_button = [&](Control c, int x, Glyph g, const QString& tip, bool on) {
        auto* b = place<GlyphButton>(p, c, x, 8, 33, 33);
        b->setGlyph(g);
        hint(b, tip);
        b->setAccessibleName(tip);
        b->setEnabled(on);
        w[at(c)] = b;
        return b;
    };
    glyph_button(Control::BitBtn2, 272, Glyph::File, "Select filename", true);
    glyph_button(Control::BitBtn4, 304, Glyph::MonitorOff, "Monitor input", true)->setProperty(kHelpContext, 6);
    glyph_button(Control::BitBtn1, 336, Glyph::Record, "Start recording - select filename first", false);
    glyph_button(Control::BitBtn3, 368, Glyph::Stop, "Stop recording", false);

    const auto display = [&](Control c, int x, const QString& name) {
        auto* d = place<LedDisplay>(p, c, x, 248, 73, 24);
        hint(d, name);
        d->setAccessibleName(name);
        w[at(c)] = d;
    };
    display(Control::LEDDisplay1, 32, "Elapsed recording time");
    display(Control::LEDDisplay2, 168, "Left length of recording time");
    display(Control::LEDDisplay3, 312, "Start time");
    auto* elapsed = new QLabel("Elapsed time", p);
    elapsed->setObjectName("Label14");
    elapsed->setGeometry(32, 228, 60, 13);
    fit_width(elapsed);
    auto* length = new QLabel("Length", p);
    length->setObjectName("Label13");
    length->setGeometry(168, 228, 33, 13);
    fit_width(length);
    auto* start_at = place<QCheckBox>(p, Control::CheckBox2, 312, 228, 97, 17);
    start_at->setText("Start at");
    start_at->setAccessibleName("Start at");
    hint(start_at, "Start recording at time below");
    start_at->setProperty(kHelpContext, 15);
    fit_width(start_at);
    w[at(Control::CheckBox2)] = start_at;

    // The maximum is itself a value that can be reached, hence 59 for seconds and minutes and 23
    // for hours.
    const auto arrows = [&](Control c, int x, int max, const QString& name) {
        auto* u = place<UpDown>(p, c, x, 248, 16, 24);
        u->setRange(0, max);
        u->setWrap(true);
        u->setAccessibleName(name);
        u->setProperty(kHelpContext, 15);
        w[at(c)] = u;
    };
    // The larger unit's arrows stand left of a display and the smaller unit's right of it: the
    // length display begins at 168, with minutes at 152 (16 wide) and seconds at 240.
    arrows(Control::UpDown1, 240, 59, "Length seconds");
    arrows(Control::UpDown2, 152, 99, "Length minutes");
    arrows(Control::UpDown3, 384, 59, "Start minute");
    arrows(Control::UpDown4, 296, 23, "Start hour");

    // A sensible order for the keyboard: the lists, then the panel from left to right.
    const Control order[] = {Control::ComboBox1, Control::ComboBox2, Control::ComboBox3, Control::TrackBar3,
                             Control::CheckBox1, Control::TrackBar4, Control::TrackBar1, Control::TrackBar2,
                             Control::TrackBar5, Control::BitBtn2,   Control::BitBtn4,   Control::BitBtn1,
                             Control::BitBtn3,   Control::RadioButton1, Control::RadioButton2, Control::RadioButton3,
                             Control::RadioButton4, Control::RadioButton5, Control::UpDown2, Control::UpDown1,
                             Control::CheckBox2, Control::UpDown4,   Control::UpDown3};
    // Qt chains tab stops in pairs, so every neighbouring pair is linked in turn. All the controls
    // listed must exist and share this window.
    for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(control(order[i - 1]), control(order[i]));

    // These two come last, as they read the meters, the panel and the buttons made above.
    build_status_and_scale();
    build_record_menu(findChild<QMenu*>("Aufnahme1"));
}

void TForm1::bind_events() {
    FormLogic& l = *logic_;
    // valueChanged also fires when the program moves a slider, so set_position() from FormLogic
    // leads back into these handlers. Setting the value a slider already has emits nothing.
    const auto on_slider = [this](Control c, void (FormLogic::*handler)()) {
        connect(as<QSlider>(c), &QSlider::valueChanged, this, [this, handler] { (logic_.get()->*handler)(); });
    };
    on_slider(Control::TrackBar1, &FormLogic::TrackBar1Change);
    on_slider(Control::TrackBar2, &FormLogic::TrackBar2Change);
    on_slider(Control::TrackBar3, &FormLogic::TrackBar3Change);
    on_slider(Control::TrackBar4, &FormLogic::TrackBar4Change);
    on_slider(Control::TrackBar5, &FormLogic::TrackBar5Change);

    // A list's change handler runs for the user's choice only, never for a selection
    // the program makes.
    const auto on_list = [this](Control c, void (FormLogic::*handler)()) {
        connect(as<QComboBox>(c), &QComboBox::activated, this, [this, handler] { (logic_.get()->*handler)(); });
    };
    on_list(Control::ComboBox1, &FormLogic::ComboBox1Change);
    on_list(Control::ComboBox2, &FormLogic::ComboBox2Change);
    on_list(Control::ComboBox3, &FormLogic::ComboBox3Change);

    // A radio button's click handler runs when it becomes checked, by the user or the program.
    const auto on_radio = [this](Control c, std::function<void()> handler) {
        // One choice toggles two buttons, the new one on and the old one off; without the test
        // below, the handler of the button being left would run as well.
        connect(as<QRadioButton>(c), &QRadioButton::toggled, this, [handler](bool on) {
            if (on) handler();
        });
    };
    // Both mode buttons share one handler. The caption follows after it, so that
    // level_focus_target() is asked once FormLogic has dealt with the change.
    const auto mode_changed = [this] {
        logic_->RadioButton2Click();
        follow_control_mode();
    };
    on_radio(Control::RadioButton1, mode_changed);
    on_radio(Control::RadioButton2, mode_changed);
    // The reference is to the FormLogic object itself, not to this function's local name, so it
    // stays good until the destructor resets logic_.
    on_radio(Control::RadioButton3, [&l] { l.RadioButton3Click(); });
    on_radio(Control::RadioButton4, [&l] { l.RadioButton4Click(); });
    on_radio(Control::RadioButton5, [&l] { l.RadioButton5Click(); });

    // clicked comes from the mouse, the keyboard and the Record menu's click() alike, but not from
    // changes the program makes to a button.
    const auto on_button = [this](Control c, void (FormLogic::*handler)()) {
        connect(as<QPushButton>(c), &QPushButton::clicked, this, [this, handler] { (logic_.get()->*handler)(); });
    };
    on_button(Control::BitBtn1, &FormLogic::BitBtn1Click);
    on_button(Control::BitBtn2, &FormLogic::BitBtn2Click);
    on_button(Control::BitBtn3, &FormLogic::BitBtn3Click);
    on_button(Control::BitBtn4, &FormLogic::BitBtn4Click);

    const auto on_arrows = [this](Control c, void (FormLogic::*handler)()) {
        connect(as<UpDown>(c), &UpDown::clicked, this, [this, handler] { (logic_.get()->*handler)(); });
    };
    on_arrows(Control::UpDown1, &FormLogic::UpDown1Click);
    on_arrows(Control::UpDown2, &FormLogic::UpDown2Click);
    on_arrows(Control::UpDown3, &FormLogic::UpDown3Click);
    on_arrows(Control::UpDown4, &FormLogic::UpDown4Click);

    // A second connection on the trigger bar, which runs after FormLogic's because Qt calls slots
    // in the order they were connected. The mark depends on the bar and on the check box, so both
    // refresh it.
    connect(as<QSlider>(Control::TrackBar3), &QSlider::valueChanged, this, [this] { show_trigger_level(); });
    connect(as<QCheckBox>(Control::CheckBox1), &QCheckBox::toggled, this, [this] { show_trigger_level(); });
    // Neither signal has fired yet, so the starting state is shown by hand.
    show_trigger_level();
    for (int c = 0; c < 2; ++c)
        connect(clip_lamps_[c], &ClipLamp::clicked, this, [this, c] { logic_->clip_indicator_clicked(c); });

    // Entry i belongs to timers_[i] and kIntervals[i]. The connection copies the entry, because
    // this table ends with the function.
    void (FormLogic::*ticks[4])() = {&FormLogic::Timer1Timer, &FormLogic::Timer2Timer, &FormLogic::Timer3Timer,
                                     &FormLogic::Timer4Timer};
    for (int i = 0; i < 4; ++i)
        connect(timers_[i], &QTimer::timeout, this, [this, tick = ticks[i]] { (logic_.get()->*tick)(); });

    // The desktop session is ending: a running recording is finished before anything
    // may end the process, and what the stop says waits for no click.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) {
        // While closing_ is true, message_box() writes to standard error instead of opening a box.
        // The previous value is put back afterwards, since the window may live on if the session
        // does not end, and a close already under way must stay marked.
        const bool closing = std::exchange(closing_, true);
        if (logic_->recording().capture_running() && enabled(Control::BitBtn3)) logic_->BitBtn3Click();
        closing_ = closing;
    });
}

void TForm1::watch_platform_messages() {
    platform::MessageLoop& loop = platform::MessageLoop::for_this_thread();
    loop.watch_termination_signals();
    // Makes the loop's descriptor wake Qt's own event loop, so signals are dealt with as ordinary
    // events on the window's thread and not inside a signal handler.
    platform_messages_ = new QSocketNotifier(loop.wake_fd(), QSocketNotifier::Read, this);
    connect(platform_messages_, &QSocketNotifier::activated, this, [this, &loop] {
        // Run on every wake-up, with or without a termination signal; the signal is looked at only
        // after the pending work is done.
        loop.process_pending();
        if (loop.termination_signal() != 0) {
            // Ctrl-C, SIGTERM or SIGHUP: an orderly close, which finishes the file with
            // the sound up to the signal's arrival.
            signal_arrived_ = loop.termination_signal_time();
            // closeEvent() reads signal_arrived_, so it had to be set before close() is called.
            // Switching the notifier off keeps this branch from being entered again while the
            // window closes.
            platform_messages_->setEnabled(false);
            close();
            // Ends the event loop even if another window of the program is still open.
            qApp->quit();
        }
    });
}

// To be called after each change of the control mode. The cast relies on level_label_ having been
// made by the caption helper in build_controls(), which creates a FocusLabel.
void TForm1::follow_control_mode() { static_cast<FocusLabel*>(level_label_)->follow(); }

void TForm1::closeEvent(QCloseEvent* event) {
    // A recording still running ends with the stop button's steps, so that what they
    // report (a file that could not be finished, lost input) is still said; on standard
    // error, since a close ends the program and a box would keep it waiting for a click
    // (a logout, a service manager's SIGTERM, a window manager's close).
    closing_ = true;
    // The stop button is enabled only when stopping is possible, so it is asked as well. A signal
    // passes its own arrival time on, while any other close takes the button's path and stops now.
    if (logic_->recording().capture_running() && enabled(Control::BitBtn3)) {
        if (signal_arrived_) logic_->recording().stop_at(*signal_arrived_);
        else logic_->BitBtn3Click();
    }
    // After the stop, so that a timer the stop itself may start is halted too.
    for (QTimer* t : timers_) t->stop();
    QMainWindow::closeEvent(event);
}

// --- FormView ------------------------------------------------------------------

void TForm1::add_item(Control list, const std::string& text) {
    // Qt selects the first item added to an empty list, without emitting activated, so no change
    // handler runs for it.
    as<QComboBox>(list)->addItem(QString::fromStdString(text));
}

int TForm1::item_count(Control list) const { return as<QComboBox>(list)->count(); }

int TForm1::item_index(Control list) const { return as<QComboBox>(list)->currentIndex(); }

// An index outside the list clears the selection: with 4 items, index 4 becomes -1, the value
// item_index() reports when nothing is selected.
void TForm1::set_item_index(Control list, int index) {
    auto* box = as<QComboBox>(list);
    box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1);
}

bool TForm1::enabled(Control c) const { return control(c)->isEnabled(); }

void TForm1::set_enabled(Control c, bool on) { control(c)->setEnabled(on); }

void TForm1::set_visible(Control c, bool visible) { control(c)->setVisible(visible); }

// Accepts sliders, arrows and LED meters only: whatever is neither of the first two is taken for a
// meter without a check. A level bar gives its raw position, where 0 is the highest level.
int TForm1::position(Control c) const {
    QWidget* w = control(c);
    if (auto* s = qobject_cast<QSlider*>(w)) return s->value();
    if (auto* u = qobject_cast<UpDown*>(w)) return u->position();
    return static_cast<LedMeter*>(w)->position();
}

// Takes the same three kinds of control as position(). A slider that really moves emits
// valueChanged, so the matching FormLogic handler runs before this returns.
void TForm1::set_position(Control c, int position) {
    QWidget* w = control(c);
    if (auto* s = qobject_cast<QSlider*>(w))
        s->setValue(position);
    else if (auto* u = qobject_cast<UpDown*>(w))
        u->setPosition(position);
    else
        static_cast<LedMeter*>(w)->setPosition(position);
}

int TForm1::max(Control c) const {
    QWidget* w = control(c);
    if (auto* s = qobject_cast<QSlider*>(w)) return s->maximum();
    if (auto* u = qobject_cast<UpDown*>(w)) return u->maximum();
    return static_cast<LedMeter*>(w)->maximum();
}

bool TForm1::checked(Control c) const { return as<QAbstractButton>(c)->isChecked(); }

// A radio button that becomes checked here runs its handler through toggled, just as when the user
// picks it.
void TForm1::set_checked(Control c, bool on) { as<QAbstractButton>(c)->setChecked(on); }

void TForm1::set_text(Control label, std::string_view text) {
    // The length is passed along because a string_view need not end in a null character.
    as<QLabel>(label)->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void TForm1::set_description(Control c, std::string_view text) {
    control(c)->setAccessibleDescription(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

double TForm1::display_value(Control d) const { return as<LedDisplay>(d)->value(); }

void TForm1::set_display_value(Control d, double value) { as<LedDisplay>(d)->setValue(value); }

void TForm1::set_display_color(Control d, Rgb color) {
    as<LedDisplay>(d)->setLedColor(QColor(color.r, color.g, color.b));
}

void TForm1::set_glyph(Control button, ondivar::Glyph glyph) {
    // Two enumerations share the name Glyph: the logic's own and the one for drawing in this
    // namespace. Image1 maps to the "off" picture and any other value to the "on" picture.
    as<GlyphButton>(button)->setGlyph(glyph == ondivar::Glyph::Image1 ? Glyph::MonitorOff : Glyph::MonitorOn);
}

// The control is ignored: the window keeps a single tag, so set_tag() for one control changes what
// tag() returns for every other.
int TForm1::tag(Control) const { return monitor_tag_; }

void TForm1::set_tag(Control, int tag) { monitor_tag_ = tag; }

void TForm1::start_timer(Timer timer) {
    QTimer* t = timers_[static_cast<int>(timer)];
    // Starting a running QTimer begins its interval again. Without this test, a caller that
    // repeats the request more often than the interval would keep the tick from ever coming.
    if (!t->isActive()) t->start();
}

void TForm1::stop_timer(Timer timer) { timers_[static_cast<int>(timer)]->stop(); }

bool TForm1::timer_running(Timer timer) const { return timers_[static_cast<int>(timer)]->isActive(); }

void TForm1::message_box(const std::string& text, const std::string& caption) {
    // True from closeEvent() onwards, and for the length of the stop when the desktop session
    // ends.
    if (closing_) {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        std::fflush(stderr);
        return;
    }
    dialogs_.message(this, QString::fromStdString(text), QString::fromStdString(caption));
}

void TForm1::set_status(std::string_view text, std::string_view extra, bool warning) {
    status_->show_status(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                         QString::fromUtf8(extra.data(), static_cast<qsizetype>(extra.size())), warning);
}

void TForm1::announce(std::string_view text) {
    status_->announce(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

// The channel is used as an index unchecked, so it must be 0 or 1.
void TForm1::set_clip_indicator(int channel, bool lit) { clip_lamps_[channel]->setLit(lit); }

std::optional<std::string> TForm1::choose_file(const std::string& current) {
    // The name is turned into text for the dialog and the choice back into bytes by the helpers of
    // file_name.h, not by the plain UTF-8 conversion used for other strings here.
    std::optional<QString> chosen = dialogs_.choose_file(this, file_name_text(current));
    // The keys of the window work again at once, also where no window manager hands the
    // focus back from the dialog.
    activateWindow();
    // A cancelled dialog gives no value at all, which the caller can tell from an empty name. The
    // window has been activated by then in either case.
    if (!chosen) return std::nullopt;
    return chosen_file_bytes(*chosen);
}

}  // namespace ondivar::ui
