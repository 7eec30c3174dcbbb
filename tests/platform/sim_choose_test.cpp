// Choosing the sound backend by the value of ONDIVAR_AUDIO.
#include <gtest/gtest.h>

#include "platform/backend/choose.h"
#include "platform/sim/sim_sound_system.h"
#include "tests/support/cards.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::BackendChoiceError;
using platform::choose_sound_system;

// Each value here is a near miss of an accepted one: upper case, a bare space, a "sim:" with no
// file name, an "alsa" with a suffix. None may fall back to a default device; each must throw.
TEST(SimChoose, AnUnknownValueIsAClearErrorNamingTheAcceptedValues) {
    for (const char* value : {"bogus", " ", "SIM", "sim:", "alsa:hw"}) {
        try {
            choose_sound_system(value);
            // ADD_FAILURE records the failure without throwing or returning, so the loop goes on
            // to the next value.
            ADD_FAILURE() << "'" << value << "' accepted";
        } catch (const BackendChoiceError& e) {
            const std::string what = e.what();
            // The value is searched for together with its quotes; without them the " " case would
            // be met by any space in the message.
            EXPECT_NE(what.find("'" + std::string(value) + "'"), std::string::npos) << what;
            for (const char* accepted : {"alsa", "sim", "sim:FILE"})
                EXPECT_NE(what.find(accepted), std::string::npos) << value << ": " << what;
        }
    }
}

TEST(SimChoose, SimGivesTheDemoCardAndSimFileTheDescribedCard) {
    const auto demo = choose_sound_system("sim");
    ASSERT_NE(dynamic_cast<platform::sim::SimSoundSystem*>(demo.get()), nullptr);
    EXPECT_EQ(demo->waveInGetNumDevs(), 2u);
    EXPECT_EQ(demo->waveOutGetNumDevs(), 2u);
    EXPECT_EQ(demo->mixerGetNumDevs(), 1u);

    test_support::TempDir dir;
    const auto path = test_support::cards::write_card_file(dir.path(), "[card]\nwave_in = 3\nmixers = 0\n");
    const auto card = choose_sound_system(("sim:" + path.string()).c_str());
    EXPECT_EQ(card->waveInGetNumDevs(), 3u);
    EXPECT_EQ(card->mixerGetNumDevs(), 0u);
    // The choice itself is well formed here, so the missing file surfaces as a CardFileError and
    // not as a BackendChoiceError.
    EXPECT_THROW(choose_sound_system(("sim:" + dir.file("absent").string()).c_str()),
                 platform::sim::CardFileError);
}

TEST(SimChoose, UnsetEmptyOrAlsaGivesTheRealDevices) {
    // The cast gives the null pointer the type const char*, without which the list would have no
    // single element type to deduce.
    for (const char* value : {static_cast<const char*>(nullptr), "", "alsa"}) {
        const auto sound = choose_sound_system(value);
        ASSERT_NE(sound, nullptr) << (value ? value : "unset");
        EXPECT_EQ(dynamic_cast<platform::sim::SimSoundSystem*>(sound.get()), nullptr)
            << (value ? value : "unset");
    }
}

}  // namespace
