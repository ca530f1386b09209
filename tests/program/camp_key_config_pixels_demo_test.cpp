// The camp's key configuration as a player reaches it (the camp's commands,
// Configuration, key configuration; no pad set up, so the keyboard's list at
// once), drawn through the program's hooks and the demo archive on the
// headless OpenGL device at half the design size, as the other camp pictures.
#include "app/start/startup.h"
#include "battle/main/keycfg.h"
#include "camp/camp_system.h"
#include "camp/menus/config_menu.h"
#include "camp/facilities.h"
#include "camp/menus/key_config_menu.h"
#include "camp/node.h"
#include "data/sections.h"
#include "device/d3d_app.h"
#include "device/font.h"
#include "engine/graphic_services.h"
#include "camp_demo_pixels.h"
#include "platform/testing.h"
#include "program/registration.h"
#include "script/host/system_flags.h"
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

class ProgramKeyConfigPixels : public programtest::camp_demo_pixels_fixture {
protected:
    void SetUp() override {
        camp_demo_pixels_fixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        data::KEYCFG::instance().reset_defaults();
        ResetSystemFlags();  // a play run before in the process may have left saving on
    }
    void TearDown() override {
        if (D3DApp::instance()) {
            data::KEYCFG::instance().reset_defaults();
            ResetSystemFlags();
        }
        camp_demo_pixels_fixture::TearDown();
    }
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
    // The list opens with its cursor on Attack's key, the first row it can
    // choose (the heading is a caption the cursor passes by), whose help the
    // balloon then shows.
    ASSERT_NE(keys->widget, nullptr);
    for (int i = 0; i < 4; ++i) step(*system, 0.25);
    ASSERT_EQ(keys->widget->cursor_row(), 1);
    camp::testing::expect_camp_frame_like_golden(*system, "camp_key_config_keyboard.png");
}

}  // namespace camp_key_config_pixels_demo_test
