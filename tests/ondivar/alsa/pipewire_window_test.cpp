// The window offscreen on real sound: the ALSA backend, as the program chooses it when
// ONDIVAR_AUDIO is unset, reaching a private PipeWire server whose virtual microphone
// plays a loud tone. What the level control does to the server's Capture volume is read
// from outside with amixer, and the file is compared with what was played.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "ondivar/ui/main_window.h"
#include "platform/backend/choose.h"
#include "tests/audio/audio_rig.h"
#include "tests/support/alsa/pipewire_server.h"
#include "tests/support/temp_dir.h"

namespace {

using ondivar::Control;
namespace ta = test_support::alsa;

constexpr unsigned kRate = 44100;
// A period of the played signal: left 441 Hz (100 frames), right 630 Hz (70 frames).
constexpr std::size_t kPeriod = 700;
// The level-control entry of the server's capture line ("Capture" on ALSA's default
// control, the default source's volume).
const std::string kCaptureLine = "PipeWire: D Capture: Capture";

// Sines one and a half times full scale, clipped: a signal too loud for any volume
// short of turning it down.
std::vector<std::int16_t> loud_period() {
    std::vector<std::int16_t> frames(kPeriod * 2);
    for (std::size_t k = 0; k < kPeriod; ++k) {
        for (int c = 0; c < 2; ++c) {
            const double cycle = c == 0 ? 100.0 : 70.0;
            const double v = 1.5 * 32767 * std::sin(2 * M_PI * static_cast<double>(k) / cycle);
            frames[k * 2 + c] = static_cast<std::int16_t>(std::clamp(v, -32767.0, 32767.0));
        }
    }
    return frames;
}

// The level-control entry of the server's Master (the speakers' volume).
const std::string kMasterLine = "PipeWire: D Master: Master";
// The raw value of full volume on the server's controls.
constexpr long kFull = 65536;

// Both channels' raw values of a control of ALSA's default mixer, as
// `amixer -D default get NAME` prints them ("Capture" or "Master").
std::vector<long> control_from_outside(const std::string& name) {
    const std::string out = ta::output_of({"amixer", "-D", "default", "get", name});
    const std::regex value(": (?:Capture|Playback) (\\d+) \\[");
    std::vector<long> values;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), value); it != std::sregex_iterator(); ++it)
        values.push_back(std::stol((*it)[1]));
    return values;
}
std::vector<long> capture_from_outside() { return control_from_outside("Capture"); }

class WindowOnPipeWire : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = std::make_unique<ta::PipeWireServer>(dir_.file("pw"));
        if (!server_->running()) GTEST_SKIP() << "PipeWire cannot start here:\n" << server_->log();
        sound_ = platform::choose_sound_system(nullptr);
        ondivar::ui::Dialogs dialogs;
        dialogs.message = [this](QWidget*, const QString& text, const QString& caption) {
            boxes_.push_back((caption + ": " + text).toStdString());
        };
        dialogs.choose_file = [this](QWidget*, const QString&) -> std::optional<QString> {
            return QString::fromStdString(file_.string());
        };
        dialogs.confirm = [](QWidget*, const QString&, const QString&) { return false; };
        form_ = std::make_unique<ondivar::ui::TForm1>(*sound_, clock_, nullptr, dialogs);
        form_->show();
    }
    void TearDown() override {
        form_.reset();  // before the server goes
        sound_.reset();
        player_.reset();
        EXPECT_TRUE(boxes_.empty()) << boxes_.front();
    }

    template <class W>
    W* get(Control c) {
        return static_cast<W*>(form_->control(c));
    }
    int capture_line_index() {
        return get<QComboBox>(Control::ComboBox3)->findText(QString::fromStdString(kCaptureLine));
    }
    // Selects a level-control line as the user does; false when it is not listed.
    bool select_line(const std::string& name) {
        auto* lines = get<QComboBox>(Control::ComboBox3);
        const int index = lines->findText(QString::fromStdString(name));
        if (index < 0) return false;
        lines->setCurrentIndex(index);
        emit lines->activated(index);
        return true;
    }
    // Plays the loud signal into the virtual microphone, over and over, for longer than
    // any test waits.
    void play_loud_signal() {
        const auto period = loud_period();
        const std::filesystem::path raw = dir_.file("loud.raw");
        std::ofstream out(raw, std::ios::binary);
        for (std::size_t i = 0; i < 200 * kRate / kPeriod; ++i)
            out.write(reinterpret_cast<const char*>(period.data()), static_cast<std::streamsize>(period.size() * 2));
        out.close();
        player_ = std::make_unique<ta::BackgroundProgram>(
            std::vector<std::string>{"pacat", "--playback", "-d", "ondivar_test_mic_in", "--raw", "--rate",
                                     std::to_string(kRate), "--channels", "2", "--format", "s16le", raw.string()},
            dir_.file("pacat.log"));
        ASSERT_TRUE(player_->running()) << "pacat did not start";
    }

    test_support::TempDir dir_;
    std::filesystem::path file_ = dir_.file("take.wav");
    std::unique_ptr<ta::PipeWireServer> server_;
    std::unique_ptr<ta::BackgroundProgram> player_;
    std::unique_ptr<platform::SoundSystem> sound_;
    ondivar::SystemClock clock_;
    std::vector<std::string> boxes_;
    std::unique_ptr<ondivar::ui::TForm1> form_;
};

