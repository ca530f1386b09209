// The rules' small exact routines: distances between areas, the draws and
// how many raw outputs each one takes (checked against a generator stepped
// by hand in the test), the shuffles, the wrap, and the two lookups.
#include "rule_fixture.h"

#include "battle/floor/rule_utils.h"
#include "battle/floor/unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace rule_utils_test {

using namespace dunvel;
using namespace dunvel::battle::logic;
using battle::unit::rect_t;
namespace logic = dunvel::battle::logic;

// The 32-bit generator written out again: the state sequence and its 31-bit outputs.
struct reference32 {
    // The state is kept in full while next() hands out its upper 31 bits, so the tests compare
    // outputs with draws and x with g.state(). A zero state would stay zero through every shift
    // and xor, so the seeds here are all non-zero.
    uint32_t x;
    uint32_t next() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x >> 1;
    }
};

// Rectangles are half-open: cell(2, 3) is {2, 3, 3, 4} and covers one cell.
rect_t cell(int32_t x, int32_t y) { return {x, y, x + 1, y + 1}; }

TEST(RuleDistances, CornerCellsOnly) {
    struct Case {
        rect_t a, b;
        int32_t chebyshev, manhattan;
    };
    // Both distances are taken between corner cells and the nearest pair counts. For (2, 3) and
    // (5, 4) the steps are 3 and 1, so Chebyshev gives 3 and Manhattan 4. The row {0, 5, 9, 6}
    // counts only by its end cells (0, 5) and (8, 5), each 4 across and 1 down from (4, 4), hence
    // 4 and 5. Most pairs appear in both orders to pin the symmetry.
    const Case cases[] = {
        {cell(2, 3), cell(5, 4), 3, 4},
        {cell(5, 4), cell(2, 3), 3, 4},
        // A row of nine cells just below the unit: its middle cell touches it,
        // yet only the row's ends count.
        {cell(4, 4), {0, 5, 9, 6}, 4, 5},
        {{0, 5, 9, 6}, cell(4, 4), 4, 5},
        // Two 2 x 2 areas side by side: their facing corners are adjacent.
        {{0, 0, 2, 2}, {2, 1, 4, 3}, 1, 1},
        {cell(7, 7), cell(7, 7), 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(logic::area_distance(c.a, c.b), c.chebyshev) << c.a.x0 << ',' << c.a.z0 << " to " << c.b.x0 << ',' << c.b.z0;
        EXPECT_EQ(area_distance_b(c.a, c.b), c.manhattan) << c.a.x0 << ',' << c.a.z0 << " to " << c.b.x0 << ',' << c.b.z0;
    }
    // Steps of 7 and 3 across negative coordinates; the larger one counts.
    EXPECT_EQ(chebyshev_distance({-3, 2}, {4, -1}), 7);
}

TEST(RuleDraws, RandomIntTakesAsManyOutputsAsTheRangeNeeds) {
    for (const uint32_t seed : {1u, 2463534242u, 0xDEADBEEFu, 77u}) {
        // The generator under test and the reference start from one seed and run side by side. A
        // draw that took one output too many or too few would show in the state checks and also
        // spoil each later value.
        rng32_t g(seed);
        reference32 ref{seed};
        EXPECT_EQ(random_int({5, 5}, g), 5);
        EXPECT_EQ(g.state(), seed) << "one value draws nothing";

        // There are 2^31 possible outputs, an even number, so two values share them equally and no
        // draw has to be rejected.
        const uint32_t d = ref.next();
        EXPECT_EQ(random_int({0, 1}, g), static_cast<int32_t>(d % 2)) << "seed " << seed;
        EXPECT_EQ(g.state(), ref.x) << "two values take one output, always accepted";

        const uint32_t d1 = ref.next(), d2 = ref.next();
        // The shift keeps only the lowest bit of d1, as bit 31, and d2 fills the 31 bits below it.
        // With d1 = 3 the upper part is 0x80000000.
        const uint32_t joined = (d1 << 31) | d2;
        // Flipping the top bit equals adding INT32_MIN to the unsigned offset: offset 0 becomes
        // INT32_MIN and 0xFFFFFFFF becomes INT32_MAX.
        EXPECT_EQ(random_int({INT32_MIN, INT32_MAX}, g), static_cast<int32_t>(joined ^ 0x80000000u)) << "seed " << seed;
        EXPECT_EQ(g.state(), ref.x) << "the full range takes exactly two outputs";

        const uint32_t e = ref.next();
        EXPECT_EQ(random_int({1, 0}, g), static_cast<int32_t>(e % 2)) << "reversed bounds are swapped, not wrapped";
        EXPECT_EQ(g.state(), ref.x);
    }
}

TEST(RuleDraws, RandomIntStaysInRangeAndCoversIt) {
    rng32_t g(12345u);
    std::array<int, 7> seen{};
    for (int i = 0; i < 2000; ++i) {
        const int32_t v = random_int({-3, 3}, g);
        ASSERT_GE(v, -3);
        ASSERT_LE(v, 3);
        ++seen[static_cast<size_t>(v + 3)];
    }
    // 2000 draws over seven values average about 286 each, so a floor of 200 leaves room for
    // chance yet catches a value that is rarely drawn. The seed is fixed, so the outcome repeats.
    for (int count : seen) EXPECT_GT(count, 200);
    // A span above 2^31 values takes two outputs per try.
    for (int i = 0; i < 200; ++i) {
        // The difference of these bounds, 4000000000, does not fit int32_t, so the span has to be
        // worked out unsigned.
        const int32_t v = random_int({-2000000000, 2000000000}, g);
        ASSERT_GE(v, -2000000000);
        ASSERT_LE(v, 2000000000);
    }
}

TEST(RuleDraws, WeightedPickWalksWithLessOrEqual) {
    weighted_list_t<int32_t> list{{{1.0, 10}, {0.0, 20}, {3.0, 30}}, 4.0};
    // Points into the list's own storage, so the weight changed further down is seen by the walk.
    // It must not be used after the list is assigned anew, which may replace that storage.
    auto* rows = list.rows.data();
    // u = 0.25 gives r = 1.0: the first row takes it (r <= 1). u = 0.2501
    // leaves 0.0004 after the first row, passes the empty row and lands on the third.
    EXPECT_EQ(*detail::walk_weighted(rows, rows + 3, 0.25 * 4.0), 10);
    EXPECT_EQ(*detail::walk_weighted(rows, rows + 3, 0.2501 * 4.0), 30);
    EXPECT_EQ(*detail::walk_weighted(rows, rows + 3, 1.0 - 1.0), 10);
    // The weights take away only 4 of the 9, so no row satisfies the comparison and the fallback
    // to the last row decides.
    EXPECT_EQ(*detail::walk_weighted(rows, rows + 3, 9.0), 30) << "a walk that runs out takes the last row";
    list.rows[0].weight = 0.0;
    EXPECT_EQ(*detail::walk_weighted(rows, rows + 3, 0.0), 10) << "an empty row is taken only at r = 0";

    // Through the generator: two outputs make u, and every picker answers
    // a pointer into the list.
    list = {{{1.0, 10}, {0.0, 20}, {3.0, 30}}, 4.0};
    for (const uint32_t seed : {3u, 99u, 2463534242u, 0x1234567u}) {
        rng32_t g(seed);
        reference32 ref{seed};
        // The two declarators are evaluated left to right, so d1 is the earlier output.
        const double d1 = ref.next(), d2 = ref.next();
        // The first output forms the low 31 bits and the second the high ones; the divisor is
        // 2^62. The second output therefore decides nearly all of u.
        const double u = (d1 + d2 * 2147483648.0) / 4611686018427387904.0;
        int32_t* picked = pick_weighted(g, list);
        ASSERT_NE(picked, nullptr);
        // With a total of 4, u up to 0.25 lands in the first row. Anything above leaves a
        // remainder greater than 0, which the empty row cannot take, so 20 is never expected.
        EXPECT_EQ(*picked, u * 4.0 <= 1.0 ? 10 : 30) << "seed " << seed << " u " << u;
        // The address must lie within the list's rows, which rules out a pointer to a copy.
        EXPECT_GE(picked, &list.rows.front().value);
        EXPECT_LE(picked, &list.rows.back().value);
        EXPECT_EQ(g.state(), ref.x) << "exactly two outputs";
    }
}

TEST(RuleDraws, WeightedPickersAgreeOnTheirTotals) {
    weighted_list_t<int32_t> list{{{2.0, 1}, {2.0, 2}, {4.0, 3}}, 0.0};
    // The first argument is the starting value of the sum, as the next check shows: 1.5 + 2 + 2 =
    // 5.5.
    list.total = sum_weights(0.0, list.rows.data(), list.rows.data() + 3);
    EXPECT_EQ(list.total, 8.0);
    EXPECT_EQ(sum_weights(1.5, list.rows.data(), list.rows.data() + 2), 5.5);
    // Equal seeds give the three pickers the same draw, and the weights add up to exactly 8 in
    // doubles, so they must agree on the very same address, not just on an equal value.
    for (uint32_t seed = 1; seed < 40; ++seed) {
        rng32_t a(seed), b(seed), c(seed);
        int32_t* first = pick_weighted(a, list);
        EXPECT_EQ(first, pick_weighted_summed(b, list.rows.data(), list.rows.data() + 3)) << seed;
        EXPECT_EQ(first, pick_weighted_total(c, list.rows.data(), list.rows.data() + 3, 8.0)) << seed;
    }
    // A total larger than the rows' sum runs off the end onto the last row.
    rng32_t g(5u);
    int last = 0;
    // The draw is scaled by 800 but the first two rows take only r up to 4, that is u up to 0.005.
    // The third row should get about 99.5 of 100 picks, partly by its own weight and mostly by the
    // fallback.
    for (int i = 0; i < 100; ++i) last += *pick_weighted_total(g, list.rows.data(), list.rows.data() + 3, 800.0) == 3;
    EXPECT_GT(last, 95);

    // The 64-bit picker takes two outputs of the 64-bit generator, the second
    // the high half of the draw. The draws (worked out apart from the code):
    // 0.680 of the total 8 lands in the third row, 0.453 in the second, 0.047
    // in the first; the state is the generator's after two steps.
    struct xorshift_case {
        uint64_t seed;
        int32_t row_value;
        uint64_t state_after;
    };
    // Scaled by 8 the draws are about 5.44, 3.62 and 0.38. Taking off 2 and 2 leaves 1.44 for the
    // third row; taking off 2 leaves 1.62 for the second; 0.38 stays in the first.
    const xorshift_case cases[] = {
        {88172645463325252ull, 3, 3040900993826735515ull},
        {11ull, 2, 12682922952543542990ull},
        {1ull, 1, 1152992998833853505ull},
    };
    for (const xorshift_case& c : cases) {
        rng64_t x(c.seed);
        EXPECT_EQ(*pick_weighted_xorshift(x, list), c.row_value) << c.seed;
        EXPECT_EQ(x.state(), c.state_after) << c.seed;
    }
}

TEST(RuleDraws, EmptyListsGiveNullWithoutADraw) {
    weighted_list_t<int32_t> empty;
    rng32_t g(42u);
    rng64_t h(42u);
    EXPECT_EQ(pick_weighted(g, empty), nullptr);
    EXPECT_EQ(pick_weighted_summed(g, empty.rows.data(), empty.rows.data()), nullptr);
    // The total is positive here, so it is the empty range, not a zero total, that has to give
    // null.
    EXPECT_EQ(pick_weighted_total(g, empty.rows.data(), empty.rows.data(), 3.0), nullptr);
    EXPECT_EQ(pick_weighted_xorshift(h, empty), nullptr);
    EXPECT_EQ(g.state(), 42u);
    EXPECT_EQ(h.state(), 42u);
}

TEST(RuleShuffles, TwoElementsTakeOneOutputAndSwapOnAnEvenDraw) {
    for (uint32_t seed = 1; seed < 30; ++seed) {
        reference32 ref{seed};
        const uint32_t d = ref.next();
        // Each shuffle gets a fresh generator with the same seed, so the single draw d predicts
        // all three results.
        rng32_t g(seed);
        std::array<int32_t, 2> ints{1, 2};
        shuffle_ints32(g, ints.data(), ints.data() + 2);
        EXPECT_EQ(g.state(), ref.x);
        EXPECT_EQ(ints[0], d % 2 == 0 ? 2 : 1) << "seed " << seed;

        rng32_t g2(seed);
        std::array<weighted_row_t<int32_t>, 2> rows{{{1.0, 11}, {2.0, 22}}};
        shuffle_weighted_rows(g2, rows.data(), rows.data() + 2);
        EXPECT_EQ(rows[0].value, d % 2 == 0 ? 22 : 11);
        EXPECT_EQ(rows[0].weight, d % 2 == 0 ? 2.0 : 1.0) << "the weight travels with its value";

        rng32_t g3(seed);
        std::array<std::array<int32_t, 3>, 2> triples{{{1, 2, 3}, {4, 5, 6}}};
        shuffle_triples(g3, triples.data(), triples.data() + 2);
        EXPECT_EQ(triples[0], (d % 2 == 0 ? std::array<int32_t, 3>{4, 5, 6} : std::array<int32_t, 3>{1, 2, 3}));
    }
    rng32_t g(9u);
    int32_t one = 5;
    // A range of one and an empty range: neither has a position left to choose, so the state must
    // still be the seed.
    shuffle_ints32(g, &one, &one + 1);
    shuffle_ints32(g, &one, &one);
    EXPECT_EQ(g.state(), 9u) << "fewer than two elements draw nothing";
}

TEST(RuleShuffles, LongerRangesArePermutations) {
    rng32_t g(2024u);
    std::vector<int32_t> v{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    reference32 ref{2024u};
    shuffle_ints32(g, v.data(), v.data() + v.size());
    // Ten elements need nine draws, because the last one left has nowhere else to go.
    for (int i = 0; i < 9; ++i) ref.next();
    EXPECT_EQ(g.state(), ref.x) << "nine positions, one output each (nothing below 2^31 is biased enough to redraw)";
    std::vector<int32_t> sorted = v;
    std::sort(sorted.begin(), sorted.end());
    // Sorting back to 0 to 9 proves that nothing was lost or doubled; the check after it proves
    // that this seed really moved something.
    EXPECT_EQ(sorted, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_NE(v, sorted);
}

TEST(RuleWrap, IntoRange) {
    struct Case {
        int32_t value, lo, hi, expected;
    };
    // The range is half-open, so 8 wraps to 0. For 0 in [2, 5) the offset is -2, which modulo 3 is
    // 1, giving 2 + 1 = 3. C++ leaves a negative remainder for negative operands, which needs
    // correcting by one span, but -8 has remainder 0 and must stay 0.
    const Case cases[] = {{-1, 0, 8, 7}, {8, 0, 8, 0}, {-8, 0, 8, 0}, {-9, 0, 8, 7}, {3, 0, 8, 3},
                          {17, 0, 8, 1}, {0, 2, 5, 3}, {-5, -3, 3, 1}, {INT32_MIN, 0, 8, 0}};
    for (const Case& c : cases) EXPECT_EQ(wrap_into_range(c.value, c.lo, c.hi), c.expected) << c.value;
#ifdef NDEBUG
    // An assertion guards the range in debug builds and vanishes under NDEBUG, so the two builds
    // need different expectations: lo as the answer here, a death with the condition's text there.
    EXPECT_EQ(wrap_into_range(5, 3, 3), 3) << "an empty range answers lo instead of dividing by zero";
    EXPECT_EQ(wrap_into_range(5, 4, 1), 4);
#else
    EXPECT_DEATH(wrap_into_range(5, 3, 3), "hi > lo");
#endif
}

TEST(RuleLookups, ContainsSorted) {
    // The ids straddle 0x80000000 on purpose: compared as signed numbers the last two would sort
    // below 1 and the search would miss them.
    const std::vector<uint32_t> ids{1, 5, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFF0u};
    for (const uint32_t id : ids) EXPECT_TRUE(contains_sorted(ids.data(), ids.data() + ids.size(), id)) << id;
    // One id below the first, two in gaps between entries and one above the last.
    for (const uint32_t id : {0u, 4u, 0x80000001u, 0xFFFFFFFFu})
        EXPECT_FALSE(contains_sorted(ids.data(), ids.data() + ids.size(), id)) << id;
    EXPECT_FALSE(contains_sorted(ids.data(), ids.data(), 1));
}

class RuleUtilsSkills : public ruletest::RuleFixture {};

TEST_F(RuleUtilsSkills, SkillRecordsKnownTakesTheFirstQualifyingEntry) {
    // In these records the two columns that vary are flags. The cases expect a record to qualify
    // when the second has 0x20 and either the second also has 0x80 or the first has 0x40. Skill
    // 0x22000605 is listed twice, and only its second record would qualify.
    data.write("btSkill", datatest::fld_file(std::string(datatest::kRuleSkillFields) + R"(
0x22000601 0 0 0 0 0 4 0 0 0 0 0 nan nan nan nan 0    0 0 0x20 0 0
0x22000602 0 0 0 0 0 4 0 0 0 0 0 nan nan nan nan 0x40 0 0 0x20 0 0
0x22000603 0 0 0 0 0 4 0 0 0 0 0 nan nan nan nan 0    0 0 0xA0 0 0
0x22000604 0 0 0 0 0 4 0 0 0 0 0 nan nan nan nan 0x40 0 0 0x80 0 0
0x22000605 0 0 0 0 0 4 0 0 0 0 0 nan nan nan nan 0    0 0 0x20 0 0
0x22000605 0 0 0 0 0 4 0 0 0 0 0 nan nan nan nan 0x40 0 0 0x20 0 0
)"));
    info::skill_table().request_reload();
    using battle::unit::skill_entry_t;
    using battle::unit::skill_row_t;
    // Besides the written skills there is a row with id 0 and one whose id has no record in the
    // table; neither may count as a match.
    const skill_row_t none{0, 0, 0, 0.0f}, plain{0x22000601, 0, 0, 0.0f}, flag80{0x22000602, 0, 0, 0.0f},
        flag84{0x22000603, 0, 0, 0.0f}, no20{0x22000604, 0, 0, 0.0f}, later{0x22000605, 0, 0, 0.0f},
        missing{0x22000699, 0, 0, 0.0f};
    // The entries keep pointers to the rows above, so those rows must outlive the list. A null row
    // pointer is passed through on purpose for one of the cases.
    auto entries = [](std::vector<const skill_row_t*> rows) {
        std::vector<skill_entry_t> out;
        for (const skill_row_t* r : rows) out.push_back({r, 0, 1});
        return out;
    };
    struct Case {
        std::vector<const skill_row_t*> rows;
        int expected;  // index of the entry found; the size for none
    };
    // An expected 3 means two things: in the first case it is the index of the fourth entry, in
    // the lists of three it is the end, meaning none was found.
    const std::vector<Case> cases = {
        {{&none, &missing, &plain, &flag80}, 3},
        {{&flag84, &flag80}, 0},
        {{&no20, &plain, &later}, 3} /* only the first record of a skill counts */,
        {{&none, nullptr, &missing}, 3},
        {{}, 0},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        std::vector<skill_entry_t> list = entries(cases[i].rows);
        const skill_entry_t* found = skill_records_known(list.data(), list.data() + list.size());
        // The function answers the end pointer when nothing qualifies, so the difference is then
        // the list's size, and 0 for the empty list.
        EXPECT_EQ(found - list.data(), cases[i].expected) << "case " << i;
    }
}

}  // namespace
