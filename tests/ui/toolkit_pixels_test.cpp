// Golden images on a headless OpenGL device: two menu groups drawn through
// the registry's stencil passes (the back group hidden under the front
// group's opaque pixels, not under its transparent ones), and standard
// frames at scales 1 and 1.5 over the blurred screen. Skips, saying why,
// where no headless OpenGL exists.
#include "ui/frame_appearance.h"
#include "ui/registry.h"

#include "device/d3d_app.h"
#include "device/texture.h"
#include "engine/graphic_services.h"
#include "platform/testing.h"
#include "support/data_folder.h"
#include "support/golden_image.h"
#include "support/present_parameters.h"
#include "support/pixel_device.h"
#include "ui/draw_state.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace dunvel;
using platform::testing::rgba_image;
using testing_support::expect_like_golden;


// The field order must match D3DFVF_XYZRHW | D3DFVF_DIFFUSE in fill: four floats, then one packed
// colour. sizeof(colour_vertex) is also the stride, so an extra field would need a matching FVF
// flag.
struct colour_vertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
};

// The corners run clockwise from the top left, so a fan of two triangles covers the rectangle.
// With rhw 1 the coordinates are screen pixels and skip the transforms. Blend and stencil state
// are left as the caller set them.
void fill(float l, float t, float r, float b, D3DCOLOR c) {
    IDirect3DDevice9* d = D3DApp::instance()->device;
    const colour_vertex v[4] = {{l, t, 0, 1, c}, {r, t, 0, 1, c}, {r, b, 0, 1, c}, {l, b, 0, 1, c}};
    d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    // A texture left bound by an earlier draw would otherwise tint the fill.
    d->SetTexture(0, nullptr);
    d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(colour_vertex));
}

// The registry's draw call is passed on to paint, which has to be set before DrawAll: calling an
// empty std::function throws. Input hands back the result it was given, unchanged.
struct painted_widget : menu2::CWidget {
    void Draw(bool) override { paint(); }
    uint32_t Input(const menu2::InputEvent&, uint32_t r) override { return r; }
    std::function<void()> paint;
};

// Pixels are appended row by row, four bytes each, so (x, y) starts at byte (y * w + x) * 4: in a
// 16-wide image (3, 2) starts at 140.
rgba_image make_image(int w, int h, const std::function<std::array<uint8_t, 4>(int, int)>& px) {
    rgba_image img;
    img.width = w;
    img.height = h;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const auto c = px(x, y);
            img.pixels.insert(img.pixels.end(), c.begin(), c.end());
        }
    }
    return img;
}

class toolkit_pixels : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        platform::testing::use_null_d3d9(false);
        graphic_services::reset();
        ASSERT_TRUE(dunvel::testing_support::make_pixel_device(320, 240, false));
        menu2::CWidgets::GetInstance().reset_for_test();
        menu2::ResetFrameImages();
        // By default stage 0 takes alpha from its first argument alone. Modulating with diffuse
        // makes the vertex alpha count for textured draws too.
        d()->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        d()->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    }
    void TearDown() override {
        // TearDown also runs after SetUp has skipped or failed, when there may be no device to
        // take down.
        if (!D3DApp::instance()) return;
        menu2::CWidgets::GetInstance().reset_for_test();
        // Frame images are let go while the device still exists; Destroy comes after them.
        menu2::ResetFrameImages();
        D3DApp::Destroy();
        graphic_services::reset();
    }
    static IDirect3DDevice9* d() { return D3DApp::instance()->device; }

    // Stripes to blur.
    static void background() {
        // Stencil is cleared along with colour and depth, so the registry's passes start from
        // zero.
        d()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF203040, 1.0f, 0);
        menu2::UiDrawStateScope scope(false);
        // Stripes are 10 pixels wide and start every 20, so the clear colour shows between them;
        // the last covers 300 to 310 of the 320 columns.
        for (int i = 0; i < 16; ++i) {
            const float x = float(i) * 20.0f;
            fill(x, 0.0f, x + 10.0f, 240.0f, i % 2 ? 0xFFE0A040 : 0xFF40C080);
        }
    }
};

