// Billboards of every kind drawn by their batchers on a headless OpenGL
// device, against golden images: a padded texture (24 x 12 in a 32 x 16
// texture) on screen quads with anchors and a rotation, a flat ring on the
// ground, a camera-facing ring, a triangle of three colours, a pixel plane,
// sprite cells on a screen quad and on a world quad, and screen quads fogged
// at three depths. Skips where no headless OpenGL context can be made.
#include "effect_pixels.h"
#include "effect_probe.h"

#include "device/d3d_app.h"
#include "device/d3d_helpers.h"
#include "device/texture.h"
#include "effect/billboard.h"
#include "effect/effect_resource.h"
#include "effect/vertex_mgr.h"
#include "engine/graphic.h"
#include "engine/graphic_services.h"
#include "platform/testing.h"
#include "support/data_folder.h"
#include "support/golden_image.h"
#include "support/present_parameters.h"
#include "support/pixel_device.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace effecttest {
namespace {


constexpr UINT width = 128, height = 64;

IDirect3DDevice9* device() { return D3DApp::instance()->device; }

// 24 x 12: red on the left, green on the right, a white top row.
platform::testing::rgba_image padded_picture() {
    platform::testing::rgba_image image;
    image.width = 24;
    image.height = 12;
    for (unsigned y = 0; y < 12; ++y) {
        for (unsigned x = 0; x < 24; ++x) {
            const bool top = y == 0;
            image.pixels.insert(image.pixels.end(), {uint8_t(top || x < 12 ? 255 : 0), uint8_t(top || x >= 12 ? 255 : 0),
                                                     uint8_t(top ? 255 : 0), 255});
        }
    }
    return image;
}

// 16 x 16: an opaque ring, clear inside and outside.
platform::testing::rgba_image ring_picture() {
    platform::testing::rgba_image image;
    image.width = image.height = 16;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const float r = std::hypot(x - 7.5f, y - 7.5f);
            const uint8_t a = r > 4.5f && r < 7.5f ? 255 : 0;
            image.pixels.insert(image.pixels.end(), {255, 255, 255, a});
        }
    }
    return image;
}

// 32 x 32: a soft round glow left of and above the middle, clear around it.
platform::testing::rgba_image glow_picture() {
    platform::testing::rgba_image image;
    image.width = image.height = 32;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const float r = std::hypot(x + 0.5f - 12.0f, y + 0.5f - 10.0f);
            const uint8_t a = r < 6.0f ? uint8_t(255.0f * (1.0f - r / 6.0f)) : 0;
            image.pixels.insert(image.pixels.end(), {255, uint8_t(8 * x), uint8_t(8 * y), a});
        }
    }
    return image;
}

class BillboardPixels : public effect_test {
protected:
    void SetUp() override {
        if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        effect_test::SetUp();
        ASSERT_TRUE(open_effect_pixel_device(width, height, true));
        D3D_SetPerspective(D3DX_PI / 4, 2.0f, 1.0f, 100.0f);
        D3D_SetViewLookAt(D3DXVECTOR3(0, 3, -10), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 1, 0));
        write_png("bmp/effect/pad.png", padded_picture());
        write_png("bmp/effect/ring.png", ring_picture());
        write_png("bmp/effect/glow.png", glow_picture());
    }
    void TearDown() override {
        if (!D3DApp::instance()) return;
        effect_test::TearDown();
        D3DApp::Destroy();
        dunvel::graphic_services::reset();
        dunvel::graphic::reset_defaults();
    }

    static platform::testing::rgba_image frame(int32_t pass) {
        IDirect3DDevice9* d = device();
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF202040u, 1.0f, 0);
        UpdateAllEffects(0.0);
        d->BeginScene();
        DrawEffectPass(pass, 0xFFFFFFFFu);
        d->EndScene();
        return platform::testing::d3d9_read_render_target(d);
    }

    static BillboardParam param(float x, float y, float z, float w, float h, D3DCOLOR colour = 0xFFFFFFFFu) {
        BillboardParam p;
        const float uv[4] = {0, 0, 1, 1};
        SetBillboardParam(&p, D3DXVECTOR3(x, y, z), D3DXVECTOR2(w, h), colour, uv, 0.0f);
        return p;
    }

    // Into this test's own content folder: tests run side by side.
    void write_png(const std::string& relative, const platform::testing::rgba_image& image) {
        content.folder().write(relative, std::string());
        ASSERT_TRUE(platform::testing::save_png((content.folder().path() / relative).string(), image));
    }

    testsupport::data_folder content;
};

