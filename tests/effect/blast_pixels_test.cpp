// The blasts drawn on a headless OpenGL device against golden images, from
// the demo's meshes and textures, at 60 frames a second: the explosion at
// 0.3 s (its domes, ground ring, cylinders, flash and wind rings), the
// thunder grid of n 3 as a diamond 0.2 s in, and the element crush at 1 s
// (the ground breaking under the storm, the struck ring and the swirls).
// Skips where no headless OpenGL context can be made.
#include "effect_pixels.h"
#include "effect_probe.h"

#include "device/d3d_app.h"
#include "device/d3d_helpers.h"
#include "effect/effect_step.h"
#include "effect/skills/explosion.h"
#include "effect/skills/thunder_strikes.h"
#include "engine/graphic.h"
#include "platform/testing.h"
#include "support/golden_image.h"
#include "support/pixel_device.h"

#include <string>

namespace effecttest {
namespace blast_pixels_test {

constexpr UINT width = 256, height = 192;

IDirect3DDevice9* device() { return D3DApp::instance()->device; }

class BlastPixels : public effect_pixel_test {
protected:
    void SetUp() override {
        if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        open_scene(width, height);
        if (HasFatalFailure()) return;
        for (const char* name : {"ball_02", "ball_03", "circle_11", "circle_18", "effect06", "effect09", "thunder_00",
                                 "thunder_04", "thunder_10", "smoke_00", "explo_00", "cross_00", "cross_01", "circle_01"})
            copy_demo("bmp/effect/", name, ".png");
        for (const char* name : {"wind_00", "wind_03", "ice_00", "ball_05"}) write_glow(name);
        copy_demo("mesh/obj/", "crush_break", ".x");
        RefreshEffectView();
    }
    // A camera further back and higher, for the grids 5 apart.
    static void look_from_afar() {
        D3D_SetViewLookAt(D3DXVECTOR3(0, 22, -38), D3DXVECTOR3(0, 2, 0), D3DXVECTOR3(0, 1, 0));
        RefreshEffectView();
    }
    static void run(int frames) { effect_pixel_test::run(frames, {0, 2, 5, 6}); }
};

TEST_F(BlastPixels, TheExplosionAtThreeTenths) {
    new efEffect::CExplosion(D3DXVECTOR3(0, 0, 0), 4.0f, false, 1.0f, 1);
    run(19);  // 0.3 s
    dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(device()),
                                                "ball_explosion_three_tenths.png");
}

TEST_F(BlastPixels, TheThunderDiamondOfThree) {
    look_from_afar();
    efEffect::SpawnThunderGrid(D3DXVECTOR3(0, 0, 0), 3, 1.0f, true);
    run(13);  // 0.2 s
    dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(device()),
                                                "thunder_diamond.png");
}

TEST_F(BlastPixels, TheElementCrushAtOneSecond) {
    look_from_afar();
    efEffect::SpawnElementCrush(D3DXVECTOR3(0, 0, 0));
    run(61);  // 1 s
    dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(device()),
                                                "element_crush_one_second.png");
}

}  // namespace blast_pixels_test
}  // namespace effecttest
