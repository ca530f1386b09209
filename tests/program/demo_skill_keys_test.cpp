// The showcase's skill keys in the running demo: each of Y, S, X, U, J, V, M
// and Q plays its sparkles, smoke, explosion, status puffs, thrusts, spin hit,
// circles or knife, impact, thrust, spin and sword skills through the program's
// own creators, and every effect they started has ended two seconds later. The
// program runs as in the end-to-end play (demo_program.h), driven through the
// platform's key events and drawn on the null device (no pixel is read here).
#include "demo_effect_keys.h"
#include "demo_program.h"
#include "play_driver.h"

#include "app/showcase/sound_showcase.h"
#include "effect/effect.h"
#include "effect/skills/circles.h"
#include "effect/skills/knife.h"
#include "effect/skills/skill_hit10.h"
#include "effect/skills/spin_attack.h"
#include "effect/skills/smoke.h"
#include "effect/skills/thrust.h"
#include "effect/vertex_mgr.h"
#include "engine/process.h"
#include "platform/testing.h"
#include "script/host/story_state.h"

#include <gtest/gtest.h>

namespace demo_skill_keys_test {

using namespace playtest;

using namespace demo_effect_keys;

class DemoSkillKeys : public demo_effect_keys_test {};

int pieces() {
    int n = 0;
    for (int32_t pass = 0; pass < kBillboardPassCount; ++pass)
        if (const CVertexMgr* batcher = GetBillboardBatcher(pass))
            for (const CBillboard* b : batcher->billboards) n += b != nullptr;
    return n;
}

bool page_waits() { return Story().click_wait != 0 && CProcess::IsTopProcess("Script"); }

play_t press_the_skill_keys(driver_t& d) {
    PLAY_UNTIL(d, page_waits(), 600);
    dunvel::startup::PushSoundShowcase();
    for (int i = 0; i < 5 * kSecond; ++i) co_await d.frame();
    d.tap(kEnter);
    for (int i = 0; i < 3 * kSecond; ++i) co_await d.frame();
    // Keyboard usage codes of the keys.
    const struct {
        uint8_t key;
        int (*started)();
    } keys[] = {
        {0x1C, [] { return pieces() > 0 ? 1 : 0; }},                                    // Y
        {0x16, [] { return live<efEffect::CSmoke>() + live<efEffect::CSmokeBall>(); }},   // S
        {0x1B, [] { return live<efEffect::CExplode>(); }},                                // X
        {0x18, [] { return live<efEffect::CBatStatus>(); }},                              // U
        {0x0D, [] { return live<efEffect::CHitThrust2>(); }},                             // J
        {0x19, [] { return live<efEffect::CRotateHit>(); }},                              // V
        {0x10, [] { return live<efEffect::CMagicSquare>() + live<efEffect::CSkill>(); }}, // M
        {0x14, [] {                                                                       // Q
             return live<efEffect::CKnifeSkill>() + live<efEffect::CSkillHit10>() +
                    live<efEffect::CRotateAttack>() + live<efEffect::CSwordSkill>() == 4 ? 1 : 0;
         }},
    };
    for (const auto& k : keys) {
        d.tap(k.key);
        co_await d.frame();
        co_await d.frame();
        EXPECT_GT(k.started(), 0) << "key 0x" << std::hex << static_cast<int>(k.key);
        for (int i = 0; i < 2 * kSecond; ++i) co_await d.frame();
    }
    EXPECT_EQ(live<efEffect::CSmoke>() + live<efEffect::CExplode>() + live<efEffect::CBatStatus>() +
                  live<efEffect::CHitThrust2>() + live<efEffect::CRotateHit>() + live<efEffect::CMagicSquare>() +
                  live<efEffect::CSkill>() + live<efEffect::CKnifeSkill>() + live<efEffect::CSkillHit10>() +
                  live<efEffect::CRotateAttack>() + live<efEffect::CSwordSkill>(),
              0);
}

TEST_F(DemoSkillKeys, EachSkillKeyPlaysItsEffectsAndTheyEnd) {
    driver_t driver(&press_the_skill_keys);
    run(driver, 60 * 60 * 5);
    EXPECT_TRUE(driver.finished());
}

}  // namespace demo_skill_keys_test
