/*
 * Exercises a render context that takes over the device in its constructor and gives the state
 * back in its destructor, run on a null device that logs what it is asked to do. Process-wide
 * state, among it the stencil mask and the camera counter, outlives a single context, so the
 * fixture resets it around each test. The tests set device state first, build a context, call
 * Preprocess where stencil matters, then read the live state, the context's own fields or the
 * logged clears.
 */
#include "puppet/articulated/render_preprocess.h"

#include "support/null_device.h"

#include <gtest/gtest.h>

#include <vector>

namespace render_preprocess_test {

using articulated::CExternalTransformRenderPreprocess3D;
using articulated::detail::CRenderPreprocess3D;

class RenderContexts : public dunvel::testing_support::null_device_test {
protected:
    void SetUp() override {
        null_device_test::SetUp();
        articulated::detail::ResetProcessState();
        platform::testing::record_null_draws(true);
    }
    void TearDown() override {
        articulated::detail::ResetProcessState();
        null_device_test::TearDown();
    }

    // Copies the logged clears that include the stencil, in log order; clears of depth or colour
    // alone are passed over.
    std::vector<platform::d3d9::draw_record_t> stencil_clears() const {
        std::vector<platform::d3d9::draw_record_t> out;
        for (const auto& r : backend->log)
            if (r.kind == platform::d3d9::draw_record_t::kind_t::clear && (r.flags & D3DCLEAR_STENCIL)) out.push_back(r);
        return out;
    }
};

TEST_F(RenderContexts, DestructionPutsBackTheStateFound) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    device->SetTexture(0, texture);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
    // Blending and culling start at values the context is known to change, so a restore that was
    // skipped would show up in the final comparison.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_GREATEREQUAL);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    // Counted after the texture is bound, so a reference held by the binding belongs to the
    // baseline.
    const ULONG texture_refs = refs(texture);
    const auto before = dump();
    {
        // The inner block matters: the destructor has to run before the two dumps are compared.
        CExternalTransformRenderPreprocess3D context(std::nullopt, 128, 0, 0, 100, 100);
        // The set-up: pre-transformed quads, depth on, blending on, no culling.
        EXPECT_EQ(now().fvf, 0x144u);
        EXPECT_EQ(render(D3DRS_ALPHABLENDENABLE), DWORD{TRUE});
        EXPECT_EQ(render(D3DRS_CULLMODE), DWORD{D3DCULL_NONE});
        EXPECT_EQ(render(D3DRS_ZWRITEENABLE), DWORD{TRUE});
        EXPECT_EQ(sampler(0, D3DSAMP_MIPFILTER), DWORD{D3DTEXF_NONE});  // no mip chains in use
        EXPECT_EQ(context.savedMinFilter, DWORD{D3DTEXF_LINEAR});
        // The context holds its own reference, so the texture can be bound again even though it is
        // unbound further down.
        EXPECT_GT(refs(texture), texture_refs);
        context.Preprocess();
        // What drawing changes goes back too.
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
        device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_BLENDCURRENTALPHA);
        device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
        device->SetTexture(0, nullptr);
        // The saved-value query answers the snapshot and sets the device.
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
        // The snapshot was taken when ZFUNC was GREATEREQUAL, so that is returned; the second
        // argument is only a fallback.
        EXPECT_EQ(context.RestoreSaved(D3DRS_ZFUNC, D3DCMP_LESS), DWORD{D3DCMP_GREATEREQUAL});
        EXPECT_EQ(render(D3DRS_ZFUNC), DWORD{D3DCMP_GREATEREQUAL});
        EXPECT_EQ(context.RestoreSaved(D3DRS_FOGENABLE, 7), 7u);  // not in the snapshot
        EXPECT_EQ(render(D3DRS_FOGENABLE), 7u);
        // Fog is outside the snapshot, so the destructor would leave the 7 in place; it is put
        // back by hand here.
        device->SetRenderState(D3DRS_FOGENABLE, FALSE);
    }
    EXPECT_TRUE(dump() == before) << platform::d3d9::describe_difference(before, dump());
    EXPECT_EQ(refs(texture), texture_refs);
    device->SetTexture(0, nullptr);
    texture->Release();
}

TEST_F(RenderContexts, MipFilterFollowsTheTextureOption) {
    dunvel::graphic_services::settings().mipmap_enabled = true;
    const struct {
        DWORD min;
        DWORD mip;
    } cases[] = {{D3DTEXF_POINT, D3DTEXF_NONE}, {D3DTEXF_LINEAR, D3DTEXF_LINEAR}};
    for (const auto& c : cases) {
        // Has to precede construction, because the constructor reads the min filter to pick the
        // mip filter: linear gives linear, point gives none.
        device->SetSamplerState(0, D3DSAMP_MINFILTER, c.min);
        CExternalTransformRenderPreprocess3D context(std::nullopt, 0, 0, 0, 1, 1);
        EXPECT_EQ(sampler(0, D3DSAMP_MIPFILTER), c.mip) << c.min;
    }
}

