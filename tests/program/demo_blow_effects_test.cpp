// The god power, knife flurries and pillars of light in the running demo: S
// steps through the skill effects to the god power and on to the stronger
// pillar, and N plays number 66 (a flurry of sixteen slashes) and 67 (the god
// power) through the program's own creators; each has ended a few seconds
// later. The program runs as in the end-to-end play (demo_program.h), driven
// through the platform's key events and drawn on the null device (no pixel is
// read here).
#include "demo_effect_keys.h"
#include "demo_program.h"
#include "play_driver.h"

#include "app/showcase/sound_showcase.h"
#include "effect/skills/god_power.h"
#include "effect/skills/knife.h"
#include "effect/skills/marro_skill7.h"
#include "engine/process.h"
#include "script/host/story_state.h"

#include <gtest/gtest.h>

namespace demo_blow_effects_test {

using namespace playtest;
using namespace demo_effect_keys;

class DemoBlowEffects : public demo_effect_keys_test {};

bool page_waits() { return Story().click_wait != 0 && CProcess::IsTopProcess("Script"); }

play_t step_to_the_blows(driver_t& d) {
    PLAY_UNTIL(d, page_waits(), 600);
    dunvel::startup::PushSoundShowcase();
    for (int i = 0; i < 5 * kSecond; ++i) co_await d.frame();
    d.tap(kEnter);
    for (int i = 0; i < kSecond; ++i) co_await d.frame();
    // S, a keyboard usage code, until the god power plays, then on to the
    // stronger pillar at the end of the family.
    constexpr uint8_t kS = 0x16;
    int presses = 0;
    bool power = false, pillar = false;
    while (!pillar && presses < 200) {
        d.tap(kS);
        co_await d.frame();
        co_await d.frame();
        ++presses;
        power = power || live<efEffect::CGodPower>() > 0;
        pillar = power && live<efEffect::CHoumeizan>() > 0;
    }
    EXPECT_TRUE(power) << presses;
    EXPECT_TRUE(pillar) << presses;
    for (int i = 0; i < 4 * kSecond; ++i) co_await d.frame();
    EXPECT_EQ(live<efEffect::CGodPower>() + live<efEffect::CHoumeizan>() + live<efEffect::CMarroSkill7>(), 0);
    // N up to 66 and 67.
    constexpr uint8_t kN = 0x11;
    for (int32_t n = 1; n <= 67; ++n) {
        d.tap(kN);
        PLAY_UNTIL(d, dunvel::startup::ShowcaseEffectNumber() == n, 10);
        if (n == 66) {
            EXPECT_EQ(live<efEffect::CKnifeSkill>(), 16);
        }
        co_await d.frame();  // the key goes up before the next tap
        // 65's knife strike has ended before the flurry is counted.
        if (n == 65) {
            for (int i = 0; i < kSecond; ++i) co_await d.frame();
        }
    }
    EXPECT_EQ(live<efEffect::CGodPower>(), 1);
    for (int i = 0; i < 3 * kSecond; ++i) co_await d.frame();
    EXPECT_EQ(live<efEffect::CGodPower>() + live<efEffect::CKnifeSkill>(), 0);
}

TEST_F(DemoBlowEffects, SAndNPlayTheGodPowerFlurriesAndPillars) {
    driver_t driver(&step_to_the_blows);
    run(driver, 60 * 60 * 5);
    EXPECT_TRUE(driver.finished());
}

}  // namespace demo_blow_effects_test
