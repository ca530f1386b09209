/*
 * Pins the battle's random generators to exact outputs. Six seed variables fill and step an xor128
 * engine, and that engine then seeds the floor's separate generators. Some cases compare against
 * stored words, others rebuild the seeding by hand, so a change in step count, swap or order shows
 * as a mismatch. The cases that read the game's variables reset the shared game data before and
 * after themselves.
 */
#include "battle/battle_seed.h"

#include "data/game_data.h"
#include "data/sections.h"

#include <gtest/gtest.h>

namespace dunvel::battle {
namespace {

std::array<uint32_t, 4> words(const xor128_engine& e) { return {e.x, e.y, e.z, e.w}; }

TEST(MasterSeed, AllZeroVariablesGiveTheFallbackSeed) {
    const std::array<uint32_t, 4> fallback{123456789u, 362436069u, 521288629u, 0u};
    EXPECT_EQ(words(master_seed({0, 0, 0, 0, 0, 0})), fallback);
    EXPECT_EQ(words(master_seed({0, std::nullopt, 0, 0, 0, 0})), fallback);
}

TEST(MasterSeed, KnownAnswer) {
    const std::array<uint32_t, 4> expected{0xb0df89d4u, 0xcaad3ca1u, 0xdde42c22u, 0xd8dbdd1au};
    // 1000 leaves remainder 6 modulo 7, which swaps z and w between the two rounds; n is ((0x1234
    // ^ 1000) & 31) + 3 = 28 + 3 = 31.
    EXPECT_EQ(words(master_seed({0x12340005, 1000, 11, 22, 33, 44})), expected);
}

TEST(MasterSeed, NegativeRemainderSwapsNothingButAdvancesTwice) {
    // -10 leaves a truncating remainder of -3.
    const seed_variables_t v{0x12340005, -10, 11, 22, 33, 44};
    xor128_engine plain{11u, 22u, 33u, 44u};
    // The low five bits of 0x1234 and -10 are 20 and 22, whose xor is 2, so n is 5 and the plain
    // engine takes ten steps.
    const uint32_t n = (((0x12340005u >> 16) ^ static_cast<uint32_t>(-10)) & 31u) + 3u;
    for (uint32_t i = 0; i < 2 * n; ++i) plain.next();
    EXPECT_EQ(master_seed(v), plain);
    const std::array<uint32_t, 4> expected{0x0a81eae3u, 0x0e808e6fu, 0x0357ae27u, 0x02f8951au};
    EXPECT_EQ(words(master_seed(v)), expected);
}

TEST(MasterSeed, EachRemainderSwapsItsPair) {
    // With a swap the result differs from the same variables without one.
    for (int32_t g7 = 1; g7 <= 6; ++g7) {
        const seed_variables_t swapped{0, g7, 1, 2, 3, 4};
        xor128_engine manual{1u, 2u, 3u, 4u};
        // Variable 6 is 0 here, so n runs from 4 for g7 1 to 9 for g7 6.
        const uint32_t n = (static_cast<uint32_t>(g7) & 31u) + 3u;
        for (uint32_t i = 0; i < n; ++i) manual.next();
        uint32_t* w[4] = {&manual.x, &manual.y, &manual.z, &manual.w};
        static const int pairs[7][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
        // The swap has to stand between the two rounds, so that the second one steps on from the
        // exchanged words.
        std::swap(*w[pairs[g7][0]], *w[pairs[g7][1]]);
        for (uint32_t i = 0; i < n; ++i) manual.next();
        EXPECT_EQ(master_seed(swapped), manual) << "g7 " << g7;
    }
}

TEST(FloorGenerators, KnownAnswerStates) {
    const floor_generators_t g(master_seed({0x12340005, 1000, 11, 22, 33, 44}));
    EXPECT_EQ(g.placement.state(), 0xc979a9fdcf7c52d0ull);
    EXPECT_EQ(g.trap.state(), 0xa9d5ed26a5b9444eull);
    EXPECT_EQ(g.relocation.state(), 0x69b1c07e791fd62dull);
    EXPECT_EQ(g.item.state(), 0x71050a9de450a1d2ull);
    EXPECT_EQ(g.acquisitions[0].state(), 0x037cb767ad590101ull);
    EXPECT_EQ(g.acquisitions[1].state(), 0x69b1c07e791fd62dull);
    EXPECT_EQ(g.acquisitions[2].state(), 0xec985a623985ed04ull);
    EXPECT_EQ(g.acquisitions[3].state(), 0x3105ad62105a4929ull);
    EXPECT_EQ(g.bomb.state(), 0x59d8d3cf1115d5ebull);
}

TEST(FloorGenerators, SameGameVariablesGiveSameGenerators) {
    data::reset_game_data();
    const int32_t values[] = {0x00050003, 17, -5, 99, 123456, 7};
    // Variables 6 to 11 are the six seed inputs in order, so values[0] lands in variable 6.
    for (int i = 0; i < 6; ++i) data::set_ivalue(6 + i, values[i]);
    const xor128_engine first = master_seed_from_game();
    EXPECT_EQ(first, master_seed({values[0], values[1], values[2], values[3], values[4], values[5]}));
    data::reset_game_data();
    for (int i = 0; i < 6; ++i) data::set_ivalue(6 + i, values[i]);
    EXPECT_EQ(floor_generators_t(master_seed_from_game()), floor_generators_t(first));
    data::reset_game_data();
}

TEST(FloorGenerators, MissingVariableSevenDiffersFromZero) {
    data::reset_game_data();
    auto& holder = data::ivalues();
    holder.blob_valid = 0;
    auto& slots = holder.value;
    slots.assign(7, 0);
    slots[6] = 0x00070000;
    // Only slots up to 6 exist: variable 7 is missing, so n comes from variable 6 alone.
    EXPECT_EQ(master_seed_from_game(), master_seed({0x00070000, std::nullopt, 0, 0, 0, 0}));
    data::reset_game_data();
}

}  // namespace
}  // namespace dunvel::battle
