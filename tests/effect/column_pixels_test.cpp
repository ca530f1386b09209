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

class ColumnPixels : public effect_test {
protected:
    void SetUp() override {
        if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        effect_test::SetUp();
        saved_ = dunvel::xor128_global();
        dunvel::xor128_global() = {7u, 362436069u, 521288629u, 88675123u};
        ASSERT_TRUE(open_effect_pixel_device(width, height, true));
        D3D_SetPerspective(D3DX_PI / 4, 4.0f / 3.0f, 1.0f, 100.0f);
        D3D_SetViewLookAt(D3DXVECTOR3(0, 5, -16), D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(0, 1, 0));
        for (const char* name : {"ball_02", "ball_03", "circle_11", "effect06", "effect09", "smoke_00"}) copy_demo(name);
        for (const char* name : {"beam_02", "circle_02", "wind_00", "ball_05"}) write_glow(name);
        RefreshEffectView();
    }
    void TearDown() override {
        if (!D3DApp::instance()) return;
        effect_test::TearDown();
        dunvel::xor128_global() = saved_;
        D3DApp::Destroy();
        dunvel::graphic_services::reset();
        dunvel::graphic::reset_defaults();
    }

    void copy_demo(const std::string& name) {
        std::ifstream in(std::string(DV_FIXTURES) + "/../../content/demo/bmp/effect/" + name + ".png",
                         std::ios::binary);
        ASSERT_TRUE(in) << name;
        content.folder().write("bmp/effect/" + name + ".png", std::string(std::istreambuf_iterator<char>(in), {}));
    }
    // A 32 × 32 white glow fading to its rim.
    void write_glow(const std::string& name) {
        platform::testing::rgba_image image;
        image.width = image.height = 32;
        image.pixels.resize(32 * 32 * 4);
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                const double d = std::hypot(x - 15.5, y - 15.5) / 15.5;
                const auto a = static_cast<uint8_t>(255.0 * std::pow(std::max(0.0, 1.0 - d), 1.5));
                uint8_t* p = &image.pixels[static_cast<size_t>((y * 32 + x) * 4)];
                p[0] = p[1] = p[2] = 255;
                p[3] = a;
            }
        }
        const std::string path =
            ::testing::TempDir() + "column_pixels." + std::to_string(getpid()) + "." + name + ".png";
        ASSERT_TRUE(platform::testing::save_png(path, image));
        std::ifstream in(path, std::ios::binary);
        content.folder().write("bmp/effect/" + name + ".png", std::string(std::istreambuf_iterator<char>(in), {}));
        std::remove(path.c_str());
    }

    // Frames at 60 a second, each advanced and drawn (passes 2 and 5), the
    // last one into the render target.
    static void run(int frames) {
        IDirect3DDevice9* d = device();
        for (int i = 0; i < frames; ++i) {
            UpdateAllEffects(i == 0 ? 0.0 : 1.0 / 60.0);
            d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF182030u, 1.0f, 0);
            d->BeginScene();
            for (int32_t pass : {2, 5}) DrawEffectPass(pass, 0xFFFFFFFFu);
            d->EndScene();
        }
    }

    testsupport::data_folder content;
    dunvel::xor128_engine saved_;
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
