// The NPC turn: the dispatcher's serial and ageing, the enemy command's
// stages on ASCII floors, the patrol goals and the route memory refresh.
#include "rule_floor.h"

#include "battle/floor/cell_room.h"
#include "battle/exec/command_rules.h"
#include "battle/floor/lower.h"
#include "battle/exec/npc_command.h"
#include "battle/step/npc_turn.h"
#include "battle/floor/stratum_map.h"
#include "data/dungeon_body.h"
#include "data/run_records.h"
#include "engine/hook_slot.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

using namespace ruletest;

// Runs enemy and valet turns on floors drawn as text and reads back the status, the controller
// state and the orders. The inner layers come first: npc_command stamps a serial and ages stored
// reactions, enemy_command decides on the walk, and helpers such as patrol_goal are called
// directly. The later fixture wraps a command in a step, where context_for snapshots the units,
// npc_turn runs, and installed hooks record what follows a move. In these tests status 0 means
// that nothing was done, -1 a move and a positive number an act.
constexpr int32_t kBlindSource = 0x30000030;
constexpr int32_t kTimidSource = 0x30000031;
// Shares passive 52 with the source above, but has 1 in the following column, which makes it
// depend on what the enemy carries.
constexpr int32_t kTimidWhileCarrying = 0x30000032;

class NpcCommand : public RuleFloorFixture {
protected:
    void SetUp() override {
        RuleFloorFixture::SetUp();
        // The file is written anew as a whole, so the common rule rows have to be repeated in
        // front of the three extra ones.
        data.write("btPassive", datatest::fld_file(rule_passives() + "0x30000030 1 0 29 0 0 0 0 0 0 0\n"
                                                                      "0x30000031 1 0 52 0 0 0 0 0 0 0\n"
                                                                      "0x30000032 1 0 52 1 0 0 0 0 0 0\n"));
        // Has to follow the write, so that the rules are read with the added rows.
        reload_rules();
    }
    int32_t width() { return static_cast<int32_t>(battle().floor_map->map->width()); }
    // Cells are numbered row by row: on a floor 9 wide, 3,1 becomes 3 + 1 * 9 = 12. The remainder
    // and quotient by the width give x and z back.
    int32_t grid(int32_t x, int32_t z) { return x + z * width(); }
    int32_t run(unit::unit_t& unit, unit::unit_t& player, npc_turn_args_t args) {
        // Cleared on each run, so that a check on the orders sees this command's alone.
        orders.clear();
        act_ptr act;
        return enemy_command(orders, act, unit, player, args);
    }
    // The fourth value permits walking; the dispatcher test clears only that one to get a command
    // that does nothing.
    static npc_turn_args_t walking() { return {0, 2, false, true, false}; }
    order_list_t orders;
};

TEST_F(NpcCommand, DispatcherStampsEveryTurnAndAgesOnlyAfterAnAct) {
    auto p = floor({"#########", "#P......#", "#########"});
    // A unit that is neither enemy nor valet still takes a serial.
    auto other = plain(kPlayerSide, 7, 1);
    const uint64_t before = dunvel::battle::command_serial();
    order_list_t list;
    act_ptr act;
    EXPECT_EQ(npc_command(list, act, *other, *p.players[0], walking()), 0);
    // The serial advances although the command answered 0, so it counts turns dispatched and not
    // turns used.
    EXPECT_EQ(dunvel::battle::command_serial(), before + 1);

    auto enemy = make_enemy();
    enemy->move_to(4, 1);
    auto target = plain(kPlayerSide, 2, 1);
    // Puts a fresh target into the side-step reaction by hand, so that the ageing can be followed
    // without a real attack.
    const auto store = [&] {
        enemy->ai().side_step.data = std::make_unique<side_step_t::data_t>();
        enemy->ai().side_step.dirty = false;
        enemy->ai().side_step.data->target = target;
        enemy->ai().side_step.data->fresh = true;
    };
    store();
    // Not walking and no skill: the command does nothing and ages nothing.
    EXPECT_EQ(npc_command(list, act, *enemy, *p.players[0], {0, 2, false, false, false}), 0);
    EXPECT_EQ(dunvel::battle::command_serial(), before + 2);
    ASSERT_TRUE(enemy->ai().side_step.data);
    EXPECT_TRUE(enemy->ai().side_step.data->fresh);
    // A walk in the corridor: the fresh target loses its freshness, then goes.
    enemy->ai().trail = {grid(3, 1)};
    ASSERT_EQ(npc_command(list, act, *enemy, *p.players[0], walking()), -1);
    EXPECT_FALSE(enemy->ai().side_step.data->fresh);
    EXPECT_FALSE(enemy->ai().side_step.data->target.expired());
    // Back to the starting cell, so that the second walk has the same corridor around it as the
    // first.
    enemy->move_to(4, 1);
    ASSERT_EQ(npc_command(list, act, *enemy, *p.players[0], walking()), -1);
    // The test still owns the target unit, so an expired reference means that ageing cleared it
    // and not that the unit is gone.
    EXPECT_TRUE(enemy->ai().side_step.data->target.expired());
}

