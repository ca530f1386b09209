// Lasting marks on the floor, handed by the catalogue to the owner that
// keeps them, and the bubbles that rise from them.
//
//   class / spawner   number    pieces (period)                              setters
//   CSquareTrap       597, 598  dark "square01" pass 2 (0.2 s), pale           1 size, 3 end (0),
//                               "square03" (0.1 s), growing "square02"       4 hide / show
//                               (0.9 s); alphas A × 120/255, 0.3, 0.7
//   CFlowerLight      402       flat and facing "circle_02" (0.1 s) and      as CSquareTrap
//                               "circle_11" (0.9 s), a "ball_03" streak and
//                               a "ball_02" glow (0.1 s each)
//   CGroundFire       282, 283  a "smoke_00" puff (0.06 s) rising from a     2 end (below
//                               disc; short-lived 0.6 s pass 5, else 3 s       0x01000000), 3 end (0)
//                               pass 2; each new puff aged by the spawn age
//   CYinyang          715       "yinyang" copies turning half a radian a     none; never ends
//                               second (0.03 s), "circle_04" rings (0.7 s),
//                               streaks and glows (0.05 s), each kind
//                               alternating a bright pass 6 and a faint
//                               pass 5 piece
//   SpawnBubble       284       one "bubble_00" sprite rising and swaying
//   SpawnBubbleBurst  287       flashes, sparks, rings and 20 bubbles; "sb002", "sb005"
//
// A hidden mark keeps its timers running, so when shown again it resumes
// at the next mark without a burst of missed pieces; an ended mark's
// pieces live out their own lives.
//
// Main thread only.
#pragma once

#include "effect/catalogue/effect_param.h"
#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

#include <cstdint>

namespace efEffect {

// base + (A - base)·p + B·(0.2 + 0.8u)·sin 3πu, u = elapsed / lifetime,
// p = ease(u): the way to A swaying along B one and a half times, the sway
// widening from a fifth to its full size. True.
bool TrackSway3(float* out, const float* base, double elapsed, double lifetime, EaseFunction ease, const float* a,
                const float* b);

// What the two pulsing marks share: position, size, visibility, end.
class CGroundMark : public CSkillEffect {
public:
    void SetPosition(const float* xyz) override;
    void SetParam1(float value) override { size = value; }
    void SetParam3(uint32_t value) override { finished = value == 0; }
    uint32_t SetParam4(uint32_t a, uint32_t) override {
        visible = a != 0;
        return 0;
    }

    D3DXVECTOR3 position;
    float size;
    bool visible = true;
    bool finished = false;

protected:
    CGroundMark(const D3DXVECTOR3& position, float size, int mode);
};

class CSquareTrap final : public CGroundMark {
public:
    // Registered.
    CSquareTrap(const D3DXVECTOR3& position, float size, D3DCOLOR colour);
    bool Update(double dt) override;

    D3DCOLOR colour;
};

class CFlowerLight final : public CGroundMark {
public:
    // Registered (appended in passes 1 and 2, else added).
    explicit CFlowerLight(const EffectParam& record);
    bool Update(double dt) override;
};

class CGroundFire final : public CSkillEffect {
public:
    // Not registered. The spawn age is the second spare word, as a float.
    CGroundFire(const D3DXVECTOR3& position, float spread, float lift, D3DCOLOR colour, bool short_lived);
    void SetParam2(uint32_t value) override {
        if (value < 0x01000000u) finished = true;
    }
    void SetParam3(uint32_t value) override {
        if (value == 0) finished = true;
    }
    bool Update(double dt) override;
    float SpawnAge() const;

    D3DXVECTOR3 position;
    float spread;
    float lift;
    D3DCOLOR colour;
    bool short_lived;
    bool finished = false;
};

// One puff of a ground fire, in pass 5 (SpawnGroundSmoke) or 2 (Back),
// `age` seconds into its life.
void SpawnGroundSmoke(const D3DXVECTOR3& position, float spread, float lift, D3DCOLOR colour, double lifetime,
                      double age);
void SpawnGroundSmokeBack(const D3DXVECTOR3& position, float spread, float lift, D3DCOLOR colour, double lifetime,
                          double age);

void SpawnBubble(const D3DXVECTOR3& position, float size);
void SpawnBubbleBurst(const EffectParam& record);

class CYinyang final : public CSkillEffect {
public:
    // Registered (appended in passes 1 and 2, else added).
    explicit CYinyang(const EffectParam& record);
    bool Update(double dt) override;

    D3DXVECTOR3 position;
    float size;
    bool ring_toggle = false;
    bool streak_toggle = false;
    bool glow_toggle = false;
};

}  // namespace efEffect
