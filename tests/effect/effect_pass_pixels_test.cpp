// Effect passes on a headless OpenGL device: what the pass's own states do to
// the pixels an effect draws. Skips where no headless OpenGL context can be made.
#include "effect_pixels.h"
#include "effect_probe.h"

#include "device/d3d_app.h"
#include "engine/graphic.h"
#include "engine/graphic_services.h"
#include "engine/render_state.h"
#include "platform/testing.h"
#include "support/present_parameters.h"
#include "support/pixel_device.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace effecttest {
namespace effect_pass_pixels_test {


// Tests split the 64 pixels of width at x 32 and sample at x 8 and 48, well inside each half.
constexpr UINT width = 64, height = 32;

IDirect3DDevice9* device() { return D3DApp::instance()->device; }

// The member order and the 28 bytes must match the vertex format set in draw_screen_quad: position
// with rhw, then colour, then one UV pair.
struct screen_vertex_t {
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
};
// Position and colour only, matching D3DFVF_XYZ | D3DFVF_DIFFUSE.
struct world_vertex_t {
    float x, y, z;
    D3DCOLOR colour;
};

// A screen rectangle from x0 to x1 over the whole height, textured or not.
void draw_screen_quad(float x0, float x1, D3DCOLOR colour) {
    // Strip order: top left, top right, bottom left, bottom right make two triangles. With rhw 1
    // the coordinates are pixels already and skip the transforms and lighting.
    const screen_vertex_t v[4] = {{x0, 0, 0.5f, 1, colour, 0, 0},
                                  {x1, 0, 0.5f, 1, colour, 1, 0},
                                  {x0, float(height), 0.5f, 1, colour, 0, 1},
                                  {x1, float(height), 0.5f, 1, colour, 1, 1}};
    // The guards put the vertex format and depth state back when the function returns, so the quad
    // does not disturb what the pass itself has set.
    dunvel::graphic::fvf_guard fvf(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    dunvel::graphic::render_state_guard z(D3DRS_ZENABLE, FALSE);
    device()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(screen_vertex_t));
}

class EffectPassPixels : public effect_test {
protected:
    void SetUp() override {
        // The skip comes before the base setup and leaves SetUp at once, so no device exists in
        // that case.
        if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        effect_test::SetUp();
        ASSERT_TRUE(open_effect_pixel_device(width, height, false));
    }
    void TearDown() override {
        // GoogleTest calls TearDown after a skipped SetUp too; with no application there is
        // nothing to undo.
        if (!D3DApp::instance()) return;
        // Effects go first, while the device they may hold resources on still exists; the engine's
        // services and defaults are reset last, so the next test starts fresh.
        effect_test::TearDown();
        D3DApp::Destroy();
        dunvel::graphic_services::reset();
        dunvel::graphic::reset_defaults();
    }

    // Clears to `background`, runs one frame step and draws `pass`.
    static platform::testing::rgba_image frame(int32_t pass, D3DCOLOR background) {
        IDirect3DDevice9* d = device();
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, background, 1.0f, 0);
        // A step of no time: effects are updated once but do not age before the draw.
        UpdateAllEffects(0.0);
        d->BeginScene();
        DrawEffectPass(pass, 0xFFFFFFFFu);
        d->EndScene();
        return platform::testing::d3d9_read_render_target(d);
    }
    // The image holds four bytes a pixel in the order red, green, blue, alpha. Alpha is dropped,
    // so results compare directly with 0xRRGGBB values.
    static uint32_t pixel(const platform::testing::rgba_image& image, unsigned x, unsigned y) {
        const uint8_t* p = &image.pixels[(size_t(y) * image.width + x) * 4];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];  // 0xRRGGBB
    }
    // Shift 16 picks red, 8 green and 0 blue; the int result keeps differences signed in the
    // tolerance checks.
    static int channel(uint32_t rgb, int shift) { return int(rgb >> shift & 0xFF); }
};

