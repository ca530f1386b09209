// The valet command on ASCII floors: the skill-only tempo 3, untangling
// stacked valets and the scored side step with its group order, staying
// beside a target that did not move, following trails in corridors, the
// keep-away placement in rooms and corridors, the skill gates (passive 161,
// the sacrifice flag), the held-direction retry one turn later, the chain
// walks and the valet warp records, and the dispatcher's default.
#include "npc_skill_fixture.h"

#include "battle/exec/npc_chain.h"
#include "battle/exec/valet_command.h"
#include "battle/floor/valet_unit.h"
#include "battle/exec/warpable.h"
#include "data/run_records.h"

#include <gtest/gtest.h>

namespace {

using namespace npcskilltest;

constexpr int32_t kP161 = 0x30000b01;
constexpr int32_t kP52 = 0x30000b02;

class ValetCommand : public NpcSkillFixture {
protected:
    void SetUp() override {
        NpcSkillFixture::SetUp();
        data.write("btPassive", datatest::fld_file(npc_passives() + "0x30000b01 1 0 161 0 0 0 0 0 0 0 0\n"
                                                                    "0x30000b02 1 0 52 0 0 0 0 0 0 0 0\n"));
        reload_rules();
    }
    int32_t width() { return static_cast<int32_t>(battle().floor_map->map->width()); }
    int32_t grid(int32_t x, int32_t z) { return x + z * width(); }
    // A valet of the party chain, behind those made before.
    std::shared_ptr<valet_unit_t> valet_at(int32_t x, int32_t z) {
        auto v = make_valet(kValet, x, z);
        (void)battle().party.register_unit(v, {next_key++, 0}, 0);
        return v;
    }
    int32_t run(unit::unit_t& valet, npc_turn_args_t args) {
        list.clear();
        act_ptr action;
        return valet_command(list, action, valet, *battle().party.current_player_unit(), args);
    }
    static npc_turn_args_t walking() { return {0, 2, false, true, false}; }
    static std::pair<int32_t, int32_t> at(const unit::unit_t& u) { return {u.cell_area().x0, u.cell_area().z0}; }
    void trail(unit::unit_t& u, std::deque<int32_t> cells) {
        u.log().trail = std::move(cells);
        u.log().trail_changed = true;
    }

