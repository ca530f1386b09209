// The bombs and bursts drawn on a headless OpenGL device against golden
// images, from the demo's textures, at 60 frames a second: the lime bomb at
// 0.9 s of a 3 s fuse (its warning ring closed and orange, the pulse ring
// and the new blast points), ice spikes 0.3 s in (the nine crystals, their
// rings, glows and crosses) and the dark magic burst just after it broke
// (its violet ring and white flash over the last sparks). Skips where no
// headless OpenGL context can be made.
#include "effect_pixels.h"
#include "effect_probe.h"

#include "device/d3d_app.h"
#include "device/d3d_helpers.h"
#include "effect/effect_step.h"
#include "effect/skills/dark_magic.h"
#include "effect/skills/ice_crystal.h"
#include "effect/skills/lime_bomb.h"
#include "engine/graphic.h"
#include "platform/testing.h"
#include "support/golden_image.h"
#include "support/pixel_device.h"

#include <string>

namespace effecttest {
namespace bomb_pixels_test {

constexpr UINT width = 256, height = 192;

IDirect3DDevice9* device() { return D3DApp::instance()->device; }

class BombPixels : public effect_pixel_test {
protected:
    void SetUp() override {
        if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        open_scene(width, height);
        if (HasFatalFailure()) return;
        for (const char* name : {"ball_02", "ball_03", "circle_01", "circle_04", "circle_11", "cross_01", "effect06",
                                 "explo_00"})
            copy_demo("bmp/effect/", name, ".png");
        for (const char* name : {"s_ring0", "ball_05", "beam_00", "stone_01", "ice_00", "wind_00"}) write_glow(name);
        RefreshEffectView();
    }
    static void run(int frames) { effect_pixel_test::run(frames, {2, 5, 6}); }
};

TEST_F(BombPixels, TheLimeBombAtNineTenthsOfASecond) {
    new efEffect::CLimeBomb(D3DXVECTOR3(0, 0, 0), 1.5f, 3.0);
    run(56);  // 0.9 s and a frame
    dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(device()),
                                                "lime_bomb_nine_tenths.png");
}

TEST_F(BombPixels, IceSpikesAThirdOfASecondIn) {
    static_cast<void>(efEffect::SpawnIceSpikes(D3DXVECTOR3(0, 0, 0), 0.25f, 0.9f, 0.0f, 1.0f, 3.0f, 0.0));
    run(19);  // 0.3 s
    dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(device()),
                                                "ice_spikes.png");
}

TEST_F(BombPixels, TheDarkMagicBurst) {
    new efEffect::CDarkMagic(D3DXVECTOR3(0, 1, 0), true, 16, true, 1.0, 3.0f);
    run(67);  // 1.1 s
    dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(device()),
                                                "dark_magic_burst.png");
}

}  // namespace bomb_pixels_test
}  // namespace effecttest
