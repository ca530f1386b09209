// The battle's master seed and the generators seeded from it.
//
// The master seed is a 128-bit xorshift state derived from integer game
// variables 6 to 11, so a floor and every draw on it replay from the saved
// variables. Each floor generator is a 64-bit xorshift whose start state is
// made from one word of the master seed and a pair of parameters (a, b).
#pragma once

#include "engine/xorshift.h"

#include <array>
#include <cstdint>
#include <optional>

namespace dunvel::battle {

using generator_t = Xorshift::xorshift_t<64>;

// The variables the master seed is made of; g7 is absent when variable 7 does not exist.
struct seed_variables_t {
    int32_t g6 = 0;
    std::optional<int32_t> g7;
    int32_t g8 = 0, g9 = 0, g10 = 0, g11 = 0;
};

xor128_engine master_seed(const seed_variables_t& vars);
// The fallback master seed {123456789, 362436069, 521288629, 0} in place of
// the all-zero state, which a 128-bit xorshift never leaves (every draw
// would be 0 and no floor could be laid out); any other state as it is.
// A seed read back from a save goes through this, as a derived one does.
xor128_engine usable_seed(const xor128_engine& seed);
// The same, read from the integer game variables of the data layer (a missing variable reads 0).
xor128_engine master_seed_from_game();

// Word a AND 3 of the seed rotated left by a AND 31 in the high half, 0xCBBF7A44 in the low half, then b steps.
generator_t seeded_generator(const xor128_engine& seed, uint32_t a, uint32_t b);

// The nine floor generators of the battle system.
struct floor_generators_t {
    generator_t placement, trap, relocation, item;
    std::array<generator_t, 4> acquisitions;
    generator_t bomb;

    explicit floor_generators_t(const xor128_engine& seed);
    friend bool operator==(const floor_generators_t&, const floor_generators_t&) = default;
};

}  // namespace dunvel::battle
