// The movement step on small floors: the confused, sidling and wary walks,
// the player's notice, the move order's fields, and a random-walk property
// (no unit on a wall, on another unit or past a corner).
#include "rule_floor.h"

#include "battle/orders/act_orders.h"
#include "battle/rules/cell_rules.h"
#include "battle/step/move_step.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/reach_table.h"
#include "data/run_records.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace ruletest;

constexpr int32_t kConfusedRows = 0x30000040;  // passive 26
constexpr int32_t kSidleRows = 0x30000041;     // passive 43
constexpr int32_t kQuiet = 1014;               // a floor object the player walks past unnoticed

// Supplies the passives that bend a step, one floor object the player ignores, and the chances of
// a confused step. The tests call move_step with a direction and compare the unit's cell, its
// facing and the last order.
class MoveStep : public RuleFloorFixture {
protected:
    void SetUp() override {
        RuleFloorFixture::SetUp();
        data.write("btPassive", datatest::fld_file(rule_passives() + R"(
0x30000040 1     0        26    0           0      0     0    0    0    0
0x30000041 1     0        43    0           0      0     0    0    0    0
0x30000042 1     0        94    0x22000300  0      0     0    0    0    0
0x24000030 1     0        166   0           0      0     0    0    0    0
)"));
        info::passive_inf_table().request_reload();
        // The noticed enemy outlives a single battle, so it is cleared here to keep one test's
        // enemy out of the next.
        last_noticed_enemy().reset();
    }
    std::string unit_rows() const override { return RuleFloorFixture::unit_rows() + kind_row(kQuiet, 5, 0, 1); }
    // The first value is the chance that a confused step goes astray, the second that it is lost;
    // 1.0 makes the outcome certain and 0.0 rules it out.
    void chances(double astray, double lost) { configure({{32, astray}, {33, lost}}); }
    // Null both for an empty list and when the last order is not a move, so callers assert on it
    // before reading fields.
    static const act::move_t* last_move(const order_list_t& orders) {
        return orders.empty() ? nullptr : dynamic_cast<const act::move_t*>(orders.back().get());
    }
    // The far edges are exclusive: the single cell (2, 2) is the rectangle {2, 2, 3, 3}.
    static unit::rect_t at(int32_t x, int32_t z) { return {x, z, x + 1, z + 1}; }
};

TEST_F(MoveStep, PlainStepRecordsTheMove) {
    auto p = floor({"#####", "#E..#", "#...#", "#####"});
    auto& enemy = *p.enemies[0];
    order_list_t orders;
    // Directions run clockwise from 0, north, so 3 is south-east: the enemy goes from (1, 1) to
    // (2, 2). The phase is 1, which is also the pace expected below.
    EXPECT_TRUE(move_step(orders, enemy, 1, 0, 3, false));
    EXPECT_EQ(enemy.cell_area(), at(2, 2));
    const act::move_t* m = last_move(orders);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->unit_id, enemy.id());
    EXPECT_EQ(m->x, 2);
    EXPECT_EQ(m->y, 2);
    EXPECT_EQ(m->dir, 3);
    EXPECT_FALSE(m->notice) << "only the player notices";
    EXPECT_EQ(m->pace, 1) << "an NPC's kind follows the phase";
    EXPECT_EQ(m->regard_unit, 0u);

    // Direction 8, and anything outside 0..8 acting as 8: no displacement,
    // the facing and an order all the same.
    for (const int32_t d : {8, 9, -1}) {
        // Cleared each time, so that last_move can only find the order of this call.
        orders.clear();
        EXPECT_TRUE(move_step(orders, enemy, 0, 0, d, false));
        EXPECT_EQ(enemy.cell_area(), at(2, 2)) << d;
        EXPECT_EQ(enemy.dir(), 8) << d;
        ASSERT_NE(last_move(orders), nullptr) << d;
        EXPECT_EQ(last_move(orders)->pace, 0);
    }
}

TEST_F(MoveStep, ConfusedStepMayBeLost) {
    auto p = floor({"#####", "#...#", "#.E.#", "#...#", "#####"});
    auto& enemy = *p.enemies[0];
    grant(enemy, kConfusedRows);
    chances(1.0, 1.0);
    order_list_t orders;
    // True means that the step was used up, not that the unit moved; the empty order list and the
    // unchanged cell tell the difference.
    EXPECT_TRUE(move_step(orders, enemy, 0, 0, 2, false)) << "a lost step is still consumed";
    EXPECT_TRUE(orders.empty());
    EXPECT_EQ(enemy.cell_area(), at(2, 2));
    EXPECT_FALSE(data::dungeon_data().blob_valid) << "the walk streams were drawn from";

    // no_confusion walks straight.
    EXPECT_TRUE(move_step(orders, enemy, 0, 0, 2, true));
    EXPECT_EQ(enemy.cell_area(), at(3, 2));
}