TEST_F(WindowOnPipeWire, ListsTheServersCaptureLineForLevelControl) {
    auto* lines = get<QComboBox>(Control::ComboBox3);
    QStringList items;
    for (int i = 0; i < lines->count(); ++i) items << lines->itemText(i);
    EXPECT_GE(capture_line_index(), 0) << items.join(" | ").toStdString();
    // Without a saved choice the level control acts on the recording, not the speakers.
    EXPECT_EQ(lines->currentIndex(), capture_line_index()) << items.join(" | ").toStdString();
    EXPECT_EQ(get<QComboBox>(Control::ComboBox2)->itemText(0), "Wavemapper");
}

// Normalised correlation of a stretch of the recording with the played period, at the
// best of every offset within one period.
double best_correlation(const std::int16_t* recorded, std::size_t frames, const std::vector<std::int16_t>& period) {
    double best = 0;
    for (std::size_t lag = 0; lag < kPeriod; ++lag) {
        double xy = 0, xx = 0, yy = 0;
        for (std::size_t k = 0; k < frames; ++k) {
            for (int c = 0; c < 2; ++c) {
                const double x = recorded[k * 2 + c];
                const double y = period[((k + lag) % kPeriod) * 2 + c];
                xy += x * y, xx += x * x, yy += y * y;
            }
        }
        if (xx > 0 && yy > 0) best = std::max(best, xy / std::sqrt(xx * yy));
    }
    return best;
}

