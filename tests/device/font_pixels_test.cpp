// Text on a headless OpenGL device, read back: glyph placement, the colour
// tags and the line breaks as pixels. Skips where no headless OpenGL context
// can be made.
#include "device/d3d_app.h"
#include "device/font.h"
#include "device/font_desc.h"
#include "engine/graphic_services.h"
#include "engine/string.h"
#include "platform/testing.h"
#include "support/present_parameters.h"
#include "support/pixel_device.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {


class font_pixels_test : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        dunvel::graphic_services::reset();
        ASSERT_TRUE(dunvel::testing_support::make_pixel_device(160, 80, false));
        GdiPlusStartUp();
        IDirect3DDevice9* d = D3DApp::instance()->device;
        d->SetRenderState(D3DRS_ZENABLE, FALSE);
        d->SetRenderState(D3DRS_LIGHTING, FALSE);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        d->BeginScene();
    }
    void TearDown() override {
        if (!D3DApp::instance()) return;
        ReleaseAllFonts();
        GdiPlusShutDown();
        ResetFontCachesForTests();
        D3DApp::Destroy();
        dunvel::graphic_services::reset();
    }

    // Counts pixels of the region whose colour is near `rgb`.
    static int count(const platform::testing::rgba_image& image, int x0, int y0, int x1, int y1, uint32_t rgb) {
        int n = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                const uint8_t* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 4];
                const int r = p[0], g = p[1], b = p[2];
                if (std::abs(r - int(rgb >> 16 & 0xFF)) < 40 && std::abs(g - int(rgb >> 8 & 0xFF)) < 40 &&
                    std::abs(b - int(rgb & 0xFF)) < 40)
                    ++n;
            }
        }
        return n;
    }
};

TEST_F(font_pixels_test, TaggedShiftJisLineInEachGlyphFormat) {
    for (bool a8 : {true, false}) {
        // Without the per-stage constant the glyph textures are A8L8.
        if (!a8) D3DApp::instance()->caps.PrimitiveMiscCaps &= ~D3DPMISCCAPS_PERSTAGECONSTANT;
        D3DFont::SDesc desc = DefaultFontSets(DefaultFontSet::gothic)[0];
        desc.logfont.lfHeight = 20 + (a8 ? 0 : 1);  // a fresh shared object each round
        D3DFont* font = nullptr;
        ASSERT_EQ(CreateD3DFont(&font, &desc, 256), S_OK);
        EXPECT_EQ(font->shared->glyph_texture->format, a8 ? D3DFMT_A8 : D3DFMT_A8L8);
        IDirect3DDevice9* d = D3DApp::instance()->device;
        d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        // Red "あ", white "い"; the second line green, one line height lower.
        const std::string text = std::string(dunvel::to_engine(u"[FF0000]あ[]い\n[00FF00]AB").c_str());
        ASSERT_EQ(font->Draw(10, 10, text.data(), text.data() + text.size()), S_OK);
        const auto image = platform::testing::d3d9_read_render_target(d);
        if (!a8) platform::testing::save_png(std::string(DV_BINARY_DIR) + "/font_pixels_a8l8.png", image);
        const int lh = font->shared->ansi_table[0].bottom - font->shared->ansi_table[0].top;
        const int cw = font->shared->cell_width;
        EXPECT_GT(count(image, 10, 10, 10 + cw, 10 + lh, 0xFF0000), 20) << "red あ, a8 " << a8;
        EXPECT_EQ(count(image, 10, 10, 10 + cw, 10 + lh, 0xFFFFFF), 0);
        EXPECT_GT(count(image, 10 + cw, 10, 10 + 2 * cw, 10 + lh, 0xFFFFFF), 20) << "white い";
        EXPECT_EQ(count(image, 10 + cw, 10, 10 + 2 * cw, 10 + lh, 0xFF0000), 0);
        EXPECT_GT(count(image, 10, 10 + lh, 10 + cw, 10 + 2 * lh, 0x00FF00), 10) << "green line below";
        EXPECT_EQ(count(image, 10, 10, 160, 10 + lh, 0x00FF00), 0);
        EXPECT_EQ(count(image, 0, 0, 160, 8, 0xFFFFFF) + count(image, 0, 0, 8, 80, 0xFFFFFF), 0);
    }
}

}  // namespace
