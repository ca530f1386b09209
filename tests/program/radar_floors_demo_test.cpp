// The radar on the demo's three floors, as the player walks them: on each
// floor's start, at each floor's stairs and after a quick load on the rooms
// below, the radar draws the floor's whole map (its texture painted from every
// cell of the grid) with its right and bottom edges on the screen's, five
// pixels a cell, and the player's dot on the map stands on the player's own
// cell, which the mask shows as trodden. What is not yet known stays unseen,
// so on the rooms below the radar starts as the one room the player stands in,
// up from the corner where that room lies on the floor.
#include "demo_program.h"
#include "demo_steps.h"
#include "play_driver.h"

#include "battle/floor/player_unit.h"
#include "battle/floor/radar_canvas.h"
#include "battle/floor/rogue_map.h"
#include "battle/floor/stratum_map.h"
#include "battle/main/battle_main.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_presentation.h"
#include "interface/actors/actor.h"
#include "interface/hud/cockpit.h"
#include "interface/hud/radar.h"
#include "interface/implement.h"
#include "interface/screen.h"
#include "platform/testing.h"
#include "script/host/script_vars.h"
#include "system/save_data.h"
#include "system/toplevel_menu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace radar_floors_demo_test {

using namespace playtest;
using namespace demo_steps;

constexpr UINT kQuickSave = 41001, kQuickLoad = 41000;

// The floor's own canvas, which also keeps the rectangle it was last drawn into.
class recording_canvas_t final : public ROGUE::radar_canvas_i {
public:
    explicit recording_canvas_t(ROGUE::CRogueMap& map) : real_(map) {}
    bool build(const ROGUE::CRogueMap& map, int cell_size, bool open_map) override {
        return real_.build(map, cell_size, open_map);
    }
    void redraw_open_map(const ROGUE::CRogueMap& map) override { real_.redraw_open_map(map); }
    void seen(const ROGUE::CRogueMap& map, int x0, int y0, int x1, int y1) override { real_.seen(map, x0, y0, x1, y1); }
    void release() override { real_.release(); }
    bool has_radar() const override { return real_.has_radar(); }
    void draw(float left, float top, float width, float height) override {
        drawn = {left, top, width, height};
        ++draws;
        real_.draw(left, top, width, height);
    }
    const ROGUE::radar_canvas_t& real() const { return real_; }

    struct rect_t {
        float left = 0, top = 0, width = 0, height = 0;
    } drawn;
    int draws = 0;

private:
    ROGUE::radar_canvas_t real_;
};

std::unique_ptr<ROGUE::radar_canvas_i> make_recording_canvas(ROGUE::CRogueMap& map) {
    return std::make_unique<recording_canvas_t>(map);
}

dunvel::Interface::implement_t* screen_implement() {
    battle::system_t* system = battle::running_system();
    auto* screen =
        system ? dynamic_cast<dunvel::Interface::screen_t*>(battle::presentation_of(*system).screen.get()) : nullptr;
    return screen ? screen->facade().implement_raw : nullptr;
}
const ROGUE::CRogueMap& radar_map() { return battle::floor_map_of(*battle::running_system())->map->generator(); }
const recording_canvas_t* canvas() { return dynamic_cast<const recording_canvas_t*>(radar_map().canvas()); }

