// The healing that covers an area.
//
// CAreaHealing (pass 16): "ef071" at once; until 7/15 s two "cross_00"
// crosses per 1/150 s mark rise spinning and twinkling in a cylinder over
// the disc (they age 1.5 times as fast); at 7/15 s a large heal cross in
// the middle with "ef112" (a centre size of 0 or less: no cross and
// "ef108"), then from the first frame at or after 7/15 s a burst timer of
// its own: a burst of two heal crosses per 0.05 s of it, six bursts in all
// (about 0.77 s). SetParam3 sets the alpha later crosses twinkle towards.
// The glint size is the size factor for radii up to 3, growing by a sixth
// of it per unit beyond.
//
//   CreateAreaHealing    CAreaHealing with a centre cross of 1.2 × radius
//   CreateHealingBlue    a blue healing column without bursts or centre cross
//   CreateHealingViolet  the same in violet
//   SpawnLeafHealing     the area healing and three leaf showers 0.2 s apart
//   SpawnHealingRain     40 falling drops and 40 twinkles 0.02 s apart, and
//                        a violet healing column 0.3 s late
//
// The healing column (CHealing) is reached through the catalogue's creator
// slot of that name: the record's position, its scale.x the radius, its
// value the height and a negative start its delay; colours[0] the colour,
// values[0] the size factor, ints[0] the burst limit and values[1] the
// centre cross size.
//
// Main thread only.
#pragma once

#include "effect/effect_resource.h"
#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

#include <cstdint>

namespace efEffect {

class CAreaHealing : public CSkillEffect {
public:
    CAreaHealing(const D3DXVECTOR3& position, float radius, float height, float size_factor, float centre_size);
    void SetPosition(const float* xyz) override;
    void SetParam3(uint32_t alpha) override;
    bool Update(double dt) override;

    static constexpr double kRiseEnd = 7.0 / 15.0;

    EffectResources resources;
    D3DXVECTOR3 position;
    float radius;
    float height;
    float glint_size;
    uint32_t colour = 0x6464C8u;
    uint32_t alpha = 200;
    bool play_sounds = true;
    double burst_timer = 0.0;
    int32_t burst_limit = 6;
    int32_t bursts = 0;
    float centre_size;

private:
    void RisingCross();
};

CAreaHealing* CreateAreaHealing(const D3DXVECTOR3& position, float radius, float height);
CEffect* CreateHealingBlue(const D3DXVECTOR3& position, float radius, float height);
CEffect* CreateHealingViolet(const D3DXVECTOR3& position, float radius, float height);
void SpawnLeafHealing(const D3DXVECTOR3& position, float radius, float height);
void SpawnHealingRain(const D3DXVECTOR3& position, float radius, float height);

}  // namespace efEffect
