/*
 * Checks the weighted random choice of race ids. Entries lay their weights end to end as bands,
 * and draw scales the engine's 64-bit state into the range from low to high to find the band it
 * hits. set_total makes that range one shorter than the total weight, which shrinks the share of
 * the last band; refresh therefore matters, because it moves the heaviest entry to the end. Fixed
 * seeds make the statistical checks repeatable.
 */
#include "battle/floor/distributer.h"

#include <gtest/gtest.h>

#include <map>

namespace dunvel::battle {
namespace {

using gameid::RACE_ID;

xor128_engine test_seed() { return xor128_engine{0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u}; }

std::vector<int32_t> values(const distributer_t<void>& d) {
    std::vector<int32_t> out;
    for (const auto& e : d.entries) out.push_back(e.value);
    return out;
}

TEST(RaceDistributer, StartState) {
    const xor128_engine seed = test_seed();
    race_distributer_t d(&seed, 1);
    EXPECT_EQ(d.engine, seeded_generator(seed, 1, 0));
    EXPECT_EQ(d.hit_engine, seeded_generator(seed, 1, 0));
    // Word 1 rotated left by one bit, no steps.
    EXPECT_EQ(d.engine.state(), 0x44444444CBBF7A44ull);
    // The starting range is [0, 1), so weights that add up to 1 can be drawn without a call to
    // set_total.
    EXPECT_EQ(d.low, 0.0);
    EXPECT_EQ(d.high, 1.0);
    EXPECT_DOUBLE_EQ(d.hit_chance, 0.5);
    EXPECT_TRUE(d.entries.empty());
}

TEST(RaceDistributer, SetTotal) {
    const xor128_engine seed = test_seed();
    race_distributer_t d(&seed, 1);
    d.set_total(10.0);
    EXPECT_EQ(d.low, 0.0);
    EXPECT_EQ(d.high, 9.0);
    // The chance is not one over the total: a total of 4 further down gives 0.1 as well.
    EXPECT_DOUBLE_EQ(d.hit_chance, 0.1);
    d.set_total(0.0);
    // A total of 0 leaves the old range in place and only brings the hit chance down to 0.
    EXPECT_EQ(d.high, 9.0);
    EXPECT_EQ(d.hit_chance, 0.0);
    // Through the base: the override still runs.
    distributer_t<void>& base = d;
    base.set_total(4.0);
    EXPECT_EQ(d.high, 3.0);
    EXPECT_DOUBLE_EQ(d.hit_chance, 0.1);
}

TEST(RaceDistributer, TotalTenDrawsFromZeroToNine) {
    // Weights 1 (value 1), 8 (value 2), 1 (value 3): with range [0, 9) the last
    // unit band [9, 10) is never reached, so value 3 never comes out.
    const xor128_engine seed = test_seed();
    race_distributer_t d(&seed, 1);
    d.add(1.0, RACE_ID{1});
    d.add(8.0, RACE_ID{2});
    d.add(1.0, RACE_ID{3});
    d.set_total(10.0);
    std::map<int32_t, int> counts;
    // The fallback -1 would come out if a draw fell outside the bands, so the count for -1 below
    // also checks the range.
    for (int i = 0; i < 20000; ++i) ++counts[d.draw(RACE_ID{-1})];
    EXPECT_EQ(counts.count(3), 0u);
    EXPECT_EQ(counts.count(-1), 0u);
    // Value 1 holds 1/9 of the range.
    EXPECT_NEAR(counts[1] / 20000.0, 1.0 / 9.0, 0.01);
}

TEST(RaceDistributer, DrawAdvancesOneStepAndUsesTheFullState) {
    const xor128_engine seed = test_seed();
    race_distributer_t d(&seed, 1);
    d.add(0.5, RACE_ID{7});
    d.add(0.5, RACE_ID{8});
    generator_t expected = d.engine;
    expected.discard(1);
    // Multiplying by 2^-64 maps the whole state onto the unit range; with two weights of 0.5 the
    // border between 7 and 8 is at 0.5.
    const double u = static_cast<double>(expected.state()) * 0x1p-64;
    EXPECT_EQ(d.draw(RACE_ID{0}), u < 0.5 ? RACE_ID{7} : RACE_ID{8});
    EXPECT_EQ(d.engine, expected);
    EXPECT_EQ(d.hit_engine, seeded_generator(seed, 1, 0));
}

TEST(RaceDistributer, EmptyListAnswersTheFallback) {
    const xor128_engine seed = test_seed();
    race_distributer_t d(&seed, 1);
    EXPECT_EQ(d.draw(RACE_ID{42}), RACE_ID{42});
}

TEST(RaceDistributer, TwoEntriesAreRotatedNotShuffled) {
    struct Case {
        std::vector<distributer_t<void>::entry_t> in;
        std::vector<int32_t> out;
        double high;
    };
    // The range end is the sum of weights minus one: 5 + 2 - 1 = 6. With unequal weights the
    // heavier entry ends up last even after a shuffle, so the tie row is the one that shows the
    // order was left alone.
    const Case cases[] = {
        {{{5.0, 1}, {2.0, 2}}, {2, 1}, 6.0},
        {{{2.0, 1}, {5.0, 2}}, {1, 2}, 6.0},
        {{{3.0, 1}, {3.0, 2}}, {1, 2}, 5.0},  // ties: the later entry counts as heaviest
    };
    const xor128_engine seed = test_seed();
    for (const auto& c : cases) {
        race_distributer_t d(&seed, 1);
        d.entries = c.in;
        d.refresh();
        EXPECT_EQ(values(d), c.out);
        EXPECT_EQ(d.high, c.high);
    }
}

TEST(RaceDistributer, RefreshShufflesWithACopyAndPutsTheHeaviestLast) {
    const xor128_engine seed = test_seed();
    race_distributer_t d(&seed, 1);
    // Value 4 weighs 9 and the other five weigh 1, a total of 14, so the range must end at 13.
    for (int32_t v = 1; v <= 6; ++v) d.entries.push_back({v == 4 ? 9.0 : 1.0, v});
    const auto start = d.entries;
    const generator_t engine = d.engine;
    d.refresh();
    const auto once = values(d);
    EXPECT_EQ(d.engine, engine);
    EXPECT_EQ(once.back(), 4);
    EXPECT_EQ(d.high, 13.0);

    // Independent shuffle: successive low words of a copy, rejection as for an unbiased j.
    std::vector<distributer_t<void>::entry_t> expected = start;
    generator_t copy = engine;
    for (size_t i = 1; i < expected.size(); ++i) {
        const uint64_t span = i + 1;
        uint32_t v;
        // Values from the incomplete last block are drawn again. For span 3, 0xFFFFFFFF is a
        // multiple of 3, so that single value is rejected and the rest divide evenly; for span 2
        // the remainder is span - 1 and nothing is rejected.
        do v = copy.next();
        while (v / span >= 0xFFFFFFFFull / span && 0xFFFFFFFFull % span != span - 1);
        std::swap(expected[i], expected[v % span]);
    }
    size_t heavy = 0;
    while (expected[heavy].value != 4) ++heavy;
    std::vector<int32_t> rotated;
    // Rotation keeps the shuffled order as a ring: with the heaviest at index 2 of 6, the result
    // reads indices 3, 4, 5, 0, 1, 2.
    for (size_t k = heavy + 1; k < expected.size(); ++k) rotated.push_back(expected[k].value);
    for (size_t k = 0; k <= heavy; ++k) rotated.push_back(expected[k].value);
    EXPECT_EQ(once, rotated);

    // The same start gives the same order again, because the stored engine did not move.
    d.entries = start;
    d.refresh();
    EXPECT_EQ(values(d), once);
}

}  // namespace
}  // namespace dunvel::battle
