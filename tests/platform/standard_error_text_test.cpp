/*
 * Checks standard_error_text() from both sides. One table lists the codes that must have a text,
 * and each text has to end in a full stop and differ from the others. Numbers outside the table
 * must give an empty string, so a caller can tell an unknown code.
 */
#include "platform/sound.h"

#include <set>

#include <gtest/gtest.h>

namespace platform {
namespace {

struct Code {
    const char* name;
    MMRESULT code;
};

constexpr Code kKnownCodes[] = {
    {"MMSYSERR_NOERROR", MMSYSERR_NOERROR},
    {"MMSYSERR_ERROR", MMSYSERR_ERROR},
    {"MMSYSERR_BADDEVICEID", MMSYSERR_BADDEVICEID},
    {"MMSYSERR_NOTENABLED", MMSYSERR_NOTENABLED},
    {"MMSYSERR_ALLOCATED", MMSYSERR_ALLOCATED},
    {"MMSYSERR_INVALHANDLE", MMSYSERR_INVALHANDLE},
    {"MMSYSERR_NODRIVER", MMSYSERR_NODRIVER},
    {"MMSYSERR_NOMEM", MMSYSERR_NOMEM},
    {"MMSYSERR_NOTSUPPORTED", MMSYSERR_NOTSUPPORTED},
    {"MMSYSERR_INVALPARAM", MMSYSERR_INVALPARAM},
    {"WAVERR_BADFORMAT", WAVERR_BADFORMAT},
    {"WAVERR_STILLPLAYING", WAVERR_STILLPLAYING},
    {"WAVERR_UNPREPARED", WAVERR_UNPREPARED},
    {"MIXERR_INVALLINE", MIXERR_INVALLINE},
    {"MIXERR_INVALCONTROL", MIXERR_INVALCONTROL},
};

TEST(StandardErrorText, EveryKnownCodeHasItsOwnSentence) {
    std::set<std::string> seen;
    for (const Code& c : kKnownCodes) {
        const std::string text = standard_error_text(c.code);
        EXPECT_FALSE(text.empty()) << c.name;
        EXPECT_EQ(text.back(), '.') << c.name;
        EXPECT_TRUE(seen.insert(text).second) << c.name << " repeats another code's text";
    }
}

TEST(StandardErrorText, UnknownCodesHaveNoText) {
    // 35 comes right after WAVERR_UNPREPARED, and 1023 and 1026 lie on either side of the two
    // mixer codes.
    for (MMRESULT code : {9u, 12u, 35u, 1023u, 1026u, 0xFFFFFFFFu})
        EXPECT_EQ(standard_error_text(code), "") << code;
}

}  // namespace
}  // namespace platform
