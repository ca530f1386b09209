// The usage-rate verdict, the message action with its pending tags, and
// the counts of living units.
#include "rule_floor.h"

#include "battle/rules/rule_factory.h"
#include "battle/rules/usage_rules.h"
#include "data/bt_param.h"
#include "data/bt_text.h"
#include "engine/system.h"
#include "support/battle_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace usage_rules_test {

using namespace ruletest;

// Writes the skill id at 0, the kind at 28 and the two parameters at 32 and 40. For kind 65 the
// first parameter is the btParam id, for kind 69 the text number, with the style in the second.
record_copy_t record(int32_t kind, int32_t p0, int32_t p2 = 0) {
    record_copy_t r;
    auto put = [&](size_t at, int32_t v) { std::memcpy(r.bytes.data() + at, &v, 4); };
    put(0, 0x22000700);
    put(28, kind);
    put(32, p0);
    put(40, p2);
    return r;
}

class Usage : public RuleFloorFixture {
protected:
    void SetUp() override {
        RuleFloorFixture::SetUp();
        data.write("btText", battletest::document(R"({"2": {"50": "SAY <unit> <item> <item2>"}})"));
        btText::reset();
        // The pending tags are held outside the fixture, so they are emptied before and after each
        // test; a leftover would spoil the size and order checks.
        pending_tags().clear();
    }
    void TearDown() override {
        pending_tags().clear();
        btParam::replace_table(nullptr);
        btText::reset();
        RuleFloorFixture::TearDown();
    }
};

TEST_F(Usage, TheVerdictTableDecidesByLifeFirstThenTheChances) {
    data.write("btParam", battletest::document(R"({
        "1": {"usage-rate": {"life": 0.5, "trap": [2, 0]}},
        "2": {"usage-rate": {"trap": [0.000001]}},
        "3": {"usage-rate": {"trap": [0, 5], "ignited-trap": 1}},
        "4": {"usage-rate": 3}})"));
    btParam::replace_table(nullptr);
    // One row of the table: the btParam id, the share of life left, the number of traps, which
    // picks the entry in the trap list, and the verdict expected.
    struct case_t {
        int32_t id;
        double hp_ratio;
        uint32_t traps;
        int32_t verdict;
    };
    const case_t cases[] = {
        {1, 0.6, 0, 1},  // at or above the life share: 1 before any other key
        {1, 0.4, 0, 1},  // below: the count-0 trap entry 2 succeeds, no ignited entry
        {1, 0.4, 1, 1},  // the count-1 entry 0 is skipped
        {2, 0.4, 0, 0},  // a tiny trap chance fails
        {3, 0.4, 0, 0},  // no trap entry, an ignited entry of 1 succeeds
    };
    for (const case_t& c : cases) {
        // The lookup gives a pointer, and the assertion below stops the test before a missing key
        // could be dereferenced.
        const kdl::node_t* t = ::kdl::map_find(btParam::find(c.id), string_t("usage-rate"));
        ASSERT_NE(t, nullptr);
        // Seeded afresh for each case, so a verdict does not depend on how many draws the earlier
        // cases made.
        rng64_t generator{99};
        usage_inputs_t in;
        in.hp_ratio = c.hp_ratio;
        in.traps = c.traps;
        EXPECT_EQ(usage_rate_verdict(*t, in, generator), c.verdict) << c.id << " " << c.hp_ratio;
    }
    auto npc = floor({"#####", "#E..#", "#####"}).enemies[0];
    (void)npc->ai();
    // Entry 4 holds the bare number 3 where the others hold a table of keys. The last argument
    // then makes the difference: 1 and 0 give 0, while 7 gives 1.
    EXPECT_EQ(fitness_usage_rate(*npc, *npc, record(65, 4).view(), 1), 0);
    EXPECT_EQ(fitness_usage_rate(*npc, *npc, record(65, 4).view(), 7), 1);
    EXPECT_EQ(fitness_usage_rate(*npc, *npc, record(65, 4).view(), 0), 0) << "no table of keys";
    // Taken just before the call on entry 2, whose tiny trap chance needs a draw. The verdict is
    // 0, but the NPC's own generator has still moved.
    const uint64_t before = npc->ai().rng.state();
    EXPECT_EQ(fitness_usage_rate(*npc, *npc, record(65, 2).view(), 0), 0);
    EXPECT_NE(npc->ai().rng.state(), before) << "the stored stream moves one step";
}

