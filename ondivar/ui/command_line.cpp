/*
 * Turns the arguments into a CommandLine, or throws an AutomationError with the reason. One
 * Options object describes the options to the parser both for reading and for the help text, so
 * the two agree on what exists. Reading goes in steps: unknown options and stray words are
 * refused, help and version return at once, and then the remaining options are checked for
 * repeats, values and combinations. The version text comes from the version record of the program
 * file.
 */
#include "ondivar/ui/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <string>

#include "platform/version_info.h"

namespace ondivar::ui {

namespace {

// This is 5999. The help text of --length spells out the same limit, so the two have to change
// together.
constexpr int kLongestLength = 99 * 60 + 59;  // what the length arrows can show

// Qt's own options, which QApplication reads and removes; accepted here unseen so that
// `ondivar -style Fusion` works as with every Qt program.
struct QtOption {
    const char* name;
    // Tells the parser whether the next word belongs to the option. For `-style Fusion` it must be
    // true, or "Fusion" would count as a stray word and be refused.
    bool takes_value;
};
constexpr QtOption kQtOptions[] = {
    {"platform", true},   {"platformpluginpath", true}, {"platformtheme", true}, {"plugin", true},
    {"qmljsdebugger", true}, {"qwindowgeometry", true}, {"geometry", true},     {"qwindowicon", true},
    {"icon", true},       {"qwindowtitle", true},       {"title", true},         {"display", true},
    {"name", true},       {"session", true},            {"style", true},         {"stylesheet", true},
    {"reverse", false},   {"widgetcount", false},       {"nograb", false},       {"dograb", false},
    {"sync", false},
};

// The members serve twice: add_to registers them, and the callers ask the parser about the same
// objects afterwards. An option with a value name, such as "FILE", takes a value; one without is a
// plain switch.
struct Options {
    QCommandLineOption help{{"h", "help"}, "Shows these options and exits."};
    QCommandLineOption version{{"v", "version"}, "Shows the program's version and exits."};
    QCommandLineOption record{"record",
                              "Records into FILE as soon as the window is up, as if FILE had been "
                              "chosen and the start button pressed; the program ends when the "
                              "recording ends.",
                              "FILE"};
    QCommandLineOption length{"length",
                              "With --record: the recording's length, 0 to 5999 (99:59); 0, the "
                              "default, records until the window is closed or a signal arrives.",
                              "SECONDS"};
    QCommandLineOption first_paint{"first-paint",
                                   "Prints the CLOCK_MONOTONIC time of the window's first painted "
                                   "frame and the CPU time used until then, and closes the window."};
    QCommandLineOption screenshot{"screenshot",
                                  "Renders the windows in their states into DIR as PNG files, "
                                  "and exits.",
                                  "DIR"};

    void add_to(QCommandLineParser& parser) const {
        parser.setApplicationDescription(
            "Records sound into WAV files with level meters and automatic level control.\n"
            "In --record and --first-paint runs, message boxes print on standard error\n"
            "instead of waiting for a click.");
        // Makes `-style` one long option; by default Qt would read it as the letters s, t, y, l
        // and e.
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
        for (const auto& o : {help, version, record, length, first_paint, screenshot}) parser.addOption(o);
        for (const QtOption& q : kQtOptions) {
            QCommandLineOption option(QString::fromLatin1(q.name), QString(),
                                      q.takes_value ? QStringLiteral("value") : QString());
            option.setFlags(QCommandLineOption::HiddenFromHelp);
            parser.addOption(option);
        }
    }
};

// toInt reports failure for empty text, for anything but a whole number and for a number too large
// for int. So "90" gives 90, while "1:30", "-1" and "6000" throw.
int length_from(const QString& text) {
    bool ok = false;
    const int seconds = text.toInt(&ok);
    if (!ok || seconds < 0 || seconds > kLongestLength)
        throw AutomationError("--length takes seconds from 0 to " + std::to_string(kLongestLength) + ", not \"" +
                              text.toStdString() + "\"");
    return seconds;
}

}  // namespace

CommandLine parse_command_line(const QStringList& arguments) {
    const Options o;
    QCommandLineParser parser;
    o.add_to(parser);
    // parse() reports an error to the caller, whereas process() would print it and end the
    // program.
    if (!parser.parse(arguments)) {
        QString reason = parser.errorText();  // "Unknown option 'x'."
        // The full stop goes because the hint in brackets continues the sentence.
        if (reason.endsWith(QLatin1Char('.'))) reason.chop(1);
        throw AutomationError(reason.toStdString() + " (ondivar --help lists the options)");
    }
    if (const QStringList extra = parser.positionalArguments(); !extra.isEmpty())
        throw AutomationError("\"" + extra.first().toStdString() +
                              "\" is not an option; ondivar takes no file names (ondivar --help lists the options)");

    CommandLine c;
    // Help comes before version, and both before the checks below: `--help --length x` shows the
    // help.
    if (parser.isSet(o.help)) {
        c.action = CommandLine::Action::Help;
        return c;
    }
    if (parser.isSet(o.version)) {
        c.action = CommandLine::Action::Version;
        return c;
    }
    // value() would quietly take the last of several, so a repeated option is refused.
    // --first-paint has no value and may be repeated.
    for (const auto* once : {&o.record, &o.length, &o.screenshot})
        if (parser.values(*once).size() > 1)
            throw AutomationError("--" + once->names().first().toStdString() + " is given more than once");
    c.automation.first_paint = parser.isSet(o.first_paint);
    if (parser.isSet(o.record)) {
        c.automation.record_file = parser.value(o.record);
        if (c.automation.record_file.isEmpty()) throw AutomationError("--record needs a file name");
    }
    if (parser.isSet(o.length)) {
        c.automation.length_seconds = length_from(parser.value(o.length));
        // Relies on record_file having been filled above. The number is checked first, so a bad
        // length is reported even when --record is absent too.
        if (c.automation.record_file.isEmpty()) throw AutomationError("--length goes with --record FILE");
    }
    if (parser.isSet(o.screenshot)) {
        c.screenshot_dir = parser.value(o.screenshot);
        if (c.screenshot_dir.isEmpty()) throw AutomationError("--screenshot needs a folder");
        // active() covers both automation options, which therefore have to be read before this
        // point.
        if (c.automation.active())
            throw AutomationError("--screenshot goes with neither --record nor --first-paint");
    }
    return c;
}

QString command_line_help() {
    const Options o;
    QCommandLineParser parser;
    o.add_to(parser);
    // Without an application object the parser cannot know the program's name.
    return parser.helpText().replace(QStringLiteral("<executable_name>"), QStringLiteral("ondivar")) +
           QStringLiteral("\nQt's own options, such as -platform NAME, -style NAME and -display DISPLAY,\n"
                          "work as in every Qt program. The manual page (man ondivar) says more.\n");
}

QString command_line_version(const char* program) {
    // Stays as the answer when the program file has no version record.
    QString version = QStringLiteral("0.0.0.0");
    if (const auto record = platform::read_version_record(program)) {
        const auto& f = record->fixed;
        // Each 32-bit word holds two parts, the upper 16 bits first: 0x00010002 and 0x00030004
        // give 1.2.3.4.
        version = QStringLiteral("%1.%2.%3.%4")
                      .arg(f.file_version_ms >> 16)
                      .arg(f.file_version_ms & 0xffff)
                      .arg(f.file_version_ls >> 16)
                      .arg(f.file_version_ls & 0xffff);
    }
    return QStringLiteral("ondivar %1\n").arg(version);
}

}  // namespace ondivar::ui
