// The camp key's modifiers on the demo's first floor, played with the keys:
// each opening follows the keys held with that press and no earlier one.
// Shift with Escape opens the barn, the next plain Escape the camp proper;
// Ctrl with Escape opens the shop, the next plain Escape the camp again.
// Every facility is left with Escape before the next press.
#include "demo_program.h"
#include "demo_steps.h"
#include "play_driver.h"

#include "camp/camp_system.h"
#include "camp/facilities.h"
#include "camp/node.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace camp_key_modifiers_demo_test {

using namespace playtest;
using namespace demo_steps;
namespace camp = dunvel::camp;

constexpr int kCtrl = 0xE0, kShift = 0xE1;

#define WAIT(d, n) for (int wait_ = 0; wait_ < (n); ++wait_) co_await (d).frame()

bool camp_open() { return CProcess::IsTopProcess("Camp") && !camp::menu_focus_stack().empty(); }

// The facility the open camp shows.
std::string facility_shown() {
    camp::system_t* system = camp::current_camp();
    camp::facilitator_t* place = system ? system->facilitator_ref : nullptr;
    if (dynamic_cast<camp::barn_t*>(place)) return "barn";
    if (dynamic_cast<camp::shop_t*>(place)) return "shop";
    if (dynamic_cast<camp::camp_t*>(place)) return "camp";
    return place ? "other" : "none";
}

std::vector<std::string> g_opened;

play_t play(driver_t& d) {
    TAKE_THE_RIGHT_ROAD(d);
    PLAY_UNTIL(d, floor_with_player() != nullptr && player_may_act(), 900);
    WAIT(d, 10);
    // The floor's guide may stand first: a plain Escape closes it or opens
    // the camp, which is then left again.
    d.tap(kEscape);
    WAIT(d, 20);
    for (int i = 0; i < 8 && CProcess::IsTopProcess("Camp"); ++i) {
        d.tap(kEscape);
        WAIT(d, 15);
    }
    PLAY_UNTIL(d, player_may_act(), 600);

    for (const int modifier : {kShift, 0, kCtrl, 0}) {
        WAIT(d, 10);
        if (modifier) {
            d.press(modifier);
            WAIT(d, 2);
        }
        d.tap(kEscape);
        PLAY_UNTIL(d, camp_open(), 120);
        if (modifier) {
            // Held a little while the facility opens, as a player's finger is.
            WAIT(d, 3);
            d.release(modifier);
        }
        WAIT(d, 10);
        g_opened.push_back(facility_shown());
        for (int i = 0; i < 8 && CProcess::IsTopProcess("Camp"); ++i) {
            d.tap(kEscape);
            WAIT(d, 15);
        }
        PLAY_UNTIL(d, !CProcess::IsTopProcess("Camp"), 120);
        PLAY_UNTIL(d, player_may_act(), 600);
    }
}

class ProgramCampKeyModifiers : public demo_program_test {};

TEST_F(ProgramCampKeyModifiers, EachOpeningFollowsTheKeysHeldWithItsOwnPress) {
    g_opened.clear();
    driver_t driver(&play);
    run(driver, 60 * 60 * 4);
    EXPECT_TRUE(driver.finished());
    EXPECT_EQ(g_opened, (std::vector<std::string>{"barn", "camp", "shop", "camp"}));
}

}  // namespace camp_key_modifiers_demo_test