TEST_F(WindowOnPipeWire, DownOnlyTurnsTheCaptureVolumeDownUntilALoudToneNoLongerClipsAndTheFileHoldsTheTone) {
    play_loud_signal();
    const int line = capture_line_index();
    ASSERT_GE(line, 0);
    auto* lines = get<QComboBox>(Control::ComboBox3);
    lines->setCurrentIndex(line);
    emit lines->activated(line);
    ASSERT_EQ(capture_from_outside(), (std::vector<long>{65536, 65536}));
    get<QRadioButton>(Control::RadioButton4)->click();  // "Down only"

    // A clip limit of half full scale, as the record settings dialog sets it, so that the
    // level control has to turn the volume down over several steps.
    ondivar::FormLogic& logic = form_->logic();
    constexpr int kLimit = 16000;
    logic.settings().max16 = kLimit;
    logic.record_settings_changed();

    // Every block: did it clip, and how long has the recording been clean but loud?
    int clipped_blocks = 0, clean_in_a_row = 0;
    auto& audio1 = logic.Audio1();
    audio1.OnRecord = [&, inner = audio1.OnRecord](audio::TAudio& a, std::uint8_t* lp, std::uint8_t* rp,
                                                   std::uint32_t n) {
        inner(a, lp, rp, n);
        const bool labels_zero = get<QLabel>(Control::Label1)->text() == "0" &&
                                 get<QLabel>(Control::Label12)->text() == "0";
        const int peak = std::max(logic.level().block_peak(0), logic.level().block_peak(1));
        if (!labels_zero) ++clipped_blocks;
        clean_in_a_row = labels_zero && peak <= kLimit && peak > kLimit / 4 ? clean_in_a_row + 1 : 0;
    };

    get<QWidget>(Control::BitBtn2)->setFocus();
    QTest::mouseClick(get<QWidget>(Control::BitBtn2), Qt::LeftButton);  // the file
    QTest::mouseClick(get<QWidget>(Control::BitBtn1), Qt::LeftButton);  // start
    ASSERT_TRUE(logic.recording().capture_running()) << (boxes_.empty() ? "" : boxes_.front());

    // Two seconds of blocks that are loud and no longer clip.
    const bool settled = QTest::qWaitFor([&] { return clean_in_a_row >= 20; }, 90'000);
    QTest::mouseClick(get<QWidget>(Control::BitBtn3), Qt::LeftButton);  // stop
    ASSERT_TRUE(settled) << clipped_blocks << " blocks clipped; volume now " << logic.level().volume(0) << "/"
                         << logic.level().volume(1);
    EXPECT_GT(clipped_blocks, 0) << "the recording never clipped";

    // The server's volume, read from outside, is the one the window turned it down to.
    const std::vector<long> outside = capture_from_outside();
    ASSERT_EQ(outside.size(), 2u);
    for (int c = 0; c < 2; ++c) {
        const long expected = std::lround(logic.level().volume(c) * 65536.0 / 65535.0);
        EXPECT_NEAR(outside[c], expected, 1) << "channel " << c;
        EXPECT_LT(outside[c], 65536 * 95 / 100) << "channel " << c;
    }

    // The file: it clipped at first, its last two seconds do not, and they are the
    // played signal, turned down.
    const auto bytes = audio_test::ReadFile(file_);
    audio_test::ExpectFinished(bytes, file_.string());
    ASSERT_EQ(audio_test::LE16(bytes, 22), 2);
    ASSERT_EQ(audio_test::LE32(bytes, 24), kRate);
    ASSERT_EQ(audio_test::LE16(bytes, 34), 16);
    std::vector<std::int16_t> samples((bytes.size() - 44) / 2);
    std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
    const std::size_t tail = 2 * kRate * 2;  // two seconds of samples
    ASSERT_GT(samples.size(), tail);
    auto peak_of = [](auto first, auto last) {
        int peak = 0;
        for (auto it = first; it != last; ++it) peak = std::max(peak, std::abs(int{*it}));
        return peak;
    };
    EXPECT_GT(peak_of(samples.begin(), samples.end() - tail), kLimit);
    EXPECT_LE(peak_of(samples.end() - tail, samples.end()), kLimit);
    EXPECT_GT(peak_of(samples.end() - tail, samples.end()), kLimit / 4);
    // Most quarter seconds of it match the played signal (a loaded machine may drop
    // some audio on the way).
    int matching = 0;
    constexpr std::size_t kWindow = kRate / 4;
    for (std::size_t at = samples.size() - tail; at + kWindow * 2 <= samples.size(); at += kWindow * 2)
        matching += best_correlation(&samples[at], kWindow, loud_period()) > 0.99;
    EXPECT_GE(matching, 5) << "of 8 quarter seconds";
}

// Full volume is the top of the server's range (65536, one more than 65535 steps of
// the line's scale): it must read as full on both channels, not wrap to silence on one.
TEST_F(WindowOnPipeWire, ALineAtFullVolumeShowsBothBarsFullAndIsTurnedDownOnBothChannelsAlike) {
    ASSERT_FALSE(ta::output_of({"amixer", "-D", "default", "sset", "Master", "100%"}).empty());
    ASSERT_EQ(control_from_outside("Master"), (std::vector<long>{kFull, kFull}));
    ASSERT_TRUE(select_line(kMasterLine));
    auto* left = get<QSlider>(Control::TrackBar1);
    auto* right = get<QSlider>(Control::TrackBar2);
    auto* balance = get<QSlider>(Control::TrackBar4);
    // The bars stand at the top (position 0) for full volume.
    EXPECT_EQ(left->value(), 0);
    EXPECT_EQ(right->value(), 0);
    EXPECT_EQ(balance->value(), 50);

    // One step down on the left bar lowers the left channel only.
    left->setFocus();
    QTest::keyClick(left, Qt::Key_Down);
    std::vector<long> outside = control_from_outside("Master");
    ASSERT_EQ(outside.size(), 2u);
    EXPECT_LT(outside[0], kFull);
    EXPECT_GT(outside[0], kFull * 95 / 100);
    EXPECT_EQ(outside[1], kFull);

    // Back to full, then the level control cuts a loud recording down: both channels
    // alike, as they were alike before.
    ASSERT_FALSE(ta::output_of({"amixer", "-D", "default", "sset", "Master", "100%"}).empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return left->value() == 0 && right->value() == 0; }, 5000));
    play_loud_signal();
    get<QRadioButton>(Control::RadioButton4)->click();  // "Down only"
    ondivar::FormLogic& logic = form_->logic();
    logic.settings().max16 = 16000;  // the loud tone clips at any volume short of a cut
    logic.record_settings_changed();
    get<QWidget>(Control::BitBtn2)->setFocus();
    QTest::mouseClick(get<QWidget>(Control::BitBtn2), Qt::LeftButton);  // the file
    QTest::mouseClick(get<QWidget>(Control::BitBtn1), Qt::LeftButton);  // start
    ASSERT_TRUE(logic.recording().capture_running()) << (boxes_.empty() ? "" : boxes_.front());
    const bool cut = QTest::qWaitFor([&] { return logic.level().volume(0) < 65535; }, 60'000);
    QTest::mouseClick(get<QWidget>(Control::BitBtn3), Qt::LeftButton);  // stop
    ASSERT_TRUE(cut) << "the level control never cut";
    outside = control_from_outside("Master");
    ASSERT_EQ(outside.size(), 2u);
    EXPECT_LT(outside[0], kFull);
    EXPECT_EQ(outside[1], outside[0]);
    EXPECT_EQ(logic.level().volume(1), logic.level().volume(0));
    EXPECT_EQ(left->value(), right->value());
}

}  // namespace
