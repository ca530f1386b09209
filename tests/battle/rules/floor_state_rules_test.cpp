// The floor-wide state actions: loss, alert and silence, darkness, stopped
// time and rain; their trap gates; the actions without a state; and the NPC
// verdicts of the state kinds.
#include "rule_floor.h"

#include "battle/exec/npc_helpers.h"
#include "battle/rules/floor_state_rules.h"
#include "battle/rules/rule_factory.h"
#include "battle/system/system_floor.h"
#include "data/bt_text.h"
#include "support/battle_test_util.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

namespace floor_state_rules_test {

using namespace ruletest;

// An 88-byte record of `kind` with words at bytes 32, 36, 40 and 52.
record_copy_t state_record(int32_t kind, int32_t p32, int32_t p36 = 0, int32_t p40 = INT32_MIN, uint32_t p52 = 0) {
    record_copy_t r;
    // Copies each word to a byte offset, which needs no alignment of the buffer.
    auto put = [&](size_t at, uint32_t v) { std::memcpy(r.bytes.data() + at, &v, 4); };
    // The id is derived from the kind, for example kind 31 gives 0x22000a1f. The kind itself is
    // stored again at byte 28.
    put(0, 0x22000a00u + static_cast<uint32_t>(kind));
    put(28, static_cast<uint32_t>(kind));
    put(32, static_cast<uint32_t>(p32));
    put(36, static_cast<uint32_t>(p36));
    put(40, static_cast<uint32_t>(p40));
    put(52, p52);
    return r;
}
// Records hold plain words, so a float parameter goes in as its bit pattern and not as a converted
// number.
uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

class FloorStates : public RuleFloorFixture {
protected:
    void SetUp() override {
        RuleFloorFixture::SetUp();
        // The states with a renewal text have a pair here: the MORE line is for a state that is
        // running already, the other for a new one. Rain has a single line.
        data.write("btText", battletest::document(
                                 R"({"2": {"142": "ALERT MORE", "143": "ALERT", "195": "LOSS MORE <unit>",
                                  "196": "LOSS <unit>", "239": "STOP MORE <unit>", "240": "STOP <unit>",
                                  "257": "QUIET MORE", "258": "QUIET", "281": "RAIN", "900": "OWN TEXT"}})"));
        btText::reset();
    }
    // Resets the texts before the base fixture goes down, so that no later test reads this table.
    void TearDown() override {
        btText::reset();
        RuleFloorFixture::TearDown();
    }

    // Runs the before-hook of the record's action on a fresh act action.
    struct run_t {
        // Kept by the result, so that a test can still read the queued suborders after run has
        // returned and the action itself is gone.
        std::unique_ptr<execution_t> exec;
        bool result = false;
    };
    // Every call gets a new execution, while the field state stays in the battle. Calling it twice
    // with the same kind therefore tests first the start and then the renewal. With trap set, the
    // use takes the info of a type-5 trap as its user, and test_flag goes into target_tests.
    run_t run(const std::shared_ptr<unit_t>& actor, const record_copy_t& record, bool trap = false,
              bool test_flag = false) {
        run_t out;
        out.exec = std::make_unique<execution_t>(actor, info::skillinf_t{});
        if (trap) {
            out.exec->use.user_info = info::find_unitinf(kTrap5);
            out.exec->use.target_tests = test_flag;
        }
        action_ptr action;
        make_action(action, &out.exec->act, &out.exec->actor, &out.exec->ids, &out.exec->use, record.view(), {});
        auto* hook = dynamic_cast<has_global_before_compute_t*>(action.get());
        EXPECT_NE(hook, nullptr);
        exec_locals_t locals;
        // A missing hook has already failed the expectation above; the null test turns it into a
        // false result instead of a crash.
        out.result = hook && hook->before_compute(locals);
        return out;
    }
    static std::vector<std::string> logged(const act::action_t& act) {
        std::vector<std::string> out;
        for (const auto& so : act.suborders)
            if (const auto* line = dynamic_cast<const act::show_log_t<4>*>(so.get())) out.push_back(line->text.str());
        return out;
    }
    // The pointers are borrowed from the action and last as long as the run_t that holds it.
    template <class T> static std::vector<const T*> of(const act::action_t& act) {
        std::vector<const T*> out;
        for (const auto& so : act.suborders)
            if (const auto* s = dynamic_cast<const T*>(so.get())) out.push_back(s);
        return out;
    }
    field_state_t& field() { return battle().field_state; }
};