TEST_F(NpcCommand, TempoBelowTwoNeverWalks) {
    auto p = floor({"#######", "#P..E.#", "#######"});
    auto& enemy = *p.enemies[0];
    enemy.ai().trail = {grid(5, 1)};
    npc_turn_args_t args = walking();
    args.tempo = 1;
    EXPECT_EQ(run(enemy, *p.players[0], args), 0);
    EXPECT_TRUE(orders.empty());
    // Not bold (passive 52 and no living party unit): the same, through the other path.
    grant(enemy, kTimidSource);
    EXPECT_EQ(run(enemy, *p.players[0], args), 0);
    EXPECT_EQ(enemy.cell_area().x0, 4);
    args.tempo = 2;
    // Nothing but the tempo changed since the previous call, so the tempo alone accounts for the
    // walk. The direction is left open, and only leaving column 4 is required.
    EXPECT_EQ(run(enemy, *p.players[0], args), -1) << "tempo 2 walks";
    EXPECT_NE(enemy.cell_area().x0, 4);
}

TEST_F(NpcCommand, BlindEnemyWalksStraightOnInCorridors) {
    auto p = floor({"#########", "#P.....E#", "#########"});
    auto& enemy = *p.enemies[0];
    grant(enemy, kBlindSource);
    // Moved away from the wall to the middle of the corridor, so that it could step either way.
    enemy.move_to(4, 1);
    enemy.set_dir(2);  // east
    // The trail says it came from the east; the blind unit still keeps its facing.
    enemy.ai().trail = {grid(5, 1)};
    EXPECT_EQ(run(enemy, *p.players[0], walking()), -1);
    EXPECT_EQ(enemy.cell_area().x0, 5);
    EXPECT_EQ(enemy.ai().pursuit, 0) << "no pursuit update for a blind unit";
}

TEST_F(NpcCommand, HiddenPlayerStillStartsAPursuitInItsRoom) {
    auto p = floor({"#######", "#00000#", "#00000#", "#00000#", "#######"});
    auto player = plain(kPlayerSide, 1, 1);
    auto enemy = plain(kEnemySide, 5, 3);
    (void)player->set_info(player->info(), false, true);  // out of play
    // The pursuit under test starts from a shared room, so a cell outside any room would make the
    // later checks meaningless.
    ASSERT_GE(stratum::cell_room_index(battle().floor_map->map.get(), {5, 3}).room, 0);
    // The status is kept because the enemy may or may not move here, and each outcome leaves its
    // own pursuit value.
    const int32_t result = run(*enemy, *player, walking());
    EXPECT_EQ(enemy->ai().awareness, 0) << "not perceived";
    // 15 from the shared room, one used; a move refreshes it to 15 again.
    EXPECT_EQ(enemy->ai().pursuit, result == -1 ? 15 : 14);
}