// What is wrong with the radar as the player sees it now; empty when nothing.
// `draws` is the canvas's draw count before the frames just played.
std::string radar_fault(const std::string& when, int draws) {
    const std::string at = when + ": ";
    dunvel::Interface::implement_t* implement = screen_implement();
    const dunvel::Interface::radar_t* radar =
        implement && implement->cockpit_raw ? implement->cockpit_raw->radar.get() : nullptr;
    if (!radar) return at + "no radar";
    if (radar->hidden || radar->type != 2) return at + "the radar is hidden or not in its corner";
    const ROGUE::CRogueMap& map = radar_map();
    const recording_canvas_t* c = canvas();
    if (!c || !c->has_radar()) return at + "the floor's map has no radar texture";
    if (c->draws == draws) return at + "the radar map was not drawn";

    // The texture is the whole grid, painted from the floor's own cells: the
    // middle of a floor cell is blue, of a wall transparent.
    const int s = map.radar_cell_size();
    const ROGUE::radar_canvas_t& real = c->real();
    if (real.width() != map.cellsW * s || real.height() != map.cellsH * s)
        return at + "the radar texture is " + std::to_string(real.width()) + " x " + std::to_string(real.height()) +
               " for a grid of " + std::to_string(map.cellsW) + " x " + std::to_string(map.cellsH);
    for (int y = 0; y < map.cellsH; ++y)
        for (int x = 0; x < map.cellsW; ++x) {
            const size_t texel = static_cast<size_t>((y * s + s / 2) * real.width() + x * s + s / 2);
            const uint16_t wanted = map.cell_at(x, y).kind == ROGUE::CRogueMap::kCellWall ? 0x0000 : 0xF44F;
            if (real.radar_texels()[texel] != wanted)
                return at + "the radar texture differs from the floor's cell " + std::to_string(x) + "," +
                       std::to_string(y);
        }

    // Drawn whole at five pixels a cell, its right and bottom edges on the
    // 1280 x 720 screen's.
    const auto& r = c->drawn;
    const auto near = [](float a, float b) { return std::fabs(a - b) < 0.01f; };
    if (!near(r.width, 5.0f * static_cast<float>(map.cellsW)) || !near(r.height, 5.0f * static_cast<float>(map.cellsH)) ||
        !near(r.left + r.width, 1280.0f) || !near(r.top + r.height, 720.0f))
        return at + "the radar map was drawn at " + std::to_string(r.left) + "," + std::to_string(r.top) + " size " +
               std::to_string(r.width) + " x " + std::to_string(r.height);

    // The player's dot, of its marker's colour and size, stands on the
    // drawn map's cell of the player, which is trodden and shows white in the
    // mask.
    const cell_t p = cell_of(*player());
    const auto actor = implement->find_actor(static_cast<dunvel::gameid::UNIT_ID>(player()->id()));
    const dunvel::Interface::radar_style_t* style = actor ? dunvel::Interface::radar_style(actor->marker.kind) : nullptr;
    if (!style || style->colour == 0) return at + "the player has no dot";
    const float cell = r.width / static_cast<float>(map.cellsW);
    const float half = std::nearbyint(style->size * 0.725f * cell);
    bool dot = false;
    for (size_t i = 0; i + 3 < radar->vertices.size() && !dot; i += 4) {
        const auto &a = radar->vertices[i], &b = radar->vertices[i + 3];
        if ((a.colour & 0xFFFFFFu) != (style->colour & 0xFFFFFFu) || !near(b.x - a.x, 2 * half)) continue;
        const auto gx = static_cast<int>(std::floor(((a.x + b.x) / 2 - r.left) / cell));
        const auto gy = static_cast<int>(std::floor(((a.y + b.y) / 2 - r.top) / cell));
        dot = gx == p.x && gy == p.z;
    }
    if (!dot) return at + "no dot of the player's on its cell " + std::to_string(p.x) + "," + std::to_string(p.z);
    if (!(map.cell_at(p.x, p.z).flags & ROGUE::CRogueMap::kFlagTrodden)) return at + "the player's cell is not trodden";
    const size_t texel = static_cast<size_t>((p.z * s + s / 2) * real.width() + p.x * s + s / 2);
    if (real.mask_texels()[texel] != 0xFFFF) return at + "the mask hides the player's cell";
    return {};
}

std::vector<std::string> g_faults;
int g_floors = 0;

#define LOOK_AT_THE_RADAR(d, when)                                              \
    do {                                                                        \
        const int draws_ = canvas() ? canvas()->draws : 0;                      \
        for (int look_ = 0; look_ < 10; ++look_) co_await (d).frame();          \
        if (const std::string f = radar_fault(when, draws_); !f.empty()) g_faults.push_back(f); \
    } while (false)

// Onto the floor's stairs, their question held; the radar looked at there.
#define TO_THE_STAIRS(d, when)                                                  \
    WALK_FIGHTING_ONTO(d, stairs_of_floor());                                   \
    PLAY_UNTIL(d, main_object() && !main_object()->wait_list.empty(), 120);     \
    LOOK_AT_THE_RADAR(d, when)

