// Poison bubbles, the flare burst's timer and the blood and pillar
// compositions.
//
// CBubblePoison (pass 16; "ef807z", "ef703", "ef061"): each 0.1 s ten
// "bubble_00" sprite sheets (pass 2, 0.7 s) blow out of the point along D,
// spread across it by the turn M of the y axis onto D; ends in the frame in
// which elapsed reaches 1.0 s, after that frame's bubbles.
//
// CFlareBurst: a timer with a screen rectangle, kept out of the effect
// table (no pass count raised). Its billboard (lifetime L, half-size
// 1.4 s by 1.2 s, moved sideways by 0.6 f half-widths) is never drawn; the
// holder that received it updates it, reads its rectangle and deletes it.
// CFlareHolder is such a holder in the table: it owns the flare, runs it
// and hands on its rectangle, so a caller that drops it loses nothing.
//
// PlayPillarFlash: twenty "ball_02" streaks standing on a point below the
// record's, 0.05 s apart, each wider and turning the other way, two
// "ball_03" glows and "ef104". PlayBloodBurst: a central "blood_00" splash
// at once and 24 small ones from 0.28 s to 0.74 s within 3.8 k of the point
// (k = x / 3); "ef098", "sb022", "sb023". PlayBloodSplash: one "blood_01"
// splash and "se089".
//
// Main thread only.
#pragma once

#include "effect/catalogue/effect_param.h"
#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

#include <cstdint>
#include <vector>

namespace efEffect {

class CBubblePoison : public CSkillEffect {
public:
    CBubblePoison(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, D3DCOLOR colour, float scale);
    bool Update(double dt) override;

    D3DXVECTOR3 position;
    D3DXVECTOR3 direction;
    float scale;
    D3DCOLOR colour;
    D3DXMATRIX turn;
};

class CFlareBurst : public CEffect {
public:
    CFlareBurst(const D3DXVECTOR3& position, double lifetime, double start_elapsed, float facing, float scale);
    ~CFlareBurst() override;
    bool Update(double dt) override;
    void GetScreenRects(std::vector<EffectScreenRect>* rects) override;

    CBillboard* timer = nullptr;  // owned, never in a batcher
};

class CFlareHolder final : public CSkillEffect {
public:
    explicit CFlareHolder(CFlareBurst* flare);
    ~CFlareHolder() override;
    bool Update(double dt) override;
    void GetScreenRects(std::vector<EffectScreenRect>* rects) override;

    CFlareBurst* flare;
};

void PlayPillarFlash(const EffectParam& record);
void PlayBloodBurst(const D3DXVECTOR3& p, float x);
void PlayBloodSplash(const D3DXVECTOR3& p, float s);

}  // namespace efEffect
