/*
 * Checks the rules that change a unit's level, put curses on worn items or lift them, and reset
 * hunger. Level and curse actions are asked through is_hit and carried out through apply on a
 * subject of the run, while decurse and hunger actions do their work in before_compute without
 * targets. Results are read from the unit, the bag, the act's log lines and the dungeon's
 * appraisal generator. A worn piece names a kind, not a unit, so every plain unit of kind kSmall
 * on the player's side shares the same pieces.
 */
#include "more_rules_fixture.h"

#include "battle/exec/npc_helpers.h"
#include "battle/rules/level_rules.h"
#include "battle/floor/rule_utils.h"
#include "data/item.h"
#include "data/item_list.h"

#include <climits>
#include <cmath>
#include <map>

namespace ruletest {
namespace level_rules_test {

constexpr int32_t kCurseProof = 0x30000030;  // passive 107

// A unit whose maximum hit points follow its level from a table.
class leveled_unit : public test_unit {
public:
    using testsupport::plain_unit::plain_unit;
    // The cap is a plain field, so a test can place a unit exactly at it; with the default of 5,
    // level 5 cannot rise.
    int32_t level_cap() const override { return cap; }
    // Takes any level without clamping and leaves the hit points alone, so the limits and the
    // healing seen in the tests come from the rule. The first result is the direction, 1, -1 or 0.
    // A level absent from the table keeps the old maximum.
    level_result_t set_level(int32_t level) override {
        const int32_t old = level_value;
        level_value = level;
        if (const auto it = max_by_level.find(level); it != max_by_level.end()) max_hp_value = it->second;
        return {level > old ? 1 : level < old ? -1 : 0, 0, 0};
    }
    int32_t cap = 5;
    std::map<int32_t, double> max_by_level;
};

class LevelRules : public MoreRulesFixture {
protected:
    void SetUp() override {
        MoreRulesFixture::SetUp();
        // The added row gives kCurseProof its passive effect. It has to be written before
        // reload_rules, which makes the rules read the table again.
        data.write("btPassive", datatest::fld_file(rule_passives() + "0x30000030 1 0 107 0 0 0 0 0 0 0\n"));
        reload_rules();
        data.write("btText", battletest::document(R"({"2": {"3": "UP", "4": "DOWN", "82": "CURSED", "84": "UNCURSED",
            "83": "LIFTED", "145": "NOCURSE", "146": "MISSED"}})"));
        btText::reset();
    }
    // Writes the level directly, not through set_level, so the maximum hit points do not follow; a
    // test that needs them sets them itself. The unit is also entered in the battle's map under
    // its id.
    std::shared_ptr<leveled_unit> leveled(uint32_t type, int32_t level) {
        auto unit = std::make_shared<leveled_unit>(init_of(kSmall, type));
        unit->level_value = level;
        battle().units[static_cast<int32_t>(unit->id())] = unit;
        return unit;
    }
    // A weapon in the bag, worn by the kind (0: nobody).
    static data::item_t& wear(int32_t wearer, bool cursed) {
        data::item_t item(info::find_unitinf(kWeapon), 2);
        // Bit 0x01 means worn and 0x20 cursed; count_or_owner then holds the wearer's kind.
        item.flags |= 0x01u | (cursed ? 0x20u : 0u);
        item.count_or_owner = wearer;
        return data::items_mut().records.emplace_back(item);
    }
    // One entry per bag item in bag order, so positions match the order of the wear calls.
    static std::vector<bool> curses() {
        std::vector<bool> out;
        for (const data::item_t& item : data::items().value.records) out.push_back(item.is_cursed());
        return out;
    }
    // Level changes by side: player side, enemy, enemy with enemy-byte bit 1.
    static record_t level_record(int32_t delta) { return record_t(8).put(32, delta).put(36, delta).put(40, delta); }
};

TEST_F(LevelRules, TheLevelMovesWithinOneAndTheCap) {
    struct Case {
        int32_t level, delta;
        bool hit;
        int32_t after;
        const char* line;
    };
    const Case cases[] = {
        {2, -3, true, 1, "DOWN"},  // never below 1
        {1, -3, false, 1, ""},     // level 1 is not hit by a loss
        {5, 4, false, 5, ""},      // at the cap nothing rises
        {3, 1, true, 4, "UP"},
        {3, 0, false, 3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.level << " " << c.delta);
        auto user = plain(kPlayerSide);
        auto target = leveled(kEnemySide, c.level);
        execution_t run(user, skill(kMainSkill));
        auto action = action_of<level_t>(run, level_record(c.delta));
        actor_state_t state(target);
        // The hit test already refuses a change that would have no effect, so apply is exercised
        // only for the cases that hit.
        EXPECT_EQ(action->is_hit(state), c.hit);
        if (!c.hit) continue;
        EXPECT_TRUE(action->apply(hit_subject(run, *target), state));
        EXPECT_EQ(target->level(), c.after);
        std::vector<std::string> logged;
        for (const auto& so : run.act.suborders)
            if (const auto* l = dynamic_cast<const act::show_log_t<8>*>(so.get())) logged.push_back(l->text.str());
        EXPECT_EQ(logged, std::vector<std::string>{c.line});
        // The level-up display must come first among the suborders, and it shows the level
        // reached, not the one asked for: 2 - 3 is shown as 1.
        const auto* shown = dynamic_cast<const act::show_levelup_t*>(run.act.suborders.front().get());
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->level, c.after);
        EXPECT_EQ(shown->unit_id, target->id());
    }
}

