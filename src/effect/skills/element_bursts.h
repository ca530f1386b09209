// Element bursts: the same elemental burst at a point and, at higher levels,
// at points beside it along the world x axis, each weaker and later.
//
// SpawnElementBursts (P, element e, strength x, level n): a burst at P;
// from level 2 at P ± D (0.9 x, 0.18 s) and P ± 2D (0.8 x, 0.36 s); from
// level 3 at P ± 3D (0.7 x, 0.54 s), D = max(4, x); then the level's own
// sounds by element (none at level 1). Elements 5 and any outside 1 .. 7
// make nothing at all.
//
// The burst at one point, by element (each with its own sounds at its delay):
//   1 SpawnBurstFire        a fire of 0.8 x + 0.1; "ef063", "ef064"
//   2 SpawnBurstSwirl       three ball swirls 0.09 s apart, "ef105" each
//   3 SpawnBurstWindBlade   a sonic wind of 1.1 x + 0.3; "ef933", "ef810"
//   4 SpawnBurstThunder     a 2-diamond of strikes; "ef153", "ef931"
//   6 SpawnBurstCrush       a crush cross of 1.5 x + 3; "ef060", "ef061"
//   7 SpawnBurstIce         ice spikes of 0.2 x + 0.1; no sounds of its own
//
// Main thread only; nothing is kept.
#pragma once

#include "platform/d3dx9.h"

#include <cstdint>

namespace efEffect {

using BurstSpawner = void (*)(const D3DXVECTOR3& point, float strength, double delay);

void SpawnBurstFire(const D3DXVECTOR3& point, float strength, double delay);
void SpawnBurstSwirl(const D3DXVECTOR3& point, float strength, double delay);
void SpawnBurstWindBlade(const D3DXVECTOR3& point, float strength, double delay);
void SpawnBurstThunder(const D3DXVECTOR3& point, float strength, double delay);
void SpawnBurstCrush(const D3DXVECTOR3& point, float strength, double delay);
void SpawnBurstIce(const D3DXVECTOR3& point, float strength, double delay);

// The element's spawner; null for 5 and any element outside 1 .. 7.
BurstSpawner ElementBurstSpawner(int32_t element);

void SpawnElementBursts(const D3DXVECTOR3& point, int32_t element, float strength, int32_t level);

}  // namespace efEffect