TEST_F(NpcCommand, PatrolGoalsCircleTheRoomInsideIt) {
    // Room x 1..8, y 1..8: quarters at 1 + 8/4 = 3 and 1 + 24/4 = 7, jittered by one.
    floor({"##########", "#00000000#", "#00000000#", "#00000000#", "#00000000#", "#00000000#", "#00000000#",
           "#00000000#", "#00000000#", "##########"});
    auto unit = plain(kEnemySide, 1, 1);
    const int32_t room = stratum::cell_room_index(battle().floor_map->map.get(), {1, 1}).room;
    ASSERT_GE(room, 0);
    // A positive wander leads clockwise round the quarter points and a negative one the other way.
    // From 1,1 the goal is near 7,3 with 5, but near 3,7 with -5.
    struct case_t {
        int32_t x, y, wander, gx, gy;  // unit cell, sense, expected quarter point
    } cases[] = {
        {1, 1, 5, 7, 3},  {7, 1, 5, 7, 7},  {7, 7, 5, 3, 7},  {1, 7, 5, 3, 3},
        {1, 1, -5, 3, 7}, {1, 7, -5, 7, 7}, {7, 7, -5, 7, 3}, {7, 1, -5, 3, 3},
    };
    for (const case_t& c : cases) {
        unit->move_to(c.x, c.y);
        // The goal is drawn with a random jitter, so each case is repeated and held to within one
        // cell of the quarter point.
        for (int i = 0; i < 20; ++i) {
            const int32_t g = patrol_goal(*unit, room, c.wander);
            // On this floor, 10 wide, goal 37 is cell 7,3.
            EXPECT_LE(std::abs(g % width() - c.gx), 1) << c.x << "," << c.y << " " << c.wander;
            EXPECT_LE(std::abs(g / width() - c.gy), 1) << c.x << "," << c.y << " " << c.wander;
        }
    }
    // A one-cell-wide room: every draw keeps x at the room's column.
    floor({"###", "#0#", "#0#", "#0#", "#0#", "###"});
    auto narrow = plain(kEnemySide, 1, 1);
    const int32_t r2 = stratum::cell_room_index(battle().floor_map->map.get(), {1, 1}).room;
    ASSERT_GE(r2, 0);
    for (int i = 0; i < 30; ++i) {
        const int32_t g = patrol_goal(*narrow, r2, i % 2 ? 3 : -3);
        // The width is read from the new floor and is 3 here. A sideways jitter would end in a
        // wall, so x has to be held at 1 whatever is drawn.
        EXPECT_EQ(g % width(), 1);
        EXPECT_GE(g / width(), 1);
        EXPECT_LE(g / width(), 4);
    }
}

TEST_F(NpcCommand, RouteMemoryRefreshKeepsOrder) {
    ai_t ai;
    ai.exit_memory = {40, 7, 99, 12, 3};
    ai.goal = 50;  // no exit: dropped, the memory filtered in order
    // The order comes from the memory and not from the exit list: 40 and 99 are dropped, and 7,
    // 12, 3 stay as they stood although the exits read 3, 7, 12.
    refresh_route_memory(ai, {3, 7, 12});
    EXPECT_EQ(ai.goal, -1);
    EXPECT_EQ(ai.exit_memory, (std::deque<int32_t>{7, 12, 3}));
    ai.goal = 12;  // a valid exit goal clears the memory
    refresh_route_memory(ai, {3, 7, 12});
    EXPECT_EQ(ai.goal, 12);
    EXPECT_TRUE(ai.exit_memory.empty());
}

TEST_F(NpcCommand, GridPredicates) {
    // The far edges are exclusive, so the rectangle covers x 3 to 4 and y 3 only. One cell of
    // margin gives x 2 to 5 and y 2 to 4, hence 5,4 is near and 6,3 is not.
    const unit::rect_t r{3, 3, 5, 4};
    for (const auto& [x, z, near] : std::vector<std::tuple<int, int, bool>>{
             {2, 2, true}, {5, 4, true}, {6, 3, false}, {3, 5, false}, {4, 3, true}, {1, 3, false}})
        EXPECT_EQ(point_near_rect(r, {x, z}), near) << x << "," << z;
    // A point counts as adjacent to itself, and so does a diagonal neighbour.
    EXPECT_TRUE(is_adjacent_point({4, 4}, {4, 4}));
    EXPECT_TRUE(is_adjacent_point({4, 4}, {5, 3}));
    EXPECT_FALSE(is_adjacent_point({4, 4}, {6, 4}));
}

