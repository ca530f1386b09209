/*
 * Checks what a unit's turn changes on the battle floor and how hidden units decide whether to
 * react. The fixture adds unit and passive records and a 20 by 20 floor; the tests then set
 * counters, conditions and positions by hand in the shared battle system. One group calls
 * advance_conditions and reads its result beside the trap index, field state and unit flags. The
 * other calls reaction or reaction_weight, whose answers turn on distance, the enemy turn counter
 * and held passives. Repeated calls on one unit build on the state left by the call before, so
 * their order matters.
 */
#include "unit_kinds_fixture.h"

#include "battle/floor/lower.h"
#include "battle/floor/unit_controllers.h"
#include "battle/system/battle_blob.h"
#include "engine/hook_slot.h"

#include <climits>

namespace unittest {
namespace {

constexpr int32_t kTrap = 80;
constexpr int32_t kHiddenEnemy = 90;  // passive 91
constexpr int32_t kHiddenValet = 91;  // passive 91 twice (0.5 and 0.25)
constexpr int32_t kLatchEnemy = 92;   // passive 28
constexpr uint32_t kRepeatCondition = 0x24000010;  // grants passive 27
constexpr uint32_t kPlayer29Condition = 0x24000011;  // grants passive 29

class UnitTurn : public KindFixture {
protected:
    // The base rows are kept because the tests also use kinds defined outside this fixture, such
    // as kEnemy.
    std::string unit_rows() const override {
        return KindFixture::unit_rows() + kind_row(kTrap, 3, 0, 0) + kind_row(kHiddenEnemy, 1, 0, 10) +
               kind_row(kHiddenValet, 1, 0, 10) + kind_row(kLatchEnemy, 1, 0, 10);
    }
    // A row's source is either a unit record or a condition. The two condition rows carry level 1,
    // matching the 1 that hold() gives make_held_condition.
    std::string passive_rows() const override {
        return R"(
            # source    level required kind target second third a    b    flags
            90          0     0        91   0      0      0     0.75 0    0
            91          0     0        91   0      0      0     0.5  0    0
            91          0     0        91   0      0      0     0.25 0    0
            92          0     0        28   0      0      0     0    0    0
            0x24000010  1     0        27   0      0      0     0    0    0
            0x24000011  1     0        29   0      0      0     0    0    0
        )";
    }
    void SetUp() override {
        KindFixture::SetUp();
        ASSERT_TRUE(battle().floor.load_sized_stratum(20, 20, "plain", 0, false));
        data::status_data().parsed().hp = 30;
    }

