#include "engine/xorshift.h"

#include <gtest/gtest.h>

namespace {

using dunvel::xor128_engine;

TEST(Xor128, KnownAnswers) {
    xor128_engine g;
    EXPECT_EQ(g.next(), 3701687786u);
    EXPECT_EQ(g.next(), 458299110u);
    EXPECT_EQ(g.next(), 2500872618u);
    EXPECT_EQ(g.x, 88675123u) << "the words shift down by one each step";
}

TEST(Xor128, BoundedDraws) {
    xor128_engine g{1, 2, 3, 4};
    const xor128_engine start = g;
    EXPECT_EQ(g.below(0), 0u);
    EXPECT_EQ(g.below(1), 0u);
    EXPECT_EQ(g, start) << "n <= 1 draws nothing";

    // 2^31 divides 2^32: every draw is taken, as its low 31 bits.
    xor128_engine h = start;
    EXPECT_EQ(g.below(0x80000000u), h.next() & 0x7FFFFFFFu);

    // Just above 2^31, a draw of n or more is rejected and drawn again.
    const uint32_t n = 0x80000001u;
    for (int i = 0; i < 20; ++i) {
        xor128_engine copy = g;
        uint32_t r;
        int draws = 0;
        do {
            r = copy.next();
            ++draws;
        } while (r >= n);
        EXPECT_EQ(g.below(n), r);
        EXPECT_EQ(g, copy) << "after " << draws << " draws";
    }
}

TEST(Xor128, TheProcessWideStateIsSeededAndShared) {
    xor128_engine& a = dunvel::xor128_global();
    EXPECT_NE(a, (xor128_engine{0, 0, 0, 0}));
    a = xor128_engine{5, 6, 7, 8};
    EXPECT_EQ(dunvel::xor128_global(), (xor128_engine{5, 6, 7, 8}));
}

}  // namespace