TEST_F(NpcCommand, PassiveFiftyTwoHoldsForWhatTheEnemyCarries) {
    floor({"#######", "#.....#", "#######"});
    const info::passiveinf_t always = *info::passiveinf_equal_range(kTimidSource).begin();
    const info::passiveinf_t carrying = *info::passiveinf_equal_range(kTimidWhileCarrying).begin();
    auto other = plain(kEnemySide, 1, 1);
    EXPECT_TRUE(passive52_applies(*other, always));
    EXPECT_FALSE(passive52_applies(*other, carrying)) << "no enemy record";
    // For type 0x100 a carried item decides. Type 0x300 disregards the item and needs both an
    // amount and its mark: 5 without the mark fails, and so does 0 with it.
    struct case_t {
        uint32_t type;
        bool item;
        int32_t amount;
        uint8_t has_amount;
        bool holds;
    } cases[] = {
        {0x100, false, 0, 0, false}, {0x100, true, 0, 0, true},  {0x300, true, 0, 0, false},
        {0x300, false, 5, 1, true},  {0x300, false, 0, 1, false}, {0x300, false, 5, 0, false},
    };
    for (const case_t& c : cases) {
        auto enemy = make_enemy(kEnemy, 1, c.type);
        unit::enemy_record_t& record = enemy->record_mut();
        if (c.item) record.carried.emplace_back();
        record.amount = c.amount;
        record.has_amount = c.has_amount;
        // The unconditional row holds in each case, whatever the enemy carries.
        EXPECT_TRUE(passive52_applies(*enemy, always));
        EXPECT_EQ(passive52_applies(*enemy, carrying), c.holds)
            << "type " << c.type << " item " << c.item << " amount " << c.amount << "/" << int(c.has_amount);
    }
}

// The NPC turn inside a step, with hooks that record the after-move calls.
struct after_move_hooks final : step_hooks_i {
    // Notes which units were reported as moved and returns the preset answer, so a test decides
    // what the step gets back.
    int32_t after_move(step_context_t&, const moved_units_t& moved, bool, bool refresh) override {
        ++calls;
        refreshed = refresh;
        for (const auto& [unit, cell] : moved.units) ids.push_back(static_cast<int32_t>(unit->id()));
        return answer;
    }
    void update_markers(step_context_t&, unit::unit_t&, int32_t, const unit::range_limit_t&, bool, bool) override {
        ++markers;
    }
    // Returns the unit the test prepared; a null stands for a delivery that brings nobody.
    std::shared_ptr<unit::unit_t> deliver_valet(step_context_t&, const data::delivery_record_t& delivery) override {
        delivered.push_back(delivery.word5);
        return delivery_answer;
    }
    std::vector<int32_t> delivered;
    std::shared_ptr<unit::unit_t> delivery_answer;
    int32_t calls = 0, markers = 0, answer = -1;
    // Starts as true, so a test that expects false proves that the hook was really called with
    // false.
    bool refreshed = true;
    std::vector<int32_t> ids;
};

class NpcTurn : public NpcCommand {
protected:
    void SetUp() override {
        NpcCommand::SetUp();
        step_hooks_hook.emplace(&set_step_hooks, &hooks);
    }
    void TearDown() override {
        // Released before the base teardown, so the hook slot no longer refers to this fixture's
        // object while the rest is taken down.
        step_hooks_hook.reset();
        NpcCommand::TearDown();
    }
    // The snapshot holds the cells as they are now, so units have to be placed before this call,
    // and a move after it counts as movement in the turn. Successive contexts share the fixture's
    // snapshot and order list, so a new one overwrites the positions of the one before.
    step_context_t context_for(const std::shared_ptr<unit::unit_t>& commander) {
        refresh_snapshot(snapshot, battle().units);
        step_context_t c;
        c.system = &battle();
        c.orders = &list;
        c.snapshot = &snapshot;
        c.commander = commander;
        return c;
    }
    after_move_hooks hooks;
    std::optional<dunvel::scoped_hook> step_hooks_hook;
    unit_cell_snapshot_t snapshot;
    order_list_t list;
};

