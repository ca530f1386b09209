// The showcase's spell key in the running demo: O plays the world end (light
// and dark), the iceberg with its camera flight, the catastrophe and the
// tempest in turn through the demo's meshes, textures and sounds; each holds
// the effect camera while it lives, the iceberg's flight swings the view, and
// every spell has ended and let the camera go within eight seconds. The program
// runs as in the end-to-end play (demo_program.h), driven through the
// platform's key events and drawn on the null device (no pixel is read here).
#include "demo_effect_keys.h"
#include "demo_program.h"
#include "play_driver.h"

#include "app/showcase/sound_showcase.h"
#include "device/d3d_app.h"
#include "effect/effect.h"
#include "effect/effect_camera.h"
#include "effect/skills/catastrophe.h"
#include "effect/skills/iceberg.h"
#include "effect/skills/world_end.h"
#include "engine/process.h"
#include "platform/testing.h"
#include "script/host/story_state.h"

#include <gtest/gtest.h>

namespace demo_spell_keys_test {

using namespace playtest;

using namespace demo_effect_keys;

class DemoSpellKeys : public demo_effect_keys_test {};

constexpr uint8_t kO = 0x12;  // the keyboard usage code of O

int spells() {
    return live<efEffect::CWorldEnd>() + live<efEffect::CIceberg>() + live<efEffect::CCatastrophe>() +
           live<efEffect::CTempest>();
}

bool page_waits() { return Story().click_wait != 0 && CProcess::IsTopProcess("Script"); }

play_t press_the_spell_key(driver_t& d) {
    PLAY_UNTIL(d, page_waits(), 600);
    dunvel::startup::PushSoundShowcase();
    for (int i = 0; i < 5 * kSecond; ++i) co_await d.frame();
    d.tap(kEnter);
    for (int i = 0; i < 3 * kSecond; ++i) co_await d.frame();
    int (*const started[])() = {
        [] { return live<efEffect::CWorldEnd>(); }, [] { return live<efEffect::CWorldEnd>(); },
        [] { return live<efEffect::CIceberg>(); },  [] { return live<efEffect::CCatastrophe>(); },
        [] { return live<efEffect::CTempest>(); },
    };
    for (int k = 0; k < 5; ++k) {
        d.tap(kO);
        co_await d.frame();
        co_await d.frame();
        EXPECT_EQ(started[k](), 1) << "press " << k;
        if (k >= 2) {
            EXPECT_EQ(GetEffectCameraAnim().user_count, 1) << "press " << k;
        }
        if (k == 2) {
            // The iceberg stands on its demo mesh and the flight moves the view.
            for (CEffect* e : GetEffectTable().entries) {
                if (auto* berg = dynamic_cast<efEffect::CIceberg*>(e)) {
                    EXPECT_NE(berg->mesh.model, nullptr);
                }
            }
            const D3DXVECTOR3 eye = D3DApp::instance()->eye;
            for (int i = 0; i < kSecond; ++i) co_await d.frame();
            const D3DXVECTOR3 later = D3DApp::instance()->eye;
            EXPECT_NE(eye, later) << "the camera flies";
        }
        if (k == 4) {
            for (CEffect* e : GetEffectTable().entries) {
                if (auto* tempest = dynamic_cast<efEffect::CTempest*>(e)) {
                    EXPECT_NE(tempest->mesh.model, nullptr);
                }
            }
        }
        PLAY_UNTIL(d, spells() == 0, 8 * kSecond);
        EXPECT_EQ(GetEffectCameraAnim().user_count, 0) << "press " << k;
    }
}

TEST_F(DemoSpellKeys, TheSpellKeyPlaysEachSetPieceAndEachEndsAndLetsTheCameraGo) {
    driver_t driver(&press_the_spell_key);
    run(driver, 60 * 60 * 5);
    EXPECT_TRUE(driver.finished());
}

}  // namespace demo_spell_keys_test
