// The upper hits, the fire, the poison bubbles and the sword hits in the
// running demo: S steps from the family's first entry through the upper hit,
// the fire of number 60, the poison bubbles and the large sword hit's slash
// line, and each ends on its own. The program runs as in the end-to-end play
// (demo_program.h), driven through the platform's key events and drawn on the
// null device (no pixel is read here).
#include "demo_effect_keys.h"
#include "demo_program.h"
#include "play_driver.h"

#include "app/showcase/skill_showcase.h"
#include "app/showcase/sound_showcase.h"
#include "effect/skills/burning.h"
#include "effect/skills/launch_hits.h"
#include "effect/skills/slash_bars.h"
#include "effect/skills/toxic_bubbles.h"
#include "engine/process.h"
#include "script/host/story_state.h"

#include <gtest/gtest.h>

namespace demo_launch_effects_test {

using namespace playtest;
using namespace demo_effect_keys;

class DemoLaunchEffects : public demo_effect_keys_test {};

bool page_waits() { return Story().click_wait != 0 && CProcess::IsTopProcess("Script"); }

play_t step_through_the_family(driver_t& d) {
    PLAY_UNTIL(d, page_waits(), 600);
    dunvel::startup::PushSoundShowcase();
    for (int i = 0; i < 5 * kSecond; ++i) co_await d.frame();
    d.tap(kEnter);
    for (int i = 0; i < kSecond; ++i) co_await d.frame();
    constexpr uint8_t kS = 0x16;  // a keyboard usage code
    EXPECT_TRUE(dunvel::startup::SkipSkillEffectsTo("CUpperHitEx"));
    int presses = 0;
    bool upper = false, fire = false, bubbles = false, line = false;
    while (!line && presses < 40) {
        d.tap(kS);
        co_await d.frame();
        co_await d.frame();
        ++presses;
        upper = upper || live<efEffect::CUpperHitEx>() > 0;
        fire = fire || live<efEffect::CFire>() > 0;
        bubbles = bubbles || live<efEffect::CBubblePoison>() > 0;
        line = line || live<efEffect::CTeskSkill1>() > 0;
    }
    EXPECT_TRUE(upper);
    EXPECT_TRUE(fire);
    EXPECT_TRUE(bubbles);
    PLAY_ASSERT(line);
    for (int i = 0; i < 3 * kSecond; ++i) co_await d.frame();
    EXPECT_EQ(live<efEffect::CUpperHitEx>() + live<efEffect::CFire>() + live<efEffect::CBubblePoison>() +
                  live<efEffect::CTeskSkill1>() + live<efEffect::CTwinkleBom>(),
              0);
}

TEST_F(DemoLaunchEffects, SPlaysTheUpperHitFireBubblesAndSwordHit) {
    driver_t driver(&step_through_the_family);
    run(driver, 60 * 60 * 5);
    EXPECT_TRUE(driver.finished());
}

}  // namespace demo_launch_effects_test
