// The blasts on the showcase's skill stepper in the running demo: S, pressed
// again and again, comes to the line blast and then to the explosion, each
// played through the program's own code, and both have ended two seconds later.
// The program runs as in the end-to-end play (demo_program.h), driven through
// the platform's key events and drawn on the null device (no pixel is read
// here).
#include "demo_effect_keys.h"
#include "demo_program.h"
#include "play_driver.h"

#include "app/showcase/sound_showcase.h"
#include "effect/effect.h"
#include "effect/skills/explosion.h"
#include "effect/skills/line_blast.h"
#include "engine/process.h"
#include "platform/testing.h"
#include "script/host/story_state.h"

#include <gtest/gtest.h>

namespace demo_blast_keys_test {

using namespace playtest;

using namespace demo_effect_keys;

class DemoBlastKeys : public demo_effect_keys_test {};

bool page_waits() { return Story().click_wait != 0 && CProcess::IsTopProcess("Script"); }

play_t step_to_the_blasts(driver_t& d) {
    PLAY_UNTIL(d, page_waits(), 600);
    dunvel::startup::PushSoundShowcase();
    for (int i = 0; i < 5 * kSecond; ++i) co_await d.frame();
    d.tap(kEnter);
    for (int i = 0; i < 3 * kSecond; ++i) co_await d.frame();
    constexpr uint8_t kS = 0x16;  // the keyboard usage code of S
    bool line_blast = false, explosion = false;
    // Each press plays the stepper's next entry; the blasts follow the
    // entries before them, however many those are.
    for (int press = 0; press < 200 && !explosion; ++press) {
        d.tap(kS);
        co_await d.frame();
        co_await d.frame();
        line_blast = line_blast || live<efEffect::CPellaSkill7>() > 0;
        explosion = live<efEffect::CExplosion>() > 0;
        for (int i = 0; i < 6; ++i) co_await d.frame();
    }
    EXPECT_TRUE(line_blast);
    EXPECT_TRUE(explosion);
    for (int i = 0; i < 2 * kSecond; ++i) co_await d.frame();
    EXPECT_EQ(live<efEffect::CPellaSkill7>() + live<efEffect::CExplosion>(), 0);
}

TEST_F(DemoBlastKeys, TheStepperPlaysTheLineBlastAndTheExplosionAndTheyEnd) {
    driver_t driver(&step_to_the_blasts);
    run(driver, 60 * 60 * 5);
    EXPECT_TRUE(driver.finished());
}

}  // namespace demo_blast_keys_test
