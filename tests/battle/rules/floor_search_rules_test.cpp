/*
 * Checks the rules that detect, jam and clear things on a floor, and the retreat action. The tests
 * pack the parameters into a raw record, build the action on an execution_t and run its
 * before-hook, or apply for effects on a hit target. They then compare two results: the battle's
 * own state, such as the field flags and the list of floor objects, and the suborders queued in
 * run.act. The battle state carries over between the executions of one test, so a second run there
 * builds on what the first one left.
 */
#include "more_rules_fixture.h"

#include "battle/exec/npc_helpers.h"
#include "battle/system/system_floor.h"
#include "battle/floor/lower.h"
#include "battle/rules/floor_search_rules.h"
#include "data/run_records.h"
#include "data/sections.h"

#include <algorithm>
#include <climits>

namespace ruletest {
namespace floor_search_rules_test {

class FloorSearchRules : public MoreRulesFloorFixture {
protected:
    // The text table is written first and btText reset afterwards, so that the log lines come from
    // these entries.
    void SetUp() override {
        MoreRulesFloorFixture::SetUp();
        data.write("btText", battletest::document(R"({"2": {"7": "SEE", "70": "OPEN", "72": "TRAPS", "55": "SWEPT"}})"));
        btText::reset();
    }
    field_state_t& field() { return battle().field_state; }
    // Runs just the before-hook, with fresh locals on each call. Effects on single targets are not
    // part of it; those need apply on an action that the test keeps.
    template <class A> bool before(execution_t& run, const record_t& record) {
        exec_locals_t locals;
        return action_of<A>(run, record)->before_compute(locals);
    }
    // Filters the suborders by their dynamic type and keeps the queue order. The pointers belong
    // to the action, so they dangle once its suborders are cleared.
    template <class S> static std::vector<const S*> of_kind(const act::action_t& act) {
        std::vector<const S*> out;
        for (const auto& so : act.suborders)
            if (const auto* s = dynamic_cast<const S*>(so.get())) out.push_back(s);
        return out;
    }
    static std::vector<std::string> form5(const act::action_t& act) {
        std::vector<std::string> out;
        for (const auto* l : of_kind<act::show_log_t<5>>(act)) out.push_back(l->text.str());
        return out;
    }
    // Flags lie at byte 32, turns at 36 and the range at 40. INT32_MAX turns mean the whole floor;
    // tests that are not about the range leave it at INT32_MIN.
    static record_t detect(uint32_t flags, int32_t turns, int32_t range = INT32_MIN) {
        return record_t(16).put(32, static_cast<int32_t>(flags)).put(36, turns).put(40, range);
    }
};

TEST_F(FloorSearchRules, DetectionLastsForTheFloorOrForSomeTurns) {
    auto user = plain(kPlayerSide);
    execution_t lasting(user, skill(kMainSkill));
    EXPECT_TRUE(before<detector_t>(lasting, detect(0x01, INT32_MAX)));
    // Flags that last go into b(2) and make no entry in pairs. b(0) is the combined word that also
    // takes in the timed entries.
    EXPECT_EQ(field().b(2), 0x01u);
    EXPECT_TRUE(field().pairs.empty());
    EXPECT_EQ(field().b(0) & 0x01u, 0x01u);
    EXPECT_EQ(lines(lasting.act), std::vector<std::string>{"SEE"});
    const auto markers = of_kind<act::update_marker_t>(lasting.act);
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_TRUE(markers[0]->set_mode);
    // The marker order carries the combined word, not just the flags of this record.
    EXPECT_EQ(static_cast<uint32_t>(markers[0]->mode), field().b(0));

    // A timed entry joins even though the lasting word has the flags.
    execution_t timed(user, skill(kMainSkill));
    EXPECT_TRUE(before<detector_t>(timed, detect(0x03, 10)));
    // The 0x03 with 10 turns is kept whole as an entry, although b(2) holds 0x01 already. Were the
    // shared bit left out, it would be missing from the entry's own flags. b(2) itself must not
    // gain 0x02.
    ASSERT_EQ(field().pairs.size(), 1u);
    EXPECT_EQ(field().pairs[0].turns, 10);
    EXPECT_EQ(field().pairs[0].flags, 0x03u);
    EXPECT_EQ(field().b(0) & 0x03u, 0x03u);
    EXPECT_EQ(field().b(2), 0x01u);
}

TEST_F(FloorSearchRules, DetectionMovesTheRangeBaseAndRevealsTraps) {
    floor({"#######", "#.....#", "#######"});
    auto user = plain(kPlayerSide, 1, 1);
    auto a = trap_at(2, 1), b = trap_at(4, 1), shown = trap_at(5, 1);
    // A set extended marks a trap as still hidden; the third trap keeps the state trap_at gives it
    // and counts as known.
    a->extended = true;
    b->extended = true;
    execution_t run(user, skill(kMainSkill));
    EXPECT_TRUE(before<detector_t>(run, detect(0x08, INT32_MAX, 3)));
    // A changed base also has to clear blob_valid and list the user among the affected units.
    EXPECT_EQ(field().range_base, 3);
    EXPECT_EQ(data::status_data().blob_valid, 0);
    EXPECT_NE(std::find(affected_units().begin(), affected_units().end(), user), affected_units().end());
    EXPECT_FALSE(a->extended || b->extended);
    const auto ignited = of_kind<act::ignite_actor_t>(run.act);
    ASSERT_EQ(ignited.size(), 2u);
    EXPECT_TRUE(ignited[0]->second) << "the first revealed";
    EXPECT_FALSE(ignited[1]->second);
    for (const auto* so : ignited) EXPECT_NE(so->unit_id, shown->id()) << "a known trap stays as it is";
    EXPECT_EQ(lines(run.act), std::vector<std::string>{"TRAPS"});

    // The same base again changes nothing.
    affected_units().clear();
    execution_t again(user, skill(kMainSkill));
    EXPECT_TRUE(before<detector_t>(again, detect(0x02, 5, 3)));
    EXPECT_TRUE(affected_units().empty());
    EXPECT_EQ(lines(again.act), std::vector<std::string>{"OPEN"});
}

TEST_F(FloorSearchRules, JammingClearsBitsAndDropsEmptyEntries) {
    auto user = plain(kPlayerSide);
    field().b(2) = 0x05;
    field().pairs = {{10, 0x01}, {4, 0x03}, {6, 0x01}};
    // The flags and entries above are set by hand, so the combined word has to be rebuilt before
    // the action runs.
    merge_flags(field());
    execution_t run(user, skill(kMainSkill));
    EXPECT_TRUE(before<jamming_t>(run, record_t(67).put(32, 0x01)));
    // Clearing 0x01 turns 0x05 into 0x04. The entries with 0x01 become 0 and are dropped, while
    // 0x03 becomes 0x02 and keeps its 4 turns. The combined word is then 0x04 | 0x02 = 0x06.
    EXPECT_EQ(field().b(2), 0x04u);
    ASSERT_EQ(field().pairs.size(), 1u);
    EXPECT_EQ(field().pairs[0].turns, 4);
    EXPECT_EQ(field().pairs[0].flags, 0x02u);
    EXPECT_EQ(field().b(0) & 0x07u, 0x06u);
    EXPECT_EQ(of_kind<act::update_marker_t>(run.act).size(), 1u);
}

TEST_F(FloorSearchRules, NpcsDetectOnlyWhatTheFloorLacks) {
    auto npc = plain(kEnemySide);
    field().b(2) = 0x01;
    const record_t same = record_t(16).put(32, 0x01), more = record_t(16).put(32, 0x03);
    // A verdict of 2 turns the skill down and 0 lets it through. The floor has 0x01, so a record
    // with the same bit brings nothing, while 0x03 still adds 0x02. fitness_verdict has to reach
    // the same answer through the record's kind.
    EXPECT_EQ(detector_npc_test(*npc, same.view()), 2);
    EXPECT_EQ(detector_npc_test(*npc, more.view()), 0);
    EXPECT_EQ(fitness_verdict(*npc, *npc, more.view(), 0), 0);
}

TEST_F(FloorSearchRules, ARetreatKeepsAnEarlierResultAndHandsItsToken) {
    auto user = plain(kPlayerSide);
    struct Case {
        int32_t before, after;
    };
    // A result of -1 means none yet and becomes 1; a result already set, here 0, stays.
    for (const Case c : {Case{-1, 1}, Case{0, 0}}) {
        data::latest_result().value.latest = c.before;
        execution_t run(user, skill(kMainSkill));
        EXPECT_TRUE(before<retreat_t>(run, record_t(17)));
        EXPECT_EQ(data::latest_result().value.latest, c.after);
        const auto held = of_kind<act::discard_object_t<7>>(run.act);
        ASSERT_EQ(held.size(), 1u);
        const auto& watched = watched_tokens(battle());
        ASSERT_FALSE(watched.empty());
        EXPECT_FALSE(watched.back().expired()) << "held by the discard";
        // The battle only watches the token. Dropping the suborders releases the discard order,
        // its owner, and the token must expire with it. The token checked is the last one in the
        // list, because the loop runs twice.
        run.act.suborders.clear();
        EXPECT_TRUE(watched.back().expired());
    }
}

// The user shares its cell with a class-5 trap and a kTrap4 object. Only that object goes: the
// trap stays, and so does the object on the other cell.
TEST_F(FloorSearchRules, AUserOnAClassFiveTrapClearsOnlyItsOwnCell) {
    floor({"#######", "#.....#", "#######"});
    auto user = plain(kPlayerSide, 1, 1);
    auto trap = trap_at(1, 1, kTrap5);
    auto mine = object_at(1, 1, kTrap4), other = object_at(3, 1, kTrap4);
    // Taken before the run, because a removal has to change the version of the list.
    const uint32_t version = battle().lowers.version();
    execution_t run(user, skill(kMainSkill));
    EXPECT_TRUE(before<remove_t>(run, record_t(19).put(32, 0x08).put(36, 55)));
    std::vector<uint32_t> left;
    for (const auto& entry : battle().lowers.entries()) left.push_back(entry.object->id());
    EXPECT_EQ(std::count(left.begin(), left.end(), mine->id()), 0);
    EXPECT_EQ(std::count(left.begin(), left.end(), other->id()), 1);
    EXPECT_EQ(std::count(left.begin(), left.end(), trap->id()), 1);
    const auto erased = of_kind<act::erase_actors_t>(run.act);
    ASSERT_EQ(erased.size(), 1u);
    EXPECT_EQ(erased[0]->ids, std::vector<uint32_t>{mine->id()});
    EXPECT_NE(battle().lowers.version(), version);
    EXPECT_EQ(form5(run.act), std::vector<std::string>{"SWEPT"});
}

// Without a trap under the user the whole floor is searched, but the kTrap5 at (2, 1) protects the
// object on its cell. The record names no text here, so no line is logged.
TEST_F(FloorSearchRules, AUserAwayFromTrapsClearsWhatNoTrapGuards) {
    floor({"#######", "#.....#", "#######"});
    auto user = plain(kPlayerSide, 5, 1);
    auto guard = trap_at(2, 1, kTrap5);
    auto guarded = object_at(2, 1, kTrap4), loose = object_at(3, 1, kTrap4);
    execution_t run(user, skill(kMainSkill));
    EXPECT_TRUE(before<remove_t>(run, record_t(19).put(32, 0x08)));
    std::vector<uint32_t> left;
    for (const auto& entry : battle().lowers.entries()) left.push_back(entry.object->id());
    EXPECT_EQ(std::count(left.begin(), left.end(), guarded->id()), 1);
    EXPECT_EQ(std::count(left.begin(), left.end(), loose->id()), 0);
    EXPECT_EQ(std::count(left.begin(), left.end(), guard->id()), 1) << "type 5 needs bit 4";
    EXPECT_TRUE(form5(run.act).empty());

    // Nothing to clear: no erase order, the version stays.
    const uint32_t version = battle().lowers.version();
    execution_t none(user, skill(kMainSkill));
    EXPECT_TRUE(before<remove_t>(none, record_t(19).put(32, 0x08)));
    EXPECT_TRUE(of_kind<act::erase_actors_t>(none.act).empty());
    EXPECT_EQ(battle().lowers.version(), version);
}

TEST_F(FloorSearchRules, RemovalHidesHitEnemiesOnly) {
    auto user = plain(kPlayerSide);
    auto enemy = plain(kEnemySide), valet = plain(kValetSide), ally = plain(0x200);
    execution_t run(user, skill(kMainSkill));
    auto hide = action_of<remove_t>(run, record_t(19).put(32, 0x02));
    actor_state_t e(enemy), v(valet), a(ally);
    act::subject_t& hit = hit_subject(run, *enemy);
    EXPECT_TRUE(hide->apply(hit, e));
    // A hidden target also loses its position, which becomes 0x80000000.
    EXPECT_EQ(hit.position, 0x80000000u);
    EXPECT_FALSE(hide->apply(hit_subject(run, *valet), v));
    EXPECT_FALSE(hide->apply(hit_subject(run, *ally), a)) << "enemy byte bit 1";
    const auto hidden = of_kind<act::hide_actor_t>(run.act);
    // Three targets were applied, but only the enemy may have queued a hide order.
    ASSERT_EQ(hidden.size(), 1u);
    EXPECT_EQ(hidden[0]->unit_id, enemy->id());

    // The same enemy with 0x08 in place of 0x02: apply must refuse, as clearing floor objects is
    // the before-hook's work.
    auto plain_remove = action_of<remove_t>(run, record_t(19).put(32, 0x08));
    actor_state_t e2(enemy);
    EXPECT_FALSE(plain_remove->apply(hit_subject(run, *enemy), e2));
}

}  // namespace floor_search_rules_test
}  // namespace ruletest
