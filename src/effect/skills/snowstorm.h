// Driving snow, the inward vortex, the black hole and the dot shapes.
//
//   CBlizzard     per 0.01 s crossed: four "spark_ball" streaks slanting
//                 alternately from the two sides of its square and one
//                 "ball_02" flake swinging out toward -x and back. Pass 16
//                 registered (mode 5), or pass 5 unregistered with a guide
//                 quad that its holder drives: the guide's life ends it, its
//                 rectangle stands for it, and the storm keeps to the
//                 square; a guide whose layer is inactive neither ages nor
//                 spawns. An optional "circle_11" ground circle lives as
//                 long as the storm.
//   CreateBlizzardPair       two storms (spread 12 and 15.6 × scale) with
//                            circles; "ef077b", "ef117c", "ef121"
//   CreateBlizzardQuad       four storms (also 16.5 and 21.45 × scale) and
//                            "ef075" after those three
//   CreateBlizzardQuadQuiet  the same four, no circles, no sound
//   SpawnInwardVortex  10 shrinking "effect06" rings 0.1 s apart, 300 smoke
//                      puffs on six arms spiralling in and up (TrackVortex),
//                      25 "cross_01" sparkles on their path; five sounds
//   CBlackHole    (pass 5, registered) a thunder ball, a "circle_19" halo and
//                 two "circle_02" cores, once, in the frame whose elapsed
//                 reaches 0.01 s; then as long as its guide quad lives
//   SpawnDotSphere  180 "ball_02" dots in 30 rows from the bottom pole up,
//                   rows 0.4/30 s apart, all gone at 1.6 s; three flickering
//                   "circle_11" circles from 0.4 s
//   SpawnDotRing    60 dots on a ring facing the camera, three flickering
//                   circles; all 0.6 s
//   EaseRandomOnOff 1 when the next shared xorshift128 value is even, else 0
//
// Main thread only.
#pragma once

#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace efEffect {

class CBlizzard : public CSkillEffect {
public:
    CBlizzard(const D3DXVECTOR3& position, uint8_t registered, uint8_t no_circle, double life, double start_elapsed,
              float circle_size, float spread);
    bool Update(double dt) override;
    void GetScreenRects(std::vector<EffectScreenRect>* rects) override;

    std::unique_ptr<CBillboard> guide;  // only unregistered
    double life;
    D3DXVECTOR3 position;
    float circle_size;
    float spread;
};

void CreateBlizzardPair(const D3DXVECTOR3& position, float scale);
void CreateBlizzardQuad(const D3DXVECTOR3& position, float scale);
void CreateBlizzardQuadQuiet(const D3DXVECTOR3& position, float scale);
void SpawnInwardVortex(const D3DXVECTOR3& position, float scale);

// A position track: A = (start angle φ, start radius ρ0, rise H); with
// l = ease(u): radius ρ0(1 - l^(1/4)), angle φ + 4πl², out = base +
// (ρ sin α, H l³, ρ cos α). True.
bool TrackVortex(float* out, const float* base, double elapsed, double lifetime, EaseFunction ease, const float* a,
                 const float* b);

class CBlackHole : public CSkillEffect {
public:
    CBlackHole(const D3DXVECTOR3& position, double start_elapsed, float size, double life);
    bool Update(double dt) override;
    void GetScreenRects(std::vector<EffectScreenRect>* rects) override;

    std::unique_ptr<CBillboard> guide;
    double life;
    D3DXVECTOR3 position;
    float size;
};

float EaseRandomOnOff(double t);
// The dot colour of a variant (1 to 7; any other is the default).
D3DCOLOR DotSphereColour(int32_t variant);
D3DCOLOR DotRingColour(int32_t variant);
void SpawnDotSphere(const D3DXVECTOR3& position, int32_t variant, float scale);
void SpawnDotRing(const D3DXVECTOR3& position, int32_t variant, float scale);

}  // namespace efEffect
