// An upper hit 0.2 s in, the ground slam, a blood burst and a sword hit,
// drawn on a headless OpenGL device against golden images at 60 frames a
// second, with the demo's textures (and soft white glows for the pictures
// the demo makes at build time). Skips where no headless OpenGL context can
// be made.
#include "effect_pixels.h"

#include "effect/effect_model.h"
#include "effect/skills/launch_hits.h"
#include "effect/skills/slash_bars.h"
#include "effect/skills/toxic_bubbles.h"
#include "support/golden_image.h"

#include <string>

namespace effecttest {
namespace launch_pixels_test {

constexpr UINT width = 256, height = 192;

IDirect3DDevice9* device() { return D3DApp::instance()->device; }

class LaunchPixels : public effect_pixel_test {
protected:
    void SetUp() override {
        if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        open_scene(width, height);
        if (HasFatalFailure()) return;
        for (const char* name : {"ball_02", "ball_03", "circle_04", "circle_11", "effect06", "explo_00", "smoke_00"})
            copy_demo(name);
        for (const char* name : {"spark_ball", "smoke", "blood_00", "circle_30", "hit1", "shine_00"}) write_glow(name);
        RefreshEffectView();
    }
};

TEST_F(LaunchPixels, AnUpperHitAFifthOfASecondIn) {
    new efEffect::CUpperHitEx(D3DXVECTOR3(0, -3, 0), 0, 1, 1, 1.0f, 3.0f);
    run(13);  // 0.2 s
    dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(device()),
                                                "upper_hit.png");
}

TEST_F(LaunchPixels, TheGroundSlam) {
    EffectParam record;
    record.position = D3DXVECTOR3(-2, 1, 0);  // its smokes lie 2 below
    record.scale = D3DXVECTOR3(3, 3, 3);
    record.rotation.x = 1.0f;
    record.value = EffectValue::FromFloat(10.0f);
    efEffect::SpawnGroundSlam(record);
    run(10);
    dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(device()),
                                                "ground_slam.png");
}

TEST_F(LaunchPixels, ABloodBurst) {
    efEffect::PlayBloodBurst(D3DXVECTOR3(0, 0, 0), 6.0f);
    run(25);  // 0.4 s: the central splash and the first small ones
    dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(device()),
                                                "blood_burst.png");
}

TEST_F(LaunchPixels, ASwordHit) {
    efEffect::PlaySwordHitSmall(D3DXVECTOR3(0, 0, 0), 0, 4.0f);
    run(8);
    dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(device()),
                                                "sword_hit.png");
}

}  // namespace launch_pixels_test
}  // namespace effecttest
