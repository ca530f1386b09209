/*
 * Makes hit bursts at a point by combining shared flashes, explosions, sparks and rings, sized
 * from one scale. The two shear hits run the same recipe with different burst and spark colours.
 * That recipe also leaves a short effect in the table, which sounds when made and shows its flash
 * and spray when first updated. The blast hit stands apart and scales some of its parts up when
 * big.
 */
#include "effect/skills/shear_hit.h"

#include "effect/catalogue/shared_effects.h"
#include "effect/easing.h"
#include "effect/effect_sound.h"
#include "effect/skills/crush.h"
#include "effect/skills/hit_thrust.h"
#include "effect/skills/makers.h"
#include "effect/skills/spawners.h"

namespace efEffect {
namespace shear_hit_detail {

constexpr float kTwoPi = 6.2831855f;

// burst: the explosion bursts' colour; sparks: the spark burst's.
void shear(const D3DXVECTOR3& p, float s, D3DCOLOR burst, D3DCOLOR sparks) {
    static_cast<void>(CreateCylinderFlash(p, 0xFFC86432u, 1.8f * s, 0x3C6464C8u, 1.0f, 0.5));
    static_cast<void>(StartExplode(p, 0.0f, true, burst, 1, false, 0.4, 0.3f * s, 0.3f * s));
    static_cast<void>(StartExplode(p, 0.3f * s, true, burst, 1, false, 0.4, 0.5f * s, 0.3f * s));
    SpawnSparkStreakBurst(p, 0, s);
    SpawnHitSparkBurst(p, sparks, 0.3f, 1.2f * s, 1.0, 0.0);
    // At s = 15 the size passed is 3, and the spray in Update, 8 times that, is 24.
    new CShearHit(p, 0.2f * s);  // left to the table
}

}  // namespace shear_hit_detail

CShearHit::CShearHit(const D3DXVECTOR3& position, float size) : position(position), size(size) {
    for (const char* name : {"ef073", "ef060", "ef061", "ef704", "ef803"}) PlaySE(name, 100, 0.0);
}

// The time step does not matter: the first run makes everything, and returning false ends the
// effect, so nothing is made twice.
bool CShearHit::Update(double) {
    SpawnCriticalFlash(position, size, 0xA0C83232u);
    SpawnSparkSpray(position, 0xFFC83232u, 8.0f * size);
    return false;
}

void SpawnShearHit(const D3DXVECTOR3& position, float scale) {
    shear_hit_detail::shear(position, scale, 0x8CC85032u, 0xC8C86432u);
}

// Only the explosion and spark burst colours differ; the cylinder flash and what CShearHit makes
// keep their red tones.
void SpawnShearHitGreen(const D3DXVECTOR3& position, float scale) {
    shear_hit_detail::shear(position, scale, 0x8C32C832u, 0xC832C832u);
}

void SpawnBlastHit(const D3DXVECTOR3& position, bool big, float scale) {
    const D3DXVECTOR3& p = position;
    const float s = scale;
    // Enlarges only the parts multiplied by k. The rings, the spark burst and the concentrating
    // effects keep their size, and a big hit gets a second concentrating effect instead.
    const float k = big ? 1.2f : 1.0f;
    SpawnHitSparkBurst(p, 0xC8C86432u, 0.1f, 1.2f * s, 1.0, 0.0);
    SpawnShineFlash(p, 0x00C86432u, 2.5f * s * k, 0x00C83232u, 0.2, 0.0);
    SpawnHitSparks(p, 0xF0C83232u, 1.5f * s * k, 16, 0.7f, 0.8, 0.0);
    static_cast<void>(StartConcentrate(p, 0x786464C8u, 5, 0.15, 0.005, 8.0f * s, 0.2f));  // left to the table
    if (big) static_cast<void>(StartConcentrate(p, 0x78C86432u, 5, 0.15, 0.005, 8.0f * s, 0.2f));
    for (int i = 0; i < 20; ++i) {
        const float elevation = shear_hit_detail::kTwoPi * RandomUnitBelowOne();
        const float azimuth = shear_hit_detail::kTwoPi * RandomUnitBelowOne();
        // The distance grows with i in a random direction: sprite 0 sits at the centre and sprite
        // 19 at 0.475 s, which gives a filled cloud rather than a shell.
        const D3DXVECTOR3 offset = static_cast<float>(i) * (s / 40.0f) * SphereDirection(azimuth, elevation);
        const float size = (0.2f + 0.2f * RandomUnit()) * s * k;
        StartExplosionSprite(p + offset, false, size, 0.7, -0.006 * i);
    }
    for (int i = 0; i < 3; ++i)
        static_cast<void>(StartExplode(p, 0.0f, true, 0x8CC85032u, 1, false, 0.7, s * k, 0.3f * s * k));
    for (int i = 0; i < 2; ++i) {
        // The second ring starts 0.08 s late; a ring that was not made is skipped.
        if (CBillboard* ring = CreateBillboard("circle_11", p, 0.4, 2.0f * s, 0x64C83232u, 5); ring && i > 0)
            ring->elapsed = -0.08 * i;
    }
    static_cast<void>(CreateBillboard("circle_04", p, 0.4, 4.0f * s, 0x64FFFFFFu, 5));  // the batcher owns it
    for (const char* name : {"ef073", "ef060", "ef061", "ef704", "ef803", "ef703", "ef078c"}) PlaySE(name, 100, 0.0);
}

}  // namespace efEffect
