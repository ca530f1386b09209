// The NPC movement helpers: the stay record, the corridor walk, flight from
// threat points, steps toward an area, the exit walks, and the reserved
// position put back whichever way the guard goes.
#include "rule_floor.h"

#include "battle/orders/act_orders.h"
#include "battle/exec/npc_moves.h"
#include "battle/floor/stratum_map.h"
#include "data/reserve.h"
#include "data/run_records.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace ruletest;

class NpcMoves : public RuleFloorFixture {
protected:
    static unit::rect_t at(int32_t x, int32_t z) { return {x, z, x + 1, z + 1}; }
    int32_t grid(int32_t x, int32_t z) const {
        return x + z * static_cast<int32_t>(const_cast<NpcMoves*>(this)->battle().floor_map->map->width());
    }
};

TEST_F(NpcMoves, StayRecordEndsTheTries) {
    auto p = floor({"#####", "#E..#", "#####"});
    auto& enemy = *p.enemies[0];
    order_list_t orders;
    const std::vector<step_record> records{make_step_record(enemy, -1), make_step_record(enemy, 2)};
    EXPECT_EQ(try_step_candidates(orders, enemy, 0, 0, records, 0), -1);
    EXPECT_TRUE(orders.empty());
    EXPECT_EQ(try_step_candidates(orders, enemy, 0, 0, {make_step_record(enemy, 6)}, 0), 0) << "a wall";
    EXPECT_TRUE(try_step_candidates_auto(orders, enemy, 0, 0, {make_step_record(enemy, 6), make_step_record(enemy, 2)}));
    EXPECT_EQ(enemy.cell_area(), at(2, 1));
    EXPECT_EQ(orders.size(), 1u);
    const step_record r = make_step_record(enemy, 2);
    EXPECT_EQ(r.grid, grid(3, 1));
    EXPECT_EQ(make_step_record(enemy, -1).grid, grid(2, 1)) << "a stay keeps the anchor";
}

TEST_F(NpcMoves, CorridorWalk) {
    auto p = floor({"#######", "#.E...#", "#######"});
    auto& enemy = *p.enemies[0];
    order_list_t orders;
    EXPECT_EQ(corridor_walk(orders, enemy, 0), 0) << "an empty trail does nothing";
    // The cell west was entered last: the walk goes east, to the unvisited cell.
    enemy.ai().trail = {grid(1, 1)};
    for (int i = 0; i < 10; ++i) {
        enemy.move_to(2, 1);
        orders.clear();
        ASSERT_EQ(corridor_walk(orders, enemy, 0), 1);
        EXPECT_EQ(enemy.cell_area(), at(3, 1));
    }
    auto q = floor({"#####", "#.E.#", "#####"});
    auto& boxed = *q.enemies[0];
    plain(kEnemySide, 1, 1);
    plain(kEnemySide, 3, 1);
    boxed.ai().trail = {grid(1, 1)};
    EXPECT_EQ(corridor_walk(orders, boxed, 0), -1) << "all neighbours blocked";
}

TEST_F(NpcMoves, RetreatScoresTheFarthestThreat) {
    // Threats at the west end and just north-east: by the nearest threat the
    // unit would go west; by the farthest it goes east.
    auto p = floor({"#########", "#0000000#", "#0000000#", "#0000000#", "#########"});
    auto enemy = plain(kEnemySide, 4, 2);
    order_list_t orders;
    ASSERT_TRUE(npc_flee_points(orders, *enemy, 0, {{1.5f, 2.5f}, {5.5f, 1.5f}}));
    EXPECT_EQ(enemy->cell_area().x0, 5);
    EXPECT_FALSE(npc_flee_points(orders, *enemy, 0, {})) << "no points";
}