    // The caller shares ownership with the index, so a test can still read a trap's count after
    // the trap has expired and left the index.
    std::shared_ptr<ltrap_t> add_trap(int32_t x, int32_t remaining) {
        ltrap_init_t init;
        init.system = &battle();
        init.id = take_object_id(counter);
        init.info = info::find_unitinf(kTrap);
        init.x = x;
        init.z = 1;
        init.remaining = remaining;
        auto trap = std::make_shared<ltrap_t>(init);
        EXPECT_TRUE(battle().lowers.insert(trap));
        return trap;
    }
    // Hands the result over as its derived type. The cast comes before release(), and release()
    // before the new pointer is built, so that two unique_ptrs never own the same object.
    std::unique_ptr<advance_conditions_result_ex> advance(player_unit_t& player) {
        std::unique_ptr<advance_conditions_result_t> result = player.advance_conditions();
        auto* ex = dynamic_cast<advance_conditions_result_ex*>(result.get());
        EXPECT_NE(ex, nullptr);
        (void)result.release();
        return std::unique_ptr<advance_conditions_result_ex>(ex);
    }
    // Hiding is confirmed here, so that a later reaction of 0 cannot be put down to a failed
    // set-up.
    std::shared_ptr<enemy_unit_t> hidden_enemy(int32_t x) {
        auto enemy = make_enemy(kHiddenEnemy);
        enemy->move_to(x, 0);
        enemy->ai().hidden = true;
        EXPECT_TRUE(enemy->is_hidden());
        return enemy;
    }
    // The condition goes straight into the unit's list, so the caches are dropped afterwards;
    // passive checks made next must see the new entry.
    static void hold(unit_t& unit, uint32_t condition) {
        data::insert_condition(*unit.condition_passives_mut(), data::make_held_condition(condition, 1, 100.0));
        unit.invalidate_caches();
    }
};

TEST_F(UnitTurn, TrapsCountDownOnThePlayersTurn) {
    auto player = make_player();
    struct case_t {
        int32_t remaining;
        int32_t after;
        // A count that is 0 or less after the step expires: 1 becomes 0 and goes, 3 becomes 2 and
        // stays. INT_MIN expires without being lowered, as one less would overflow, and
        // kUnlimitedTriggers neither moves nor expires.
        bool expired;
    } cases[] = {{1, 0, true}, {0, -1, true}, {-4, -5, true}, {INT_MIN, INT_MIN, true}, {3, 2, false},
                 {kUnlimitedTriggers, kUnlimitedTriggers, false}};
    std::vector<std::shared_ptr<ltrap_t>> traps;
    // The x position comes from the list's size before the push, which spreads the traps over x 1
    // to 6.
    for (const case_t& c : cases) traps.push_back(add_trap(static_cast<int32_t>(traps.size()) + 1, c.remaining));
    // Read after the insertions, so that a difference later can come only from the turn itself.
    const uint32_t version = battle().lowers.version();

    const auto result = advance(*player);
    EXPECT_TRUE(result->traps_expired);
    EXPECT_EQ(result->expired_traps.size(), 4u);
    ASSERT_EQ(result->counting_traps.size(), 1u);
    // The trap that went from 3 to 2 is listed as counting. The unlimited one is in neither list,
    // though both remain in the index.
    EXPECT_EQ(result->counting_traps[0], traps[4]);
    for (size_t i = 0; i < traps.size(); ++i) EXPECT_EQ(traps[i]->remaining, cases[i].after) << i;
    EXPECT_EQ(battle().lowers.entries().size(), 2u) << "expired traps leave the index";
    EXPECT_NE(battle().lowers.version(), version);
}

TEST_F(UnitTurn, TimeStopHoldsTrapsButNotTimedConditions) {
    auto player = make_player();
    auto trap = add_trap(1, 1);
    system_t& s = battle();
    s.field_state.time_stop = std::make_unique<field_state_t::time_stop_t>();
    // Each pair is a turn count and its flag bits. Those at 0 run out on the next advance, while
    // the middle one drops from 2 to 1.
    s.field_state.pairs = {{0, 0x1}, {2, 0x2}, {0, 0x4}};
    s.field_state.b(1) = 0x10;
    merge_flags(s.field_state);
    data::set_ivalue(32, 7);

    const auto result = advance(*player);
    EXPECT_EQ(trap->remaining, 1) << "held while time stands still";
    EXPECT_FALSE(result->traps_expired);
    EXPECT_EQ(s.turn.time_stop, 1u);
    EXPECT_EQ(s.turn.extra, 1u);
    EXPECT_EQ(data::ivalue(32), 8);
    EXPECT_TRUE(result->floor_conditions_expired);
    // 0x7 is 0x1, 0x2 and 0x4 together, so it includes the bit of the pair that survives.
    EXPECT_EQ(result->expired_flags, 0x7u) << "every pair as it stood when the first ran out";
    ASSERT_EQ(s.field_state.pairs.size(), 1u);
    EXPECT_EQ(s.field_state.pairs[0].turns, 1);
    // 0x12 is the 0x10 set by hand plus the surviving pair's 0x2; the bits 0x1 and 0x4 are gone.
    EXPECT_EQ(s.field_state.b(0), 0x12u) << "merged again";

    s.field_state.time_stop.reset();
    // With time moving again the trap's held 1 falls to 0 and it expires. The last pair starts
    // this turn at 1, and a pair goes only when its count is already 0, so no flags are reported.
    const auto next = advance(*player);
    EXPECT_EQ(s.turn.time_stop, 1u);
    EXPECT_TRUE(next->traps_expired);
    EXPECT_FALSE(next->floor_conditions_expired);
    EXPECT_EQ(next->expired_flags, 0u);
}

TEST_F(UnitTurn, ControllerWordAndRepeatFlagAlternate) {
    auto enemy = make_enemy(kLatchEnemy);
    const int32_t r = enemy->passive28_check();
    ASSERT_NE(r, 0);
    std::vector<int32_t> words;
    // The word alternates between r and 0, so an odd number of turns ends on r, which keep_latch
    // then returns.
    for (int i = 0; i < 3; ++i) {
        (void)enemy->advance_conditions();
        words.push_back(enemy->log().rest);
    }
    EXPECT_EQ(words, (std::vector<int32_t>{r, 0, r}));
    EXPECT_EQ(enemy->keep_latch(), r) << "kept under passive 28";

    auto plain = make_enemy(kEnemy);
    plain->log().rest = 3;
    (void)plain->advance_conditions();
    EXPECT_EQ(plain->log().rest, 0) << "without passive 28";

    auto player = make_player();
    std::vector<int> repeats;
    for (int i = 0; i < 2; ++i) {
        (void)advance(*player);
        repeats.push_back(player->pc().quick_phase);
    }
    EXPECT_EQ(repeats, (std::vector<int>{0, 0})) << "no passive 27";
    // The two turns before this left the phase at 0, so the first turn under the condition sets it
    // to 1 and the third does so again.
    hold(*player, kRepeatCondition);
    ASSERT_NE(player->passive27_check(), 0);
    repeats.clear();
    for (int i = 0; i < 3; ++i) {
        (void)advance(*player);
        repeats.push_back(player->pc().quick_phase);
    }
    EXPECT_EQ(repeats, (std::vector<int>{1, 0, 1}));
    EXPECT_TRUE(player->take_repeat()) << "kept under passive 27";
}

// Four steps is near enough to give 1 and stamp the current enemy turn. At five steps the answer
// depends on the gap since the last sighting: 5 - 3 = 2 gives 2, while 5 - 4 = 1 gives 0 unless
// the call is forced.
TEST_F(UnitTurn, HiddenEnemyWatchesForThePlayer) {
    auto player = make_player();
    system_t& s = battle();
    s.turn.enemy = 5;
    auto near = hidden_enemy(4);  // four steps
    EXPECT_EQ(near->reaction(0), 1);
    EXPECT_EQ(near->ai().last_seen_turn, 5u);

    auto far = hidden_enemy(5);  // five steps
    far->ai().last_seen_turn = 3;
    EXPECT_EQ(far->reaction(0), 2) << "last seen two enemy turns ago";
    far->ai().last_seen_turn = 4;
    EXPECT_EQ(far->reaction(0), 0) << "seen last turn";
    EXPECT_EQ(far->reaction(1), 2) << "forced";

    near->ai().hidden = false;
    EXPECT_EQ(near->reaction(0), 0) << "not hidden";
}

TEST_F(UnitTurn, EarlyReactionsWaitForTheDriver) {
    auto player = make_player();
    auto driver = std::make_shared<dunvel::testing::fake_main>();
    // A busy driver makes the reaction return 0 and queue the unit. A pending request bypasses
    // that wait, and is cleared together with the queue entry.
    driver->is_idle = false;
    system_t& s = battle();
    s.driver = driver;
    s.turn.enemy = 1;
    auto enemy = hidden_enemy(1);
    EXPECT_EQ(enemy->reaction(0), 0);
    EXPECT_EQ(s.party.reacting_units.count(static_cast<int32_t>(enemy->id())), 1u) << "listed among the reacting units";

    enemy->reaction_pending = 1;
    EXPECT_EQ(enemy->reaction(0), 1) << "a wake request looks at once";
    EXPECT_EQ(enemy->reaction_pending, 0);
    EXPECT_EQ(s.party.reacting_units.count(static_cast<int32_t>(enemy->id())), 0u);
}

TEST_F(UnitTurn, HiddenCompanionTakesTheNextTargetInIdOrder) {
    auto player = make_player();
    auto valet = make_valet(kHiddenValet, 0, 0);
    valet->ai().hidden = true;
    ASSERT_TRUE(valet->is_hidden());
    auto first = make_enemy(kEnemy);
    first->move_to(2, 0);
    auto second = make_enemy(kEnemy);
    second->move_to(3, 0);
    battle().turn.enemy = 4;

    EXPECT_EQ(valet->reaction(0), 1);
    EXPECT_EQ(valet->reaction_target.lock(), first);
    // The test still holds the first enemy, so the remembered reference could still be locked; it
    // is the loss of hit points that moves the valet on to the second.
    ASSERT_FALSE(first->set_hp(0.0, false));
    EXPECT_EQ(valet->reaction(0), 1);
    EXPECT_EQ(valet->reaction_target.lock(), second) << "the remembered target died";
}

TEST_F(UnitTurn, HiddenCompanionWeight) {
    auto player = make_player();
    auto valet = make_valet(kHiddenValet, 0, 0);
    EXPECT_EQ(valet->reaction_weight(), 0.0) << "not hidden";
    valet->ai().hidden = true;
    // Of the kind's two passive 91 values, 0.5 and 0.25, the result is the larger; adding them
    // would give 0.75.
    EXPECT_DOUBLE_EQ(valet->reaction_weight(), 0.5);
    hold(*player, kPlayer29Condition);
    EXPECT_EQ(valet->reaction_weight(), 0.0) << "the player holds passive 29";
}

TEST_F(UnitTurn, AreaDistanceGoesThroughTheRulesSeam) {
    // The distance counts steps from cell 0 to cell 4; the gap between the edges 1 and 4 would be
    // 3. Overlapping areas give 0.
    EXPECT_EQ(dunvel::battle::unit::area_distance(rect_t{0, 0, 1, 1}, rect_t{4, 0, 5, 1}), 4);
    EXPECT_EQ(dunvel::battle::unit::area_distance(rect_t{0, 0, 2, 2}, rect_t{1, 1, 3, 3}), 0);
    // Static, so that the lambda can reach it without a capture.
    static int calls = 0;
    const dunvel::scoped_hook area_distance_hook(&set_area_distance, [](const rect_t&, const rect_t&) {
        ++calls;
        return 99;
    });
    auto player = make_player();
    battle().turn.enemy = 3;
    auto enemy = hidden_enemy(1);
    // One step away would normally give 1. The replaced distance of 99 puts the player out of
    // range, and the answer becomes 2 after a single distance query.
    EXPECT_EQ(enemy->reaction(0), 2);
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace unittest
