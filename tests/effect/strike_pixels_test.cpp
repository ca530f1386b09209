// The falling strike just past its flattest squash (its smoke and flat flashes; the
// mesh itself is the field renderer's), the shearing hit 0.15 s in and the
// ice needle row at 0.3 s, drawn at 60 frames a second on a headless OpenGL
// device against golden images, with the demo's textures and mesh (and soft
// white glows for the textures the demo makes at build time). Skips where
// no headless OpenGL context can be made.
#include "effect_pixels.h"
#include "effect_probe.h"

#include "device/d3d_app.h"
#include "effect/catalogue/effect_catalogue.h"
#include "effect/catalogue/effect_creators.h"
#include "effect/effect_resource.h"
#include "effect/effect_step.h"
#include "effect/skills/ice_needle2.h"
#include "effect/skills/shear_hit.h"
#include "effect/skills/skill_creators.h"
#include "platform/testing.h"
#include "support/golden_image.h"
#include "support/pixel_device.h"

#include <string>

namespace effecttest {
namespace strike_pixels_test {

constexpr UINT width = 256, height = 192;

IDirect3DDevice9* device() { return D3DApp::instance()->device; }

class StrikePixels : public effect_pixel_test {
protected:
    void SetUp() override {
        if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        open_scene(width, height);
        if (HasFatalFailure()) return;
        for (const char* name : {"ball_02", "ball_03", "circle_04", "circle_11", "cross_00", "effect06", "explo_00",
                                 "recite_0"})
            copy_demo(name);
        for (const char* name : {"hit2", "spark_ball", "smoke", "wind_00", "ice_00", "ice_01"}) write_glow(name);
        copy_demo("mesh/effect/", "obj033", ".x");
        dunvel::effect_mesh_services::use_field_scene();
        efEffect::RegisterSkillEffectCreators();
        RefreshEffectView();
    }
    void release_scene_services() override {
        ClearEffectCreators();
        dunvel::effect_mesh_services::reset();
    }
    static void run(int frames) { effect_pixel_test::run(frames, {2, 5, 6}); }
};

TEST_F(StrikePixels, TheFallingStrikeMidSquash) {
    EffectParam record;
    record.number = 208;
    record.position = D3DXVECTOR3(0, -1, 0);
    record.scale = D3DXVECTOR3(3.0f, 3.0f, 3.0f);
    static_cast<void>(play_effect_by_number(record));  // nothing handed back
    run(42);  // 41 frames on: 0.683 s, just past the flattest point
    dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(device()),
                                                "falling_strike_squash.png");
}

TEST_F(StrikePixels, TheShearingHit) {
    efEffect::SpawnShearHit(D3DXVECTOR3(0, 1, 0), 3.0f);
    run(10);  // 0.15 s
    dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(device()),
                                                "shear_hit.png");
}

TEST_F(StrikePixels, TheNeedleRowAtThreeTenths) {
    new efEffect::CIceNeedle2(D3DXVECTOR3(-4, -1, 0), D3DXVECTOR3(1, 0, 0), 4, 1.0f);
    run(19);  // 0.3 s
    dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(device()),
                                                "ice_needle_row.png");
}

}  // namespace strike_pixels_test
}  // namespace effecttest
