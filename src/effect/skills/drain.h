// Drain beams: a glowing head that leaves a source in a random, upward
// leaning direction, curves round onto a receiver within its first second
// and trails a tapering ribbon and falling motes; and the columns of rising
// motes the same skills raise at a point.
//
//   CDrain                    pass 16; creates its CEffectBeam ("beam_00",
//                             width 1.12 size, points living the trail time
//                             0.3 s, tapering by age) and the head glow
//                             ("par01", attached to the beam) in its first
//                             run, retrying next frame when the beam cannot
//                             be made; a point per 1/60 s and a "ball_02"
//                             mote per 1/45 s of scaled time, at most one
//                             each a frame; ends in the frame it arrives
//                             (distance at most 60·dt), the beam and its
//                             glow fading out on their own afterwards
//   SpawnDrainBlue / Purple   3 heads 0.1 s apart, "ef048" each, "ef104"
//   SpawnDrain*Delayed        3 heads from the delay, "ef048" each,
//                             "ef098" and "ef103" at the delay
//   SpawnDrainFromOffset      6 purple heads at half size and twice the
//                             time scale from the record's position moved
//                             by (heading·value, value2, 0) to the position
//   SpawnRisingMotes          120 "ball_02" motes rising off a disc, 0.01 s
//                             apart, at 0.6 of the squared alpha; "ef077b"
//
// A source equal to the receiver arrives in the first run: the beam keeps
// its one point and fades.
//
// Main thread only.
#pragma once

#include "effect/catalogue/effect_param.h"
#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

#include <cstdint>

class CEffectBeam;

namespace efEffect {

struct DrainColours {
    D3DCOLOR beam;
    D3DCOLOR glow;
    D3DCOLOR mote;
};
inline constexpr DrainColours kDrainBlue{0xC82828B4u, 0x78283CFFu, 0xA05050B4u};
inline constexpr DrainColours kDrainPurple{0xC8B428B4u, 0x78FF3CFFu, 0xA0B450B4u};
inline constexpr DrainColours kDrainGreen{0xC828B428u, 0x7828FF3Cu, 0xA050B450u};

class CDrain final : public CSkillEffect {
public:
    // Registered; the launch direction is drawn here.
    CDrain(const D3DXVECTOR3& source, const D3DXVECTOR3& receiver, float size, double time_scale,
           const DrainColours& colours, bool blue, double start_delay);
    bool Update(double dt) override;

    bool arrived = false;
    double trail_time = 0.3;
    D3DXVECTOR3 head;
    D3DXVECTOR3 receiver;
    D3DXVECTOR3 launch;
    float size;
    bool blue;
    // The trail: an effect of its own in the table, which outlives the head.
    CEffectBeam* beam = nullptr;
    double time_scale;
    D3DCOLOR beam_colour;
    D3DCOLOR glow_colour;
    D3DCOLOR mote_colour;
    // The head glow, held by the beam.
    CBillboard* glow = nullptr;

private:
    bool Start();
    void Mote();
    bool BeamAlive() const;
};

// Stands in for an allocator that fails (tests): while set and answering
// false, a head's beam cannot be made.
using DrainBeamGateFunction = bool (*)();
DrainBeamGateFunction& DrainBeamGate();

void SpawnDrainBlue(const D3DXVECTOR3& source, const D3DXVECTOR3& receiver, float scale);
void SpawnDrainPurple(const D3DXVECTOR3& source, const D3DXVECTOR3& receiver, float scale);
void SpawnDrainBlueDelayed(const D3DXVECTOR3& source, const D3DXVECTOR3& receiver, float scale, double delay);
void SpawnDrainPurpleDelayed(const D3DXVECTOR3& source, const D3DXVECTOR3& receiver, float scale, double delay);
void SpawnDrainGreenDelayed(const D3DXVECTOR3& source, const D3DXVECTOR3& receiver, float scale, double delay);
void SpawnDrainFromOffset(const EffectParam& record);

void SpawnRisingMotes(const D3DXVECTOR3& position, int32_t colour, float scale, int32_t pass);
void SpawnRisingMotesPurple(const D3DXVECTOR3& position, float scale);

}  // namespace efEffect
