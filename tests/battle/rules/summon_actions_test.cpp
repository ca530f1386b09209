// The actions that call valets and enemies in: the level rule, the ring
// order, the selectors' draws, the guards, the valets' recall and the
// roster summon's draw, and the NPCs' usage tests.
#include "more_rules_fixture.h"

#include "battle/exec/npc_helpers.h"
#include "battle/floor/enemy_unit.h"
#include "battle/floor/unit_hug.h"
#include "battle/floor/valet_unit.h"
#include "battle/rules/summon_actions.h"
#include "battle/system/system_units.h"
#include "data/bt_param.h"
#include "data/dungeon_body.h"
#include "data/dungeon_state.h"
#include "data/valets.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <tuple>

namespace ruletest {
namespace summon_actions_test {

constexpr int32_t kParamSkill = 7;  // the btParam record of the selector tests

class SummonActions : public MoreRulesFloorFixture {
protected:
    void SetUp() override {
        MoreRulesFloorFixture::SetUp();
        // The tests compare whole log lines with these texts, so a text changed here must be
        // changed in the expectations too. The reset comes after the write so that no table kept
        // from before it stays in use.
        data.write("btText", battletest::document(R"({"2": {"89": "CALLED", "233": "GONE <unit>", "236": "QUIET"}})"));
        btText::reset();
        data.write("btParam", battletest::document(R"({"7": {"deliverable": [{"1": [62]}, {"1": [64]}, {"1": [65]}]}})"));
        dunvel::btParam::replace_table(nullptr);
        data::reset_dungeon_state();
        counter = 0x1000;  // the test's units, numbered apart from the ones the system makes
    }
    void TearDown() override {
        data::reset_dungeon_state();
        dunvel::btParam::replace_table(nullptr);
        MoreRulesFloorFixture::TearDown();
    }
    // Kind 65 serves two tests: the last entry of the btParam row summons it, and the held-valet
    // test makes a valet of it that keeps no level.
    std::string unit_rows() const override { return MoreRulesFloorFixture::unit_rows() + kind_row(65, 1, 0, 10); }

