#include "engine/xorshift.h"

#include "engine/rules_random.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <set>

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

// The rules' state and the presentation's are apart: however many draws the
// presentation makes (as many as the frames it is watched in), the rules'
// next draws are the same, and the other way round.
TEST(Xor128, ThePresentationsDrawsNeverMoveTheRulesState) {
    const xor128_engine saved_rules = dunvel::xor128_rules(), saved_shown = dunvel::xor128_global();
    const auto rules_draws = [](int presentation_draws) {
        dunvel::xor128_rules() = xor128_engine{5, 6, 7, 8};
        std::array<uint32_t, 6> out{};
        for (uint32_t& v : out) {
            for (int i = 0; i < presentation_draws; ++i) {
                (void)dunvel::xor128_global().next();
                (void)dunvel::random_float_range(-1.0f, 1.0f);
            }
            v = dunvel::xor128_rules().below(1000);
        }
        return out;
    };
    const std::array<uint32_t, 6> unwatched = rules_draws(0);
    EXPECT_EQ(rules_draws(1), unwatched);
    EXPECT_EQ(rules_draws(37), unwatched);

    dunvel::xor128_global() = xor128_engine{1, 2, 3, 4};
    for (int i = 0; i < 10; ++i) (void)dunvel::xor128_rules().next();
    EXPECT_EQ(dunvel::xor128_global(), (xor128_engine{1, 2, 3, 4})) << "the rules drew from the presentation's state";

    dunvel::xor128_rules() = saved_rules;
    dunvel::xor128_global() = saved_shown;
}

}  // namespace

namespace xor128_seed_source_test {

// A fixed seed makes the seed source the twister of that seed (its first
// outputs for 7, by the generator's own definition), in any process, and
// the process-wide state is seeded again from it on its next use.
TEST(SeedSource, AFixedSeedGivesTheSameWordsAndSeedsTheSharedStateAgain) {
    dunvel::set_seed_source(7u);
    uint32_t words[4];
    dunvel::generate_unique_id(words);
    EXPECT_EQ(words[0], 327741615u);
    EXPECT_EQ(words[1], 976413892u);
    EXPECT_EQ(words[2], 3349725721u);
    EXPECT_EQ(words[3], 1369975286u);
    const xor128_engine first = dunvel::xor128_global();
    EXPECT_EQ(first, (xor128_engine{1882953283u, 4201435347u, 3107259287u, 1956722279u}));
    dunvel::xor128_global().next();

    const uint32_t epoch = dunvel::seed_source_epoch();
    dunvel::set_seed_source(7u);
    EXPECT_EQ(dunvel::seed_source_epoch(), epoch + 1);
    uint32_t again[4];
    dunvel::generate_unique_id(again);
    EXPECT_EQ(again[0], words[0]);
    EXPECT_EQ(dunvel::xor128_global(), first) << "seeded again, not drawn on";

    // The rules' state is seeded on its own first use, with its own words.
    const xor128_engine rules = dunvel::xor128_rules();
    EXPECT_NE(rules, first);
    EXPECT_NE(rules, (xor128_engine{0, 0, 0, 0}));
    dunvel::xor128_rules().next();
    dunvel::set_seed_source(7u);
    dunvel::generate_unique_id(again);
    (void)dunvel::xor128_global();
    EXPECT_EQ(dunvel::xor128_rules(), rules) << "seeded again, not drawn on";

    dunvel::set_seed_source(std::nullopt);
}

// Unfixed, the seed source is seeded from the system's random source when it
// is first used: each start of the program (here, each source made afresh)
// draws other words, and so lays out other floors.
TEST(SeedSource, AnUnfixedSourceDrawsOtherWordsEachTimeItIsMade) {
    std::set<std::array<uint32_t, 4>> drawn;
    for (int start = 0; start < 4; ++start) {
        dunvel::set_seed_source(std::nullopt);
        std::array<uint32_t, 4> words{};
        dunvel::generate_unique_id(words.data());
        drawn.insert(words);
    }
    EXPECT_EQ(drawn.size(), 4u);
    dunvel::set_seed_source(std::nullopt);
}

}  // namespace xor128_seed_source_test