TEST_F(NpcTurn, IdleNpcStaysOutOfTheActedSet) {
    auto p = floor({"#######", "#P...E#", "#######"});
    step_context_t c = context_for(p.players[0]);
    // Set beforehand to tell untouched from cleared: an idle turn leaves it alone, while a move or
    // an act resets it.
    c.trigger_ran = true;
    EXPECT_EQ(npc_turn(c, p.enemies[0], 0, 2, false, true), 0) << "a plain unit is no NPC";
    EXPECT_TRUE(c.acted.empty());
    EXPECT_TRUE(c.trigger_ran);
    EXPECT_FALSE(p.enemies[0]->ai().passed);
    EXPECT_EQ(hooks.calls, 0);
    EXPECT_FALSE(c.stop);
}

TEST_F(NpcTurn, MovedNpcIsRecordedAndItsMoveSequenced) {
    auto p = floor({"########", "#P.....#", "########"});
    auto enemy = make_enemy();
    enemy->move_to(4, 1);
    enemy->ai().trail = {grid(5, 1)};
    step_context_t c = context_for(p.players[0]);
    c.trigger_ran = true;
    ASSERT_EQ(npc_turn(c, enemy, 0, 2, false, true), -1);
    EXPECT_EQ(c.acted, (std::set<int32_t>{static_cast<int32_t>(enemy->id())}));
    EXPECT_FALSE(c.trigger_ran);
    EXPECT_TRUE(enemy->ai().passed);
    // A move marks the controller as passed and moved but not as acted; an act does the reverse.
    EXPECT_TRUE(enemy->ai().moved);
    EXPECT_FALSE(enemy->ai().acted);
    EXPECT_EQ(c.current_actor.lock(), enemy);
    EXPECT_TRUE(c.last_actor.expired()) << "only an act names the last actor";
    ASSERT_EQ(hooks.calls, 1);
    EXPECT_FALSE(hooks.refreshed) << "the turn asks not to refresh the markers";
    EXPECT_EQ(hooks.ids, (std::vector<int32_t>{static_cast<int32_t>(enemy->id())}));
    EXPECT_EQ(c.marker_state, -1) << "markers still due";
    EXPECT_EQ(hooks.markers, 0) << "a move alone leaves them due";
}

TEST_F(NpcTurn, PlayerMovedOntoATrapStopsTheStep) {
    auto p = floor({"#######", "#....E#", "#######"});
    auto player = make_player();
    player->move_to(1, 1);
    trap_at(2, 1);
    // Taken while the player is still at 1,1, so the step onto the trap shows up as a difference
    // from the snapshot.
    step_context_t c = context_for(player);
    hooks.answer = 0;
    player->move_to(2, 1);  // as if pushed during the turn
    (void)npc_turn(c, p.enemies[0], 0, 2, false, true);
    EXPECT_TRUE(c.stop);
    // The enemy had the turn, but only the player is listed: movement is found by comparing cells
    // with the snapshot, not from whose turn it was.
    EXPECT_EQ(hooks.ids, (std::vector<int32_t>{static_cast<int32_t>(player->id())}));
    // A move that ends beside the trap does not stop.
    step_context_t d = context_for(player);
    // The new context took the player at 2,1 as its starting cell, so this is movement again, only
    // without a trap at its end.
    player->move_to(3, 1);
    (void)npc_turn(d, p.enemies[0], 0, 2, false, true);
    EXPECT_FALSE(d.stop);
}

