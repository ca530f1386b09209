// The particle spawners: free functions that scatter a burst of short-lived
// quads at a point and return at once. They are the hit, spark, flash,
// smoke and blood vocabulary of every skill visual; the caller holds
// nothing of theirs (the batchers own every piece).
//
// Conventions: p a position, s a scale (world units), K a colour (ARGB), L a
// lifetime and D a start delay (seconds, waited out as a negative elapsed).
// Unless a line says otherwise a piece is a camera-facing CBillboard with
// depth test off, the whole texture, anchor 0 and rotation 0, and "fade a/b"
// is the alpha envelope TrackFadeInOut (A = a, B = b, linear). r(a, b) is a
// float from random_float_range, e(a, b) a double a + EffectRandom·(b - a).
//
//   flashes (pass 5)
//     SpawnShineFlash     two "shine_00" (0.6 s at alpha 200, 1.4 s at 100) and a
//                         "ball_03" core (0.4 s at 240) turning linearly to T
//     SpawnBallHit        "ball_02" 0.4 s, 0.9 s and "hit1" 1.2 s, 0.2 s each
//     SpawnBallBurst      a stroke, two glows and a flash turned by rho; with the
//                         streak flag two "hit2" streaks 0.05 s apart
//     SpawnCircleFlash    two shine flashes, then n "circle_11" and n "circle_30"
//     SpawnCirclePair     two "circle_11" 0.05 s apart
//     SpawnCrossFlash     three "cross_01" 0.1 s apart and five sounds
//     CreateCircleRing    one flat widening "circle_18" ring; false when refused
//   sparkles (16 "ball_03" thrown up, fade 0.2/0.8)
//     SpawnBallSparkle    sizes 0.2 .. 0.5, then a shine flash
//     SpawnSparkleHit     sizes 0.25 .. 0.5, a shine flash, "sb002" up to s = 3,
//                         "sb000" above
//     SpawnBallRing       sizes scaled by s held to 1.5 .. 4.5; a fall of
//                         33 - max(0, 10·(4 - s)) (gentler for small scales)
//   sparks (CPrimitive, pass 5, turned onto their flight, 0.35 F each, each
//   started at random in [D, D + 0.05 F))
//     SpawnHitSparks      n "hit2" in the vertical x-y plane (n ≤ 0: none)
//     SpawnHitSparksB     the same in the ground plane
//     SpawnHitSparkBurst  12 "hit2" in random directions
//     SpawnBallSparks     n "ball_03" in random directions
//   streaks and slashes
//     SpawnBallStreak     one "ball_03" CPrimitive (pass 2, depth test) flying
//                         along a direction
//     SpawnSparkSlash     one "spark_ball" quarter sliding out along its rotation
//     SpawnSparkFlick     the same quarter upside down, shrinking back
//     SpawnAngledHit      a hit turned by the record's angle (see below)
//     SpawnSlashStreak    two "hit2" streaks
//     SpawnTripleSlash    six streaks across the view, sparks, a circle flash
//   blood (CBBSprite "blood_00", pass 2, 4 frames of a 4 × 4 sheet over 0.5 s)
//     SpawnBloodSpray     12 splashes; SpawnBloodBurst adds a central splat
//   smoke (pass 2)
//     SpawnSmokeBillboard one drifting "smoke" puff (depth test left on)
//     SpawnSmokePuff      two of them, the second beside the first
//     SpawnSmokeBurst     three "smoke_00" thrown outwards 120° apart, rising
//
// The record-reading spawners take from the EffectParam its position, its
// scale.x as s, its value as the angle in degrees, its rotation.x as the
// facing (negative: the angle is mirrored to 360 - a) and its value2
// (truncated) as the colour type.
//
// A colour type outside its table takes the table's last row. A piece its
// batcher refuses is skipped and the rest of the burst is still made.
//
// Main thread only.
#pragma once

#include "effect/billboard.h"
#include "effect/catalogue/effect_param.h"

#include "platform/d3dx9.h"

#include <cstdint>