TEST_F(BillboardPixels, EveryKind) {
    // The padded texture, centred, then pivoting on its corner and turned.
    AddBillboardWithTexture("pad", new CBillboard(1.0, param(-4.0f, 2.0f, 0.0f, 1.2f, 0.6f), 8));
    BillboardParam turned = param(-4.0f, -1.0f, 0.0f, 1.2f, 0.6f);
    turned.anchor = D3DXVECTOR2(-1.0f, 1.0f);
    turned.rotation = 0.5f;
    AddBillboardWithTexture("pad", new CBillboard(1.0, turned, 8));
    // A ring on the ground and a camera-facing ring standing on the y axis.
    AddBillboardWithTexture("ring", new CPrimitive(param(0.0f, -1.0f, 0.0f, 1.5f, 1.5f, 0xFFFFC040u), 8, false,
                                                   D3DXVECTOR3(0, 1, 0), 1.0));
    auto* standing = new CPrimitive(param(0.0f, 2.0f, 0.0f, 0.8f, 0.8f, 0xFF40C0FFu), 8, false, D3DXVECTOR3(0, 1, 0), 1.0);
    standing->camera_facing = 1;
    AddBillboardWithTexture("ring", standing);
    // A triangle of three colours.
    auto* triangle = new CTriangle(1.0, param(3.0f, 0.0f, 0.0f, 1.0f, 1.0f), 8);
    triangle->corners[0] = D3DXVECTOR3(0, 2, 0);
    triangle->corners[1] = D3DXVECTOR3(1.5f, -1, 0);
    triangle->corners[2] = D3DXVECTOR3(-1.5f, -1, 0);
    triangle->corner_colours[0] = 0xFFFF0000u;
    triangle->corner_colours[1] = 0xFF00FF00u;
    triangle->corner_colours[2] = 0xFF0000FFu;
    AddBillboard(triangle);
    // A yellow plane in pixels, pivoting on its bottom-right corner.
    BillboardParam plane = param(124.0f, 60.0f, 0.0f, 8.0f, 5.0f, 0xFFFFFF00u);
    plane.anchor = D3DXVECTOR2(1.0f, 1.0f);
    AddBillboard(new C2DPlane(1.0, plane, 8));
    // The right half of the padded texture as cell 1 of a two-column sheet.
    auto* sprite = new CBBSprite(1.0, param(-0.5f, -3.5f, 0.0f, 0.6f, 0.6f), 8);
    sprite->sheet.columns = 2;
    sprite->sheet.frame_count = 2;
    sprite->sheet.first_frame = 1;
    sprite->sheet.cell_width = 0.5f;
    sprite->sheet.cell_height = 1.0f;
    AddBillboardWithTexture("pad", sprite);
    // The left half as cell 0 on a world quad standing toward the camera.
    auto* world_sprite = new CPRSprite(param(4.5f, -3.0f, 0.0f, 0.5f, 0.5f), 8, false, D3DXVECTOR3(0, 1, 0), 1.0);
    world_sprite->camera_facing = 1;
    world_sprite->sheet = sprite->sheet;
    world_sprite->sheet.first_frame = 0;
    AddBillboardWithTexture("pad", world_sprite);
    dunvel::testing_support::expect_like_golden(frame(8), "billboard_kinds.png");
}

TEST_F(BillboardPixels, FogReachesTheScreenQuadsByDepth) {
    device()->SetRenderState(D3DRS_FOGENABLE, TRUE);
    device()->SetRenderState(D3DRS_FOGCOLOR, 0xFF808080u);
    // Range fog: the effects read the vertex fog mode.
    device()->SetRenderState(D3DRS_RANGEFOGENABLE, TRUE);
    device()->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    const float start = 8.0f, end = 30.0f;
    DWORD bits;
    std::memcpy(&bits, &start, 4);
    device()->SetRenderState(D3DRS_FOGSTART, bits);
    std::memcpy(&bits, &end, 4);
    device()->SetRenderState(D3DRS_FOGEND, bits);
    for (int i = 0; i < 3; ++i) {
        AddBillboardWithTexture("pad", new CBillboard(1.0, param(-4.0f + 4.0f * i, 0.0f, 8.0f * i, 1.2f, 0.6f), 8));
    }
    dunvel::testing_support::expect_like_golden(frame(8), "billboard_fog.png");
}