// Turns follow the larger value: 5, then 3 leaves 5, then 8 raises it to 8. The shorter renewal
// still succeeds and logs its line.
TEST_F(FloorStates, LossKeepsTheLongerTurnsAndLogsTheRenewal) {
    auto enemy = floor({"#####", "#E.P#", "#####"}).enemies[0];
    run_t first = run(enemy, state_record(56, 5));
    ASSERT_TRUE(first.result);
    ASSERT_NE(field().loss, nullptr);
    EXPECT_EQ(*field().loss, 5);
    ASSERT_EQ(logged(first.exec->act).size(), 1u);
    // A search with rfind from position 0 is a prefix test. The bracket opens the text put in for
    // <unit>, and it also tells this line from the one that begins with LOSS MORE.
    EXPECT_EQ(logged(first.exec->act)[0].rfind("LOSS [", 0), 0u) << "the new loss names the actor";

    run_t shorter = run(enemy, state_record(56, 3));
    EXPECT_TRUE(shorter.result);
    EXPECT_EQ(*field().loss, 5);
    EXPECT_EQ(logged(shorter.exec->act)[0].rfind("LOSS MORE", 0), 0u);
    ASSERT_EQ(of<act::show_loss_so>(shorter.exec->act).size(), 1u);
    // The show order carries 1 and not the number of turns left.
    EXPECT_EQ(of<act::show_loss_so>(shorter.exec->act)[0]->value, 1);

    EXPECT_TRUE(run(enemy, state_record(56, 8)).result);
    EXPECT_EQ(*field().loss, 8);
}

// The turns come from byte 32, the value b from byte 52 and c from byte 36. Only the turns are
// compared, 6 against 4; the other two are overwritten even when the renewal is shorter.
TEST_F(FloorStates, AlertRenewalKeepsTurnsAndTakesTheNewValues) {
    auto enemy = floor({"#####", "#E.P#", "#####"}).enemies[0];
    run_t first = run(enemy, state_record(31, 6, 2, INT32_MIN, bits(0.5f)));
    ASSERT_TRUE(first.result);
    EXPECT_EQ(logged(first.exec->act), std::vector<std::string>{"ALERT"});
    ASSERT_EQ(of<act::show_alert_so>(first.exec->act).size(), 1u);
    EXPECT_TRUE(of<act::show_alert_so>(first.exec->act)[0]->on);

    run_t renewed = run(enemy, state_record(31, 4, 7, INT32_MIN, bits(1.5f)));
    ASSERT_TRUE(renewed.result);
    ASSERT_NE(field().alert, nullptr);
    EXPECT_EQ(field().alert->a, 6) << "a renewal never shortens the alert";
    EXPECT_EQ(field().alert->b, 1.5f);
    EXPECT_EQ(field().alert->c, 7);
    EXPECT_EQ(logged(renewed.exec->act), std::vector<std::string>{"ALERT MORE"});
    // Starting an alert must leave the silence state alone.
    EXPECT_EQ(field().silence, nullptr);
}

TEST_F(FloorStates, AnOwnTextReplacesBothStateTexts) {
    auto enemy = floor({"#####", "#E.P#", "#####"}).enemies[0];
    for (const int32_t kind : {31, 81}) {
        // The same record runs twice: the first call starts the state, the second renews it. The
        // text id at byte 40 wins in both, while INT32_MIN there leaves the choice to the state.
        EXPECT_EQ(logged(run(enemy, state_record(kind, 3, 0, 900)).exec->act), std::vector<std::string>{"OWN TEXT"});
        EXPECT_EQ(logged(run(enemy, state_record(kind, 3, 0, 900)).exec->act), std::vector<std::string>{"OWN TEXT"});
    }
    EXPECT_NE(field().silence, nullptr);
}

