/*
 * Feeds small callbacks hand-built passive records, placed objects and random generators, and
 * compares each answer with what the call leaves behind. Many of the callbacks hold references to
 * the caller's locals, so the result of one call is the starting value of the next, and the order
 * of the rows matters in several tables. A callback that only gathers answers false here, while
 * one that searches answers true at a match. Records are built as raw bytes, with marker values
 * for absent fields.
 */
#include "more_rules_fixture.h"

#include "battle/events/helper_callbacks.h"
#include "battle/exec/exec_callbacks.h"
#include "battle/system/system_callbacks.h"
#include "battle/rules/action_callbacks.h"
#include "battle/rules/after_command_callbacks.h"
#include "battle/floor/reach_callbacks.h"

#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace ruletest {
namespace rule_callbacks_test {

// Marks an integer field as absent, as kNaN does for a real one. Both are needed because 0 is a
// valid value in a record.
constexpr int32_t kNone = INT32_MIN;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr int32_t kSubKind5Trap = 92;  // info kind 4 (a trap), sub-kind 5
constexpr int32_t kShelterTrap = 93;   // info kind 5: a trap that shelters its cell
constexpr int32_t kMarker = 1014;      // the object adjacency never counts

// A passive record written in place: w, i1..i3, x1..x3 after the key.
struct row_t {
    // The key takes the first 16 bytes and stays zero. The integer w is at 16, the three integers
    // at 20, 24 and 28, and the three reals at 32, 36 and 40, each four bytes wide.
    row_t(int32_t w, std::array<int32_t, 3> i = {kNone, kNone, kNone}, std::array<float, 3> x = {kNaN, kNaN, kNaN}) {
        put(16, w);
        for (size_t k = 0; k < 3; ++k) {
            put(20 + 4 * k, i[k]);
            std::memcpy(bytes.data() + 32 + 4 * k, &x[k], 4);
        }
    }
    // Copying bytes avoids writing an int32_t through a pointer into a byte array.
    void put(size_t at, int32_t v) { std::memcpy(bytes.data() + at, &v, 4); }
    info::passiveinf_t view() const { return info::passiveinf_t(bytes.data()); }
    std::array<uint8_t, 48> bytes{};
};

class RuleCallbacks : public MoreRulesFloorFixture {
protected:
    std::string unit_rows() const override {
        // The third column is the info kind and the fifth the sub-kind, so 92 is kind 4 with
        // sub-kind 5, and 93 is kind 5 with none.
        return MoreRulesFloorFixture::unit_rows() + "92 0 4 1 5 1 0 0 0 0 1 2 3 4 0 0 0 0 0 0 0 0\n" +
               "93 0 5 1 0 1 0 0 0 0 1 2 3 4 0 0 0 0 0 0 0 0\n" +
               "1014 0 3 1 0 1 0 0 0 0 1 2 3 4 0 0 0 0 0 0 0 0\n";
    }
};

TEST_F(RuleCallbacks, BattleSystemFamily) {
    bool flag = false;
    logic::store_flag{flag}(true);
    EXPECT_TRUE(flag);
    float best = 0.5f;
    // The callback keeps a reference to best, so the rows below build on one another: 0.25 leaves
    // 0.5, 2.0 raises it, and neither NaN nor 1.0 changes it afterwards.
    const logic::max_passive_x1 raise{best};
    struct Case {
        float x1;
        float after;
    };
    for (const Case c : {Case{0.25f, 0.5f}, Case{2.0f, 2.0f}, Case{kNaN, 2.0f}, Case{1.0f, 2.0f}}) {
        EXPECT_FALSE((raise(row_t(0, {0, 0, 0}, {c.x1, 0, 0}).view())));
        EXPECT_EQ(best, c.after);
    }
}

TEST_F(RuleCallbacks, ReachAndTargetFamily) {
    struct Case {
        int32_t w;
        bool bit8, bit1;
        std::array<uint8_t, 2> cleared, cleared_b;
    };
    // The low byte of w clears bits in the first mask byte and the high byte in the second. For
    // 0x0F38, 0x38 turns 0xFF into 0xC7 and 0x0F turns it into 0xF0. For 0x0102 the two variants
    // differ: only the second also clears bit 1, giving 0xFD. The bits of 0xF0C5 clear nothing in
    // either.
    const Case cases[] = {
        {0x0000, false, false, {0xFF, 0xFF}, {0xFF, 0xFF}},
        {0x0102, true, true, {0xFF, 0xFE}, {0xFD, 0xFE}},
        {0x0F38, true, false, {0xC7, 0xF0}, {0xC7, 0xF0}},
        {0xF0C5, false, false, {0xFF, 0xFF}, {0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        const info::passiveinf_t row = row_t(c.w).view();
        EXPECT_EQ(logic::passive_w_bit8{}(row), c.bit8) << c.w;
        EXPECT_EQ(logic::passive_w_bit1{}(row), c.bit1) << c.w;
        std::array<uint8_t, 2> mask{0xFF, 0xFF}, mask_b{0xFF, 0xFF};
        EXPECT_FALSE((logic::clear_blocked_actions{mask}(row)));
        EXPECT_FALSE((logic::clear_blocked_actions_b{mask_b}(row)));
        EXPECT_EQ(mask, c.cleared) << c.w;
        EXPECT_EQ(mask_b, c.cleared_b) << c.w;
    }
    uint32_t flags = 0x1;
    EXPECT_FALSE((logic::or_passive_w{flags}(row_t(0x30).view())));
    // The bits are added to those already there: 0x1 with 0x30 gives 0x31.
    EXPECT_EQ(flags, 0x31u);

    int32_t first = 0;
    bool clear = false, set = true;
    // The record's w must equal the wanted id 7. On a match i1 is stored and the flag changes:
    // this variant sets it, the second one clears it.
    EXPECT_FALSE((logic::passive_id_match{7, first, clear}(row_t(8, {1, 0, 0}).view())));
    EXPECT_TRUE((logic::passive_id_match{7, first, clear}(row_t(7, {11, 0, 0}).view())));
    EXPECT_EQ(first, 11);
    EXPECT_TRUE(clear);
    EXPECT_TRUE((logic::passive_id_match_b{7, first, set}(row_t(7, {12, 0, 0}).view())));
    EXPECT_FALSE(set);

    floor({"....", "...."});
    const auto own = object_at(1, 0, kTrap4);
    const auto other = object_at(2, 0, kSubKind5Trap);
    // An object's own id exempts it only for those kinds, so this trap blocks even its own
    // placement.
    EXPECT_TRUE(logic::placement_blocker{own->id()}(*own)) << "kind 6..11 only";
    EXPECT_TRUE((logic::placement_blocker{own->id()}(*other)));
    const auto goods = object_at(3, 0, kGoods);  // type 6
    // Goods are within that range, so their own id lets them pass, while any other id, such as the
    // next one, is blocked.
    EXPECT_FALSE((logic::placement_blocker{goods->id()}(*goods)));
    EXPECT_TRUE((logic::placement_blocker{goods->id() + 1}(*goods)));
}

TEST_F(RuleCallbacks, AfterCommandFamily) {
    struct Case {
        int32_t i1, i2, w;
        int32_t capped0, total0;
        int32_t capped, total, lowest;
    };
    // i1 is added to the capped sum up to the limit i2, and only the real gain goes into the
    // total. In the second row 6 + 8 is cut to 10, a gain of 4, so 100 becomes 104. In the third
    // the sum of 12 is already above the limit of 10: it is not lowered and nothing is gained.
    const Case cases[] = {
        {5, 10, 3, 0, 0, 5, 5, 3},
        {8, 10, 9, 6, 100, 10, 104, 9},
        {5, 10, 1, 12, 0, 12, 0, 1},
        // Amounts near the 32-bit limit saturate instead of wrapping.
        {INT32_MAX, INT32_MAX, 4, 10, INT32_MAX - 1, INT32_MAX, INT32_MAX, 4},
    };
    for (const Case& c : cases) {
        // The lowest w starts at 10, above the w of each case, so it always takes the row's value.
        int32_t capped = c.capped0, total = c.total0, lowest = 10;
        EXPECT_FALSE((logic::accumulate_capped{capped, total, lowest}(row_t(c.w, {c.i1, c.i2, 0}).view())));
        EXPECT_EQ(capped, c.capped) << c.i1;
        EXPECT_EQ(total, c.total) << c.i1;
        EXPECT_EQ(lowest, c.lowest) << c.i1;
    }
    int32_t found = 0;
    const logic::x1_threshold_w threshold{0.5f, found};
    EXPECT_FALSE((threshold(row_t(3, {kNone, kNone, kNone}, {0.25f, 0, 0}).view())));
    // Empty braces make the three integers 0 rather than kNone, since they replace the default
    // argument. This row passes the threshold but is refused because its w is 0.
    EXPECT_FALSE((threshold(row_t(0, {}, {0.75f, 0, 0}).view())));
    EXPECT_FALSE((threshold(row_t(3, {}, {kNaN, 0, 0}).view())));
    // The threshold is inclusive: exactly 0.5 matches, and w is stored.
    EXPECT_TRUE((threshold(row_t(3, {}, {0.5f, 0, 0}).view())));
    EXPECT_EQ(found, 3);

    floor({"...."});
    const auto trap = object_at(0, 0, kTrap4);
    const info::unitinf_t trap_kind = info::find_unitinf(kTrap4), goods_kind = info::find_unitinf(kGoods);
    EXPECT_TRUE((logic::object_is_unit{trap_kind}(*trap)));
    EXPECT_FALSE((logic::object_is_unit{goods_kind}(*trap)));
}

TEST_F(RuleCallbacks, ExecutionAndNpcFamily) {
    bool found = false;
    // Missing integers and reals read as 0; reals are truncated, and one out of
    // range names nothing.
    struct Case {
        int32_t w;
        std::array<int32_t, 3> i;
        std::array<float, 3> x;
        int32_t value;
        bool equal;
    };
    // 4.5 is cut to 4 and -4.5 to -4, towards zero. 3e9 does not fit into 32 bits; it is compared
    // with INT32_MIN, the value such a conversion commonly yields on x86, and must not match. In
    // the last row the value fits but w is not the wanted 7.
    const Case cases[] = {
        {7, {kNone, kNone, kNone}, {kNaN, kNaN, kNaN}, 0, true},
        {7, {1, 2, 3}, {4.5f, 5, 6}, 4, true},
        {7, {1, 2, 3}, {-4.5f, 5, 6}, -4, true},
        {7, {1, 2, 3}, {4.5f, 5, 6}, 9, false},
        {7, {1, 2, 3}, {3e9f, 5, 6}, kNone, false},
        {8, {0, 0, 0}, {0, 0, 0}, 0, false},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so a match from an earlier row cannot pass for one of this row.
        found = false;
        EXPECT_EQ((logic::passive_value_equals{7, c.value, found}(row_t(c.w, c.i, c.x).view())), c.equal) << c.value;
        EXPECT_EQ(found, c.equal);
    }

    floor({".....", ".....", "....."});
    // The spare and only-hit lists: a record naming skill 7 matches a unit by its kind ids.
    auto holder = plain(kEnemySide, 0, 0);
    holder->hold(10);
    struct Listed {
        int32_t w, i1, i2;
        bool matches;
    };
    // The record must name skill 7 in i1. With i2 nonzero or absent it matches if the unit holds
    // the id in w; with i2 at 0 it matches if the unit does not. So 10, which is held, matches
    // with 1 but not with 0, and 11 is the reverse.
    const Listed listed[] = {{10, 7, 1, true}, {10, 7, kNone, true}, {10, 7, 0, false},
                             {11, 7, 0, true}, {11, 7, 1, false},    {10, 8, 1, false}};
    for (const Listed& l : listed)
        EXPECT_EQ((logic::passive_id_in_list{*holder, 7}(row_t(l.w, {l.i1, l.i2, 0}).view())), l.matches)
            << l.w << " " << l.i2;

    const auto marker = object_at(2, 1, kMarker);
    const auto near = object_at(1, 1, kGoods);
    const auto far = object_at(4, 1, kGoods);
    // Measured from cell (2, 2): the goods at (1, 1) touch it diagonally and count, while those at
    // (4, 1) are two columns away.
    const logic::adjacent_object adjacent{{2, 2}};
    EXPECT_FALSE(adjacent(*marker)) << "never the marker, even adjacent";
    EXPECT_TRUE(adjacent(*near));
    EXPECT_FALSE(adjacent(*far));
    const auto lit = trap_at(3, 2, kTrap4);
    lit->extended = 1;
    // This trap is right beside the cell, so it is the extended mark that excludes it.
    EXPECT_FALSE(adjacent(*lit));

    std::vector<int32_t> ws;
    EXPECT_FALSE((logic::collect_w_by_n1{5, ws}(row_t(9, {5, 0, 0}).view())));
    EXPECT_FALSE((logic::collect_w_by_n1{5, ws}(row_t(8, {4, 0, 0}).view())));
    EXPECT_FALSE((logic::collect_passive_w{ws}(row_t(0).view())));
    EXPECT_FALSE((logic::collect_passive_w{ws}(row_t(6).view())));
    // Both collectors append to the same list. The first takes w only where i1 is 5, giving 9; the
    // second skips a w of 0 and adds 6.
    EXPECT_EQ(ws, (std::vector<int32_t>{9, 6}));
    double most = 0.0;
    EXPECT_FALSE((logic::max_passive_x1_double{most}(row_t(0, {}, {1.5f, 0, 0}).view())));
    EXPECT_EQ(most, 1.5);
}

TEST_F(RuleCallbacks, RuleActionFamily) {
    floor({".....", "....."});
    auto enemy = plain(kEnemySide, 4, 1);
    // No player unit: no distance.
    EXPECT_EQ((logic::usage_distance{party_of(battle()), *enemy}()), 0u);
    const auto lit = trap_at(1, 0, kTrap4);
    lit->extended = 1;
    (void)trap_at(2, 0, kTrap4);
    const auto odd = trap_at(3, 0, kSubKind5Trap);
    EXPECT_EQ(logic::usage_traps{lowers_of(battle())}(), 3u);
    EXPECT_EQ(logic::usage_ignited_traps{lowers_of(battle())}(), 2u);
    const auto shelter = trap_at(4, 0, kShelterTrap);
    EXPECT_TRUE((logic::is_kind5_trap{}(*shelter)));
    EXPECT_FALSE((logic::is_kind5_trap{}(*odd))) << "a kind-4 trap of class 5 shelters nothing";
    EXPECT_FALSE((logic::is_kind5_trap{}(*lit)));
    // The same kind laid as a plain object is refused, so the kind in the record alone is not
    // enough.
    EXPECT_FALSE((logic::is_kind5_trap{}(*object_at(4, 1, kShelterTrap)))) << "only a trap object";

    // Sums from data files saturate.
    int32_t sum = INT32_MAX - 1;
    // Adding 5 to a sum one below the maximum would overflow, so it stops at INT32_MAX.
    EXPECT_FALSE((logic::sum_n1_for_id{3, sum}(row_t(3, {5, 0, 0}).view())));
    EXPECT_EQ(sum, INT32_MAX);
    // The id does not match, so the -5 must not be taken off; the sum staying at the maximum shows
    // it.
    EXPECT_FALSE((logic::sum_n1_for_id{3, sum}(row_t(4, {-5, 0, 0}).view())));
    EXPECT_EQ(sum, INT32_MAX);

    double chance = 0.0;
    struct Case {
        int32_t w;
        float x2;
        bool ends;
        double sum;
    };
    // The sum runs on across the rows. The first adds 0.5, the second has another id and adds
    // nothing, and the third brings it to 1.5 and ends the search. A record without an id is not
    // counted, however large its chance.
    const Case gates[] = {{9, 0.5f, false, 0.5}, {8, 0.5f, false, 0.5}, {9, 1.0f, true, 1.5}, {kNone, 2.0f, false, 1.5}};
    for (const Case& c : gates) {
        EXPECT_EQ((logic::probability_gate{9, 0x00, 2, chance}(row_t(c.w, {}, {0, c.x2, 0}).view())), c.ends);
        EXPECT_EQ(chance, c.sum);
    }

    // A missing chance is summed too: it leaves a sum that grants nothing.
    double missing = 0.25;
    EXPECT_FALSE((logic::probability_gate{9, 0x00, 2, missing}(row_t(9, {}, {0, kNaN, 0}).view())));
    // Every comparison with NaN is false, which is why the gate answers false above and would do
    // so for further rows.
    EXPECT_TRUE(std::isnan(missing));

    // The chance bonus draws only for a chance strictly between 0 and 1.
    struct Bonus {
        float x1;
        bool draws;
        double sum;  // i1 = 40 of a base of 50
    };
    // A chance of 1 or more grants the full bonus, 40 percent of 50 or 20. Zero, negative and
    // missing chances grant nothing.
    const Bonus bonuses[] = {{1.0f, false, 20.0}, {3.0f, false, 20.0}, {0.0f, false, 0.0},
                             {-1.0f, false, 0.0}, {kNaN, false, 0.0}};
    for (const Bonus& b : bonuses) {
        logic::rng32_t draws(777u);
        // A copy of the generator serves as the mark: an unchanged state afterwards means that no
        // number was drawn.
        const logic::rng32_t before = draws;
        double bonus = 0.0;
        EXPECT_FALSE((logic::chance_bonus{true, 1, false, 50.0, bonus, draws}(row_t(0, {40, 0, 0}, {b.x1, 0, 0}).view())));
        EXPECT_EQ(draws.state() != before.state(), b.draws) << b.x1;
        EXPECT_EQ(bonus, b.sum) << b.x1;
    }
    logic::rng32_t draws(777u);
    const logic::rng32_t untouched = draws;
    double half = 0.0;
    (void)logic::chance_bonus{true, 1, false, 50.0, half, draws}(row_t(0, {40, 0, 0}, {0.5f, 0, 0}).view());
    // Only the draw is checked, not the bonus, since whether it is granted depends on the number
    // drawn.
    EXPECT_NE(draws.state(), untouched.state()) << "a chance of one half is drawn";

    data::item_t stack, other;
    EXPECT_TRUE((logic::item_id_is{&stack}(stack)));
    // Two items that were both built with default values are still told apart.
    EXPECT_FALSE((logic::item_id_is{&stack}(other)));
}

TEST_F(RuleCallbacks, HelperFamily) {
    logic::rng32_t generator(12345);
    std::vector<info::passiveinf_t> out;
    const logic::collect_by_chance collect{1, out, generator};
    const uint32_t before = generator.state();
    // The records outlive the views the callback collects.
    const row_t sure(1, {}, {1.0f, 0, 0}), never(2, {}, {0.0f, 0, 0}), none(3, {}, {kNaN, 0, 0});
    EXPECT_FALSE(collect(sure.view()));
    EXPECT_FALSE(collect(never.view()));
    EXPECT_FALSE(collect(none.view()));
    // An unneeded draw would shift every later number from the same generator, so the state itself
    // is compared.
    EXPECT_EQ(generator.state(), before) << "sure and impossible chances draw nothing";
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(logic::passive_w(out[0]), 1);

    float low = 0.0f, high = 0.0f;
    // Both bounds start at 0 and only move outwards, so the range keeps 0 inside it.
    const logic::widest_x2_for_unit widest{5, 0x01, low, high};
    struct Case {
        int32_t w, i1;
        float x2;
    };
    // The first row lowers the bound to -2. The second names no unit, which counts as any unit,
    // and raises the other to 3. The third is ignored because w must equal 1, and 3 does not pass
    // for sharing that bit; the fourth is for unit 6, not 5.
    for (const Case c : {Case{1, 5, -2.0f}, Case{1, kNone, 3.0f}, Case{3, 5, 9.0f}, Case{1, 6, -9.0f}})
        EXPECT_FALSE((widest(row_t(c.w, {c.i1, 0, 0}, {0, c.x2, 0}).view())));
    EXPECT_EQ(low, -2.0f);
    EXPECT_EQ(high, 3.0f);
}

}  // namespace rule_callbacks_test
}  // namespace ruletest
