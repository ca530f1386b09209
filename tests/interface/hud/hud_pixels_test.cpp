// Golden images on a headless OpenGL device of the whole battle HUD from the
// demo's pictures and glyph tables: the player panel, three valet panels
// under the DP cards at their top card, the MP pips with a flash half-way,
// the TP and floor numbers, a cut caption and a five-line log, at the design
// size and at 1920 x 1080, every level inside its own panel; the DP drawer at
// four values of a maximum of 300.
// Skips, saying why, where no headless OpenGL exists.
#include "hud_fixture.h"

#include "demo_pixels.h"

#include "app/start/startup.h"
#include "device/d3d_app.h"
#include "device/font.h"
#include "engine/graphic_services.h"
#include "interface/hud/hud_panels.h"
#include "klib/fld_writer.h"
#include "platform/testing.h"
#include "support/golden_image.h"
#include "support/pixel_device.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace hud_pixels_test {

using namespace dunvel;
using namespace dunvel::Interface;
using namespace dunvel::screen_testing;

struct size_case_t {
    UINT width, height;
    const char* golden;
};

class hud_pixels : public hud_fixture, public ::testing::WithParamInterface<size_case_t> {
protected:
    void SetUp() override {
        if (const std::string why = testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        ASSERT_NO_FATAL_FAILURE(open_pixel_device(GetParam().width, GetParam().height, false));
        GdiPlusStartUp();
        copy_demo_pictures(data, {"digits.png", "battle/hud.png"});
        for (const char* name : {"btImage", "btChCode"}) ASSERT_NO_FATAL_FAILURE(write_demo_table(data, name));
        widget::reload_image_tables();
        scale = static_cast<double>(GetParam().width) / 1280.0;
        startup::AppState().content_scale = scale;
        use_dp_maximum(90);
        modulate_alpha_by_vertex();
    }
    void TearDown() override {
        use_dp_maximum(std::nullopt);
        startup::AppState().content_scale = 0.0;
        if (!D3DApp::instance()) return;
        suicider::clear(core->keep_alive());
        ui.reset();
        ReleaseAllFonts();
        GdiPlusShutDown();
        ResetFontCachesForTests();
        D3DApp::Destroy();
        graphic_services::reset();
    }

    double scale = 1.0;
};

TEST_P(hud_pixels, TheFullHud) {
    cockpit().set_up_drawers({80.0, 120.0, 12, 0}, 3, 6, 87, 100, 2);
    cockpit().set_dp(75);
    run(ui->add_valet_cockpit(11, 50, 8, 45.0, 60.0, 1, false));
    run(ui->add_valet_cockpit(12, 51, 7, 12.0, 55.0, 2, false));
    run(ui->add_valet_cockpit(13, 52, 9, 70.0, 70.0, 3, false));
    for (int i = 0; i < 300; ++i) step();
    for (int i = 1; i <= 5; ++i) cockpit().append_log(i, string_t(("The slime takes " + std::to_string(i * 3) + " damage.").c_str()), {});
    auto token = std::make_shared<int>(0);
    cockpit().show_caption(string_t("The Lantern Hall"), string_t("B2"), token, true);
    step(0.25);
    cockpit().mp_flash(2);
    step(0.1875);

    IDirect3DDevice9* d = D3DApp::instance()->device;
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF304050, 1.0f, 0);
    d->BeginScene();
    {
        graphic::device_state_snapshot snapshot;
        draw::draw_context root;
        root.transform = std::make_shared<D3DXMATRIXA16>();
        D3DXMatrixScaling(root.transform.get(), static_cast<float>(scale), static_cast<float>(scale), 1.0f);
        core->draw_nodes().sort();
        core->draw_nodes().prepare_all(root);
        core->draw_nodes().draw_all(root);
    }
    d->EndScene();
    testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(d), GetParam().golden);

    // Each level stands inside its own panel: a valet's digits end above the
    // panel below, the player's inside the player's frame.
    const auto inside_frame = [](const widget::image_box_t& frame, const widget::image_text_t& level) {
        const float top = frame.vertices[0].y, bottom = frame.vertices[2].y;
        for (const auto& glyph : level.placed)
            if (glyph.box->vertices[0].y < top || glyph.box->vertices[2].y > bottom)
                return ::testing::AssertionFailure() << "a glyph from y " << glyph.box->vertices[0].y << " to "
                                                     << glyph.box->vertices[2].y << ", the panel from " << top << " to "
                                                     << bottom;
        return ::testing::AssertionSuccess();
    };
    ASSERT_TRUE(cockpit().pc_drawer && cockpit().pc_drawer->frame && cockpit().pc_drawer->level_text);
    EXPECT_TRUE(inside_frame(*cockpit().pc_drawer->frame, *cockpit().pc_drawer->level_text));
    size_t valets = 0;
    for (const auto& [key, weak] : cockpit().valet_panels) {
        const auto panel = weak.lock();
        ASSERT_TRUE(panel && panel->frame && panel->level_text) << key;
        EXPECT_FALSE(panel->level_text->placed.empty()) << key;
        EXPECT_TRUE(inside_frame(*panel->frame, *panel->level_text)) << "valet " << key;
        ++valets;
    }
    EXPECT_EQ(valets, 3u);
}

// Four DP drawers of maximum 300 one below the other, at 0, 101, 201 and 300:
// no group lit but the first (empty), two groups, three, and all full.
TEST_P(hud_pixels, TheDpDrawerByValue) {
    if (GetParam().width != 1280) GTEST_SKIP() << "drawn at the design size only";
    use_dp_maximum(300);
    std::vector<std::shared_ptr<dp_drawer_t>> drawers;
    const int32_t values[] = {0, 101, 201, 300};
    for (size_t i = 0; i < 4; ++i) {
        auto dp = make_dp_drawer(core.get(), 1.0);
        dp->move_to({0.0f, 20.0f + 90.0f * static_cast<float>(i)}, true, false);
        dp->set_value(values[i], true);
        drawers.push_back(std::move(dp));
    }
    step();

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
    testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(d), "dp_drawer_by_value.png");
}

INSTANTIATE_TEST_SUITE_P(sizes, hud_pixels,
                         ::testing::Values(size_case_t{1280, 720, "hud_full_1280.png"},
                                           size_case_t{1920, 1080, "hud_full_1920.png"}));

}  // namespace hud_pixels_test
