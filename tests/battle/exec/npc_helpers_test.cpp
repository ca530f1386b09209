// The warp state, the command's passive flags, the conditional passive
// sets, the weighted byte draw and the fitness memo.
#include "npc_skill_fixture.h"

#include "battle/exec/npc_helpers.h"
#include "battle/exec/warpable.h"
#include "data/dungeon_body.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace {

using namespace npcskilltest;

// Calls the helpers behind an NPC's choice of skill and target directly, on small hand-placed
// units whose passives come from grant and whose skill lists come from master. Several helpers
// keep state between calls, in a warp state, a controller, a memo or a cache, so the order of
// calls inside a test matters: a later call with changed arguments shows whether the stored answer
// is reused. Where chance is involved, the generator's state is compared before and after, so a
// needless draw fails as surely as a wrong result. The filters are judged by the end iterator they
// return and by what lies before it.
class NpcHelpers : public NpcSkillFixture {};

// ---- Warp state and command passives ----

TEST_F(NpcHelpers, AFreshWarpStateAllowsEverySkillAndMakesNoSolver) {
    warpable_t warp;
    auto unit = plain(kEnemySide, 2, 2);
    // A true answer means the skill may be used, the reverse of what the name suggests. A fresh
    // state gives it even for an empty record.
    EXPECT_TRUE(warp.is_blocked(*unit, skill(kAid1)));
    EXPECT_TRUE(warp.is_blocked(*unit, info::skillinf_t{}));
    EXPECT_EQ(warp.solver(), nullptr);
    master({{kSmall, {{kAid1, 100}, {kStrike, 100}}}});
    std::vector<unit::skill_entry_t> list = unit->skill_list().entries;
    warp.filter_skills(*unit, list);
    EXPECT_EQ(list.size(), 2u);

    // The list filtered above is reused: now it shrinks in place from two entries to one, and
    // is_blocked has to agree with the filter about both skills.
    warp.active = 1;
    warp.unrestricted = 0;
    warp.filter_skills(*unit, list);
    ASSERT_EQ(list.size(), 1u);  // only byte 84 bit 5 stays
    EXPECT_EQ(list.front().row->skill_id, kStrike);
    EXPECT_FALSE(warp.is_blocked(*unit, skill(kAid1)));
    EXPECT_TRUE(warp.is_blocked(*unit, skill(kStrike)));
}

TEST_F(NpcHelpers, TheSolverIsKeptWhileHeld) {
    auto unit = plain(kEnemySide, 2, 2);
    warpable_t warp;
    warp.active = 1;
    warp.npc = unit;
    std::shared_ptr<warping_t> first = warp.solver();
    ASSERT_NE(first, nullptr);
    // While first holds the solver, a second call hands back the same object and adds no further
    // record to the unit.
    EXPECT_EQ(warp.solver(), first);
    EXPECT_EQ(unit->warp_records.size(), 1u);
    // Letting go of the solver must not leave the state without one: the next call has to supply a
    // solver again, with the record count still 1 and not 2.
    first.reset();
    EXPECT_NE(warp.solver(), nullptr);
    EXPECT_EQ(unit->warp_records.size(), 1u);  // the expired record made room
}

TEST_F(NpcHelpers, CommandPassivesByTheChanceOfConfigurationThirtyOne) {
    auto enemy = plain(kEnemySide, 2, 2);
    grant(*enemy, kP26);
    grant(*enemy, kP132);
    use_t use(skill(kStrike), 0, 0, {}, false);
    data::dungeon_body_t* body = data::dungeon_data().parsed();
    ASSERT_NE(body, nullptr);
    struct case_t {
        double chance;
        uint8_t confused;
        bool draws;
    } const cases[] = {{1.0, 1, false}, {3.0, 1, false}, {0.0, 0, false}, {-1.0, 0, false}};
    // A chance of 1.0 or more is certain and one of 0.0 or less is impossible, so none of the four
    // cases may touch the generator. The chance decides flags[1] alone; flags[0] is 1 throughout.
    for (const case_t& c : cases) {
        configure({{31, c.chance}});
        // This is a copy of the generator, taken before the call, so that a draw shows up as a
        // difference in state.
        const auto before = body->uniform;
        const command_passives_t flags = command_passives_of(*enemy, use);
        EXPECT_EQ(flags.flags[0], 1);
        EXPECT_EQ(flags.flags[1], c.confused) << c.chance;
        EXPECT_EQ(body->uniform.state() != before.state(), c.draws) << c.chance;
    }
    // A party member using an item gets neither flag.
    auto member = plain(kPlayerSide, 3, 3);
    grant(*member, kP26);
    grant(*member, kP132);
    use_t item_use(skill(kStrike), 0, 0, {}, false);
    // The second record is what makes this use an item use; the first record and the granted
    // passives match the enemy's.
    item_use.second_record = skill(kAid1);
    const command_passives_t none = command_passives_of(*member, item_use);
    EXPECT_EQ(none.flags[0], 0);
    EXPECT_EQ(none.flags[1], 0);
}

