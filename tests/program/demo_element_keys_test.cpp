// The showcase's wind, fire and ice keys in the running demo: W, D, I and L,
// pressed one after another, each start their tornadoes, fire, ice needles or
// glaciation through the program's own creators, and all of it has ended five
// seconds later. The program runs as in the end-to-end play (demo_program.h),
// driven through the platform's key events and drawn on the null device (no
// pixel is read here).
#include "demo_effect_keys.h"
#include "demo_program.h"
#include "play_driver.h"

#include "app/showcase/sound_showcase.h"
#include "effect/catalogue/catalogue_effects.h"
#include "effect/effect.h"
#include "effect/skills/fire.h"
#include "effect/skills/glaciation.h"
#include "effect/skills/ice.h"
#include "effect/skills/ice_rows.h"
#include "effect/skills/wind.h"
#include "engine/process.h"
#include "platform/testing.h"
#include "script/host/story_state.h"

#include <gtest/gtest.h>

namespace demo_element_keys_test {

using namespace playtest;

using namespace demo_effect_keys;

class DemoElementKeys : public demo_effect_keys_test {};

int elements() {
    using namespace efEffect;
    return live<CTornado>() + live<CMoveTornado>() + live<CWindSonic>() + live<CFireShoot>() + live<CFireBall>() +
           live<CFireBreath>() + live<CFireBurst>() + live<CIceNeedle>() + live<CIceSpecial>() + live<CGlaciation>() +
           live<CIce>();
}

bool page_waits() { return Story().click_wait != 0 && CProcess::IsTopProcess("Script"); }

play_t press_the_element_keys(driver_t& d) {
    PLAY_UNTIL(d, page_waits(), 600);
    dunvel::startup::PushSoundShowcase();
    for (int i = 0; i < 5 * kSecond; ++i) co_await d.frame();
    d.tap(kEnter);
    for (int i = 0; i < 3 * kSecond; ++i) co_await d.frame();
    // Keyboard usage codes of W, D, I and L.
    const struct {
        uint8_t key;
        int (*started)();
    } keys[] = {
        {0x1A, [] { return live<efEffect::CTornado>() * live<efEffect::CMoveTornado>() * live<efEffect::CWindSonic>(); }},
        {0x07, [] { return live<efEffect::CFireShoot>() * live<efEffect::CFireBall>() * live<efEffect::CFireBurst>(); }},
        {0x0C, [] { return live<efEffect::CIceNeedle>() * live<efEffect::CIceSpecial>(); }},
        {0x0F, [] { return live<efEffect::CGlaciation>() * live<efEffect::CIce>(); }},
    };
    for (const auto& k : keys) {
        d.tap(k.key);
        co_await d.frame();
        co_await d.frame();
        EXPECT_GT(k.started(), 0) << "key 0x" << std::hex << static_cast<int>(k.key);
    }
    for (int i = 0; i < 5 * kSecond; ++i) co_await d.frame();
    EXPECT_EQ(elements(), 0);
}

TEST_F(DemoElementKeys, EachElementKeyPlaysItsEffectsAndTheyEnd) {
    driver_t driver(&press_the_element_keys);
    run(driver, 60 * 60 * 5);
    EXPECT_TRUE(driver.finished());
}

}  // namespace demo_element_keys_test
