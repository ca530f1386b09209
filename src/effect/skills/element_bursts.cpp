/*
 * Sets off an elemental burst at a point, with weaker and later copies on both sides at higher
 * levels. ElementBurstSpawner turns the element number into one of six functions with a common
 * signature, and SpawnElementBursts calls that function for the centre and for the pairs listed in
 * kSides. The burst functions scale their effect from the strength and pass the delay on to effect
 * and sound alike. The level sounds from kLevelSounds come last and play without delay.
 */
#include "effect/skills/element_bursts.h"

#include "effect/effect_sound.h"
#include "effect/skills/burning.h"
#include "effect/skills/glow_grids.h"
#include "effect/skills/ice_crystal.h"
#include "effect/skills/paper_summon.h"
#include "effect/skills/thunder_strikes.h"
#include "effect/skills/wind.h"

#include <algorithm>

namespace efEffect {
namespace element_bursts_detail {

struct Sound {
    const char* name;
    int32_t percent;
};

// Up to four sounds a level, the unused slots null.
struct LevelSounds {
    int32_t element;
    Sound level2[4];
    Sound level3[4];
};

// Slots left out of a row are zero-initialised, so their names are null and play skips them.
// Element 5 has no row, in line with its missing spawner.
constexpr LevelSounds kLevelSounds[] = {
    {1, {{"ef704", 100}}, {{"ef703", 100}, {"ef077", 90}}},
    {2, {{"ef933", 100}}, {{"ef060", 100}, {"ef061", 100}, {"ef082", 100}, {"ef077", 90}}},
    {3, {{"ef121", 100}}, {{"ef077", 90}}},
    {4, {{"ef153", 100}, {"ef931", 100}, {"ef930b", 95}}, {{"ef803", 100}}},
    {6, {{"ef073", 100}, {"ef810", 100}, {"ef803", 100}, {"ef806", 100}}, {{"ef077", 90}}},
    {7, {{"ef806", 100}, {"ef803", 100}}, {{"ef382", 90}}},
};

// The points beside the first: their distance in spacings, strength factor
// and delay, and the level from which they go off.
struct Side {
    float spacings;
    float strength;
    double delay;
    int32_t level;
};
constexpr Side kSides[] = {{1.0f, 0.9f, 0.18, 2}, {2.0f, 0.8f, 0.36, 2}, {3.0f, 0.7f, 0.54, 3}};

// Takes the array by reference, so the length of four is part of the type. A null name is passed
// over and does not end the loop.
void play(const Sound (&sounds)[4]) {
    for (const Sound& sound : sounds)
        if (sound.name) PlaySE(sound.name, sound.percent, 0.0);
}

}  // namespace element_bursts_detail

void SpawnBurstFire(const D3DXVECTOR3& point, float strength, double delay) {
    // Strength 1 gives b = 0.9; the constant 0.1 keeps some size at strength 0.
    const float b = 0.8f * strength + 0.1f;
    auto* fire = new CFire(point, b / 7.0f, 3.0f * b, 10, 0xA0C85032u, 0xC8F0321Fu, 1, 0.035, 1.4, b, b);
    // The fire's clock starts below zero, so a delay of 0.18 begins it at -0.18 and it waits that
    // long.
    fire->elapsed = -delay;  // the table owns it
    PlaySE("ef063", 100, delay);
    PlaySE("ef064", 100, delay);
}

void SpawnBurstSwirl(const D3DXVECTOR3& point, float strength, double delay) {
    const float v = strength + 0.1f;
    // The swirls are staggered on top of the caller's delay: with 0.36 they start at 0.36, 0.45
    // and 0.54, and the sound goes with its own swirl.
    for (const double d : {delay, delay + 0.09, delay + 0.18}) {
        SpawnBallSwirl(point, v, d);
        PlaySE("ef105", 100, d);
    }
}

void SpawnBurstWindBlade(const D3DXVECTOR3& point, float strength, double delay) {
    const float b = 1.1f * strength + 0.3f;
    new CWindSonic(point, 1, 0.6f, delay, b);  // the table owns it
    PlaySE("ef933", 100, delay);
    PlaySE("ef810", 100, delay);
}

void SpawnBurstThunder(const D3DXVECTOR3& point, float strength, double delay) {
    // Strength 1 gives v = 0.38, and the call below also passes twice that, 0.76.
    const float v = 0.28f * strength + 0.1f;
    SpawnThunderStrikes(point, 2, v, false, true, 1.0f, 2.0f * v, true, delay);
    PlaySE("ef153", 100, delay);
    PlaySE("ef931", 100, delay);
}

void SpawnBurstCrush(const D3DXVECTOR3& point, float strength, double delay) {
    SpawnCrushCross(point, 1.5f * strength + 3.0f, delay);
    PlaySE("ef060", 100, delay);
    PlaySE("ef061", 100, delay);
}

void SpawnBurstIce(const D3DXVECTOR3& point, float strength, double delay) {
    // Strength 1 gives v = 0.3, from which the three sizes passed below become 0.18, 0.27 and 1.2.
    const float v = 0.2f * strength + 0.1f;
    static_cast<void>(SpawnIceSpikes(point, 0.6f * v, 0.9f * v, 0.0f, 1.0f, 4.0f * v, delay));
}

BurstSpawner ElementBurstSpawner(int32_t element) {
    switch (element) {
        case 1: return SpawnBurstFire;
        case 2: return SpawnBurstSwirl;
        case 3: return SpawnBurstWindBlade;
        case 4: return SpawnBurstThunder;
        case 6: return SpawnBurstCrush;
        case 7: return SpawnBurstIce;
        default: return nullptr;
    }
}

void SpawnElementBursts(const D3DXVECTOR3& point, int32_t element, float strength, int32_t level) {
    using namespace element_bursts_detail;
    const BurstSpawner burst = ElementBurstSpawner(element);
    // Leaves before any sound is played, so an element without a spawner is silent too.
    if (!burst) return;
    burst(point, strength, 0.0);
    // At least 4 units apart: strength 2 puts the pairs at 4, 8 and 12, strength 6 at 6, 12 and
    // 18.
    const float spacing = std::max(4.0f, strength);
    for (const Side& side : kSides) {
        if (level < side.level) continue;
        const D3DXVECTOR3 offset(side.spacings * spacing, 0.0f, 0.0f);
        // The factor applies to the original strength and does not build up from pair to pair. The
        // burst then adds its own constant, so a fire of strength 1 goes from 0.9 at the centre to
        // 0.82 in the first pair.
        burst(point + offset, side.strength * strength, side.delay);
        burst(point - offset, side.strength * strength, side.delay);
    }
    for (const LevelSounds& row : kLevelSounds) {
        if (row.element != element) continue;
        // The lists add up: element 1 at level 3 plays "ef704" from this one, then "ef703" and
        // "ef077" from the next.
        if (level >= 2) play(row.level2);
        if (level >= 3) play(row.level3);
    }
}

}  // namespace efEffect
