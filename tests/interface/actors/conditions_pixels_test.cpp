// Golden image on a headless OpenGL device of an actor's marks from the
// demo's pictures: two condition icons (the poison's shown), the anger mark
// beside the head, and a smoke aura, whose sparks are effects drawn by the
// 3D layer's passes and so leave this 2D image alone. Skips, saying why,
// where no headless OpenGL exists.
#include "actor_fixture.h"

#include "app/start/startup.h"
#include "device/d3d_app.h"
#include "device/font.h"
#include "engine/graphic_services.h"
#include "engine/render_state.h"
#include "engine/view_snapshot.h"
#include "interface/actors/auras.h"
#include "interface/actors/conditions.h"
#include "klib/fld_writer.h"
#include "platform/testing.h"
#include "ui/image_table.h"
#include "support/golden_image.h"
#include "support/pixel_device.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace conditions_pixels_test {

using namespace dunvel;
using namespace dunvel::screen_testing;

const std::filesystem::path demo = std::filesystem::path(DV_FIXTURES) / ".." / ".." / "content" / "demo";

struct conditions_pixels : actor_fixture {
    graphic::view_snapshot_t saved = graphic::shared_view_snapshot();

    void SetUp() override {
        if (const std::string why = testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        platform::testing::use_null_d3d9(false);
        graphic_services::reset();
        ASSERT_TRUE(testing_support::make_pixel_device(1280, 720, false));
        GdiPlusStartUp();
        std::ifstream picture(demo / "bmp" / "battle" / "hud.png", std::ios::binary);
        std::stringstream bytes;
        bytes << picture.rdbuf();
        folder.folder().write("bmp/battle/hud.png", bytes.str());
        std::ifstream in(demo / "tables" / "btImage.txt", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::vector<uint8_t> file;
        std::string error;
        ASSERT_TRUE(kdl::fld_text_to_file(text.str(), file, error)) << error;
        folder.write("btImage", file);
        widget::reload_image_tables();
        load("1 \"S\" 9 \"\" \"\" 0 0 1 0 0 0 1 2 0\n");
        D3DApp::instance()->device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        D3DApp::instance()->device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    }
    void TearDown() override {
        graphic::shared_view_snapshot() = saved;
        if (!D3DApp::instance()) return;
        ui.reset();
        widget::reload_image_tables();
        GdiPlusShutDown();
        D3DApp::Destroy();
        graphic_services::reset();
    }
};

TEST_F(conditions_pixels, IconsAngerMarkAndSmokeAura) {
    auto& view = graphic::shared_view_snapshot();
    view.captured.viewport = {0, 0, 1280, 720, 0.0f, 1.0f};
    D3DXMATRIX scale;
    D3DXMatrixScaling(&scale, 0.05f, 0.05f, 1.0f);
    view.captured.view = scale;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    view.captured.projection = identity;
    auto actor = add(1, 1);
    dunvel::testing::recording_figure& figure = figure_of(*actor);
    figure.position = D3DXVECTOR3(0.0f, -4.0f, 0.5f);
    actor->set_conditions({0x24000001, 0x24000002}, {{1, 1.0f, 1.0f}});
    actor->change_aura(core.get(), {8, 1.0f, 0.0f}, true);
    ASSERT_TRUE(actor->auras[1]);

    IDirect3DDevice9* d = D3DApp::instance()->device;
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF304050, 1.0f, 0);
    d->BeginScene();
    {
        graphic::device_state_snapshot snapshot;
        draw::draw_context root;
        root.transform = std::make_shared<D3DXMATRIXA16>();
        D3DXMatrixIdentity(root.transform.get());
        core->draw_nodes().sort();
        core->draw_nodes().prepare_all(root);
        core->draw_nodes().draw_all(root);
    }
    d->EndScene();
    testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(d), "actor_marks_1280.png");
}

}  // namespace conditions_pixels_test