TEST_F(NpcMoves, StepTowardArea) {
    // Already next to the target (a unit in the way): with must_move 0 the
    // unit keeps still, though a diagonal step would be as near.
    floor({"#######", "#00000#", "#00000#", "#######"});
    auto enemy = plain(kEnemySide, 2, 1);
    plain(kEnemySide, 3, 1);
    order_list_t orders;
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(npc_step_toward_rect(orders, *enemy, 0, 0, 0, at(3, 1)));
    EXPECT_TRUE(orders.empty());
    EXPECT_TRUE(npc_try_point(orders, *enemy, 0, 1, 0, {4, 2}));
    EXPECT_EQ(enemy->cell_area(), at(3, 2)) << "must_move: the diagonal toward the point";

    // In a corridor no diagonal step, even toward a diagonal target.
    auto p = floor({"#######", "#.....#", "#.....#", "#.....#", "#######"});
    auto walker = plain(kEnemySide, 2, 2);
    for (int i = 0; i < 10; ++i) {
        walker->move_to(2, 2);
        orders.clear();
        ASSERT_TRUE(npc_try_point(orders, *walker, 0, 1, 0, {5, 5}));
        EXPECT_TRUE(walker->dir() == 2 || walker->dir() == 4) << walker->dir();
    }
}

TEST_F(NpcMoves, ExitWalks) {
    const testsupport::ascii_rows rows{
        "##########",
        "#a0000000#",
        "#0000000a#",
        "##########",
    };
    floor(rows);
    const auto exits = testsupport::ascii_exits(rows);
    ASSERT_EQ(exits.size(), 1u);
    ASSERT_EQ(exits[0].size(), 2u);
    // A goal still an exit stays, though the other exit is nearer.
    auto enemy = plain(kEnemySide, 7, 1);
    enemy->ai().goal = static_cast<int32_t>(exits[0][0]);
    order_list_t orders;
    ASSERT_TRUE(npc_walk_to_exit(orders, *enemy, 0, 0));
    EXPECT_EQ(enemy->ai().goal, static_cast<int32_t>(exits[0][0]));
    EXPECT_EQ(enemy->cell_area().x0, 6);

    // A flight never takes an exit as far from the player as from the unit.
    auto runner = plain(kEnemySide, 4, 1);
    auto player = plain(kPlayerSide, 5, 1);
    runner->ai().goal = -1;
    orders.clear();
    // Both exits: (1,1) is 9 from the unit, 16 from the player; (8,2) is 17 vs 10.
    ASSERT_TRUE(npc_flee_to_exit(orders, *runner, 0, 0, *player));
    EXPECT_EQ(runner->ai().goal, grid(1, 1));
    // Standing on the unit's own cell, the player is exactly as far from
    // every exit: none is taken.
    player->move_to(runner->cell_area().x0, runner->cell_area().z0);
    runner->ai().goal = -1;
    orders.clear();
    EXPECT_FALSE(npc_flee_to_exit(orders, *runner, 0, 0, *player));
    EXPECT_TRUE(orders.empty());
}

TEST_F(NpcMoves, RelocationIsUndoneOnEveryExit) {
    floor({"#######", "#.....#", "#######"});
    auto enemy = plain(kEnemySide | 0x200, 1, 1);
    data::dungeon2_data().reserves.emplace(3, std::make_unique<data::reserve_t<3>>(
                                                  static_cast<int32_t>(enemy->id()), 0, 0, 4, 1));
    {
        relocation_holder_t holder;
        reserve_relocation(holder, *enemy);
        EXPECT_EQ(enemy->cell_area(), at(4, 1));
    }
    EXPECT_EQ(enemy->cell_area(), at(1, 1)) << "the holder went out of scope";
    try {
        relocation_holder_t holder;
        reserve_relocation(holder, *enemy);
        EXPECT_EQ(enemy->cell_area(), at(4, 1));
        throw std::runtime_error("leaving early");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(enemy->cell_area(), at(1, 1)) << "an exception";
    relocation_holder_t holder;
    reserve_relocation(holder, *enemy);
    reserve_relocation(holder, *enemy);
    release_reserve_relocation(holder);
    EXPECT_EQ(enemy->cell_area(), at(1, 1)) << "a second guard keeps the true home";
    auto plain_enemy = plain(kEnemySide, 2, 1);
    reserve_relocation(holder, *plain_enemy);
    EXPECT_EQ(holder, nullptr) << "no reserve bit";
    data::dungeon2_data().reserves.clear();
}

}  // namespace
