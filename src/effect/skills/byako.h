// Byako beams: a glowing head that flies straight from a start point to an
// end point in a fixed flight time, trailing a tapering "beam_00" ribbon
// (a CEffectBeam of its own in the effect table) and shedding falling
// "ball_02" motes, at most one a frame and only in frames that cross a
// multiple of 1/45 s.
//
//   CByako          pass 16; the first Update makes the beam (retried
//                   next frame while it cannot be made) with the "par01"
//                   head glow attached to it; every frame the head moves
//                   and is pushed as the newest trail point; in the frame
//                   it arrives the end point is pushed, the glow fades out
//                   over the fade time and the head ends (the beam and
//                   glow run on by themselves). A flight time of 0 or less
//                   arrives in the first run.
//   SpawnByakoRain  429  thirty strikes 0.075 s apart at random points
//                   within 20 of P: a ground glow, one second later two
//                   beams dropping onto it (and, for even strikes, "ef044",
//                   "ef082", "ef933"), 0.1 s after that an orange explosion
//   SpawnByakoShot  400  sparks and shine flashes at P, two beams from P to
//                   the target in the flight time and a circle flash at the
//                   target when they arrive
//
// Main thread only.
#pragma once

#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

#include <cstdint>

class CEffectBeam;

namespace efEffect {

struct ByakoColours {
    D3DCOLOR beam;
    D3DCOLOR glow;
    D3DCOLOR mote;  // its alpha is drawn per mote
};
// Variants 1, 4, 5 and 7 have their own; any other is green.
ByakoColours ByakoColourSet(int32_t variant);

// Stands in for a beam allocation that fails (tests): while set, the first
// run asks it and makes no beam when it answers false.
using ByakoBeamGateFunction = bool (*)();
ByakoBeamGateFunction& ByakoBeamGate();

class CByako final : public CSkillEffect {
public:
    // Registered in place, started after `start_delay`; the head at the start.
    CByako(const D3DXVECTOR3& start, const D3DXVECTOR3& end, double fade_time, double flight_time, float size,
           int32_t variant, double start_delay);
    bool Update(double dt) override;

    bool arrived = false;
    double fade_time;
    double flight_time;
    D3DXVECTOR3 head;
    D3DXVECTOR3 start;
    D3DXVECTOR3 end;
    float size;
    int32_t variant;
    CEffectBeam* beam = nullptr;  // the table's, not this effect's

private:
    bool MakeBeam(const ByakoColours& colours);
    void Mote(const ByakoColours& colours);
};

void SpawnByakoRain(const D3DXVECTOR3& position, float scale);
void SpawnByakoShot(const D3DXVECTOR3& position, const D3DXVECTOR3& target, float scale, int32_t variant,
                    double flight_time);

}  // namespace efEffect
