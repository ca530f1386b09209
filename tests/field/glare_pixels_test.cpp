// The glare's composition over the frame drawn in one program pass against
// the same drawn as its three passes, byte for byte on the headless device:
// every scene byte against every alpha the scene's own alpha gives, sums
// copied one to one and stretched, several blend alphas and greys.
#include "device/d3d_app.h"
#include "device/texture.h"
#include "engine/graphic_services.h"
#include "field/field_render.h"
#include "platform/testing.h"
#include "support/pixel_device.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace glare_pixels_test {

using dunvel::field::ComposeGlare;
using dunvel::field::DrawGlarePasses;

constexpr UINT side = 256;

class GlarePixels : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        dunvel::graphic_services::reset();
        ASSERT_TRUE(dunvel::testing_support::make_pixel_device(side, side, false));
    }
    void TearDown() override {
        for (D3DTexture* t : {scene_, sum_})
            if (t) t->Release();
        if (!D3DApp::instance()) return;
        D3DApp::Destroy();
        dunvel::graphic_services::reset();
    }
    static IDirect3DDevice9* device() { return D3DApp::instance()->device; }

    // A texture whose texel (x, y) is colour(x, y).
    template <class F> static D3DTexture* texture(UINT n, F colour) {
        D3DTexture* t = nullptr;
        EXPECT_EQ(D3DTexture::CreateEmpty(n, n, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), S_OK);
        for (LONG y = 0; y < static_cast<LONG>(n); ++y)
            for (LONG x = 0; x < static_cast<LONG>(n); ++x) {
                const RECT r{x, y, x + 1, y + 1};
                EXPECT_EQ(t->ColorFill(&r, colour(static_cast<unsigned>(x), static_cast<unsigned>(y))), S_OK);
            }
        return t;
    }

    // The frame's states as the glare finds them, then the composition.
    platform::testing::rgba_image compose(bool one_pass, D3DCOLOR grey, uint32_t alpha) {
        IDirect3DDevice9* d = device();
        d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF402010u, 1.0f, 0);
        d->BeginScene();
        d->SetRenderState(D3DRS_ZENABLE, 0);
        d->SetRenderState(D3DRS_LIGHTING, 0);
        d->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
        for (DWORD s = 0; s < 2; ++s) {
            d->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
            d->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        }
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, alpha_op_);
        d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        const RECT rect{0, 0, static_cast<LONG>(side), static_cast<LONG>(side)};
        if (one_pass) {
            EXPECT_EQ(ComposeGlare(scene_, sum_, rect, grey, alpha), alpha_op_ == D3DTOP_MODULATE);
        } else {
            DrawGlarePasses(scene_, sum_, rect, grey, alpha);
        }
        d->EndScene();
        return platform::testing::d3d9_read_render_target(d);
    }

    D3DTexture* scene_ = nullptr;
    D3DTexture* sum_ = nullptr;
    DWORD alpha_op_ = D3DTOP_MODULATE;  // as the frame sets it
};

TEST_F(GlarePixels, OnePassEqualsThePassesByteForByte) {
    // Red runs through every byte across, green and alpha down, blue mixes.
    scene_ = texture(side, [](unsigned x, unsigned y) {
        return (y << 24) | (x << 16) | (y << 8) | ((x * 7 + y * 3) & 255);
    });
    struct case_t {
        UINT sum_side;  // 256: one to one; 64: stretched four times by the filter
        D3DCOLOR grey;
        uint32_t alpha;
    };
    const case_t cases[] = {{side, 0xFFD9D9D9u, 25}, {side, 0xFFD9D9D9u, 0},  {side, 0xFFD9D9D9u, 255},
                            {side, 0xFF808080u, 127}, {side, 0xFFFFFFFFu, 2}, {64, 0xFFD9D9D9u, 25},
                            {64, 0xFFD9D9D9u, 200}};
    for (const case_t& c : cases) {
        if (sum_) sum_->Release();
        sum_ = texture(c.sum_side, [&](unsigned x, unsigned y) {
            const unsigned k = side / c.sum_side;
            return 0xFF000000u | ((y * k) << 16) | ((x * k) << 8) | ((x * 5 + y * 11) & 255);
        });
        const platform::testing::rgba_image passes = compose(false, c.grey, c.alpha);
        const platform::testing::rgba_image one = compose(true, c.grey, c.alpha);
        ASSERT_EQ(passes.pixels.size(), one.pixels.size());
        size_t differ = 0;
        std::string first;
        for (size_t i = 0; i < one.pixels.size(); ++i) {
            if (one.pixels[i] == passes.pixels[i]) continue;
            if (differ++ == 0) {
                char text[96];
                std::snprintf(text, sizeof text, "pixel %zu,%zu channel %zu: %d, the passes %d", i / 4 % side,
                              i / 4 / side, i % 4, one.pixels[i], passes.pixels[i]);
                first = text;
            }
        }
        EXPECT_EQ(differ, 0u) << "sum " << c.sum_side << ", grey " << std::hex << c.grey << std::dec << ", alpha "
                              << c.alpha << "; first " << first;
    }
}

// Stage 0 taking the texel's alpha alone would blend the scene at its own
// alpha: the program does not, so it leaves that to the passes.
TEST_F(GlarePixels, AnotherStageSetUpIsLeftToThePasses) {
    scene_ = texture(16, [](unsigned x, unsigned y) { return (y << 28) | (x << 20) | 0x8040u; });
    sum_ = texture(16, [](unsigned x, unsigned y) { return 0xFF000000u | (x << 4) | (y << 12); });
    alpha_op_ = D3DTOP_SELECTARG1;
    const platform::testing::rgba_image passes = compose(false, 0xFFD9D9D9u, 25);
    const platform::testing::rgba_image one = compose(true, 0xFFD9D9D9u, 25);
    EXPECT_NE(passes.pixels, one.pixels);  // the program drew nothing over the clear
}

}  // namespace glare_pixels_test
