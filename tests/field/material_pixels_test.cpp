// The material demo field (content/demo/mesh/map/field02, from the packed
// demo archive) drawn by the scene pass on the headless device through the
// "NormalMap" effect: one tile per material group, the water over striped
// "REFLECT" and "UNDER" targets, and the block's shadow on and off.
#include "device/d3d_app.h"
#include "device/d3d_helpers.h"
#include "device/texture.h"
#include "engine/archive.h"
#include "engine/graphic_services.h"
#include "engine/path.h"
#include "field/field_map.h"
#include "field/field_scene.h"
#include "field/material_extension.h"
#include "platform/testing.h"
#include "field02_pixels.h"
#include "support/golden_image.h"
#include "support/pixel_device.h"
#include "support/demo_archive.h"

#include <gtest/gtest.h>

#include <string>

namespace material_pixels_test {

using namespace dunvel::field;
using dunvel::field::CFieldMap;
using dunvel::testing_support::expect_like_golden;

// The golden images are compared with frames of this size, so changing it means making them anew.
constexpr UINT width = 480, height = 270;

class MaterialPixels : public fieldtest::field02_pixels {
protected:
    void SetUp() override {
        // A skip or a fatal failure in SetUp keeps the test body from running. The HasFatalFailure
        // checks below are needed because a failed ASSERT inside a helper returns from that helper
        // alone, and SetUp would otherwise carry on without a device or a map.
        if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        open_device(width, height);
        if (HasFatalFailure()) return;
        // Set ahead of load_field02, so that the map is loaded with shaders already enabled.
        dunvel::graphic_services::settings().shader_enable = 1;
        load_field02();
        if (HasFatalFailure()) return;
    }

    // Camera, light and states of the view; the targets set up for `settings`.
    void view(const FieldViewSettings& settings) {
        D3D_SetViewLookAt(D3DXVECTOR3(0.0f, 13.0f, -17.0f), D3DXVECTOR3(0.0f, 0.0f, -1.5f),
                          D3DXVECTOR3(0.0f, 1.0f, 0.0f));
        D3D_SetPerspective(0.9f, static_cast<float>(width) / height, 1.0f, 100.0f);
        IDirect3DDevice9* d = device();
        D3DLIGHT9 sun{};
        sun.Type = D3DLIGHT_DIRECTIONAL;
        sun.Diffuse = {0.9f, 0.85f, 0.8f, 1.0f};
        sun.Specular = {1.0f, 1.0f, 1.0f, 1.0f};
        // The light falls from above at a slant, so the block's shadow lands beside it, where the
        // camera can see it.
        sun.Direction = {0.4f, -1.0f, 0.5f};
        d->SetLight(0, &sun);
        d->LightEnable(0, TRUE);
        d->SetRenderState(D3DRS_LIGHTING, TRUE);
        d->SetRenderState(D3DRS_AMBIENT, 0xFF404050);
        d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        // With GREATEREQUAL an alpha of 128 passes the test and 127 is dropped.
        d->SetRenderState(D3DRS_ALPHAREF, 128);
        d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
        SetSamplerFilters(0, 7, D3DTEXF_POINT, D3DTEXF_POINT, 1);
        // The targets have to be set up before the stripes are painted, as stripes() looks them up
        // by slot and fails when one is null.
        SetupFieldTargets(settings, map_);
        stripes(kReflectTarget, 0xFFE0C040u, 0xFF3060C0u);
        stripes(kUnderTarget, 0xFF20A060u, 0xFF602010u);
    }
    // Vertical stripes, so that the waves' shift shows.
    static void stripes(FieldTarget slot, D3DCOLOR a, D3DCOLOR b) {
        D3DTexture* t = FieldState().targets[slot];
        ASSERT_NE(t, nullptr);
        const LONG w = static_cast<LONG>(t->texture_width), h = static_cast<LONG>(t->texture_height);
        for (LONG x = 0; x < w; x += 8) {
            // Each stripe is 8 texels wide and the last is cut at the edge: a width of 20 gives
            // 0-8, 8-16 and 16-20. The first stripe takes `b`, the next `a`, and so on.
            const RECT r{x, 0, std::min(x + 8, w), h};
            ASSERT_EQ(t->ColorFill(&r, (x / 8) % 2 ? a : b), S_OK);
        }
    }
    // Clears colour, depth and stencil first, so two draws in one test do not affect each other
    // through them, and reads the target back only after EndScene.
    platform::testing::rgba_image draw() {
        IDirect3DDevice9* d = device();
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF101830u, 1.0f, 0);
        d->BeginScene();
        EXPECT_EQ(RenderFieldScene(map_), 1);
        d->EndScene();
        return platform::testing::d3d9_read_render_target(d);
    }

};

TEST_F(MaterialPixels, EveryMaterialGroupThroughItsTechnique) {
    FieldViewSettings settings;
    settings.shadowMapDensity = 0.0f;
    view(settings);
    // Checked before drawing, so a missing effect is reported as such and not as a mere difference
    // between images.
    ASSERT_NE(FieldState().materialEffect, nullptr);
    expect_like_golden(draw(), "field02_materials.png");
}

TEST_F(MaterialPixels, TheBlockCastsItsShadowOnlyWithShadowsOn) {
    FieldViewSettings settings;
    settings.shadowMapDensity = 0.7f;
    settings.shadowMapBias = 0.02f;
    view(settings);
    ASSERT_NE(FieldState().shadow, nullptr);
    const platform::testing::rgba_image on = draw();
    expect_like_golden(on, "field02_shadow_on.png");
    dunvel::graphic_services::settings().shadow_enable = 0;
    // Changing the setting is not enough by itself: the targets are set up again, and that is what
    // leaves the shadow null for the second draw.
    SetupFieldTargets(settings, map_);
    EXPECT_EQ(FieldState().shadow, nullptr);
    const platform::testing::rgba_image off = draw();
    expect_like_golden(off, "field02_shadow_off.png");
    // The shadow darkens the tiles beside the block.
    size_t darker = 0;
    // Steps four bytes at a time and compares the first channel of each pixel. The margin of 20
    // ignores small differences: 100 against 121 counts, 100 against 120 does not.
    for (size_t i = 0; i < on.pixels.size(); i += 4) darker += on.pixels[i] + 20 < off.pixels[i];
    // More than 100 of the 480 x 270 = 129600 pixels must be darker, which a few stray ones cannot
    // reach.
    EXPECT_GT(darker, 100u);
}

}  // namespace
