// Every text the demo shows fits its box and the screen: a play opens the
// screens where texts were cut (the battle log at the screen's bottom edge,
// the system menu, the save and load screens, the camp's menus over a
// floor) with the text check on, and no text may be cut by its box.
#include "demo_program.h"
#include "demo_steps.h"
#include "play_driver.h"

#include "camp/camp_system.h"
#include "camp/node.h"
#include "interface/hud/cockpit.h"
#include "interface/implement.h"
#include "interface/screen.h"
#include "support/text_fit_recorder.h"
#include "system/toplevel_menu.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace text_fit_demo_test {

using namespace playtest;
using namespace demo_steps;
namespace sm = dunvel::system_menu;
using camp_menu_t = dunvel::camp::menu_node_t;

constexpr int kF6 = 0x3F;

dunvel::Interface::cockpit_t* cockpit() {
    battle::system_t* system = battle::running_system();
    auto* screen = system ? dynamic_cast<dunvel::Interface::screen_t*>(system->presentation.screen.get()) : nullptr;
    return screen ? screen->facade().implement_raw->cockpit_raw : nullptr;
}

bool front_is(sm::toplevel_menu_t::kind_t kind) {
    const auto& menus = sm::toplevel_menus();
    return !menus.empty() && menus.front()->kind() == kind;
}

// The camp's menu in front.
camp_menu_t* front_camp_menu() {
    auto& stack = dunvel::camp::menu_focus_stack();
    return stack.empty() ? nullptr : dynamic_cast<camp_menu_t*>(stack.back().lock().get());
}

std::string g_cuts;
size_t g_floor_drawn = 0;

// Records the cuts of `frames` frames under `label`.
#define RECORD_CUTS(d, label, frames)                                                  \
    {                                                                                  \
        dunvel::testing_support::text_fit_recorder fit_;                               \
        for (int f_ = 0; f_ < (frames); ++f_) co_await (d).frame();                    \
        if (!fit_.cuts.empty()) g_cuts += std::string(label) + ":\n" + fit_.report(); \
    }

// Escape until no system menu is open and the floor waits again.
#define CLOSE_SYSTEM_MENUS(d)                                                      \
    for (int close_ = 0; close_ < 6 && !sm::toplevel_menus().empty(); ++close_) { \
        (d).tap(kEscape);                                                         \
        for (int f_ = 0; f_ < 15; ++f_) co_await (d).frame();                     \
    }                                                                             \
    PLAY_ASSERT(sm::toplevel_menus().empty());                                    \
    PLAY_UNTIL(d, player_may_act(), 600)

play_t play_floor(driver_t& d) {
    TAKE_THE_RIGHT_ROAD(d);
    PLAY_UNTIL(d, floor_with_player() != nullptr && player_may_act(), 600);
    {
        dunvel::testing_support::text_fit_recorder fit;
        for (int i = 0; i < 6; ++i) {
            PLAY_ASSERT(cockpit() != nullptr);
            cockpit()->append_log(uint64_t(1000 + i), dunvel::string_t("Slime took 13 damage."), {});
            co_await d.frame();
        }
        for (int i = 0; i < 30; ++i) co_await d.frame();
        if (!fit.cuts.empty()) g_cuts += "battle log:\n" + fit.report();
        g_floor_drawn = fit.drawn;
    }
    d.tap(kF6);
    PLAY_UNTIL(d, front_is(sm::toplevel_menu_t::kind_t::system_menu), 120);
    RECORD_CUTS(d, "system menu", 30);
    d.tap(kEnter);
    PLAY_UNTIL(d, front_is(sm::toplevel_menu_t::kind_t::save_menu), 120);
    RECORD_CUTS(d, "save menu", 30);
    CLOSE_SYSTEM_MENUS(d);
    d.tap(kF6);
    PLAY_UNTIL(d, front_is(sm::toplevel_menu_t::kind_t::system_menu), 120);
    for (int i = 0; i < 10; ++i) co_await d.frame();
    d.tap(kDown);
    for (int i = 0; i < 10; ++i) co_await d.frame();
    d.tap(kEnter);
    PLAY_UNTIL(d, front_is(sm::toplevel_menu_t::kind_t::load_menu), 120);
    RECORD_CUTS(d, "load menu", 30);
    CLOSE_SYSTEM_MENUS(d);

    d.tap(kEscape);
    PLAY_UNTIL(d, CProcess::IsTopProcess("Camp"), 120);
    PLAY_UNTIL(d, front_camp_menu() != nullptr, 120);
    RECORD_CUTS(d, "camp", 20);
    // Belongings (33) and Skills (36).
    for (const int64_t command : {33, 36}) {
        camp_menu_t* commands = front_camp_menu();
        PLAY_ASSERT(commands != nullptr);
        dunvel::advance_info in;
        in.accept_input = 1;
        commands->decide(nullptr, any::CAny(command), in, false);
        co_await d.frame();
        RECORD_CUTS(d, "camp command " + std::to_string(command), 20);
        d.tap(kEscape);
        PLAY_UNTIL(d, front_camp_menu() == commands, 120);
    }
}

class DemoTextFit : public demo_program_test {};

TEST_F(DemoTextFit, TheFloorAndItsMenusCutNoText) {
    driver_t driver(&play_floor);
    run(driver, 60 * 60 * 5);
    EXPECT_TRUE(driver.finished());
    EXPECT_GT(g_floor_drawn, 0u);
    EXPECT_EQ(g_cuts, "");
}

}  // namespace text_fit_demo_test
