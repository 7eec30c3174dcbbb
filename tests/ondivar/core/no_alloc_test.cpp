// A recording with the meters and the level control running allocates nothing: the
// per-block handler and the 25 ms tick in steady state, every allocation of the process
// counted by the global operator new.
#include <gtest/gtest.h>

#include "tests/ondivar/core/form_rig.h"
#include "tests/support/alloc_count/alloc_count.h"
#include "tests/support/temp_dir.h"

namespace ondivar_test {
namespace {

TEST(WindowLogic, RecordsWithMetersAndLevelControlWithoutAnyHeapAllocation) {
    const struct {
        const char* name;
        int meter;  // 0: the wave data, 1: the microphone's mixer meter
        bool up_down;
    } cases[] = {{"wave data, Down only", 0, false}, {"mixer meter, Up/Down", 1, true}};
    for (const auto& c : cases) {
        test_support::TempDir dir;
        FormRig rig(manual_card(platform::sim::SignalKind::bursts));
        rig.view.logging = false;
        rig.view.user_selects(Control::ComboBox1, c.meter);
        rig.view.user_selects(Control::ComboBox3, 5);  // the microphone: the loop really cuts
        if (c.up_down) rig.view.user_checks(Control::RadioButton5, true);
        rig.view.next_file = (dir.path() / "steady.wav").string();
        rig.logic.BitBtn2Click();
        rig.view.user_clicks_arrow(Control::UpDown2, +1);  // a length, so the count runs too
        rig.logic.BitBtn1Click();
        rig.run_ms(2000);  // warm-up: queues size themselves once

        const long before = test_support::allocation_count();
        rig.run_ms(10'000);
        const long during = test_support::allocation_count() - before;

        EXPECT_EQ(during, 0) << c.name << ": allocations in 10 s of blocks and ticks";
        EXPECT_TRUE(rig.logic.recording().capture_running()) << c.name;
        rig.logic.BitBtn3Click();
    }
}

}  // namespace
}  // namespace ondivar_test
