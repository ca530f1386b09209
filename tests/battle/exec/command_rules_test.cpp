// The command serial and the executor's small shared rules.
#include "battle/exec/command_rules.h"

#include "battle/floor/unit_hug.h"
#include "battle/system/system_turn.h"
#include "data/unit_table.h"
#include "rule_fixture.h"

#include <cmath>
#include <cstring>

namespace ruletest {
namespace {

// Exercises small helpers one at a time, some with plain values and others with units on a floor
// or a table of passives. The command counter is shared state handed out by reference, so its test
// saves the old value and puts it back. The first group of fixtures places units by cell and asks
// about masks and directions. The second supplies passive rows as text, gathers id lists from a
// unit that was given them, and then asks what another unit holds of such a list.
TEST(CommandRules, SerialCarriesIntoTheHighWordAndIsSharedWithTheBattle) {
    const uint64_t saved = dunvel::battle::logic::command_serial();
    dunvel::battle::logic::command_serial() = 0xFFFFFFFFu;
    ++dunvel::battle::logic::command_serial();
    EXPECT_EQ(dunvel::battle::logic::command_serial(), 0x100000000u);
    EXPECT_EQ(&dunvel::battle::command_serial(), &dunvel::battle::logic::command_serial());
    dunvel::battle::logic::command_serial() = saved;
}

TEST(CommandRules, SyntheticRecord) {
    record_bytes_t bytes;
    // The fill is neither zero nor a sentinel, so a byte the maker fails to write cannot pass for
    // a default.
    bytes.fill(0xAB);
    make_synthetic_record(bytes, 28);
    const info::skillinf_t row(bytes.data());
    EXPECT_EQ(row.id(), 0);
    EXPECT_EQ(row.action_kind(), 28);
    EXPECT_EQ(row.reach_flags_a(), 0x20);
    // The upper bound is included: five integers, at 0x20, 0x24, 0x28, 0x2C and 0x30, before the
    // floats begin at 0x34.
    for (size_t at = 0x20; at <= 0x30; at += 4) {
        int32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        EXPECT_EQ(v, INT32_MIN) << at;
    }
    for (size_t at = 0x34; at < 0x44; at += 4) {
        float f;
        std::memcpy(&f, bytes.data() + at, 4);
        // NaN never equals itself, so the check has to use isnan rather than a comparison.
        EXPECT_TRUE(std::isnan(f)) << at;
    }
    EXPECT_EQ(bytes[0x44], 0);
    EXPECT_EQ(bytes[87], 0);
}

TEST(CommandRules, NearerCell) {
    const horizontal_t<int> actor{5, 5}, none{INT32_MIN, 3};
    // The reference breaks ties: 6,5 and 4,5 are both one step from the actor, but in x they lie
    // 3.5 and 5.5 from 9.5, so 6,5 wins.
    const horizontal_t<float> ref{9.5f, 5.5f};
    struct case_t {
        horizontal_t<int> a, b;
        bool a_wins;
    } cases[] = {
        {{6, 5}, {8, 5}, true},   // Manhattan first, whatever the reference
        {{8, 5}, {6, 5}, false},
        {{6, 5}, {4, 5}, true},   // equal Manhattan: nearer the reference
        {{4, 5}, {6, 5}, false},
        {none, {9, 9}, false},    // a placeless cell never wins
        {{9, 9}, none, true},
        {none, none, false},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(nearer_cell(c.a, c.b, actor, ref), c.a_wins) << c.a.x << "," << c.a.y << " vs " << c.b.x;
    // Comparisons with NaN are false, so with an equal Manhattan distance the first cell does not
    // win.
    EXPECT_FALSE(nearer_cell({4, 5}, {6, 5}, actor, {NAN, NAN}));
    EXPECT_EQ(squared_distance({1, 2}, {4, -2}), 25);
    EXPECT_EQ(squared_distance({100000, 0}, {-100000, 0}), int64_t{40000000000});  // beyond 32 bits
}

class CommandRulesUnits : public RuleFixture {};

TEST_F(CommandRulesUnits, ActionAppliesByTheTargetMask) {
    auto unit = plain(0x0201);
    const actor_state_t target(unit);
    std::array<uint8_t, 88> bytes{};
    for (const uint8_t mask : {0x00, 0x03, 0x02, 0x05, 0x7F}) {
        bytes[72] = mask;
        // Compared with the mask rule itself, so this pins which byte is the mask and which unit
        // bytes go with it, not what each mask allows.
        EXPECT_EQ(action_applies(info::skillinf_t(bytes.data()), target),
                  dunvel::data::flag_mask_allows(mask, unit->side_byte(), unit->enemy_byte()))
            << int{mask};
    }
    bytes[72] = 0;
    EXPECT_TRUE(action_applies(info::skillinf_t(bytes.data()), target));
    // A mask of zero accepts the unit above, yet a state without a unit is refused under the same
    // mask.
    EXPECT_FALSE(action_applies(info::skillinf_t(bytes.data()), actor_state_t(nullptr)));
}

TEST_F(CommandRulesUnits, DirectionToActorCountsAHeldUnitAtItsGrabber) {
    auto actor = plain(0x0001, 5, 5);
    auto east = plain(0x0201, 7, 5);
    auto same = plain(0x0201, 5, 5);
    // Directions count clockwise from 0 in the north, with y growing southwards: 2 is east, 6 is
    // west, and -1 means both share a cell.
    EXPECT_EQ(direction_to_actor(*east, *actor), 6);
    EXPECT_EQ(direction_to_actor(*actor, *east), 2);
    EXPECT_EQ(direction_to_actor(*same, *actor), -1);
    // South of the actor but held by a grabber east of it: it counts from the east.
    auto held = plain(0x0201, 5, 7);
    EXPECT_EQ(direction_to_actor(*held, *actor), 0);
    auto grabber = plain(0x0201, 7, 6);
    ASSERT_NE(dunvel::battle::unit::make_hug(*held, *grabber), nullptr);
    EXPECT_EQ(unit_rect_or_partner(*held), grabber->area());
    // Measured from the grabber at 7,6 the actor at 5,5 lies north-west, hence 7 where the unit's
    // own cell gave 0.
    EXPECT_EQ(direction_to_actor(*held, *actor), 7);
}

}  // namespace
}  // namespace ruletest

namespace unittest {
namespace {

using dunvel::battle::logic::holds_no_listed_id;
using dunvel::battle::logic::lacks_listed_id;
using dunvel::battle::logic::passive_id_list;

class CommandPassiveLists : public UnitFixture {
protected:
    std::string passive_rows() const override {
        return R"(
            # source level required kind target     second third a b flags
            500      0     0        116  0x24000002 77     0     0 0 0
            500      0     0        116  0x24000003 78     0     0 0 0
            500      0     0        116  0x24000006 77     0     0 0 0
            500      0     0        130  0x24000008 77     0     0 0 0
        )";
    }
};

TEST_F(CommandPassiveLists, GatheredByRecordAndMode) {
    auto holder = make(kSmall, 0, 0, 0x100, &battle());
    data::add_passives_of(*holder->own, 500, 1);
    auto bare = make(kSmall, 1, 0, 0x100, &battle());
    EXPECT_EQ(passive_id_list(*holder, 116, 77, 0), (std::vector<int32_t>{0x24000002, 0x24000006}));
    EXPECT_EQ(passive_id_list(*holder, 116, 77, 1), (std::vector<int32_t>{0x24000002, 0x24000006}));
    EXPECT_EQ(passive_id_list(*holder, 130, 77, 0), (std::vector<int32_t>{0x24000008}));
    EXPECT_TRUE(passive_id_list(*holder, 116, 79, 0).empty());
    EXPECT_TRUE(passive_id_list(*holder, 116, 77, 2).empty());
    EXPECT_TRUE(passive_id_list(*bare, 116, 77, 0).empty());

    const std::vector<int32_t> listed{0x24000002, 0x24000006};
    EXPECT_TRUE(lacks_listed_id(*bare, listed));
    EXPECT_TRUE(holds_no_listed_id(*bare, listed));
    bare->hold(0x24000002);
    // One of the two ids is held, so the helpers part: something is still missing, but it is no
    // longer true that nothing is held.
    EXPECT_TRUE(lacks_listed_id(*bare, listed));
    EXPECT_FALSE(holds_no_listed_id(*bare, listed));
    bare->hold(0x24000006);
    EXPECT_FALSE(lacks_listed_id(*bare, listed));
    EXPECT_FALSE(lacks_listed_id(*bare, {}));
    // An empty list answers false here too, although it holds nothing the unit could have; a plain
    // none-of test would answer true.
    EXPECT_FALSE(holds_no_listed_id(*bare, {}));
}

}  // namespace
}  // namespace unittest
