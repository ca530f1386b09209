// The turn's HP tally: rounding half to even, the least shown change, the
// first cause kept, and sums held inside the int range.
#include "battle/step/hp_tally.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using dunvel::battle::logic::hp_tally_t;
using dunvel::battle::logic::round_half_even;

TEST(HpTally, RoundsHalfToEven) {
    // Ties go to the even neighbour: 2.5 gives 2, but -3.5 gives -4. In the last row -0.0 compares
    // equal to 0.0, so the sign of a zero result is not checked.
    const struct {
        double in, out;
    } rows[] = {{0.4, 0.0}, {0.5, 0.0}, {1.5, 2.0}, {2.5, 2.0}, {-3.5, -4.0}, {-2.5, -2.0}, {2.6, 3.0}, {-0.4, -0.0}};
    for (const auto& r : rows) EXPECT_EQ(round_half_even(r.in), r.out) << r.in;
    // NaN is unequal to itself, so it cannot stand in the table above.
    EXPECT_TRUE(std::isnan(round_half_even(std::nan(""))));
}

TEST(HpTally, LinesAndDelta) {
    hp_tally_t t;
    EXPECT_TRUE(std::isnan(t.base));
    EXPECT_EQ(t.add_heal(0.4), 1) << "a small heal still shows 1";
    EXPECT_EQ(t.add_heal(2.5), 2);
    EXPECT_EQ(t.add_heal(0.0), 0);
    EXPECT_EQ(t.add_heal(-1.0), 0);
    // Rounding alone would give 0 here; a nonzero amount of the right sign is raised to one point.
    EXPECT_EQ(t.add_damage(-0.4, 5, 0, 0), -1) << "a small damage still shows 1";
    EXPECT_EQ(t.add_damage(-3.5, 1, 7, 8), -4);
    // A positive amount is no damage: it returns 0 and leaves no line, as the four entries below
    // show.
    EXPECT_EQ(t.add_damage(2.0, 3, 0, 0), 0);
    EXPECT_EQ(t.delta, 1 + 2 - 1 - 4);
    EXPECT_EQ(t.lines, (std::vector<int32_t>{1, 2, -1, -4}));
    EXPECT_EQ(t.cause_kind, 5) << "the first damage line's cause stays";
}

TEST(HpTally, HugeAmountsStayInRange) {
    hp_tally_t t;
    t.add_heal(1e300);
    t.add_heal(1e300);
    // Each line is held at the maximum, and the sum must be held as well, since adding two such
    // lines would overflow int32_t.
    EXPECT_EQ(t.delta, std::numeric_limits<int32_t>::max());
    hp_tally_t d;
    d.add_damage(-1e300, 3, 0, 0);
    d.add_damage(-1e300, 3, 0, 0);
    EXPECT_EQ(d.delta, std::numeric_limits<int32_t>::min());
    hp_tally_t n;
    EXPECT_EQ(n.add_heal(std::nan("")), 0);
    EXPECT_TRUE(n.lines.empty());
}

}  // namespace
