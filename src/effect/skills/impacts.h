// Spark impacts: a thrust or heavy blow landing at a point. Thin "spark_ball"
// streaks shoot through the point along the blow (in the screen plane),
// two flat cylinder flashes and two bright "hit1" flashes open, sparks
// burst out and, for the stronger forms, rings spread and a secondary
// element follows: thunder sparks, a smoke spiral or ice shards. None keeps
// anything; every piece runs on its own timeline.
//
// Timeline of SpawnSparkImpact with delay D: the streaks start at D, 0.05 s
// apart; everything else (flashes, burst, rings, thunder, delayed sounds)
// at D' = D + 0.1. The smoke and ice forms run with D = 0.
//
// Sounds, in order ((D') delayed, the rest at once):
//   spark  "ef909", "ef060" (D'), "ef061" (D'); with A "ef933", "ef063" (D'),
//          "ef064" (D'); with B "ef082", "ef703" (D'), "ef704" (D')
//   smoke  as spark
//   ice    "ef909", "ef376"; with A "ef933", "ef095" (0.1); with B "ef082",
//          "ef703" (0.1), "ef806" (0.1)
//   blast  the spark impact's, then "sb005", "sb002", "sb006"
//
// Colours (streaks and bright flashes / flat flash first ring / flat flash
// last ring and rings / spark burst):
//   spark, variant 3   0xC832D732 0x506464C8 0x6432C832 0xC864FA14
//   spark, otherwise   0xC8A0A032 0x506464C8 0x64969632 0xC8FFD700
//   smoke              0xC8DC4669 0x50DC4669 0x64C85032 0xC8C86432
//   smoke, cool        0xC86464C8 0x506464C8 0x643250C8 0xC83264C8
//   ice                0xC85046F0 0x506464C8 0x643232C8 0xC85A5AE6
//
// The streak direction is (sin a, cos a, 0) carried by the camera frame
// (CameraFrame), so a = 0 points up the screen; angles are given in degrees
// with a mirror sign (StrikeAngle, effect/skills/knife.h). An angle equal to
// kNoStreak leaves SpawnSparkImpact without streaks.
//
// SpawnSmokeSpiral's puffs come from the catalogue's SpawnSmokeCloud slot
// (effect/catalogue/effect_creators.h), with a record at the puff's point
// whose start is the puff's (negative) start elapsed and the row constants
//   colours[0] colour; values size, lifetime, spread; ints pass, depth test.
// An empty slot makes no puffs (one log line each).
//
// Main thread only.
#pragma once

#include "platform/d3dx9.h"

#include <cstdint>
#include <limits>

namespace efEffect {

inline constexpr float kNoStreak = std::numeric_limits<float>::max();

// Turns the Z axis onto the device view's forward direction, then the Y
// axis onto its up vector. A degenerate view (eye on the target, no up)
// turns by angle 0: the identity.
D3DXMATRIX CameraFrame();

void SpawnSparkImpact(const D3DXVECTOR3& position, bool sounds_a, float scale, float degrees, float mirror,
                      float streak_length, float thunder, bool rings, int32_t variant, double delay);
void SpawnSparkBlast(const D3DXVECTOR3& position, float scale);
void SpawnSmokeImpact(const D3DXVECTOR3& position, bool sounds_a, float scale, float degrees, float mirror,
                      float streak_length, float spiral_length, bool rings, bool cool);
void SpawnSmokeImpactSmall(const D3DXVECTOR3& position, float scale, float degrees, float mirror);
void SpawnSmokeImpactMedium(const D3DXVECTOR3& position, float scale, float degrees, float mirror);
void SpawnSmokeImpactLarge(const D3DXVECTOR3& position, float scale, float degrees, float mirror);
void SpawnIceImpact(const D3DXVECTOR3& position, bool sounds_a, float scale, float degrees, float mirror,
                    float streak_length, float ice, bool rings);

// 160 smoke puffs in four arms opening out from the point in the plane
// facing the camera over half a second (ring i of 40 at radius i / 40 × k,
// starting 0.5 × i / 40 s after the delay), turning against the streak.
void SpawnSmokeSpiral(const D3DXVECTOR3& position, D3DCOLOR colour, float scale, float angle, float length,
                      double delay);
// Twelve "ice_01" shards flying out in the world x-y plane.
void SpawnIceShards(const D3DXVECTOR3& position, float scale, double delay);
// Thirty short "thunder_04" lightning runs from the point out to 2 × scale,
// each starting max(0, t1 - t2) plus up to 0.3 s late.
void SpawnThunderSparks(const D3DXVECTOR3& position, float scale, double t1, double t2);

}  // namespace efEffect
