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

#include <algorithm>
#include <cstdlib>
#include <cstring>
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

// A text texture that keeps what its draws reached may show only that part
// of itself: every pixel a draw changes must lie inside the area gathered
// while it ran, whatever path drew it (ANSI glyphs, glyph-cache glyphs,
// stamps at offsets, turned and shifted glyphs, text cut at the target's
// edge), and a text drawn wholly beyond the target reaches nothing.
TEST_F(font_pixels_test, DrawnTextAreaHoldsEveryPixelTheDrawsChanged) {
    D3DFont::SDesc desc = DefaultFontSets(DefaultFontSet::gothic)[0];
    desc.logfont.lfHeight = 20;
    D3DFont* font = nullptr;
    ASSERT_EQ(CreateD3DFont(&font, &desc, 256), S_OK);
    IDirect3DDevice9* d = D3DApp::instance()->device;
    // Stamps well beyond a glyph cell's empty margin.
    static const D3DXVECTOR2 stamps[4] = {{0, 0}, {-9, -7}, {11, 5}, {0, -1}};
    struct text_case {
        const char* what;
        std::string text;
        int32_t x, y;
        bool stamped;
        uint32_t flags;
    };
    const std::string kana = std::string(dunvel::to_engine(u"あい").c_str());
    const text_case cases[] = {
        {"ANSI glyphs", "Road", 12, 20, false, 0},
        {"glyph-cache glyphs", kana, 40, 30, false, 0},
        {"stamps at offsets", "Wg", 12, 10, true, 0},
        {"turned and shifted glyphs", "<45:30,40>Mx<90>l|", 30, 10, false, D3DFont::draw_transforms},
        {"cut at the target's top and left", "Hj", -3, -12, true, 0},
        {"two lines", "ab\nCD", 100, 20, false, 0},
    };
    for (const text_case& c : cases) {
        d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        RECT area{};
        {
            const DrawnTextArea outer;
            {
                const DrawnTextArea reached;
                ASSERT_EQ(D3DFont::Draw(font->shared.get(), c.x, c.y, c.stamped ? stamps : nullptr,
                                        c.stamped ? 4 : 0, c.text.data(), c.text.data() + c.text.size(), 1.0f, 1.0f,
                                        font->draw_flags | c.flags, 0xFFFFFFFF, nullptr, nullptr, &font->user_icons),
                          S_OK)
                    << c.what;
                area = reached.area();
            }
            // An enclosing area gathers the same draws.
            EXPECT_TRUE(std::memcmp(&outer.area(), &area, sizeof area) == 0) << c.what;
        }
        const auto image = platform::testing::d3d9_read_render_target(d);
        int changed = 0, outside = 0;
        for (unsigned y = 0; y < image.height; ++y) {
            for (unsigned x = 0; x < image.width; ++x) {
                const uint8_t* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 4];
                if (p[0] == 0 && p[1] == 0 && p[2] == 0) continue;
                ++changed;
                const bool inside = LONG(x) >= area.left && LONG(x) < area.right && LONG(y) >= area.top &&
                                    LONG(y) < area.bottom;
                outside += inside ? 0 : 1;
            }
        }
        EXPECT_GT(changed, 10) << c.what;
        EXPECT_EQ(outside, 0) << c.what << ": area " << area.left << "," << area.top << " - " << area.right << ","
                              << area.bottom;
    }
    // Beyond the target's right edge: no draw, nothing reached.
    const DrawnTextArea beyond;
    const std::string far = "far";
    ASSERT_EQ(font->Draw(400, 10, far.data(), far.data() + far.size()), S_OK);
    EXPECT_GE(beyond.area().left, beyond.area().right);
}

}  // namespace

namespace {

// A font drawn after its shared object was kept and taken back draws, pixel
// for pixel, what a font of a new object draws: the same glyphs at scales and
// stamps that sample around their cells, and turned glyphs.
TEST_F(font_pixels_test, AKeptObjectDrawsAsANewOne) {
    D3DFont::SDesc desc = DefaultFontSets(DefaultFontSet::gothic)[0];
    desc.logfont.lfHeight = 20;
    IDirect3DDevice9* d = D3DApp::instance()->device;
    static const D3DXVECTOR2 stamps[3] = {{0, 0}, {0.71f, -0.71f}, {-1.5f, 0.5f}};
    const std::string text = std::string(dunvel::to_engine(u"Aあ漢<30:2,1>い|g").c_str());
    const std::string other = std::string(dunvel::to_engine(u"かきくけこさしすせそ").c_str());
    auto draw = [&](D3DFont* font) {
        d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        EXPECT_EQ(D3DFont::Draw(font->shared.get(), 8, 10, stamps, 3, text.data(), text.data() + text.size(), 1.3f,
                                1.3f, font->draw_flags | D3DFont::draw_transforms, 0xFFFFFFFF, nullptr, nullptr,
                                &font->user_icons),
                  S_OK);
        EXPECT_EQ(font->Draw(8, 50, text.data(), text.data() + text.size()), S_OK);
        return platform::testing::d3d9_read_render_target(d);
    };
    D3DFont* font = nullptr;
    ASSERT_EQ(CreateD3DFont(&font, &desc, 256), S_OK);
    const D3DFont::SSharedObject* first = font->shared.get();
    const auto fresh = draw(font);
    // Other glyphs fill the cells beside the text's before the font goes.
    EXPECT_EQ(font->Draw(8, 30, other.data(), other.data() + other.size()), S_OK);
    smart_ptr::releaser_t()(font);
    ASSERT_EQ(RetiredSharedObjectCount(), 1u);
    ASSERT_EQ(CreateD3DFont(&font, &desc, 256), S_OK);
    ASSERT_EQ(font->shared.get(), first);
    const auto kept = draw(font);
    ASSERT_EQ(kept.pixels.size(), fresh.pixels.size());
    EXPECT_TRUE(kept.pixels == fresh.pixels);
    EXPECT_GT(std::count_if(fresh.pixels.begin(), fresh.pixels.end(), [](uint8_t v) { return v > 128; }), 100);
}

}  // namespace
