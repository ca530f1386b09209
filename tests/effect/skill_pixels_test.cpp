// A sparkle hit, an explosion 0.3 s in and a skill circle 0.25 s in, drawn
// on a headless OpenGL device against golden images, with the demo's
// textures (and a soft white glow for "shine_00" and "smoke", which the
// demo makes at build time). Skips where no headless OpenGL context can be
// made.
#include "effect_pixels.h"
#include "effect_probe.h"

#include "device/d3d_app.h"
#include "device/d3d_helpers.h"
#include "effect/effect_step.h"
#include "effect/skills/circles.h"
#include "effect/skills/smoke.h"
#include "effect/skills/spawners.h"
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
namespace skill_pixels_test {

constexpr UINT width = 256, height = 192;

IDirect3DDevice9* device() { return D3DApp::instance()->device; }

class SkillPixels : public effect_pixel_test {
protected:
    void SetUp() override {
        if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        open_scene(width, height);
        if (HasFatalFailure()) return;
        for (const char* name : {"ball_02", "ball_03", "circle_11", "circle_18", "effect06", "effect09", "explo_00",
                                 "smoke_00"})
            copy_demo(name);
        for (const char* name : {"shine_00", "smoke", "circle_30", "hit2"}) write_glow(name);
        RefreshEffectView();
    }
};

TEST_F(SkillPixels, ASparkleHit) {
    efEffect::SpawnSparkleHit(D3DXVECTOR3(0, 1, 0), 0xC8C86432u, 2.0f, 0x00C86432u, 0x00C83232u);
    run(7);  // 0.1 s
    dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(device()),
                                                "sparkle_hit.png");
}

TEST_F(SkillPixels, AnExplosionAtThreeTenths) {
    efEffect::SpawnExplosion(D3DXVECTOR3(0, 0, 0), 0xA0C85032u, 4.0f);
    run(19);  // 0.3 s
    dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(device()),
                                                "explosion_three_tenths.png");
}

TEST_F(SkillPixels, TheSkillCircleAtAQuarterSecond) {
    new efEffect::CSkill(D3DXVECTOR3(0, -1, 0), 0xC86464C8u, 1.0, 2.0f, 8.0f);
    run(16);  // 0.25 s
    dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(device()),
                                                "skill_circle_quarter_second.png");
}

}  // namespace skill_pixels_test
}  // namespace effecttest