TEST_F(toolkit_pixels, BackGroupHiddenUnderTheFrontGroupsOpaquePixels) {
    d()->BeginScene();
    background();
    painted_widget back, front;
    menu2::CWidgets& r = menu2::CWidgets::GetInstance();
    r.NewGroup(&front);
    back.paint = [] { fill(30.0f, 30.0f, 230.0f, 170.0f, 0xFFC03030); };
    // The back covers (30, 30)-(230, 170). The first fill lies wholly inside it. The second
    // overlaps it down to y = 170 and must leave it visible there. The third overlaps it in (150,
    // 140)-(230, 170), where stripes, not the back's red, must show through the green.
    front.paint = [] {
        fill(100.0f, 60.0f, 180.0f, 120.0f, 0xFF3050E0);   // opaque: hides the back
        fill(40.0f, 130.0f, 120.0f, 200.0f, 0x00FFFFFF);   // transparent: the back shows
        fill(150.0f, 140.0f, 290.0f, 210.0f, 0x8040FF40);  // half-opaque: hides the back, blends the stripes
    };
    r.DrawAll();
    d()->EndScene();
    EXPECT_EQ(r.stencil_probe, 1);
    expect_like_golden(platform::testing::d3d9_read_render_target(d()), "toolkit_groups.png");
}

TEST_F(toolkit_pixels, StandardFramesAtTwoScalesOverTheBlur) {
    testsupport::data_folder content;
    const auto bmp = content.folder().path() / "bmp";
    std::filesystem::create_directories(bmp);
    // Colours are in RGBA order. The body's alpha of 190 lets the blurred stripes through, while
    // edge and dark are opaque.
    const std::array<uint8_t, 4> edge{214, 226, 255, 255}, dark{36, 54, 110, 255}, body{18, 28, 64, 190};
    const auto band = [&](int dist) { return dist < 2 ? edge : dist < 4 ? dark : body; };
    ASSERT_TRUE(platform::testing::save_png((bmp / "frame0.png").string(),
                                            make_image(16, 16, [&](int x, int y) {
                                                // The diagonals repeat every 8 pixels, so they meet
                                                // without a seam when the 16-pixel picture is tiled.
                                                return (x + y) % 8 == 0 ? std::array<uint8_t, 4>{30, 44, 96, 210} : body;
                                            })));
    // Mirroring x puts a border on both sides of one picture: x = 15 has distance 0 and is edge, x
    // = 12 has distance 3 and is dark.
    ASSERT_TRUE(platform::testing::save_png((bmp / "frame1.png").string(),
                                            make_image(16, 16, [&](int x, int) { return band(x < 8 ? x : 15 - x); })));
    ASSERT_TRUE(platform::testing::save_png((bmp / "frame2.png").string(),
                                            make_image(16, 16, [&](int, int y) { return band(y < 8 ? y : 15 - y); })));
    ASSERT_TRUE(platform::testing::save_png((bmp / "frame3.png").string(), make_image(16, 16, [&](int x, int y) {
                                                const int cx = x < 8 ? x : 15 - x, cy = y < 8 ? y : 15 - y;
                                                // This cuts six pixels off each corner, (0, 0) to
                                                // (2, 0) and down to (0, 2). Elsewhere the nearer
                                                // side picks the band: (5, 2) has distance 2 and is
                                                // dark.
                                                if (cx + cy < 3) return std::array<uint8_t, 4>{0, 0, 0, 0};
                                                return band(std::min(cx, cy));
                                            })));
    d()->BeginScene();
    background();
    {
        menu2::UiDrawStateScope scope(false);
        const float scales[2] = {1.0f, 1.5f};
        const float at[2][2] = {{24.0f, 30.0f}, {60.0f, 130.0f}};
        for (int i = 0; i < 2; ++i) {
            menu2::CStandardFrameAppearance frame(i == 0 ? 150.0f : 120.0f, 50.0f);
            frame.SetScale(scales[i]);
            frame.blur = true;
            menu2::SAppearanceParam param(at[i][0], at[i][1], 1.0f, 1.0f);
            menu2::DrawAppearance(frame, param);
            EXPECT_EQ(frame.corners.count, 4u);
        }
    }
    d()->EndScene();
    expect_like_golden(platform::testing::d3d9_read_render_target(d()), "toolkit_frames.png");
}

}  // namespace
