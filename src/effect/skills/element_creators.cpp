/*
 * Connects the catalogue's wind, fire and ice slots to the code that makes those effects.
 * RegisterElementCreators stores three makers, and a maker picks the effect by its slot, then by
 * the record's number where several rows share a slot; MakeIce passes glaciations on to
 * MakeGlaciation. Some cases return the new effect, others call a spawner and return null. The one
 * thing remembered between calls is the position in the spike row of effect 488, kept by
 * SpikeRowCall.
 */
#include "effect/skills/element_creators.h"

#include "effect/catalogue/effect_creators.h"
#include "effect/easing.h"
#include "effect/skills/fire.h"
#include "effect/skills/flames.h"
#include "effect/skills/glaciation.h"
#include "effect/skills/ice.h"
#include "effect/skills/ice_rows.h"
#include "effect/skills/wind.h"

#include "engine/graphic_services.h"

#include <algorithm>
#include <cmath>

namespace efEffect {
namespace element_creators_detail {

constexpr float kPi = 3.1415927f;

float S(const EffectParam& record) { return record.scale.x; }
// Zero means the row gave nothing, here and in the float version below, so the fallback also
// replaces a colour of 0 or a value of 0.0 that was meant.
D3DCOLOR Or(D3DCOLOR value, D3DCOLOR fallback) { return value != 0 ? value : fallback; }
float Or(float value, float fallback) { return value != 0.0f ? value : fallback; }

CEffect* MakeWind(EffectCreator which, const EffectParam& record, const EffectCreatorArgs&) {
    switch (which) {
        // The size is fixed; the record's scale is not read for this one.
        case EffectCreator::CTornado: return new CTornado(record.position, 10.8f, 36.0f);
        case EffectCreator::CMoveTornado:
            return new CMoveTornado(record.position, 0.0f, 2.25f * S(record), 5.0, record.start);
        default:
            // One slot serves four rows, and the number tells the ringed kind from the plain one.
            // A number outside the known rows gets the plain wind.
            return record.number == 58 || record.number == 340 ? CreateWindSonicWithRings(record.position, S(record))
                                                               : CreateWindSonic(record.position, S(record));
    }
}

CEffect* MakeFire(EffectCreator which, const EffectParam& record, const EffectCreatorArgs& args) {
    // The fallback colour reaches the ground flame, fire ball, second fire breath and burst. The
    // numbered shots below carry their own colours and ignore it.
    const D3DCOLOR colour = Or(args.colours[0], 0xC8C85032u);
    const float v1 = record.value.AsFloat();
    switch (which) {
        case EffectCreator::CGroundFlame: return CreateGroundFlame(record, colour, record.number == 143 ? 1 : 0);
        case EffectCreator::CFireBall:
            // Heading, v1 and start sit in a different order here than in CFireBreath2 below. They
            // are plain numbers that convert silently, so a swap would still compile.
            return new CFireBall(record.position, colour, record.rotation.x, v1, record.start, S(record));
        case EffectCreator::CFireBreath2:
            return new CFireBreath2(record.position, colour, v1, record.start, record.rotation.x, S(record));
        case EffectCreator::CRotateFireBall: return new CRotateFireBall(record.position, v1, record.start, S(record));
        case EffectCreator::CFireBreath:
            CreateFireBreath(record.position, record.target, S(record), record.variant, v1);
            return nullptr;
        case EffectCreator::CFireBurst: return CreateFireBurst(record, colour);
        case EffectCreator::Recipe96: return LaunchOrangeFireShoot(record);
        case EffectCreator::Recipe114: return LaunchFireShoot(record, 0xC86464C8u, 1, 0);
        case EffectCreator::Recipe115: return LaunchFireShoot(record, 0xC8969632u, 1, 0);
        case EffectCreator::Recipe116: return LaunchFireShoot(record, 0xC8C85032u, 1, 1);
        case EffectCreator::Recipe117: return LaunchFireShoot(record, 0xC8643296u, 1, 0);
        // Also catches a fire slot that is registered without a case of its own.
        default: return LaunchFireShoot(record, 0xC8C85032u, 0, 0);  // Recipe158
    }
}

CEffect* MakeGlaciation(const EffectParam& record) {
    const D3DXVECTOR3& p = record.position;
    switch (record.number) {
        case 101: {
            // Effect 101 is placed by the camera: x and y come from the point it looks at when the
            // effect is made, 8 units lower, and the record supplies just z, less 1. A scale of 10
            // gives a size of 1.3.
            const D3DXVECTOR3& look_at = dunvel::graphic_services::d3d().at;
            const D3DXVECTOR3 at(look_at.x, look_at.y - 8.0f, p.z - 1.0f);
            return new CGlaciation(&at, 1.3, 0.0, S(record) * 1.3f / 10.0f);
        }
        case 146:
        case 147: SpawnGlaciation(record); return nullptr;
        case 338: return new CGlaciation(&p, 1.3, 0.0, S(record) / 5.0f);
        case 564: return new CGlaciation(&p, 0.6, 0.0, 0.5f);
        // The one glaciation here with a third argument of 1.0, which holds it back a second; the
        // others pass 0.
        case 665: return new CGlaciation(&p, 1.3, 1.0, 1.3f * S(record));
        default: return new CGlaciation(&p, 0.6, 0.0, 1.0f);  // 49 and the composites
    }
}

// The five free spikes of effect 488: offset, tilt, size.
constexpr struct {
    float x, z, tilt, size;
} kSpikeRow[5] = {{0.0f, 0.0f, 0.0f, 0.55f},
                  {-1.0f, -1.0f, -0.15f, 0.4f},
                  {1.0f, -1.0f, 0.15f, 0.4f},
                  {-2.0f, 0.0f, -0.3f, 0.35f},
                  {2.0f, 0.0f, 0.3f, 0.35f}};

// Hands out a reference, so MakeIce can both read and advance the counter. It must stay within
// 0..4 because it indexes kSpikeRow directly.
int& SpikeRowCall() {
    static int call = 0;
    return call;
}

CEffect* MakeIce(EffectCreator which, const EffectParam& record, const EffectCreatorArgs& args) {
    const D3DXVECTOR3& p = record.position;
    const float s = S(record);
    switch (which) {
        case EffectCreator::CIceNeedle: return CreateIceNeedle(record);
        case EffectCreator::CIceSpecial: return CreateIceSpecial(record);
        case EffectCreator::CGlaciation: return MakeGlaciation(record);
        case EffectCreator::CIce: {
            // Numbers 535, 536 and 537 become 0, 1 and 2; 536 gives size 0.6 and spacing 5.5. The
            // clamp sends any other number to the nearer end instead of extrapolating the size.
            const int k = std::clamp(record.number - 535, 0, 2);
            SpawnIce(&p, record.rotation.x, 0.45f + 0.15f * static_cast<float>(k), 4.5f + static_cast<float>(k));
            return nullptr;
        }
        case EffectCreator::Recipe336: SpawnIceCluster(&p, 5, 0, s); return nullptr;
        case EffectCreator::Recipe337: SpawnIceCluster(&p, 9, 1, s); return nullptr;
        case EffectCreator::Recipe663: SpawnIceFall(&p, 0, s); return nullptr;
        case EffectCreator::Recipe664: SpawnIceFall(&p, 1, s); return nullptr;
        case EffectCreator::Recipe665: {
            const float b = RandomUnit() * 6.2831855f;
            // The square root spreads the points evenly over the disc's area; without it they
            // would crowd the centre. A draw of 0.25 lands at half the radius, 9 s. Angle and
            // radius are drawn in separate statements, which fixes the order of the two draws.
            const D3DXVECTOR3 at = p + D3DXVECTOR3(std::cos(b), 0.0f, std::sin(b)) * 18.0f * s * std::sqrt(RandomUnit());
            SpawnIceFall(&at, 0, 2.0f * s);
            return nullptr;
        }
        case EffectCreator::Recipe682: SpawnIceBurst(&p, s); return nullptr;
        case EffectCreator::Recipe488: {
            // The row is picked before the counter moves on, and the reference points into the
            // constant table, so advancing the counter does not change the spike.
            const auto& spike = kSpikeRow[SpikeRowCall()];
            // Wraps after the fifth spike, so the row must ask in whole runs of five for its next
            // run to begin with the middle spike.
            SpikeRowCall() = (SpikeRowCall() + 1) % 5;
            const D3DXVECTOR3 foot = p + D3DXVECTOR3(spike.x, 0.0f, spike.z);
            const D3DXVECTOR3 tilt(spike.tilt, 0.0f, 0.0f);
            return SpawnIceSpike(&foot, &tilt, spike.size);
        }
        default: {  // SpawnHealCross
            // This spawner wants a positive delay, so the sign is turned here: a start of -0.5
            // becomes 0.5. The wind and fire constructors above take the start unchanged.
            const double delay = record.start < 0.0 ? -record.start : 0.0;
            // The size falls back to the record's scale, while colour, lifetime and rotation fall
            // back to fixed values.
            SpawnHealCross(&p, Or(args.colours[0], 0xFF6464C8u), Or(args.values[0], 1.5f), Or(args.values[1], s),
                           Or(args.values[2], kPi / 4.0f), delay);
            return nullptr;
        }
    }
}

}  // namespace element_creators_detail

// The defaults of the makers are real effects: MakeWind ends in a sonic wind, MakeFire in the shot
// of Recipe158, MakeIce in the heal cross. A slot added to a list without its own case would
// produce one of those.
void RegisterElementCreators() {
    using namespace element_creators_detail;
    for (const EffectCreator which : {EffectCreator::CTornado, EffectCreator::CMoveTornado, EffectCreator::CWindSonic})
        static_cast<void>(SetEffectCreator(which, MakeWind));
    for (const EffectCreator which :
         {EffectCreator::CGroundFlame, EffectCreator::CFireBall, EffectCreator::CFireBreath2,
          EffectCreator::CRotateFireBall, EffectCreator::CFireBreath, EffectCreator::CFireBurst,
          EffectCreator::Recipe96, EffectCreator::Recipe114, EffectCreator::Recipe115, EffectCreator::Recipe116,
          EffectCreator::Recipe117, EffectCreator::Recipe158})
        static_cast<void>(SetEffectCreator(which, MakeFire));
    for (const EffectCreator which :
         {EffectCreator::CIceNeedle, EffectCreator::CIceSpecial, EffectCreator::CGlaciation, EffectCreator::CIce,
          EffectCreator::Recipe336, EffectCreator::Recipe337, EffectCreator::Recipe663, EffectCreator::Recipe664,
          EffectCreator::Recipe665, EffectCreator::Recipe682, EffectCreator::Recipe488, EffectCreator::SpawnHealCross})
        static_cast<void>(SetEffectCreator(which, MakeIce));
}

}  // namespace efEffect