TEST_F(FloorStates, EndingAStateNeedsItRunning) {
    auto enemy = floor({"#####", "#E.P#", "#####"}).enemies[0];
    // With no alert running, kind 52 fails and must not queue anything, not even the order that
    // switches the display off.
    run_t nothing = run(enemy, state_record(52, 0));
    EXPECT_FALSE(nothing.result);
    EXPECT_TRUE(nothing.exec->act.suborders.empty());

    // Set directly, so that the ending is tested without the start action. It then queues the show
    // order with on = false and logs no line.
    field().alert = std::make_unique<field_state_t::gauge_t>(field_state_t::gauge_t{3, 0.0f, 0});
    run_t ended = run(enemy, state_record(52, 0));
    EXPECT_TRUE(ended.result);
    EXPECT_EQ(field().alert, nullptr);
    ASSERT_EQ(of<act::show_alert_so>(ended.exec->act).size(), 1u);
    EXPECT_FALSE(of<act::show_alert_so>(ended.exec->act)[0]->on);
    EXPECT_TRUE(logged(ended.exec->act).empty());
}

TEST_F(FloorStates, SilenceRefreshesEveryUnitsConditionsEitherWay) {
    auto placed = floor({"######", "#E.PV#", "######"});
    // Counted after the floor is built, as the conditions of each unit on it have to be refreshed.
    const size_t units = battle().units.size();
    run_t off = run(placed.enemies[0], state_record(82, 0));
    // Unlike the end of an alert, a failed end of silence still queues one condition order per
    // unit. Only the result and the missing show order tell that nothing ended.
    EXPECT_FALSE(off.result);
    EXPECT_EQ(of<act::actor_condition_so>(off.exec->act).size(), units);
    EXPECT_TRUE(of<act::show_anacoustic_so>(off.exec->act).empty());

    run_t on = run(placed.enemies[0], state_record(81, 4));
    EXPECT_TRUE(on.result);
    EXPECT_EQ(of<act::actor_condition_so>(on.exec->act).size(), units);
    EXPECT_EQ(logged(on.exec->act), std::vector<std::string>{"QUIET"});

    run_t ended = run(placed.enemies[0], state_record(82, 0));
    EXPECT_TRUE(ended.result);
    EXPECT_EQ(field().silence, nullptr);
    EXPECT_EQ(of<act::actor_condition_so>(ended.exec->act).size(), units);
}

