// The camp pixel tests' frame: the camp's draw walk, then the toolkit's
// registry, at half the design size over a plain background, compared with
// a golden image; and their set-up: a 640 x 360 headless OpenGL device, the
// test's texts, and a facility that opens nothing of its own.
#pragma once

#include "camp/camp_system.h"
#include "camp/facility.h"
#include "camp/node.h"
#include "data/bt_config.h"
#include "data/bt_text.h"
#include "data/data_test_util.h"
#include "data/game_data.h"
#include "data/text_source.h"
#include "device/d3d_app.h"
#include "device/font.h"
#include "engine/draw_tree.h"
#include "engine/graphic_services.h"
#include "engine/render_state.h"
#include "platform/testing.h"
#include "support/data_folder.h"
#include "support/golden_image.h"
#include "support/pixel_device.h"
#include "ui/frame_appearance.h"
#include "ui/registry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace dunvel::camp::testing {

inline void expect_camp_frame_like_golden(system_t& system, const char* golden) {
    IDirect3DDevice9* d = D3DApp::instance()->device;
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF304050, 1.0f, 0);
    d->BeginScene();
    {
        graphic::device_state_snapshot snapshot;
        draw::draw_context root;
        root.transform = std::make_shared<D3DXMATRIXA16>();
        D3DXMatrixScaling(root.transform.get(), 0.5f, 0.5f, 1.0f);
        system.draw_nodes().sort();
        system.draw_nodes().prepare_all(root);
        system.draw_nodes().draw_all(root);
        menu2::CWidgets::GetInstance().DrawAll();
    }
    d->EndScene();
    testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(d), golden);
}

// A facility whose viewers and openings do nothing: the test makes what it draws.
class quiet_facility_t final : public facilitator_t {
public:
    void make_status_viewer(std::shared_ptr<status_view_t>&, system_t&) override {}
    void make_money_viewer(std::shared_ptr<void>&, system_t&) override {}
    void make_balloon_viewer(std::shared_ptr<balloon_view_t>&, system_t&) override {}
    void open(system_t&) override {}
};

// A menu to open others over; it lists and decides nothing.
class under_menu_t final : public menu_node_t {
public:
    using menu_node_t::menu_node_t;
    void rebuild() override {}
    void decide(const menu2::CMenu2Item*, const any::CAny&, advance_info&, bool) override {}
};

// The device, the emptied toolkit, and `texts` (a text document) as "btText"
// with the tables write_tables() adds, read afresh; the camp the test makes
// in `system` is let go after the test's own release(), and the records it
// wrote by forget_data().
class camp_pixels_fixture : public ::testing::Test {
protected:
    explicit camp_pixels_fixture(const char* texts) : texts_(texts) {}

    void SetUp() override {
        if (const std::string why = testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        platform::testing::use_null_d3d9(false);
        graphic_services::reset();
        ASSERT_TRUE(testing_support::make_pixel_device(640, 360, false));
        GdiPlusStartUp();
        menu2::CWidgets::GetInstance().reset_for_test();
        IDirect3DDevice9* d = D3DApp::instance()->device;
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        folder.write("btText", datatest::document(texts_));
        write_tables();
        btText::reset();
        btConfig::unload();
        btText::register_with_data();
        data::reset_game_data();
    }
    void TearDown() override {
        if (!D3DApp::instance()) return;
        release();
        if (system) suicider::clear(system->keep_alive());
        system.reset();
        menu2::CWidgets::GetInstance().reset_for_test();
        forget_data();
        data::reset_game_data();
        (void)data::set_text_source(nullptr);
        btText::reset();
        ReleaseAllFonts();
        GdiPlusShutDown();
        ResetFontCachesForTests();
        menu2::ResetFrameImages();
        D3DApp::Destroy();
        graphic_services::reset();
    }
    // Tables the test reads beside the texts.
    virtual void write_tables() {}
    // What the test holds of the camp, let go before the camp.
    virtual void release() {}
    // The records the test wrote, emptied before the game data is reset.
    virtual void forget_data() {}

    testsupport::data_folder folder;
    std::shared_ptr<system_t> system;

private:
    const char* texts_;
};

}  // namespace dunvel::camp::testing