// A valet whose command answers what the test sets.
struct scripted_valet {
    // The hook is a plain function and cannot capture anything, so the wanted status reaches it
    // through this static. The value survives from one test to the next, so each test that uses it
    // has to set it first.
    static int32_t& status() {
        static int32_t value = 0;
        return value;
    }
    static int32_t command(order_list_t&, act_ptr&, unit::unit_t&, unit::unit_t&, const npc_turn_args_t&) {
        return status();
    }
};

TEST_F(NpcTurn, TheStatusDecidesWhatTheControllerKeeps) {
    auto p = floor({"#######", "#P....#", "#######"});
    auto valet = make_valet(kValet, 3, 1);
    const dunvel::scoped_hook valet_command_hook(&set_valet_command, &scripted_valet::command);
    struct case_t {
        int32_t status;
        bool acted, passed, listed;
    } cases[] = {{0, false, false, false}, {3, true, false, true}, {-1, false, true, true}};
    for (const case_t& c : cases) {
        ai_t& ai = valet->ai();
        // The same valet serves all three cases, and without the reset the flags of the previous
        // one would carry over.
        ai.reset();
        // Seeded after the reset, so that the check can tell whether the turn cleared it. Status 0
        // leaves 0x05 in place, while 3 and -1 both bring it to 0.
        ai.attacked_by = 0x05;
        scripted_valet::status() = c.status;
        step_context_t context = context_for(p.players[0]);
        context.trigger_ran = true;
        EXPECT_EQ(npc_turn(context, valet, 0, 1, true, true), c.status);
        EXPECT_EQ(ai.acted, c.acted) << c.status;
        EXPECT_EQ(ai.passed, c.passed) << c.status;
        EXPECT_EQ(ai.moved, c.passed) << c.status;
        EXPECT_EQ(ai.attacked_by, c.listed ? 0u : 0x05u) << c.status;
        EXPECT_EQ(context.acted.count(static_cast<int32_t>(valet->id())), c.listed ? 1u : 0u) << c.status;
        EXPECT_EQ(context.trigger_ran, !c.listed) << c.status;
        // Status -1 is listed among those that acted in the step, yet it names no last actor; only
        // the positive status does.
        EXPECT_EQ(context.last_actor.lock(), c.acted ? valet : nullptr) << c.status;
    }
}

TEST_F(NpcTurn, APendingDeliveryIsTakenByTheNextTurn) {
    auto p = floor({"#######", "#P....#", "#######"});
    auto valet = make_valet(kValet, 3, 1);
    auto arrived = make_valet(kValet, 4, 1);
    const dunvel::scoped_hook valet_command_hook(&set_valet_command, &scripted_valet::command);
    // A positive status counts as an act, which is what makes the turn name a last actor to check.
    scripted_valet::status() = 1;
    for (const bool brings : {true, false}) {
        auto delivery = std::make_unique<data::delivery_record_t>();
        delivery->word5 = 77;
        dungeon().delivery_record = std::move(delivery);
        // The flag is set along with the record, and the turn has to clear both.
        data::dungeon_data().blob_valid = 1;
        hooks.delivered.clear();
        hooks.delivery_answer = brings ? arrived : nullptr;
        step_context_t context = context_for(p.players[0]);
        (void)npc_turn(context, valet, 0, 1, true, true);
        EXPECT_EQ(hooks.delivered, (std::vector<int32_t>{77}));
        EXPECT_FALSE(dungeon().delivery_record) << "consumed in either case";
        EXPECT_EQ(data::dungeon_data().blob_valid, 0);
        // When a unit arrives, it takes over as current actor from the valet whose turn it was;
        // otherwise the valet remains.
        const std::shared_ptr<unit::unit_t> expected = brings ? arrived : valet;
        EXPECT_EQ(context.current_actor.lock(), expected);
        EXPECT_EQ(context.last_actor.lock(), expected) << "the act is the current actor's";
        // The next turn finds none.
        hooks.delivered.clear();
        (void)npc_turn(context, valet, 0, 1, true, true);
        EXPECT_TRUE(hooks.delivered.empty());
    }
}

}  // namespace