// ---- Conditional passives ----

TEST_F(NpcHelpers, ConditionalPassiveSets) {
    // Kind 87 with flag E clear and id A not held: id B is added.
    auto plain_enemy = plain(kEnemySide, 2, 2);
    grant(*plain_enemy, kP87);
    grant(*plain_enemy, kP117);  // not read without the reserve bit
    conditional_sets_t sets = evaluate_conditional_passives(*plain_enemy);
    EXPECT_EQ(sets.added, std::set<int32_t>{kAid1});
    EXPECT_TRUE(sets.excluded.empty());

    // Kind 117 with the band (0.5, 1.0] for a reserve unit.
    auto reserve = plain(kEnemySide | kReserveEnemy, 3, 3);
    grant(*reserve, kP117);
    // The value 5.0 falls outside the band and excludes the passive, while 10.0 below falls inside
    // it and excludes nothing.
    reserve->hp_value = 5.0;
    EXPECT_EQ(evaluate_conditional_passives(*reserve).excluded, std::set<int32_t>{kP117});
    reserve->hp_value = 10.0;
    EXPECT_TRUE(evaluate_conditional_passives(*reserve).excluded.empty());

    // Kind 122 with the side flag set: 1.0 without a draw, 0.0 never, 0.3
    // drawn once and kept.
    auto roller = plain(kEnemySide | kReserveEnemy, 4, 4);
    for (const int32_t source : {kP122Sure, kP122Never, kP122Third}) grant(*roller, source);
    ai_t& ai = roller->ai();
    ai.passive_allow = {1, 1};
    const auto rng = ai.rng;
    const conditional_sets_t first = evaluate_conditional_passives(*roller);
    // Only the certain and the impossible source have a result that can be stated here. The
    // outcome of the 0.3 draw depends on the generator, so it is checked through the changed state
    // and the repeat below.
    EXPECT_TRUE(first.excluded.contains(kAid2));
    EXPECT_FALSE(first.excluded.contains(kAid3));
    EXPECT_NE(ai.rng.state(), rng.state());
    ASSERT_TRUE(ai.passive_decisions.contains(kSure7));
    const auto after = ai.rng;
    // The second evaluation must find the decision already stored: the same ids are excluded and
    // the generator stands still. A fresh roll each time would let a passive flicker between
    // evaluations.
    const conditional_sets_t second = evaluate_conditional_passives(*roller);
    EXPECT_EQ(second.excluded, first.excluded);
    EXPECT_EQ(ai.rng.state(), after.state());

    // Without any of the kinds: empty sets, an unchanged list.
    auto bare = plain(kEnemySide, 5, 5);
    master({{kSmall, {{kAid1, 100}, {kAid2, 100}}}});
    std::vector<unit::skill_entry_t> list = bare->skill_list().entries;
    conditional_passives_for_skills(*bare, list);
    EXPECT_EQ(list.size(), 2u);
}

