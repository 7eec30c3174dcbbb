// Turning a moment past into the frames a capture device had captured by then, and the
// losses that came after it.
#include "platform/input_timeline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace platform {
namespace {

using namespace std::chrono_literals;
using Clock = InputTimeline::Clock;

TEST(InputTimeline, AMomentBecomesTheFramesCapturedByThenAndTheLossesAfterItAreGivenBack) {
    // 1000 frames a second, so that a millisecond is a frame.
    struct Case {
        const char* name;
        bool paced;
        // Replays what the device reported, with times counted from the start it is given.
        std::function<void(InputTimeline&, Clock::time_point)> input;
        Clock::duration moment;  // after the start
        // Frames actually delivered up to the moment; lost ones are not among them.
        std::uint64_t captured;
        std::uint64_t lost_after;
    };
    const Case cases[] = {
        {"paced, between marks", true,
         [](InputTimeline& t, Clock::time_point t0) {
             // 500 frames end at 500 ms, so at 250 ms half of them had been captured.
             t.captured(500);
             t.mark(t0 + 500ms);
             t.captured(500);
             t.mark(t0 + 1000ms);
         },
         250ms, 250, 0},
        {"paced, after the last mark, which had frames still unread", true,
         [](InputTimeline& t, Clock::time_point t0) {
             // At the mark the device had 500 frames read and 100 unread, 600 in all; 300 ms
             // later, at its rate, it has 900.
             t.captured(500);
             t.mark(t0 + 600ms, 100);
             t.captured(500);
         },
         900ms, 900, 0},
        {"a loss across the moment", true,
         [](InputTimeline& t, Clock::time_point t0) {
             // The loss fills 1000 to 1500 ms. The moment is 200 frames into it, so 300 of the 500
             // came afterwards.
             t.captured(1000);
             t.lost(500);
             t.mark(t0 + 1500ms);
         },
         1200ms, 1000, 300},
        {"a loss before the moment", true,
         [](InputTimeline& t, Clock::time_point t0) {
             // The first 100 ms were lost, which leaves 400 captured frames by 500 ms.
             t.lost(100);
             t.captured(900);
             t.mark(t0 + 1000ms);
         },
         500ms, 400, 0},
        {"more losses than are kept one by one", true,
         [](InputTimeline& t, Clock::time_point t0) {
             // 100 captured and 100 lost frames alternate over 200 ms. At the very end all the
             // losses lie before the moment, so none is given back.
             for (int i = 0; i < 100; ++i) {
                 t.captured(1);
                 t.lost(1);
             }
             t.mark(t0 + 200ms);
         },
         200ms, 100, 0},
        {"paced, older than every mark kept", true,
         [](InputTimeline& t, Clock::time_point t0) {
             // The marks run on to 40 s, far past the moment, so the answer has to come from the
             // rate: 1234 ms is 1234 frames.
             for (int i = 1; i <= 400; ++i) {
                 t.captured(100);
                 t.mark(t0 + i * 100ms);
             }
         },
         1234ms, 1234, 0},
        {"moved on by hand: all of a step at its mark", false,
         [](InputTimeline& t, Clock::time_point t0) {
             // Without pacing nothing is interpolated: the second step counts only from 20 ms, so
             // 15 ms still sees 100.
             t.captured(100);
             t.mark(t0 + 10ms);
             t.captured(100);
             t.mark(t0 + 20ms);
         },
         15ms, 100, 0},
        {"before anything came", false, [](InputTimeline& t, Clock::time_point t0) {
             // The first step arrives with its mark at 10 ms, so at 5 ms there is nothing yet.
             t.captured(100);
             t.mark(t0 + 10ms);
         },
         5ms, 0, 0},
    };
    for (const auto& c : cases) {
        InputTimeline timeline;
        const Clock::time_point t0 = Clock::now();
        timeline.start(t0, 1000, c.paced);
        c.input(timeline, t0);
        // The cut is asked for only after the whole input is in, so it always looks back.
        const InputTimeline::Cut cut = timeline.cut_at(t0 + c.moment);
        EXPECT_EQ(cut.captured, c.captured) << c.name;
        EXPECT_EQ(cut.lost_after, c.lost_after) << c.name;
        // Until the next start, what is lost came after the moment.
        EXPECT_FALSE(timeline.lost(10)) << c.name;
    }
}

}  // namespace
}  // namespace platform
