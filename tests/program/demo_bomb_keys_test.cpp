// The bombs on the showcase's skill stepper in the running demo: S, pressed
// again and again, comes to the lime bomb and later to the dark magic burst,
// each played through the program's own code; the bomb sets its blast points
// and both have ended some seconds later. The program runs as in the end-to-end
// play (demo_program.h), driven through the platform's key events and drawn on
// the null device (no pixel is read here).
#include "demo_effect_keys.h"
#include "demo_program.h"
#include "play_driver.h"

#include "app/showcase/skill_showcase.h"
#include "app/showcase/sound_showcase.h"
#include "effect/effect.h"
#include "effect/skills/dark_magic.h"
#include "effect/skills/lime_bomb.h"
#include "engine/process.h"
#include "platform/testing.h"
#include "script/host/story_state.h"

#include <gtest/gtest.h>

namespace demo_bomb_keys_test {

using namespace playtest;

using namespace demo_effect_keys;

class DemoBombKeys : public demo_effect_keys_test {};

bool page_waits() { return Story().click_wait != 0 && CProcess::IsTopProcess("Script"); }

play_t step_to_the_bombs(driver_t& d) {
    PLAY_UNTIL(d, page_waits(), 600);
    dunvel::startup::PushSoundShowcase();
    for (int i = 0; i < 5 * kSecond; ++i) co_await d.frame();
    d.tap(kEnter);
    for (int i = 0; i < 3 * kSecond; ++i) co_await d.frame();
    constexpr uint8_t kS = 0x16;  // the keyboard usage code of S
    EXPECT_TRUE(dunvel::startup::SkipSkillEffectsTo("CLimeBomb"));  // the family's first entry
    bool lime_bomb = false, fires = false, dark_magic = false;
    // Each press plays the stepper's next entry.
    for (int press = 0; press < 400 && !dark_magic; ++press) {
        d.tap(kS);
        co_await d.frame();
        co_await d.frame();
        lime_bomb = lime_bomb || live<efEffect::CLimeBomb>() > 0;
        fires = fires || live<efEffect::CLimeBombFire>() > 0;
        dark_magic = live<efEffect::CDarkMagic>() > 0;
        for (int i = 0; i < 6; ++i) co_await d.frame();
    }
    EXPECT_TRUE(lime_bomb);
    EXPECT_TRUE(fires) << "the blast points of the bomb";
    EXPECT_TRUE(dark_magic);
    for (int i = 0; i < 8 * kSecond; ++i) co_await d.frame();
    EXPECT_EQ(live<efEffect::CLimeBomb>() + live<efEffect::CLimeBombFire>() + live<efEffect::CLimeBombMeteo>() +
                  live<efEffect::CDarkMagic>(),
              0);
}

TEST_F(DemoBombKeys, TheStepperPlaysTheLimeBombAndTheDarkMagicAndTheyEnd) {
    driver_t driver(&step_to_the_bombs);
    run(driver, 60 * 60 * 8);
    EXPECT_TRUE(driver.finished());
}

}  // namespace demo_bomb_keys_test