TEST_F(NpcHelpers, AddedSkillsLeaveAnNpcListOnlyWhenItsControllerHoldsThem) {
    master({{kSmall, {{kAid1, 100}, {kAid2, 100}}}});
    auto npc = plain(kEnemySide, 2, 2);
    grant(*npc, kP87);
    (void)npc->ai();
    std::vector<unit::skill_entry_t> list = npc->skill_list().entries;
    conditional_passives_for_skills(*npc, list);
    // The evaluation alone does not shorten the list: kAid1 counts as added, but the controller
    // does not hold it yet.
    EXPECT_EQ(list.size(), 2u);
    conditional_passives(*npc);  // the controller takes the added id
    // The third argument selects which sense is asked for. With kAid1 held as an added id, 1 and 0
    // answer true and -1 answers false.
    EXPECT_TRUE(npc_ai_flag(*npc, kAid1, 1));
    EXPECT_FALSE(npc_ai_flag(*npc, kAid1, -1));
    EXPECT_TRUE(npc_ai_flag(*npc, kAid1, 0));
    // This is the same call on the same list as before; only the controller's state has changed,
    // and now kAid1 is removed.
    conditional_passives_for_skills(*npc, list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.front().row->skill_id, kAid2);
}

// ---- Weighted byte draw and fitness memo ----

TEST(NpcChoiceHelpers, WeightedByteRowsWithoutWeightGoWithoutADraw) {
    Xorshift::xorshift_t<64> rng(99u);
    choice_memory_t memory;
    // The weights 0.0 and -1.0 drop out, which leaves the row of weight 2.0 as the sole candidate,
    // so its byte 3 is returned without a draw.
    EXPECT_EQ(pick_weighted_byte(&memory, {{0.0, 1}, {-1.0, 2}, {2.0, 3}}, 9, rng), 3);
    // With no rows the fallback 9 comes back, and a null memory is accepted.
    EXPECT_EQ(pick_weighted_byte(nullptr, {}, 9, rng), 9);
    // The state still equals the seed, which proves that neither call above drew.
    EXPECT_EQ(rng.state(), 99u);
    int ones = 0;
    // A weight of 0.25 out of 1.0 gives about 50 ones in 200 draws. The bounds below are wide, and
    // the fixed seed makes the count repeatable.
    for (int i = 0; i < 200; ++i) ones += pick_weighted_byte(&memory, {{0.25, 1}, {0.75, 0}}, 9, rng) == 1;
    EXPECT_GT(ones, 25);
    EXPECT_LT(ones, 80);
}

TEST_F(NpcHelpers, AMemoKeepsItsVerdictAndStoresNoUnitOutsideTheMask) {
    auto actor = plain(kEnemySide, 2, 2);
    auto target = plain(kPlayerSide, 3, 3);
    int calls = 0;
    const fitness_test_fn test = [&](const unit_t&, const unit_t&, const info::skillinf_t&, int32_t extra) {
        ++calls;
        return extra;
    };
    fitness_memo_t memo;
    const info::skillinf_t record = skill(kStrike);  // mask 0: every side
    EXPECT_EQ(fitness_memo({target}, *actor, record, memo, test, 2), 2);
    // An extra of 0 would give verdict 0 if the test ran again; the 2 stored by the previous call
    // wins.
    EXPECT_EQ(fitness_memo({target}, *actor, record, memo, test, 0), 2);
    EXPECT_EQ(calls, 1);
    // With no unit to judge the result is 3, whatever the memo already holds.
    EXPECT_EQ(fitness_memo({}, *actor, record, memo, test, 0), 3);

    // A mask that admits valets only.
    std::array<uint8_t, 88> bytes{};
    // All 88 bytes are copied and only byte 72 is changed, so the mask alone explains the
    // different result.
    std::copy(record.data(), record.data() + 88, bytes.begin());
    bytes[72] = 0x05;
    const info::skillinf_t enemies_only(bytes.data());
    fitness_memo_t other;
    EXPECT_EQ(fitness_memo({target}, *actor, enemies_only, other, test, 1), 3);
    // A unit the mask rejects must leave no entry behind, since a stored verdict would later pass
    // for a real judgement.
    EXPECT_TRUE(other.empty());
    fitness_holder_t holder{target};
    fitness_memo_t fresh;
    std::set<int32_t> vetoed;
    EXPECT_TRUE(fitness_memo_note(holder, *actor, record, fresh, test, &vetoed));
    EXPECT_EQ(holder.flag, 1);  // verdict 0 with extra 0
}

