// The rooms below the hall (its second floor) drawn as the player sees them:
// the traveller standing in a passage with a wall between it and the camera,
// and imps on the cells near it that have walls on the camera's side too,
// are seen whole, feet and all, not only their heads over the wall. The
// floor is drawn at 1280 x 720 through headless OpenGL once with every
// figure and once without each in turn; the pixels that differ are where
// that figure shows. Drawing the road to the second floor takes a while:
// only when DV_FLOOR_PICTURES is set (the CTest test
// program.floor_wall_pictures).
#include "demo_program.h"
#include "demo_steps.h"
#include "play_driver.h"

#include "battle/floor/lower.h"
#include "battle/floor/player_unit.h"
#include "battle/main/battle_main.h"
#include "battle/system/battle_system.h"
#include "data/unit_table.h"
#include "device/d3d_app.h"
#include "interface/actors/actor.h"
#include "interface/effects/pop_any.h"
#include "interface/implement.h"
#include "interface/screen.h"
#include "platform/testing.h"
#include "script/host/script_vars.h"
#include "support/pixel_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace floor_walls_pictures_test {

using namespace playtest;
using namespace demo_steps;
namespace battle = dunvel::battle;

constexpr int32_t kImp = 119;

dunvel::Interface::implement_t* screen_implement() {
    battle::system_t* system = battle::running_system();
    auto* screen = system ? dynamic_cast<dunvel::Interface::screen_t*>(system->presentation.screen.get()) : nullptr;
    return screen ? screen->facade().implement_raw : nullptr;
}

platform::testing::rgba_image screen_frame() {
    return platform::testing::d3d9_read_render_target(D3DApp::instance()->device);
}

D3DXVECTOR2 on_screen(cell_t c) { return dunvel::Interface::cell_hud_point({c.x, c.z}); }

// The diagonal step whose cell lies nearest the camera: drawn lowest on the
// screen. A wall there stands between the camera and a unit on the cell.
const arrow_t& toward_camera(cell_t c) {
    const arrow_t* best = nullptr;
    for (const arrow_t& a : kArrows) {
        if (!(a.step.x && a.step.z)) continue;
        const cell_t n{c.x + a.step.x, c.z + a.step.z};
        if (!best || on_screen(n).y > on_screen({c.x + best->step.x, c.z + best->step.z}).y) best = &a;
    }
    return *best;
}

// A cell with walls on the camera's side: its camera-side diagonal
// neighbour and one of the two straight neighbours beside that are wall.
bool walled(cell_t c) {
    const arrow_t& cam = toward_camera(c);
    return open_cell(c) && !open_cell({c.x + cam.step.x, c.z + cam.step.z}) &&
           (!open_cell({c.x + cam.step.x, c.z}) || !open_cell({c.x, c.z + cam.step.z}));
}

// The walled passage cell (in no room) nearest the player, by steps over
// open cells; none when the floor has no such cell.
cell_t walled_passage() {
    const auto& map = *battle::running_system()->floor_map->map;
    const int32_t w = static_cast<int32_t>(map.width()), h = static_cast<int32_t>(map.height());
    const cell_t from = cell_of(*player());
    std::vector<int> seen(static_cast<size_t>(w * h), 0);
    std::vector<cell_t> queue{from};
    seen[static_cast<size_t>(from.x + from.z * w)] = 1;
    for (size_t next = 0; next < queue.size(); ++next) {
        const cell_t c = queue[next];
        if (next > 0 && map.room_of_cell(c.x + c.z * w) < 0 && walled(c)) return c;
        for (const arrow_t& a : kArrows) {
            if (a.step.x && a.step.z) continue;
            const cell_t n{c.x + a.step.x, c.z + a.step.z};
            if (!open_cell(n) || seen[static_cast<size_t>(n.x + n.z * w)]) continue;
            seen[static_cast<size_t>(n.x + n.z * w)] = 1;
            queue.push_back(n);
        }
    }
    return {-1, -1};
}

// Where a figure shows: the rows of the screen, in a box over the feet at
// `feet`, whose pixels differ between the frame with the figure and the one
// without.
struct shown_rows {
    int top = -1, bottom = -1;
};
shown_rows figure_rows(const platform::testing::rgba_image& with, const platform::testing::rgba_image& without,
                       D3DXVECTOR2 feet) {
    shown_rows out;
    const int x0 = std::max(0, int(feet.x) - 40), x1 = std::min(int(with.width), int(feet.x) + 40);
    const int y0 = std::max(0, int(feet.y) - 140), y1 = std::min(int(with.height), int(feet.y) + 10);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const size_t at = (size_t(y) * with.width + size_t(x)) * 4;
            int d = 0;
            for (size_t ch = 0; ch < 3; ++ch)
                d = std::max(d, std::abs(int(with.pixels[at + ch]) - int(without.pixels[at + ch])));
            if (d <= 24) continue;
            if (out.top < 0) out.top = y;
            out.bottom = y;
        }
    }
    return out;
}

// A figure looked for: who, the point of its cell's floor on the screen
// and the rows it showed in.
struct looked_t {
    std::string who;
    D3DXVECTOR2 feet{};
    shown_rows rows;
};
struct seen_t {
    bool second_floor = false;
    cell_t stand{-1, -1};
    std::vector<looked_t> figures;
    std::vector<std::string> faults;
};
seen_t g_seen;

