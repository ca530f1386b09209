// The rising column: for 0.3 s a burst stacks turning "effect09" cylinder
// shells that collapse towards the ground (one every 0.05 s) and sprays
// "ball_02" streaks from a ring round its base (one every 0.005 s), ending in
// the frame that counts the 60th streak, the rest of that frame's ticks left
// unmade. Pieces are placed from the current position, so SetPosition moves
// only the later ones.
//
// CUpper (pass 16; the sounds "ef064", "ef109", "ef802" at construction when
// asked, never at the end of a start delay):
//   column  12 segments, radius 1.5 at the top ring and 1.0 at the bottom,
//           scale (0.7 s, 4 s·h, 0.7 s) to (s, 0, s), a ninth of a right
//           angle of turn, transparent at the top, alpha 80 % of the colour's
//   streak  a flat quad (0.6 w, 2 w), w = (0.4 + 0.4 u)·s, flying from
//           radius r·s out to 1.25 r·s and up by (1 + 0.5 u)·s·h, stretched
//           along its flight and turned to the camera
// A height scale h of 0 counts as 1. A black colour in piece pass 5 takes
// the next colour of a seven-colour cycle for each piece (alpha kept);
// columns and streaks walk their own index, shared by every column effect
// alive, so two columns interleave through the cycle.
//
// The presets: CreateUpperOrange / Red / White (one column, sounds on, pass
// 5) and SpawnUpperWavesOrange / Red (three waves 0.3 s apart of a dark and
// a coloured column in pass 2, sounds off, their own sounds played once).
//
// Main thread only.
#pragma once

#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

#include <cstdint>

namespace efEffect {

// The two process-wide cycle indices (0 .. 6).
struct UpperCycle {
    int column = 0;
    int streak = 0;
};
UpperCycle& GetUpperCycle();
// The cycle's RGB values in order.
D3DCOLOR UpperCycleColour(int index);

class CUpper : public CSkillEffect {
public:
    CUpper(const D3DXVECTOR3& position, D3DCOLOR colour, float height_scale, bool play_sounds, int32_t piece_pass,
           float size);
    void SetPosition(const float* xyz) override;
    bool Update(double dt) override;

    static constexpr int kStreakLimit = 60;

    D3DXVECTOR3 position;
    float size;
    D3DCOLOR colour;
    int32_t particle_count = 0;
    float height_scale;
    int32_t piece_pass;

private:
    D3DCOLOR Cycled(int& index) const;
    void Column();
    void Streak();
};

void CreateUpperOrange(const D3DXVECTOR3& position, float size);
void CreateUpperRed(const D3DXVECTOR3& position, float size);
void CreateUpperWhite(const D3DXVECTOR3& position, float size);
void SpawnUpperWavesOrange(const D3DXVECTOR3& position, float size);
void SpawnUpperWavesRed(const D3DXVECTOR3& position, float size);

}  // namespace efEffect
