// The signs the battle shows on a unit struck by a bad status: poison
// smoke and bubbles, the blinding smoke bursts, the failed item's smoke, a
// whirlwind of wind wisps and the falling streaks of a lowered ability.
//
// CBatPoison (pass 16): a 0.04 s tick clock; each tick before 0.6 s wells
// up a smoke trio round the unit, each tick from 0.6 s on lets a "bubble_00"
// sprite (four cells in a second, then the fourth held) rise on the
// caller's bubble pass. The phase is chosen by the frame's elapsed time, so
// a frame reaching 0.6 s makes bubbles for all its ticks. It ends in the
// first frame reaching 1.2 s (that frame's ticks still made).
//
//   SpawnBallFountain      30 "ball_02" glows 0.01 s apart after the delay,
//                          rising and widening, starting at 0.6 of the
//                          colour's alpha and brightening to all of it
//   SpawnPoisonCloud       a green CBatPoison, "ef072", "ef807z"
//   SpawnPoisonCloudBurst  the cloud, a fountain of 0.6 scale, "ef098"
//   SpawnPoisonCloudLarge  the cloud and fountain at k = 0.6 scale + 2, a
//                          CSmoke's last 0.2 s, "ef098" (asked twice)
//   SpawnPoisonStrike      a slash burst, sparks timed by its middle burst,
//                          "sb020", "sb023", then the large cloud
//   SpawnDarkPoisonCloud   a black cloud (pass 2) under a red one, 7 sounds
//   SpawnSmokeBillow       one "smoke_00" puff thrown sideways and rising
//   SpawnSmokeVortex       200 steps of four billows spiralling in, in the
//                          plane facing the camera: step f shows D·f s late
//                          (outermost first), then two dark clouds at D
//
// CBatBlind (the catalogue's own class, effect/catalogue/catalogue_effects.h)
// bursts at its first run and in every frame crossing a 0.1 s mark, at most
// once a frame, and ends with the tenth burst: a smoke-only
// SpawnBubblesAndSmoke.
// CBatFailItem plays "ef072", "ef103", "ef098" in the frame crossing 0.01 s
// and wells up the poison smoke every 0.02 s until 1.2 s.
//
//   SpawnBubblesAndSmoke   n bubbles from the centre outwards (bubble i
//                          0.02 i s late; n <= 0: none), a smoke puff and
//                          four CSmoke started 0.4 s in
//   SpawnBubbleCloud       60 green bubbles and smoke, four sounds
//   SpawnWhirlWisp         one "wind_00" wisp orbiting at four turns a
//                          second, mirrored at random; false when refused
//   SpawnWhirlwindColumn   60 pairs of wisps up a spindle, three sounds
//
// CDowner (pass 16): "ef064", "ef098" at once, then one "ball_02" streak
// (pass 2) per 0.015 s tick falling and slanting inwards round the
// position, standing along its path; ends with the sixtieth (a refused
// streak counts). SetPosition moves the streaks still to come.
//   SpawnStatDownRed, SpawnStatDownOrange  a red or orange CDowner
//   SpawnCrossFall         40 still "cross_01" twinkles, each lower and
//                          0.02 s later, then a blue CDowner
//
// Every spawner keeps nothing; a refused piece gets no texture, tracks,
// delay or further draws.
//
// Main thread only.
#pragma once

#include "effect/effect_resource.h"
#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

#include <cstdint>

namespace efEffect {

class CBatPoison : public CSkillEffect {
public:
    CBatPoison(const D3DXVECTOR3& position, float size_scale, float height_factor, D3DCOLOR smoke_colour,
               D3DCOLOR bubble_colour, int32_t bubble_pass);
    bool Update(double dt) override;

    static constexpr double kTick = 0.04;
    static constexpr double kBubblesFrom = 0.6;
    static constexpr double kEnd = 1.2;

    EffectResources resources;
    D3DXVECTOR3 position;
    float size_scale;
    float height_factor;
    D3DCOLOR smoke_colour;
    D3DCOLOR bubble_colour;
    int32_t bubble_pass;
};

class CBatFailItem : public CSkillEffect {
public:
    CBatFailItem(const D3DXVECTOR3& position, float size_scale, float height_factor, D3DCOLOR smoke_colour,
                 D3DCOLOR second_colour);
    bool Update(double dt) override;

    D3DXVECTOR3 position;
    float size_scale;
    float height_factor;
    D3DCOLOR smoke_colour;
    D3DCOLOR second_colour;  // kept for its callers; the smoke does not use it
    int32_t pass_value = 5;
};

class CDowner : public CSkillEffect {
public:
    CDowner(const D3DXVECTOR3& position, float height_unit, float spread_unit, D3DCOLOR colour);
    void SetPosition(const float* xyz) override;
    bool Update(double dt) override;

    static constexpr int32_t kStreaks = 60;

    D3DXVECTOR3 position;
    float height_unit;
    float spread_unit;
    D3DCOLOR colour;
    int32_t streaks = 0;
};

// The smoke of one poison tick round `position` (size s, height h): the
// trio CBatPoison and CBatFailItem well up.
void SpawnPoisonSmoke(const D3DXVECTOR3& position, float s, float h, D3DCOLOR colour);

void SpawnBallFountain(const D3DXVECTOR3& position, D3DCOLOR colour, float scale, int32_t pass, double delay);
void SpawnPoisonCloud(const D3DXVECTOR3& position, float scale);
void SpawnPoisonCloudBurst(const D3DXVECTOR3& position, float scale);
void SpawnPoisonCloudLarge(const D3DXVECTOR3& position, float scale);
void SpawnPoisonStrike(const D3DXVECTOR3& position, float scale);
void SpawnDarkPoisonCloud(const D3DXVECTOR3& position, float scale);
CBillboard* SpawnSmokeBillow(const D3DXVECTOR3& position, D3DCOLOR colour, float size, float spread, int32_t pass,
                             double lifetime, double start);
void SpawnSmokeVortex(const D3DXVECTOR3& position, float scale, float radius, float sweep, double delay);

void SpawnBubblesAndSmoke(const D3DXVECTOR3& position, D3DCOLOR colour, float scale, int32_t bubbles);
void SpawnBubbleCloud(const D3DXVECTOR3& position, float scale);
bool SpawnWhirlWisp(const D3DXVECTOR3& position, float start_size, float end_size, float orbit_radius,
                    float start_azimuth, double lifetime, double delay);
void SpawnWhirlwindColumn(const D3DXVECTOR3& position, float scale, float height, double delay);

void SpawnStatDownRed(const D3DXVECTOR3& position, float scale);
void SpawnStatDownOrange(const D3DXVECTOR3& position, float scale);
void SpawnCrossFall(const D3DXVECTOR3& position, float scale);

}  // namespace efEffect
