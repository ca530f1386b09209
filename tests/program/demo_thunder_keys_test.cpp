// The showcase's S stepper in the running demo reaches the lightning, arrow,
// aria and combo entries: each press past the earlier families plays the next
// entry through the program's own effects, and the storm, the railgun, the
// arrow, the aria and the combo are live right after their press and gone a few
// seconds later. Driven through the platform's key events and drawn on the null
// device (no pixel is read here).
#include "demo_effect_keys.h"
#include "demo_program.h"
#include "play_driver.h"

#include "app/showcase/skill_showcase.h"
#include "app/showcase/sound_showcase.h"
#include "effect/skills/arrows.h"
#include "effect/skills/enchant.h"
#include "effect/skills/thunder.h"
#include "engine/process.h"
#include "script/host/story_state.h"

#include <gtest/gtest.h>

namespace demo_thunder_keys_test {

using namespace playtest;

using namespace demo_effect_keys;

class DemoThunderKeys : public demo_effect_keys_test {};

bool page_waits() { return Story().click_wait != 0 && CProcess::IsTopProcess("Script"); }

// The S stepper's entries before the lightning block.
constexpr int kEarlierEntries = 20;

play_t step_to_the_lightning(driver_t& d) {
    PLAY_UNTIL(d, page_waits(), 600);
    dunvel::startup::PushSoundShowcase();
    dunvel::startup::ResetSkillEffectStepper();
    for (int i = 0; i < 5 * kSecond; ++i) co_await d.frame();
    d.tap(kEnter);
    for (int i = 0; i < 3 * kSecond; ++i) co_await d.frame();
    for (int i = 0; i < kEarlierEntries; ++i) {
        d.tap(0x16);  // S
        for (int f = 0; f < 3; ++f) co_await d.frame();
    }
    for (int i = 0; i < 4 * kSecond; ++i) co_await d.frame();
    const struct {
        const char* name;
        int (*started)();
    } entries[] = {
        {"CThunder", [] { return live<efEffect::CThunder>(); }},
        {"CThunderVolt", [] { return live<efEffect::CThunderVolt>(); }},
        {"SpawnLightningBurst", [] { return live<efEffect::CLightningVolt>(); }},
        {"SpawnRailgun", [] { return live<efEffect::CRailgun>(); }},
        {"SpawnMagicArrow3", [] { return live<efEffect::CArrow>(); }},
        {"SpawnLobArrow3", [] { return live<efEffect::CArrow>(); }},
        {"CThunderBeam", [] { return live<efEffect::CThunderBeam>(); }},
        {"CThunderBomb", [] { return live<efEffect::CThunderBomb>(); }},
        {"SpawnEnchantFlash", [] { return 1; }},
        {"SpawnEnchantCharge", [] { return 1; }},
        {"CreateAria", [] { return live<efEffect::CAria>(); }},
        {"CCombo", [] { return live<efEffect::CCombo>(); }},
    };
    for (const auto& e : entries) {
        d.tap(0x16);
        co_await d.frame();
        co_await d.frame();
        EXPECT_GT(e.started(), 0) << e.name;
        for (int i = 0; i < 3 * kSecond; ++i) co_await d.frame();
    }
    EXPECT_EQ(live<efEffect::CThunder>() + live<efEffect::CRailgun>() + live<efEffect::CArrow>() +
                  live<efEffect::CThunderBeam>() + live<efEffect::CAria>() + live<efEffect::CCombo>(),
              0);
}

TEST_F(DemoThunderKeys, TheStepperPlaysTheLightningArrowAriaAndComboEntries) {
    driver_t driver(&step_to_the_lightning);
    run(driver, 60 * 60 * 5);
    EXPECT_TRUE(driver.finished());
}

}  // namespace demo_thunder_keys_test
