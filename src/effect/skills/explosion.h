// The coloured ball explosion of the battle screen.
//
// CExplosion (pass 16; size s, the radius every piece scales with) makes
// nothing until its first update, which opens it once: six nested domes
// with scrolling textures (the two black ones of pass 2 scroll the other
// way) grow to s, a flat "circle_18" ring opens to 1.6 s, three flared
// "effect09" cylinders widen and turn, and with a flash strength f above 0
// a "circle_11" flash and a cylinder flash of alpha trunc(255 f) (the
// flash's last ring trunc(60 f)), each held to 0 .. 255, so a strength
// above 1 shows at full alpha instead of wrapping round; with sounds,
// "ef929b", "ef078b" and "ef079". Every update, also the last, makes a
// pair of widening wind rings for each 0.1 s crossed; the first update at
// or after 0.75 s ends it.
//
// Colour sets by variant (c1 the pass-2 wind rings, c2 fourth dome, ground
// ring and flash, c3 fifth dome, cylinders and pass-5 wind rings, c4 third
// dome, c5 sixth dome):
//
//   | variant      | c1         | c2         | c3         | c4         | c5         |
//   |--------------|------------|------------|------------|------------|------------|
//   | 1 orange     | 0x64C89664 | 0xC8C86432 | 0xFAC85032 | 0x64643296 | 0x7DC83232 |
//   | 4 yellow     | 0x64502814 | 0xC8FFD700 | 0xFAC86432 | 0x64969632 | 0x7D3C3C14 |
//   | 5 pink       | 0x64502814 | 0xC8C86496 | 0xFAFFE6B4 | 0x64643296 | 0x7D28143C |
//   | 7 blue       | 0x6428143C | 0xC887CDEB | 0xFA5FBEFF | 0x646464C8 | 0x7D3232C8 |
//   | other green  | 0x64145014 | 0xC864FA14 | 0xFA32C832 | 0x6464F064 | 0x7D3C3C14 |
//
// SpawnExplosion (the record): a flat "circle_11" ring, two flat "ball_03"
// glows and an orange CExplosion of the record's scale with sounds and a
// flash of strength 1. (The overload of effect/skills/smoke.h makes the
// smoky explosion of a colour.)
//
// Main thread only.
#pragma once

#include "effect/catalogue/effect_param.h"
#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

#include <cstdint>

namespace efEffect {

struct ExplosionColours {
    D3DCOLOR c1, c2, c3, c4, c5;
};
ExplosionColours ExplosionColourSet(int32_t variant);
// The alpha byte of a flash strength times `full`, held to 0 .. 255.
uint32_t FlashAlpha(float strength, float full);

class CExplosion : public CSkillEffect {
public:
    CExplosion(const D3DXVECTOR3& position, float size, bool sounds, float flash_strength, int32_t variant);
    bool Update(double dt) override;

    D3DXVECTOR3 position;
    float size;
    bool sounds;
    float flash_strength;
    int32_t variant;
    bool started = false;

private:
    void Open(const ExplosionColours& k);
    void RingPair(const ExplosionColours& k);
};

void SpawnExplosion(const EffectParam& record);

}  // namespace efEffect
