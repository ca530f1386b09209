#include "data/seed_sequence.h"

#include <gtest/gtest.h>

namespace dunvel::data {
namespace {

TEST(SeedSequence, KnownSteps) {
    struct Case { seed_sequence_t from, to; uint32_t out; };
    const Case cases[] = {
        {{0, 0, 0, 0}, {4294967295u, 1, 4294967295u, 2147483648u}, 4294967295u},
        // w0 comes out 0 and is replaced by w3 ^ w2 ^ w1.
        {{1, 2, 3, 4}, {2147483651u, 3, 2, 2147483650u}, 2147483651u},
    };
    for (const auto& c : cases) {
        seed_sequence_t s = c.from;
        EXPECT_EQ(seed_sequence_next(s), c.out);
        EXPECT_EQ(s, c.to);
    }
}

}  // namespace
}  // namespace dunvel::data
