// Fire shots, fire balls, fire breath and fire burst.
//
// One projectile scheme carries them: an invisible guide quad that the
// effect keeps and advances (it carries the path and the screen
// rectangle, the middle 60 % of it), a "smoke" after-image quad on the same
// path handed to its batcher, and a smoke puff at the guide every 0.025 s.
//
//   CFireShoot      straight or arcing (landing at y = 0 with an arc) over
//                   its flight time: 20 units in 1 s when given 0 and 0;
//                   with ground flames two rows (flame colour 0xC8643296,
//                   three flames each) start 0.1 s before it lands and keep
//                   it alive until they end
//   CFireBall       20 units a second along its direction to y = 0, for at
//                   most 1 s (20 units): a direction that never comes down
//                   (or only after that) stops there
//   CFireBreath2    the same along the angle -π a (mirrored for a negative side)
//   CRotateFireBall one turn in 3 s in the x-y plane round its start, the
//                   radius growing to 5 × size; the sign of a sets the sense
//   CFireBreath     (effect/catalogue/catalogue_effects.h) a stream of breath
//                   smoke from start to end at 100 units a second
//   CFireBurst      falls to the ground (flight |h / 18|), bursts into eight
//                   balls (30 units in 1.5 s, the fan turned by π/8 half the
//                   time) with a cylinder flash; ends when they have
//
// The catalogue's numbers: 96 and 142 LaunchOrangeFireShoot; 114, 115 and
// 117 LaunchFireShoot arcing in 0xC86464C8, 0xC8969632 and 0xC8643296; 116
// arcing in 0xC8C85032 with ground flames; 158 straight in 0xC8C85032.
//
// Main thread only.
#pragma once

#include "effect/catalogue/effect_param.h"
#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace efEffect {

// The guide, the after-image trail and the position track they share.
std::unique_ptr<CBillboard> MakeFirePair(const D3DXVECTOR3& start, double flight, float size, D3DCOLOR colour,
                                         const PieceTrack& path);

// The fields the projectile classes share.
class CFireProjectile : public CSkillEffect {
public:
    void GetScreenRects(std::vector<EffectScreenRect>* rects) override;

    double flight = 1.0;
    D3DXVECTOR3 start;
    D3DXVECTOR3 end;
    float size;
    D3DCOLOR colour;
    std::unique_ptr<CBillboard> guide;

protected:
    CFireProjectile(const D3DXVECTOR3& start, float size, D3DCOLOR colour, double start_elapsed);
};

// The update of the balls that fly until their guide ends: the guide, then
// a smoke puff (depth test off) at it every 0.025 s.
bool UpdateFireBall(CFireProjectile& ball, double dt);

class CFireShoot : public CFireProjectile {
public:
    CFireShoot(const D3DXVECTOR3& position, D3DCOLOR colour, float distance, double flight, float arc_height,
               uint8_t ground_flames, double start_elapsed, float angle_factor, float size);
    bool Update(double dt) override;
    void GetScreenRects(std::vector<EffectScreenRect>* rects) override;

    std::vector<std::unique_ptr<CEffect>> children;
};

class CFireBall : public CFireProjectile {
public:
    CFireBall(const D3DXVECTOR3& position, D3DCOLOR colour, float x, float y, double start_elapsed, float size);
    bool Update(double dt) override;
};

class CFireBreath2 : public CFireProjectile {
public:
    CFireBreath2(const D3DXVECTOR3& position, D3DCOLOR colour, float angle_factor, double start_elapsed, float side,
                 float size);
    bool Update(double dt) override;
};

class CRotateFireBall : public CFireProjectile {
public:
    CRotateFireBall(const D3DXVECTOR3& position, float angle_factor, double start_elapsed, float size);
    bool Update(double dt) override;
};

class CFireBurst : public CSkillEffect {
public:
    CFireBurst(const EffectParam& record, D3DCOLOR colour);
    bool Update(double dt) override;
    void GetScreenRects(std::vector<EffectScreenRect>* rects) override;

    D3DXVECTOR3 position;
    float scale;
    D3DCOLOR colour;
    float angle;
    std::unique_ptr<CBillboard> falling;
    std::vector<std::unique_ptr<CBillboard>> balls;

private:
    void Burst();
};

// Muzzle smoke, then a registered CFireShoot.
CFireShoot* LaunchFireShoot(const EffectParam& record, D3DCOLOR colour, uint8_t arc, uint8_t ground_flames);
CFireShoot* LaunchOrangeFireShoot(const EffectParam& record);
// Five directions 18° apart, each with max(1, duration / 0.2) streams 0.2 s apart.
void CreateFireBreath(const D3DXVECTOR3& origin, const D3DXVECTOR3& target, float size, int32_t variant,
                      double duration);
D3DCOLOR FireBreathColour(int32_t variant);
CFireBurst* CreateFireBurst(const EffectParam& record, D3DCOLOR colour);
// A projectile pair along the angle; answers its guide for the caller to keep.
std::unique_ptr<CBillboard> LaunchBurstBall(const D3DXVECTOR3& start, D3DCOLOR colour, float angle, float length,
                                            double flight, float size);

}  // namespace efEffect
