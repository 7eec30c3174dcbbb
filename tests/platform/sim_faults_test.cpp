// Fault injection on the simulated card: any operation fails with a chosen code, once
// or from the n-th call; overruns lose input; an unplugged device fails its buffers.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/sim/sim_sound_system.h"
#include "tests/platform/sim_capture.h"
#include "tests/support/cards.h"
#include "tests/support/message_log.h"

namespace {

using namespace platform;
using platform::sim::Pace;
using platform::sim::SimSoundSystem;
using test_support::Buffers;
using test_support::deliver;
using test_support::MessageLog;
namespace cards = test_support::cards;

// A card with one open device of each kind, in which every operation can succeed.
struct Env {
    // The set-up calls here count as calls of their operations, so the tests below place their
    // faults relative to calls() instead of at fixed numbers. EXPECT is used because ASSERT
    // returns a value-less result and cannot be used in a constructor.
    Env() : sys(cards::ramp_card(Pace::manual)), in_buf(1, 64), out_buf(1, 64) {
        EXPECT_EQ(sys.waveInOpen(&in, 0, fmt, 0), 0u);
        EXPECT_EQ(sys.waveOutOpen(&out, 0, fmt, 0), 0u);
        EXPECT_EQ(sys.mixerOpen(&mx, 0, 0), 0u);
        MixerLine line;
        line.destination = 1;
        EXPECT_EQ(sys.mixerGetLineInfoA(mx, &line, MIXER_GETLINEINFOF_DESTINATION), 0u);
        line_id = line.line_id;
        controls = line.controls;
        // The line reports how many controls it has, and the array must have that size before it
        // is filled.
        std::vector<MixerControl> c(controls);
        EXPECT_EQ(sys.mixerGetLineControlsA(mx, line_id, controls, c.data()), 0u);
        volume_id = c.at(0).control_id;
    }
    const WaveFormat fmt = cards::pcm_format(1, 8, 11025);
    SimSoundSystem sys;
    WaveInHandle in = 0;
    WaveOutHandle out = 0;
    MixerHandle mx = 0;
    std::uint32_t line_id = 0, controls = 0, volume_id = 0;
    // Declared after sys, so the buffers are destroyed before it; a test has to take back queued
    // buffers with a reset before its Env goes out of scope.
    Buffers in_buf, out_buf;
};

// The name must be the one that fail() and calls() know, and the function must call that operation
// exactly once. Helper calls to other operations are free, but a second call of the named one
// would shift the numbering that both table-driven tests count on.
struct OpCase {
    const char* operation;
    std::function<MMRESULT(Env&)> call;  // one call of the operation, which succeeds unfailed
};

const OpCase op_cases[] = {
    {"waveInOpen", [](Env& e) {
         WaveInHandle h = 0;
         const MMRESULT r = e.sys.waveInOpen(&h, 0, e.fmt, 0);
         // Device 0 is already open through Env, so this is an additional handle. It is closed at
         // once to keep repeated calls from piling up handles, and skipped on failure because
         // there is then nothing to close.
         if (r == 0) e.sys.waveInClose(h);
         return r; }},
    {"waveInPrepareHeader", [](Env& e) { return e.sys.waveInPrepareHeader(e.in, e.in_buf.get(0)); }},
    {"waveInAddBuffer", [](Env& e) {
         e.sys.waveInPrepareHeader(e.in, e.in_buf.get(0));
         const MMRESULT r = e.sys.waveInAddBuffer(e.in, e.in_buf.get(0));
         // The reset hands the buffer back so that the next call can queue the same one again. The
         // result is saved beforehand, so it reports the add and not the reset.
         e.sys.waveInReset(e.in);
         return r; }},
    {"waveInStart", [](Env& e) { return e.sys.waveInStart(e.in); }},
    {"waveInReset", [](Env& e) { return e.sys.waveInReset(e.in); }},
    {"waveInUnprepareHeader", [](Env& e) { return e.sys.waveInUnprepareHeader(e.in, e.in_buf.get(0)); }},
    {"waveInClose", [](Env& e) {
         // Closes a handle of its own; closing e.in would leave the second call of this case with
         // a stale handle.
         WaveInHandle h = 0;
         e.sys.waveInOpen(&h, 0, e.fmt, 0);
         return e.sys.waveInClose(h); }},
    {"waveOutGetDevCapsA", [](Env& e) { WaveOutCaps c; return e.sys.waveOutGetDevCapsA(-1, &c); }},
    {"waveOutOpen", [](Env& e) {
         WaveOutHandle h = 0;
         const MMRESULT r = e.sys.waveOutOpen(&h, 0, e.fmt, 0);
         if (r == 0) e.sys.waveOutClose(h);
         return r; }},
    {"waveOutPrepareHeader", [](Env& e) { return e.sys.waveOutPrepareHeader(e.out, e.out_buf.get(0)); }},
    {"waveOutWrite", [](Env& e) {
         e.sys.waveOutPrepareHeader(e.out, e.out_buf.get(0));
         const MMRESULT r = e.sys.waveOutWrite(e.out, e.out_buf.get(0));
         // As with input, the reset takes the written buffer back so that the case can be repeated
         // with it.
         e.sys.waveOutReset(e.out);
         return r; }},
    {"waveOutReset", [](Env& e) { return e.sys.waveOutReset(e.out); }},
    {"waveOutUnprepareHeader", [](Env& e) { return e.sys.waveOutUnprepareHeader(e.out, e.out_buf.get(0)); }},
    {"waveOutClose", [](Env& e) {
         WaveOutHandle h = 0;
         e.sys.waveOutOpen(&h, 0, e.fmt, 0);
         return e.sys.waveOutClose(h); }},
    {"waveOutGetVolume", [](Env& e) { std::uint32_t v; return e.sys.waveOutGetVolume(0, &v); }},
    {"waveOutSetVolume", [](Env& e) { return e.sys.waveOutSetVolume(0, 0x80008000u); }},
    {"mixerGetDevCapsA", [](Env& e) { MixerCaps c; return e.sys.mixerGetDevCapsA(0, &c); }},
    {"mixerOpen", [](Env& e) {
         MixerHandle h = 0;
         const MMRESULT r = e.sys.mixerOpen(&h, 0, 0);
         if (r == 0) e.sys.mixerClose(h);
         return r; }},
    {"mixerGetLineInfoA", [](Env& e) {
         MixerLine l;
         l.destination = 1;
         l.source = 0;
         return e.sys.mixerGetLineInfoA(e.mx, &l, MIXER_GETLINEINFOF_SOURCE); }},
    {"mixerGetLineControlsA", [](Env& e) {
         std::vector<MixerControl> c(e.controls);
         return e.sys.mixerGetLineControlsA(e.mx, e.line_id, e.controls, c.data()); }},
    {"mixerGetControlDetailsA", [](Env& e) {
         std::uint32_t v[2];
         return e.sys.mixerGetControlDetailsA(e.mx, e.volume_id, 2, v); }},
    {"mixerSetControlDetails", [](Env& e) {
         const std::uint32_t v[2] = {100, 200};
         return e.sys.mixerSetControlDetails(e.mx, e.volume_id, 2, v); }},
    {"mixerClose", [](Env& e) {
         MixerHandle h = 0;
         e.sys.mixerOpen(&h, 0, 0);
         return e.sys.mixerClose(h); }},
};

// The arguments of fail() are the operation, the code to return, the number of the first failing
// call and how many calls fail. Env has opened the mixer once, for example, so for mixerOpen the
// fault sits on call 2, the first one the case makes.
TEST(SimFaults, EachOperationFailsOnceWithTheInjectedCode) {
    for (const OpCase& c : op_cases) {
        Env e;
        e.sys.fail(c.operation, 77, e.sys.calls(c.operation) + 1, 1);
        EXPECT_EQ(c.call(e), 77u) << c.operation;
        EXPECT_EQ(c.call(e), 0u) << c.operation << ": only once";
        // Nothing may stay queued when Env ends, since its buffers are destroyed before the card.
        e.sys.waveInReset(e.in);
        e.sys.waveOutReset(e.out);
    }
}

// Without a count the fault has no end: it starts at the given call and lasts until
// clear_faults().
TEST(SimFaults, EachOperationFailsFromTheNthCallOn) {
    for (const OpCase& c : op_cases) {
        Env e;
        // With +3 two more calls succeed and the third is the first to fail.
        e.sys.fail(c.operation, MMSYSERR_NOMEM, e.sys.calls(c.operation) + 3);
        EXPECT_EQ(c.call(e), 0u) << c.operation << ": first call";
        EXPECT_EQ(c.call(e), 0u) << c.operation << ": second call";
        EXPECT_EQ(c.call(e), MMSYSERR_NOMEM) << c.operation << ": third call";
        EXPECT_EQ(c.call(e), MMSYSERR_NOMEM) << c.operation << ": fourth call";
        // This has to come before the resets below, which would otherwise fail themselves in the
        // waveInReset and waveOutReset cases.
        e.sys.clear_faults();
        EXPECT_EQ(c.call(e), 0u) << c.operation << ": after clearing";
        e.sys.waveInReset(e.in);
        e.sys.waveOutReset(e.out);
    }
}

// These operations return a count or a text and have no room for an error code, so the injected
// code 1 never shows; the caller sees 0 devices or an empty string.
TEST(SimFaults, FailedCountsReportNoDevicesAndFailedTextsAreEmpty) {
    SimSoundSystem sys(platform::sim::demo_card());
    // Fails call 1 only, so the second query sees both devices again. The next line gives just a
    // code and fails from the first call on, while the mixer fault begins at call 2.
    sys.fail("waveInGetNumDevs", 1, 1, 1);
    sys.fail("waveOutGetNumDevs", 1);
    sys.fail("mixerGetNumDevs", 1, 2);
    sys.fail("waveInGetErrorTextA", 1);
    sys.fail("waveOutGetErrorTextA", 1);
    EXPECT_EQ(sys.waveInGetNumDevs(), 0u);
    EXPECT_EQ(sys.waveInGetNumDevs(), 2u);
    EXPECT_EQ(sys.waveOutGetNumDevs(), 0u);
    EXPECT_EQ(sys.mixerGetNumDevs(), 1u);
    EXPECT_EQ(sys.mixerGetNumDevs(), 0u);
    EXPECT_EQ(sys.waveInGetErrorTextA(WAVERR_BADFORMAT), "");
    EXPECT_EQ(sys.waveOutGetErrorTextA(WAVERR_BADFORMAT), "");
    // An unknown operation name is refused at once; a misspelled fault would otherwise never fire
    // and its test would pass for the wrong reason.
    EXPECT_THROW(sys.fail("waveInOpenA", 1), std::invalid_argument);
}

// On the ramp card a sample's value is its frame number, so a gap in the input shows as a jump in
// the data.
TEST(SimFaults, OverrunLosesInputAndCountsIt) {
    SimSoundSystem sys(cards::ramp_card(Pace::manual));
    MessageLog log;
    WaveInHandle h = 0;
    ASSERT_EQ(sys.waveInOpen(&h, 0, cards::pcm_format(1, 16, 11025), log.handle()), 0u);
    // 200 bytes hold 100 mono 16-bit frames, which the advances of 10 and 90 fill exactly. The 300
    // overrun frames take no room in the buffer.
    Buffers buffers(1, 200);
    sys.waveInPrepareHeader(h, buffers.get(0));
    sys.waveInAddBuffer(h, buffers.get(0));
    sys.waveInStart(h);
    sys.advance(10);
    sys.overrun(h, 300);
    EXPECT_EQ(sys.lost_input_frames(), 300u);
    sys.advance(90);
    deliver();
    ASSERT_EQ(log.of(MM_WIM_DATA).size(), 1u);
    const auto* s = reinterpret_cast<const std::int16_t*>(buffers[0].data);
    EXPECT_EQ(s[9], 9);
    // Frames 0 to 9 came before the overrun and frames 10 to 309 were lost, so index 10 holds 310.
    EXPECT_EQ(s[10], 310) << "the frames of the overrun are gone from the data";
    sys.waveInReset(h);
    sys.waveInClose(h);
}

TEST(SimFaults, UnpluggedDeviceReturnsItsBuffersFailedAndRefusesNewOnes) {
    SimSoundSystem sys(cards::ramp_card(Pace::manual));
    MessageLog log;
    WaveInHandle h = 0;
    ASSERT_EQ(sys.waveInOpen(&h, 0, cards::pcm_format(2, 16, 11025), log.handle()), 0u);
    // A stereo 16-bit frame takes 4 bytes, so each buffer holds 100 frames. Advancing by 150 fills
    // the first, half fills the second and leaves the third untouched, which gives one buffer in
    // each state when the device is unplugged.
    Buffers buffers(3, 400);
    for (std::size_t i = 0; i < 3; ++i) {
        sys.waveInPrepareHeader(h, buffers.get(i));
        sys.waveInAddBuffer(h, buffers.get(i));
    }
    sys.waveInStart(h);
    sys.advance(150);
    sys.unplug(h);
    sys.advance(1000);  // a failed device produces nothing
    deliver();
    const auto data = log.of(MM_WIM_DATA);
    ASSERT_EQ(data.size(), 3u);
    EXPECT_FALSE(Buffers::from(data[0])->flags & WHDR_DEVICE_FAILED) << "filled before the failure";
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(Buffers::from(data[i]), buffers.get(i));
        EXPECT_TRUE(buffers[i].flags & WHDR_DEVICE_FAILED) << i;
    }
    // The 50 frames that arrived before the unplugging are kept and counted: 50 * 4 = 200 bytes,
    // though the buffer is flagged as failed.
    EXPECT_EQ(buffers[1].bytes_recorded, 200u);
    EXPECT_EQ(buffers[2].bytes_recorded, 0u);
    // Buffer 0 has come back and is still prepared, so the refusal comes from the device and not
    // from the state of the buffer.
    EXPECT_EQ(sys.waveInAddBuffer(h, buffers.get(0)), MMSYSERR_NODRIVER);
    // Reset and close still succeed on a failed device, so a client can run its normal shutdown
    // and still gets the close message.
    EXPECT_EQ(sys.waveInReset(h), 0u);
    EXPECT_EQ(sys.waveInClose(h), 0u);
    deliver();
    EXPECT_EQ(log.of(MM_WIM_CLOSE).size(), 1u);
}

}  // namespace
