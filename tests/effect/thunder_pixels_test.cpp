// A thunder strike, the railgun 0.3 s in, a magic arrow's trail and an aria,
// drawn on a headless OpenGL device against golden images, with the demo's
// textures and mesh (and a soft white glow for the pictures the demo makes
// at build time). Skips where no headless OpenGL context can be made.
#include "effect_pixels.h"
#include "effect_probe.h"

#include "device/d3d_app.h"
#include "effect/effect_step.h"
#include "effect/skills/arrows.h"
#include "effect/skills/enchant.h"
#include "effect/skills/thunder.h"
#include "platform/testing.h"
#include "support/golden_image.h"
#include "support/pixel_device.h"

namespace effecttest {
namespace thunder_pixels_test {

constexpr UINT width = 256, height = 192;

IDirect3DDevice9* device() { return D3DApp::instance()->device; }

class ThunderPixels : public effect_pixel_test {
protected:
    void SetUp() override {
        if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        open_scene(width, height);
        if (HasFatalFailure()) return;
        for (const char* name : {"ball_02", "ball_03", "circle_04", "circle_11", "cross_00", "effect06", "effect09",
                                 "thunder_00", "thunder_04", "thunder_10"})
            copy_demo(name);
        copy_demo("mesh/obj/", "arrow01", ".x");
        for (const char* name : {"beam_00", "beam_02", "circle_02", "circle_17", "hit1", "shine_00", "spark_ball"})
            write_glow(name);
        RefreshEffectView();
    }
    void expect_golden(const char* name) {
        dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(device()), name);
    }
};

TEST_F(ThunderPixels, AThunderStrike) {
    new efEffect::CThunderVolt(D3DXVECTOR3(0, -2, 0), 0.0, 0.0, 3.0f);
    run(8, {0, 2, 5, 6});
    expect_golden("thunder_strike.png");
}

TEST_F(ThunderPixels, TheRailgunAtThreeTenths) {
    EffectParam record;
    record.number = 104;
    record.position = D3DXVECTOR3(-6, 1, 0);
    record.scale = D3DXVECTOR3(1.5f, 1.5f, 1.5f);
    record.rotation.x = 1.0f;
    record.value = EffectValue::FromFloat(1.0f);
    static_cast<void>(efEffect::SpawnRailgun(record));
    run(19, {0, 2, 5, 6});  // 0.3 s
    expect_golden("railgun_three_tenths.png");
}

TEST_F(ThunderPixels, AMagicArrowsTrail) {
    static_cast<void>(efEffect::SpawnMagicArrow2(D3DXVECTOR3(-8, 0, 0), D3DXVECTOR3(8, 2, 0), 0.6f, false, 1.0));
    run(31, {0, 2, 5, 6});  // half its flight
    expect_golden("arrow_trail.png");
}

TEST_F(ThunderPixels, AnAria) {
    static_cast<void>(efEffect::CreateAria(D3DXVECTOR3(0, -1, 0), 7, 3.0f, 1.5));
    run(37, {0, 2, 5, 6});  // 0.6 s: two circles out
    expect_golden("aria.png");
}

}  // namespace thunder_pixels_test
}  // namespace effecttest
