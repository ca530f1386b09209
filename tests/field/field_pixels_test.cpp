// The demo field (content/demo/mesh/map/field01/field01.x with its material
// file, read from the packed demo archive) loaded as a field map and drawn
// pass by pass by the headless device: the opaque pass, the alpha-tested
// mask pass, then the see-through and added passes sorted far to near.
#include "device/d3d_app.h"
#include "device/d3d_helpers.h"
#include "device/d3d_object.h"
#include "device/texture.h"
#include "engine/archive.h"
#include "engine/graphic_services.h"
#include "field/draw_pass.h"
#include "device/effect.h"
#include "field/field_map.h"
#include "field/shadow_map.h"
#include "platform/testing.h"
#include "support/golden_image.h"
#include "support/present_parameters.h"
#include "support/pixel_device.h"
#include "support/demo_archive.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace dunvel::field;
using dunvel::field::CFieldMap;
using dunvel::testing_support::expect_like_golden;


constexpr UINT width = 240, height = 160;

// Runs on a device that really rasterises, because these tests compare pixels and not recorded
// calls.
class FieldPixels : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here leaves SetUp before any device exists, yet GoogleTest still runs TearDown,
        // which is why that checks for a missing D3DApp instance.
        if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        dunvel::graphic_services::reset();
        ResetModels();
        ASSERT_TRUE(dunvel::testing_support::make_pixel_device(width, height, true));
        ASSERT_TRUE(dunvel::testing_support::mount_demo_archive());
    }
    // The loop ends only because Release takes a map off the list. Maps and models go first, while
    // the device that holds their resources still exists.
    void TearDown() override {
        while (!FieldMapList().empty()) FieldMapList().front()->Release();
        ResetModels();
        ResetArchives();
        if (!D3DApp::instance()) return;
        D3DApp::Destroy();
        dunvel::graphic_services::reset();
    }
    static IDirect3DDevice9* device() { return D3DApp::instance()->device; }
};

TEST_F(FieldPixels, TheDemoFieldDrawnPassByPass) {
    const char* path = "mesh\\map\\field01\\field01.x";
    // The test does not delete the map; TearDown releases whatever is in FieldMapList.
    auto* map = new CFieldMap();
    std::unique_ptr<CXFileExtend> x = OpenMaterialExtension(path);
    ASSERT_NE(x, nullptr);
    ASSERT_NE(map->Load(path, x.get(), 0, nullptr, false, D3DXMESH_MANAGED), nullptr);
    // The material extension is dropped before anything is drawn, so the loaded map must not
    // depend on it after Load.
    x.reset();
    EXPECT_EQ(GetPassMaxOrder(1), 0);  // floor and crate
    EXPECT_EQ(GetPassMaxOrder(4), 0);  // fence
    EXPECT_EQ(GetPassMaxOrder(9), 0);  // water
    EXPECT_EQ(GetPassMaxOrder(13), 0);  // lamp glass

    D3D_SetViewLookAt(D3DXVECTOR3(0.0f, 9.0f, -18.0f), D3DXVECTOR3(0.0f, 0.0f, 0.0f), D3DXVECTOR3(0.0f, 1.0f, 0.0f));
    D3D_SetPerspective(0.9f, static_cast<float>(width) / height, 1.0f, 100.0f);
    IDirect3DDevice9* d = device();
    // The golden image fixes the pixels, so the states that shape them are set explicitly here,
    // with point filtering to keep texels unblended.
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    SetSamplerFilters(0, 0, D3DTEXF_POINT, D3DTEXF_POINT, 1);
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF101830u, 1.0f, 0);
    d->BeginScene();
    DrawModelsPass(1, kAllOrders, 9, nullptr);
    // Pixels with alpha below 128 are dropped whole, so this pass can keep writing depth and needs
    // no sorting.
    d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    d->SetRenderState(D3DRS_ALPHAREF, 128);
    d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    DrawModelsPass(4, kAllOrders, 9, nullptr);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // Blended surfaces are still tested against depth but no longer write it, so one of them
    // cannot hide another drawn later.
    d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    DrawModelsSorted(true, 9, kAllOrders, 9, nullptr);
    // Only the destination factor changes: the result is source × alpha + destination, so this
    // pass can only brighten what is behind it.
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    DrawModelsSorted(true, 13, kAllOrders, 9, nullptr);
    d->EndScene();
    expect_like_golden(platform::testing::d3d9_read_render_target(d), "field01_passes.png");
}

// What the depth sub-pass draws: every record through the shadow effect,
// the crate only when asked.
ShadowMapContext* shadow_context = nullptr;
// Read by draw_caster at draw time, so it has to be set before the pass is drawn; draw_map does
// that.
bool draw_crate = false;

