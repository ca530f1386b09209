/*
 * Pins the four-word seed that master_seed derives from six game variables, and the generator
 * states that floor_generators_t builds from it. The first two variables set how far the state is
 * advanced and which two words are swapped; the last four are its starting words.
 * master_seed_from_game reads the same inputs from slots 6 to 11 of the shared game data, so the
 * tests that fill those slots reset them before and after.
 */
#include "battle/floor/battle_seed.h"

#include "data/game_data.h"
#include "data/sections.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace dunvel::battle {
namespace {

std::array<uint32_t, 4> words(const xor128_engine& e) { return {e.x, e.y, e.z, e.w}; }

TEST(MasterSeed, AllZeroVariablesGiveTheFallbackSeed) {
    const std::array<uint32_t, 4> fallback{123456789u, 362436069u, 521288629u, 0u};
    EXPECT_EQ(words(master_seed({0, 0, 0, 0, 0, 0})), fallback);
    // A missing second variable causes no swap, and xorshift steps leave an all-zero state at
    // zero, so the fallback applies here too.
    EXPECT_EQ(words(master_seed({0, std::nullopt, 0, 0, 0, 0})), fallback);
}

TEST(MasterSeed, OnlyTheAllZeroStateIsReplaced) {
    const std::array<uint32_t, 4> fallback{123456789u, 362436069u, 521288629u, 0u};
    EXPECT_EQ(words(usable_seed({0, 0, 0, 0})), fallback);
    // One nonzero word, first or last, is enough for a state to be kept.
    for (const xor128_engine& kept : {xor128_engine{0, 0, 0, 1}, xor128_engine{1, 0, 0, 0}, xor128_engine{}})
        EXPECT_EQ(usable_seed(kept), kept);
}

TEST(MasterSeed, KnownAnswer) {
    const std::array<uint32_t, 4> expected{0xb0df89d4u, 0xcaad3ca1u, 0xdde42c22u, 0xd8dbdd1au};
    // Here n = ((0x1234 ^ 1000) & 31) + 3 = 31, and 1000 % 7 = 6 swaps z and w between the two
    // runs of 31 steps.
    EXPECT_EQ(words(master_seed({0x12340005, 1000, 11, 22, 33, 44})), expected);
}

TEST(MasterSeed, EachRemainderOfVariableSevenSwapsItsPair) {
    // Known answers computed by a short script from the stated rule: advance
    // n = ((g6 >> 16 ^ g7) & 31) + 3 steps, swap the pair that g7's truncating
    // remainder by 7 names (none for 0 or a negative remainder), advance n again.
    struct Case {
        seed_variables_t vars;
        std::array<uint32_t, 4> words;
    };
    // With g6 at 0, n comes from g7 alone: 1 gives 4 steps before and after the swap, and -8 gives
    // (-8 & 31) + 3 = 27. In the last row n is ((0x1234 ^ -10) & 31) + 3 = 5.
    const Case cases[] = {
        {{0, 0, 1, 2, 3, 4}, {0x00000004u, 0x00002020u, 0x0040004du, 0x008020bau}},  // no swap
        {{0, 1, 1, 2, 3, 4}, {0x00c000dfu, 0x008020aau, 0x0080009eu, 0x0180218eu}},  // x, y
        {{0, 2, 1, 2, 3, 4}, {0x01400149u, 0x0180219eu, 0x01c20b8bu, 0x018848ffu}},  // x, z
        {{0, 3, 1, 2, 3, 4}, {0x00c67e4bu, 0x00c65e77u, 0x22ca7524u, 0x00cff2a7u}},  // x, w
        {{0, 4, 1, 2, 3, 4}, {0x00c28a37u, 0x004ed760u, 0x22cf00f9u, 0x114cc217u}},  // y, z
        {{0, 5, 1, 2, 3, 4}, {0x11c832a8u, 0x634a57deu, 0x36cc5343u, 0x41469ed0u}},  // y, w
        {{0, 6, 1, 2, 3, 4}, {0x36871116u, 0x5c8c8be9u, 0x54924416u, 0x708c739fu}},  // z, w
        {{0, 7, 1, 2, 3, 4}, {0x594bd10fu, 0x63cd8937u, 0x7ecfb926u, 0x0202795du}},  // remainder 0
        {{0, -8, 1, 2, 3, 4}, {0x4c193858u, 0xea399c51u, 0xb5d5bed9u, 0x62020b3cu}},  // remainder -1
        // -10 leaves a truncating remainder of -3: no swap, but both advances.
        {{0x12340005, -10, 11, 22, 33, 44}, {0x0a81eae3u, 0x0e808e6fu, 0x0357ae27u, 0x02f8951au}},
    };
    for (const Case& c : cases) EXPECT_EQ(words(master_seed(c.vars)), c.words) << "g6 " << c.vars.g6 << " g7 " << *c.vars.g7;
}

TEST(FloorGenerators, KnownAnswerStates) {
    const floor_generators_t g(master_seed({0x12340005, 1000, 11, 22, 33, 44}));
    EXPECT_EQ(g.placement.state(), 0xc979a9fdcf7c52d0ull);
    EXPECT_EQ(g.trap.state(), 0xa9d5ed26a5b9444eull);
    EXPECT_EQ(g.relocation.state(), 0x69b1c07e791fd62dull);
    EXPECT_EQ(g.item.state(), 0x71050a9de450a1d2ull);
    EXPECT_EQ(g.acquisitions[0].state(), 0x037cb767ad590101ull);
    // Equal to relocation's state above: for this seed the two generators start out identical.
    EXPECT_EQ(g.acquisitions[1].state(), 0x69b1c07e791fd62dull);
    EXPECT_EQ(g.acquisitions[2].state(), 0xec985a623985ed04ull);
    EXPECT_EQ(g.acquisitions[3].state(), 0x3105ad62105a4929ull);
    EXPECT_EQ(g.bomb.state(), 0x59d8d3cf1115d5ebull);
}

TEST(FloorGenerators, SameGameVariablesGiveSameGenerators) {
    data::reset_game_data();
    const int32_t values[] = {0x00050003, 17, -5, 99, 123456, 7};
    for (int i = 0; i < 6; ++i) data::set_ivalue(6 + i, values[i]);
    const xor128_engine first = master_seed_from_game();
    EXPECT_EQ(first, master_seed({values[0], values[1], values[2], values[3], values[4], values[5]}));
    data::reset_game_data();
    // The data was reset in between, so a match shows that the result does not depend on what the
    // first round left behind.
    for (int i = 0; i < 6; ++i) data::set_ivalue(6 + i, values[i]);
    EXPECT_EQ(floor_generators_t(master_seed_from_game()), floor_generators_t(first));
    data::reset_game_data();
}

TEST(FloorGenerators, MissingVariableSevenDiffersFromZero) {
    data::reset_game_data();
    auto& holder = data::ivalues();
    holder.blob_valid = 0;
    auto& slots = holder.value;
    // Seven slots end at index 6, so variables 8 to 11 lie past the end as well; the expected call
    // passes 0 for them.
    slots.assign(7, 0);
    slots[6] = 0x00070000;
    // Only slots up to 6 exist: variable 7 is missing, so n comes from variable 6 alone.
    EXPECT_EQ(master_seed_from_game(), master_seed({0x00070000, std::nullopt, 0, 0, 0, 0}));
    data::reset_game_data();
}

}  // namespace
}  // namespace dunvel::battle
