// The demo puppet (content/demo/mesh/chara/puppet.x, read from the packed demo
// archive) drawn by the headless device against golden images: lit, textured
// and skinned halfway through a set, and again at alpha 128 over the
// background.
#include "device/d3d_app.h"
#include "device/d3d_helpers.h"
#include "device/d3d_object.h"
#include "engine/archive.h"
#include "engine/graphic_services.h"
#include "platform/testing.h"
#include "support/golden_image.h"
#include "support/present_parameters.h"
#include "support/pixel_device.h"
#include "support/demo_archive.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using dunvel::testing_support::expect_like_golden;


constexpr UINT width = 160, height = 200;

// A test loads the puppet at a point of a set, applies the scene, adds any state of its own and
// then calls draw(), which returns the finished picture.
class PuppetPixels : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here keeps the test body from running, but TearDown still runs, with no object
        // and possibly no application.
        if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        dunvel::graphic_services::reset();
        ASSERT_TRUE(dunvel::testing_support::make_pixel_device(width, height, true));
        ASSERT_TRUE(dunvel::testing_support::mount_demo_archive());
    }
    void TearDown() override {
        // The object goes first, while the device its resources were made on still exists.
        if (object_) object_->Release();
        ResetArchives();
        // After a skip there may be no application to destroy.
        if (!D3DApp::instance()) return;
        D3DApp::Destroy();
        dunvel::graphic_services::reset();
    }
    static IDirect3DDevice9* device() { return D3DApp::instance()->device; }

    // A three-quarter view from the front, one white light from the upper
    // left, a little ambient light.
    static void set_scene() {
        D3D_SetViewLookAt(D3DXVECTOR3(2.2f, 2.0f, -3.8f), D3DXVECTOR3(0.0f, 1.0f, 0.0f), D3DXVECTOR3(0.0f, 1.0f, 0.0f));
        // The cast gives an aspect ratio of 160 / 200 = 0.8; dividing the two integers would give
        // 0.
        D3D_SetPerspective(0.8f, static_cast<float>(width) / height, 0.1f, 50.0f);
        D3DLIGHT9 light{};
        light.Type = D3DLIGHT_DIRECTIONAL;
        light.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
        light.Direction = {0.6f, -0.5f, 0.7f};
        IDirect3DDevice9* d = device();
        d->SetLight(0, &light);
        d->LightEnable(0, TRUE);
        d->SetRenderState(D3DRS_LIGHTING, TRUE);
        d->SetRenderState(D3DRS_AMBIENT, 0xFF505050);
        d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        // Point sampling takes a single texel, so no colours mixed from neighbouring texels appear
        // in the picture.
        d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    }
    platform::testing::rgba_image draw() {
        IDirect3DDevice9* d = device();
        // Depth is cleared to 1.0, the far end, so that nothing from an earlier draw can hide the
        // puppet.
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF306048u, 1.0f, 0);
        d->BeginScene();
        // An EXPECT, because ASSERT needs a function returning void; it also lets EndScene run
        // after a failed Render.
        EXPECT_EQ(object_->Render(), S_OK);
        d->EndScene();
        return platform::testing::d3d9_read_render_target(d);
    }
    void load_at_half_of(const char* set) {
        ASSERT_EQ(D3DObject::Create(&object_, "mesh\\chara\\puppet.x", D3DXMESH_MANAGED), S_OK);
        const int32_t index = object_->FindAnimationSet(set);
        // FindAnimationSet gives -1 for an unknown name, which must not go on to SetAnimation.
        ASSERT_GE(index, 0);
        // A blend time of 0 asks for the set's own pose, with nothing mixed in.
        ASSERT_EQ(object_->SetAnimation(index, 0), S_OK);
        object_->UpdateTransform(0.5);
    }
    D3DObject* object_ = nullptr;
};

TEST_F(PuppetPixels, LitTexturedAndSkinnedHalfwayThroughASet) {
    load_at_half_of("Bow");
    set_scene();
    expect_like_golden(draw(), "demo_puppet_bow.png");
}

TEST_F(PuppetPixels, AtAlpha128TheBackgroundShowsThrough) {
    load_at_half_of("Sway");
    set_scene();
    // Alpha 128 is 128 / 255, about one half. With the blend factors below, the background's green
    // of 0x60 = 96 adds about 96 * 127 / 255 = 48 to a covered pixel.
    ASSERT_TRUE(SetFrameAlpha(object_->root, 128));
    IDirect3DDevice9* d = device();
    // The vertex colours carry the alpha: the material takes its diffuse
    // colour from them.
    d->SetRenderState(D3DRS_COLORVERTEX, TRUE);
    d->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
    // set_scene does not touch blending, so the blend states are set here, before draw().
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    expect_like_golden(draw(), "demo_puppet_alpha.png");
}

}  // namespace