    // 0x100 sets bit 0 of the enemy byte, the bit that enemies_on_floor tests, so a unit made here
    // counts towards the enemy caps. With this user alone on the floor the count is already 1.
    std::shared_ptr<enemy_unit_t> npc_at(int32_t x, int32_t z, int32_t dir = 4) {
        unit_init_t init = init_of(kEnemy, 0x100, x, z);
        init.dir = dir;
        return own(std::make_shared<enemy_unit_t>(init));
    }
    std::shared_ptr<valet_unit_t> valet_in_party(int32_t x, int32_t z) {
        auto valet = make_valet(kValet, x, z);
        (void)party_of(battle()).register_unit(valet, party_key_t{3, 0}, kValet);
        return valet;
    }
    static int enemies_on_floor(system_t& system) {
        int n = 0;
        for (const auto& [id, unit] : units_of(system)) n += unit && (unit->enemy_byte() & 0x01) ? 1 : 0;
        return n;
    }
};

// The floor's level is added first, then come the factor, the rounding and the limits. -2 on floor
// 9 gives 7, so the floor is added to the level and does not replace it; NaN ends at the lower
// bound.
TEST(SummonLevel, RoundsHalfToEvenWithinOneTo99) {
    const std::vector<std::tuple<int32_t, int32_t, float, int32_t>> cases{
        {0, 7, 1.5f, 10},  // 10.5 rounds to the even 10
        {3, 7, 1.5f, 4},   // 4.5: the floor's level is added only below 1
        {0, 0, 1.0f, 1},   // 0 becomes 1
        {150, 0, 1.0f, 99},
        {-2, 9, 1.0f, 7},
        {5, 0, std::numeric_limits<float>::quiet_NaN(), 1}};
    for (const auto& [level, floor, factor, want] : cases)
        EXPECT_EQ(logic::summon_level(level, floor, factor), want) << level << " " << floor << " " << factor;
}

TEST(RingCells, AheadFirstBehindLastTheNegativeSideFirst) {
    // The rectangle's far edges are exclusive, so {3, 3, 4, 4} is the one cell (3, 3). Its ring is
    // 3 x 3 less that cell, 8; the 3 x 3 user below has 5 x 5 less 9, 16. Up is towards smaller z,
    // which makes (3, 2) the cell ahead.
    const std::vector<ring_cell_t> ring = logic::ring_cells(unit::rect_t{3, 3, 4, 4}, 0);  // facing up
    ASSERT_EQ(ring.size(), 8u);
    std::vector<std::pair<int32_t, int32_t>> order;
    for (const ring_cell_t& c : ring) order.emplace_back(c.cell.x, c.cell.y);
    const std::vector<std::pair<int32_t, int32_t>> want{{3, 2}, {2, 2}, {4, 2}, {2, 3}, {4, 3}, {2, 4}, {4, 4}, {3, 4}};
    EXPECT_EQ(order, want);
    EXPECT_EQ(ring.front().sector, 0);
    EXPECT_EQ(ring.back().sector, 4);

    // A 3 x 3 user has a ring of sixteen.
    EXPECT_EQ(logic::ring_cells(unit::rect_t{3, 3, 6, 6}, 2).size(), 16u);
}

TEST_F(SummonActions, TenAroundAOneCellUserFillTheRingAheadFirstThenStartAgain) {
    (void)floor({"#########", "#.......#", "#.......#", "#.......#", "#.......#", "#.......#", "#########"});
    auto user = npc_at(4, 3, 0);  // facing up
    dunvel::battle::race_distributer_t& races = spawner_of(battle()).ensure_race_distributer();
    races.add(1.0f, static_cast<dunvel::gameid::RACE_ID>(kEnemy));
    races.refresh();
    execution_t run(user, skill(kMainSkill));
    actor_state_t state(user);
    const int32_t none = INT32_MIN;
    auto y = action_of<logic::y_summon_t>(run, record_t(73).put(32, 10).put(44, none).put(48, none));
    EXPECT_TRUE(y->apply(hit_subject(run, *user), state));
    // The counter rises by one for the whole call, not for each of the ten units. The usage test
    // of kind 73 reads it and refuses at 1.
    EXPECT_EQ(dungeon().count_a, 1);

    std::vector<std::pair<int32_t, int32_t>> made;  // in the order made (ids rise)
    for (const auto& [id, unit] : units_of(battle()))
        if (unit != user) made.emplace_back(unit->cell_area().x0, unit->cell_area().z0);
    ASSERT_EQ(made.size(), 10u);
    std::vector<std::pair<int32_t, int32_t>> ring;
    for (const ring_cell_t& c : logic::ring_cells(user->cell_area(), 0)) ring.emplace_back(c.cell.x, c.cell.y);
    // The user at (4, 3) has open floor all round, so the eight ring cells are free and the first
    // eight units take them in ring order. Units nine and ten are aimed at the first two ring
    // cells, now taken, and may land one cell off.
    EXPECT_EQ(std::vector(made.begin(), made.begin() + 8), ring) << "straight ahead first, straight behind last";
    for (size_t i = 8; i < 10; ++i)
        EXPECT_LE(std::max(std::abs(made[i].first - ring[i - 8].first), std::abs(made[i].second - ring[i - 8].second)),
                  1)
            << "the ring's first cells again: a free cell next to them";
    EXPECT_EQ(lines(run.act), std::vector<std::string>{"CALLED"});
}

TEST_F(SummonActions, TheSelectorsDrawAndTheCounterMoves) {
    floor({"#########", "#.......#", "#.......#", "#########"});
    auto user = npc_at(1, 1);
    execution_t run(user, skill(kMainSkill));

    // -2 over three entries: the first, second and third rows, then the third's.
    auto listed = action_of<logic::e_summon_t>(run, record_t(41).put(0, kParamSkill).put(32, -2).put(40, 5));
    std::vector<int32_t> ids;
    // unit_kinds() is not a plain getter: a call moves the user's summon_serial on by one, however
    // many kinds it returned here. The range-for calls it once, so the counter stands at 1 after
    // five picks; a second call would shift the entry that the next selector reads.
    for (const info::unitinf_t& kind : listed->unit_kinds()) ids.push_back(kind.id());
    // Five picks over three entries use the indexes 0, 1, 2, 2, 2: past the end the last entry
    // repeats.
    EXPECT_EQ(ids, (std::vector<int32_t>{kEnemy, kBasic94, 65, 65, 65}));
    EXPECT_EQ(user->ai().summon_serial, 1);

    // -1 reads the rows of the entry the counter names.
    auto counted = action_of<logic::e_summon_t>(run, record_t(41).put(0, kParamSkill).put(32, -1).put(40, 2));
    ids.clear();
    for (const info::unitinf_t& kind : counted->unit_kinds()) ids.push_back(kind.id());
    // The counter stood at 1, so entry 1 served both picks. The entry is chosen once for the call,
    // and the counter then moves to 2.
    EXPECT_EQ(ids, (std::vector<int32_t>{kBasic94, kBasic94}));
    EXPECT_EQ(user->ai().summon_serial, 2);

    // A user without an NPC controller summons nothing and counts nothing.
    auto hero = plain(kPlayerSide, 2, 1);
    execution_t by_hero(hero, skill(kMainSkill));
    auto none = action_of<logic::e_summon_t>(by_hero, record_t(41).put(32, kEnemy).put(40, 2));
    EXPECT_TRUE(none->unit_kinds().empty());
}

TEST_F(SummonActions, EnemySummonsNeedAHitOnALivingTarget) {
    placed_t placed = floor({"#######", "#P...E#", "#.....#", "#######"});
    auto user = npc_at(4, 2);
    const int before = enemies_on_floor(battle());
    execution_t run(user, skill(kMainSkill));
    auto call = action_of<logic::call_t>(run, record_t(13).put(32, 3));
    auto e = action_of<logic::e_summon_t>(run, record_t(41).put(32, kEnemy).put(40, 2).put(48, 1).real(52, 1.0f));
    actor_state_t state(placed.players[0]);
    act::subject_t& subject = hit_subject(run, *placed.players[0]);
    subject.level = 1;  // excluded
    // Both actions stop on the subject's level before touching the floor, the log or the NPC's
    // counter. A draw ahead of this guard would move summon_serial and make later summons depend
    // on missed ones.
    EXPECT_FALSE(call->apply(subject, state));
    EXPECT_FALSE(e->apply(subject, state));
    EXPECT_EQ(enemies_on_floor(battle()), before);
    EXPECT_TRUE(lines(run.act).empty());
    EXPECT_EQ(user->ai().summon_serial, 0) << "the guard comes before the draws";
}

TEST_F(SummonActions, ThePopulationIsToppedUpToItsCapNearTheParty) {
    placed_t placed = floor({"###########", "#P........#", "#.........#", "#.........#", "###########"});
    auto user = npc_at(8, 3);
    execution_t run(user, skill(kMainSkill));
    actor_state_t state(placed.players[0]);

    // At the cap nothing comes.
    auto full = action_of<logic::z_summon_t>(run, record_t(77).put(32, kEnemy).put(36, 1));
    // Word 36 is the cap, and the summoner counts towards it: with cap 1 and one enemy present, 1
    // - 1 = 0 are called and the action reports failure.
    EXPECT_FALSE(full->apply(hit_subject(run, *placed.players[0]), state));
    EXPECT_EQ(enemies_on_floor(battle()), 1);

    // Two below it, two come within three cells of the player.
    auto topped = action_of<logic::z_summon_t>(run, record_t(77).put(32, kEnemy).put(36, 3));
    EXPECT_TRUE(topped->apply(hit_subject(run, *placed.players[0]), state));
    // 3 - 1 = 2 units come. The summoner stands at (8, 3) and the player at (1, 1), so an x of at
    // most 4 shows that the cells are sought round the player and not round the summoner.
    EXPECT_EQ(enemies_on_floor(battle()), 3);
    for (const auto& [id, unit] : units_of(battle()))
        if (unit != user && (unit->enemy_byte() & 0x01)) {
            EXPECT_LE(unit->cell_area().x0, 4) << "near the player";
            EXPECT_LE(unit->cell_area().z0, 4);
        }
    EXPECT_EQ(lines(run.act), std::vector<std::string>{"CALLED"});
}

TEST_F(SummonActions, EnemySummonsRepeatWithTheSameSeed) {
    const auto summon = [this] {
        // Both runs must start alike: no units, ids from 0x1000 again, the same map and a reset
        // dungeon body. Leaving one out would let the second run start from what the first left
        // behind.
        units_of(battle()).clear();
        counter = 0x1000;
        placed_t placed = floor({"###########", "#.........#", "#...P.....#", "#.........#", "###########"});
        data::dungeon_body_reset(dungeon());
        auto user = npc_at(8, 3);
        execution_t run(user, skill(kMainSkill));
        actor_state_t state(placed.players[0]);
        auto z = action_of<logic::z_summon_t>(run, record_t(77).put(32, kEnemy).put(36, 4));
        EXPECT_TRUE(z->apply(hit_subject(run, *placed.players[0]), state));
        std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t>> made;
        for (const auto& [id, unit] : units_of(battle()))
            if (unit != user && (unit->enemy_byte() & 0x01))
                made.emplace_back(unit->info_id(), unit->cell_area().x0, unit->cell_area().z0, unit->dir());
        return made;
    };
    const auto first = summon();
    EXPECT_EQ(first.size(), 3u);
    EXPECT_EQ(summon(), first);
}

TEST_F(SummonActions, ALiveValetThatKeepsItsLevelIsRecalledAndNobodyComes) {
    floor({"#######", "#.....#", "#.....#", "#######"});
    auto hero = make_player();
    auto valet = valet_in_party(2, 1);
    execution_t run(hero, skill(kMainSkill));
    exec_locals_t locals;
    auto action = action_of<logic::s_summon_t>(run, record_t(75).put(32, kValet));
    // The recall happens inside before_compute, which succeeds although it leaves the target list
    // empty, so an empty list must not be read as failure. The valet loses HP, leaves the unit map
    // and gets a subject whose removal is 3.
    EXPECT_TRUE(action->before_compute(locals));
    EXPECT_TRUE(locals.targets.empty()) << "nobody called";
    EXPECT_LT(valet->hp(), 1.0);
    EXPECT_FALSE(units_of(battle()).count(static_cast<int32_t>(valet->id())));
    EXPECT_EQ(lines(run.act).size(), 1u);
    EXPECT_EQ(run.act.subjects.back().removal, 3);
}

TEST_F(SummonActions, AHeldValetIsReplacedWhereItWouldBePutDownNow) {
    floor({"#######", "#.....#", "#.....#", "#######"});
    auto hero = make_player();
    hero->move_to(3, 2);
    auto grabber = npc_at(1, 1);
    (void)grabber->set_hp(grabber->max_hp(), false);
    auto held = make_valet(65, 2, 1);  // keeps no level: it is replaced, not recalled
    (void)held->set_hp(held->max_hp(), false);
    (void)party_of(battle()).register_unit(held, party_key_t{3, 0}, 65);
    const std::shared_ptr<unit::hug_t> hug = make_hug(*held, *grabber);
    // The point the grab kept is taken by the hero now: the valet would be
    // put down on the free cell round the grabber nearest it.
    hug->point_x = 3;
    hug->point_z = 2;
    execution_t run(hero, skill(kMainSkill));
    exec_locals_t locals;
    auto action = action_of<logic::s_summon_t>(run, record_t(75).put(32, kValet));
    (void)action->before_compute(locals);
    // Of the cells inside the room round the grabber at (1, 1), (2, 2) lies straight beside the
    // taken point (3, 2). The new point is written back into the hug, and the called valet then
    // stands on that same cell while the hero keeps its own.
    EXPECT_EQ(std::make_pair(hug->point_x, hug->point_z), std::make_pair(2, 2)) << "the drop cell, recomputed";
    ASSERT_EQ(locals.targets.size(), 1u) << "the called valet";
    EXPECT_EQ(locals.targets.front()->raw->cell_area().x0, 2);
    EXPECT_EQ(locals.targets.front()->raw->cell_area().z0, 2);
    EXPECT_EQ(hero->cell_area().x0, 3);
}

TEST_F(SummonActions, ARosterSummonWithEveryValetPresentFailsAfterOneDraw) {
    floor({"#######", "#.....#", "#.....#", "#######"});
    (void)valet_record_at(kValet, 3);
    auto hero = make_player();
    (void)valet_in_party(2, 1);
    // A copy of the generator, moved on by one draw, gives the expected state, so it must be taken
    // before the action runs. The roster's valet is already in the party: the action draws once,
    // finds nobody and fails, and the draw stays spent.
    data::generator32_t expected = dungeon().summon;
    (void)expected.next();
    execution_t run(hero, skill(kMainSkill));
    exec_locals_t locals;
    auto action = action_of<logic::r_summon_t>(run, record_t(71).put(32, 2));
    EXPECT_FALSE(action->before_compute(locals));
    EXPECT_EQ(dungeon().summon.state(), expected.state());
    EXPECT_FALSE(dungeon().switch_a) << "nothing to call: the summon byte stays";
}

TEST_F(SummonActions, AQuietFloorLetsNoValetIn) {
    floor({"#######", "#.....#", "#######"});
    data::set_dungeon_state(0, 0, 0, 1);
    auto hero = make_player();
    execution_t run(hero, skill(kMainSkill));
    // Kind 12 takes the valet from the command, not from the record. With a valet named here, the
    // refusal comes from the floor and not from a missing choice.
    run.use.command_value = kValet;
    exec_locals_t locals;
    auto action = action_of<logic::summon_t>(run, record_t(12));
    EXPECT_FALSE(action->before_compute(locals));
    int quiet = 0;
    for (const auto& so : run.act.suborders)
        if (const auto* line = dynamic_cast<const act::show_log_t<5>*>(so.get())) quiet += line->text.str() == "QUIET";
    EXPECT_EQ(quiet, 1);
    EXPECT_EQ(logic::y_summon_usable(*npc_at(1, 1), record_t(73).real(52, 1.0f).real(56, 1.0f).view()), 2);
}

TEST_F(SummonActions, TheUsageTestsCountEnemiesAndTheRunsCalls) {
    floor({"#######", "#.....#", "#######"});
    auto user = npc_at(1, 1);
    (void)npc_at(2, 1);
    // Kind 41: more living enemies than the cap refuse.
    EXPECT_EQ(logic::e_summon_usable(*user, record_t(41).put(44, 1).view()), 2);
    // A result of 0 lets the NPC use the skill, and 2 refuses. Two enemies are present, the user
    // among them: 2 is more than the cap of 1 above and refuses, while a cap of 2 is not exceeded.
    EXPECT_EQ(logic::e_summon_usable(*user, record_t(41).put(44, 2).view()), 0);
    EXPECT_EQ(logic::e_summon_usable(*user, record_t(41).put(44, 0x7FFFFFFF).view()), 0);
    // Kind 77: above the threshold no, at none present yes, between by chance.
    EXPECT_EQ(logic::z_summon_usable(*user, record_t(77).put(40, 1).real(52, 1.0f).real(56, 1.0f).view()), 2);
    EXPECT_EQ(logic::z_summon_usable(*user, record_t(77).put(40, 2).real(52, 1.0f).real(56, 0.0f).view()), 0);
    EXPECT_EQ(logic::z_summon_usable(*user, record_t(77).put(40, 2).real(52, 0.0f).real(56, 0.0f).view()), 2);
    // Kind 73: a full-health user waits; the run's summon byte lets it; one call stops it for good.
    const record_t y = record_t(73).real(52, 1.0f).real(56, 1.0f);
    EXPECT_EQ(logic::y_summon_usable(*user, y.view()), 2);
    dungeon().switch_a = true;
    EXPECT_EQ(logic::y_summon_usable(*user, y.view()), 0);
    // switch_a is still set, so the refusal shows that the call count outranks it.
    dungeon().count_a = 1;
    EXPECT_EQ(logic::y_summon_usable(*user, y.view()), 2);
    // The lookup goes by the id in word 0, which is put into a copy so that y stays as it was. The
    // verdict matches the direct call's 2 just above.
    EXPECT_EQ(fitness_verdict(*user, *user, record_t(y).put(0, 0x22000400).view(), 0), 2) << "registered by kind";
}

}  // namespace summon_actions_test
}  // namespace ruletest
