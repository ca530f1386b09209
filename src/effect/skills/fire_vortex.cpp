/*
 * Lays out fires, rings, flashes and sounds in one call and leaves their timing to negative
 * elapsed values and sound delays; it keeps no object to steer them. SpawnFireVortex winds two
 * arms of fire in to the centre and sets off a burst there, with the start times divided by speed.
 * SpawnFireVortexRings runs that at speed 2 and adds rings of fires timed to follow the burst.
 */
#include "effect/skills/fire_vortex.h"

#include "effect/billboard.h"
#include "effect/catalogue/shared_effects.h"
#include "effect/easing.h"
#include "effect/effect_sound.h"
#include "effect/skill_effect.h"
#include "effect/skills/burning.h"
#include "effect/skills/makers.h"
#include "effect/tracks.h"

#include "engine/xorshift.h"

#include <cmath>

namespace efEffect {
namespace fire_vortex_detail {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kWholeUV[4] = {0.0f, 0.0f, 1.0f, 1.0f};
const D3DXVECTOR3 kUp(0.0f, 1.0f, 0.0f);
constexpr D3DCOLOR kSmoke = 0xA0C85032u;
constexpr D3DCOLOR kEmber = 0xC8F0321Fu;

void fire(const D3DXVECTOR3& at, float s, bool centre, double delay) {
    auto* made = centre ? new CFire(at, 0.6f, 13.5f, 36, kSmoke, kEmber, 0, 0.04, 1.6, 5.0f * s, 5.0f * s)
                        : new CFire(at, 0.0f, 0.0f, 0, kSmoke, kEmber, 0, 0.04, 0.7, 1.2f * s, 1.5f * s);
    made->elapsed = -delay;  // the table owns it
}

}  // namespace fire_vortex_detail

void SpawnFireVortex(const D3DXVECTOR3& position, float scale, double speed) {
    using namespace fire_vortex_detail;
    const float s = scale;
    const double k = speed;
    // The steps of 2π / 25 add up to two full turns, while the radius falls from 23 s through 16.3
    // s at i = 25 to 0 at i = 50. At speed 1 the last fires start after 2 s, at speed 2 after 1 s.
    // The speed is a divisor and must be above 0.
    for (int i = 0; i <= 50; ++i) {
        const double d = 0.04 * i / k;
        const float theta = 0.25132743f * static_cast<float>(i) + kPi / 2.0f;
        const float r = std::sqrt(1.0f - static_cast<float>(i) / 50.0f) * 23.0f * s;
        const D3DXVECTOR3 o(std::cos(theta) * r, 0.0f, std::sin(theta) * r);
        // The last step has closed the spiral: both its fires stand on the centre.
        const bool centre = i == 50;
        fire(centre ? position : position + o, s, centre, d);
        fire(centre ? position : position - o, s, centre, d);
    }
    // The delay 2 / k equals d at i = 50, so these sounds start with the centre fires; a change to
    // one needs the other.
    for (const char* name : {"ef063", "ef064", "ef704", "ef703", "ef077b", "ef078b", "ef929b", "ef082"})
        PlaySE(name, 100, 2.0 / k);
    for (int i = 0; i < 20; ++i) {
        const float size = (9.0f + 3.0f * RandomUnit()) * s;
        const float h = (0.5f + 2.5f * RandomUnit()) * s;
        BillboardParam param;
        SetBillboardParam(&param, position + D3DXVECTOR3(0.0f, h, 0.0f), D3DXVECTOR2(size, size), 0x64C85032u,
                          kWholeUV, kTwoPi * RandomUnit());
        auto* ring = static_cast<CPrimitive*>(
            AddPiece(new CPrimitive(param, 5, true, kUp, 0.7), "wind_00",
                     {{kTrackHalfSize, TrackLerp2, EaseSqrt, {3.0f * size, 3.0f * size}}}, true));
        if (!ring) continue;
        const float sigma = (dunvel::xor128_global().next() & 1u) ? 1.0f : -1.0f;
        SetTrack(ring->tracks[kTrackRotation],
                 {kTrackRotation, TrackLerp1, EaseLinear, {sigma * (0.5f + 0.5f * RandomUnit())}});
        SetTrack(ring->tracks[kTrackAlpha], {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.2f}, {0.6f}});
        // The rings start scattered over 2.0 to 2.2 s at speed 1, between the centre fires and the
        // first flash.
        ring->elapsed = -(2.0 + 0.2 * EffectRandom()) / k;
    }
    const D3DXVECTOR3 top = position + D3DXVECTOR3(0.0f, 3.0f * s, 0.0f);
    for (int j = 0; j < 3; ++j)
        if (CEffectModel* flash = CreateCylinderFlash(top, 0xC8C85032u, 32.0f * s, 0xC8C86432u, 0.3f, 0.5))
            flash->elapsed = -(2.2 + 0.05 * j) / k;
    for (const D3DCOLOR colour : {0x78FFFFFFu, 0x78C85032u})
        if (CEffect* fountain = StartConcentrate(top, colour, 5, 0.15, 0.005, 24.0f * s, 0.2f))
            fountain->elapsed = -2.2 / k;
    for (int m = 0; m < 2; ++m)
        for (const char* name : {"ef077", "ef147", "ef148"}) PlaySE(name, 100, 0.8 * m / k);
}

void SpawnFireVortexRings(const D3DXVECTOR3& position, float scale) {
    using namespace fire_vortex_detail;
    const float s = scale;
    SpawnFireVortex(position, s, 2.0);
    for (int j = 0; j < 3; ++j) {
        const float radius = 6.0f * static_cast<float>(j + 1) * s;
        for (int m = 0; m < 8; ++m) {
            // The middle ring is turned by 22.5 degrees, half the spacing of 45, so its fires
            // stand in the gaps of its neighbours.
            const float theta = static_cast<float>(m) * kPi / 4.0f + (j % 2 == 1 ? kPi / 8.0f : 0.0f);
            const D3DXVECTOR3 at = position + D3DXVECTOR3(std::cos(theta) * radius, 0.0f, std::sin(theta) * radius);
            auto* made = new CFire(at, 0.0f, 0.0f, 24, kSmoke, kEmber, 0, 0.04, 0.8, 2.4f * s, 3.0f * s);
            // The rings at 6 s, 12 s and 18 s start after 1.35, 1.5 and 1.65 s. At speed 2 the
            // first flash comes at 1.1 s, so the fire spreads outwards after it.
            made->elapsed = -(0.15 * (j + 1) + 1.2);  // the table owns it
        }
    }
    // At speed 2 the centre fires start at 1.0 s, the moment used here.
    PlaySE("ef078b", 100, 1.0);
    PlaySE("ef079", 100, 1.0);
}

}  // namespace efEffect
