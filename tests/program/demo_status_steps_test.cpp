// The showcase's skill-effect stepper in the running demo reaches the status
// signs and healing: pressing S again and again plays the poison cloud, the
// stat-down streaks, the cure, the revival, the blessing, the leaves and the
// area healing through the program's own code, and all of them have ended a few
// seconds after the last press. The program runs as in the end-to-end play
// (demo_program.h), driven through the platform's key events and drawn on the
// null device (no pixel is read here).
#include "demo_effect_keys.h"
#include "demo_program.h"
#include "play_driver.h"

#include "app/showcase/skill_showcase.h"
#include "app/showcase/sound_showcase.h"
#include "effect/catalogue/catalogue_effects.h"
#include "effect/effect.h"
#include "effect/skills/afflictions.h"
#include "effect/skills/healing.h"
#include "effect/skills/recovery.h"
#include "engine/process.h"
#include "script/host/story_state.h"

#include <gtest/gtest.h>

namespace demo_status_steps_test {

using namespace playtest;

using namespace demo_effect_keys;

class DemoStatusSteps : public demo_effect_keys_test {};

bool page_waits() { return Story().click_wait != 0 && CProcess::IsTopProcess("Script"); }

// The classes of the family, in the order the stepper reaches them.
const struct {
    const char* name;
    int (*count)();
} kClasses[] = {
    {"CBatPoison", [] { return live<efEffect::CBatPoison>(); }},
    {"CBatBlind", [] { return live<efEffect::CBatBlind>(); }},
    {"CDowner", [] { return live<efEffect::CDowner>(); }},
    {"CCureBadStatus", [] { return live<efEffect::CCureBadStatus>(); }},
    {"CRevival", [] { return live<efEffect::CRevival>(); }},
    {"CFortune", [] { return live<efEffect::CFortune>(); }},
    {"CSakura", [] { return live<efEffect::CSakura>(); }},
    {"CAreaHealing", [] { return live<efEffect::CAreaHealing>(); }},
};

play_t step_through_the_family(driver_t& d) {
    PLAY_UNTIL(d, page_waits(), 600);
    dunvel::startup::PushSoundShowcase();
    for (int i = 0; i < 5 * kSecond; ++i) co_await d.frame();
    d.tap(kEnter);
    for (int i = 0; i < 3 * kSecond; ++i) co_await d.frame();
    dunvel::startup::ResetSkillEffectStepper();
    bool seen[std::size(kClasses)] = {};
    auto all_seen = [&] {
        for (const bool s : seen)
            if (!s) return false;
        return true;
    };
    // S (keyboard usage code 0x16), a press every few frames, until every
    // class of the family has been seen live.
    for (int press = 0; press < 200 && !all_seen(); ++press) {
        d.tap(0x16);
        for (int i = 0; i < 3; ++i) {
            co_await d.frame();
            for (size_t k = 0; k < std::size(kClasses); ++k) seen[k] = seen[k] || kClasses[k].count() > 0;
        }
    }
    for (size_t k = 0; k < std::size(kClasses); ++k) EXPECT_TRUE(seen[k]) << kClasses[k].name;
    for (int i = 0; i < 6 * kSecond; ++i) co_await d.frame();
    for (const auto& c : kClasses) EXPECT_EQ(c.count(), 0) << c.name;
}

TEST_F(DemoStatusSteps, TheStepperPlaysTheStatusSignsAndHealingAndTheyEnd) {
    driver_t driver(&step_through_the_family);
    run(driver, 60 * 60 * 5);
    EXPECT_TRUE(driver.finished());
}

}  // namespace demo_status_steps_test
