// The lightning skill effects: strikes from the sky, runs along the ground,
// the railgun, the thunder beam, the thunder bomb and the planet thunder.
// The bolts themselves are the framework's (effect/lightning.h): this family
// places them, sizes them, colours them and schedules them. Blue bolts keep
// the framework's "thunder_00"; orange ones get "thunder_04".
//
//   CThunder         35 blue strikes on a 6 × 6 grid around a point, one per
//                    0.01 s (up to 10,000 draws for a free cell, else a
//                    random point of the 18-radius disc); ends in the update
//                    whose strike fills the 36th cell, dropping the rest of
//                    that frame's strikes
//   CThunderVolt     one orange bolt after a delay D, with a warning glow
//                    that fades in until the bolt falls (none for D = 0);
//                    ends 1 s after the bolt falls
//   CLightningVolt   a horizontal run of length L along the angle, living
//                    0.02 L s; its runs ask for L / 2 segments (the
//                    framework keeps 32 at most). Kept out of the table
//                    unless asked for: its holder then updates and deletes it
//   CRailgun         a beam to the side of the direction value's sign with
//                    rings and tubes at the muzzle every 0.05 s up to 90 %
//                    of its life
//   CThunderBeam     two spiral trails turning out from a centre, a point
//                    every 0.03 s and four bolts and five glow pairs every
//                    0.06 s, each at its own time; once at full radius it
//                    spawns nothing more and lives until its trails faded
//   CThunderBomb     arcs over a growing sphere, outward bolts and sparks
//                    for 0.7 s above a flat ring
//
// Main thread only.
#pragma once

#include "effect/catalogue/effect_param.h"
#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

#include <cstdint>
#include <vector>

class CEffectBeam;

namespace efEffect {

// 2t below 0.5, 1 up to 0.85, then (1 - t) / 0.15.
float EaseVoltWidth(double t);
// t / 0.05 below 0.05, 1 up to 0.9, then (1 - t) / 0.1.
float EaseRailWidth(double t);

class CThunder : public CSkillEffect {
public:
    CThunder(const D3DXVECTOR3& position, float height, float bolt_scale, float ring_scale);
    bool Update(double dt) override;

    D3DXVECTOR3 position;
    float bolt_scale;
    float ring_scale;
    int32_t grid[6][6] = {};  // rows along x, columns along z
    int32_t struck = 1;
    float height;

private:
    void Strike(const D3DXVECTOR3& ground);
};

class CThunderVolt : public CSkillEffect {
public:
    CThunderVolt(const D3DXVECTOR3& position, double delay, double start_elapsed, float scale);
    ~CThunderVolt() override;
    bool Update(double dt) override;
    // The timer's rectangle widened by half its width to each side, once the
    // bolt fell.
    void GetScreenRects(std::vector<EffectScreenRect>* rects) override;

    CBillboard* timer = nullptr;  // owned, never in a batcher
    D3DXVECTOR3 position;
    float scale;
    double delay;
};

class CLightningVolt : public CSkillEffect {
public:
    CLightningVolt(const D3DXVECTOR3& start, float width, bool registered, double start_elapsed, float angle,
                   float length);
    ~CLightningVolt() override;
    bool Update(double dt) override;
    // The timer's rectangle widened by half its height above and below.
    void GetScreenRects(std::vector<EffectScreenRect>* rects) override;

    CBillboard* timer = nullptr;  // owned, never in a batcher
    bool registered;
};

// A flash, eight short runs fanned in a half circle and one CLightningVolt
// (registered or not) from the record: position, scale.x, the heading
// rotation.x as the angle and value as the length.
CLightningVolt* SpawnLightningBurst(const EffectParam& record, bool registered);
// "ef153" and a blue thunder ball of radius 1.5 F + 5.5.
void SpawnThunderBallStrike(const D3DXVECTOR3& position, float factor);

class CRailgun : public CSkillEffect {
public:
    CRailgun(const D3DXVECTOR3& origin, float width, bool blue, double lifetime, float direction, float length);
    ~CRailgun() override;
    bool Update(double dt) override;
    void GetScreenRects(std::vector<EffectScreenRect>* rects) override;

    CBillboard* timer = nullptr;  // owned, never in a batcher
    double lifetime;
    D3DXVECTOR3 origin;
    float direction;
    float length;
    float width;
    bool blue;

private:
    void Ring();
};

// Rows of lightning fanned from the muzzle: int(max(1, 0.9 T / 0.2)), held
// to kMaxRailRows (eight runs a row) so that a huge duration from data stays
// bounded; the cut is logged.
constexpr int kMaxRailRows = 96;
int RailgunRows(double duration);
// The sounds, two muzzle flashes, the rows of runs and the railgun, from the
// record: position, scale.x, the heading rotation.x as the direction value,
// value as the duration and value2 (not 0) as the blue flag.
CRailgun* SpawnRailgun(const EffectParam& record);

class CThunderBeam : public CSkillEffect {
public:
    CThunderBeam(const D3DXVECTOR3& centre, float angle, bool blue, bool default_bolt, double duration, float width,
                 float radius);
    ~CThunderBeam() override;
    bool Update(double dt) override;
    bool Draw() override;

    // The arm point at time t: the first arm, or the opposite one.
    D3DXVECTOR3 ArmPoint(double t, bool opposite) const;

    CEffectBeam* trails[2] = {};  // owned, out of the table
    double duration;
    D3DXVECTOR3 centre;
    float width;
    float radius;
    float angle;
    bool blue;
    bool default_bolt;
    bool finished = false;

private:
    void BoltStep(double tk);
};

class CThunderBomb : public CSkillEffect {
public:
    CThunderBomb(const D3DXVECTOR3& centre, float scale);
    bool Update(double dt) override;

    double duration = 0.7;
    D3DXVECTOR3 centre;
    float scale;
    int32_t sound_word = 0;  // nothing sets it: the bomb's own sounds stay silent
};

}  // namespace efEffect
