// The god power: a burst of power charged and released along a direction.
//
// CGodPower (pass 16, draws nothing itself; s the size, n the pulse count,
// d the unit direction):
//   when made     n charge funnels, one every 0.15 s: "effect06" cylinders
//                 (0.3 s) turned inside out along d that narrow, stretch and
//                 move 0.6 s forward, each with "ef109" and "ef70z" on its
//                 delay; a funnel whose mesh cannot be built is skipped
//                 with its sounds
//   0.15 n s      the release (once, when the time is crossed, so never for
//                 n <= 0): a white spark-streak burst of size s, a blue
//                 CHitThrust2 along d at 0.5 s, "ef044", "ef048", "ef082",
//                 "ef703", "ef931", "ef933"
//   from then     a "ball_02" sparkle (0.4 s, no depth test) flying 5 s
//                 along d for each 0.02 s tick, 24 in all, their colours the
//                 twelve of the table in turn; and for each 0.1 s tick a
//                 release funnel (0.4 s) widening back onto the point from
//                 0.8 s ahead along d (from the point itself for a burst
//                 straight up, d.y exactly 1), three in all
// It ends once 24 sparkles and 3 funnels were made; a piece that could not
// be made still counts, so it always ends.
//
// Main thread only.
#pragma once

#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

#include <cstdint>

namespace efEffect {

class CGodPower : public CSkillEffect {
public:
    CGodPower(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float size, int pulses);
    bool Update(double dt) override;

    static constexpr uint32_t kSparkles = 24;
    static constexpr int32_t kFunnels = 3;
    // The sparkles' colours, taken in turn.
    static const D3DCOLOR kSparkleColours[12];

    double release_time;
    D3DXVECTOR3 position;
    D3DXVECTOR3 direction;
    float size;
    uint32_t sparkles_made = 0;
    int32_t funnels_made = 0;

private:
    void Release();
    void Sparkle();
    void Funnel();
};

}  // namespace efEffect
