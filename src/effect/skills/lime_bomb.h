// The lime bomb: a fused bomb that sets burning blast points round itself,
// each sending up a burning stone.
//
// CLimeBomb (pass 16; fuse F, size z): a flat "s_ring0" warning ring of
// 6 z closes onto the spot within the first fifth of the fuse and turns
// from dark green to orange between 0.2 F and 0.5 F; at 0.2 F a second ring
// pulses out; at 0.3 F it sets 33 CLimeBombFire (sixteen on a circle of z
// with sounds, sixteen on the half circle without, each with a fuse of
// 0.3 F .. 0.7 F, and the centre one of 0.8 F dropping its stone from above),
// plays "ef063", "ef064", "ef077" and ends.
//
// CLimeBombFire (pass 16): glowing puffs every 0.05 s until its fuse (not
// the one from above); a "ball_03" flash 0.5 s before its fuse (only for a
// fuse of at least 0.5 s); at its fuse a spray of "ball_05" debris and a
// CLimeBombMeteo of 1 s, 0.7 z, height 30, then it ends.
//
// CLimeBombMeteo (pass 16; flight time T, size z, height H): a "beam_00"
// ribbon trail (its own registered effect with a "ball_03" head glow) that
// gets one point for each 1/60 s crossed, following the head up to H at
// half the flight and back to the ground; a stone from above is first seen
// at the top of its arc (p = 0.5). Fire streaks each 0.01 s of the second
// half. At T the impact, once: a "circle_11" ground ring, and from above two
// "ball_03" flashes and an orange CExplosion of 5 z, else an explosion
// (the catalogue's CExplode) and a spray of "stone_01" stones with "ef060",
// "ef061". "ef933" when made (with sounds). Ends at T + 0.6; without a trail
// it still makes its impact and ends on time.
//
// SpawnGlowBillow: one "ball_02" puff slowing sideways and rising faster,
// growing to 2.4 times its size. SpawnFireStreak: one orange "effect06"
// streak standing along its flight and turned to the camera.
//
// Main thread only.
#pragma once

#include "effect/billboard.h"
#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

#include <cstdint>

class CEffectBeam;

namespace efEffect {

// 0 below 0.2, then a straight rise reaching 1 at 0.5.
float EaseLateRise20(double x);
// √(x / 0.2) up to 0.2, then 1.
float EaseSqrtQuick20(double x);

class CLimeBombMeteo : public CSkillEffect {
public:
    CLimeBombMeteo(const D3DXVECTOR3& position, double flight_time, float size, float height, bool from_above,
                   bool sounds);
    bool Update(double dt) override;

    double flight_time;
    double trail_time = 0.6;
    D3DXVECTOR3 position;
    float size;
    float height;
    bool from_above;
    bool sounds;
    CEffectBeam* trail = nullptr;  // registered on its own; null when it could not be made

private:
    bool TrailAlive() const;
    void Impact();

    int32_t trail_slot = -1;
};

// Stands in for a trail that cannot be made (tests): while set, a meteor
// asks it first and goes without a trail when it answers false.
using TrailGateFunction = bool (*)();
TrailGateFunction& MeteorTrailGate();

class CLimeBomb : public CSkillEffect {
public:
    CLimeBomb(const D3DXVECTOR3& position, float size, double fuse);
    bool Update(double dt) override;

    double fuse;
    D3DXVECTOR3 position;
    float size;
};

class CLimeBombFire : public CSkillEffect {
public:
    CLimeBombFire(const D3DXVECTOR3& position, float size, double fuse, bool from_above, bool sounds);
    bool Update(double dt) override;

    double fuse;
    D3DXVECTOR3 position;
    float size;
    bool from_above;
    bool sounds;
};

CBillboard* SpawnGlowBillow(const D3DXVECTOR3& position, D3DCOLOR colour, float size, double lifetime,
                            double start_time);
void SpawnFireStreak(const D3DXVECTOR3& position, float size, double time_base);

// The bombs' second ring: a flat "s_ring0" of z widening to 1.8 z over
// 0.7 s while it turns a little and fades from half its life.
void SpawnBombPulseRing(const D3DXVECTOR3& position, float size, D3DCOLOR colour);
// A flat bomb ring of lifetime `life` at the point with the bombs' turn and
// fade (in to 0.2, out from 0.9); the caller adds its own tracks. Null when
// refused.
CPrimitive* SpawnBombWarningRing(const D3DXVECTOR3& at, float size, D3DCOLOR colour, double life);

// A spray of `count` pieces of the texture thrown out and up from the
// point, made by whichever creator fills the catalogue's SpawnSprayBurst
// slot (effect/catalogue/effect_creators.h): a record at the position with
// the size as its scale, and the row constants name the texture; values
// size, radius, rise, delay (seconds); colours[0] the colour; ints pass,
// count, depth test (0, 1). An empty slot makes nothing (one log line).
void StartSprayBurst(const char* texture, const D3DXVECTOR3& position, float size, float radius, float rise,
                     D3DCOLOR colour, int32_t pass, int32_t count, bool depth_test, double delay);


}  // namespace efEffect
