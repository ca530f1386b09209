/*
 * Runs the capture of enemies from the chance formula up to the effects on valets, messages and
 * the floor. A test writes a capture row, builds an execution and an action on it, asks for a
 * verdict or calls apply, and then reads the outcome from the subject, the log lines from the act
 * and the new valet from the run's records. Rows must be written before the action is asked, and
 * each new try needs a new action, because an action remembers its answer for a target. The
 * capture table, the attempt counts, the dungeon state and the floor size are global, so the
 * fixture sets up and puts back what the tests change. Automatic capture, released grabs, stored
 * valet levels and entry messages are checked on their own.
 */
#include "more_rules_fixture.h"

#include "battle/exec/rule_executor.h"
#include "battle/floor/stratum_geometry.h"
#include "battle/floor/unit_hug.h"
#include "battle/rules/capture_rules.h"
#include "data/dungeon_state.h"
#include "data/run_records.h"
#include "data/sections.h"
#include "data/valets.h"

#include <cmath>
#include <limits>

namespace ruletest {
namespace capture_rules_test {

// The plain units are made from kind kSmall: its capture row yields kValet.
class CaptureRules : public MoreRulesFixture {
protected:
    void SetUp() override {
        MoreRulesFixture::SetUp();
        // Key 40 is the row of the plain units and key 41 the row used for kLarge. With this
        // default both chances are 0, so a capture succeeds at the sure third attempt and not
        // before.
        rows("40 61 3 0 0 1 1 0.5\n");
        data.write("btText", battletest::document(R"({
            "1": {"5": "Summoner"},
            "2": {"88": "ENTER <unit>", "238": "CALLED <str> <unit>", "243": "SENT <str> <unit>",
                  "90": "NOCAP <unit>", "93": "MISS <unit>", "178": "JOIN <unit>", "215": "QJOIN <unit>",
                  "233": "BACK <unit>", "237": "AUTO <unit>", "250": "ALMOST <unit>", "251": "FORBID <unit>"}
        })"));
        btText::reset();
        // The floor size is global, so the old values are kept for TearDown. A width of 10 makes
        // cell indices easy to read: cell (4, 2) has index 2 * 10 + 4 = 24.
        old_width_ = stratum::floor_width;
        old_height_ = stratum::floor_height;
        stratum::set_floor_size(10, 10);
    }
    // Some tests leave the dungeon in a state that forbids capture, so it is reset here, and the
    // capture table is marked stale so that rows written by one test aren't served to the next.
    void TearDown() override {
        data::reset_dungeon_state();
        stratum::set_floor_size(old_width_, old_height_);
        info::capture_table().request_reload();
        MoreRulesFixture::TearDown();
    }
    // key, valet, sure attempt, first, last, full-health factor, pinch factor, auto chance
    void rows(const std::string& text) {
        data.write("btCapture", datatest::fld_file(
                                    "id:i32 valet:i32 sure:i32 first:f32 last:f32 full:f32 pinch:f32 rate:f32\n" + text));
        // Tests change the row several times in one run. Without the reload request the table
        // could go on answering with the row it parsed before.
        info::capture_table().request_reload();
    }
    static std::vector<std::string> logged(const act::action_t& act) {
        // Lines of width 7 are added after those gathered by lines(), so the order of the result
        // isn't always the order in which the act received them.
        std::vector<std::string> out = lines(act);
        for (const auto& so : act.suborders)
            if (const auto* l7 = dynamic_cast<const act::show_log_t<7>*>(so.get())) out.push_back(l7->text.str());
        // Each text is cut at its first blank, so "MISS <unit>" becomes "MISS" and the checks
        // don't depend on unit names. A text with no blank is kept whole.
        for (std::string& s : out) s = s.substr(0, s.find(' '));
        return out;
    }
    // Attempts are counted by valet id and not by unit kind. A missing entry reads as 0, so a
    // count that was never made and one that was forgotten look the same.
    static int32_t attempts(int32_t valet) {
        auto& map = data::int_map_cache_get(data::int_map_section::cvalet).value;
        const auto it = map.find(valet);
        return it == map.end() ? 0 : it->second;
    }
    uint32_t old_width_ = 0, old_height_ = 0;
};

info::captureinf_t row_of(const std::array<uint8_t, 32>& bytes) { return info::captureinf_t(bytes.data()); }

// The offsets follow the column order written by rows(): three integers and then the floats. The
// auto chance at byte 28 stays zero, since the chance formula under test isn't given one.
std::array<uint8_t, 32> row_bytes(int32_t sure, float first, float last, float full, float pinch) {
    std::array<uint8_t, 32> b{};
    const int32_t key = 40, valet = 61;
    std::memcpy(b.data(), &key, 4);
    std::memcpy(b.data() + 4, &valet, 4);
    std::memcpy(b.data() + 8, &sure, 4);
    std::memcpy(b.data() + 12, &first, 4);
    std::memcpy(b.data() + 16, &last, 4);
    std::memcpy(b.data() + 20, &full, 4);
    std::memcpy(b.data() + 24, &pinch, 4);
    return b;
}

TEST_F(CaptureRules, ChanceOverAttemptsAndHitPoints) {
    // A NaN that slipped through the formula would fail the near-comparison, so these cases prove
    // that the chance really becomes 0.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The chance moves in a straight line from the first to the last value as the attempts near
    // the sure one. With 0.25, 0.75 and a sure attempt of 5, attempt 3 has done 2 of 4 steps and
    // gives 0.25 + 0.5 * 2 / 4 = 0.5.
    struct case_t {
        std::array<uint8_t, 32> row;
        int32_t attempt;
        double hp, max_hp, chance;
    };
    // Pinch line 0.2 (the default); the pinch factor 1 moves to 0.5 at full health.
    const case_t cases[] = {
        {row_bytes(5, 0.25f, 0.75f, 0.5f, 1.0f), 1, 1, 10, 0.25},   // first attempt, in a pinch
        {row_bytes(5, 0.25f, 0.75f, 0.5f, 1.0f), 3, 1, 10, 0.5},    // half way to the sure attempt
        {row_bytes(5, 0.25f, 0.75f, 0.5f, 1.0f), 5, 1, 10, 0.75},
        {row_bytes(5, 0.25f, 0.75f, 0.5f, 1.0f), 9, 1, 10, 0.75},   // clamped to the last chance
        {row_bytes(5, 0.25f, 0.75f, 0.5f, 1.0f), 1, 2, 10, 0.25},   // exactly on the line
        {row_bytes(5, 0.25f, 0.75f, 0.5f, 1.0f), 1, 10, 10, 0.125}, // full health: factor 0.5
        {row_bytes(5, 0.25f, 0.75f, 0.5f, 1.0f), 1, 6, 10, 0.1875}, // half way: factor 0.75
        {row_bytes(1, 0.25f, 0.75f, 0.5f, 1.0f), 1, 1, 10, 0.75},   // sure at once: the last chance
        {row_bytes(0, 0.25f, 0.75f, 0.5f, 1.0f), 1, 1, 10, 0.75},   // a sure attempt of 0 counts as 1
        {row_bytes(5, nan, 0.75f, 0.5f, 1.0f), 1, 1, 10, 0.0},      // NaN first chance counts as 0
        {row_bytes(5, 0.25f, 0.75f, nan, 1.0f), 1, 10, 10, 0.0},    // NaN factor counts as 0
    };
    for (const case_t& c : cases) {
        // Above the pinch line the factor slides with the share of hit points. At 6 of 10 it is
        // (0.6 - 0.2) / 0.8 = half of the way from 1 to 0.5, so 0.75, and 0.25 * 0.75 gives
        // 0.1875.
        const double p = logic::capture_chance(row_of(c.row), c.attempt, c.hp, c.max_hp);
        EXPECT_NEAR(p, c.chance, 1e-6) << "attempt " << c.attempt << " hp " << c.hp;
    }
    // Just above the line the pinch factor applies in full.
    EXPECT_NEAR(logic::capture_chance(row_of(row_bytes(5, 0.25f, 0.75f, 0.5f, 1.0f)), 1, 2.0001, 10), 0.25, 1e-4);
    // An owned kind takes the last chance whatever the attempt.
    ASSERT_TRUE(data::get_or_create_valet(61, 1).first);
    // The same row at attempt 1 gave 0.25 above. This check has to come last, because the valet
    // stays owned and would change the other cases.
    EXPECT_NEAR(logic::capture_chance(row_of(row_bytes(5, 0.25f, 0.75f, 0.5f, 1.0f)), 1, 1, 10), 0.75, 1e-6);
}

TEST_F(CaptureRules, VerdictsCountAttemptsOncePerTargetAndAction) {
    rows("40 61 3 0 0 1 1 0.5\n");  // chance 0: only the sure third attempt succeeds
    auto actor = plain(kPlayerSide, 1, 1);
    auto target = plain(kEnemySide, 2, 1);
    // The state of the capture generator is kept so that an unchanged value later proves that no
    // random number was drawn.
    const uint32_t draws = dungeon().capture.state();
    for (int32_t n = 1; n <= 3; ++n) {
        // Each pass builds a new execution and action, so the target is counted again. Within a
        // pass verdict and is_hit both ask, yet the count rises by one, because the second
        // question gets the stored answer.
        execution_t run(actor, skill(kMainSkill));
        auto action = action_of<logic::capture_t>(run, record_t(11));
        actor_state_t state(target);
        const logic::capture_candidate_t candidate = logic::capture_candidate(*target);
        EXPECT_EQ(action->verdict(state, candidate), n < 3 ? -2 : 0) << "attempt " << n;
        EXPECT_EQ(action->is_hit(state), n == 3);
        EXPECT_EQ(attempts(61), n) << "counted once per target and action";
    }
    EXPECT_EQ(dungeon().capture.state(), draws) << "a chance of 0 draws nothing";

    target->hp_value = 1.0;  // in a pinch
    rows("40 61 9 0 0 1 1 0.5\n");
    execution_t run(actor, skill(kMainSkill));
    auto action = action_of<logic::capture_t>(run, record_t(11));
    actor_state_t state(target);
    // The chance is still 0 and the sure attempt is now 9, far from the fourth attempt made here.
    // The low hit points alone turn the earlier -2 into 1.
    EXPECT_EQ(action->verdict(state, logic::capture_candidate(*target)), 1);

    rows("40 61 9 1 1 1 1 0.5\n");  // chance 1: succeeds without a draw
    // A new action is needed although the state object is reused: the answer is remembered in the
    // action, and the old one would return its earlier verdict.
    execution_t sure(actor, skill(kMainSkill));
    auto certain = action_of<logic::capture_t>(sure, record_t(11));
    EXPECT_EQ(certain->verdict(state, logic::capture_candidate(*target)), 0);
    EXPECT_EQ(dungeon().capture.state(), draws);

    // A chance strictly between 0 and 1 is the one case here that uses the generator. Drawing for
    // 0 or 1 as well would shift the later results of a seeded run.
    rows("40 61 9 0.5 0.5 1 1 0.5\n");  // a real chance draws once
    execution_t drawn(actor, skill(kMainSkill));
    auto rolled = action_of<logic::capture_t>(drawn, record_t(11));
    (void)rolled->verdict(state, logic::capture_candidate(*target));
    EXPECT_NE(dungeon().capture.state(), draws);
}

TEST_F(CaptureRules, UncapturableTargetsAreAnsweredAgainEachTime) {
    auto actor = plain(kPlayerSide, 1, 1);
    auto player = plain(kPlayerSide, 3, 1);
    auto flagged = plain(kEnemySide | 0x200, 4, 1);
    auto enemy = plain(kEnemySide, 5, 1);
    auto nameless = plain(kEnemySide, 6, 1, kLarge);  // no capture row
    execution_t run(actor, skill(kMainSkill));
    auto action = action_of<logic::capture_t>(run, record_t(11));
    const struct {
        std::shared_ptr<test_unit> unit;
        int32_t verdict;
    } cases[] = {{player, -1}, {actor, -1}, {flagged, -1}, {nameless, -1}};
    // Player-side units, the actor itself, an enemy with flag 0x200 and a kind with no capture row
    // all get -1.
    for (const auto& c : cases) {
        actor_state_t state(c.unit);
        EXPECT_EQ(action->verdict(state, logic::capture_candidate(*c.unit)), c.verdict) << c.unit->id();
    }
    // From here on the dungeon state forbids capture, so an enemy that has a row and would
    // otherwise be tried gets -4 instead of -1.
    data::set_dungeon_state(1, 1, 0, 0);
    actor_state_t state(enemy);
    EXPECT_EQ(action->verdict(state, logic::capture_candidate(*enemy)), -4);
    // Refusals are neither remembered nor counted as attempts, so the same target can still be
    // tried once the reason is gone.
    EXPECT_TRUE(action->hit_memo.empty());
    EXPECT_EQ(attempts(61), 0);
}

TEST_F(CaptureRules, OwnedKindAndCalledBackValet) {
    // A sure attempt of 1 lets the first try succeed, so the test doesn't depend on a roll.
    rows("40 61 1 0 0 1 1 0.5\n");
    ASSERT_TRUE(data::get_or_create_valet(61, 1).first);
    auto actor = plain(kPlayerSide, 1, 1);
    auto enemy = plain(kEnemySide, 2, 1);
    const uint32_t roster = dunvel::battle::summon_generation();
    execution_t run(actor, skill(kMainSkill));
    auto action = action_of<logic::capture_t>(run, record_t(11));
    actor_state_t state(enemy);
    act::subject_t& subject = hit_subject(run, *enemy);
    EXPECT_TRUE(action->apply(subject, state));
    // A kind that is already owned still counts as a success, with outcome 2, but nothing joins:
    // no new summon generation, no message and no entry in the captured list.
    EXPECT_EQ(subject.outcome, 2);
    EXPECT_EQ(dunvel::battle::summon_generation(), roster);
    EXPECT_TRUE(logged(run.act).empty());
    EXPECT_TRUE(data::dungeon2_data().pairs.empty());

    // A party valet comes back also where capture is forbidden.
    data::set_dungeon_state(1, 1, 0, 0);
    auto valet = plain(kValetSide, 3, 1, kValet);
    execution_t back(actor, skill(kMainSkill));
    auto recall = action_of<logic::capture_t>(back, record_t(11));
    actor_state_t valet_state(valet);
    act::subject_t& valet_subject = hit_subject(back, *valet);
    // The condition is put on so that the check at the end can show that calling the valet back
    // clears it.
    valet->hold(kBadA, 3.0);
    EXPECT_TRUE(recall->apply(valet_subject, valet_state));
    EXPECT_EQ(valet_subject.outcome, 3);
    EXPECT_EQ(valet_subject.called_back, 1);
    EXPECT_EQ(logged(back.act), std::vector<std::string>{"BACK"});
    EXPECT_TRUE(valet->conditions.empty());
}

TEST_F(CaptureRules, NewKindJoinsAndEntersTheCapturedList) {
    // kLarge reads the row with key 41, so the default row for key 40 plays no part here.
    rows("41 61 1 0 0 1 1 0.5\n");
    auto actor = plain(kPlayerSide, 1, 1);
    auto enemy = plain(kEnemySide, 3, 2, kLarge);
    execution_t run(actor, skill(kMainSkill));
    auto action = action_of<logic::capture_t>(run, record_t(11));
    actor_state_t state(enemy);
    act::subject_t& subject = hit_subject(run, *enemy);
    const uint32_t roster = dunvel::battle::summon_generation();
    EXPECT_TRUE(action->apply(subject, state));
    EXPECT_EQ(subject.outcome, 1);
    EXPECT_TRUE(data::valet_exists(61));
    // The successful try itself counted as an attempt, so 0 here means that the join removed the
    // count.
    EXPECT_EQ(attempts(61), 0) << "joining forgets the attempts";
    EXPECT_EQ(dunvel::battle::summon_generation(), roster + 1);
    EXPECT_EQ(logged(run.act), std::vector<std::string>{"JOIN"});
    // No player on this floor: the target's centre (3.5, 2.5) rounds half to even, to (4, 2).
    ASSERT_EQ(data::dungeon2_data().pairs.size(), 1u);
    // The pair holds the valet id and the cell index. With a floor width of 10, cell (4, 2) is
    // stored as 24.
    EXPECT_EQ(data::dungeon2_data().pairs[0], (std::pair<int32_t, uint32_t>{61, 24}));
}

TEST_F(CaptureRules, FailuresReportTheirLines) {
    rows("40 61 9 0 0 1 1 0.5\n");
    auto actor = plain(kPlayerSide, 1, 1);
    auto enemy = plain(kEnemySide, 2, 1);
    execution_t run(actor, skill(kMainSkill));
    auto action = action_of<logic::capture_t>(run, record_t(11));
    actor_state_t state(enemy);
    act::subject_t& subject = hit_subject(run, *enemy);
    EXPECT_FALSE(action->apply(subject, state));
    // The chance is 0 and the sure attempt is 9, so this first try must miss. Both lines come from
    // one apply call.
    EXPECT_EQ((logged(run.act)), (std::vector<std::string>{"MISS", "ALMOST"}));

    data::set_dungeon_state(1, 1, 0, 0);
    // A separate execution keeps the two messages of the miss out of the log checked below.
    execution_t forbidden(actor, skill(kMainSkill));
    auto refused = action_of<logic::capture_t>(forbidden, record_t(11));
    act::subject_t& missed = hit_subject(forbidden, *enemy);
    // The level starts at 0 so that the rise to 1 can be seen; a refused capture still changes the
    // subject, although apply returns false.
    missed.level = 0;
    EXPECT_FALSE(refused->apply(missed, state));
    EXPECT_EQ(missed.level, 1);
    EXPECT_EQ(logged(forbidden.act), std::vector<std::string>{"FORBID"});
}

TEST_F(CaptureRules, AutomaticCaptureOfAFelledEnemy) {
    rows("41 61 9 0 0 1 1 0\n");  // auto chance 0: only the sure flag takes it in
    auto actor = plain(kPlayerSide, 1, 1);
    // The run without the flag comes first and must leave the kind unowned. In the other order
    // valet 61 would already exist and the check on valet_exists would fail.
    for (const bool sure : {false, true}) {
        auto enemy = plain(kEnemySide, 4, 2, kLarge);
        execution_t run(actor, skill(kMainSkill));
        logic::auto_capture_t action(&run.act, &run.actor, &run.ids, &run.use, logic::synthetic_record(74),
                                     info::skillinf_t{}, sure);
        actor_state_t state(enemy);
        enemy->hp_value = 0.0;
        // Zero hit points and damage equal to the full cap make the enemy look felled by this very
        // action, which is the situation automatic capture is meant for.
        state.damage_taken = state.hp_cap;
        act::subject_t& subject = hit_subject(run, *enemy);
        const uint32_t draws = dungeon().capture.state();
        EXPECT_EQ(action.apply(subject, state), sure);
        EXPECT_EQ(dungeon().capture.state(), draws) << "no roll";
        // Outcome 4 marks an automatic capture, distinct from 1 for a new kind that joined, 2 for
        // an owned kind and 3 for a valet called back.
        EXPECT_EQ(subject.outcome, sure ? 4 : 0);
        EXPECT_EQ(logged(run.act), sure ? std::vector<std::string>{"AUTO"} : std::vector<std::string>{});
        EXPECT_EQ(data::valet_exists(61), sure);
    }
    // The centre (4.5, 2.5) rounds half to even, to (4, 2).
    ASSERT_EQ(data::dungeon2_data().pairs.size(), 1u);
    EXPECT_EQ(data::dungeon2_data().pairs[0].second, 24u);
}

TEST_F(CaptureRules, CaptureReleasesTheGrabThatTouchesTheTarget) {
    constexpr uint32_t kGrab = 0x24000007;
    // The first pass takes the kind in as new and the later ones meet it already owned, so the
    // release is checked on both ways to success.
    rows("40 61 1 0 0 1 1 0.5\n");
    auto actor = plain(kPlayerSide, 1, 1);
    const struct {
        bool held, holds;  // a grabber holds the target; the target holds another unit
        bool other_released, target_released;
    } cases[] = {{true, false, true, false}, {false, true, false, true}, {false, false, false, false}};
    for (const auto& c : cases) {
        auto target = plain(kEnemySide, 3, 1);
        auto other = plain(kEnemySide, 4, 1);
        // The first argument is the unit being held and the second the holder. In the first case
        // other holds the target, and in the second the target holds other.
        if (c.held) (void)make_hug(*target, *other);
        if (c.holds) (void)make_hug(*other, *target);
        // Both units get the grab condition in each case, so the link between them decides who
        // loses it. The holder is released, and with no link both keep it.
        other->hold(kGrab);
        target->hold(kGrab);
        // Putting the conditions on may itself be reported, so the list is emptied to leave just
        // the changes made by the capture.
        changes().clear();
        execution_t run(actor, skill(kMainSkill));
        auto action = action_of<logic::capture_t>(run, record_t(11));
        actor_state_t state(target);
        ASSERT_TRUE(action->apply(hit_subject(run, *target), state));
        // A negative number of turns means that the unit no longer has the condition.
        EXPECT_EQ(turns_of(*other, kGrab) < 0, c.other_released);
        std::vector<unit_t*> reported;
        for (const conditions_change_t& change : changes()) reported.push_back(change.unit);
        std::vector<unit_t*> expected;
        if (c.other_released) expected.push_back(other.get());
        if (c.target_released) expected.push_back(target.get());
        EXPECT_EQ(reported, expected) << c.held << c.holds;
    }
}

TEST_F(CaptureRules, StoredValetLevels) {
    // The first value is the level and the last the experience, as the checks on the record of
    // kValet show.
    const data::level_state_t state{3, 4, 35};
    // kValet keeps its level; kSmall has a row without that flag; 999 has no row.
    EXPECT_EQ(logic::store_valet_level(kValet, state), 1);
    ASSERT_TRUE(data::valet_record(kValet));
    EXPECT_EQ(data::valet_record(kValet)->level, 3);
    EXPECT_EQ(data::valet_record(kValet)->exp, 35);
    // The answer tells three cases apart: 1 when the level was stored, -1 when the row lacks the
    // flag, 0 when there is no row. In the -1 case a valet record still exists, but without the
    // experience of 35.
    EXPECT_EQ(logic::store_valet_level(kSmall, state), -1);
    ASSERT_TRUE(data::valet_record(kSmall));
    EXPECT_NE(data::valet_record(kSmall)->exp, 35);
    EXPECT_EQ(logic::store_valet_level(999, state), 0);
}

TEST_F(CaptureRules, ValetEntryMessages) {
    auto valet = plain(kValetSide, 1, 1, kValet);
    const struct {
        int32_t mode, source;
        std::string starts;
    } cases[] = {
        {1, 0, "ENTER ["}, {1, 1, "ENTER ["}, {1, 5, "CALLED Summoner ["}, {2, 0, "SENT  ["},
        {2, 5, "SENT Summoner ["}, {3, 5, "ENTER ["},
    };
    // Sources 0 and 1 give the plain entry line in mode 1, while source 5 is named through text 5
    // of section 1, "Summoner". In mode 2 a source of 0 has no name, which leaves two blanks after
    // SENT, and mode 3 ignores the source.
    for (const auto& c : cases) {
        const std::string line = logic::valet_entry_message(*valet, c.mode, c.source).str();
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test; the unit's own text after the bracket is left open.
        EXPECT_EQ(line.rfind(c.starts, 0), 0u) << c.mode << "/" << c.source << ": " << line;
    }
}

}  // namespace capture_rules_test
}  // namespace ruletest
