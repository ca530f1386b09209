// Whole field frames of the material demo field (content/demo/mesh/map/field02)
// on the headless device: the four background forms over a checked image,
// the water with its reflection, sky and under-water view and the shadows,
// and the glare as rings and as rays.
#include "device/d3d_app.h"
#include "device/d3d_helpers.h"
#include "device/texture.h"
#include "engine/archive.h"
#include "engine/graphic_services.h"
#include "engine/path.h"
#include "field/field_map.h"
#include "field/field_render.h"
#include "field/field_scene.h"
#include "field/field_settings.h"
#include "field/material_extension.h"
#include "platform/testing.h"
#include "field02_pixels.h"
#include "support/golden_image.h"
#include "support/pixel_device.h"
#include "support/demo_archive.h"

#include <gtest/gtest.h>

#include <string>

namespace frame_pixels_test {

using namespace dunvel::field;
using dunvel::field::CFieldMap;
using dunvel::testing_support::expect_like_golden;

// Both numbers also feed the aspect ratio in frame(), so changing either one alters the view of
// the field as well as the size of the golden images.
constexpr UINT width = 320, height = 180;

// Gives each test the same starting point: the demo field loaded, with reflection, glare and
// shadows off. A test switches on what it is about by editing the options, settings_ or the shared
// field state, then calls frame().
class FramePixels : public fieldtest::field02_pixels {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp and keeps the test body from running, so a machine that
        // cannot draw pixels reports the reason instead of a failure.
        if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        open_device(width, height);
        // A fatal failure inside a helper ends only that helper. Without this check SetUp would go
        // on to load the field without a usable device.
        if (HasFatalFailure()) return;
        auto& options = dunvel::graphic_services::settings();
        options.shader_enable = 1;
        options.bump_enable = 1;
        options.reflect_level = 0;
        options.glare_enable = 0;
        options.shadow_enable = 0;
        load_field02();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(LoadFieldSettings(&settings_, "mesh\\map\\field02\\field02_env.txt"));
        // Images of the test's own instead of the demo's.
        settings_.bgImage.clear();
        // The file names are emptied because the tests paint their images straight into the target
        // slots with checks().
        settings_.skyImage.clear();
        settings_.bgColor = 0xFF101830u;
        settings_.glareRays = 0;
        settings_.glareSteps = 0;
        settings_.shadowMapDensity = 0.0f;
    }

    // An image of squares in two colours in a field slot.
    static void checks(FieldTarget slot, UINT side, D3DCOLOR a, D3DCOLOR b) {
        // A reference to the slot itself, so a texture created here stays in the shared field
        // state for the renderer. A slot that is already filled is painted over, and side should
        // then match that texture's size.
        D3DTexture*& t = FieldState().targets[slot];
        if (!t) {
            ASSERT_EQ(D3DTexture::CreateEmpty(side, side, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), S_OK);
        }
        // With side 64 a cell is 8 texels. Side must be at least 8, since a cell of 0 would keep
        // the loops from advancing; a multiple of 8 gives eight whole squares each way.
        const LONG s = static_cast<LONG>(side), cell = s / 8;
        for (LONG y = 0; y < s; y += cell) {
            for (LONG x = 0; x < s; x += cell) {
                const RECT r{x, y, x + cell, y + cell};
                // The square at (0, 0) has an even sum and takes b, its neighbour at (8, 0) gives
                // 1 and takes a.
                ASSERT_EQ(t->ColorFill(&r, ((x + y) / cell) % 2 ? a : b), S_OK);
            }
        }
    }

    // Draws one frame from a fixed camera and reads it back. Lights, ambient and fog are applied
    // from settings_ on each call, so a test may change the settings between two frames.
    platform::testing::rgba_image frame() {
        D3D_SetViewLookAt(D3DXVECTOR3(0.0f, 9.0f, -17.0f), D3DXVECTOR3(0.0f, 1.0f, -1.5f),
                          D3DXVECTOR3(0.0f, 1.0f, 0.0f));
        // The cast matters: 320 / 180 in whole numbers would be 1 instead of about 1.78.
        D3D_SetPerspective(0.9f, static_cast<float>(width) / height, 1.0f, 100.0f);
        ApplyFieldLights(settings_);
        ApplyAmbient(settings_);
        ApplyFog(settings_);
        SetSamplerFilters(0, 7, D3DTEXF_POINT, D3DTEXF_POINT, 1);
        IDirect3DDevice9* d = device();
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000u, 1.0f, 0);
        d->BeginScene();
        // EXPECT and not ASSERT, because ASSERT needs a function returning void; this way EndScene
        // also runs after a failed draw.
        EXPECT_EQ(RenderField(nullptr, &settings_, nullptr, map_), 0);
        d->EndScene();
        return platform::testing::d3d9_read_render_target(d);
    }

    FieldViewSettings settings_;
};

TEST_F(FramePixels, BackgroundForms) {
    checks(kBackgroundImage, 64, 0xFF4070B0u, 0xFFC0D0E0u);
    settings_.bgImageValue1 = settings_.bgImageValue2 = 1.0f;
    settings_.bgFormValue = -0.5f;
    settings_.bgColor = 0xFFFFFFFFu;
    const char* names[] = {"field_frame_flat.png", "field_frame_pipe.png", "field_frame_sphere.png",
                           "field_frame_landscape.png"};
    for (int form = 0; form < 4; ++form) {
        settings_.bgForm = form;
        // The landscape is the last form, so the larger values do not carry over into another one.
        // A form added after it would inherit 4 unless they are set back.
        if (form == 3) settings_.bgImageValue1 = settings_.bgImageValue2 = 4.0f;
        expect_like_golden(frame(), names[form]);
    }
}

TEST_F(FramePixels, WaterWithReflectionSkyUnderWaterAndShadows) {
    auto& options = dunvel::graphic_services::settings();
    options.reflect_level = 1;
    options.shadow_enable = 1;
    settings_.shadowMapDensity = 0.7f;
    settings_.shadowMapBias = 0.02f;
    settings_.skySizeX = settings_.skySizeZ = 40.0f;
    settings_.skyHeight = 20.0f;
    settings_.skyTiling = 2.0f;
    // SetUp loaded the field with reflection and shadows off, so the targets are set up again
    // after the options and the shadow values have been changed.
    SetupFieldTargets(settings_, map_);
    ASSERT_NE(FieldState().targets[kReflectTarget], nullptr);
    // The flag is raised by hand to go with the painted image, as the settings name no sky file.
    FieldState().featureFlags |= kFeatureSky;
    checks(kSkyImage, 64, 0xFFE0A040u, 0xFF4080E0u);
    expect_like_golden(frame(), "field_frame_water.png");
}

TEST_F(FramePixels, GlareRingsAndRays) {
    dunvel::graphic_services::settings().glare_enable = 1;
    settings_.glareIntensity = 0.6f;
    settings_.glareLength = 0.1f;
    settings_.glareValue5 = 0.5f;
    settings_.glareRays = 1;
    settings_.glareSteps = 3;
    FieldState().featureFlags |= kFeatureGlare;
    const platform::testing::rgba_image rings = frame();
    ASSERT_NE(FieldState().targets[kGlareTarget], nullptr);
    expect_like_golden(rings, "field_frame_glare_rings.png");
    settings_.glareRays = 6;
    settings_.glareSteps = 3;
    // Raised again so that the second picture does not depend on what the first frame left in the
    // flags.
    FieldState().featureFlags |= kFeatureGlare;
    expect_like_golden(frame(), "field_frame_glare_rays.png");
}

}  // namespace
