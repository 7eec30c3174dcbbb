// The 25 ms meter tick and the recording indicator during a capture.
#include <gtest/gtest.h>

#include "audio/recorder.h"
#include "tests/ondivar/core/form_rig.h"

namespace ondivar_test {
namespace {

TEST(Metering, TheIndicatorIsDarkForTheFirstBlockThenChangesWithEvery) {
    FormRig rig(manual_card(platform::sim::SignalKind::silence));
    rig.logic.BitBtn4Click();
    std::vector<int> lit;
    for (int i = 0; i < 6; ++i) {
        rig.deliver_blocks(1);
        lit.push_back(rig.view.position(Control::LEDMeter3));
    }
    EXPECT_EQ(lit, (std::vector<int>{0, 100, 0, 100, 0, 100}));
    rig.logic.BitBtn4Click();
    EXPECT_EQ(rig.view.position(Control::LEDMeter3), 0);
}

TEST(Metering, AMixerMeterDrivesBothMetersAndAFailedReadFreezesThemAndSkipsTheLevelControl) {
    FormRig rig(manual_card(platform::sim::SignalKind::tone));
    const auto& meters = rig.view.items(Control::ComboBox1);
    ASSERT_EQ(meters.at(1), "Sim Mixer 1: Microphone");
    rig.view.user_selects(Control::ComboBox1, 1);
    rig.logic.BitBtn4Click();
    rig.run_ms(300);
    const int left = rig.view.position(Control::LEDMeter1);
    EXPECT_EQ(left, 8);  // the tone is at half full scale
    EXPECT_EQ(rig.view.position(Control::LEDMeter2), left);

    // Volumes the line does not hold yet, so that a tick whose level-control step runs
    // writes them.
    rig.logic.level().set_volumes(1000, 2000);
    const auto writes = rig.sound.calls("mixerSetControlDetails");
    rig.sound.fail("mixerGetControlDetailsA", platform::MMSYSERR_ERROR, rig.sound.calls("mixerGetControlDetailsA") + 1,
                   1);
    rig.view.set_position(Control::LEDMeter1, 3);
    rig.logic.Timer1Timer();
    EXPECT_EQ(rig.view.position(Control::LEDMeter1), 3);
    EXPECT_EQ(rig.sound.calls("mixerSetControlDetails"), writes);
    rig.logic.Timer1Timer();
    EXPECT_EQ(rig.view.position(Control::LEDMeter1), left);
    EXPECT_GT(rig.sound.calls("mixerSetControlDetails"), writes);
    rig.logic.BitBtn4Click();
}

TEST(Metering, EightBitWaveDataIsScaledByTheBytesPeak) {
    FormRig rig(manual_card(platform::sim::SignalKind::tone));
    rig.logic.settings().BPS = 0;
    rig.logic.settings().Channels = 0;
    rig.logic.record_settings_changed();
    rig.logic.BitBtn4Click();
    rig.run_ms(300);
    // Half full scale is a byte peak of 64, which lights 8 of 16; mono leaves the right dark.
    EXPECT_EQ(rig.view.position(Control::LEDMeter1), 8);
    EXPECT_EQ(rig.view.position(Control::LEDMeter2), 0);
    rig.logic.BitBtn4Click();
}

}  // namespace
}  // namespace ondivar_test
