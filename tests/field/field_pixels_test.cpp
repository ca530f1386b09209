// The demo field (content/demo/mesh/map/field01/field01.x with its material
// file, read from the packed demo archive) loaded as a field map and drawn
// pass by pass by the headless device: the opaque pass, the alpha-tested
// mask pass, then the see-through and added passes sorted far to near.
#include "device/d3d_app.h"
#include "device/d3d_helpers.h"
#include "device/texture.h"
#include "engine/archive.h"
#include "engine/graphic_services.h"
#include "field/draw_pass.h"
#include "field/field_map.h"
#include "platform/testing.h"
#include "support/golden_image.h"
#include "support/present_parameters.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using namespace dunvel::field;
using dunvel::field::CFieldMap;
using dunvel::testing_support::expect_like_golden;

const bool software_rendering = [] { return setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0) == 0; }();

constexpr UINT width = 240, height = 160;

class FieldPixels : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(software_rendering);
        std::string why;
        if (!platform::testing::d3d9_pixels_available(&why)) GTEST_SKIP() << "no headless OpenGL: " << why;
        dunvel::graphic_services::reset();
        ResetModels();
        ASSERT_TRUE(D3DApp::Create(false));
        D3DPRESENT_PARAMETERS pp = dunvel::testing_support::windowed_parameters(width, height);
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        ASSERT_EQ(D3DApp::instance()->SetDevice(&pp, D3DDEVTYPE_HAL), S_OK);
        ResetArchives();
        const std::string pak = std::string(DV_BINARY_DIR) + "/demo/data.pak";
        ASSERT_TRUE(MountArchive(std::u16string(pak.begin(), pak.end()).c_str(), nullptr));
    }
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
    auto* map = new CFieldMap();
    std::unique_ptr<CXFileExtend> x = OpenMaterialExtension(path);
    ASSERT_NE(x, nullptr);
    ASSERT_NE(map->Load(path, x.get(), 0, nullptr, false, D3DXMESH_MANAGED), nullptr);
    x.reset();
    EXPECT_EQ(GetPassMaxOrder(1), 0);  // floor and crate
    EXPECT_EQ(GetPassMaxOrder(4), 0);  // fence
    EXPECT_EQ(GetPassMaxOrder(9), 0);  // water
    EXPECT_EQ(GetPassMaxOrder(13), 0);  // lamp glass

    D3D_SetViewLookAt(D3DXVECTOR3(0.0f, 9.0f, -18.0f), D3DXVECTOR3(0.0f, 0.0f, 0.0f), D3DXVECTOR3(0.0f, 1.0f, 0.0f));
    D3D_SetPerspective(0.9f, static_cast<float>(width) / height, 1.0f, 100.0f);
    IDirect3DDevice9* d = device();
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    SetSamplerFilters(0, 0, D3DTEXF_POINT, D3DTEXF_POINT, 1);
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF101830u, 1.0f, 0);
    d->BeginScene();
    DrawModelsPass(1, kAllOrders, 9, nullptr);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    d->SetRenderState(D3DRS_ALPHAREF, 128);
    d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    DrawModelsPass(4, kAllOrders, 9, nullptr);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    DrawModelsSorted(true, 9, kAllOrders, 9, nullptr);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    DrawModelsSorted(true, 13, kAllOrders, 9, nullptr);
    d->EndScene();
    expect_like_golden(platform::testing::d3d9_read_render_target(d), "field01_passes.png");
}

}  // namespace
