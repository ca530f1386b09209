// The target follow-up rules and the thrown items, run by the executor on
// small floors with probe actions: counters by passives 90 and 140, the
// allies of passive 126, the NPC cell memory, passive 160 over the party,
// the radar cells of a use and the flight of a thrown floor item.
#include "executor_fixture.h"

#include "battle/floor/enemy_unit.h"
#include "battle/floor/lower.h"
#include "battle/exec/npc_helpers.h"
#include "battle/rules/cell_rules.h"
#include "battle/rules/target_follow_up.h"
#include "battle/rules/thrown_items.h"
#include "data/dungeon_body.h"
#include "data/run_records.h"
#include "engine/xorshift.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

namespace executortest {
namespace target_follow_up_test {

// Passive sources of these tests.
constexpr int32_t kCounterSure = 0x30000070;   // passive 90, value 1.0
constexpr int32_t kCounterNever = 0x30000071;  // passive 90, value 0
constexpr int32_t kCounterHalf = 0x30000072;   // passive 90, value 0.5
constexpr int32_t kCounterSkills = 0x30000073; // passive 140: kProbe at 2.0, kBasic at 1.0 (party side)
constexpr int32_t kAllies = 0x30000074;        // passive 126: kProbe when there is no player, range 99
constexpr int32_t kPartyDrop = 0x30000075;     // passive 160 as kDropOnBasic
constexpr int32_t kAlarm = 0x22000919;         // kProbe with byte 84 bit 1 (the allies answer it)
constexpr uint32_t kKept = 0x24000015;           // keeps conditions that hits wear down
constexpr int32_t kBreakableItem = 80;         // type 10 of the breakable group
constexpr int32_t kPlainItem = 81;             // type 6

// The hooks the program registers for the follow-ups and the throw, on top
// of the recording probes.
struct follow_up_hooks_t : recording_hooks_t {
    // Each override passes straight on to the rule under test, while the inherited part still
    // records events and holds the plans that tests fill in.
    void follow_up(exec_context_t& ctx, actor_state_t& target, act::subject_t& subject) override {
        follow_up_target(ctx, target, subject);
    }
    void party_conditions(exec_context_t& ctx) override { party_conditions_on_use(ctx); }
    void player_view(exec_context_t& ctx) override { player_view_rules(ctx); }
    void throw_held_item(exec_context_t& ctx) override { throw_held_item_rules(ctx); }
};

class FollowUp : public ExecutorFixture {
protected:
    // The tables are written whole, so each starts from the base rows and appends its own; without
    // the base part kProbe and the other shared records would be lost. reload_rules() has to
    // follow the writes. The hooks are a pointer to a member of this fixture, valid only while the
    // test object lives.
    void SetUp() override {
        ExecutorFixture::SetUp();
        data.write("btSkill", datatest::fld_file(executor_skills() +
                                                 "0x22000919 0 0 0 0x23ffffff 0x220000f5 0 0 91 0 0 0 0 0 0 0 0 0 0 "
                                                 "0x22 0 0 0\n"));
        data.write("btPassive", datatest::fld_file(rule_passives() +
                                                       "0x30000064 1 0 160 0x08 0x24000002 0 0 0 0 0\n"
                                                       "0x30000070 1 0 90 0 0 0 1.0 0 0 0\n"
                                                       "0x30000071 1 0 90 0 0 0 0 0 0 0\n"
                                                       "0x30000072 1 0 90 0 0 0 0.5 0 0 0\n"
                                                       "0x30000073 1 0 140 0x22000900 0 0 2.0 0 0 0\n"
                                                       "0x30000073 1 0 140 0x22000902 0 0 1.0 0 0 0\n"
                                                       "0x30000074 1 0 126 0x22000900 2 99 0 0 0 0\n"
                                                       "0x30000075 1 0 160 0x08 0x24000002 0 0 0 0 0\n"
                                                       "0x24000015 1 0 200 0 0 0 0 0 0 0\n"));
        data.write("btCondition", datatest::fld_file(rule_conditions() +
                                                     "0x24000015 0 0 0 0 0 3 3 3 3 3 3 3 3 3 3 3 3 0 0 0 0 0\n"));
        reload_rules();
        set_command_hooks(&follow);
    }
    std::string unit_rows() const override {
        const auto item = [](int32_t id, const char* group, int type) {
            return std::to_string(id) + " " + group + " " + std::to_string(type) +
                   " 1 0 1 0 0 0 0 0 2 3 4 0 0 0 0 0 0 0 0\n";
        };
        return ExecutorFixture::unit_rows() + item(kBreakableItem, "0x21000061", 10) + item(kPlainItem, "0", 6);
    }
    std::deque<std::unique_ptr<pending_trigger_t>>& queue() { return battle().queues.pending_triggers; }
    // A floor item of the kind at the cell, held by the use the test makes.
    std::shared_ptr<unit::litem_t> floor_item(int32_t info_id, int32_t x, int32_t z) {
        unit::litem_init_t init;
        init.system = &battle();
        init.id = take_object_id(counter);
        init.info = info::find_unitinf(info_id);
        init.x = x;
        init.z = z;
        // The floor object and the item inside it must name the same record, because throw_item()
        // passes both to the use.
        init.item.id = info_id;
        init.item.info = init.info;
        auto item = std::make_shared<unit::litem_t>(init);
        battle().lowers.insert(item);
        return item;
    }
    int32_t throw_item(unit::unit_t& actor, const std::shared_ptr<unit::litem_t>& item) {
        // An aliasing pointer: it points at the inner item but shares ownership of the whole floor
        // object, so the object cannot be freed while the use holds its item, even once it has
        // left the floor.
        const std::shared_ptr<data::item_t> held(item, &item->item);
        use_t use(held, skill(kThrowable), info::skillinf_t{}, item);
        return execute(actor, use, {.force = 1});
    }
    // Returns the first flight in the suborders of act, or null when there is none, so callers
    // assert on it before reading. The pointer is borrowed from that list.
    const item_flight_so* flight() const {
        for (const auto& so : act->suborders)
            if (const auto* f = dynamic_cast<const item_flight_so*>(so.get())) return f;
        return nullptr;
    }
    bool on_floor(const unit::litem_t& item) {
        for (const auto& entry : battle().lowers.entries())
            if (entry.object.get() == &item) return true;
        return false;
    }