play_t three_floors(driver_t& d) {
    TAKE_THE_RIGHT_ROAD(d);
    PLAY_UNTIL(d, floor_with_player() != nullptr && player_may_act(), 900);
    LOOK_AT_THE_RADAR(d, "the hall's start");
    TO_THE_STAIRS(d, "the hall's stairs");
    d.tap(kEnter);
    PLAY_UNTIL(d, GetScriptVar("Floor") == 2, 600);
    PASS_THE_CAMP_UNTIL(d, floor_with_player() != nullptr && player_may_act());
    PLAY_ASSERT(battle::floor_record_of(*battle::running_system())->serial == 3002);
    LOOK_AT_THE_RADAR(d, "the rooms below, at their start");
    TO_THE_STAIRS(d, "the rooms below, at their stairs");

    // No to the stairs, a step off them, a quick save, another step and a
    // quick load: the floor is built again from the save, the radar with it.
    d.tap(kDown);
    for (int i = 0; i < 10; ++i) co_await d.frame();
    d.tap(kEnter);
    PLAY_UNTIL(d, player_may_act(), 600);
    for (int step = 0; step < 2; ++step) {
        if (step == 1) {
            platform::testing::set_popup_menu_pick([](HMENU) { return kQuickSave; });
            d.tap(kAlt);
            PLAY_UNTIL(d, SaveSlots()[0].used, 120);
            platform::testing::set_popup_menu_pick(nullptr);
        }
        const arrow_t* aside = nullptr;
        for (const arrow_t& a : kArrows)
            if (!aside && free_cell(after(a)) && !(after(a) == stairs_of_floor())) aside = &a;
        PLAY_ASSERT(aside != nullptr);
        STEP(d, *aside);
    }
    const uint32_t turn = player_turn();
    platform::testing::set_popup_menu_pick([](HMENU) { return kQuickLoad; });
    d.tap(kAlt);
    PLAY_UNTIL(d, !dunvel::system_menu::toplevel_menus().empty(), 120);
    for (int i = 0; i < 3; ++i) co_await d.frame();
    d.tap(kY);
    PLAY_UNTIL(d, battle::running_system() == nullptr || player_turn() != turn, 120);
    platform::testing::set_popup_menu_pick(nullptr);
    PASS_THE_CAMP_UNTIL(d, floor_with_player() != nullptr && player_may_act());
    LOOK_AT_THE_RADAR(d, "the rooms below, after a quick load");
    TO_THE_STAIRS(d, "the rooms below, at their stairs again");
    d.tap(kEnter);
    PLAY_UNTIL(d, GetScriptVar("Floor") == 3, 600);
    PASS_THE_CAMP_UNTIL(d, floor_with_player() != nullptr && player_may_act());
    PLAY_ASSERT(battle::floor_record_of(*battle::running_system())->serial == 3003);
    LOOK_AT_THE_RADAR(d, "the deep rooms, at their start");
    TO_THE_STAIRS(d, "the deep rooms, at their stairs");
    g_floors = 3;
}

class RadarOnEveryFloor : public demo_program_test {
protected:
    void SetUp() override {
        demo_program_test::SetUp();
        previous_ = ROGUE::set_radar_canvas_factory(&make_recording_canvas);
        g_faults.clear();
        g_floors = 0;
    }
    void TearDown() override {
        demo_program_test::TearDown();
        (void)ROGUE::set_radar_canvas_factory(previous_);
    }
    ROGUE::radar_canvas_factory_t previous_ = nullptr;
};

TEST_F(RadarOnEveryFloor, TheWholeMapInTheCornerWithThePlayersDotOnItsTroddenCell) {
    driver_t driver(&three_floors);
    run(driver, 60 * 60 * 6);
    EXPECT_TRUE(driver.finished());
    EXPECT_EQ(g_floors, 3) << "the play reached the deep rooms' stairs";
    EXPECT_TRUE(g_faults.empty()) << ::testing::PrintToString(g_faults);
}

}  // namespace radar_floors_demo_test
