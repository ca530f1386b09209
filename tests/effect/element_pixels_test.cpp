// A tornado 0.3 s in, a fire ball in flight and a glaciation at its
// duration, drawn on a headless OpenGL device against golden images, with
// the demo's textures (and a soft white glow for those the demo makes at
// build time). Skips where no headless OpenGL context can be made.
#include "effect_pixels.h"
#include "effect_probe.h"

#include "device/d3d_app.h"
#include "device/d3d_helpers.h"
#include "effect/effect_step.h"
#include "effect/skills/fire.h"
#include "effect/skills/glaciation.h"
#include "effect/skills/wind.h"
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
namespace element_pixels_test {

constexpr UINT width = 256, height = 192;

IDirect3DDevice9* device() { return D3DApp::instance()->device; }

class ElementPixels : public effect_pixel_test {
protected:
    void SetUp() override {
        if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        open_scene(width, height);
        if (HasFatalFailure()) return;
        for (const char* name : {"ball_02", "circle_01", "circle_11", "cross_00", "effect06", "smoke_00"})
            copy_demo(name);
        for (const char* name : {"wind_00", "wind_03", "smoke", "ice_00", "ice_01", "cross_01"}) write_glow(name);
        RefreshEffectView();
    }
};

TEST_F(ElementPixels, ATornadoAtThreeTenths) {
    new efEffect::CTornado(D3DXVECTOR3(0, -2, 0), 1.2f, 8.0f);
    run(19);  // 0.3 s
    dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(device()),
                                                "tornado_three_tenths.png");
}

TEST_F(ElementPixels, AFireBallInFlight) {
    new efEffect::CFireBall(D3DXVECTOR3(-5, 6, 1), 0xC8C85032u, 1.0f, -0.5f, 0.0, 1.0f);
    run(25);  // 0.4 s of its 0.67 s
    dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(device()),
                                                "fire_ball_in_flight.png");
}

TEST_F(ElementPixels, TheGlaciationAtItsDuration) {
    const D3DXVECTOR3 at(0, -1, 0);
    new efEffect::CGlaciation(&at, 0.6, 0.0, 0.3f);
    run(36);  // 0.58 s: the spikes stand, the closing sounds are next
    dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(device()),
                                                "glaciation_at_duration.png");
}

}  // namespace element_pixels_test
}  // namespace effecttest
