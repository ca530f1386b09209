// An enemy coming into the leader's view on the demo's rooms below the
// hall, in the program's composition: a slime waits at a room's doorway, a
// lantern stone (1014) further in, and the leader walks a passage towards
// the doorway. Far off, the slime is out of sight; at the doorway it comes
// into view, is marked and exclaimed once, and when the presentation has
// let go of the exclamation one mark pops over the leader (the battle pops
// them over a leader in a passage). Inside the room the stone is marked
// too, and nothing more is exclaimed.
#include "battle/floor/cell_room.h"
#include "battle/floor/floor_setup.h"
#include "battle/floor/lower.h"
#include "battle/floor/lower_index.h"
#include "battle/floor/party_setup.h"
#include "battle/floor/placement.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/stratum_map.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_presentation.h"
#include "battle/system/system_run.h"
#include "battle/system/system_run.h"
#include "battle/system/system_units.h"
#include "battle/floor/unit_controllers.h"
#include "battle/main/battle_main.h"
#include "battle/orders/act_orders.h"
#include "battle/orders/act_runner.h"
#include "battle/step/command_step.h"
#include "battle/step/markers.h"
#include "data/unit_table.h"
#include "demo_floor_fixture.h"
#include "engine/core.h"
#include "engine/has_3d.h"
#include "interface/battle_showcase.h"
#include "interface/effects/pop_any.h"
#include "support/data_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace exclamation_demo_test {

using namespace dunvel;

constexpr int32_t kSlime = 100, kLanternStone = 1014, kRoomsBelow = 3002;
using cell_t = std::pair<int32_t, int32_t>;

class ProgramExclamation : public programtest::demo_floor_fixture {
protected:
    // The rooms below the hall, set up as the story sets up a floor, with
    // the battle's main object driving it.
    void SetUp() override {
        demo_floor_fixture::SetUp();
        Interface::advance_battle_showcase(1.0 / 60.0);
        Interface::release_battle_showcase();
        ASSERT_NE(battle::init_floor(kRoomsBelow, false, 0, false), 0);
        ASSERT_TRUE(battle::initialize_battle(false, true));
        ASSERT_TRUE(battle::load_stratum(false));
        ASSERT_TRUE(battle::set_player_script(INT32_MIN, INT32_MIN, 4));
        system = battle::running_system();
        ASSERT_NE(system, nullptr);
        ASSERT_NE(battle::presentation_of(*system).screen, nullptr);
        battle::drive_main(*system);
        player = battle::party_of(*system).current_player_unit();
        ASSERT_NE(player, nullptr);
        frames(30);
    }
    void TearDown() override {
        player.reset();
        battle::release_battle();
        demo_floor_fixture::TearDown();
    }
    // Steps everything of the battle but its 3D layer, as the showcase does.
    void frames(int n) const {
        core::core_t& core = battle::core_of(*system);
        for (int i = 0; i < n; ++i) {
            advance_info info;
            info.dt = info.game_dt = 1.0 / 60.0;
            info.active = info.on_top = info.enabled = info.running = info.accept_input = 1;
            info.cursor = &core.cursor();
            core.inputters().dispatch(info);
            const advancer::node_t* layer = battle::layer_of(*system).implement_raw;
            auto& advancers = core.advancers();
            advancers.sort();
            advancers.walk([&](advancer::node_t& node) {
                if (&node != layer) node.advance(info);
            });
        }
    }
    bool free_cell(int32_t x, int32_t z) const {
        if (!battle::logic::can_place(system, {x, z}, 0, 1, 1, false)) return false;
        for (const auto& [id, u] : battle::units_of(*system))
            if (u && u->cell_area().x0 <= x && x < u->cell_area().x1 && u->cell_area().z0 <= z &&
                z < u->cell_area().z1)
                return false;
        return !battle::lowers_of(*system).any_in_rect2(battle::unit::cell_square(x, z, 1));
    }
    // Steps `n` frames, noting every exclamation mark that shows meanwhile.
    void watch(int n, std::set<const void*>& marks_seen) const {
        for (int i = 0; i < n; ++i) {
            frames(1);
            for (const auto& entry : battle::core_of(*system).keep_alive().entries)
                if (std::dynamic_pointer_cast<Interface::pop_exclamation_t>(entry)) marks_seen.insert(entry.get());
        }
    }
    const stratum::implement_t* map_of_floor() const {
        return battle::floor_map_of(*system) ? battle::floor_map_of(*system)->map.get() : nullptr;
    }
    int32_t width() const { return static_cast<int32_t>(map_of_floor()->width()); }
    int32_t height() const { return static_cast<int32_t>(map_of_floor()->height()); }
    // A free passage cell farther than `distance` from `from`.
    std::optional<cell_t> passage_away_from(cell_t from, int32_t distance) const {
        for (int32_t z = 0; z < height(); ++z)
            for (int32_t x = 0; x < width(); ++x)
                if (stratum::cell_room_index(map_of_floor(), {x, z}).room < 0 && free_cell(x, z) &&
                    std::max(std::abs(from.first - x), std::abs(from.second - z)) > distance)
                    return cell_t{x, z};
        return std::nullopt;
    }
    // The leader steps to a cell: every order its marker update there makes,
    // as after a move.
    battle::act::order_list_t step_to(cell_t cell) {
        const int32_t old_cell = battle::logic::unit_grid_cell(*player);
        player->move_to(cell.first, cell.second);
        battle::act::order_list_t orders;
        battle::logic::on_unit_moved(orders, *player, battle::logic::unit_grid_cell(*player), old_cell, 0, true);
        return orders;
    }
    // Played on the battle screen, which alone holds them afterwards.
    void play(battle::act::order_list_t& orders) const {
        battle::act::play_orders(*battle::presentation_of(*system).screen, orders);
        orders.clear();
    }
    static bool marks(const battle::act::order_list_t& orders, uint32_t id) {
        return std::any_of(orders.begin(), orders.end(), [id](const auto& order) {
            const auto* marker = dynamic_cast<const battle::act::marker_t*>(order.get());
            return marker && marker->units.count(id) != 0;
        });
    }