TEST_F(Usage, AUsageRateRecordHasNoEffect) {
    auto npc = floor({"#####", "#E.E#", "#####"}).enemies;
    execution_t exec(npc[0], info::skillinf_t{});
    action_ptr action;
    // Kept in a named variable so that the bytes behind view() last as long as the action is in
    // use.
    const record_copy_t rate = record(65, 0);
    make_action(action, &exec.act, &exec.actor, &exec.ids, &exec.use, rate.view(), {});
    actor_state_t target(npc[1]);
    act::subject_t subject;
    subject.level = 2;
    // The factory does make an action for kind 65, but an inert one: apply and compute both return
    // false, and it offers no before_compute hook.
    EXPECT_FALSE(action->apply(subject, target));
    exec_locals_t locals;
    EXPECT_FALSE(action->compute(subject, target, locals));
    EXPECT_EQ(dynamic_cast<has_global_before_compute_t*>(action.get()), nullptr);
}

TEST_F(Usage, MessagesTakeTheirTagsAndDropStaleOnes) {
    auto actor = floor({"#####", "#E..#", "#####"}).enemies[0];
    // One reading of the clock serves all four tags, so their ages differ by exactly the offsets
    // written here. The tags of 31 and 29 seconds lie on either side of the age limit.
    const double now = GetElapsedSeconds();
    const int32_t owner = actor->info_id(), skill = 0x22000700;
    // Two tags in one tick, both for this message; one stale and one fresh for another.
    add_pending_tag({now, owner, skill, btText::kTagItem, btText::kColourItem, string_t("FIRST")});
    add_pending_tag({now, owner, skill, btText::kTagItem, btText::kColourItem, string_t("SECOND")});
    add_pending_tag({now - 31.0, owner, 0x21000001, btText::kTagItem, nullptr, string_t("STALE")});
    add_pending_tag({now - 29.0, owner, 0x21000002, btText::kTagItem, nullptr, string_t("FRESH")});
    // STALE was added third but has the earliest time, so the list is kept in order of time and
    // not of insertion.
    ASSERT_EQ(pending_tags().front().text.str(), "STALE") << "oldest first";

    execution_t exec(actor, info::skillinf_t{});
    action_ptr action;
    const record_copy_t styled = record(69, 50, 12), silent = record(69, 0);
    make_action(action, &exec.act, &exec.actor, &exec.ids, &exec.use, styled.view(), {});
    exec_locals_t locals;
    EXPECT_TRUE(dynamic_cast<has_global_before_compute_t*>(action.get())->before_compute(locals));
    ASSERT_EQ(exec.act.suborders.size(), 1u);
    const auto* line = dynamic_cast<const act::show_log_t<5>*>(exec.act.suborders[0].get());
    ASSERT_NE(line, nullptr) << "style 12 logs as style 5";
    // Both tags were filed under kTagItem, and the text has places for <item> and <item2>, so the
    // second must not overwrite the first.
    EXPECT_NE(line->text.str().find("FIRST"), std::string::npos);
    EXPECT_NE(line->text.str().find("SECOND"), std::string::npos);
    // Of four tags the message used two and the stale one was dropped. FRESH stays because it is
    // young enough and names another skill.
    ASSERT_EQ(pending_tags().size(), 1u);
    EXPECT_EQ(pending_tags().front().text.str(), "FRESH");

    execution_t quiet(actor, info::skillinf_t{});
    // The action is made again on the second execution, since the earlier one was bound to the
    // first. Text number 0 succeeds but adds no suborder.
    make_action(action, &quiet.act, &quiet.actor, &quiet.ids, &quiet.use, silent.view(), {});
    EXPECT_TRUE(dynamic_cast<has_global_before_compute_t*>(action.get())->before_compute(locals));
    EXPECT_TRUE(quiet.act.suborders.empty());
}

TEST_F(Usage, LivingUnitsAreCountedBySide) {
    auto placed = floor({"#######", "#PVEE.#", "#######"});
    // The unit asked about counts itself: the player and the valet make 2, and so do the two
    // enemies.
    EXPECT_EQ(count_living_allies(*placed.players[0], units_of(battle())), 2);
    EXPECT_EQ(count_living_allies(*placed.enemies[0], units_of(battle())), 2);
    EXPECT_FALSE(has_living_flagged_enemy(units_of(battle())));
    // The new type makes this enemy a flagged one without taking it off its side, so the count
    // below stays at 2.
    placed.enemies[1]->set_type(0x300);
    EXPECT_TRUE(has_living_flagged_enemy(units_of(battle())));
    EXPECT_EQ(count_living_allies(*placed.enemies[0], units_of(battle())), 2);
}

}  // namespace usage_rules_test
