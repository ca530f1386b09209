// The god power in the frame after its release, a pillar of light half a
// second in and a knife flurry, drawn on a headless OpenGL device against
// golden images at 60 frames a second, with the demo's textures (and soft
// white glows for the pictures the demo makes at build time). Skips where
// no headless OpenGL context can be made.
#include "effect_pixels.h"

#include "effect/skills/god_power.h"
#include "effect/skills/knife_flurry.h"
#include "effect/skills/marro_skill7.h"
#include "support/golden_image.h"

namespace effecttest {
namespace blow_pixels_test {

constexpr UINT width = 256, height = 192;

IDirect3DDevice9* device() { return D3DApp::instance()->device; }

class BlowPixels : public effect_pixel_test {
protected:
    void SetUp() override {
        if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        open_scene(width, height);
        if (HasFatalFailure()) return;
        for (const char* name :
             {"ball_02", "ball_03", "circle_04", "circle_11", "effect06", "effect09", "thunder_04", "smoke_00"})
            copy_demo(name);
        for (const char* name : {"beam_02", "spark_ball", "hit1", "hit2", "circle_30", "shine_00"}) write_glow(name);
        RefreshEffectView();
    }
};

TEST_F(BlowPixels, TheGodPowerJustReleased) {
    new efEffect::CGodPower(D3DXVECTOR3(0, -2, 0), D3DXVECTOR3(0, 1, 0), 1.5f, 2);
    run(22);  // 0.35 s: released at 0.3 s
    dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(device()),
                                                "god_power_release.png");
}

TEST_F(BlowPixels, APillarOfLightHalfASecondIn) {
    new efEffect::CMarroSkill7(D3DXVECTOR3(0, -2, 0), 2.0f, false, 0.0);
    run(31);  // 0.5 s
    dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(device()),
                                                "beam_pillar_half_second.png");
}

TEST_F(BlowPixels, AKnifeFlurry) {
    efEffect::SpawnKnifeFlurry(D3DXVECTOR3(0, -1, 0), 6, 1.0f, true, 0xA06464C8u, 0.03);
    run(10);  // 0.15 s
    dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(device()),
                                                "knife_flurry.png");
}

}  // namespace blow_pixels_test
}  // namespace effecttest
