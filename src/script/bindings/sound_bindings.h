// The script API's story commands for music, sounds and voices, registry
// values, random numbers, weighted draws, branches, save-point helpers, the
// curtain, movies, existence tests and save snapshot requests; and the
// random rules they use, open to tests.
//
// Random numbers come from the program's shared 128-bit generator; the draw
// list lives from start-up to exit and is never saved.
//
// Main thread only.
#pragma once

#include "script/bindings/binding.h"

#include <cstdint>
#include <span>
#include <vector>

// The run from `_playmusic` to `_snapshot_for_save` is registered in three
// parts around the choice and save-point bindings: `_playmusic` to
// `_stopbackvoice`, then `_branch`, then `_saved_label` to
// `_snapshot_for_save`.
std::span<const script_api::row_t> SoundBindings();
std::span<const script_api::row_t> BranchBindings();
std::span<const script_api::row_t> SceneCommandBindings();

struct WeightedDrawEntry {
    int32_t value = 0;
    int32_t weight = 0;
};
std::vector<WeightedDrawEntry>& WeightedDrawList();

// The integer rule of `_random`: (1, 6) gives 1..6, either order; (n, n)
// gives 0..n-1 (0 for n = 0, 0..|n|-1 for a negative n).
int32_t RandomInRange(int32_t a, int32_t b);
// [min, max) of the two as floats, or [0, x) when they are equal.
double RandomFloatInRange(double a, double b);
// The sum of the weights, wrapping; 0 when empty.
int32_t WeightedDrawTotal();
// The value drawn by the uniform draw r (0 .. 2^31-1); -1 when the list is
// empty, its sum is not positive, or no entry takes r.
int32_t WeightedDraw(int32_t r);