TEST_F(MoveStep, ConfusedStepNeverTakesTheFacing) {
    chances(1.0, 0.0);
    // The direction is drawn at random, so one round proves little; 200 rounds try each of the
    // eight facings 25 times.
    for (int round = 0; round < 200; ++round) {
        auto p = floor({"#####", "#...#", "#.E.#", "#...#", "#####"});
        auto& enemy = *p.enemies[0];
        grant(enemy, kConfusedRows);
        const int32_t facing = round % 8;
        enemy.set_dir(facing);
        order_list_t orders;
        // The requested direction is the opposite of the facing. The request is thus never the
        // excluded direction, and a result equal to the facing could only come from the confused
        // draw.
        ASSERT_TRUE(move_step(orders, enemy, 0, 0, (facing + 4) % 8, false));
        ASSERT_NE(last_move(orders), nullptr);
        EXPECT_NE(last_move(orders)->dir, facing) << round;
        battle().units.clear();
    }
    // Only the facing can be stepped: the requested direction stands.
    auto p = floor({"#####", "###.#", "##E##", "#####"});
    auto& enemy = *p.enemies[0];
    grant(enemy, kConfusedRows);
    enemy.set_dir(1);
    order_list_t orders;
    // South of (2, 2) is wall, yet move_step returns true and takes direction 4. Whether the
    // requested step is possible is for the caller to ask first, as the random walk below does
    // with can_step.
    ASSERT_TRUE(move_step(orders, enemy, 0, 0, 4, false));
    EXPECT_EQ(enemy.dir(), 4);
}

TEST_F(MoveStep, SidlingByPhase) {
    int turned = 0;
    for (int round = 0; round < 50; ++round) {
        auto p = floor({"#######", "#.....#", "#..E..#", "#.....#", "#######"});
        auto& enemy = *p.enemies[0];
        grant(enemy, kSidleRows);
        order_list_t orders;
        ASSERT_TRUE(move_step(orders, enemy, 1, 0, 2, false));
        // A sidling step turns by one eighth to either side, so a request for 2, east, becomes 1
        // or 3 and never stays 2.
        EXPECT_TRUE(enemy.dir() == 1 || enemy.dir() == 3) << "phase 1 always turns";
        ASSERT_TRUE(move_step(orders, enemy, 2, 0, 2, false));
        EXPECT_EQ(enemy.dir(), 2) << "phase 2 never sidles";
        ASSERT_TRUE(move_step(orders, enemy, 0, 0, 6, false));
        // Counts the phase 0 steps that did not go west as asked. At an even chance about 25 of 50
        // are expected, and the bounds below are wide enough that chance alone hardly ever breaks
        // them.
        turned += enemy.dir() != 6;
        battle().units.clear();
    }
    EXPECT_GT(turned, 5) << "phase 0 turns by an even chance";
    EXPECT_LT(turned, 45);
}

TEST_F(MoveStep, SidlingValetStaysNextToThePlayer) {
    floor({"#######", "#.....#", "#.....#", "#.....#", "#######"});
    auto player = make_player();
    // With the player at (3, 1) and the valet at (3, 2), a south-east request may turn to 2 or 4.
    // East ends at (4, 2), diagonal to the player; south ends at (3, 3), two rows away.
    player->move_to(3, 1);
    for (int round = 0; round < 30; ++round) {
        auto valet = plain(kValetSide, 3, 2);
        grant(*valet, kSidleRows);
        order_list_t orders;
        // South-east: of the turns, only east (2) keeps it next to the player.
        ASSERT_TRUE(move_step(orders, *valet, 1, 0, 3, false));
        EXPECT_EQ(valet->dir(), 2) << "the turn south leaves the player";
        EXPECT_EQ(valet->cell_area(), at(4, 2));
        // Only the valet is removed: the player has to stay for the next round, and the start cell
        // (3, 2) has to be free again.
        battle().units.erase(static_cast<int32_t>(valet->id()));
    }
}

TEST_F(MoveStep, WaryEnemyInACorridorWalksOn) {
    // No room under the anchor: passive 166 never bends the step.
    auto p = floor({"#######", "#E....#", "#######"});
    auto& enemy = *p.enemies[0];
    order_list_t orders;
    ASSERT_TRUE(move_step(orders, enemy, 0, 0, 2, false));
    EXPECT_EQ(enemy.dir(), 2);
}