TEST_F(FloorStates, DarknessShowsTheScaledLevelAndKeepsTheRecordOne) {
    struct Case { float level, scale, shown; };
    // The shown level is the product: 0.8 * 0.5 = 0.4, and 0.25 * 2.0 = 0.5. A scale of 0 shows no
    // darkness at all.
    const Case cases[] = {{0.8f, 0.5f, 0.4f}, {0.8f, 1.0f, 0.8f}, {0.8f, 0.0f, 0.0f}, {0.25f, 2.0f, 0.5f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(scaled_darkness(c.level, c.scale), c.shown) << c.level << " " << c.scale;

    auto enemy = floor({"#####", "#E.P#", "#####"}).enemies[0];
    run_t dark = run(enemy, state_record(72, 0, 0, INT32_MIN, bits(0.8f)));
    ASSERT_TRUE(dark.result);
    ASSERT_NE(field().darkness, nullptr);
    // Compared exactly, because the level passes from the record to the state as bits with no
    // arithmetic in between. The state has to keep this value even where the shown one is scaled.
    EXPECT_EQ(*field().darkness, 0.8f);
    ASSERT_EQ(of<act::show_dark_so>(dark.exec->act).size(), 1u);
    EXPECT_EQ(of<act::show_dark_so>(dark.exec->act)[0]->value, 0.8f) << "a floor without a field record keeps the level";
    EXPECT_TRUE(of<act::show_dark_so>(dark.exec->act)[0]->flag);
}

// Follows the same rule as loss: 4 turns stay 4 when a record with 2 arrives, and the renewal text
// is logged even though nothing grew.
TEST_F(FloorStates, StoppedTimeKeepsTheLongerTurns) {
    auto enemy = floor({"#####", "#E.P#", "#####"}).enemies[0];
    run_t first = run(enemy, state_record(76, 4));
    ASSERT_TRUE(first.result);
    EXPECT_EQ(field().time_stop->value, 4);
    EXPECT_EQ(of<act::the_world_so>(first.exec->act).size(), 1u);
    // The order refers to the running battle itself, so that battle has to outlive it.
    EXPECT_EQ(of<act::the_world_so>(first.exec->act)[0]->system, &battle());
    EXPECT_EQ(logged(first.exec->act)[0].rfind("STOP [", 0), 0u);
    run_t again = run(enemy, state_record(76, 2));
    EXPECT_EQ(field().time_stop->value, 4);
    EXPECT_EQ(logged(again.exec->act)[0].rfind("STOP MORE", 0), 0u);
}

TEST_F(FloorStates, TrapGates) {
    auto player = floor({"#####", "#P.E#", "#####"}).players[0];
    struct Case {
        int32_t kind;
        bool test_flag;
        bool effect;
    };
    // Kinds 72 and 76 never work from a trap, not even with the flag set. Kinds 56, 31 and 85 work
    // only with the flag; for 81 just the refusal is covered.
    const Case cases[] = {{72, true, false}, {76, true, false}, {56, false, false}, {31, false, false},
                          {81, false, false}, {85, false, false}, {56, true, true},   {31, true, true},
                          {85, true, true}};
    for (const Case& c : cases) {
        // Clears what the case before left behind; otherwise a later one would renew a state
        // instead of starting it.
        battle().field_state = field_state_t{};
        // For kind 85 the word at byte 32 is 3 and not 1, so this case tests the gate and not the
        // making of a rain state.
        run_t r = run(player, state_record(c.kind, 3, 3, INT32_MIN, bits(0.5f)), true, c.test_flag);
        EXPECT_EQ(r.result, c.effect) << c.kind << " flag " << c.test_flag;
        if (c.effect) {
            // A trap that takes effect leaves voice 13 on the user. A refused one must return
            // before it queues an order or adds a voice.
            EXPECT_EQ(r.exec->act.user.voices, std::vector<int32_t>{13}) << c.kind;
        } else {
            EXPECT_TRUE(r.exec->act.suborders.empty()) << c.kind;
            EXPECT_TRUE(r.exec->act.user.voices.empty()) << c.kind;
        }
    }
}

// Byte 32 holds the kind of rain and byte 36 its turns.
TEST_F(FloorStates, RainRenewalKeepsTheLongerTurnsAndLogsNothing) {
    auto enemy = floor({"#####", "#E.P#", "#####"}).enemies[0];
    battle().turn.enemy = 9;
    run_t first = run(enemy, state_record(85, 1, 6));
    ASSERT_TRUE(first.result);
    ASSERT_NE(field().thunderstorm, nullptr);
    EXPECT_EQ(field().thunderstorm->a, 6);
    // The start turn is stored in b and the turn before it in c, here 9 and 8. As c names the last
    // handled turn, the turn in which the rain starts still counts as open.
    EXPECT_EQ(field().thunderstorm->b, 9u);
    EXPECT_EQ(field().thunderstorm->c, 8u);
    EXPECT_EQ(logged(first.exec->act), std::vector<std::string>{"RAIN"});
    ASSERT_EQ(of<act::_show_rain_so>(first.exec->act).size(), 1u);
    EXPECT_EQ(of<act::_show_rain_so>(first.exec->act)[0]->value, 1);

    battle().turn.enemy = 12;
    run_t again = run(enemy, state_record(85, 1, 2));
    EXPECT_TRUE(again.result);
    // The renewal at turn 12 offers 2 turns against 6, so a stays. The start turn must stay 9 as
    // well. The show order is queued again, but no text.
    EXPECT_EQ(field().thunderstorm->a, 6);
    EXPECT_EQ(field().thunderstorm->b, 9u);
    EXPECT_TRUE(logged(again.exec->act).empty());
    EXPECT_EQ(of<act::_show_rain_so>(again.exec->act).size(), 1u);

    // The old record has to go first, or a renewal could not be told from a new state. Kind 2 then
    // succeeds without making one.
    field().thunderstorm.reset();
    EXPECT_TRUE(run(enemy, state_record(85, 2, 6)).result);
    EXPECT_EQ(field().thunderstorm, nullptr) << "only kind 1 makes the rain state";
}

TEST_F(FloorStates, ActionsWithoutAState) {
    auto placed = floor({"#####", "#P.E#", "#####"});
    execution_t exec(placed.players[0], info::skillinf_t{});
    for (const int32_t kind : {30, 91, 24}) {
        const record_copy_t record = state_record(kind, 0);
        action_ptr action;
        make_action(action, &exec.act, &exec.actor, &exec.ids, &exec.use, record.view(), {});
        for (const auto& unit : {placed.players[0], placed.enemies[0]}) {
            act::subject_t subject(*unit);
            actor_state_t target(unit);
            exec_locals_t locals;
            // Kinds 30 and 91 accept the player and the enemy alike; kind 24 refuses both.
            EXPECT_EQ(action->compute(subject, target, locals), kind != 24) << kind;
            // Not every one of these actions has a hit test, so it is checked only where the
            // interface exists.
            if (auto* hit = dynamic_cast<has_is_hit_t*>(action.get())) {
                EXPECT_TRUE(hit->is_hit(target));
            }
        }
    }
}

// The first argument is the acting unit and the second the candidate; 0 lets the action through
// and 2 refuses it. The steps build on each other: moved units, the added type bit and the running
// states stay in force until the end of the test.
TEST_F(FloorStates, NpcVerdicts) {
    // The near enemy stands at (1, 1) beside the player at (2, 1), the far one at (5, 1). The two
    // traps lie in the row below, under the near enemy and the player.
    auto placed = floor({"#######", "#EP..E#", "#.....#", "#######"});
    trap_at(1, 2);
    trap_at(2, 2);
    auto& near = placed.enemies[0];
    auto& far = placed.enemies[1];
    auto& player = placed.players[0];
    const record_copy_t record = state_record(31, 3);
    EXPECT_EQ(fitness_alert(*near, *player, record.view(), 0), 0);
    EXPECT_EQ(fitness_alert(*far, *player, record.view(), 0), 2) << "not beside the candidate";
    EXPECT_EQ(fitness_alert(*player, *near, record.view(), 0), 2) << "the party never starts an alert";
    EXPECT_EQ(fitness_alert(*near, *far, record.view(), 0), 2) << "an enemy is no candidate";
    // The bit stays set from here on, so the later refusals of the far enemy are not due to its
    // distance.
    far->set_type(far->type() | 0x0200);
    EXPECT_EQ(fitness_anacoustic(*far, *player, record.view(), 0), 0) << "the reserve bit engages from afar";

    near->move_to(1, 2);  // onto a type-5 trap
    EXPECT_EQ(fitness_alert(*near, *player, record.view(), 0), 2) << "only the actor stands on a trap";
    EXPECT_EQ(fitness_alert(*player, *near, record.view(), 0), 2);
    // Moves the player to the second trap, directly beside the near enemy. The actor's trap
    // refuses only while the candidate stands on free ground.
    player->move_to(2, 2);
    EXPECT_EQ(fitness_alert(*near, *player, record.view(), 0), 0) << "both stand on traps";

    // Ending: only the party, only while the state runs.
    EXPECT_EQ(fitness_dealert(*player, *near, record.view(), 0), 2);
    // An empty gauge is enough, because the verdicts ask whether the state exists and not how many
    // turns it has.
    field().alert = std::make_unique<field_state_t::gauge_t>();
    EXPECT_EQ(fitness_dealert(*player, *near, record.view(), 0), 0);
    EXPECT_EQ(fitness_dealert(*far, *player, record.view(), 0), 2);
    EXPECT_EQ(fitness_alert(*far, *player, record.view(), 0), 2) << "an alert is running";
    // An alert is running but no silence, so the end of silence is still refused: each ending
    // looks at its own state.
    EXPECT_EQ(fitness_deanacoustic(*player, *near, record.view(), 0), 2);

    EXPECT_EQ(loss_npc_test(*far, *player), 0);
    field().loss = std::make_unique<int32_t>(2);
    // The same pair gave 0 a moment ago; the running loss alone turns the answer to 2.
    EXPECT_EQ(loss_npc_test(*far, *player), 2);
    EXPECT_EQ(fitness_verdict(*far, *player, state_record(56, 3).view(), 0), 2) << "kind 56 is registered";
}

}  // namespace floor_state_rules_test
