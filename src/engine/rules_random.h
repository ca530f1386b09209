// The rules' process-wide 128-bit xorshift state, apart from the one the
// presentation draws from (xor128_global: effects, the 3D layer, voice
// choices). How many draws the presentation makes depends on how the game is
// watched (the frame rate, a presentation run fast or skipped), so nothing
// the rules draw may come from its sequence: the game plays alike however it
// is watched.
//
// Map generation seeds this state with the floor's seed record and draws
// from it; the rules' aim ties and drop counts go on drawing from it.
// Seeded on first use with four words of the seed source, and again on the
// first use after each set_seed_source. Main thread.
#pragma once

#include "engine/xorshift.h"

namespace dunvel {

xor128_engine& xor128_rules();

}  // namespace dunvel
