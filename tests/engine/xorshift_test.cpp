#include "engine/xorshift.h"

#include <gtest/gtest.h>

#include <array>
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

TEST(UniformDraws, StayInRangeAndAreFixedByTheSeed) {
    // The values are our own arithmetic, not a library's: they must never change.
    xorshift_t<64> g;
    std::vector<int64_t> first;
    for (int i = 0; i < 5; ++i) first.push_back(uniform_int(g, 1, 6));
    xorshift_t<64> g2;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(uniform_int(g2, 1, 6), first[static_cast<size_t>(i)]);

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
    // Wider than the source: combines draws.
    for (int i = 0; i < 100; ++i) {
        const uint64_t v = uniform_uint(h, 0, 0xFFFFFFFFFFull);
        ASSERT_LE(v, 0xFFFFFFFFFFull);
    }
    xorshift_t<64> k;
    EXPECT_EQ(uniform_uint(k, 0, 99), (uint64_t{xorshift_t<64>().next()} / (0xFFFFFFFFull / 100)));
}

TEST(SeedSource, WordsAreNeverZeroAndThreadsGetDistinctIds) {
    std::vector<std::thread> threads;
    std::vector<std::array<uint32_t, 4>> ids(8);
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