TEST_F(EffectPassPixels, PassZeroTestsAndBlendsAlpha) {
    // Both states are switched off beforehand, so blending and testing in the result can only come
    // from the pass.
    device()->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device()->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    auto* e = new probe_effect(0, 1, 0, 1);
    e->on_draw = [] {
        // Colour and alpha are taken from the vertices alone, so no texture takes part in the
        // result.
        dunvel::graphic::texture_stage_state_guard colour(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        dunvel::graphic::texture_stage_state_guard colour_arg(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        dunvel::graphic::texture_stage_state_guard alpha(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        dunvel::graphic::texture_stage_state_guard alpha_arg(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        draw_screen_quad(0, 32, 0x04FF0000u);   // alpha 4: under the reference, not drawn
        draw_screen_quad(32, 64, 0x80FF0000u);  // half over the background
    };
    const auto image = frame(0, 0xFF0000FFu);
    EXPECT_EQ(pixel(image, 8, 16), 0x0000FFu);
    // 0x80 is 128/255 = 0.502, so red becomes 0.502 × 255 = 128 and the blue background keeps
    // 0.498 × 255 = 127.
    const uint32_t blended = pixel(image, 48, 16);
    EXPECT_NEAR(channel(blended, 16), 0x80, 2);
    EXPECT_NEAR(channel(blended, 0), 0x7F, 2);
}

TEST_F(EffectPassPixels, PassFourDoublesFirstThenModulates) {
    IDirect3DTexture9* raw = nullptr;
    ASSERT_EQ(device()->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &raw, nullptr), D3D_OK);
    // The shared pointer owns the reference from CreateTexture and releases it at the end of the
    // test, also when an assertion returns early.
    std::shared_ptr<IDirect3DTexture9> grey(raw, dunvel::graphic::texture_releaser_t());
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(raw->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (int y = 0; y < 4; ++y) {
        // Rows are stepped by the pitch the lock returned, which may be larger than the 16 bytes
        // of four pixels.
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
        for (int x = 0; x < 4; ++x) row[x] = 0xFF808080u;
    }
    raw->UnlockRect(0);
    auto* e = new probe_effect(4, 1, 0, 1);
    // Capturing by reference works because the frame is drawn inside this test, while the texture
    // and the effect pointer are in scope.
    e->on_draw = [&] {
        dunvel::graphic::texture_guard texture(0, raw);
        // The first draw under the pass's state on the left, the second on the right.
        if (e->draws == 1) draw_screen_quad(0, 32, 0xFF808080u);
        else draw_screen_quad(32, 64, 0xFF808080u);
    };
    const auto image = frame(4, 0xFF000000u);
    EXPECT_EQ(e->draws, 2);
    EXPECT_NEAR(channel(pixel(image, 8, 16), 8), 0x80, 3);   // 0.5 × 0.5 × 2
    EXPECT_NEAR(channel(pixel(image, 48, 16), 8), 0x40, 3);  // 0.5 × 0.5
}

TEST_F(EffectPassPixels, PassSevenDrawsUnlitAndUnfogged) {
    device()->SetRenderState(D3DRS_LIGHTING, TRUE);  // no lights, no ambient: black when lit
    device()->SetRenderState(D3DRS_AMBIENT, 0);
    device()->SetRenderState(D3DRS_FOGENABLE, TRUE);
    device()->SetRenderState(D3DRS_FOGCOLOR, 0xFFFF0000u);
    device()->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    // Linear fog at depth 0.5 gives (0.01 - 0.5) / 0.01, far below 0 and clamped to it, so only
    // the red fog colour would remain.
    const float start = 0.0f, end = 0.01f;  // everything fully fogged
    DWORD bits;
    // Render states are DWORDs, so the fog distances go in as the bits of the float, not as
    // converted integers.
    std::memcpy(&bits, &start, 4);
    device()->SetRenderState(D3DRS_FOGSTART, bits);
    std::memcpy(&bits, &end, 4);
    device()->SetRenderState(D3DRS_FOGEND, bits);
    // With all three transforms at identity, the quad's corners at -1 and 1 are clip coordinates
    // and cover the whole target.
    D3DMATRIX identity{};
    identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
    for (D3DTRANSFORMSTATETYPE t : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION}) device()->SetTransform(t, &identity);
    auto draw_world_quad = [] {
        const world_vertex_t v[4] = {{-1, 1, 0.5f, 0xFF00FF00u},
                                     {1, 1, 0.5f, 0xFF00FF00u},
                                     {-1, -1, 0.5f, 0xFF00FF00u},
                                     {1, -1, 0.5f, 0xFF00FF00u}};
        dunvel::graphic::fvf_guard fvf(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        dunvel::graphic::texture_guard texture(0, nullptr);
        dunvel::graphic::texture_stage_state_guard colour(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        dunvel::graphic::texture_stage_state_guard colour_arg(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        device()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(world_vertex_t));
    };
    auto* e = new probe_effect(7, 1, 0, 1);
    e->on_draw = draw_world_quad;
    EXPECT_EQ(pixel(frame(7, 0xFF000000u), 32, 16), 0x00FF00u);
    // The same effect in a pass that leaves the states alone is lit and fogged.
    e->pass = 8;
    // The effect's pass is changed by hand, so the table's counts per pass have to be moved along
    // with it.
    GetEffectTable().pass_counts[7] = 0;
    GetEffectTable().pass_counts[8] = 1;
    EXPECT_NE(pixel(frame(8, 0xFF000000u), 32, 16), 0x00FF00u);
    // Pass and counts go back to 7 before the teardown, so the table agrees with the effect when
    // it is removed.
    e->pass = 7;
    GetEffectTable().pass_counts[8] = 0;
    GetEffectTable().pass_counts[7] = 1;
}

}  // namespace
}  // namespace effecttest
