// Flames and ground flames.
//
// CGroundFlame (pass 5, made unregistered: its holder drives it): a row of
// flames, one per 0.1 s boundary crossed, marching 1.5 × scale apart along x
// in the sense of the direction; each flame is an invisible guide quad
// (its screen rectangle, growing up from its base within the first quarter
// of its 0.8 s), a CFlame, "ef064" and four wind rings at its foot. With the
// second-flame flag each flame also gets a rising hit (CUpper, made through
// the catalogue's creator slot: record scale = 1.2 × scale, colours[0]
// 0xC8C85032, values[0] speed factor 1, ints[0] sound flag 0, ints[1] pass
// 5) and "ef063" sounds once after the last. Flames made late are as old as
// if made on time. Ends when elapsed reaches 0.8 + (count - 1) × 0.1; a row
// of no flames ends with its first update.
//
// CFlame (pass 16, registered): one smoke puff rising by the rise speed each
// 0.03 s until its 0.4 s are over (about 13 puffs).
//
// Main thread only.
#pragma once

#include "effect/catalogue/effect_param.h"
#include "effect/effect_resource.h"
#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace efEffect {

class CFlame : public CSkillEffect {
public:
    CFlame(const D3DXVECTOR3& position, double flame_life, double smoke_life, double interval, float smoke_scale,
           float rise, D3DCOLOR colour);
    bool Update(double dt) override;

    double flame_life;
    double smoke_life;
    double interval;
    D3DXVECTOR3 position;
    float smoke_scale;
    float rise;
    D3DCOLOR colour;
};

class CGroundFlame : public CSkillEffect {
public:
    CGroundFlame(const D3DXVECTOR3& position, float direction, float scale, D3DCOLOR colour, int32_t count,
                 uint8_t second_flame, double start_elapsed);
    bool Update(double dt) override;
    void GetScreenRects(std::vector<EffectScreenRect>* rects) override;

    double flame_life = 0.8;
    double flame_interval = 0.1;
    EffectResources resources;
    D3DXVECTOR3 position;
    float direction;
    float scale;
    D3DCOLOR colour;
    int32_t made = 0;
    int32_t count;
    uint8_t second_flame;
    std::vector<std::unique_ptr<CBillboard>> guides;

private:
    void MakeFlame(double now);
};

// Count from the record's first value (a negative one reverses the
// direction, the heading), scale, position and start from the record.
CGroundFlame* CreateGroundFlame(const EffectParam& record, D3DCOLOR colour, uint8_t second_flame);

}  // namespace efEffect
