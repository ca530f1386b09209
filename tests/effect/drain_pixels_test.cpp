// A drain beam half way across, the trap web a second after it was set
// (its flashes up, its disc darkening the floor) and the capture rings with
// their converging motes, drawn on a headless OpenGL device against golden
// images at 60 frames a second, with the demo's textures (and soft white
// glows for the pictures the demo makes at build time). Skips where no
// headless OpenGL context can be made.
#include "effect_pixels.h"

#include "effect/effect_model.h"
#include "effect/skills/drain.h"
#include "effect/skills/hokaku.h"
#include "effect/skills/set_trap.h"
#include "support/golden_image.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace effecttest {
namespace drain_pixels_test {

constexpr UINT width = 256, height = 192;

IDirect3DDevice9* device() { return D3DApp::instance()->device; }

class DrainPixels : public effect_pixel_test {
protected:
    void SetUp() override {
        if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        open_scene(width, height);
        if (HasFatalFailure()) return;
        for (const char* name : {"ball_02", "ball_03", "circle_17"}) copy_demo(name);
        for (const char* name : {"beam_00", "par01", "s_spiderweb", "s_ring0"}) write_glow(name);
        write_disc("circle_02");
        RefreshEffectView();
    }

    // A 32 × 32 opaque disc, white at its centre fading to black at its rim:
    // the darkening blend takes its colour, not its alpha.
    void write_disc(const std::string& name) {
        platform::testing::rgba_image image;
        image.width = image.height = 32;
        image.pixels.resize(32 * 32 * 4);
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                const double d = std::hypot(x - 15.5, y - 15.5) / 15.5;
                const auto v = static_cast<uint8_t>(255.0 * std::max(0.0, 1.0 - d * d));
                uint8_t* p = &image.pixels[static_cast<size_t>((y * 32 + x) * 4)];
                p[0] = p[1] = p[2] = v;
                p[3] = 255;
            }
        }
        const std::string path =
            ::testing::TempDir() + "drain_pixels." + std::to_string(getpid()) + "." + name + ".png";
        ASSERT_TRUE(platform::testing::save_png(path, image));
        std::ifstream in(path, std::ios::binary);
        content.folder().write("bmp/effect/" + name + ".png", std::string(std::istreambuf_iterator<char>(in), {}));
        std::remove(path.c_str());
    }
};

TEST_F(DrainPixels, ADrainBeamHalfWayAcross) {
    new efEffect::CDrain(D3DXVECTOR3(-5, -3, 0), D3DXVECTOR3(5, -3, 0), 0.6f, 1.0, efEffect::kDrainBlue, true, 0.0);
    run(8);  // 0.12 s: climbing away from the source
    dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(device()),
                                                "drain_beam.png");
}

TEST_F(DrainPixels, TheTrapWebASecondAfterItWasSet) {
    new efEffect::CSetTrap(D3DXVECTOR3(0, -1, 0), 4.0f);
    run(64);  // 1.05 s: the flashes are up
    dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(device()),
                                                "set_trap_web.png");
}

TEST_F(DrainPixels, TheCaptureRingsWithTheirMotes) {
    new efEffect::CHokaku(D3DXVECTOR3(0, -1, 0), 0x3C32C832u, -1.0f, 1.0, 3.9f);
    new efEffect::CHokaku(D3DXVECTOR3(0, -1, 0), 0x6432C832u, 1.0f, 1.0, 3.0f);
    efEffect::SpawnCaptureConverge(D3DXVECTOR3(0, -1, 0), 0x6432C832u, 3.0f, 0.0);
    run(31);  // 0.5 s
    dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(device()),
                                                "capture_rings.png");
}

}  // namespace drain_pixels_test
}  // namespace effecttest
