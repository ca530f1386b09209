// The spell circles and byako beams in the running demo: S steps from the
// family's first entry through the magic circle, the healing spiral and the
// column circle to the byako rain, each seen alive while it plays. The program
// runs as in the end-to-end play (demo_program.h), driven through the
// platform's key events and drawn on the null device (no pixel is read here).
#include "demo_effect_keys.h"
#include "demo_program.h"
#include "play_driver.h"

#include "app/showcase/skill_showcase.h"
#include "app/showcase/sound_showcase.h"
#include "effect/skills/byako.h"
#include "effect/skills/recovery.h"
#include "effect/skills/upper.h"
#include "engine/process.h"
#include "script/host/story_state.h"

#include <gtest/gtest.h>

namespace demo_spell_effects_test {

using namespace playtest;
using namespace demo_effect_keys;

class DemoSpellEffects : public demo_effect_keys_test {};

bool page_waits() { return Story().click_wait != 0 && CProcess::IsTopProcess("Script"); }

play_t step_to_the_rain(driver_t& d) {
    PLAY_UNTIL(d, page_waits(), 600);
    dunvel::startup::PushSoundShowcase();
    for (int i = 0; i < 5 * kSecond; ++i) co_await d.frame();
    d.tap(kEnter);
    for (int i = 0; i < kSecond; ++i) co_await d.frame();
    // S, a keyboard usage code.
    constexpr uint8_t kS = 0x16;
    EXPECT_TRUE(dunvel::startup::SkipSkillEffectsTo("SpawnMagicCircle"));
    d.tap(kS);  // the magic circle: pieces only
    for (int i = 0; i < 3 * kSecond; ++i) co_await d.frame();
    d.tap(kS);  // the healing spiral and its cure sparkles
    co_await d.frame();
    co_await d.frame();
    EXPECT_EQ(live<efEffect::CCureBadStatus>(), 2);
    for (int i = 0; i < 4 * kSecond; ++i) co_await d.frame();
    d.tap(kS);  // the column circle
    co_await d.frame();
    co_await d.frame();
    EXPECT_GE(live<efEffect::CUpper>(), 100);
    for (int i = 0; i < 4 * kSecond; ++i) co_await d.frame();
    EXPECT_EQ(live<efEffect::CUpper>(), 0) << "all risen by 2 s and gone";
    d.tap(kS);  // the power swirl
    for (int i = 0; i < kSecond; ++i) co_await d.frame();
    d.tap(kS);  // the byako rain: sixty heads waiting for their strikes
    co_await d.frame();
    co_await d.frame();
    EXPECT_EQ(live<efEffect::CByako>(), 60);
    for (int i = 0; i < 5 * kSecond; ++i) co_await d.frame();
    EXPECT_EQ(live<efEffect::CByako>(), 0) << "every head arrived";
}

TEST_F(DemoSpellEffects, SPlaysTheSpellCirclesAndTheByakoRain) {
    driver_t driver(&step_to_the_rain);
    run(driver, 60 * 60 * 5);
    EXPECT_TRUE(driver.finished());
}

}  // namespace demo_spell_effects_test