namespace efEffect {

// ---- colour tables (types 1 .. 6; any other type the last row) ----

D3DCOLOR SparkleColour(int type);
D3DCOLOR ShineColour(int type);
D3DCOLOR ShineTargetColour(int type);
// Four colours each; any output may be null.
void HitColoursA(int type, D3DCOLOR* c1, D3DCOLOR* c2, D3DCOLOR* c3, D3DCOLOR* c4);
void HitColoursB(int type, D3DCOLOR* c1, D3DCOLOR* c2, D3DCOLOR* c3, D3DCOLOR* c4);
void HitColoursC(int type, D3DCOLOR* c1, D3DCOLOR* c2, D3DCOLOR* c3, D3DCOLOR* c4);
// (line colour, main colour) of SpawnAngledHit.
void AngledHitColours(int type, D3DCOLOR* line, D3DCOLOR* main);

// The colour with its alpha byte halved, and with its alpha byte replaced.
D3DCOLOR HalfAlpha(D3DCOLOR colour);
D3DCOLOR WithAlpha(D3DCOLOR colour, uint32_t alpha);

// ---- core spawners ----

void SpawnShineFlash(const D3DXVECTOR3& p, D3DCOLOR colour, float s, D3DCOLOR target, double lifetime, double delay);
void SpawnBallSparkle(const D3DXVECTOR3& p, D3DCOLOR colour, float s, double delay);
void SpawnSparkleHit(const D3DXVECTOR3& p, D3DCOLOR sparkle, float s, D3DCOLOR shine, D3DCOLOR shine_target);
void SpawnTypedSparkleHit(const EffectParam& record);
void SpawnHitSparks(const D3DXVECTOR3& p, D3DCOLOR colour, float s, int count, float width, double life_factor,
                    double delay);
void SpawnHitSparksB(const D3DXVECTOR3& p, D3DCOLOR colour, float s, int count, float width, double life_factor,
                     double delay);
void SpawnHitSparkBurst(const D3DXVECTOR3& p, D3DCOLOR colour, float width_scale, float length_scale,
                        double life_factor, double delay);
void SpawnBallSparks(const D3DXVECTOR3& p, D3DCOLOR colour, float width_scale, float length_scale, int count,
                     double life_factor, double delay);
void SpawnBallRing(const D3DXVECTOR3& p, D3DCOLOR colour, float s);
void SpawnCircleFlash(const D3DXVECTOR3& p, D3DCOLOR colour, float s, int count, float shine_factor, double delay);
void SpawnCirclePair(const D3DXVECTOR3& p, D3DCOLOR colour, float s, double delay);
void SpawnBallBurst(const D3DXVECTOR3& p, D3DCOLOR line, float s, float rho, D3DCOLOR glow, float stretch, bool streak,
                    double delay);
void SpawnBallHit(const D3DXVECTOR3& p, D3DCOLOR colour, float s, double delay);
void SpawnCrossFlash(const D3DXVECTOR3& p, float s);
CPrimitive* SpawnBallStreak(const D3DXVECTOR3& p, D3DCOLOR colour, float length, float width,
                            const D3DXVECTOR3& direction, float distance, double lifetime);
CBillboard* SpawnSparkSlash(const D3DXVECTOR3& p, D3DCOLOR colour, float height, float width, double lifetime,
                            float rotation, float anchor_end_y);
void SpawnSparkFlick(const D3DXVECTOR3& p, D3DCOLOR colour, float width, float height, float rotation,
                     float anchor_start_y, double lifetime);
bool CreateCircleRing(const D3DXVECTOR3& p, double lifetime, float start_size, float end_size, D3DCOLOR colour,
                      int32_t pass, bool depth_test);

// ---- composites ----

void SpawnFountainHit(const D3DXVECTOR3& p, float s);
void SpawnSparkBurstHit(const D3DXVECTOR3& p, float s);
void SpawnRedSparkBurst(const D3DXVECTOR3& p, float s);
void SpawnOrangeHit(const D3DXVECTOR3& p, float s, float rho);
void SpawnOrangeHitImpact(const D3DXVECTOR3& p, float s, float rho, double delay);
void SpawnCrimsonHitImpact(const D3DXVECTOR3& p, float s, float rho);
void SpawnBlueHit(const D3DXVECTOR3& p, float s, float rho);
void SpawnBlueHitImpact(const D3DXVECTOR3& p, float s, float rho);

// ---- angled hits, slashes, blood, smoke ----

void SpawnAngledHit(const EffectParam& record, double delay);
void SpawnAngledHitSound(const EffectParam& record);
void SpawnSlashStreak(const D3DXVECTOR3& p, float s, float rho, float stretch, double lifetime);
void SpawnTripleSlash(const D3DXVECTOR3& p, float s, float rho);
void SpawnBloodSpray(const D3DXVECTOR3& p, float s);
void SpawnBloodBurst(const D3DXVECTOR3& p, float s);
CBillboard* SpawnSmokeBillboard(const D3DXVECTOR3& p, D3DCOLOR colour, float s, const D3DXVECTOR3* velocity);
bool SpawnSmokePuff(const D3DXVECTOR3& p, D3DCOLOR colour, float s, const D3DXVECTOR3* velocity, double start);
bool SpawnSmokeBurst(const D3DXVECTOR3& p, D3DCOLOR colour, float s, const D3DXVECTOR3* velocity, double start,
                     double time_divisor);

// Other names callers use for the same bodies.
inline constexpr auto SpawnSmokeTrio = SpawnSmokeBurst;
inline constexpr auto SpawnSparkStreak = SpawnSparkSlash;
inline constexpr auto SpawnRingPair = SpawnCirclePair;
inline constexpr auto SpawnRedSparkFlash = SpawnRedSparkBurst;

}  // namespace efEffect