    uint32_t next_key = 1;
    order_list_t list;
};

TEST_F(ValetCommand, ChainWalksSkipDeadLeadersAndFindStackedValets) {
    fresh({"#######", "#.....#", "#######"});
    auto player = player_at(1, 1);
    auto a = valet_at(2, 1);
    auto b = valet_at(3, 1);
    auto c = valet_at(3, 1);
    EXPECT_EQ(chain_leader(*a, true, true), player);
    EXPECT_EQ(chain_leader(*c, true, true), b);
    EXPECT_EQ(chain_follower(*a), b);
    EXPECT_EQ(chain_follower(*c), nullptr);
    EXPECT_EQ(collect_stacked_valets(battle(), *c), (std::vector<std::shared_ptr<unit::unit_t>>{b}));
    EXPECT_TRUE(collect_stacked_valets(battle(), *b).empty()) << "only valets ahead count";
    b->move_to(2, 1);
    c->move_to(2, 1);
    EXPECT_EQ(collect_stacked_valets(battle(), *c), (std::vector<std::shared_ptr<unit::unit_t>>{b, a}))
        << "nearest first";
}

TEST_F(ValetCommand, WarpRecordsLeadToTheKeptCellsOrTheLeader) {
    fresh({"#######", "#.....#", "#######"});
    auto player = player_at(1, 1);
    auto a = valet_at(4, 1);
    auto b = valet_at(5, 1);
    a->set_dir(6);
    b->set_dir(2);
    data::dungeon2_data_t& record = data::dungeon2_data();
    // Nothing kept for the leader's kind: its own anchor and facing.
    warpable_t w = warpable_t::warpable_t_b(a, b);
    EXPECT_EQ(w.first.x, 5);
    EXPECT_EQ(w.first.direction, 2);
    EXPECT_EQ(w.second.x, 4);
    EXPECT_EQ(w.second.direction, 6);
    EXPECT_EQ(w.target, a);
    EXPECT_EQ(w.npc.lock(), b);
    EXPECT_EQ(w.unrestricted, 0);
    EXPECT_EQ(w.active, 1);
    // A kept cell of the leader's kind; one off the floor names no cell.
    record.id_map[rec_i32(a->info(), 0)] = {static_cast<uint32_t>(grid(2, 1)), 4};
    w = warpable_t::warpable_t_b(a, b);
    EXPECT_EQ(w.second.x, 2);
    EXPECT_EQ(w.second.y, 1);
    EXPECT_EQ(w.second.direction, 4);
    record.id_map[rec_i32(a->info(), 0)] = {0xFFFFFFFFu, 4};
    w = warpable_t::warpable_t_b(a, b);
    EXPECT_EQ(w.second.x, INT32_MIN);
    // The player's kept cell.
    record.value3 = static_cast<uint32_t>(grid(3, 1));
    record.value4 = 7;
    w = warpable_t::warpable_t_c(player, b);
    EXPECT_EQ(w.second.x, 3);
    EXPECT_EQ(w.second.direction, 7);
    EXPECT_EQ(w.target, player);
}

TEST_F(ValetCommand, TempoThreeNeverMoves) {
    struct case_t {
        const char* name;
        bool skill_first, follow, leader_valet, listed, counter_moved;
    } cases[] = {
        {"no skill first", false, false, true, true, true},
        {"follow set", true, true, true, true, true},
        {"the player leads", true, false, false, true, true},
        {"leader not listed", true, false, true, false, true},
        {"counter not moved", true, false, true, true, false},
        {"special use, nothing to use", true, false, true, true, true},
    };
    for (const case_t& c : cases) {
        fresh({"##########", "#........#", "##########"});
        player_at(1, 1);
        std::shared_ptr<valet_unit_t> leader;
        if (c.leader_valet) leader = valet_at(2, 1);
        auto v = valet_at(8, 1);
        data::dungeon2_data_t& record = data::dungeon2_data();
        record.id_map.clear();
        if (c.listed && leader) record.id_map[rec_i32(leader->info(), 0)] = {0xFFFFFFFFu, -1};
        record.value5 = 5;
        v->ai().warp_counter_b = c.counter_moved ? 4 : 5;
        trail(*battle().party.current_player_unit(), {grid(1, 1), grid(2, 1), grid(3, 1)});
        if (leader) trail(*leader, {grid(2, 1), grid(3, 1)});
        EXPECT_EQ(run(*v, {0, 3, c.skill_first, true, c.follow}), 0) << c.name;
        EXPECT_EQ(at(*v), std::make_pair(8, 1)) << c.name;
        EXPECT_TRUE(list.empty()) << c.name;
        // The same valet at tempo 2 follows the trail.
        EXPECT_EQ(run(*v, walking()), -1) << c.name;
    }
}

TEST_F(ValetCommand, CorridorValetWalksTheTrailOfTheUnitsAhead) {
    fresh({"##########", "#........#", "##########"});
    auto player = player_at(1, 1);
    auto a = valet_at(4, 1);
    auto b = valet_at(8, 1);
    // The leader's trail is empty: the search goes on up the chain to the player's.
    trail(*player, {grid(1, 1), grid(2, 1)});
    a->log().trail_changed = true;
    EXPECT_EQ(run(*b, walking()), -1);
    EXPECT_EQ(at(*b), std::make_pair(7, 1));
    // Without any trail a corridor valet stays (only a room valet approaches).
    player->log().trail.clear();
    EXPECT_EQ(run(*b, walking()), 0);
    EXPECT_EQ(at(*b), std::make_pair(7, 1));
}

TEST_F(ValetCommand, StackedValetRetracesTheTrailOfTheUnitOnItsCell) {
    fresh({"#########", "#.......#", "#########"});
    auto player = player_at(5, 1);
    auto a = valet_at(3, 1);
    auto b = valet_at(3, 1);
    trail(*player, {grid(5, 1), grid(4, 1)});
    // A came from the west: B takes the cell A left.
    trail(*a, {grid(3, 1), grid(2, 1)});
    EXPECT_EQ(run(*b, walking()), -1);
    EXPECT_EQ(at(*b), std::make_pair(2, 1));
    // A's trail unchanged: B steps aside, the only free way being west.
    b->move_to(3, 1);
    a->log().trail_changed = false;
    player->move_to(4, 1);
    EXPECT_EQ(run(*b, walking()), -1);
    EXPECT_EQ(at(*b), std::make_pair(2, 1));
}

TEST_F(ValetCommand, SideStepPrefersCellsByTheLeaderAndTheFollowerInGroupOrder) {
    struct case_t {
        int32_t facing;
        bool follower;
        bool (*expect)(int32_t dx, int32_t dy);
    } cases[] = {
        // With a follower two cells east, the three eastern cells score highest;
        // an odd facing takes a diagonal, an even facing reverses the group: east.
        {1, true, [](int32_t dx, int32_t dy) { return dx == 1 && dy != 0; }},
        {2, true, [](int32_t dx, int32_t dy) { return dx == 1 && dy == 0; }},
        // Without one, all eight tie.
        {3, false, [](int32_t dx, int32_t dy) { return dx != 0 && dy != 0; }},
        {4, false, [](int32_t dx, int32_t dy) { return (dx == 0) != (dy == 0); }},
    };
    for (const case_t& c : cases)
        for (uint64_t seed = 1; seed <= 8; ++seed) {
            fresh({"#########", "#0000000#", "#0000000#", "#0000000#", "#########"});
            auto player = player_at(3, 2);
            player->set_dir(c.facing);
            auto v = valet_at(3, 2);
            if (c.follower) valet_at(5, 2);
            v->ai().rng.set_state(0x9E3779B97F4A7C15ull * seed);
            ASSERT_EQ(run(*v, walking()), -1);
            const int32_t dx = v->cell_area().x0 - 3, dy = v->cell_area().z0 - 2;
            EXPECT_TRUE(c.expect(dx, dy)) << "facing " << c.facing << " seed " << seed << ": " << dx << "," << dy;
        }
}

TEST_F(ValetCommand, TouchingValetStaysWhileItsTargetStandsStill) {
    struct case_t {
        bool trail_changed;
        int32_t phase;
        int32_t result;  // -1: the turn went to following the trail
    } cases[] = {
        {false, 0, 0},
        {true, 2, 0},  // phase 2 always stays
        {true, 0, -1},
    };
    for (const case_t& c : cases) {
        fresh({"#########", "#.......#", "#########"});
        auto player = player_at(4, 1);
        auto v = valet_at(3, 1);
        // The player came from the east.
        player->log().trail = {grid(4, 1), grid(5, 1), grid(6, 1)};
        player->log().trail_changed = c.trail_changed;
        npc_turn_args_t args = walking();
        args.phase = c.phase;
        EXPECT_EQ(run(*v, args), c.result) << c.trail_changed << " " << c.phase;
        EXPECT_EQ(at(*v), std::make_pair(3, 1)) << "beside the player already";
    }
}

TEST_F(ValetCommand, CautiousValetKeepsAwayOnlyOrthogonallyInCorridors) {
    struct case_t {
        char cell;
        std::pair<int32_t, int32_t> expected;
    } cases[] = {
        // In a room the cell touching the player farthest from the enemy: south-east.
        {'0', {4, 3}},
        // In a corridor only a cell sharing the player's row or column counts: none, so it stays.
        {'.', {3, 2}},
    };
    for (const case_t& c : cases) {
        const std::string row = "#" + std::string(7, c.cell) + "#";
        fresh({"#########", row, row, row, "#########"});
        player_at(4, 2);
        auto v = plain(kValetSide, 3, 2);
        grant(*v, kP52);
        plain(kEnemySide, 1, 1, kFoe);
        EXPECT_EQ(run(*v, walking()), c.expected == std::make_pair(3, 2) ? 0 : -1) << c.cell;
        EXPECT_EQ(at(*v), c.expected) << c.cell;
    }
}

TEST_F(ValetCommand, KeepAwayTakesTheRecordFarthestFromLivingEnemies) {
    fresh({"#########", "#0000000#", "#0000000#", "#0000000#", "#########"});
    auto player = player_at(6, 3);
    auto v = valet_at(4, 2);
    auto enemy = plain(kEnemySide, 1, 2, kFoe);
    std::vector<keep_away_record_t> records;
    push_keep_away_record(records, 6, FLT_MAX, 3.0f, 2.0f);
    push_keep_away_record(records, 2, FLT_MAX, 5.0f, 2.0f);
    push_keep_away_record(records, -1, FLT_MAX, 4.0f, 2.0f);
    EXPECT_TRUE(npc_keep_away(list, *v, 0, records));
    EXPECT_EQ(at(*v), std::make_pair(5, 2));
    // Staying is best when the enemy stands beyond the step.
    v->move_to(4, 2);
    enemy->move_to(7, 2);
    records.clear();
    push_keep_away_record(records, 2, FLT_MAX, 5.0f, 2.0f);
    push_keep_away_record(records, -1, FLT_MAX, 4.0f, 2.0f);
    EXPECT_FALSE(npc_keep_away(list, *v, 0, records));
    EXPECT_EQ(at(*v), std::make_pair(4, 2));
    // No records: nothing to choose.
    std::vector<keep_away_record_t> none;
    EXPECT_FALSE(npc_keep_away(list, *v, 0, none));
}

TEST_F(ValetCommand, SkillGatesPassive161AndTheSacrificeFlag) {
    struct case_t {
        const char* name;
        bool p161, sacrifice;
        bool used;
    } cases[] = {
        {"plain", false, false, true},
        {"passive 161", true, false, false},
        {"sacrifice", false, true, false},
    };
    for (const case_t& c : cases) {
        fresh({"#########", "#0000000#", "#0000000#", "#0000000#", "#########"});
        player_at(3, 2);
        auto v = plain(kValetSide, 4, 2);
        plain(kEnemySide, 7, 3, kFoe);  // in sight: a valet uses skills only then
        master({{kSmall, {{kAid1, 100}}}});
        if (c.p161) grant(*v, kP161);
        battle().field_state.general8 = c.sacrifice ? -1 : 0;
        const int32_t result = run(*v, {0, 2, true, true, false});
        EXPECT_EQ(result > 0, c.used) << c.name;
        EXPECT_EQ(!npc_hooks.probes().empty(), c.used) << c.name;
        npc_hooks.events.clear();
    }
    battle().field_state.general8 = 0;
}

TEST_F(ValetCommand, RhythmSkillStampsTheCounters) {
    fresh({"#########", "#0000000#", "#0000000#", "#0000000#", "#########"});
    player_at(3, 2);
    auto v = plain(kValetSide, 4, 2);
    plain(kEnemySide, 7, 3, kFoe);
    master({{kSmall, {{kAid1, 100}}}});
    data::dungeon2_data_t& record = data::dungeon2_data();
    record.flag = 1;
    record.value2 = 7;
    record.value5 = 9;
    ASSERT_GT(run(*v, {0, 2, true, true, false}), 0);
    EXPECT_EQ(v->ai().warp_counter_a, 7);
    EXPECT_EQ(v->ai().warp_counter_b, 9);
}

TEST_F(ValetCommand, HeldDirectionRetryComesOneEnemyTurnLater) {
    struct case_t {
        int32_t held_turn_offset;  // held_turn = enemy turn + offset
        int32_t tempo;
        bool used;
    } cases[] = {
        {-1, 2, true},   // held in the turn before: retried
        {0, 2, false},   // the enemy's rule (same turn) is not the valet's
        {-1, 1, false},  // only at tempo 2
    };
    for (const case_t& c : cases) {
        fresh({"#########", "#0000000#", "#0000000#", "#0000000#", "####a####", "####.####", "#########"});
        player_at(1, 1);
        auto v = plain(kValetSide, 4, 3);
        plain(kEnemySide, 4, 5, kFoe);  // in sight, outside the room: out of reach
        // An attack that only a fixed aim uses: no search finds a target for it.
        master({{kSmall, {{kBlindAtk, 100}}}});
        battle().turn.enemy = 10;
        v->ai().held_turn = 10 + c.held_turn_offset;
        v->ai().held_direction = 2;
        const int32_t result = run(*v, {0, c.tempo, true, true, false});
        EXPECT_EQ(result > 0, c.used) << c.held_turn_offset << " tempo " << c.tempo;
        if (c.used) {
            EXPECT_EQ(v->dir(), 2);
        }
        npc_hooks.events.clear();
    }
}

TEST_F(ValetCommand, DispatcherSendsValetsToTheValetCommandByDefault) {
    fresh({"##########", "#........#", "##########"});
    auto player = player_at(1, 1);
    auto v = valet_at(8, 1);
    trail(*player, {grid(1, 1), grid(2, 1)});
    act_ptr action;
    EXPECT_EQ(npc_command(list, action, *v, *player, walking()), -1);
    EXPECT_EQ(at(*v), std::make_pair(7, 1));
    // A registered command replaces it; none leaves valets idle.
    const valet_command_fn previous = set_valet_command(nullptr);
    EXPECT_EQ(npc_command(list, action, *v, *player, walking()), 0);
    EXPECT_EQ(at(*v), std::make_pair(7, 1));
    EXPECT_EQ(set_valet_command(previous), nullptr);
}

}  // namespace