play_t beside_a_wall(driver_t& d) {
    TAKE_THE_RIGHT_ROAD(d);
    PLAY_UNTIL(d, floor_with_player() != nullptr && player_may_act(), 900);
    DOWN_TO_THE_SECOND_FLOOR(d);
    battle::system_t& system = *battle::running_system();
    g_seen.second_floor = system.floor_record->serial == 3002;
    PLAY_ASSERT(g_seen.second_floor);

    // The floor's own enemies go (they would change the walk); the imp is
    // placed where the test wants it.
    {
        std::vector<uint32_t> gone;
        for (const auto& [id, unit] : system.units)
            if (unit && unit->enemy_byte() != 0) gone.push_back(static_cast<uint32_t>(id));
        for (const uint32_t id : gone) {
            (void)system.units.erase(static_cast<int32_t>(id));
            screen_implement()->erase_actor(static_cast<dunvel::gameid::UNIT_ID>(id));
        }
    }
    g_seen.stand = walled_passage();
    PLAY_ASSERT(g_seen.stand.x >= 0);
    WALK_ONTO(d, g_seen.stand);
    PLAY_UNTIL(d, player_may_act(), 600);
    // Imps on the walled cells within two steps of the traveller (as far
    // as the camera looks at them from nearly the traveller's angle).
    std::vector<std::pair<dunvel::gameid::UNIT_ID, looked_t>> units{
        {static_cast<dunvel::gameid::UNIT_ID>(player()->id()), {"the traveller", on_screen(g_seen.stand), {}}}};
    for (int32_t dz = -2; dz <= 2 && units.size() < 5; ++dz) {
        for (int32_t dx = -2; dx <= 2 && units.size() < 5; ++dx) {
            const cell_t c{g_seen.stand.x + dx, g_seen.stand.z + dz};
            if (!free_cell(c) || !walled(c)) continue;
            const auto imp = system.spawner.add_enemy(dunvel::info::find_unitinf(kImp), {c.x, c.z}, 4, 1,
                                                      static_cast<int32_t>(0x80000000u), false, false, false, {},
                                                      false, 0);
            PLAY_ASSERT(imp.unit != nullptr);
            units.push_back({static_cast<dunvel::gameid::UNIT_ID>(imp.unit->id()),
                             {"the imp at " + std::to_string(c.x) + "," + std::to_string(c.z), on_screen(c), {}}});
        }
    }
    for (int i = 0; i < 60; ++i) co_await d.frame();
    PLAY_UNTIL(d, player_may_act(), 600);
    for (int i = 0; i < 30; ++i) co_await d.frame();

    const platform::testing::rgba_image with = screen_frame();
    for (auto& [unit, looked] : units) {
        const auto actor = screen_implement()->find_actor(unit);
        PLAY_ASSERT(actor != nullptr);
        platform::testing::rgba_image without;
        {
            const auto gone = actor->push_alpha(0.0);
            for (int i = 0; i < 5; ++i) co_await d.frame();
            without = screen_frame();
        }
        for (int i = 0; i < 5; ++i) co_await d.frame();
        if (without.pixels.size() == with.pixels.size()) looked.rows = figure_rows(with, without, looked.feet);
        g_seen.figures.push_back(looked);
    }
}

class FloorWallPictures : public floor_pictures_test {
protected:
    void SetUp() override {
        floor_pictures_test::SetUp();
        if (IsSkipped()) return;
        g_seen = {};
    }
};

// A figure shows from its head down to within a few pixels of the point of
// its cell's floor (its feet); one hidden by a wall shows only its top rows
// or nothing.
std::string hidden_part(const char* who, const shown_rows& rows, D3DXVECTOR2 feet) {
    const std::string where = std::string(who) + " (feet at " + std::to_string(int(feet.x)) + ", " +
                              std::to_string(int(feet.y)) + ")";
    if (rows.top < 0) return where + " is not drawn at all";
    if (rows.bottom < int(feet.y) - 10 || rows.bottom - rows.top < 24)
        return where + " shows only rows " + std::to_string(rows.top) + " to " + std::to_string(rows.bottom);
    return {};
}

TEST_F(FloorWallPictures, TheTravellerAndTheImpsBesideWallsShowWhole) {
    driver_t driver(&beside_a_wall);
    run(driver, 60 * 60 * 4);
    EXPECT_TRUE(driver.finished());
    ASSERT_TRUE(g_seen.second_floor) << "the play reached the rooms below";
    EXPECT_TRUE(g_seen.faults.empty()) << ::testing::PrintToString(g_seen.faults);
    EXPECT_GE(g_seen.figures.size(), 2u) << "the traveller and at least one imp beside walls";
    for (const looked_t& f : g_seen.figures) {
        const std::string hidden = hidden_part(f.who.c_str(), f.rows, f.feet);
        EXPECT_TRUE(hidden.empty()) << hidden << "; the traveller stands at " << g_seen.stand.x << ","
                                    << g_seen.stand.z;
    }
}

}  // namespace floor_walls_pictures_test
