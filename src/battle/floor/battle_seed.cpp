/*
 * Turns six integer variables into the master seed and starts the floor generators from it. Four
 * variables fill the state, which is stepped, perhaps has two words swapped, and is stepped again.
 * The steps are deterministic, so changing their order or number changes what a saved battle's
 * variables replay to.
 */
#include "battle/floor/battle_seed.h"

#include "data/sections.h"

#include <bit>
#include <utility>

namespace dunvel::battle {

namespace {

void advance(xor128_engine& e, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) e.next();
}

}  // namespace

xor128_engine master_seed(const seed_variables_t& v) {
    xor128_engine e;
    e.x = static_cast<uint32_t>(v.g8);
    e.y = static_cast<uint32_t>(v.g9);
    e.z = static_cast<uint32_t>(v.g10);
    e.w = static_cast<uint32_t>(v.g11);
    const uint32_t s = static_cast<uint32_t>(v.g6) >> 16;
    // Between 3 and 34 steps. With s = 5 and g7 = 9, 5 ^ 9 = 12 gives 15 steps, and 9 % 7 = 2
    // swaps x and z.
    const uint32_t n = ((v.g7 ? s ^ static_cast<uint32_t>(*v.g7) : s) & 31u) + 3u;
    advance(e, n);
    if (v.g7) {
        // C++ remainder truncates, so a negative variable never swaps.
        switch (*v.g7 % 7) {
        case 1: std::swap(e.x, e.y); break;
        case 2: std::swap(e.x, e.z); break;
        case 3: std::swap(e.x, e.w); break;
        case 4: std::swap(e.y, e.z); break;
        case 5: std::swap(e.y, e.w); break;
        case 6: std::swap(e.z, e.w); break;
        default: break;
        }
    }
    advance(e, n);
    return usable_seed(e);
}

xor128_engine usable_seed(const xor128_engine& seed) {
    if (seed.x != 0 || seed.y != 0 || seed.z != 0 || seed.w != 0) return seed;
    xor128_engine e;
    e.x = 123456789u;
    e.y = 362436069u;
    e.z = 521288629u;
    e.w = 0;
    return e;
}

xor128_engine master_seed_from_game() {
    seed_variables_t v;
    v.g6 = data::ivalue(6);
    if (data::ivalues().value.size() > 7) v.g7 = data::ivalue(7);
    v.g8 = data::ivalue(8);
    v.g9 = data::ivalue(9);
    v.g10 = data::ivalue(10);
    v.g11 = data::ivalue(11);
    return master_seed(v);
}

generator_t seeded_generator(const xor128_engine& seed, uint32_t a, uint32_t b) {
    const uint32_t words[4] = {seed.x, seed.y, seed.z, seed.w};
    const uint32_t high = std::rotl(words[a & 3u], static_cast<int>(a & 31u));
    // The fixed low half keeps the state from being zero even when the chosen word is 0. For a =
    // 30 that word is z, rotated left by 30.
    generator_t g((static_cast<uint64_t>(high) << 32) | 0xCBBF7A44u);
    g.discard(b);
    return g;
}

// Equal a means one shared stream entered at different steps: the four acquisitions generators
// start 7, 11, 13 and 17 steps in.
floor_generators_t::floor_generators_t(const xor128_engine& seed)
    : placement(seeded_generator(seed, 0, 3)),
      trap(seeded_generator(seed, 30, 13)),
      relocation(seeded_generator(seed, 16, 11)),
      item(seeded_generator(seed, 2, 5)),
      acquisitions{seeded_generator(seed, 16, 7), seeded_generator(seed, 16, 11), seeded_generator(seed, 16, 13),
                   seeded_generator(seed, 16, 17)},
      bomb(seeded_generator(seed, 22, 17)) {}

}  // namespace dunvel::battle
