// The rotating blow: a whirling blow round a figure's feet.
//
// CRotateBlow (pass 16, draws nothing itself, plays no sound; D the
// duration, r the radius, s the scale):
//   when made       two "effect01" bands (32-segment cylinders, 0.6 s)
//                   widening to 1.2 r and turning 0.3π a second in opposite
//                   senses, opaque at their first ring and faint at their
//                   last; two flat cylinder flashes of 8 s, the second
//                   0.05 s late; a smoke column of 4 s started 0.2 s into
//                   its own timeline
//   every 0.025 s   a flat wind disc (none in the first run) growing from 1
//                   to (0.8 .. 1.7) r, alpha 100 .. 149, lifted 1 + 2 r p
//                   above the feet, p the blow's progress at the tick (the
//                   previous frame's time plus 0.025 per tick, over D)
//   every 0.01 s    while the frame began in the first half of the blow: a
//                   spark streak shooting up, leaning at most 36 degrees (the
//                   leaning ones shorter), alpha 160 .. 239
// It ends in the frame whose time reaches D - 0.3 (in its first run for
// D <= 0.3). A band whose mesh cannot be built stays without a mesh.
// Orange: bands 0xC8C83232, streaks 0xC84146; blue: 0xC83232C8, 0x4641C8.
//
// SpawnRotateBlow (P, s): two "circle_11" rings (3.75 s, the second 0.08 s
// late), a "circle_04" ring (7.5 s), a blue blow of scale s / 3 and radius s
// for 0.9 s, "ef909", "ef933", "ef044", "ef703", "ef061", "ef810" and
// "ef810" again 0.3 s later.
//
// Main thread only.
#pragma once

#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

#include <cstdint>

namespace efEffect {

class CRotateBlow : public CSkillEffect {
public:
    CRotateBlow(const D3DXVECTOR3& position, float scale, float radius, bool blue, double duration);
    bool Update(double dt) override;

    double duration;
    D3DXVECTOR3 position;
    float scale;
    float radius;
    D3DCOLOR colour;
    bool blue;

private:
    void Disc(double progress);
    void Streak();
};

void SpawnRotateBlow(const D3DXVECTOR3& position, float scale);

}  // namespace efEffect