// Edges move out by two pixels and lose their fraction: 10.7 becomes 8 and 30.9 becomes 32.
// Clamping then keeps -5 at 0 and 10000 at 1280 or 720.
TEST_F(RenderContexts, ClearRectangleIsWidenedAndClampedToTheBackBuffer) {
    const struct {
        float x0, y0, x1, y1;
        RECT want;
    } cases[] = {
        {-5.0f, -5.0f, 10000.0f, 10000.0f, {0, 0, 1280, 720}},
        {10.7f, 20.2f, 30.9f, 40.1f, {8, 18, 32, 42}},
    };
    for (const auto& c : cases) {
        CExternalTransformRenderPreprocess3D context(std::nullopt, 0, c.x0, c.y0, c.x1, c.y1);
        EXPECT_TRUE(context.clearValid);
        EXPECT_EQ(context.clear.left, c.want.left);
        EXPECT_EQ(context.clear.top, c.want.top);
        EXPECT_EQ(context.clear.right, c.want.right);
        EXPECT_EQ(context.clear.bottom, c.want.bottom);
    }
}

TEST_F(RenderContexts, StencilReferenceWrapsByTheDepthFormatAndClearsAgain) {
    EXPECT_EQ(articulated::detail::StencilMaskOf(D3DFMT_D24S8), 255u);
    EXPECT_EQ(articulated::detail::StencilMaskOf(D3DFMT_D24X4S4), 15u);
    // A format without stencil bits still gives a mask of 1, not 0.
    EXPECT_EQ(articulated::detail::StencilMaskOf(D3DFMT_D24X8), 1u);
    EXPECT_EQ(articulated::detail::StencilMask(), 255u);  // the null device's D24S8

    // Four stencil bits bring the wrap within reach of 17 calls; with eight it would take 256.
    articulated::detail::ResetProcessState(D3DFMT_D24X4S4);
    CExternalTransformRenderPreprocess3D context(std::nullopt, 0, 10, 20, 30, 40);
    std::vector<DWORD> refs_seen;
    for (int i = 0; i < 17; ++i) {
        context.Preprocess();
        refs_seen.push_back(render(D3DRS_STENCILREF));
        EXPECT_EQ(render(D3DRS_STENCILENABLE), DWORD{TRUE});
    }
    EXPECT_EQ(refs_seen[0], 1u);
    EXPECT_EQ(refs_seen[14], 15u);
    EXPECT_EQ(refs_seen[15], 1u);  // the 16th wraps to 0 and starts again at 1
    EXPECT_EQ(refs_seen[16], 2u);
    const auto clears = stencil_clears();
    // One clear for each start at 1: the first call and the sixteenth.
    ASSERT_EQ(clears.size(), 2u);
    for (const auto& c : clears) {
        ASSERT_EQ(c.rects.size(), 1u);
        EXPECT_EQ(c.rects[0].x1, 8);
        EXPECT_EQ(c.rects[0].y1, 18);
        EXPECT_EQ(c.rects[0].x2, 32);
        EXPECT_EQ(c.rects[0].y2, 42);
        EXPECT_EQ(c.stencil, 0u);
    }
}

TEST_F(RenderContexts, AnEmptyRectangleClearsTheWholeStencil) {
    // The rectangle lies wholly outside 1280 by 720, so clamping leaves nothing, and a clear
    // without rectangles covers the whole target.
    CExternalTransformRenderPreprocess3D context(std::nullopt, 0, 5000, 5000, 6000, 6000);
    context.Preprocess();
    const auto clears = stencil_clears();
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_TRUE(clears[0].rects.empty());
}

TEST_F(RenderContexts, CameraCounterMovesOnlyWithTheCamera) {
    D3DApplication& app = dunvel::graphic_services::d3d();
    // Differs from the view remembered after a reset, so the first context already counts as a
    // camera change.
    D3DXMatrixTranslation(&app.view, 0.0f, 0.0f, 5.0f);
    { CExternalTransformRenderPreprocess3D first(std::nullopt, 0, 0, 0, 1, 1); }
    const int counter = articulated::CameraChangeCounter();
    EXPECT_NE(counter, 0);
    { CExternalTransformRenderPreprocess3D still(std::nullopt, 0, 0, 0, 1, 1); }
    EXPECT_EQ(articulated::CameraChangeCounter(), counter);
    // Only x changes, and one changed element is enough to move the counter by one.
    D3DXMatrixTranslation(&app.view, 1.0f, 0.0f, 5.0f);
    { CExternalTransformRenderPreprocess3D moved(std::nullopt, 0, 0, 0, 1, 1); }
    EXPECT_EQ(articulated::CameraChangeCounter(), counter + 1);
}

}  // namespace render_preprocess_test
