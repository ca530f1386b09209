// A shortcut set in the camp is on the floor: on the demo's first floor the
// camp's skill list puts its first skill on key 1 ("Set it on this key"),
// and key 1 on the floor then lists that skill in the first row of the
// shortcuts; Enter on that row uses the skill, which the battle log says
// as the skill key's use says it.
#include "demo_program.h"
#include "demo_steps.h"
#include "play_driver.h"

#include "camp/camp_system.h"
#include "camp/menus/itemlike_menu.h"
#include "camp/node.h"
#include "camp/skills/shortcut_register.h"
#include "camp/skills/shortcuts_menu.h"
#include "data/bt_text.h"
#include "battle/system/system_presentation.h"
#include "interface/hud/cockpit.h"
#include "interface/implement.h"
#include "interface/screen.h"

#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace floor_shortcut_demo_test {

using namespace playtest;
using namespace demo_steps;
namespace camp = dunvel::camp;

constexpr int kOne = 0x1E;

#define WAIT(d, n) for (int wait_ = 0; wait_ < (n); ++wait_) co_await (d).frame()

camp::menu_node_t* front_menu() {
    auto& stack = camp::menu_focus_stack();
    return stack.empty() ? nullptr : dynamic_cast<camp::menu_node_t*>(stack.back().lock().get());
}
template <class Menu> Menu* front() { return dynamic_cast<Menu*>(front_menu()); }
bool camp_open() { return CProcess::IsTopProcess("Camp") && front_menu() != nullptr; }

size_t uses_lines(const std::string& log, const std::string& skill) {
    size_t n = 0;
    const std::string line = "uses " + skill;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n;
}

struct outcome_t {
    std::string skill;
    bool said_uses = false;
    bool registered = false;
    int empty_rows = -1;
    bool first_row_set = false;
};
outcome_t g_outcome;

play_t play(driver_t& d) {
    TAKE_THE_RIGHT_ROAD(d);
    PLAY_UNTIL(d, floor_with_player() != nullptr && player_may_act(), 900);
    WAIT(d, 10);
    for (int open = 0; open < 6 && !camp_open(); ++open) {
        d.tap(kEscape);
        WAIT(d, 20);
    }
    PLAY_UNTIL(d, camp_open(), 120);
    WAIT(d, 10);
    // Skills, key 1 on the first row, Enter on "Set it on this key".
    {
        camp::menu_node_t* commands = front_menu();
        dunvel::advance_info in;
        in.accept_input = 1;
        commands->decide(nullptr, any::CAny(int64_t(36)), in, false);
        WAIT(d, 10);
        auto* skills = front<camp::itemlike_menu_t>();
        PLAY_ASSERT(skills != nullptr);
        const any::CAny* first = skills->row_under_cursor();
        PLAY_ASSERT(first && first->holds<camp::data_value_t>());
        g_outcome.skill = dunvel::btText::text(1, first->get<camp::data_value_t>()->first->key().first).str();
        d.tap(kOne);
        PLAY_UNTIL(d, front<camp::register_shortcut_menu_t>() != nullptr, 60);
        WAIT(d, 5);
        d.tap(kEnter);
        PLAY_UNTIL(d, front_menu() == skills, 60);
        g_outcome.registered = camp::shortcut_slot(0).first != 0;
    }
    for (int close = 0; close < 8 && CProcess::IsTopProcess("Camp"); ++close) {
        d.tap(kEscape);
        WAIT(d, 15);
    }
    PLAY_UNTIL(d, !CProcess::IsTopProcess("Camp"), 120);
    PLAY_UNTIL(d, player_may_act(), 600);
    WAIT(d, 10);

    // Key 1 on the floor opens the shortcuts.
    d.tap(kOne);
    PLAY_UNTIL(d, camp_open(), 120);
    WAIT(d, 10);
    const auto rows = camp::shortcut_rows(camp::current_camp());
    g_outcome.empty_rows = 0;
    for (const auto& row : rows)
        g_outcome.empty_rows += dynamic_cast<const camp::shortcuts_menu_t::empty_data_t*>(row.get()) != nullptr;
    g_outcome.first_row_set =
        !rows.empty() && dynamic_cast<const camp::shortcuts_menu_t::empty_data_t*>(rows.front().get()) == nullptr;
    // Enter on it: the skill is used as the turn, and the log says so.
    const size_t before = uses_lines(battle_log(), g_outcome.skill);
    d.tap(kEnter);
    PLAY_UNTIL(d, !CProcess::IsTopProcess("Camp"), 120);
    PLAY_UNTIL(d, uses_lines(battle_log(), g_outcome.skill) > before, 300);
    g_outcome.said_uses = true;
    for (int close = 0; close < 8 && CProcess::IsTopProcess("Camp"); ++close) {
        d.tap(kEscape);
        WAIT(d, 15);
    }
}

class ProgramFloorShortcut : public demo_program_test {};

TEST_F(ProgramFloorShortcut, ASkillSetOnKeyOneInTheCampIsListedOnTheFloor) {
    g_outcome = {};
    driver_t driver(&play);
    run(driver, 60 * 60 * 4);
    EXPECT_TRUE(driver.finished());
    EXPECT_TRUE(g_outcome.registered);
    EXPECT_TRUE(g_outcome.first_row_set) << "key 1's row shows the skill";
    EXPECT_EQ(g_outcome.empty_rows, 9);
    EXPECT_TRUE(g_outcome.said_uses) << "the log says the player uses " << g_outcome.skill;
}

}  // namespace floor_shortcut_demo_test