    follow_up_hooks_t follow;
};

TEST_F(FollowUp, PassiveNinetyCountersOnceAndDrawsOnlyBetweenZeroAndOne) {
    struct case_t {
        int32_t source;
        bool counters;  // not asked of the half chance, which is checked by its draw
        bool draws;
    };
    const case_t cases[] = {{kCounterSure, true, false}, {kCounterNever, false, false}, {kCounterHalf, false, true}};
    for (const case_t& c : cases) {
        const placed_t placed = fresh({"#####", "#P.E#", "#####"});
        auto& enemy = *placed.enemies.at(0);
        grant(enemy, c.source);
        grant(enemy, kCounterSkills);  // never reached when the counter queues
        queue().clear();
        // Taken after the grants and just before the use, so a changed state can only come from
        // the use.
        const uint64_t before = dungeon().counter.state();
        use_t use(skill(kProbe), 0, 0, {}, false);
        use.executed = true;
        (void)execute(*placed.players.at(0), use, {});
        EXPECT_EQ(dungeon().counter.state() != before, c.draws) << std::hex << c.source;
        // With a chance of 0.5 the queue depends on the number drawn, so that case ends with its
        // draw checked.
        if (c.draws) continue;
        ASSERT_EQ(queue().size(), c.counters ? 1u : 0u) << std::hex << c.source;
        if (!c.counters) continue;
        const pending_trigger_t& entry = *queue().front();
        EXPECT_EQ(entry.source.lock().get(), &enemy);
        EXPECT_EQ(entry.target.lock().get(), placed.players.at(0).get());
        EXPECT_FALSE(entry.record) << "the counter is the target's own basic action";
        EXPECT_EQ(entry.mode, 0);
    }
}

TEST_F(FollowUp, CounterSkillsTryTheLowestChanceFirstAndStepTheStreamOnce) {
    const placed_t placed = fresh({"#####", "#P.E#", "#####"});
    auto& enemy = *placed.enemies.at(0);
    enemy.set_type(0x200);  // the enemy byte's bit 1
    grant(enemy, kCounterSkills);
    follow.plans[0].compute = [](act::subject_t&, actor_state_t& target, exec_locals_t&) {
        target.damage_taken = 3.0;
        return true;
    };
    queue().clear();
    // A copy by value, so stepping it leaves the shared stream alone. The rule tries its chances
    // on a copy too, and the shared stream moves one step for the use.
    Xorshift::xorshift_t<32> expected = dungeon().counter;
    (void)expected.next();
    use_t use(skill(kProbe), 0, 0, {}, false);
    use.executed = true;
    (void)execute(*placed.players.at(0), use, {});
    EXPECT_EQ(dungeon().counter.state(), expected.state()) << "the draws come from a copy";
    ASSERT_EQ(queue().size(), 1u);
    const pending_trigger_t& entry = *queue().front();
    // Both chances are sure, so the answer shows the order alone: the rows list kProbe first, yet
    // kBasic is picked and is the only entry queued.
    EXPECT_EQ(entry.record.id(), kBasic) << "chance 1.0 before chance 2.0";
    EXPECT_EQ(entry.mode, 0x76);
    EXPECT_EQ(entry.source.lock().get(), &enemy);
    EXPECT_EQ(entry.target.lock().get(), placed.players.at(0).get());
}

TEST_F(FollowUp, EachNpcAnswersOneTurnAndAttackerPairOnce) {
    const placed_t placed = fresh({"#######", "#P.E..#", "#.....#", "#######"});
    std::vector<std::shared_ptr<enemy_unit_t>> allies = {make_enemy(), make_enemy()};
    allies[0]->move_to(4, 1);
    allies[1]->move_to(5, 2);
    for (const auto& ally : allies) {
        (void)ally->table_passive_query(kAllies, 100.0);
        // Cached answers from before the passive was given are dropped here, ahead of the
        // has_passive() check.
        ally->invalidate_caches();
        ASSERT_TRUE(ally->has_passive(info::passive{126}));
        ASSERT_TRUE(skill_usable_now(*ally, skill(kProbe)));
        ASSERT_TRUE(is_npc(*ally));
    }
    queue().clear();
    // One target a use: each use lets the first ally that has not answered
    // this (turn, attacker) pair answer; a new turn is a new pair.
    std::vector<size_t> counts;
    // The queue is not cleared between uses, so the counts add up. Use 0: the first ally answers.
    // Use 1, same turn and attacker: the first has answered, so the second does. Use 2: the enemy
    // turn has moved on and the first answers again.
    for (int i = 0; i < 3; ++i) {
        if (i == 2) ++battle().turn.enemy;
        (void)execute(*placed.players.at(0), kAlarm);
        counts.push_back(queue().size());
    }
    EXPECT_EQ(counts, (std::vector<size_t>{1, 2, 3}));
    ASSERT_EQ(queue().size(), 3u);
    EXPECT_EQ(queue()[0]->source.lock(), allies[0]);
    EXPECT_EQ(queue()[0]->target.lock(), allies[0]);
    EXPECT_EQ(queue()[0]->mode, 0xE8);
    EXPECT_EQ(queue()[1]->source.lock(), allies[1]);
    EXPECT_EQ(queue()[2]->source.lock(), allies[0]);
    // The entry checked above names the ally as both source and target, so the attacker is found
    // through general2.
    EXPECT_EQ(battle().general.general2, static_cast<int32_t>(placed.players.at(0)->id()));
}

// An ally below one hit point is down: it answers nothing, and the next
// ally answers in its place.
TEST_F(FollowUp, AnAllyBelowOneHitPointDoesNotAnswer) {
    struct case_t {
        double first_hp;
        size_t answering;
    };
    // The limit is one full hit point and not zero: 0.999 is already down, 1.0 still answers. The
    // second number is the index of the ally expected in the queue.
    for (const case_t c : {case_t{0.5, 1}, case_t{0.999, 1}, case_t{1.0, 0}}) {
        SCOPED_TRACE(c.first_hp);
        const placed_t placed = fresh({"#######", "#P.E..#", "#.....#", "#######"});
        std::vector<std::shared_ptr<enemy_unit_t>> allies = {make_enemy(), make_enemy()};
        allies[0]->move_to(4, 1);
        allies[1]->move_to(5, 2);
        for (const auto& ally : allies) {
            (void)ally->table_passive_query(kAllies, 100.0);
            ally->invalidate_caches();
        }
        (void)allies[0]->set_hp(c.first_hp, false);
        // Makes sure the fraction was stored as given, since a rounded 0.999 would test the wrong
        // side of the limit.
        ASSERT_DOUBLE_EQ(allies[0]->hp(), c.first_hp);
        queue().clear();
        (void)execute(*placed.players.at(0), kAlarm);
        ASSERT_EQ(queue().size(), 1u);
        EXPECT_EQ(queue()[0]->source.lock(), allies[c.answering]);
    }
}

TEST_F(FollowUp, ADamagingHitWearsDownTheKeptConditionsAndShowsTheChange) {
    const placed_t placed = fresh({"#####", "#P.E#", "#####"});
    auto& enemy = *placed.enemies.at(0);
    (void)enemy.table_passive_query(kKept, 0.0);  // its last turn
    ASSERT_TRUE(enemy.kind_has_id(kKept));
    // The plan sets the damaged mark and no amount, so the mark is enough to wear the condition
    // down.
    follow.plans[0].compute = [](act::subject_t&, actor_state_t& target, exec_locals_t&) {
        target.damaged = 1;
        return true;
    };
    (void)execute(*placed.players.at(0), kProbe);
    EXPECT_FALSE(enemy.kind_has_id(kKept));
    const std::string id = std::to_string(enemy.id());
    const auto has = [&](const std::string& event) {
        return std::find(follow.events.begin(), follow.events.end(), event) != follow.events.end();
    };
    EXPECT_TRUE(has("apply " + id)) << "marked changed: the condition-change suborders follow";
}

TEST(RememberedCells, AtMostFourWithARepeatMovedToTheNewest) {
    struct case_t {
        std::deque<int32_t> memory;
        std::vector<int32_t> cells;
        std::deque<int32_t> expected;
    };
    // Lists run from oldest to newest. A new cell pushes out the oldest once four are held, so 1
    // to 5 leave 2, 3, 4, 5. A repeat is moved, not added: 1 in {1, 2, 3, 4} goes to the end and
    // nothing is lost.
    const case_t cases[] = {
        {{}, {1, 2, 3, 4, 5}, {2, 3, 4, 5}},
        {{1, 2, 3}, {2}, {1, 3, 2}},
        {{1, 2, 3, 4}, {1}, {2, 3, 4, 1}},
        {{1, 2, 3, 4}, {9}, {2, 3, 4, 9}},
    };
    for (const case_t& c : cases) {
        std::deque<int32_t> memory = c.memory;
        remember_cells(memory, c.cells);
        EXPECT_EQ(memory, c.expected);
    }
}

TEST_F(FollowUp, PassiveOneSixtyClearsTheTiedConditionsOfEveryOtherPartyUnit) {
    const placed_t placed = fresh({"#######", "#PVVE.#", "#######"});
    auto& player = *placed.players.at(0);
    grant(player, kPartyDrop);
    // The poison is confirmed before the use, so its absence afterwards comes from the use. Having
    // two valets shows that the clearing does not stop at the first one.
    for (const auto& valet : placed.valets) {
        grant(*valet, kPartyDrop);
        (void)valet->table_passive_query(kPoison, 3.0);
        ASSERT_TRUE(valet->kind_has_id(kPoison));
    }
    (void)execute(player, kBasic);
    for (const auto& valet : placed.valets) EXPECT_FALSE(valet->kind_has_id(kPoison)) << valet->id();
}

TEST(RadarCells, StraightLineOnlyForTheStatedCaseElseSampledLines) {
    // A 7 x 5 floor; '#' marks an expected cell.
    const auto picture = [](const std::vector<int32_t>& cells) {
        std::vector<std::string> rows(5, std::string(7, '.'));
        // Cells are numbered row by row, 7 to a row: 32 is row 4, column 4. Numbers must lie
        // within 0 to 34.
        for (const int32_t c : cells) rows[c / 7][c % 7] = '#';
        return rows;
    };
    struct case_t {
        const char* name;
        unit::rect_t actor, aim;
        std::vector<horizontal_t<int32_t>> cells;
        bool straight;
        std::vector<std::string> expected;
    };
    // Rects are half-open, so {1, 1, 2, 2} is the one cell (1, 1). The diagonal starts after the
    // actor's cell: (2, 2), (3, 3), (4, 4). The sampled line to (4, 2) includes the actor's own
    // cell. A 2 x 2 actor is sampled even when the aim lies in one of its rows. Without the flag
    // the given cells come back with no line between.
    const case_t cases[] = {
        {"a diagonal steps", {1, 1, 2, 2}, {4, 4, 5, 5}, {{4, 4}}, true,
         {".......", ".......", "..#....", "...#...", "....#.."}},
        {"off the lines: sampled", {1, 1, 2, 2}, {4, 2, 5, 3}, {{4, 2}}, true,
         {".......", ".##....", "...##..", ".......", "......."}},
        {"a large actor: sampled", {0, 0, 2, 2}, {4, 0, 5, 1}, {{4, 0}}, true,
         {".####..", ".#.....", ".......", ".......", "......."}},
        {"one cell away: the aim only", {1, 1, 2, 2}, {2, 2, 3, 3}, {{2, 2}}, true,
         {".......", ".......", "..#....", ".......", "......."}},
        {"no straight flag: the aim cells", {1, 1, 2, 2}, {4, 4, 5, 5}, {{4, 4}, {6, 0}}, false,
         {"......#", ".......", ".......", ".......", "....#.."}},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(picture(radar_cells(c.actor, c.aim, c.cells, c.straight, 7, 5)), c.expected) << c.name;
}

TEST(FlightTime, NeverAboveOneAndOneWithoutARange) {
    struct case_t {
        double dx, dy;
        int32_t range;
        float first;
        double expected;
    };
    // The time is the larger distance over the range, signs ignored: 3 and 1 over 6 give 0.5, as
    // do -2 and 4 over 8. 10 over 5 would be 2 and is capped at 1. A range of 0 or below gives 1
    // with no division. In the last case 1 over 4 would be 0.25, but a first of 0.01 brings it to
    // 1.
    const case_t cases[] = {{3, 1, 6, 1.0f, 0.5},  {-2, 4, 8, 1.0f, 0.5},  {10, 0, 5, 1.0f, 1.0},
                            {1, 1, 0, 1.0f, 1.0},  {1, 1, -3, 1.0f, 1.0},  {1, 0, 4, 0.01f, 1.0}};
    for (const case_t& c : cases) EXPECT_DOUBLE_EQ(flight_time(c.dx, c.dy, c.range, c.first), c.expected);
}

TEST_F(FollowUp, AThrownItemThatHitsATargetEndsAndLeavesTheFloor) {
    const placed_t placed = fresh({"#####", "#P.E#", "#####"});
    auto item = floor_item(kPlainItem, 1, 1);
    EXPECT_EQ(throw_item(*placed.players.at(0), item), 1);
    ASSERT_NE(flight(), nullptr);
    // 1 marks a flight that ended in a target, against 0 for a landing and 3 for a break in the
    // tests below. The local pointer keeps the object readable after it leaves the floor.
    EXPECT_EQ(flight()->end_kind, 1);
    EXPECT_LE(flight()->seconds, 1.0);
    EXPECT_FALSE(on_floor(*item));
}

TEST_F(FollowUp, AThrownItemLandsOnAFreeCellAndStaysOnTheFloor) {
    const placed_t placed = fresh({"#####", "#P..#", "#####"});
    shelter_at(1, 1);  // the aim cell is taken: the free-cell search places it
    auto item = floor_item(kPlainItem, 1, 1);
    (void)throw_item(*placed.players.at(0), item);
    ASSERT_NE(flight(), nullptr);
    EXPECT_EQ(flight()->end_kind, 0);
    EXPECT_TRUE(on_floor(*item));
    // The floor is a single row, so any other free cell has another x, and comparing x is enough
    // to show the move.
    EXPECT_NE(item->x, 1) << "moved off the taken cell";
    EXPECT_EQ(flight()->x, item->x);
    EXPECT_EQ(flight()->z, item->z);
    EXPECT_LE(flight()->seconds, 1.0);
}

TEST_F(FollowUp, ABreakableItemBreaksWhenTheLandingRollWins) {
    btText::reset();
    data.write("btText", battletest::document(R"({"2": {"246": "BROKE <item>"}})"));
    // Reset again after the write, so that the next lookup reads the new text.
    btText::reset();
    // Only entry 221 changes between the passes, so the break must hang on it. No enemy is on the
    // floor, so the throw ends in a landing.
    for (const double chance : {1.0, 0.0}) {
        configure({{3, 100.0}, {4, 100.0}, {221, chance}});
        const placed_t placed = fresh({"#####", "#P..#", "#####"});
        auto item = floor_item(kBreakableItem, 1, 1);
        (void)throw_item(*placed.players.at(0), item);
        ASSERT_NE(flight(), nullptr);
        EXPECT_EQ(flight()->end_kind, chance > 0.0 ? 3 : 0) << chance;
        EXPECT_EQ(on_floor(*item), chance == 0.0) << chance;
        const std::vector<std::string> shown = lines();
        // Searching back from position 0 matches only at the start of the line, so the name put in
        // place of <item> does not matter. The check for an empty list has to come before back().
        EXPECT_EQ(!shown.empty() && shown.back().rfind("BROKE", 0) == 0, chance > 0.0) << chance;
    }
}

}  // namespace target_follow_up_test
}  // namespace executortest
