// The galaxy ball and the flying spears in the running demo: S steps from the
// family's first entry through the galaxy ball, the charms and on to the
// spears, each seen alive in the effect table. The program runs as in the end-
// to-end play (demo_program.h), driven through the platform's key events and
// drawn on the null device (no pixel is read here).
#include "demo_effect_keys.h"
#include "demo_program.h"
#include "play_driver.h"

#include "app/showcase/skill_showcase.h"
#include "app/showcase/sound_showcase.h"
#include "effect/skills/fire_spear.h"
#include "effect/skills/galaxy_ball.h"
#include "effect/skills/vorin.h"
#include "engine/process.h"
#include "script/host/story_state.h"

#include <gtest/gtest.h>

namespace demo_galaxy_effects_test {

using namespace playtest;
using namespace demo_effect_keys;

class DemoGalaxyEffects : public demo_effect_keys_test {};

bool page_waits() { return Story().click_wait != 0 && CProcess::IsTopProcess("Script"); }

play_t step_to_the_spears(driver_t& d) {
    PLAY_UNTIL(d, page_waits(), 600);
    dunvel::startup::PushSoundShowcase();
    for (int i = 0; i < 5 * kSecond; ++i) co_await d.frame();
    d.tap(kEnter);
    for (int i = 0; i < kSecond; ++i) co_await d.frame();
    // S, a keyboard usage code.
    constexpr uint8_t kS = 0x16;
    EXPECT_TRUE(dunvel::startup::SkipSkillEffectsTo("CreateGalaxyBall"));
    d.tap(kS);
    // The ball waits out its gathering's lead before it runs.
    for (int i = 0; i < kSecond; ++i) co_await d.frame();
    EXPECT_EQ(live<efEffect::CGalaxyBall>(), 1);
    for (int i = 0; i < 4 * kSecond; ++i) co_await d.frame();
    EXPECT_EQ(live<efEffect::CGalaxyBall>(), 0) << "over after 3.7 s";
    d.tap(kS);  // the charm attack
    co_await d.frame();
    co_await d.frame();
    EXPECT_EQ(live<efEffect::CVorinAttack>(), 1);
    int presses = 0;
    bool spears = false;
    while (!spears && presses < 10) {
        d.tap(kS);
        co_await d.frame();
        co_await d.frame();
        ++presses;
        spears = live<efEffect::CFireSpear>() > 0;
    }
    PLAY_ASSERT(spears);
    for (int i = 0; i < 2 * kSecond; ++i) co_await d.frame();
    EXPECT_EQ(live<efEffect::CFireSpear>(), 0) << "arrived";
}

TEST_F(DemoGalaxyEffects, SPlaysTheGalaxyBallCharmsAndSpears) {
    driver_t driver(&step_to_the_spears);
    run(driver, 60 * 60 * 5);
    EXPECT_TRUE(driver.finished());
}

}  // namespace demo_galaxy_effects_test
