/*
 * Turns catalogue records into running skill effects. RegisterGalaxyCreators hands four adapter
 * functions to the creator table, and an adapter called with a record unpacks its position, target
 * and scale.x and starts the matching effect. The adapters answer null because they keep no
 * pointer to what they start. The only state that lasts between calls is the per-number counter in
 * repeat_index, which lets a row that repeats one step spread its calls around a ring.
 */
#include "effect/skills/galaxy_creators.h"

#include "effect/catalogue/effect_creators.h"
#include "effect/skills/curse_rain.h"
#include "effect/skills/fire_spear.h"
#include "effect/skills/galaxy_ball.h"
#include "effect/skills/vorin.h"

#include <cmath>
#include <map>

namespace efEffect {
namespace galaxy_creators_detail {

constexpr float kThirdPi = 1.0471976f;

// A row that repeats one step calls it with the same record each time: the
// i-th call of a run of `count` (counted per number, round again after the
// last) tells the calls apart.
int repeat_index(int32_t number, int count) {
    // A number seen for the first time starts at 0, since the map creates its entry zeroed. The
    // counter outlives the cast: with count 7 the calls answer 0 to 6 and then 0 again, so a row
    // has to make its full run of calls or the next run begins part-way round.
    static std::map<int32_t, int> next;
    int& i = next[number];
    const int index = i % count;
    i = (index + 1) % count;
    return index;
}

// Call i's place on the ring of radius k about the target, at `height`.
D3DXVECTOR3 ring_point(const EffectParam& record, int i, float height) {
    // Sixty degrees per call: i = 1 lands at (x + 0.5 k, z + 0.87 k), and six calls close the
    // ring. The target's own y is ignored in favour of `height`.
    const float a = static_cast<float>(i) * kThirdPi;
    const float k = record.scale.x;
    return D3DXVECTOR3(record.target.x + k * std::cos(a), height, record.target.z + k * std::sin(a));
}

CEffect* make_galaxy(EffectCreator, const EffectParam& record, const EffectCreatorArgs&) {
    const bool plain = record.number == 661;
    CreateGalaxyBall(record.position, !plain, record.scale.x, plain ? 2.0 : 3.0);
    return nullptr;
}

CEffect* make_charm(EffectCreator which, const EffectParam& record, const EffectCreatorArgs&) {
    const D3DXVECTOR3& p = record.position;
    const D3DXVECTOR3& t = record.target;
    switch (which) {
        case EffectCreator::CVorinHold:
            new CVorinHold(p, ring_point(record, repeat_index(445, 6), 3.0f), 0.0f, 0.3, 1.5, 1.0f);
            break;
        case EffectCreator::CVorinGourai: {
            const int i = repeat_index(447, 7);
            // The first six calls go round the ring and the seventh strikes its centre, hence a
            // run of 7 here against 6 for the hold.
            const D3DXVECTOR3 end = i < 6 ? ring_point(record, i, 12.0f) : D3DXVECTOR3(t.x, 12.0f, t.z);
            new CVorinGourai(p, end, FacingRotation(p, t), 0.3, 1.7, 1.0f);
            break;
        }
        case EffectCreator::CVorinAttack: new CVorinAttack(p, t, FacingRotation(p, t), 0.3, 1.0f); break;
        // Reached by CVorinSexy, the one remaining id registered for this function.
        default: SpawnHeartCharms(p, record.scale.x); break;
    }
    return nullptr;  // the table holds them
}

CEffect* make_spear(EffectCreator which, const EffectParam& record, const EffectCreatorArgs&) {
    const D3DXVECTOR3& p = record.position;
    const D3DXVECTOR3& t = record.target;
    const float k = record.scale.x;
    switch (which) {
        case EffectCreator::Recipe438: RainSpears(p, k); break;
        case EffectCreator::Recipe439: SpawnSpearFan(p, t, k); break;
        case EffectCreator::Recipe440: RainSpearsAt(p, t, k); break;
        default:
            // CFireSpear is the id that arrives here, and one id serves several rows, so the
            // record's number picks the throw.
            if (record.number == 448 || record.number == 449) {
                ThrowSpear(record.number == 448 ? "spear_n" : "sword_n", p, t);
            } else {
                new CFireSpear("spear_p", p, SpearHoverPoint(p, t), t, 5.0f, 0.0f, 3, 0.5, 0.5, 0.25, -1.0);
            }
            break;
    }
    return nullptr;  // the table holds them
}

CEffect* make_rain(EffectCreator, const EffectParam& record, const EffectCreatorArgs&) {
    CreateCurseRain(record.position, record.scale.x);
    return nullptr;
}

}  // namespace galaxy_creators_detail

void RegisterGalaxyCreators() {
    namespace gc = galaxy_creators_detail;
    static_cast<void>(SetEffectCreator(EffectCreator::CGalaxyBall, gc::make_galaxy));  // nothing held before
    for (const EffectCreator which : {EffectCreator::CVorinHold, EffectCreator::CVorinSexy, EffectCreator::CVorinGourai,
                                      EffectCreator::CVorinAttack})
        static_cast<void>(SetEffectCreator(which, gc::make_charm));
    for (const EffectCreator which :
         {EffectCreator::CFireSpear, EffectCreator::Recipe438, EffectCreator::Recipe439, EffectCreator::Recipe440})
        static_cast<void>(SetEffectCreator(which, gc::make_spear));
    static_cast<void>(SetEffectCreator(EffectCreator::CCurseRain, gc::make_rain));
}

}  // namespace efEffect
