// Glaciation and ice spikes.
//
// The ice spike is the element of every ice set piece: a faceted crystal (an
// effect model of "ice_00", a c-sided double cone) shooting out of its foot
// along an axis within the first 15 % of its life, shattering into flying
// pieces and two sparkles (for a shatter count above 0) when its life is
// over. A spike whose mesh cannot be built is skipped: no model, and the
// caller still makes its dressing.
//
// CGlaciation (pass 5, registered; holds "ice_00", "cross_00", "wind_00"):
// 25 spikes in the fixed directions of GlaciationSpikeDirections (a
// hemisphere, the last six on the ground), one per 0.01 s, each with two
// glows and a heal cross; two wind rings per 0.1 s until 0.6 s. Its timer
// billboard (its screen rectangle while elapsed < T) is 100 × 100 at once
// for S >= 1, else it grows from nothing to 12 S × 12 S (anchor (0, 1))
// within 0.15 of T. "ef376", "ef051" when it starts; at T "ef095", "ef376",
// "ef806", "ef803"; ends at T + 1.9 s. Spikes live until T.
//
// SpawnIceSpike: one free spike of 0.8 s leaning by the tilt (its glows and
// cross stay straight above the foot), with wind rings, a foot glow and its
// sounds. SpawnHealCross: a "cross_01" swelling and shrinking over its life
// with a "circle_01" ring at a third of its alpha.
//
// Main thread only.
#pragma once

#include "effect/catalogue/effect_param.h"
#include "effect/effect_resource.h"
#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace efEffect {

class CGlaciation : public CSkillEffect {
public:
    CGlaciation(const D3DXVECTOR3* position, double duration, double start_delay, float scale);
    bool Update(double dt) override;
    void GetScreenRects(std::vector<EffectScreenRect>* rects) override;

    std::unique_ptr<CBillboard> timer;
    EffectResources resources;
    double duration;
    D3DXVECTOR3 position;
    float scale;
    int32_t spikes = 0;
    bool end_sounds = true;
};

// The 25 directions, filled by the first CGlaciation.
const std::array<D3DXVECTOR3, 25>& GlaciationSpikeDirections();
bool GlaciationSpikeDirectionsFilled();

// The element: foot, width k, length L, life, axis, shatter count n, tip
// alpha g, segments c (0: 3 or 4 at random).
CEffectModel* MakeIceSpike(const D3DXVECTOR3& foot, float width, float length, double life,
                           const std::optional<D3DXVECTOR3>& axis, uint32_t shatter, int tip_alpha,
                           UINT segments = 0);

void SpawnGlaciation(const EffectParam& record);
CEffectModel* SpawnIceSpike(const D3DXVECTOR3* foot, const D3DXVECTOR3* tilt, float size);
bool ShatterIceSpike(CEffectModel* spike);
void SpawnHealCross(const D3DXVECTOR3* position, D3DCOLOR colour, double life, float size, float rotation,
                    double delay);

// Two wind rings at a point in pass 2: from 0.4 σ to σ and from 0.2 σ to
// 0.7 σ, started after `delay`.
void SpawnWindRingPair(const D3DXVECTOR3& at, D3DCOLOR colour, double life, float sigma, double delay = 0.0);
// A "ball_02" glow of pass 5 faded in to 0.1 and out from 0.9, depth test
// off, started after `delay`.
CBillboard* SpawnIceGlow(const D3DXVECTOR3& at, float size, D3DCOLOR colour, double life, double delay = 0.0);

}  // namespace efEffect