// A wary enemy in a room, a valet watching with its basic attack (the eight
// neighbours), and the player, when there is one, far east in the same room
// as the reference point.
TEST_F(MoveStep, WaryEnemyDetoursOnlyWhenNoFarther) {
    data.write("btRange", datatest::document(R"({"0": {"1": [0, [0, -1], [1, -1]]}})"));
    // Drops the ranges loaded so far, so that the table just written is the one read.
    rangeinf_t::unload_table();
    floor({"#############", "#00000000000#", "#00000000000#", "#00000000000#", "#00000000000#", "#############"});
    auto watcher = plain(kValetSide, 5, 1);
    grant(*watcher, 0x30000042);
    // The valet has to be in the party's chain as well as on the floor, since collect_watchers is
    // given the party and looks for its watchers there.
    battle().party.chain[{1, 0}] = watcher;
    auto enemy = make_enemy();
    enemy->move_to(3, 2);
    ASSERT_TRUE(put_condition(*enemy, *enemy, condition(kNoRows), 0, 5, 0).added);
    // Guards the setup: without passive 166 the enemy would walk straight on, and the first half
    // of the test would pass for the wrong reason.
    ASSERT_TRUE(enemy->has_passive(info::passive{166}));

    const auto watchers = collect_watchers(party_of(battle()), at(4, 2), nullptr, -1, 0);
    ASSERT_EQ(watchers.size(), 1u) << "the valet, with its basic attack";
    // The watcher at (5, 1) reaches its eight neighbours. (4, 2) is one of them, diagonally; (4,
    // 3) is two rows away and out of reach.
    EXPECT_TRUE(in_watcher_reach(*enemy, watchers, at(4, 2)));
    EXPECT_FALSE(in_watcher_reach(*enemy, watchers, at(4, 3)));
    EXPECT_EQ(enemy->cell_area(), at(3, 2)) << "the reach test leaves the area as it was";

    // Without a player the watcher is the reference: every way round is farther.
    order_list_t orders;
    ASSERT_TRUE(move_step(orders, *enemy, 0, 0, 2, false));
    // The reference is the watcher at (5, 1). The south-east step would leave its reach at (4, 3)
    // but end two rows from it, against one for (4, 2), so the enemy accepts being watched.
    EXPECT_EQ(enemy->dir(), 2) << "no detour farther from the reference";
    EXPECT_EQ(enemy->cell_area(), at(4, 2));

    // With the player east the south-east step keeps the distance and leaves the reach.
    auto player = make_player();
    player->move_to(10, 2);
    // Back to the start, since the step before left the enemy at (4, 2).
    enemy->move_to(3, 2);
    ASSERT_TRUE(move_step(orders, *enemy, 0, 0, 2, false));
    // Now the distance is measured to (10, 2). Counted along the longer axis it is 6 from (4, 2)
    // and still 6 from (4, 3), so the detour costs nothing and is taken.
    EXPECT_EQ(enemy->dir(), 3);
    EXPECT_EQ(enemy->cell_area(), at(4, 3));
    // Unloaded again, so that the single range written here does not stay loaded for later tests.
    rangeinf_t::unload_table();
}

TEST_F(MoveStep, PlayersNotice) {
    struct row_t {
        const char* what;
        int32_t object;  // 0 none, else the info id
        bool hidden, enemy, skip, main;
        bool notice;
    } rows[] = {
        {"nothing near", 0, false, false, false, false, false},
        {"a floor object", kTrap4, false, false, false, false, true},
        {"the quiet object", kQuiet, false, false, false, false, false},
        {"a hidden trap", kTrap5, true, false, false, false, false},
        {"an uncovered trap", kTrap5, false, false, false, false, true},
        {"an enemy", 0, false, true, false, false, true},
        {"an enemy, skipping", 0, false, true, true, false, false},
        {"an object, skipping", kTrap4, false, false, true, false, false},
    };
    // Each row starts with the player at (1, 1) stepping east to (2, 1). The object at (3, 1) is
    // then straight ahead and the enemy at (3, 2) diagonally ahead, both next to the new cell.
    for (const row_t& r : rows) {
        battle().units.clear();
        auto p = floor({"########", "#P.....#", "#......#", "########"});
        auto& player = *p.players[0];
        if (r.object) {
            // For the trap, extended carries the hidden state: set, it goes unnoticed; cleared,
            // the same trap is noticed.
            if (r.object == kTrap5) trap_at(3, 1)->extended = r.hidden;
            else (void)object_at(3, 1, r.object);
        }
        std::shared_ptr<test_unit> enemy;
        if (r.enemy) enemy = plain(kEnemySide, 3, 2);
        // While skip is set nothing is noticed, neither enemy nor object. It is put back at the
        // end of the round so that it cannot leak into the next row.
        services.skip = r.skip;
        order_list_t orders;
        ASSERT_TRUE(move_step(orders, player, 0, 0, 2, false));
        const act::move_t* m = last_move(orders);
        ASSERT_NE(m, nullptr) << r.what;
        EXPECT_EQ(m->notice, r.notice) << r.what;
        EXPECT_EQ(m->pace, 0) << r.what;
        EXPECT_EQ(m->regard_unit, player.id()) << r.what;
        if (r.enemy && !r.skip) {
            // Kept as a weak pointer, so remembering the enemy does not keep it alive.
            EXPECT_EQ(last_noticed_enemy().lock(), enemy) << "the enemy is kept for the next step";
        }
        services.skip = false;
        // Floor objects are held in lowers and not in units, so clearing the units leaves them
        // behind. The rectangle covers the whole 8 by 4 map.
        for (const auto& o : battle().lowers.objects_in_rect({0, 0, 8, 4})) battle().lowers.remove_object(o->id());
    }
}

