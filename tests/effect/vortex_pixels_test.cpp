// A mirrored cut-in over the screen and a dot sphere a second in, drawn on
// a headless OpenGL device against golden images, with the demo's textures
// and a two-coloured picture whose halves show the mirror. Skips where no
// headless OpenGL context can be made.
#include "effect_pixels.h"

#include "effect/skills/cut_picture.h"
#include "effect/skills/snowstorm.h"
#include "support/golden_image.h"

namespace effecttest {
namespace vortex_pixels_test {

constexpr UINT width = 256, height = 192;

IDirect3DDevice9* device() { return D3DApp::instance()->device; }

class VortexPixels : public effect_pixel_test {
protected:
    void SetUp() override {
        if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        open_scene(width, height);
        if (HasFatalFailure()) return;
        for (const char* name : {"ball_02", "circle_11"}) copy_demo(name);
        write_halves("cut007");
        RefreshEffectView();
    }
    // A 16 × 8 picture, red on its left half and blue on its right, opaque.
    void write_halves(const std::string& name) {
        platform::testing::rgba_image image;
        image.width = 16;
        image.height = 8;
        image.pixels.resize(16 * 8 * 4);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x) {
                uint8_t* p = &image.pixels[static_cast<size_t>((y * 16 + x) * 4)];
                p[0] = x < 8 ? 220 : 30;
                p[1] = 40;
                p[2] = x < 8 ? 30 : 220;
                p[3] = 255;
            }
        const std::string path =
            ::testing::TempDir() + "vortex_pixels." + std::to_string(getpid()) + "." + name + ".png";
        ASSERT_TRUE(platform::testing::save_png(path, image));
        std::ifstream in(path, std::ios::binary);
        content.folder().write("bmp/effect/" + name + ".png", std::string(std::istreambuf_iterator<char>(in), {}));
        std::remove(path.c_str());
    }
    void expect_golden(const char* name) {
        dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(device()), name);
    }
};

TEST_F(VortexPixels, AMirroredCutIn) {
    const float size[2] = {0.1f, 0.1f};
    new efEffect::CCutIn(7, -1, 0, 1.0f, D3DXVECTOR3(20, -10, 0), size, 0, 1, 0);
    run(2, {8});
    expect_golden("cut_in_mirrored.png");
}

TEST_F(VortexPixels, ADotSphereASecondIn) {
    efEffect::SpawnDotSphere(D3DXVECTOR3(0, 1, 0), 2, 3.0f);
    run(61, {2, 5});
    expect_golden("dot_sphere.png");
}

}  // namespace vortex_pixels_test
}  // namespace effecttest
