// The barn of the demo camp as a player sees it, drawn through the program's
// hooks and the demo archive on the headless OpenGL device (at half the
// design size, as the other camp pictures).
#include "app/balloon.h"
#include "app/startup.h"
#include "camp/balloon_viewer.h"
#include "camp/buildup_menu.h"
#include "camp/camp_system.h"
#include "camp/facilities.h"
#include "camp/itemlike_menu.h"
#include "camp/node.h"
#include "data/sections.h"
#include "data/valets.h"
#include "device/d3d_app.h"
#include "device/font.h"
#include "engine/graphic_services.h"
#include "demo_floor_fixture.h"
#include "platform/testing.h"
#include "program/registration.h"
#include "support/data_folder.h"
#include "support/demo_archive.h"
#include "support/pixel_device.h"
#include "ui/frame_appearance.h"
#include "ui/registry.h"

#include "camp/camp_pixels.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace barn_panels_demo_test {

using namespace dunvel;

template <class Menu> Menu* top() {
    auto& stack = camp::menu_focus_stack();
    return stack.empty() ? nullptr : dynamic_cast<Menu*>(stack.back().lock().get());
}

void step(camp::system_t& system, double dt) {
    advance_info info;
    info.dt = dt;
    info.running = 1;
    system.advancers().advance_all(info);
}

class ProgramBarnPixels : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        platform::testing::use_null_d3d9(false);
        graphic_services::reset();
        ASSERT_TRUE(testing_support::make_pixel_device(640, 360, false));
        GdiPlusStartUp();
        menu2::CWidgets::GetInstance().reset_for_test();
        D3DApp::instance()->device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        D3DApp::instance()->device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        data::reset_game_data();
        program::register_hooks();
        ASSERT_TRUE(testing_support::mount_demo_archive());
        reload_tables();
        data::reset_game_data();
        saved_scale = startup::AppState().content_scale;
        startup::AppState().content_scale = 0.5;
    }
    void TearDown() override {
        if (!D3DApp::instance()) return;
        startup::AppState().content_scale = saved_scale;
        camp::camp_process().release_body();
        ResetArchives();
        reload_tables();
        data::reset_game_data();
        menu2::CWidgets::GetInstance().reset_for_test();
        ReleaseAllFonts();
        GdiPlusShutDown();
        ResetFontCachesForTests();
        menu2::ResetFrameImages();
        D3DApp::Destroy();
        graphic_services::reset();
    }
    static void reload_tables() {
        info::unit_table().request_reload();
        info::floor_table().request_reload();
        info::skill_table().request_reload();
        info::passive_inf_table().request_reload();
        info::condition_inf_table().request_reload();
        Interface::reload_actor_table();
        stratum::reload_floor_tables();
    }
    // The barn as the camp visit opens it: the three valets recorded.
    static camp::system_t* open_barn() {
        for (const int32_t valet : {50, 51, 52})
            if (!data::record_valet(valet, 1).first) return nullptr;
        if (camp::start_process(camp::make_camp_io(), camp::make_barn()) == 0) return nullptr;
        return camp::current_camp();
    }

    testsupport::data_folder folder;
    double saved_scale = 0.0;
};

// The build-up list with the slime pup's row under the cursor: its sheet
// stands in the light balloon at the bottom with every value beside its
// label (the values are dark text, which the balloon's frame is there for).
TEST_F(ProgramBarnPixels, TheBuildUpListShowsThePupsSheetOnItsBalloon) {
    camp::system_t* system = open_barn();
    ASSERT_NE(system, nullptr);
    auto* commands = top<camp::menu_node_t>();
    ASSERT_NE(commands, nullptr);
    advance_info in;
    in.accept_input = 1;
    commands->decide(nullptr, any::CAny(int64_t(52)), in, false);
    ASSERT_NE(top<camp::itemlike_menu_t>(), nullptr);
    for (int i = 0; i < 4; ++i) step(*system, 0.25);
    camp::balloon_viewer_t* balloon = camp::balloon_of(system);
    ASSERT_NE(balloon, nullptr);
    ASSERT_NE(balloon->box, nullptr);
    ASSERT_NE(balloon->box->balloon, nullptr) << "the balloon box has its balloon";
    EXPECT_NE(balloon->box->balloon->frame, nullptr) << "and the balloon its frame picture";
    camp::testing::expect_camp_frame_like_golden(*system, "camp_barn_buildup_sheet.png");
}

}  // namespace barn_panels_demo_test