TEST_F(NpcHelpers, ThePreferredUnitGoesByTestThenDirectionThenDistance) {
    auto a = plain(kEnemySide, 5, 5), b = plain(kEnemySide, 5, 2), c = plain(kEnemySide, 8, 5);
    std::vector<std::shared_ptr<unit_t>> units{a, b, c};
    preference_query_t query;
    query.point = {5.5f, 5.5f};
    query.rect = {5, 5, 6, 6};
    // Since no unit matches this direction, distance decides: the point is the centre of a's own
    // cell.
    query.direction = -2;  // no unit lies that way
    EXPECT_EQ(*pick_preferred_unit(units.begin(), units.end(), query), a) << "nearest";
    // Direction outranks distance: c lies three cells east and still beats a, which is at the
    // point itself.
    query.direction = 2;  // east: c
    EXPECT_EQ(*pick_preferred_unit(units.begin(), units.end(), query), c);
    // The unit test outranks direction: b lies north, yet it wins while the query still asks for
    // east.
    query.unit_test = [&](const unit_t& u) { return &u == b.get(); };
    EXPECT_EQ(*pick_preferred_unit(units.begin(), units.end(), query), b);
    std::vector<std::shared_ptr<unit_t>> same{b, b};
    query.unit_test = {};
    // Both positions hold the same pointer, so iterators are compared, not units, to tell which
    // one was picked.
    EXPECT_EQ(pick_preferred_unit(same.begin(), same.end(), query), same.begin()) << "ties keep the first";
    EXPECT_EQ(pick_preferred_unit(same.end(), same.end(), query), same.end());
}

// ---- Direction, reach and kind filters ----

// Directions: 0 north (z falling), 2 east, 4 south, 6 west, from the centre of
// the rectangle to the centre of each cell.
TEST_F(NpcHelpers, CellsInADirectionOfARectanglesCentreAfterTheFirstStartCell) {
    using cell = horizontal_t<int>;
    struct Case {
        const char* name;
        unit::rect_t rect;
        int32_t direction;
        bool from_x7;  // the start test: the first cell with x of at least 7
        std::vector<cell> kept;
    };
    // The cell (6, 3) shows why the centre matters. From (5.5, 5.5) its centre is off by (1, -2)
    // and counts as neither north nor east; from (5, 5) it is off by (1.5, -1.5), exactly
    // north-east.
    const std::vector<cell> cells{{6, 5}, {5, 3}, {7, 5}, {7, 7}, {8, 5}, {6, 3}};
    const Case cases[] = {
        {"east of a one-cell rectangle", {5, 5, 6, 6}, 2, false, {{6, 5}, {7, 5}, {8, 5}}},
        {"east, from the first cell at x 7", {5, 5, 6, 6}, 2, true, {{7, 5}, {8, 5}}},
        {"north", {5, 5, 6, 6}, 0, false, {{5, 3}}},
        {"south-east", {5, 5, 6, 6}, 3, false, {{7, 7}}},
        // A two-by-two rectangle's centre is its corner point (5, 5): (6, 3) lies north-east of it.
        {"north-east of a larger rectangle", {4, 4, 6, 6}, 1, false, {{6, 3}}},
        {"no cell that way", {5, 5, 6, 6}, 6, false, {}},
    };
    for (const Case& c : cases) {
        // Each case works on its own copy, because the helper rearranges the list it is given.
        std::vector<cell> list = cells;
        const cell_test_fn start = c.from_x7 ? cell_test_fn([](const cell& at) { return at.x >= 7; }) : cell_test_fn();
        // The kept cells are moved to the front in their old order, and what lies past the
        // returned end is not examined. With the start test, (6, 5) is skipped although it lies
        // east, and the start cell (7, 5) itself is kept.
        const auto end = cells_in_direction_of_rect(list.begin(), list.end(), c.rect, c.direction, start);
        ASSERT_EQ(static_cast<size_t>(end - list.begin()), c.kept.size()) << c.name;
        for (size_t i = 0; i < c.kept.size(); ++i) {
            EXPECT_EQ(list[i].x, c.kept[i].x) << c.name << " " << i;
            EXPECT_EQ(list[i].y, c.kept[i].y) << c.name << " " << i;
        }
    }
}

