// Arrow shots: an arrow mesh flying from S over M to E in T seconds (two
// quadratic halves meeting smoothly at M), with a glowing trail
// (CEffectBeam, owned and drawn by the arrow) and its head glows, streaks
// and rings along the way for the stronger shots, and an impact on arrival.
//
//   launch level n   1 to 3: sounds at 0.01 s, a glow ball and sparkles
//                    every 0.02 s; the arrival does nothing
//   impact level m   used only when n is 0: 1 hits, sparks and a circle
//                    pair; 2 adds a spark shower, an explosion and a ring;
//                    3 adds a rotating hit; the shine flag then adds the
//                    catalogue's shine hit combo
//   trail            a point every 0.03 s, each at its own time along the
//                    path; streaks (K > 0) and rings (n >= 3) beside each
//                    point until the last 0.03 s of the flight
//
// The arrow spins int(64 T) half turns over the flight (held to 0 .. 4096).
// It ends 0.2 s after arrival, or earlier once its trail faded and lost its
// head glows. A missing mesh leaves the trail and glows.
//
// Main thread only.
#pragma once

#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

#include <cstdint>

class CEffectBeam;
class D3DObject;

namespace efEffect {

constexpr int kMaxArrowHalfTurns = 4096;
// int(64 T) held to 0 .. kMaxArrowHalfTurns (NaN: 0).
int ArrowHalfTurns(double duration);

class CArrow : public CSkillEffect {
public:
    CArrow(const D3DXVECTOR3* start, const D3DXVECTOR3* apex, const D3DXVECTOR3* end, float size, float trail_width,
           float streak_size, int32_t launch_level, int32_t impact_level, bool blue, double duration);
    ~CArrow() override;
    bool Update(double dt) override;
    bool Draw() override;

    // The flight path at u (0 .. 1, further on continuing the second half).
    D3DXVECTOR3 PathPoint(double u) const;

    D3DObject* mesh = nullptr;  // shared, one reference held
    double duration;
    D3DXVECTOR3 start, apex, end;
    float size;
    float trail_width;
    float streak_size;
    bool blue;
    int32_t launch_level;
    int32_t impact_level;
    CEffectBeam* trail = nullptr;  // owned, out of the table
    CBillboard* glow_ball = nullptr;  // owned, drawn by Draw
    D3DXMATRIX world;
    bool arrived = false;
    bool shine = false;

private:
    double U(double t) const;
    void Arrive();
    void Place(double u);
    void Sparkle();
};

CArrow* SpawnMagicArrow1(const D3DXVECTOR3& from, const D3DXVECTOR3& to, float size, bool blue, double duration);
CArrow* SpawnMagicArrow2(const D3DXVECTOR3& from, const D3DXVECTOR3& to, float size, bool blue, double duration);
CArrow* SpawnMagicArrow3(const D3DXVECTOR3& from, const D3DXVECTOR3& to, float size, bool blue, double duration);
CArrow* SpawnLobArrow1(const D3DXVECTOR3& from, const D3DXVECTOR3& to, float height, float size, double duration);
CArrow* SpawnLobArrow2(const D3DXVECTOR3& from, const D3DXVECTOR3& to, float height, float size, double duration);
CArrow* SpawnLobArrow3(const D3DXVECTOR3& from, const D3DXVECTOR3& to, float height, float size, double duration);

// A thin "effect06" streak leaving the flight line (direction D) at a
// spread R, drifting back along it; colour channels 0 .. 1.
CPrimitive* SpawnArrowStreak(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float red, float green,
                             float blue, float spread, float size);
// A widening "effect09" band around the flight line.
CEffectModel* SpawnArrowRing(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float red, float green,
                             float blue, float size);

// Kept apart from effect/catalogue/shared_effects.h's SpawnSparkShower, which reaches
// this one through the catalogue's slot.
namespace arrows {
// 24 "ball_03" sparks thrown up and out from the position and a short light
// in the colour's RGB.
void SpawnSparkShower(const D3DXVECTOR3& position, float size, D3DCOLOR colour);
}  // namespace arrows

}  // namespace efEffect