TEST_F(LevelRules, APlayerOrAnObjectIsNeverLeveled) {
    auto user = plain(kEnemySide);
    execution_t run(user, skill(kMainSkill));
    auto action = action_of<level_t>(run, level_record(1));
    auto player = leveled(kPlayerSide, 2);
    auto object = plain(kEnemySide, 0, 0, kObject);
    actor_state_t p(player), o(object);
    EXPECT_FALSE(action->is_hit(p));
    EXPECT_FALSE(action->is_hit(o));
    // apply repeats the refusal itself and does not rely on is_hit having been asked. At level 2
    // of 5 there was room for the gain, so only the side prevents it.
    EXPECT_FALSE(action->apply(hit_subject(run, *player), p));
    EXPECT_EQ(player->level(), 2);
}

TEST_F(LevelRules, AGainAddsTheRiseOfTheWholeMaximumALossNothing) {
    auto unit = leveled(kEnemySide, 1);
    unit->max_by_level = {{1, 40.9}, {2, 43.2}};
    // Set by hand to match level 1, as the helper does not apply the table.
    unit->max_hp_value = 40.9;
    unit->hp_value = 30.0;
    const auto up = change_level(*unit, 1);
    ASSERT_TRUE(up.has_value());
    EXPECT_EQ(up->result, 1);
    // The maxima are floored before they are subtracted: 43 - 40 = 3, so 30 becomes 33. The raw
    // difference of 2.3 would have given 32.3.
    EXPECT_DOUBLE_EQ(unit->hp(), 33.0) << "floor 43 - floor 40";

    const auto down = change_level(*unit, -1);
    ASSERT_TRUE(down.has_value());
    EXPECT_EQ(down->result, -1);
    // A loss lowers the maximum to 40.9 but takes no hit points, and 33 still fits below it.
    EXPECT_DOUBLE_EQ(unit->hp(), 33.0);
    EXPECT_EQ(down->line.str(), "DOWN");

    // 1 - 5 is held at 1, and an unchanged level gives an empty result, so callers must check
    // before reading it.
    EXPECT_FALSE(change_level(*unit, -5).has_value()) << "already at 1: unchanged";
}

TEST_F(LevelRules, UncursingAllOnANakedTargetStillReports) {
    auto user = plain(kEnemySide);
    auto target = plain(kPlayerSide);
    wear(kOther, true);  // someone else's
    execution_t run(user, skill(kMainSkill));
    run.use.outcome = 1;
    // Offset 32 is 0 to lift curses and 1 to put them. Without a chance at offset 52 the action
    // covers everything the target wears.
    auto action = action_of<curse_t>(run, record_t(9).put(32, 0));
    actor_state_t state(target);
    act::subject_t& subject = hit_subject(run, *target);
    EXPECT_TRUE(action->apply(subject, state));
    EXPECT_EQ(lines(run.act), std::vector<std::string>{"UNCURSED"});
    EXPECT_EQ(subject.outcomes, std::vector<int32_t>{13});
    // The other kind's piece stays cursed; the report does not depend on any piece having changed.
    EXPECT_EQ(curses(), std::vector<bool>{true});
}

