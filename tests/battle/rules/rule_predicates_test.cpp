// The predicates the rules hand to their walks, over passive rows, floor
// objects and item ids.
#include "more_rules_fixture.h"

#include "battle/floor/lower.h"
#include "battle/rules/rule_predicates.h"

#include <array>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace ruletest {
namespace rule_predicates_test {

constexpr int32_t kEnd = INT32_MIN;  // 0x80000000 ends a row's skill list
constexpr int32_t kKnownA = 0x22000100, kKnownB = 0x22000101, kKnownC = 0x22000102;
constexpr int32_t kUnknown = 0x22000999;  // no such skill
constexpr int32_t kHiddenTrap = 96;       // a trap that can lie hidden (byte 71 bit 0)

// A passive row written in place: its source id, its 16-bit level and group
// and up to four skill words from byte 16.
struct row_t {
    // The member initializer zeroes bytes before this body runs, so bytes 8 to 15 and everything
    // from byte 32 on stay zero. A list of four skills fills bytes 16 to 31 and leaves no room for
    // an end word.
    row_t(int32_t source, int16_t level, int16_t group, std::array<int32_t, 4> skills) {
        std::memcpy(bytes.data(), &source, 4);
        std::memcpy(bytes.data() + 4, &level, 2);
        std::memcpy(bytes.data() + 6, &group, 2);
        std::memcpy(bytes.data() + 16, skills.data(), 16);
    }
    // The view points into this object. The tests pass it from a temporary row, which lives until
    // the predicate has returned.
    info::passiveinf_t view() const { return info::passiveinf_t(bytes.data()); }
    std::array<uint8_t, 48> bytes{};
};

class RulePredicates : public MoreRulesFloorFixture {
protected:
    // The base fixture is set up first, and the text is reset only after the new document is
    // written, so that lookups take the line the trap test expects.
    void SetUp() override {
        MoreRulesFloorFixture::SetUp();
        data.write("btText", battletest::document(R"({"2": {"72": "TRAPS"}})"));
        btText::reset();
    }
    // Adds unit 96 to the rows of the base fixture, whose traps the tests still use.
    std::string unit_rows() const override {
        return MoreRulesFloorFixture::unit_rows() + "96 0 4 1 0 1 0 0 0 0 1 2 3 4 0 0 0 0 0 1 0 0\n";
    }
};

TEST_F(RulePredicates, PassiveIdPredicateMatchesTheRowsSourceId) {
    const auto is_five = logic::make_passive_id_predicate(5);
    struct Case {
        int32_t source;
        bool match;
    };
    for (const Case c : {Case{5, true}, Case{6, false}, Case{-5, false}, Case{0, false}})
        EXPECT_EQ(is_five(row_t(c.source, 1, 0, {kEnd, 0, 0, 0}).view()), c.match) << c.source;
}

TEST_F(RulePredicates, PassivePredicateKeepsTheHighestLevelOfEachSkillByGroup) {
    logic::skill_levels_t levels;
    // A level already in the map counts like one from a row, so the predicate adds to what the
    // caller has gathered so far.
    levels[1][kKnownC] = 9;
    const auto gather = logic::make_passive_predicate(levels);
    struct Case {
        const char* name;
        int16_t level, group;
        std::array<int32_t, 4> skills;
    };
    const Case rows[] = {
        {"two skills, the list ended", 3, 1, {kKnownA, kKnownB, kEnd, kKnownC}},
        {"a lower level leaves the higher", 2, 1, {kKnownA, kEnd, 0, 0}},
        {"a higher level replaces", 5, 1, {kKnownB, kEnd, 0, 0}},
        {"an unknown skill is passed over", 4, 1, {kUnknown, kKnownC, kEnd, 0}},
        {"another group keeps its own", 1, 2, {kKnownA, kEnd, 0, 0}},
        {"four words without an end", 7, 3, {kKnownA, kKnownB, kKnownC, kKnownA}},
    };
    // The predicate returns false for every row, known skills or not; its result is what it leaves
    // in levels.
    for (const Case& c : rows) EXPECT_FALSE(gather(row_t(0x30000001, c.level, c.group, c.skills).view())) << c.name;

    // In group 1, A keeps 3 against the later 2, B rises from 3 to 5, and C stays at 9: the first
    // row's C comes after the end word and the later row offers only 4. Group 2 has its own A. In
    // group 3 reading stops after four words, and A named twice gives one entry. The unknown skill
    // gets no entry.
    const logic::skill_levels_t expected = {
        {1, {{kKnownA, 3}, {kKnownB, 5}, {kKnownC, 9}}},
        {2, {{kKnownA, 1}}},
        {3, {{kKnownA, 7}, {kKnownB, 7}, {kKnownC, 7}}},
    };
    EXPECT_EQ(levels, expected);
}

TEST_F(RulePredicates, LowerPredicateShowsAHiddenTrapOnce) {
    floor({".....", "....."});
    auto user = plain(kPlayerSide);
    execution_t run(user, skill(kMainSkill));
    const auto hidden = trap_at(1, 0, kHiddenTrap);
    hidden->extended = true;
    // extended is the flag that says a trap is hidden; this one never has it set, so it counts as
    // shown.
    const auto shown = trap_at(2, 0, kHiddenTrap);
    const auto plain_trap = trap_at(3, 0, kTrap4);
    plain_trap->extended = true;  // hidden, but not a kind that can be
    const auto object = object_at(4, 0, kTrap4);

    // The predicate writes its suborders into this act action, which the three refusals must leave
    // empty.
    const auto reveal = logic::make_lower_predicate(&run.act);
    EXPECT_FALSE(reveal(*shown)) << "already shown";
    EXPECT_FALSE(reveal(*plain_trap)) << "not a trap that hides";
    EXPECT_FALSE(reveal(*object)) << "not a trap";
    EXPECT_TRUE(run.act.suborders.empty());

    // Showing the trap clears its flag and adds two suborders: first an ignite for the trap's id,
    // then the text line.
    EXPECT_TRUE(reveal(*hidden));
    EXPECT_FALSE(hidden->extended);
    ASSERT_EQ(run.act.suborders.size(), 2u);
    const auto* ignite = dynamic_cast<const act::ignite_actor_t*>(run.act.suborders[0].get());
    ASSERT_NE(ignite, nullptr);
    EXPECT_EQ(ignite->unit_id, hidden->id());
    EXPECT_TRUE(ignite->first);
    EXPECT_TRUE(ignite->second);
    EXPECT_EQ(lines(run.act), std::vector<std::string>{"TRAPS"});

    // The flag cleared by the first call is what makes the second one refuse, so a walk that meets
    // the trap twice tells of it once.
    EXPECT_FALSE(reveal(*hidden)) << "shown now: nothing more";
    EXPECT_EQ(run.act.suborders.size(), 2u);

    const auto again = trap_at(0, 1, kHiddenTrap);
    again->extended = true;
    // Without an act action the flag stays set, so the trap can still be shown later.
    EXPECT_FALSE(logic::make_lower_predicate(nullptr)(*again)) << "no act action: nothing shown";
    EXPECT_TRUE(again->extended);
}

TEST_F(RulePredicates, ItemIdPredicateAsksTheCallersSet) {
    std::set<int32_t> ids{3, -7};
    // The predicate refers to the caller's set, so the set must outlive it, and ids added later
    // count at once: 0 is refused in the loop and accepted after the insert.
    const auto known = logic::make_item_id_predicate(ids);
    struct Case {
        int32_t id;
        bool in;
    };
    for (const Case c : {Case{3, true}, Case{-7, true}, Case{7, false}, Case{0, false}}) EXPECT_EQ(known(c.id), c.in);
    ids.insert(0);
    EXPECT_TRUE(known(0)) << "the caller's set as it stands, not a copy";
}

}  // namespace rule_predicates_test
}  // namespace ruletest
