// The drain beams and the trap web in the running demo: S steps through the
// skill effects to the drain volleys and on to the trap web, which stays until
// the next press tells it to fade (N's stepper holds the web of number 278 the
// same way until its next press). The program runs as in the end-to-end play
// (demo_program.h), driven through the platform's key events and drawn on the
// null device (no pixel is read here).
#include "demo_effect_keys.h"
#include "demo_program.h"
#include "play_driver.h"

#include "app/showcase/skill_showcase.h"
#include "app/showcase/sound_showcase.h"
#include "effect/skills/drain.h"
#include "effect/skills/set_trap.h"
#include "engine/process.h"
#include "script/host/story_state.h"

#include <gtest/gtest.h>

namespace demo_drain_effects_test {

using namespace playtest;
using namespace demo_effect_keys;

class DemoDrainEffects : public demo_effect_keys_test {};

bool page_waits() { return Story().click_wait != 0 && CProcess::IsTopProcess("Script"); }

play_t step_to_the_trap_web(driver_t& d) {
    PLAY_UNTIL(d, page_waits(), 600);
    dunvel::startup::PushSoundShowcase();
    for (int i = 0; i < 5 * kSecond; ++i) co_await d.frame();
    d.tap(kEnter);
    for (int i = 0; i < kSecond; ++i) co_await d.frame();
    // S, a keyboard usage code, from the family's first entry until the
    // drains fly, then on to the web.
    constexpr uint8_t kS = 0x16;
    EXPECT_TRUE(dunvel::startup::SkipSkillEffectsTo("SpawnDrainBlue"));
    int presses = 0;
    bool drains = false, web = false;
    while (!web && presses < 250) {
        d.tap(kS);
        co_await d.frame();
        co_await d.frame();
        ++presses;
        drains = drains || live<efEffect::CDrain>() > 0;
        web = drains && live<efEffect::CSetTrap>() > 0;
    }
    EXPECT_TRUE(drains) << presses;
    PLAY_ASSERT(web);
    for (int i = 0; i < 2 * kSecond; ++i) co_await d.frame();
    EXPECT_EQ(live<efEffect::CSetTrap>(), 1) << "the web stays until told";
    EXPECT_EQ(live<efEffect::CDrain>(), 0);
    d.tap(kS);  // the web burst; the web fades
    for (int i = 0; i < kSecond; ++i) co_await d.frame();
    EXPECT_EQ(live<efEffect::CSetTrap>(), 0);
}

TEST_F(DemoDrainEffects, SPlaysTheDrainsAndTheTrapWeb) {
    driver_t driver(&step_to_the_trap_web);
    run(driver, 60 * 60 * 5);
    EXPECT_TRUE(driver.finished());
}

}  // namespace demo_drain_effects_test
