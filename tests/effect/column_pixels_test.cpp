// A rising column 0.15 s in, the laser at its full width and the fire storm
// 0.3 s in, drawn on a headless OpenGL device against golden images, with
// the demo's textures (and a soft white glow for the pictures the demo makes
// at build time). Skips where no headless OpenGL context can be made.
#include "effect_pixels.h"
#include "effect_probe.h"

#include "device/d3d_app.h"
#include "device/d3d_helpers.h"
#include "effect/effect_step.h"
#include "effect/skills/fire_storm.h"
#include "effect/skills/laser.h"
#include "effect/skills/upper.h"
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
namespace column_pixels_test {

constexpr UINT width = 256, height = 192;

IDirect3DDevice9* device() { return D3DApp::instance()->device; }

class ColumnPixels : public effect_pixel_test {
protected:
    void SetUp() override {
        if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        open_scene(width, height);
        if (HasFatalFailure()) return;
        for (const char* name : {"ball_02", "ball_03", "circle_11", "effect06", "effect09", "smoke_00"}) copy_demo(name);
        for (const char* name : {"beam_02", "circle_02", "wind_00", "ball_05"}) write_glow(name);
        RefreshEffectView();
    }
};

TEST_F(ColumnPixels, ARisingColumnAtFifteenHundredths) {
    const efEffect::UpperCycle cycle = efEffect::GetUpperCycle();
    efEffect::CreateUpperOrange(D3DXVECTOR3(0, -1, 0), 2.0f);
    run(10);  // 0.15 s
    efEffect::GetUpperCycle() = cycle;
    dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(device()),
                                                "rising_column.png");
}

TEST_F(ColumnPixels, TheLaserAtFullWidth) {
    new efEffect::CLaser(D3DXVECTOR3(-8, 1, 0), 2.0f, 2.0, 1.5707964f, 200.0f);
    run(13);  // 0.2 s: widened after 0.1 s
    dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(device()),
                                                "laser_full_width.png");
}

TEST_F(ColumnPixels, TheFireStormAtThreeTenths) {
    new efEffect::CFireStorm(D3DXVECTOR3(0, -2, 0), false, 0.5f);
    run(19);  // 0.3 s
    dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(device()),
                                                "fire_storm_three_tenths.png");
}

}  // namespace column_pixels_test
}  // namespace effecttest