// Confused and sidling walkers, 200 steps from each of 1,000 seeds: nobody
// ends up on a wall, on another unit or across a wall corner.
TEST_F(MoveStep, RandomWalksKeepToTheFloor) {
    const testsupport::ascii_rows rows{
        "##########",
        "#........#",
        "#..##....#",
        "#..#.....#",
        "#.....#..#",
        "#........#",
        "##########",
    };
    chances(0.6, 0.2);
    for (uint32_t seed = 1; seed <= 1000; ++seed) {
        battle().units.clear();
        floor(rows);
        // Both streams are set from the seed, with different values, so a failing seed and step
        // can be replayed exactly.
        data::dungeon_data().parsed()->condition[0].set_state(seed);
        data::dungeon_data().parsed()->condition[1].set_state(seed * 7919u);
        std::vector<std::shared_ptr<test_unit>> walkers{plain(kEnemySide, 1, 1), plain(kEnemySide, 8, 5),
                                                        plain(kEnemySide, 4, 4)};
        grant(*walkers[0], kConfusedRows);
        grant(*walkers[1], kSidleRows);
        grant(*walkers[2], kConfusedRows);
        // The requests come from a small generator of their own. Drawing them from the condition
        // streams would shift the very numbers that the confused and sidling steps consume.
        uint32_t pick = seed;
        for (int step = 0; step < 200; ++step) {
            // The 200 steps are shared in turn by the three walkers, about 67 each.
            auto& w = *walkers[static_cast<size_t>(step) % walkers.size()];
            pick = pick * 1103515245u + 12345u;
            // The direction uses bits 16 to 18, because the lowest bits of such a generator repeat
            // after very few draws. The phase below comes from bit 20 upwards, modulo 3.
            const int32_t d = static_cast<int32_t>((pick >> 16) % 8);
            // Only the requested direction is known to be possible. A confused or sidling step may
            // choose another one, and that choice is what the checks below examine.
            if (!can_step(w, d, 0)) continue;
            const unit::rect_t before = w.cell_area();
            order_list_t orders;
            ASSERT_TRUE(move_step(orders, w, static_cast<int32_t>(pick >> 20) % 3, 0, d, false));
            const unit::rect_t after = w.cell_area();
            const auto* map = battle().floor_map->map.get();
            const int32_t width = static_cast<int32_t>(map->width());
            auto open = [&](int32_t x, int32_t z) { return map->cell(x + z * width).walkable != 0; };
            ASSERT_TRUE(open(after.x0, after.z0)) << seed << "/" << step;
            // At most one cell along each axis; a lost step passes with no change at all.
            ASSERT_LE(std::abs(after.x0 - before.x0), 1);
            ASSERT_LE(std::abs(after.z0 - before.z0), 1);
            // A diagonal step needs both cells beside it open. From (4, 3) to (5, 2), for example,
            // (5, 3) is floor but (4, 2) is wall, so that step would cut a corner and fail here.
            if (after.x0 != before.x0 && after.z0 != before.z0) {
                ASSERT_TRUE(open(after.x0, before.z0) && open(before.x0, after.z0)) << "a corner cut at " << seed;
            }
            // The walkers start on three different cells, so two equal areas can only come from a
            // step onto an occupied cell.
            for (const auto& other : walkers) {
                if (other.get() != &w) {
                    ASSERT_NE(other->cell_area(), after) << seed << "/" << step;
                }
            }
        }
    }
}

}  // namespace
