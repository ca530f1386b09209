// The morning shot in the running demo: S steps through the skill effects to
// the morning shot, which has ended a few seconds later. The program runs as in
// the end-to-end play (demo_program.h), driven through the platform's key
// events and drawn on the null device (no pixel is read here).
#include "demo_effect_keys.h"
#include "demo_program.h"
#include "play_driver.h"

#include "app/showcase/skill_showcase.h"
#include "app/showcase/sound_showcase.h"
#include "effect/skills/morning_shot.h"
#include "engine/process.h"
#include "script/host/story_state.h"

#include <gtest/gtest.h>

namespace demo_slash_effects_test {

using namespace playtest;
using namespace demo_effect_keys;

class DemoSlashEffects : public demo_effect_keys_test {};

bool page_waits() { return Story().click_wait != 0 && CProcess::IsTopProcess("Script"); }

play_t step_to_the_morning_shot(driver_t& d) {
    PLAY_UNTIL(d, page_waits(), 600);
    dunvel::startup::PushSoundShowcase();
    for (int i = 0; i < 5 * kSecond; ++i) co_await d.frame();
    d.tap(kEnter);
    for (int i = 0; i < kSecond; ++i) co_await d.frame();
    // S, a keyboard usage code, from the family's first entry until the
    // morning shot falls.
    EXPECT_TRUE(dunvel::startup::SkipSkillEffectsTo("CReppa"));
    constexpr uint8_t kS = 0x16;
    int presses = 0;
    bool shot = false;
    while (!shot && presses < 250) {
        d.tap(kS);
        co_await d.frame();
        co_await d.frame();
        ++presses;
        shot = live<efEffect::CMorningShot>() > 0;
    }
    EXPECT_TRUE(shot) << presses;
    for (int i = 0; i < 3 * kSecond; ++i) co_await d.frame();
    EXPECT_EQ(live<efEffect::CMorningShot>(), 0);
}

TEST_F(DemoSlashEffects, SPlaysTheMorningShot) {
    driver_t driver(&step_to_the_morning_shot);
    run(driver, 60 * 60 * 5);
    EXPECT_TRUE(driver.finished());
}

}  // namespace demo_slash_effects_test
