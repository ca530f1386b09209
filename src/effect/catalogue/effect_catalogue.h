// The effect catalogue: every visual effect asked for by number (1 to 725)
// goes through play_effect_by_number, which runs that number's recipe from
// a table of 725 entries indexed by number - 1 (numbers that share a recipe
// share an entry's function). A recipe makes its effects through the
// creator seams (effect/catalogue/effect_creators.h) and this subsystem's
// own classes, plays its sounds, and answers its main effect.
//
// Promises:
//   - Dispatch is one bounds check and one table look-up.
//   - Only the numbers of the returning list hand their main effect back;
//     every other number answers null, also when it made effects. Those of
//     105, 281, 679, 681, 707 and 708 come back unregistered: the caller
//     that keeps one registers or runs it.
//   - A number outside 1 .. 725, 106, 108, 109 and a number whose recipe
//     was taken out run the fallback: one smoke source (CSmokeTest, through
//     its creator seam) at the record's position with its scale. The
//     source is an owned emitter that never ends by itself, and nobody asks
//     for it back, so the catalogue ends it at once: it never runs, the
//     effect table is left as it was and the answer is null. No log line:
//     an unknown number is no error.
//   - The catalogue keeps nothing; the record is read, never changed.
//
// Main thread only.
#pragma once

#include "effect/catalogue/effect_param.h"

#include "platform/d3dx9.h"

#include <cstdint>

class CEffect;

constexpr int32_t kEffectNumberCount = 725;

// Runs a number's steps; answers the main effect it made (null for none).
using EffectRecipe = CEffect* (*)(const EffectParam& record);

CEffect* play_effect_by_number(const EffectParam& record);
// A record of `number` at `position` toward `target` (zero without one),
// with `scale` in all three components and every other field 0.
CEffect* play_effect_toward(int32_t number, const D3DXVECTOR3& position, const D3DXVECTOR3* target, float scale);
// The same with no target and scale 1.
CEffect* play_effect_at(int32_t number, const D3DXVECTOR3& position);

// The recipe table. Set answers the recipe a number had and refuses (null,
// nothing changed) the numbers that have none; Reset puts the built-in
// recipes back.
EffectRecipe GetEffectRecipe(int32_t number);
EffectRecipe SetEffectRecipe(int32_t number, EffectRecipe recipe);
void ResetEffectRecipes();

// Whether the number hands its main effect back, and whether that effect
// comes back unregistered.
bool EffectNumberReturns(int32_t number);
bool EffectNumberReturnsUnregistered(int32_t number);

// The colour sets of the numbers that take them from the record: 6, 461,
// 511, 600 and 667 by `variant`, 331 by `value` truncated to an integer;
// selector n picks entry n - 1, any other selector the recipe's default.
// One-colour sets leave `second` 0; other numbers answer 0, 0.
struct EffectColourPair {
    D3DCOLOR first;
    D3DCOLOR second;
};
EffectColourPair EffectColourSet(const EffectParam& record);

// Number 154: the record burst (the spawner SpawnRecordBurst) with "sb024",
// repeated `value` times (truncated; a NaN plays once, more than 256 play
// 256 and log it): the first at the position at once, burst i at the
// position moved by up to ±0.5 × scale in x and ±1 × scale in y, it and its
// sound delayed 0.05 × i s (the delay goes to the spawner as its first
// constant). The copies carry `value` 90 and `value2` 3. Answers null.
CEffect* RepeatRecordBurst(const EffectParam& record);
// Fills the SpawnRecordBurst slot with the skill effects' angled hit
// (effect/skills/spawners.h): "ball_03", "ball_02", "hit1" and "hit2" turned
// by the record's `value` in degrees, coloured by its `value2` type, started
// after the first constant. Number 154's copies (90, type 3) make a green
// hit whose spark flies straight along x.
void RegisterRecordBurstSpawner();
