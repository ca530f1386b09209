// A knife slash 0.1 s in, a spark impact 0.15 s in and the spin attack
// 0.5 s in, drawn at 60 frames a second on a headless OpenGL device against
// golden images, with the demo's textures (and soft white glows for the ones
// the demo makes at build time). Skips where no headless OpenGL context can
// be made.
#include "effect_pixels.h"
#include "effect_probe.h"

#include "device/d3d_app.h"
#include "device/d3d_helpers.h"
#include "effect/effect_step.h"
#include "effect/skills/impacts.h"
#include "effect/skills/knife.h"
#include "effect/skills/spin_attack.h"
#include "engine/graphic.h"
#include "engine/graphic_services.h"
#include "engine/xorshift.h"
#include "platform/testing.h"
#include "support/data_folder.h"
#include "support/golden_image.h"
#include "support/pixel_device.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace effecttest {
namespace melee_pixels_test {

constexpr UINT width = 256, height = 192;

IDirect3DDevice9* device() { return D3DApp::instance()->device; }

class MeleePixels : public effect_pixel_test {
protected:
    void SetUp() override {
        if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        open_scene(width, height);
        if (HasFatalFailure()) return;
        for (const char* name : {"ball_02", "ball_03", "circle_04", "circle_11", "effect06", "effect09"})
            copy_demo(name);
        for (const char* name : {"hit1", "hit2", "spark_ball", "shine_00", "effect01", "wind_00"}) write_glow(name);
        RefreshEffectView();
    }
};

TEST_F(MeleePixels, AKnifeSlashAtATenth) {
    efEffect::SpawnKnifeSlash(D3DXVECTOR3(0, 1, 0), 0xC8643296u, 3.0f);
    run(7);  // 0.1 s
    dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(device()),
                                                "knife_slash_tenth.png");
}

TEST_F(MeleePixels, ASparkImpactAtFifteenHundredths) {
    efEffect::SpawnSparkImpact(D3DXVECTOR3(0, 1, 0), true, 2.0f, -60.0f, 1.0f, 1.4f, 0.0f, true, 4, 0.0);
    run(10);  // 0.15 s
    dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(device()),
                                                "spark_impact_fifteen_hundredths.png");
}

TEST_F(MeleePixels, TheSpinAttackAtHalfASecond) {
    efEffect::SpawnRotateAttack(D3DXVECTOR3(0, 0, 0), 6.0f);
    run(31);  // 0.5 s
    dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(device()),
                                                "spin_attack_half_second.png");
}

}  // namespace melee_pixels_test
}  // namespace effecttest
