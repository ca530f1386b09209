/*
 * Checks the actions that change the dungeon's maximum hit point bonus and satiety modifier, and
 * those that queue a follow-up skill or schedule a delayed one. A test builds a record by byte
 * offset, turns it into an action with action_of and runs it inside an execution_t. Results are
 * read from the run's own log lines and from dungeon() and the queues of battle(), which outlive
 * the run. Within a test, later expectations therefore build on what earlier runs left behind.
 */
#include "more_rules_fixture.h"

#include "battle/rules/vital_rules.h"

#include <climits>
#include <cmath>

namespace ruletest {
namespace vital_rules_test {

class VitalRules : public MoreRulesFixture {
protected:
    void SetUp() override {
        MoreRulesFixture::SetUp();
        data.write("btText", battletest::document(R"({"2": {"252": "BONUS+ <num>", "253": "BONUS- <num>",
            "254": "FOOD+ <num>", "255": "FOOD- <num>"}})"));
        // Reset after the write, so that the next lookup reads the table just written.
        btText::reset();
    }
    // Offset 52 takes the bonus as a float and offset 32 the satiety change. A NaN bonus or a zero
    // change does nothing, so a test can watch the other value alone.
    static record_t vital(float bonus, int32_t satiety) { return record_t(80).real(52, bonus).put(32, satiety); }
    static size_t hp_shows(const act::action_t& act) {
        size_t n = 0;
        for (const auto& so : act.suborders) n += dynamic_cast<const act::show_hp_t*>(so.get()) ? 1 : 0;
        return n;
    }
    // One use of the record on the player; its log lines.
    std::vector<std::string> use_on(const std::shared_ptr<test_unit>& player, const record_t& record,
                                    size_t* shows = nullptr) {
        // Each use gets a fresh run, so the lines and the count cover this use alone. Both hit
        // checks must pass even when the amount is too small to change anything.
        execution_t run(player, skill(kMainSkill));
        auto action = action_of<append_vital_t>(run, record);
        actor_state_t state(player);
        EXPECT_TRUE(action->is_hit(state));
        EXPECT_TRUE(action->apply(hit_subject(run, *player), state));
        if (shows) *shows = hp_shows(run.act);
        return lines(run.act);
    }
};

TEST_F(VitalRules, TheBonusMovesByWholeStepsAfterTheHitPointsAreClamped) {
    auto player = plain(kPlayerSide);
    player->hp_value = 15.0;  // above its maximum of 10
    size_t shows = 0;
    EXPECT_TRUE(use_on(player, vital(0.5f, 0), &shows).empty()) << "0.5 truncates to nothing";
    EXPECT_EQ(dungeon().max_hp_bonus, 0.0);
    EXPECT_EQ(player->hp(), 15.0);
    EXPECT_EQ(shows, 0u);

    // -1.5 truncates to -1, which is not zero, so the use takes effect: the log gives the size 1,
    // yet the stored bonus moves by the full -1.5.
    EXPECT_EQ(use_on(player, vital(-1.5f, 0), &shows), std::vector<std::string>{"BONUS- 1"});
    EXPECT_DOUBLE_EQ(dungeon().max_hp_bonus, -1.5);
    EXPECT_EQ(player->hp(), 10.0) << "clamped to the maximum before the bonus moved";
    EXPECT_EQ(shows, 1u);

    EXPECT_TRUE(use_on(player, vital(std::nanf(""), 0)).empty());
    dungeon().max_hp_bonus = 99998.0;
    // 99998 + 7 would be 100005, so the bonus stops at 99999. The log still tells the 7 of the
    // record, not the 1 gained.
    EXPECT_EQ(use_on(player, vital(7.0f, 0)), std::vector<std::string>{"BONUS+ 7"});
    EXPECT_EQ(dungeon().max_hp_bonus, 99999.0);
}

TEST_F(VitalRules, TheSatietyModifierStaysWithinItsLimits) {
    auto player = plain(kPlayerSide);
    struct Case {
        int32_t before, change, after;
        std::vector<std::string> lines;
    };
    // 99990 + 20 would be 100010 and stops at 99999; the negative side mirrors it. INT32_MIN has
    // no positive int32_t counterpart, and like 0 it changes nothing and logs nothing.
    const Case cases[] = {
        {99990, 20, 99999, {"FOOD+ 20"}},
        {-99990, -20, -99999, {"FOOD- 20"}},
        {5, INT32_MIN, 5, {}},
        {5, 0, 5, {}},
        {5, -7, -2, {"FOOD- 7"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        dungeon().satiety_modifier = c.before;
        EXPECT_EQ(use_on(player, vital(std::nanf(""), c.change)), c.lines);
        EXPECT_EQ(dungeon().satiety_modifier, c.after);
    }
}

TEST_F(VitalRules, OnlyThePlayerIsHit) {
    auto player = plain(kPlayerSide);
    for (const uint32_t side : {kEnemySide, kValetSide}) {
        auto other = plain(side);
        execution_t run(player, skill(kMainSkill));
        // The user is the player both times, so the target's side decides. apply must refuse by
        // itself, even with a subject set up as hit.
        auto action = action_of<append_vital_t>(run, vital(5.0f, 5));
        actor_state_t state(other);
        EXPECT_FALSE(action->is_hit(state)) << side;
        EXPECT_FALSE(action->apply(hit_subject(run, *other), state)) << side;
    }
    EXPECT_EQ(dungeon().max_hp_bonus, 0.0);
    EXPECT_EQ(dungeon().satiety_modifier, 0);
}

TEST_F(VitalRules, EnsuiteQueuesForThePlayerOrTheNpc) {
    auto player = plain(kPlayerSide);
    auto enemy = plain(kEnemySide);
    const auto ensuite = [&](const std::shared_ptr<test_unit>& user, int32_t skill_id) {
        execution_t run(user, skill(kMainSkill));
        exec_locals_t locals;
        action_of<ensuite_t>(run, record_t(86).put(32, skill_id))->after_compute(locals, 2);
    };
    ensuite(player, 0x22000999);  // no such skill
    EXPECT_TRUE(battle().queues.player_follow_ups.empty());
    ensuite(player, kSureSkill);
    ensuite(player, kMainSkill);
    ensuite(enemy, kSureSkill);
    const auto& mine = battle().queues.player_follow_ups;
    ASSERT_EQ(mine.size(), 2u);
    EXPECT_EQ(mine[0].skill.id(), kSureSkill);
    // The flag is kept per queue: 1 for the first entry, 0 for the next. The enemy's entry below
    // is queued last of all, yet it is 1 because its own queue was empty.
    EXPECT_EQ(mine[0].first, 1);
    EXPECT_EQ(mine[1].first, 0);
    const auto& theirs = battle().queues.npc_follow_ups;
    ASSERT_EQ(theirs.size(), 1u);
    EXPECT_EQ(theirs[0].unit_id, static_cast<int32_t>(enemy->id()));
    EXPECT_EQ(theirs[0].first, 1);
}

TEST_F(VitalRules, HandoversKeepTheSmallestKeyOnTop) {
    auto player = plain(kPlayerSide);
    // The keys arrive unsorted, so -1 has to rise past entries already stored. It must compare as
    // signed: read as unsigned it would be the largest key.
    for (const int32_t key : {5, 2, 7, -1, 9}) {
        execution_t run(player, skill(kMainSkill));
        exec_locals_t locals;
        action_of<handover_t>(run, record_t(84).put(32, kSureSkill).put(36, key))->after_compute(locals, 1);
        if (key == 7) {
            EXPECT_EQ(static_cast<int32_t>(battle().queues.delayed_skills.front()->key), 2);
        }
    }
    const auto& heap = battle().queues.delayed_skills;
    ASSERT_EQ(heap.size(), 5u);
    EXPECT_EQ(static_cast<int32_t>(heap.front()->key), -1);
    EXPECT_EQ(heap.front()->unit_id, -1);
    EXPECT_EQ(heap.front()->skill.id(), kSureSkill);
    // The parent of entry i is (i - 1) / 2, so entry 4 is checked against entry 1. This covers the
    // whole heap, not just its top.
    for (size_t i = 1; i < heap.size(); ++i)
        EXPECT_LE(static_cast<int32_t>(heap[(i - 1) / 2]->key), static_cast<int32_t>(heap[i]->key)) << i;

    execution_t run(player, skill(kMainSkill));
    exec_locals_t locals;
    action_of<handover_t>(run, record_t(84).put(32, 0x22000999).put(36, -5))->after_compute(locals, 1);
    EXPECT_EQ(heap.size(), 5u) << "no record, nothing scheduled";
}

}  // namespace vital_rules_test
}  // namespace ruletest
