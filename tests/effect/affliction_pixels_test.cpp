// A poison cloud half a second in, a revival while its rings spread and an
// area healing 0.4 s in, drawn on a headless OpenGL device against golden
// images, with the demo's textures (and a soft white glow for the pictures
// the demo makes at build time). Skips where no headless OpenGL context
// can be made.
#include "effect_pixels.h"

#include "effect/skills/afflictions.h"
#include "effect/skills/healing.h"
#include "effect/skills/recovery.h"
#include "support/golden_image.h"

#include <string>

namespace effecttest {
namespace affliction_pixels_test {

constexpr UINT width = 256, height = 192;

IDirect3DDevice9* device() { return D3DApp::instance()->device; }

class AfflictionPixels : public effect_pixel_test {
protected:
    void SetUp() override {
        if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        open_scene(width, height);
        if (HasFatalFailure()) return;
        for (const char* name : {"ball_02", "ball_03", "circle_01", "cross_00", "cross_01", "smoke_00"})
            copy_demo(name);
        for (const char* name : {"bubble_00", "effect01", "wind_00"}) write_glow(name);
        RefreshEffectView();
    }
};

TEST_F(AfflictionPixels, APoisonCloudAtHalfASecond) {
    efEffect::SpawnPoisonCloud(D3DXVECTOR3(0, -2, 0), 4.0f);
    run(31);  // 0.5 s
    dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(device()),
                                                "poison_cloud_half_second.png");
}

TEST_F(AfflictionPixels, ARevivalWhileItsRingsSpread) {
    new efEffect::CRevival(D3DXVECTOR3(0, -2, 0), 1.0f, 2, 1.0f, true);
    run(85);  // 1.4 s
    dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(device()),
                                                "revival_rings.png");
}

TEST_F(AfflictionPixels, AnAreaHealingAtFourTenths) {
    static_cast<void>(efEffect::CreateAreaHealing(D3DXVECTOR3(0, -2, 0), 3.0f, 4.0f));
    run(25);  // 0.4 s
    dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(device()),
                                                "area_healing_four_tenths.png");
}

}  // namespace affliction_pixels_test
}  // namespace effecttest