    testsupport::data_folder folder;  // empty: everything comes from the archive
    battle::system_t* system = nullptr;
    std::shared_ptr<battle::unit::player_unit_t> player;
};

TEST_F(ProgramExclamation, AnEnemyComingIntoViewInAPassageIsExclaimedOnce) {
    const stratum::implement_t* map = map_of_floor();
    ASSERT_NE(map, nullptr);
    const int32_t range = player->range_limit().limit;
    ASSERT_FALSE(player->range_limit().unlimited);
    const auto room_at = [map](cell_t c) { return stratum::cell_room_index(map, {c.first, c.second}).room; };
    const auto apart = [](cell_t a, cell_t b) { return std::max(std::abs(a.first - b.first), std::abs(a.second - b.second)); };

    // A room's doorway: a free room cell for the slime beside a free passage
    // cell, and a free passage cell far from both for the leader to start.
    std::optional<cell_t> den, doorway, start;
    for (int32_t z = 0; z < height() && !start; ++z)
        for (int32_t x = 0; x < width() && !start; ++x) {
            if (room_at({x, z}) < 0 || !free_cell(x, z)) continue;
            for (int32_t dz = -1; dz <= 1 && !start; ++dz)
                for (int32_t dx = -1; dx <= 1 && !start; ++dx) {
                    const cell_t door{x + dx, z + dz};
                    if (room_at(door) >= 0 || !free_cell(door.first, door.second)) continue;
                    den = cell_t{x, z};
                    doorway = door;
                    start = passage_away_from(*den, range + 2);
                }
        }
    ASSERT_TRUE(start) << "the rooms below have a doorway and passages";
    const int32_t room = room_at(*den);
    // The lantern stone lies in the same room, away from the doorway.
    std::optional<cell_t> stone_cell, inside;
    for (int32_t z = 0; z < height() && !inside; ++z)
        for (int32_t x = 0; x < width() && !inside; ++x) {
            const cell_t c{x, z};
            if (room_at(c) != room || !free_cell(x, z) || apart(c, *den) < 2 || apart(c, *doorway) < 2) continue;
            if (!stone_cell) stone_cell = c;
            else if (apart(c, *stone_cell) >= 1) inside = c;
        }
    ASSERT_TRUE(inside) << "the room holds the stone and the leader";
    const auto slime =
        battle::spawner_of(*system)
            .add_enemy(info::find_unitinf(kSlime), {den->first, den->second}, 6, 0, 1, false, false, true, {}, false, 0)
            .unit;
    ASSERT_NE(slime, nullptr);
    const auto stone = battle::played_floor_of(*system)
                           .add_lower_object(info::find_unitinf(kLanternStone), {stone_cell->first, stone_cell->second},
                                             0, 0, nullptr, 0)
                           .object;
    ASSERT_NE(stone, nullptr);
    const uint32_t slime_id = slime->id();

    // Far along the passage the slime is out of sight, and seen to be.
    battle::act::order_list_t orders = step_to(*start);
    EXPECT_FALSE(marks(orders, slime_id));
    EXPECT_EQ(player->pc().tracker.unseen.count(slime_id), 1u);
    EXPECT_EQ(battle::main_state_of(*system).exclamations.count(static_cast<int32_t>(slime_id)), 0u);
    std::set<const void*> shown;
    play(orders);
    watch(60, shown);
    EXPECT_TRUE(shown.empty());

    // At the doorway it comes into view: marked and exclaimed, and once the
    // presentation lets go of the exclamation one mark pops over the leader.
    orders = step_to(*doorway);
    EXPECT_TRUE(marks(orders, slime_id));
    EXPECT_EQ(battle::main_state_of(*system).exclamations, std::set<int32_t>{static_cast<int32_t>(slime_id)});
    play(orders);
    watch(120, shown);
    EXPECT_EQ(shown.size(), 1u) << "one exclamation over the leader";
    EXPECT_TRUE(battle::main_state_of(*system).exclamations.empty());

    // Into the room: the stone is marked with the slime, and nothing more
    // is exclaimed.
    orders = step_to(*inside);
    EXPECT_TRUE(marks(orders, slime_id));
    EXPECT_TRUE(marks(orders, stone->id()));
    EXPECT_TRUE(battle::main_state_of(*system).exclamations.empty());
    play(orders);
    watch(120, shown);
    EXPECT_EQ(shown.size(), 1u);
}

}  // namespace exclamation_demo_test
