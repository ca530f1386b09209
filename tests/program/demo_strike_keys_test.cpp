// The showcase's skill-effect stepper in the running demo reaches the skill
// hits, the ice needle row, the falling strike (with the demo's own weight
// mesh) and the fatal hit: S pressed through the stepper starts each of them
// through the program's own creators, and everything they started has ended
// three seconds after the last press. The program runs as in the end-to-end
// play (demo_program.h), driven through the platform's key events and drawn on
// the null device (no pixel is read here).
#include "demo_effect_keys.h"
#include "demo_program.h"
#include "play_driver.h"

#include "app/showcase/skill_showcase.h"
#include "app/showcase/sound_showcase.h"
#include "effect/catalogue/catalogue_effects.h"
#include "effect/effect.h"
#include "effect/skills/fatal_hit.h"
#include "effect/skills/ice_needle2.h"
#include "effect/skills/shear_hit.h"
#include "effect/skills/skill_hit1.h"
#include "engine/process.h"
#include "platform/testing.h"
#include "script/host/story_state.h"

#include <gtest/gtest.h>

namespace demo_strike_keys_test {

using namespace playtest;

using namespace demo_effect_keys;

class DemoStrikeKeys : public demo_effect_keys_test {};

bool page_waits() { return Story().click_wait != 0 && CProcess::IsTopProcess("Script"); }

int strikes() {
    using namespace efEffect;
    return live<CMachineGun>() + live<CIceNeedle2>() + live<CPlimStrike>() + live<CFatalHit>() + live<CShearHit>();
}

play_t step_through_the_strikes(driver_t& d) {
    PLAY_UNTIL(d, page_waits(), 600);
    dunvel::startup::PushSoundShowcase();
    for (int i = 0; i < 5 * kSecond; ++i) co_await d.frame();
    d.tap(kEnter);
    for (int i = 0; i < 3 * kSecond; ++i) co_await d.frame();
    dunvel::startup::ResetSkillEffectStepper();
    bool tracer = false, needles = false, weight = false, fatal = false;
    constexpr uint8_t kS = 0x16;  // the keyboard usage code of S
    for (int press = 0; press < 80 && !(tracer && needles && weight && fatal); ++press) {
        d.tap(kS);
        co_await d.frame();
        co_await d.frame();
        tracer = tracer || live<efEffect::CMachineGun>() > 0;
        needles = needles || live<efEffect::CIceNeedle2>() > 0;
        fatal = fatal || live<efEffect::CFatalHit>() > 0;
        for (const efEffect::CPlimStrike* s : [] {
                 std::vector<const efEffect::CPlimStrike*> out;
                 for (CEffect* e : GetEffectTable().entries)
                     if (auto* p = dynamic_cast<const efEffect::CPlimStrike*>(e)) out.push_back(p);
                 return out;
             }())
            weight = weight || s->mesh.model != nullptr;
    }
    EXPECT_TRUE(tracer);
    EXPECT_TRUE(needles);
    EXPECT_TRUE(weight) << "the strike's mesh comes from the demo archive";
    EXPECT_TRUE(fatal);
    for (int i = 0; i < 3 * kSecond; ++i) co_await d.frame();
    EXPECT_EQ(strikes(), 0);
}

TEST_F(DemoStrikeKeys, TheStepperPlaysTheStrikesAndTheyEnd) {
    driver_t driver(&step_through_the_strikes);
    run(driver, 60 * 60 * 5);
    EXPECT_TRUE(driver.finished());
}

}  // namespace demo_strike_keys_test
