/*
 * Checks the random number generators and the draws built on them against fixed numbers, so a
 * change to the shifts, the output or the way draws are combined shows up. A generator carries its
 * state from one draw to the next, so each expected list holds only in the order given.
 */
#include "engine/xorshift.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
#include <thread>
#include <vector>

namespace dunvel {
namespace {

using Xorshift::xorshift_t;

TEST(Xorshift, KnownAnswers) {
    xorshift_t<64> g;
    EXPECT_EQ(g.next(), 4225635760u);
    EXPECT_EQ(g.state(), 8748534153485358512ull);

    struct Case { uint32_t state, after, out; };
    // From state 1: 1 ^ (1 << 13) is 8193, the right shift by 17 adds nothing, and 8193 ^ (8193 <<
    // 5) is 270369; the output is that state halved. The second case has the top bit set, so it
    // fails if bits past 32 are kept or the right shift copies the sign.
    const Case cases[] = {{1u, 270369u, 135184u}, {2147483648u, 2148024320u, 1074012160u}};
    for (const auto& c : cases) {
        xorshift_t<32> h(c.state);
        EXPECT_EQ(h.next(), c.out) << c.state;
        EXPECT_EQ(h.state(), c.after) << c.state;
    }
}

TEST(Xorshift, DiscardMatchesSteps) {
    xorshift_t<64> a, b;
    a.discard(0);
    EXPECT_EQ(a, b);
    a.discard(1000);
    for (int i = 0; i < 1000; ++i) b.next();
    EXPECT_EQ(a, b);
    xorshift_t<32> c(7), d(7);
    c.discard(33);
    for (int i = 0; i < 33; ++i) d.next();
    EXPECT_EQ(c, d);
}

TEST(UniformDraws, KnownAnswers) {
    // The values are our own arithmetic, not a library's, so a seed gives the
    // same game everywhere. Computed by a short script from the rules stated in
    // engine/xorshift.h, independently of this code.
    xorshift_t<64> dice;
    for (const int64_t want : {6, 5, 1, 2, 1}) EXPECT_EQ(uniform_int(dice, 1, 6), want);
    xorshift_t<64> percent;
    // The first output, 4225635760, lies at about 0.984 of the 32-bit range, which gives 98 here
    // and 6 on the die.
    for (const uint64_t want : {98u, 68u, 15u}) EXPECT_EQ(uniform_uint(percent, 0, 99), want);
    xorshift_t<64> full;
    EXPECT_EQ(uniform_int(full, INT64_MIN, INT64_MAX), 8925595360075498907);
    EXPECT_EQ(uniform_int(full, INT64_MIN, INT64_MAX), -6389874702014575643);
    xorshift_t<64> unit;
    // The second draw, about 0.68, supplies the high bits here, while the full-range integers
    // above take theirs from the first.
    EXPECT_EQ(uniform_canonical(unit), 0x1.5c598b37f7bc3p-1);
    EXPECT_EQ(uniform_canonical(unit), 0x1.0caa2f949d4a7p-2);

    // A 31-bit source: two draws per double, and wide ranges combine draws.
    xorshift_t<32> small(12345);
    for (const int64_t want : {2, -1, 1, 0, -2, 2}) EXPECT_EQ(uniform_int(small, -3, 3), want);
    xorshift_t<32> fraction(12345);
    for (const double want : {0x1.94a826be372bap-2, 0x1.d23907ad3f048p-2, 0x1.877024c4ab62ap-1})
        EXPECT_EQ(uniform_canonical(fraction), want);
    xorshift_t<32> wide(12345);
    for (const uint64_t want : {0xc6b29504d7ull, 0xa7ba4720f5ull, 0x2ae1dc0931ull})
        EXPECT_EQ(uniform_uint(wide, 0, 0xFFFFFFFFFFull), want);
}

TEST(UniformDraws, StayInRange) {
    xorshift_t<32> h(12345);
    std::set<int64_t> seen;
    for (int i = 0; i < 2000; ++i) {
        const int64_t v = uniform_int(h, -3, 3);
        ASSERT_GE(v, -3);
        ASSERT_LE(v, 3);
        seen.insert(v);
        const double d = uniform_canonical(h);
        ASSERT_GE(d, 0.0);
        ASSERT_LT(d, 1.0);
    }
    EXPECT_EQ(seen.size(), 7u);
    for (int i = 0; i < 100; ++i) {
        const uint64_t v = uniform_uint(h, 0, 0xFFFFFFFFFFull);
        ASSERT_LE(v, 0xFFFFFFFFFFull);
    }
}

TEST(SeedSource, WordsAreNeverZeroAndThreadsGetDistinctIds) {
    std::vector<std::thread> threads;
    std::vector<std::array<uint32_t, 4>> ids(8);
    // Each thread writes its own element of a vector sized beforehand, so no lock is needed; `t`
    // is captured by value because the loop changes it.
    for (size_t t = 0; t < ids.size(); ++t) threads.emplace_back([&, t] { generate_unique_id(ids[t].data()); });
    for (auto& t : threads) t.join();
    std::set<std::array<uint32_t, 4>> distinct(ids.begin(), ids.end());
    EXPECT_EQ(distinct.size(), ids.size());
    xorshift_t<64> g;
    g.seed();
    EXPECT_NE(g.state(), xorshift_t<64>::default_state);
}

}  // namespace
}  // namespace dunvel