// A glow's clear border changes no pixel, so the batcher leaves it undrawn:
// the same billboards drawn each alone, border and all, leave the same
// pixels while the renderer fills far more. So does a faded glow's faint
// rim, whose alpha times the vertex's rounds to 0, blended over or added.
TEST_F(BillboardPixels, AGlowsClearBorderIsLeftUndrawn) {
    IDirect3DDevice9* d = device();
    DWORD dest = D3DBLEND_INVSRCALPHA;
    auto blended = [&](bool depth_writes) {
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        d->SetRenderState(D3DRS_DESTBLEND, dest);
        d->SetRenderState(D3DRS_ZWRITEENABLE, depth_writes ? TRUE : FALSE);
        // The alpha drawn is the texel's times the vertex's, as the field sets it.
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    };
    // Point and linear sampling; a screen quad, one turned, one mirrored, a
    // cell of the texture, a world quad on the ground, and two faded quads.
    for (const auto& [filter, blend] : {std::pair{D3DTEXF_POINT, D3DBLEND_INVSRCALPHA},
                                        std::pair{D3DTEXF_LINEAR, D3DBLEND_INVSRCALPHA},
                                        std::pair{D3DTEXF_LINEAR, D3DBLEND_ONE}}) {
        SCOPED_TRACE(testing::Message() << "filter " << filter << " blend " << blend);
        dest = blend;
        d->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
        d->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
        AddBillboardWithTexture("glow", new CBillboard(1.0, param(-3.0f, 1.0f, 0.0f, 2.5f, 2.5f), 8));
        BillboardParam turned = param(2.5f, 1.5f, 0.0f, 2.0f, 1.5f, 0xC0FFFFFFu);
        turned.rotation = 0.7f;
        AddBillboardWithTexture("glow", new CBillboard(1.0, turned, 8));
        BillboardParam mirrored = param(-1.0f, -2.0f, 2.0f, 3.0f, 2.0f);
        const float flipped[4] = {1.0f, 0.0f, 0.0f, 1.0f};
        std::memcpy(mirrored.uv, flipped, sizeof flipped);
        AddBillboardWithTexture("glow", new CBillboard(1.0, mirrored, 8));
        BillboardParam cell = param(5.0f, -1.5f, 0.0f, 1.5f, 1.5f);
        const float quarter[4] = {0.0f, 0.0f, 0.5f, 0.5f};
        std::memcpy(cell.uv, quarter, sizeof quarter);
        AddBillboardWithTexture("glow", new CBillboard(1.0, cell, 8));
        AddBillboardWithTexture("glow", new CPrimitive(param(1.0f, -1.0f, 0.0f, 3.0f, 3.0f, 0xFFFFC040u), 8, false,
                                                      D3DXVECTOR3(0, 1, 0), 1.0));
        AddBillboardWithTexture("glow", new CBillboard(1.0, param(-2.0f, -1.0f, 0.0f, 4.0f, 4.0f, 0x28FFFFFFu), 8));
        AddBillboardWithTexture("glow", new CBillboard(1.0, param(3.0f, -0.5f, 0.0f, 4.5f, 4.5f, 0x09FFE0C0u), 8));
        blended(false);
        platform::testing::d3d9_count_fills(true, width, height);
        (void)platform::testing::d3d9_take_fill_counts();
        const platform::testing::rgba_image batched = frame(8);
        const double batched_fill = platform::testing::d3d9_take_fill_counts().covered;

        // The same pieces each drawn alone under the state the batcher sets.
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF202040u, 1.0f, 0);
        d->BeginScene();
        d->SetRenderState(D3DRS_LIGHTING, FALSE);
        d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
        d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        d->SetTransform(D3DTS_WORLD, &identity);
        CVertexMgr* batcher = GetBillboardBatcher(8);
        ASSERT_NE(batcher, nullptr);
        int drawn = 0;
        for (CBillboard* b : batcher->billboards) {
            if (!b) continue;
            d->SetRenderState(D3DRS_ZENABLE, b->z_enable);
            drawn += b->Draw() ? 1 : 0;
        }
        d->EndScene();
        EXPECT_EQ(drawn, 7);
        const platform::testing::rgba_image alone = platform::testing::d3d9_read_render_target(d);
        const double alone_fill = platform::testing::d3d9_take_fill_counts().covered;
        ASSERT_EQ(batched.pixels.size(), alone.pixels.size());
        size_t off = 0;
        for (size_t i = 0; i < alone.pixels.size(); ++i) off += batched.pixels[i] != alone.pixels[i];
        EXPECT_EQ(off, 0u) << "channel values that differ";
        EXPECT_LT(batched_fill, alone_fill * 0.4) << batched_fill << " " << alone_fill;

        // Where the border would write depth, it is drawn.
        blended(true);
        (void)frame(8);
        // (The same quads, their areas added up in another order.)
        EXPECT_NEAR(platform::testing::d3d9_take_fill_counts().covered, alone_fill, alone_fill * 1e-6);
        platform::testing::d3d9_count_fills(false);
        delete batcher;
    }
}

}  // namespace
}  // namespace effecttest
