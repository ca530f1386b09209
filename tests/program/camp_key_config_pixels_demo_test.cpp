// The camp's key configuration as a player reaches it (the camp's commands,
// Configuration, key configuration; no pad set up, so the keyboard's list at
// once), drawn through the program's hooks and the demo archive on the
// headless OpenGL device at half the design size, as the other camp pictures.
#include "app/startup.h"
#include "battle/main/keycfg.h"
#include "camp/camp_system.h"
#include "camp/config_menu.h"
#include "camp/facilities.h"
#include "camp/key_config_menu.h"
#include "camp/node.h"
#include "data/sections.h"
#include "device/d3d_app.h"
#include "device/font.h"
#include "engine/graphic_services.h"
#include "demo_floor_fixture.h"
#include "platform/testing.h"
#include "program/registration.h"
#include "script/system_flags.h"
#include "support/data_folder.h"
#include "support/demo_archive.h"
#include "support/pixel_device.h"
#include "ui/frame_appearance.h"
#include "ui/registry.h"

#include "camp/camp_pixels.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace camp_key_config_pixels_demo_test {

using namespace dunvel;

template <class Menu> Menu* top() {
    auto& stack = camp::menu_focus_stack();
    return stack.empty() ? nullptr : dynamic_cast<Menu*>(stack.back().lock().get());
}

void choose(camp::menu_node_t& menu, int64_t value) {
    advance_info in;
    in.accept_input = 1;
    menu.decide(nullptr, any::CAny(value), in, false);
}

void step(camp::system_t& system, double dt) {
    advance_info info;
    info.dt = dt;
    info.running = 1;
    system.advancers().advance_all(info);
}

class ProgramKeyConfigPixels : public ::testing::Test {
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
        data::KEYCFG::instance().reset_defaults();
        ResetSystemFlags();  // a play run before in the process may have left saving on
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
        data::KEYCFG::instance().reset_defaults();
        ResetSystemFlags();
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

    testsupport::data_folder folder;  // empty: everything comes from the archive
    double saved_scale = 0.0;
};

// The keyboard's action list with the default keys and the cursor on the
// first action: each key stands on its own action's row, the list's heading
// holds none, and every text is in the game's one language.
TEST_F(ProgramKeyConfigPixels, TheKeyboardListShowsEachKeyOnItsActionsRow) {
    ASSERT_NE(camp::start_process(camp::make_camp_io(), camp::make_camp(1)), 0);
    camp::system_t* system = camp::current_camp();
    ASSERT_NE(system, nullptr);
    auto* commands = top<camp::menu_node_t>();
    ASSERT_NE(commands, nullptr);
    choose(*commands, camp::config_menu_t::title_id);
    auto* config = top<camp::config_menu_t>();
    ASSERT_NE(config, nullptr) << "the camp proper lists the configuration";
    choose(*config, camp::config_menu_t::keys_id);
    auto* keys = top<camp::kc_targets_menu_t>();
    ASSERT_NE(keys, nullptr) << "the keyboard's list, no pad being set up";
    // The list opens with its cursor on the heading row; the player's first
    // Down puts it on Attack's key, whose help the balloon then shows.
    ASSERT_NE(keys->widget, nullptr);
    ASSERT_EQ(keys->widget->cursor_row(), 0);
    ASSERT_TRUE(keys->widget->list().SetCursor({keys->widget->list().cursor.column, 1}, true));
    for (int i = 0; i < 4; ++i) step(*system, 0.25);
    ASSERT_EQ(keys->widget->cursor_row(), 1);
    camp::testing::expect_camp_frame_like_golden(*system, "camp_key_config_keyboard.png");
}

}  // namespace camp_key_config_pixels_demo_test