TEST_F(NpcHelpers, UnitsInReachGiveTheCellsOfTheirAreas) {
    auto a = plain(kEnemySide, 1, 1), b = plain(kEnemySide, 3, 1), c = plain(kEnemySide, 5, 2);
    std::vector<std::shared_ptr<unit_t>> units{a, nullptr, b, c};
    std::set<std::pair<int32_t, int32_t>> cells{{0, 0}};
    // The null entry and the rejected b are both dropped, and a and c close up at the front. Only
    // units that pass add their cells.
    const auto end = units_cells_in_reach(units.begin(), units.end(),
                                          [&](const unit::unit_t& u) { return &u != b.get(); }, cells);
    ASSERT_EQ(end - units.begin(), 2);
    EXPECT_EQ(units[0], a);
    EXPECT_EQ(units[1], c);
    EXPECT_EQ(cells, (std::set<std::pair<int32_t, int32_t>>{{0, 0}, {1, 1}, {5, 2}})) << "added to what was there";
    std::vector<std::shared_ptr<unit_t>> none;
    EXPECT_EQ(units_cells_in_reach(none.begin(), none.end(), [](const unit::unit_t&) { return true; }, cells),
              none.end());
}

TEST_F(NpcHelpers, TheCachedKindTestJudgesAFloorObjectOnce) {
    // 88-byte records: the kind at 28, the mask at 32, byte 85 bit 4 marks a record with a test.
    const auto make = [](int32_t kind, uint32_t mask, uint8_t b85) {
        std::array<uint8_t, 88> bytes{};
        std::memcpy(bytes.data() + 28, &kind, 4);
        std::memcpy(bytes.data() + 32, &mask, 4);
        bytes[85] = b85;
        return bytes;
    };
    const auto floor16 = make(16, 0x06, 0x10), floor63 = make(63, 0x06, 0x10), untested = make(16, 0x06, 0x00);
    const info::skillinf_t r16(floor16.data()), r63(floor63.data()), bare(untested.data());
    // The cache keys objects by address and never reads them.
    const std::array<char, 3> keys{};
    // Each char has its own address, which yields three distinct non-null keys without building
    // any floor object.
    const auto* first = reinterpret_cast<const unit::lower_t*>(&keys[0]);
    const auto* second = reinterpret_cast<const unit::lower_t*>(&keys[1]);
    const auto* third = reinterpret_cast<const unit::lower_t*>(&keys[2]);

    // One cache serves all the cases, so their order matters: the third case relies on the answer
    // stored by the second.
    std::map<const unit::lower_t*, int32_t> cache;
    struct Case {
        const char* name;
        const info::skillinf_t& record;
        const unit::lower_t* object;
        uint32_t floor_mask;
        bool answer;
        int32_t verdict;
        uint8_t blocked;
    };
    // The record's mask 0x06 needs both bits on the floor: 0x07 has them and gives verdict 2,
    // while 0x02 lacks 0x04 and blocks. The last case reuses an object already in the cache and
    // still gets no answer, so a record without a test does not receive the stored verdict.
    const Case cases[] = {
        {"no object: no answer", r16, nullptr, 0x07, false, 3, 0},
        {"the floor has the record's flags", r16, first, 0x07, true, 2, 0},
        {"the first answer stands for the object", r16, first, 0x00, true, 2, 0},
        {"a floor lacking one flag blocks", r16, second, 0x02, true, 0, 1},
        {"kind 63 always blocks", r63, third, 0x07, true, 0, 1},
        {"a record without a test", bare, first, 0x07, false, 3, 0},
    };
    for (const Case& c : cases) {
        // A new query for each case keeps the verdict and blocked flag of the case before from
        // showing through.
        kind_query_t query;
        query.object = c.object;
        query.floor_mask = c.floor_mask;
        EXPECT_EQ(skill_kind_test_cached(c.record, cache, query, true), c.answer) << c.name;
        EXPECT_EQ(query.verdict, c.verdict) << c.name;
        EXPECT_EQ(query.blocked, c.blocked) << c.name;
    }
    // The entries are first, second and third; the null object and the untested record added none.
    EXPECT_EQ(cache.size(), 3u) << "one answer per object judged";
}

}  // namespace
