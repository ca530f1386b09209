// The black hole, heals and cut-ins in the running demo: S steps through the
// skill effects to the black hole and on to the sliding cut-in, and N plays
// number 21 (a healing with waves) through the program's own creators; the
// black hole, heals and the sliding cut-in have ended a few seconds later while
// the cut-in that never ends by itself stays. The program runs as in the end-
// to-end play (demo_program.h), driven through the platform's key events and
// drawn on the null device (no pixel is read here).
#include "demo_effect_keys.h"
#include "demo_program.h"
#include "play_driver.h"

#include "app/showcase/skill_showcase.h"
#include "app/showcase/sound_showcase.h"
#include "effect/skills/cut_picture.h"
#include "effect/skills/heal_spiral.h"
#include "effect/skills/snowstorm.h"
#include "engine/process.h"
#include "script/host/story_state.h"

#include <gtest/gtest.h>

namespace demo_vortex_effects_test {

using namespace playtest;
using namespace demo_effect_keys;

class DemoVortexEffects : public demo_effect_keys_test {};

bool page_waits() { return Story().click_wait != 0 && CProcess::IsTopProcess("Script"); }

play_t step_to_the_vortex_family(driver_t& d) {
    PLAY_UNTIL(d, page_waits(), 600);
    dunvel::startup::PushSoundShowcase();
    for (int i = 0; i < 5 * kSecond; ++i) co_await d.frame();
    d.tap(kEnter);
    for (int i = 0; i < kSecond; ++i) co_await d.frame();
    // S, a keyboard usage code, from the family's first entry until the
    // black hole plays, then on to the cut-in that stays.
    EXPECT_TRUE(dunvel::startup::SkipSkillEffectsTo("CreateBlizzardQuad"));
    constexpr uint8_t kS = 0x16;
    int presses = 0;
    bool hole = false, heal = false, kept = false;
    while (!kept && presses < 250) {
        d.tap(kS);
        co_await d.frame();
        co_await d.frame();
        ++presses;
        hole = hole || live<efEffect::CBlackHole>() > 0;
        heal = heal || live<efEffect::CHeal>() > 0;
        kept = hole && live<efEffect::CCutIn>() > 1;
    }
    EXPECT_TRUE(hole) << presses;
    EXPECT_TRUE(heal) << presses;
    EXPECT_TRUE(kept) << presses;
    for (int i = 0; i < 4 * kSecond; ++i) co_await d.frame();
    EXPECT_EQ(live<efEffect::CBlackHole>() + live<efEffect::CHeal>() + live<efEffect::CHealing>(), 0);
    EXPECT_EQ(live<efEffect::CCutIn>(), 1);
    // N up to 21.
    constexpr uint8_t kN = 0x11;
    for (int32_t n = 1; n <= 21; ++n) {
        d.tap(kN);
        PLAY_UNTIL(d, dunvel::startup::ShowcaseEffectNumber() == n, 10);
        co_await d.frame();  // the key goes up before the next tap
    }
    EXPECT_GE(live<efEffect::CHealing>(), 1);  // 20's may not have ended yet
    for (int i = 0; i < 3 * kSecond; ++i) co_await d.frame();
    EXPECT_EQ(live<efEffect::CHealing>(), 0);
}

TEST_F(DemoVortexEffects, SAndNPlayTheBlackHoleHealsAndCutIns) {
    driver_t driver(&step_to_the_vortex_family);
    run(driver, 60 * 60 * 6);
    EXPECT_TRUE(driver.finished());
}

}  // namespace demo_vortex_effects_test