// Stored as the draw function of each record, so the pass calls it for the drawing. It returns 1
// whether or not it drew, so a skipped crate looks to the caller like a drawn one.
int draw_caster(dunvel::field::CModel*, D3DFrame*, D3DMesh* c, SSubsetDraw* record, void*) {
    if (!draw_crate && c->Name && std::strcmp(c->Name, "crate") == 0) return 1;
    // Inside an active effect pass, D3DX sends changed parameters to the device only on
    // CommitChanges, so the order must stay matrices, commit, draw.
    SetShadowMatrices(shadow_context, true, false);
    (void)shadow_context->effect->effect->CommitChanges();
    (void)c->MeshData.pMesh->DrawSubset(static_cast<DWORD>(record->subset));
    return 1;
}

TEST_F(FieldPixels, TheShadowMapIsNearerOnTheCasterThanOnTheReceiver) {
    const char* path = "mesh\\map\\field01\\field01.x";
    auto* map = new CFieldMap();
    dunvel::field::CModel* model = map->Load(path, nullptr, 0, nullptr, false, D3DXMESH_MANAGED);
    ASSERT_NE(model, nullptr);
    model->VisitSubsets(
        [](dunvel::field::CModel*, D3DFrame*, D3DMesh*, SSubsetDraw* r, void*) {
            if (r) r->draw = draw_caster;
            return 1;
        },
        nullptr);

    shadow_context = new ShadowMapContext();
    ASSERT_EQ(D3DEffect::CreateFromFile("shader\\ShadowMap.fx", &shadow_context->effect), S_OK);
    ASSERT_EQ(CreateShadowTargets(shadow_context, 128, 128), S_OK);
    // The box starts inside out, the minimum at +FLT_MAX and the maximum at -FLT_MAX, so the first
    // point visited replaces both corners.
    D3DXVECTOR3 box[2] = {D3DXVECTOR3(FLT_MAX, FLT_MAX, FLT_MAX), D3DXVECTOR3(-FLT_MAX, -FLT_MAX, -FLT_MAX)};
    model->VisitSubsets(ShadowSceneBounds, box);
    EXPECT_FLOAT_EQ(box[0].x, -10.0f);
    EXPECT_FLOAT_EQ(box[1].x, 10.0f);
    shadow_context->sceneMin = box[0];
    shadow_context->sceneMax = box[1];
    shadow_context->light.Direction = {0.2f, -1.0f, 0.3f};
    D3D_SetViewLookAt(D3DXVECTOR3(0.0f, 9.0f, -18.0f), D3DXVECTOR3(0.0f, 0.0f, 0.0f), D3DXVECTOR3(0.0f, 1.0f, 0.0f));
    D3D_SetPerspective(0.9f, static_cast<float>(width) / height, 1.0f, 100.0f);
    device()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);

    // Draws one complete shadow map and returns its pixels. The begin and end calls nest: the
    // depth pass opens after RenderShadowMap and closes before EndShadowMap.
    auto draw_map = [&](bool crate) {
        draw_crate = crate;
        EXPECT_EQ(RenderShadowMap(shadow_context), S_OK);
        EXPECT_TRUE(shadow_context->usable);
        EXPECT_EQ(BeginShadowDepthPass(shadow_context), S_OK);
        device()->BeginScene();
        DrawModelsPass(1, kAllOrders, 0xFFFFFFFFu, nullptr);
        device()->EndScene();
        // Read before the depth pass ends, while the 128 × 128 shadow target is still bound; the
        // width check below would catch the 240-wide frame being read instead.
        platform::testing::rgba_image image = platform::testing::d3d9_read_render_target(device());
        EXPECT_EQ(EndShadowDepthPass(shadow_context), S_OK);
        EXPECT_EQ(EndShadowMap(shadow_context), S_OK);
        return image;
    };
    const platform::testing::rgba_image floor_only = draw_map(false);
    const platform::testing::rgba_image with_crate = draw_map(true);
    ASSERT_EQ(floor_only.width, 128u);
    ASSERT_EQ(with_crate.pixels.size(), floor_only.pixels.size());
    size_t floor_texels = 0, nearer = 0, farther = 0;
    // The images hold four bytes per texel, and only the first channel is compared as depth.
    for (size_t i = 0; i < floor_only.pixels.size(); i += 4) {
        if (floor_only.pixels[i] < 255) ++floor_texels;  // the clear value is the far depth
        if (with_crate.pixels[i] < floor_only.pixels[i]) ++nearer;
        if (with_crate.pixels[i] > floor_only.pixels[i]) ++farther;
    }
    EXPECT_GT(floor_texels, 1000u);
    EXPECT_GT(nearer, 20u);
    // A depth map keeps the nearest surface, so adding the crate can lower a texel or leave it
    // alone, but never raise it. The two limits above are loose, 1000 being about 6% of the 16384
    // texels.
    EXPECT_EQ(farther, 0u);
    // Released inside the test, so the effect and targets are gone before TearDown destroys the
    // device.
    ReleaseShadowMapContext(shadow_context);
    shadow_context = nullptr;
}

}  // namespace
