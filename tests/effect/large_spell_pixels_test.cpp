// The set-piece spells drawn on a headless OpenGL device against golden
// images, from the demo's meshes and textures, at 60 frames a second: the
// world end's burst at 2.3 s (its core growing, its soft circle and ring
// out), the iceberg at 3 s (the glows on its ring, the crystals falling)
// and the tempest at 4 s (its bolts). Skips where no headless OpenGL
// context can be made.
#include "effect_pixels.h"
#include "effect_probe.h"

#include "device/d3d_app.h"
#include "device/d3d_helpers.h"
#include "effect/effect_resource.h"
#include "effect/effect_step.h"
#include "effect/skills/catastrophe.h"
#include "effect/skills/iceberg.h"
#include "effect/skills/world_end.h"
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
namespace large_spell_pixels_test {

constexpr UINT width = 256, height = 192;

IDirect3DDevice9* device() { return D3DApp::instance()->device; }

class SetPiecePixels : public effect_pixel_test {
protected:
    void SetUp() override {
        if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        open_scene(width, height);
        if (HasFatalFailure()) return;
        for (const char* name : {"ball_02", "ball_03", "circle_11", "circle_17", "ring00", "cross_00", "cross_01",
                                 "ice_04", "ice_05", "effect06", "thunder_00", "thunder_10"}) {
            copy_demo("bmp/effect/", name, ".png");
        }
        for (const char* name : {"ice04", "eftest_tornad"}) copy_demo("mesh/effect/", name, ".x");
        dunvel::effect_mesh_services::use_field_scene();
        RefreshEffectView();
    }
    void release_scene_services() override { dunvel::effect_mesh_services::reset(); }
    static void run(int frames) { effect_pixel_test::run(frames, {2, 5, 6}); }
};

TEST_F(SetPiecePixels, TheWorldEndsBurst) {
    new efEffect::CWorldEnd(D3DXVECTOR3(0, 1, 0), 0.12f, 0x00A0D2F0u, 0x00FFFFFFu);
    run(139);  // 2.3 s: the burst 0.05 s old
    dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(device()),
                                                "world_end_burst.png");
}

TEST_F(SetPiecePixels, TheIcebergAtThreeSeconds) {
    efEffect::CreateIceberg(D3DXVECTOR3(0, -1, 0), 0.12f);
    run(181);  // 3 s
    dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(device()),
                                                "iceberg_three_seconds.png");
}

TEST_F(SetPiecePixels, TheTempestAtFourSeconds) {
    efEffect::CreateTempest(D3DXVECTOR3(0, -2, 0), 0.1f);
    run(241);  // 4 s
    dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(device()),
                                                "tempest_four_seconds.png");
}

}  // namespace large_spell_pixels_test
}  // namespace effecttest
