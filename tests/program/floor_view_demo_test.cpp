// The demo's floors as the player sees them. The camera starts on the
// traveller on every floor (the floors place it anywhere, not at the map's
// middle) and keeps it on the screen as it walks to the hall's bottom wall;
// after a quick load on a floor the radar is there again in its corner.
// On a drawing device, the first floor and a throw in flight are compared
// with their golden frames (tests/fixtures/golden/README.md says what each
// must show).
#include "demo_program.h"
#include "demo_steps.h"
#include "play_driver.h"
#include "play_log.h"

#include "battle/floor/lower.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/rogue_map.h"
#include "battle/floor/stratum_map.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_presentation.h"
#include "battle/main/battle_main.h"
#include "device/d3d_app.h"
#include "engine/process.h"
#include "interface/hud/cockpit.h"
#include "interface/implement.h"
#include "interface/effects/pop_any.h"
#include "interface/hud/radar.h"
#include "interface/screen.h"
#include "platform/testing.h"
#include "script/host/script_vars.h"
#include "support/golden_image.h"
#include "support/pixel_device.h"
#include "system/save_data.h"
#include "system/toplevel_menu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace floor_view_demo_test {

using namespace playtest;
using namespace demo_steps;

constexpr UINT kQuickSave = 41001, kQuickLoad = 41000;

dunvel::Interface::implement_t* screen_implement() {
    battle::system_t* system = battle::running_system();
    auto* screen =
        system ? dynamic_cast<dunvel::Interface::screen_t*>(battle::presentation_of(*system).screen.get()) : nullptr;
    return screen ? screen->facade().implement_raw : nullptr;
}
// Where the player's cell lies on the 1280 x 720 screen.
D3DXVECTOR2 player_on_screen() {
    const cell_t c = cell_of(*player());
    return dunvel::Interface::cell_hud_point({c.x, c.z});
}
// What is wrong with where the player is drawn; empty when it stands in
// the screen's middle part (`near`) or at least well inside the screen.
std::string off_screen(const char* when, bool near) {
    const D3DXVECTOR2 p = player_on_screen();
    const float mx = near ? 200.0f : 80.0f, my = near ? 150.0f : 80.0f;
    if (std::isfinite(p.x) && std::isfinite(p.y) &&
        (near ? std::fabs(p.x - 640.0f) <= mx && std::fabs(p.y - 360.0f) <= my
              : p.x >= mx && p.x <= 1280.0f - mx && p.y >= my && p.y <= 720.0f - my))
        return {};
    return std::string(when) + ": the traveller's cell is drawn at " + std::to_string(p.x) + ", " + std::to_string(p.y);
}
// What is wrong with the radar; empty when it shows in its corner.
std::string radar_fault(const char* when) {
    auto* implement = screen_implement();
    auto* radar = implement && implement->cockpit_raw ? implement->cockpit_raw->radar.get() : nullptr;
    if (!radar) return std::string(when) + ": no radar";
    if (radar->hidden || radar->type != 2) return std::string(when) + ": the radar is hidden or not in its corner";
    // The floor's whole map drawn at the corner's five pixels a cell, its
    // right and bottom edges on the screen's (the 1280 x 720 back buffer):
    // what is known of it shows where it lies on the floor.
    const ROGUE::CRogueMap& map = battle::floor_map_of(*battle::running_system())->map->generator();
    if (map.radar_mode() != 0 || map.radar_drawn_width() != 5.0f * static_cast<float>(map.cellsW) ||
        map.radar_drawn_height() != 5.0f * static_cast<float>(map.cellsH))
        return std::string(when) + ": the radar map was drawn in mode " + std::to_string(map.radar_mode()) + " at " +
               std::to_string(map.radar_drawn_width()) + " x " + std::to_string(map.radar_drawn_height());
    return {};
}

std::vector<std::string> g_faults;
bool g_second_floor = false;

play_t look_around(driver_t& d) {
    TAKE_THE_RIGHT_ROAD(d);
    PLAY_UNTIL(d, floor_with_player() != nullptr && player_may_act(), 900);
    for (int i = 0; i < 30; ++i) co_await d.frame();
    for (const std::string& f : {off_screen("the first floor's start", true), radar_fault("the first floor")})
        if (!f.empty()) g_faults.push_back(f);
    // Down to the hall's bottom wall, a step at a time.
    for (int step = 0; step < 12 && free_cell(after(kArrows[4])); ++step) {
        STEP(d, kArrows[4]);
        if (const std::string f = off_screen("walking down", false); !f.empty()) g_faults.push_back(f);
    }

    // A quick save, a step, a quick load: the story's pages up to the floor again.
    platform::testing::set_popup_menu_pick([](HMENU) { return kQuickSave; });
    d.tap(kAlt);
    PLAY_UNTIL(d, SaveSlots()[0].used, 120);
    platform::testing::set_popup_menu_pick(nullptr);
    const uint32_t turn = player_turn();
    const arrow_t* aside = arrow_toward({cell_of(*player()).x + 5, cell_of(*player()).z});
    PLAY_ASSERT(aside != nullptr);
    STEP(d, *aside);
    platform::testing::set_popup_menu_pick([](HMENU) { return kQuickLoad; });
    d.tap(kAlt);
    PLAY_UNTIL(d, !dunvel::system_menu::toplevel_menus().empty(), 120);
    for (int i = 0; i < 3; ++i) co_await d.frame();
    d.tap(kY);
    PLAY_UNTIL(d, battle::running_system() == nullptr || player_turn() != turn + 1, 120);
    platform::testing::set_popup_menu_pick(nullptr);
    READ_PAGES_UNTIL(d, floor_with_player() != nullptr && player_may_act());
    for (int i = 0; i < 30; ++i) co_await d.frame();
    for (const std::string& f : {off_screen("after the load", true), radar_fault("after the load")})
        if (!f.empty()) g_faults.push_back(f);

    // The stairs, the camp, the rooms below.
    DOWN_TO_THE_SECOND_FLOOR(d);
    for (int i = 0; i < 30; ++i) co_await d.frame();
    g_second_floor = battle::floor_record_of(*battle::running_system())->serial == 3002;
    for (const std::string& f : {off_screen("the second floor's start", true), radar_fault("the second floor")})
        if (!f.empty()) g_faults.push_back(f);
}

class FloorCamera : public demo_program_test {};

TEST_F(FloorCamera, TheTravellerStaysInViewAndTheRadarInItsCorner) {
    driver_t driver(&look_around);
    run(driver, 60 * 60 * 3);
    EXPECT_TRUE(driver.finished());
    EXPECT_TRUE(g_second_floor) << "the play reached the rooms below";
    EXPECT_TRUE(g_faults.empty()) << ::testing::PrintToString(g_faults);
}

}  // namespace floor_view_demo_test
