// The rock thrust and the ring pillars, with the easing the trap web grows
// by. None of the spawners keeps anything.
//
//   SpawnRockThrust   62 (size 15), 192: twelve "stone_01" chips from the
//                     circle of radius 0.6 size across the heading,
//                     travelling 1.2 to 2.4 sizes along it; twelve
//                     scattered in the world x-y plane; "circle_11" (two,
//                     0.08 s apart) and "circle_04" rings facing along the
//                     heading; SpawnSparkStreakBurst; a CHitThrust2 at half
//                     size; nine sounds
//   SpawnRingStack    ten flat rings of a texture up a column of height H,
//                     one every 0.06 s from the bottom, the top at 0.9 H;
//                     ring i turns from 0.06 i to 0.06 i + 0.4 over 1.4 s
//   SpawnRisingMote   one "ball_02" streak rising from a disc of up to
//                     1.2 R at H / 5
//   SpawnRingPillar   235, 247, 262: a "s_ring0" column and twenty motes;
//                     "ef805", "ef071", "ef108"
//   SpawnRingPillars  236, 263, 377: five thin columns round a
//                     "circle_04" one and thirty motes; the same sounds and
//                     "ef107"
//
// Main thread only.
#pragma once

#include "platform/d3dx9.h"

namespace efEffect {

// √(x / 0.15) below 0.15 (the single-precision 0.15), then 1.
float EaseSqrtQuick(double x);

void SpawnRockThrust(const D3DXVECTOR3& position, float scale, float angle);
void SpawnRingStack(const D3DXVECTOR3& position, const char* texture, float size, float height);
void SpawnRisingMote(const D3DXVECTOR3& position, float radius, float height, float size, double start_delay);
// Where a rising mote starts: at `angle` on the disc, u3 spreading it
// evenly out to spread × radius.
D3DXVECTOR3 RisingMoteStart(const D3DXVECTOR3& position, float radius, float height, float angle, float spread,
                            float u3);
void SpawnRingPillar(const D3DXVECTOR3& position, float scale);
void SpawnRingPillars(const D3DXVECTOR3& position, float scale);

}  // namespace efEffect
