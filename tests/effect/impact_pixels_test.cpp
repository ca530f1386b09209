// The crush, the critical hit and flying arrows drawn on a headless OpenGL
// device against golden images, from the demo's meshes and textures: the
// crush half a second in (the shards risen, the cylinders and the first
// debris out), the critical hit just after its second flash, and a lobbed
// arrow beside a glowing one in flight. Skips where no headless OpenGL
// context can be made.
#include "effect_pixels.h"
#include "effect_probe.h"

#include "device/d3d_app.h"
#include "device/d3d_helpers.h"
#include "effect/skills/crush.h"
#include "effect/effect_step.h"
#include "effect/skills/projectile.h"
#include "engine/graphic.h"
#include "engine/graphic_services.h"
#include "engine/xorshift.h"
#include "platform/testing.h"
#include "support/data_folder.h"
#include "support/golden_image.h"
#include "support/pixel_device.h"

#include <fstream>
#include <iterator>
#include <string>

namespace effecttest {
namespace impact_pixels_test {

constexpr UINT width = 256, height = 192;

IDirect3DDevice9* device() { return D3DApp::instance()->device; }

class ImpactPixels : public effect_pixel_test {
protected:
    void SetUp() override {
        if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        open_scene(width, height);
        if (HasFatalFailure()) return;
        for (const char* name : {"ball_02", "ball_03", "circle_01", "circle_11", "circle_18", "cross_00", "effect09",
                                 "recite_0"}) {
            copy_demo("bmp/effect/", name, ".png");
        }
        for (const char* name : {"crush_break", "arrow01"}) copy_demo("mesh/obj/", name, ".x");
        RefreshEffectView();
    }
    static void run(int frames) { effect_pixel_test::run(frames, {0, 5, 6}); }
};

TEST_F(ImpactPixels, TheCrushHalfASecondIn) {
    efEffect::CreateCrush(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0.6f, 1.2f, 0.6f));
    run(31);  // 0.5 s
    dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(device()),
                                                "crush_half_second.png");
}

TEST_F(ImpactPixels, TheCriticalHitsSecondFlash) {
    new efEffect::CCriticalHit(D3DXVECTOR3(0, 1, 0), 0.15f, 0x7864B4DCu, 0xA06464C8u);
    run(16);  // 0.25 s: the second flash 0.1 s old over the fading first
    dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(device()),
                                                "critical_hit_second_flash.png");
}

TEST_F(ImpactPixels, ALobbedArrowAndAGlowingArrowInFlight) {
    const D3DXVECTOR3 from(-6, 0, 0), to(6, 0, 2);
    new efEffect::CProjectile(0, from, (from + to) / 2.0f + D3DXVECTOR3(0, 4, 0), to, 1.2f, 0.6);
    efEffect::CreateGlowingArrow(D3DXVECTOR3(-6, -1, -2), D3DXVECTOR3(6, -1, -2), 0.6f, 0.6);
    run(16);  // 0.25 s
    dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(device()),
                                                "arrows_in_flight.png");
}

}  // namespace
}  // namespace effecttest