TEST_F(LevelRules, CursingAllTouchesWhatTheTargetWearsUnlessItHoldsTheProof) {
    auto user = plain(kEnemySide);
    auto target = plain(kPlayerSide);
    wear(kSmall, false);
    wear(kOther, false);
    wear(kSmall, false);
    execution_t run(user, skill(kMainSkill));
    auto action = action_of<curse_t>(run, record_t(9).put(32, 1));
    actor_state_t state(target);
    EXPECT_TRUE(action->apply(hit_subject(run, *target), state));
    // Pieces 0 and 2 belong to the target's kind and are cursed, while piece 1 has another wearer
    // and stays clean.
    EXPECT_EQ(curses(), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(lines(run.act), std::vector<std::string>{"CURSED"});

    auto proof = plain(kValetSide);
    grant(*proof, kCurseProof);
    execution_t again(user, skill(kMainSkill));
    auto second = action_of<curse_t>(again, record_t(9).put(32, 1));
    actor_state_t proof_state(proof);
    // The passive already blocks the curse at the hit test, before any item is touched.
    EXPECT_FALSE(second->is_hit(proof_state));
    // An uncurse does not ask for the passive.
    auto uncurse = action_of<curse_t>(again, record_t(9).put(32, 0));
    EXPECT_TRUE(uncurse->is_hit(proof_state));
}

TEST_F(LevelRules, OneCurseIsDrawnFromTheActorsPiecesBeforeTheHitTest) {
    auto user = plain(kPlayerSide);  // kind kSmall
    wear(kOther, true);
    wear(kSmall, true);
    wear(kSmall, true);
    const auto start = dungeon().appraisal;
    const auto lift = [&](int level) {
        execution_t run(user, skill(kMainSkill));
        // The chance at offset 52 selects the mode that lifts a single piece.
        auto action = action_of<curse_t>(run, record_t(9).put(32, 0).real(52, 1.0f));
        actor_state_t state(user);
        act::subject_t& subject = hit_subject(run, *user);
        // The subject's level decides between miss and hit: 0 misses, 2 hits.
        subject.level = level;
        const bool done = action->apply(subject, state);
        return std::make_pair(done, lines(run.act));
    };
    // A miss draws the piece all the same and names it.
    const auto [missed, miss_lines] = lift(0);
    EXPECT_FALSE(missed);
    EXPECT_EQ(miss_lines, std::vector<std::string>{"MISSED"});
    EXPECT_EQ(curses(), (std::vector<bool>{true, true, true}));
    // The piece is drawn before the miss is known, so even a miss moves the generator. Drawing
    // only on a hit would change later results.
    EXPECT_NE(dungeon().appraisal, start);

    // The same state draws the same piece: one of the actor's own.
    dungeon().appraisal = start;
    // Putting the state back lets the hit draw the same piece that the miss drew.
    const auto [done, done_lines] = lift(2);
    EXPECT_TRUE(done);
    EXPECT_EQ(done_lines, std::vector<std::string>{"LIFTED"});
    const std::vector<bool> after = curses();
    EXPECT_TRUE(after[0]) << "another's piece waits while the actor wears one";
    // The bools add up as numbers, so a sum of 1 means exactly one of the actor's two pieces was
    // freed.
    EXPECT_EQ(after[1] + after[2], 1);
    auto copy = start;
    // The draw picks among the actor's two pieces, and the 1 skips the other wearer's piece at the
    // front: a draw of 0 gives bag index 1, a draw of 1 gives index 2.
    const size_t expected = 1 + static_cast<size_t>(random_int({0, 1}, copy));
    EXPECT_FALSE(after[expected]);
}

TEST_F(LevelRules, OneCurseWithNothingCursedMisses) {
    auto user = plain(kPlayerSide);
    wear(kSmall, false);
    execution_t run(user, skill(kMainSkill));
    auto action = action_of<curse_t>(run, record_t(9).put(32, 0).real(52, 1.0f));
    actor_state_t state(user);
    EXPECT_FALSE(action->is_hit(state));
    // With nothing to lift, apply fails but still logs, and with a line of its own instead of the
    // one for a miss.
    EXPECT_FALSE(action->apply(hit_subject(run, *user), state));
    EXPECT_EQ(lines(run.act), std::vector<std::string>{"NOCURSE"});
}

TEST_F(LevelRules, CurseUsableByUnit) {
    auto player = plain(kPlayerSide);  // wears kind kSmall's pieces
    auto enemy = plain(kEnemySide);
    auto valet = make_valet();
    const record_t curse_record = record_t(9).put(32, 1), uncurse_record = record_t(9).put(32, 0);
    const info::skillinf_t curse = curse_record.view(), uncurse = uncurse_record.view();
    // Each pair holds the verdict for cursing first and for lifting second; 0 means usable and 2
    // not.
    const auto verdicts = [&](const unit_t& u) {
        return std::make_pair(curse_usable(*enemy, u, curse), curse_usable(*enemy, u, uncurse));
    };
    EXPECT_EQ(verdicts(*enemy), std::make_pair(0, 0));
    EXPECT_EQ(verdicts(*valet), std::make_pair(2, 2));
    EXPECT_EQ(verdicts(*player), std::make_pair(2, 0)) << "nothing worn";
    wear(kSmall, true);
    EXPECT_EQ(verdicts(*player), std::make_pair(2, 0)) << "everything worn already cursed";
    // One uncursed worn piece is enough to make cursing worthwhile again, even beside a cursed
    // one.
    wear(kSmall, false);
    EXPECT_EQ(verdicts(*player), std::make_pair(0, 0));
    // The NPC skill choice asks the same test.
    EXPECT_EQ(fitness_verdict(*enemy, *valet, curse, 0), 2);
}

TEST_F(LevelRules, DecurseLiftsOneTypeOrAll) {
    auto user = plain(kPlayerSide);
    wear(kSmall, true);
    wear(kOther, true);
    {
        execution_t run(user, skill(kMainSkill));
        exec_locals_t locals;
        // Finding no piece of the wanted type is still a success, only without a log line.
        auto none = action_of<decurse_t>(run, record_t(79).put(32, 8));  // armour: nothing worn
        EXPECT_TRUE(none->before_compute(locals));
        EXPECT_TRUE(lines(run.act).empty());
        EXPECT_EQ(curses(), (std::vector<bool>{true, true}));
    }
    {
        execution_t run(user, skill(kMainSkill));
        exec_locals_t locals;
        auto weapons = action_of<decurse_t>(run, record_t(79).put(32, 7));
        EXPECT_TRUE(weapons->before_compute(locals));
        EXPECT_EQ(lines(run.act), std::vector<std::string>{"LIFTED"});
        // Only the user's own weapon is freed, although the other piece is of the same type.
        EXPECT_EQ(curses(), (std::vector<bool>{false, true}));
    }
    wear(kSmall, true);
    execution_t run(user, skill(kMainSkill));
    exec_locals_t locals;
    // INT32_MIN selects every type and brings the log line for all pieces. Another kind's piece
    // stays cursed even then.
    auto all = action_of<decurse_t>(run, record_t(79).put(32, INT32_MIN));
    EXPECT_TRUE(all->before_compute(locals));
    EXPECT_EQ(lines(run.act), std::vector<std::string>{"UNCURSED"});
    EXPECT_EQ(curses(), (std::vector<bool>{false, true, false}));
}

TEST_F(LevelRules, ResetHungerRestartsTheStepCount) {
    auto user = plain(kPlayerSide);
    // Any value other than 0 would do here; it only has to show that before_compute clears the
    // counter by itself.
    battle().upkeep.hunger_accumulator = 17;
    execution_t run(user, skill(kMainSkill));
    exec_locals_t locals;
    auto action = action_of<reset_hunger_t>(run, record_t(83));
    EXPECT_TRUE(action->before_compute(locals));
    EXPECT_EQ(battle().upkeep.hunger_accumulator, 0);
}

}  // namespace level_rules_test
}  // namespace ruletest
