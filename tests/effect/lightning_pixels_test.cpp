// Effect models, bolts and beams drawn on a headless OpenGL device against
// golden images, with the shared random state seeded: a colour- and
// alpha-graded cylinder through a checker texture window, a band of a
// sphere cut by a clip plane, a bolt with tapered ends and a beam fading
// with age. Skips where no headless OpenGL context can be made.
#include "effect_pixels.h"
#include "effect_probe.h"

#include "device/d3d_app.h"
#include "device/d3d_helpers.h"
#include "effect/effect_model.h"
#include "effect/effect_resource.h"
#include "effect/lightning.h"
#include "engine/graphic.h"
#include "engine/graphic_services.h"
#include "engine/xorshift.h"
#include "platform/testing.h"
#include "support/data_folder.h"
#include "support/golden_image.h"
#include "support/pixel_device.h"

#include <cmath>
#include <string>

namespace effecttest {
namespace lightning_pixels_test {

// Twice as wide as high, matching the aspect of 2 that SetUp gives the perspective.
constexpr UINT width = 128, height = 64;

// Looked up on each call, as the device exists only between a SetUp that got that far and the end
// of TearDown.
IDirect3DDevice9* device() { return D3DApp::instance()->device; }

// 8 x 8: a white and grey checker of 2 x 2 cells.
platform::testing::rgba_image checker_picture() {
    platform::testing::rgba_image image;
    image.width = image.height = 8;
    for (unsigned y = 0; y < 8; ++y) {
        for (unsigned x = 0; x < 8; ++x) {
            // Whole-number division by 2 gives the cell, and cells with an odd sum of column and
            // row are white. The corner cell (0, 0) is therefore grey, which shows in the golden
            // images how the texture is turned and shifted.
            const uint8_t c = ((x / 2 + y / 2) % 2) ? 255 : 120;
            image.pixels.insert(image.pixels.end(), {c, c, c, 255});
        }
    }
    return image;
}

// 16 x 16: opaque in the middle columns, clear at the sides, rows alike.
platform::testing::rgba_image glow_picture() {
    platform::testing::rgba_image image;
    image.width = image.height = 16;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // Measured from 7.5, the middle between columns 7 and 8, so the picture is
            // symmetrical. Those two columns get alpha 254 and the outer columns 0 and 15 get 30.
            const float d = std::fabs(x - 7.5f) / 8.0f;
            const auto a = static_cast<uint8_t>(255.0f * (1.0f - d * d));
            image.pixels.insert(image.pixels.end(), {255, 255, 255, a});
        }
    }
    return image;
}

// Gives each test its own device, camera, two textures and a freshly seeded random state, and puts
// the global state back afterwards. The tests build effects directly and compare one frame of pass
// 5.
class LightningPixels : public effect_test {
protected:
    void SetUp() override {
        // Skips before the base fixture or a device is set up. GoogleTest still calls TearDown
        // after a skip, which is why that begins by looking for the D3DApp instance.
        if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        effect_test::SetUp();
        ASSERT_TRUE(open_effect_pixel_device(width, height, true));
        D3D_SetPerspective(D3DX_PI / 4, 2.0f, 1.0f, 100.0f);
        D3D_SetViewLookAt(D3DXVECTOR3(0, 3, -10), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 1, 0));
        // Tests load these two pictures by the bare names check and glow, without folder or
        // ending.
        write_png("bmp/effect/check.png", checker_picture());
        write_png("bmp/effect/glow.png", glow_picture());
        saved_ = dunvel::xor128_global();
        // Seeding comes last, so nothing done earlier in SetUp uses up random numbers. A bolt's
        // jags depend on this state, and a golden image can only match if they come out the same
        // in every run.
        dunvel::xor128_global() = dunvel::xor128_engine{};
    }
    void TearDown() override {
        // No instance means that SetUp was skipped, so there is nothing to restore.
        if (!D3DApp::instance()) return;
        dunvel::xor128_global() = saved_;
        // The base fixture is torn down while the device still exists, and the global graphic
        // services are reset only after the device has gone.
        effect_test::TearDown();
        D3DApp::Destroy();
        dunvel::graphic_services::reset();
        dunvel::graphic::reset_defaults();
    }

    // Draws one pass over a dark blue background and returns the picture. Effects are stepped
    // before the scene begins; the default step of 0 draws them just as the test left them,
    // without ageing them.
    static platform::testing::rgba_image frame(int32_t pass, double dt = 0.0) {
        IDirect3DDevice9* d = device();
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF202040u, 1.0f, 0);
        UpdateAllEffects(dt);
        d->BeginScene();
        DrawEffectPass(pass, 0xFFFFFFFFu);
        d->EndScene();
        return platform::testing::d3d9_read_render_target(d);
    }

    static EffectModelParam model_param(const D3DXVECTOR3& position, const D3DXVECTOR3& scale, D3DCOLOR a,
                                        D3DCOLOR b) {
        EffectModelParam p;
        p.position = position;
        p.scale = scale;
        p.rotation = 0.0f;
        p.colour_a = a;
        p.colour_b = b;
        // The texture window runs from uv[0], uv[1] to uv[2], uv[3], here the whole picture once.
        p.uv[0] = p.uv[1] = 0.0f;
        p.uv[2] = p.uv[3] = 1.0f;
        return p;
    }

    void write_png(const std::string& relative, const platform::testing::rgba_image& image) {
        content.folder().write(relative, std::string());
        // A failed save marks the test as failed but returns only from this helper, so SetUp goes
        // on.
        ASSERT_TRUE(platform::testing::save_png((content.folder().path() / relative).string(), image));
    }

    testsupport::data_folder content;
    dunvel::xor128_engine saved_;
};

TEST_F(LightningPixels, AGradedCylinderThroughATextureWindow) {
    // Goes from opaque red to a faint blue of alpha 32, so both the colour and the alpha gradient
    // show in the picture.
    auto* cone = new CEffectModel(1.0, model_param(D3DXVECTOR3(-2.5f, -2.0f, 0.0f), D3DXVECTOR3(1.0f, 4.0f, 1.0f),
                                                   0xFFFF4040u, 0x204040FFu),
                                  5);
    ASSERT_TRUE(cone->model.CreateCylinder(24, 2.0f, 1.0f));
    ASSERT_TRUE(cone->model.SetColorGradient(1.0f, 0.25f, 0.25f, 1.0f, 0.25f, 0.25f, 1.0f, 0.125f, EaseSqrt));
    ASSERT_TRUE(LoadEffectTexture(&cone->texture, "check"));
    // Two turns of the checker around, the window moved half a cell down.
    cone->uv[2] = 2.0f;
    // One eighth of the 8-texel picture is one texel, half of a 2-texel cell. The lower edge moves
    // by the same amount, which keeps the window one picture high. Window and rotation are set
    // both on the model and in its param so that the two agree.
    cone->uv[1] = 0.125f;
    cone->uv[3] = 1.125f;
    cone->param.uv[2] = 2.0f;
    cone->param.uv[1] = 0.125f;
    cone->param.uv[3] = 1.125f;
    cone->rotation = 0.4f;
    cone->param.rotation = 0.4f;
    // The same shape culled from behind, on the right.
    auto* culled = new CEffectModel(1.0, model_param(D3DXVECTOR3(3.0f, -2.0f, 0.0f), D3DXVECTOR3(1.0f, 4.0f, 1.0f),
                                                     0xFFFFFFFFu, 0xFFFFFFFFu),
                                    5);
    ASSERT_TRUE(culled->model.CreateCylinder(24, 2.0f, 1.0f));
    ASSERT_TRUE(culled->model.SetColorGradient(1.0f, 1.0f, 0.25f, 1.0f, 0.25f, 1.0f, 0.25f, 1.0f, EaseLinear));
    culled->cull = 1;
    dunvel::testing_support::expect_like_golden(frame(5), "effect_model_cylinder.png");
}

TEST_F(LightningPixels, ASphereBandCutByAClipPlane) {
    auto* band = new CEffectModel(1.0, model_param(D3DXVECTOR3(0.0f, 0.0f, 0.0f), D3DXVECTOR3(3.0f, 3.0f, 3.0f),
                                                   0xFF40FF80u, 0xFF4080FFu),
                                  5);
    ASSERT_TRUE(band->model.CreateSphere(24, 8, 0.6f, 2.4f));
    ASSERT_TRUE(band->model.SetColorGradient(0.25f, 1.0f, 0.5f, 1.0f, 0.25f, 0.5f, 1.0f, 1.0f, EaseLinear));
    ASSERT_TRUE(band->model.SetAlphaGradient(255, 96, EaseSquare));
    // Keeps x ≤ 1.5 in world space: the band's right side is cut away.
    band->clip_enabled = 1;
    // A point is kept where -x + 1.5 is not negative: x = 1 gives 0.5 and stays, x = 2 gives -0.5
    // and is cut.
    band->clip_plane[0] = -1.0f;
    band->clip_plane[3] = 1.5f;
    dunvel::testing_support::expect_like_golden(frame(5), "effect_model_sphere_band.png");
    // Starts at 1 so that only a value really read back as 0 passes. Clipping left on after the
    // draw would also cut whatever is drawn next.
    DWORD enabled = 1;
    device()->GetRenderState(D3DRS_CLIPPLANEENABLE, &enabled);
    EXPECT_EQ(enabled, 0u);
}

TEST_F(LightningPixels, ABoltWithTaperedEnds) {
    // The last argument, an interval of 0, means no re-jagging by time, so the shape comes only
    // from the seeded state.
    auto* volt = new CLightningVolt(D3DXVECTOR3(-5.0f, 2.0f, 0.0f), D3DXVECTOR3(0.0f, 3.0f, 0.0f),
                                    D3DXVECTOR3(5.0f, -1.0f, 0.0f), 0.5f, 0.6f, 16, 2.0, 0.0f);
    volt->tapered = 1;
    ASSERT_TRUE(LoadEffectTexture(&volt->texture, "glow"));
    // Widens the window to the full glow, so its soft edges lie along both sides of the bolt.
    volt->uv[2] = 1.0f;
    dunvel::testing_support::expect_like_golden(frame(5), "lightning_bolt.png");
}

TEST_F(LightningPixels, ABeamFadingWithAge) {
    auto* beam = new CEffectBeam(0xFFFFC060u, true, 1.0, 0.4f, 0.0f);
    ASSERT_TRUE(LoadEffectTexture(&beam->texture, "glow"));
    // A quarter turn of a spiral, a point every 1/60 s.
    beam->PushPoint(D3DXVECTOR3(-5.0f, -2.0f, 0.0f));
    UpdateAllEffects(0.0);
    // The trail takes 50/60 = 0.83 s, less than the point lifetime of 1 s, so even the oldest
    // point is faded but still there. Its 51 points also fit within the 129 that a beam keeps.
    for (int i = 1; i <= 50; ++i) {
        const float t = static_cast<float>(i) / 50.0f;
        beam->PushPoint(D3DXVECTOR3(-5.0f + 10.0f * t, -2.0f + 4.0f * std::sin(t * 3.0f), 2.0f * t));
        UpdateAllEffects(1.0 / 60.0);
    }
    dunvel::testing_support::expect_like_golden(frame(5), "lightning_beam.png");
}

}  // namespace
}  // namespace effecttest
