/*
 * Turns rows of the effect catalogue into running skill effects. RegisterSkillEffectCreators puts
 * the Make functions into the catalogue's slots; such a function is then called with the slot that
 * was asked for, the record (place, scale, target, start, number) and the row's constants. A
 * function that serves several slots tells them apart by the slot, and sometimes by the record's
 * number. Where a row leaves a constant at 0, Or usually puts in a default, often one that grows
 * with the record's scale. An effect object built here is answered to the caller, while pieces
 * handed to a batcher or a spawner are answered as null, so null doesn't mean that nothing was
 * made.
 */
#include "effect/skills/skill_creators.h"

#include "effect/catalogue/effect_creators.h"
#include "effect/skills/crush.h"
#include "effect/skills/impacts.h"
#include "effect/skills/knife.h"
#include "effect/skills/emitters.h"
#include "effect/skills/makers.h"
#include "effect/skills/popup.h"
#include "effect/skills/projectile.h"
#include "effect/skills/skill_hit10.h"
#include "effect/skills/spin_attack.h"
#include "effect/skills/circles.h"
#include "effect/skills/element_creators.h"
#include "effect/skills/column_creators.h"
#include "effect/skills/particles.h"
#include "effect/skills/smoke.h"
#include "effect/skills/sparks.h"
#include "effect/skills/spawners.h"
#include "effect/skills/thrust.h"
#include "effect/skills/catastrophe.h"
#include "effect/skills/iceberg.h"
#include "effect/skills/thunder_creators.h"
#include "effect/skills/world_end.h"
#include "effect/skills/plim_strike.h"
#include "effect/skills/strike_creators.h"
#include "effect/skills/blast_creators.h"
#include "effect/skills/affliction_creators.h"
#include "effect/skills/blow_creators.h"
#include "effect/skills/vortex_creators.h"
#include "effect/skills/slash_creators.h"
#include "effect/skills/bomb_creators.h"
#include "effect/skills/drain_creators.h"
#include "effect/skills/launch_creators.h"
#include "effect/skills/galaxy_creators.h"
#include "effect/skills/spell_creators.h"

#include "effect/catalogue/effect_catalogue.h"

#include <cmath>
#include <optional>

namespace efEffect {
namespace {

// The row's constants go through as they stand, with no defaults, so a lifetime or size left at 0
// reaches CreateBillboard as 0. The size comes from the row alone; the record's scale plays no
// part.
CEffect* MakeBillboard(EffectCreator, const EffectParam& record, const EffectCreatorArgs& args) {
    // The batcher owns it; a negative start delays it.
    if (CBillboard* b = CreateBillboard(args.name, record.position, args.values[0], args.values[1], args.colours[0],
                                        args.ints[0]);
        b && record.start < 0.0)
        b->elapsed = record.start;
    return nullptr;
}

CEffect* MakePrimitiveFading(EffectCreator, const EffectParam& record, const EffectCreatorArgs& args) {
    std::optional<D3DXVECTOR3> axis;
    if (args.ints[0] != 0) {
        D3DXVECTOR3 way = record.target - record.position;
        const float length = D3DXVec3Length(&way);
        // Scales the way to length 1: a way of (3, 0, 4) has length 5 and gives (0.6, 0, 0.8).
        // When target and position are the same point the axis stays empty, as if ints[0] were 0,
        // which also keeps the division away from zero.
        if (length > 0.0f) axis = way / length;
    }
    // The batcher owns it; a negative start delays it.
    if (CPrimitive* p =
            CreatePrimitiveFading(args.name, record.position, args.values[0], args.values[1], args.colours[0], axis);
        p && record.start < 0.0)
        p->elapsed = record.start;
    return nullptr;
}

// The catalogue's own glow, where a row names a bare quad: "ball_02" lying
// flat at the record's position in pass 5, white, for half a second at the
// record's size, as the catalogue shows its other pieces of its own.
CEffect* MakeGlow(EffectCreator, const EffectParam& record, const EffectCreatorArgs&) {
    // The batcher owns it; a negative start delays it.
    if (CPrimitive* p = CreatePrimitive("ball_02", record.position, 0.5, record.scale.x, 0xFFFFFFFFu, 5);
        p && record.start < 0.0)
        p->elapsed = record.start;
    return nullptr;
}

CEffect* MakeCylinderFlash(EffectCreator which, const EffectParam& record, const EffectCreatorArgs& args) {
    // Both makers take the same arguments, so one pointer serves the two slots. Colours and values
    // alternate in the call below: the inner colour is followed by the scale, the outer colour by
    // the ring repeat and lifetime.
    auto make = which == EffectCreator::CreateCylinderFlash ? CreateCylinderFlash : CreateCylinderFlashB;
    return make(record.position, args.colours[0], args.values[0], args.colours[1], args.values[1], args.values[2]);
}

CEffect* MakePopup(EffectCreator, const EffectParam& record, const EffectCreatorArgs& args) {
    const int32_t kind = args.ints[0];
    // The two word popups use the constructor without a number, so the record's values aren't read
    // for them and may hold anything.
    if (kind == CPopup::kind_miss || kind == CPopup::kind_level_up) return new CPopup(record.position, kind);
    return new CPopup(record.position, record.value.AsInt(), kind, record.value2.AsInt() != 0);
}

CEffect* MakeCrush(EffectCreator, const EffectParam& record, const EffectCreatorArgs&) {
    // A scale.x of 9.6 gives s = 1: the crush then sits 1 below the foot point with size (2, 4,
    // 2). The drop and the size share s, so they must change together.
    const float s = record.scale.x * 1.25f / 12.0f;
    const D3DXVECTOR3& foot = record.position;
    return CreateCrush(D3DXVECTOR3(foot.x, foot.y - s, foot.z), D3DXVECTOR3(2.0f * s, 4.0f * s, 2.0f * s));
}

// The size is the row's first value alone; the record's scale isn't read here.
CEffect* MakeCriticalHit(EffectCreator, const EffectParam& record, const EffectCreatorArgs& args) {
    return new CCriticalHit(record.position, args.values[0], args.colours[0], args.colours[1]);
}

CEffect* MakeProjectile(EffectCreator, const EffectParam& record, const EffectCreatorArgs& args) {
    const int32_t kind = args.ints[0];
    const float flight = record.value.AsFloat();
    // Kind 1 leaves early: it needs no middle point, so the record's second value is ignored, and
    // it gets scale.x without the factor 1.5 used below.
    if (kind == 1) {
        CreateGlowingArrow(record.position, record.target, record.scale.x, flight);
        return nullptr;
    }
    // The rise is measured from halfway between the ends, not from the higher one: from (0, 0, 0)
    // to (10, 2, 0) with a second value of 3 the middle point is (5, 4, 0).
    const D3DXVECTOR3 apex =
        (record.position + record.target) / 2.0f + D3DXVECTOR3(0.0f, record.value2.AsFloat(), 0.0f);
    return new CProjectile(kind, record.position, apex, record.target, 1.5f * record.scale.x, flight,
                           kind == 0 ? 5 : 1);
}


// ---- the particle spawners, smoke, hits and circles ----

// A row's value, or the fallback when the row leaves it 0.
float Or(float value, float fallback) { return value != 0.0f ? value : fallback; }
// The type of the row's value picks the overload. Since 0 stands for "not given", a row can't ask
// for a real 0 through Or; constants for which 0 has to get through are passed without it, as c[1]
// is for SpawnBallParticle.
D3DCOLOR Or(D3DCOLOR value, D3DCOLOR fallback) { return value != 0 ? value : fallback; }
int32_t Or(int32_t value, int32_t fallback) { return value != 0 ? value : fallback; }
// A negative start of the record delays the pieces.
double Delay(const EffectParam& record) { return record.start < 0.0 ? -record.start : 0.0; }
// This is the same field that StrikeMirror reads as a sign, so what rotation.x means depends on
// the effect the record asks for. MakeHit feeds it to sin and cos, which makes it radians there.
float Heading(const EffectParam& record) { return record.rotation.x; }

// The defaults here belong to the single spawner, so the same empty row gives different colours
// and sizes from case to case. The delay goes only to the spawners that take one: the ball ring,
// blue hit impact, ball particle and fire smoke get none, and a negative start changes nothing for
// them in this function.
CEffect* MakeSpawner(EffectCreator which, const EffectParam& record, const EffectCreatorArgs& args) {
    const D3DXVECTOR3& p = record.position;
    const float s = record.scale.x;
    const float* v = args.values;
    const D3DCOLOR* c = args.colours;
    const double delay = Delay(record);
    switch (which) {
        case EffectCreator::SpawnShineFlash:
            SpawnShineFlash(p, Or(c[0], 0x00C86432u), Or(v[0], s), Or(c[1], 0x00C83232u), Or(v[1], 0.2f), delay);
            break;
        case EffectCreator::SpawnBallSparkle: SpawnBallSparkle(p, Or(c[0], 0xC8C86432u), s, delay); break;
        case EffectCreator::SpawnHitSparks:
        case EffectCreator::SpawnHitSparksB: {
            auto spawn = which == EffectCreator::SpawnHitSparks ? SpawnHitSparks : SpawnHitSparksB;
            // A size in the row replaces the default whole and isn't multiplied by the scale: at
            // scale 5 an empty row gives 1.2 × 5 = 6, while a row with 2 gives 2 at any scale.
            spawn(p, Or(c[0], 0xF0C83232u), Or(v[0], 1.2f * s), Or(args.ints[0], 12), Or(v[1], 1.0f), Or(v[2], 0.8f),
                  delay);
            break;
        }
        case EffectCreator::SpawnHitSparkBurst:
            // The skill hit's burst (185) streaks twice as wide.
            SpawnHitSparkBurst(p, Or(c[0], 0xC8C86432u), Or(v[0], record.number == 185 ? 0.2f : 0.1f), Or(v[1], s),
                               Or(v[2], 1.0f), delay);
            break;
        case EffectCreator::SpawnBallSparks:
            SpawnBallSparks(p, Or(c[0], 0x8CC86432u), Or(v[0], 0.15f), Or(v[1], 1.1f * s), Or(args.ints[0], 8),
                            Or(v[2], 0.6f), delay);
            break;
        case EffectCreator::SpawnBallRing: SpawnBallRing(p, Or(c[0], 0xC8C86432u), s); break;
        case EffectCreator::SpawnCircleFlash:
            SpawnCircleFlash(p, Or(c[0], 0xF0C83232u), s, Or(args.ints[0], 2), Or(v[0], 1.4f), delay);
            break;
        case EffectCreator::SpawnBallBurst:
            // The two default colours differ only in their alpha, 0xA0 against 0xDC. The flag is
            // turned round: ints[0] left at 0 passes true, so a row has to set it to switch the
            // flag off.
            SpawnBallBurst(p, Or(c[0], 0xA0C85032u), s, Heading(record), Or(c[1], 0xDCC85032u), Or(v[0], 1.2f),
                           args.ints[0] == 0, delay);
            break;
        case EffectCreator::SpawnBallHit: SpawnBallHit(p, Or(c[0], 0xDCC85032u), s, delay); break;
        case EffectCreator::SpawnOrangeHitImpact: SpawnOrangeHitImpact(p, s, Heading(record), delay); break;
        case EffectCreator::SpawnBlueHitImpact: SpawnBlueHitImpact(p, s, Heading(record)); break;
        case EffectCreator::SpawnSmokePuff:
            // This spawner takes a signed start time instead of a delay, hence the minus: a record
            // start of -0.3 becomes a delay of 0.3 and goes in as -0.3 again.
            static_cast<void>(SpawnSmokePuff(p, Or(c[0], 0x78F0F0F0u), s, nullptr, -delay));  // always true
            break;
        case EffectCreator::SpawnBallParticle:
            // The second colour has no default, so a row that leaves it at 0 passes 0 on. The last
            // argument is the record's own value, and scale.x counts only when that value is 0.
            static_cast<void>(SpawnBallParticle(p, Or(c[0], 0xC8C86432u), c[1], Or(args.ints[0], 5), Or(v[0], 1.0f),
                                                Or(record.value.AsFloat(), s)));  // the batcher owns it
            break;
        case EffectCreator::SpawnFireSmoke:
            static_cast<void>(SpawnFireSmoke(p, Or(c[0], 0x50C86432u), s, nullptr, Or(v[0], 1.0f)));  // the batcher owns it
            break;
        case EffectCreator::SpawnWindRing:
            // SpawnWindRing takes no delay, so the delay is written into the ring it answers, once
            // that is known not to be null. v[1] goes in without a default, so 0 is a usable value
            // there.
            if (CPrimitive* ring =
                    SpawnWindRing(p, Or(c[0], 0x64FFFFFFu), Or(args.ints[0], 5), Or(v[0], 0.5f), v[1], Or(v[2], 2.0f * s));
                ring && delay > 0.0)
                ring->elapsed = -delay;
            break;
        default: break;
    }
    return nullptr;
}

CEffect* MakeConcentrate(EffectCreator, const EffectParam& record, const EffectCreatorArgs& args) {
    const float* v = args.values;
    CConcentrate* lines;
    if (v[4] != 0.0f || v[5] != 0.0f)
        // A catalogue row of six numbers: the length and width of the lines,
        // then four the lines have no use for; they run the usual 0.15 s.
        lines = new CConcentrate(record.position, Or(args.colours[0], 0x78FFFFFFu), Or(args.ints[0], 5), 0.15, 0.005,
                                 v[0], v[1]);
    else
        lines = new CConcentrate(record.position, Or(args.colours[0], 0x78FFFFFFu), Or(args.ints[0], 5),
                                 Or(v[0], 0.15f), Or(v[1], 0.005f), Or(v[2], 63.0f * record.scale.x), Or(v[3], 0.2f));
    if (record.start < 0.0) lines->elapsed = record.start;  // a delay
    return lines;
}

CEffect* MakeExplode(EffectCreator, const EffectParam& record, const EffectCreatorArgs& args) {
    const float* v = args.values;
    const float s = record.scale.x;
    const D3DCOLOR colour = Or(args.colours[0], 0x8CC85032u);
    // A mask of -1 has all its bits set, which is how an unset mask comes to mean all billboards.
    const int32_t mask = Or(args.ints[1], -1);
    // The defaults are all or nothing: one value that isn't 0 is enough to take the row's four as
    // they stand, and the record's scale then no longer counts. Without values, scale 5 gives 0.5
    // and 3.8 in the places of v[1] and v[2], scale 8 gives 0.8 and 5.6, and from about 9.3 upward
    // both stay at 0.8 and 6.5.
    if (v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f && v[3] == 0.0f)
        // A row without sizes: the explosion of SpawnExplosion at the record's scale.
        return new CExplode(record.position, s, false, colour, mask, false, std::min(0.8, 0.1 * s),
                            std::max(3.8f, std::min(6.5f, 0.7f * s)), 0.0f);
    return new CExplode(record.position, v[0], args.ints[0] != 0, colour, mask, args.ints[2] != 0, v[1], v[2], v[3]);
}

CEffect* MakeSmoke(EffectCreator which, const EffectParam& record, const EffectCreatorArgs& args) {
    const float* v = args.values;
    const float s = record.scale.x;
    switch (which) {
        case EffectCreator::CSmoke: {
            // Record number 3 gets a whole burst in place of a single smoke. Only its position and
            // scale are used; the row's constants are ignored.
            if (record.number == 3) {
                SmokeColumnBurst(record.position, s);
                return nullptr;
            }
            auto* smoke = new CSmoke(record.position, Or(v[0], s), Or(args.colours[0], 0x78F0F0F0u), nullptr,
                                     Or(v[1], 0.012f), Or(v[2], 1.0f), v[3]);
            smoke->elapsed = 0.2;  // starts 0.2 s in, as the smoke spawners do
            return smoke;
        }
        case EffectCreator::CSmokeBall: return new CSmokeBall(record.position, Or(v[0], 1.0f));
        // Of the slots registered to this function only CBatStatus gets here. A further slot added
        // to it needs its own case, or it would show this effect too.
        default:
            return new CBatStatus(record.position, Or(args.colours[0], 0x78000000u), Or(args.colours[1], 0x78969632u),
                                  Or(args.ints[0], 5));
    }
}

CEffect* MakeHit(EffectCreator which, const EffectParam& record, const EffectCreatorArgs& args) {
    const D3DXVECTOR3& p = record.position;
    const float s = record.scale.x;
    const float a = Heading(record);
    const int32_t n = record.number;
    if (which == EffectCreator::CHitThrust2) {
        if (n == 574 || n == 575) {
            // A heading of 0 points along (0, 0, 1) and a quarter turn along (1, 0, 0). The vector
            // already has length 1 but for rounding, which the normalising takes away.
            D3DXVECTOR3 way(std::sin(a), 0.0f, std::cos(a));
            D3DXVec3Normalize(&way, &way);
            return new CHitThrust2(p, way, 0, s);
        }
        // Here the heading isn't turned into a direction through sin and cos but used directly as
        // the x component, so its sign picks the side: -1 gives (-1, 0, 0).
        return new CHitThrust2(p, D3DXVECTOR3(a, 0.0f, 0.0f), record.variant != 0 ? 1 : 0, 0.5f * s);
    }
    // CRotateHit: 545 at size 15; 457 and 717 at 1.2 × scale after 0.2 s.
    const D3DCOLOR colour = Or(args.colours[0], 0xC86464C8u);
    if (n == 545) return new CRotateHit(p, colour, 0.3, 15.0f);
    auto* hit = new CRotateHit(p, colour, 0.3, n == 457 || n == 717 ? 1.2f * s : s);
    // The wait is a fixed 0.2 s for these two numbers; the record's start isn't read for this
    // effect. Time begins at -0.2 and the hit starts when it reaches 0.
    if (n == 457 || n == 717) hit->elapsed = -0.2;
    return hit;
}

CEffect* MakeThrustRecipe(EffectCreator which, const EffectParam& record, const EffectCreatorArgs&) {
    // Of the recipes here only this one can answer an effect object. It and the spark slash burst
    // get the whole record and pick their own fields from it, while the spin hit glow gets just
    // the position.
    if (which == EffectCreator::Recipe138) return PlayIceThrust(record);
    if (which == EffectCreator::Recipe543 || which == EffectCreator::Recipe581) {
        PlaySpinHitGlow(record.position);
        return nullptr;
    }
    static_cast<void>(SpawnSparkSlashBurst(record));  // answers 0
    return nullptr;
}

CEffect* MakeCircle(EffectCreator which, const EffectParam& record, const EffectCreatorArgs& args) {
    const float* v = args.values;
    const float s = record.scale.x;
    if (which == EffectCreator::CMagicSquare) {
        // The colour has to be settled first, because the default spin depends on it. The
        // comparison below takes in all 32 bits, so a row whose faint colour is altered, even in
        // alpha alone, turns the usual way unless it gives its own spin.
        const D3DCOLOR colour = Or(args.colours[0], 0x506464C8u);
        // The catalogue stacks a faint square turning back under a brighter one.
        const float spin = Or(v[0], colour == 0x286464C8u ? -1.0f : 1.0f);
        return new CMagicSquare(record.position, colour, spin, Or(v[1], 1.0f), Or(v[2], 3.0f * s));
    }
    const bool casting = record.number == 511;
    // The lower bound works on the size before the height is taken from it, so the shape keeps its
    // proportion: a casting circle at scale 2 becomes 3 wide in size and 12 high, at scale 5 it is
    // 5 and 20.
    const float a = casting ? std::max(s, 3.0f) : s;
    // For a casting circle the colour set is looked up even when the row gives a colour, since
    // both arguments of Or are worked out before the call.
    const D3DCOLOR colour = Or(args.colours[0], casting ? EffectColourSet(record).first : 0xC8FFFFFFu);
    return new CSkill(record.position, colour, Or(v[0], casting ? 1.2f : 1.0f), a, 4.0f * a);
}

CEffect* MakeSetPiece(EffectCreator which, const EffectParam& record, const EffectCreatorArgs&) {
    const float s = record.scale.x;
    switch (which) {
        // This one is chosen by the record's number and gets no scale; the other three get the
        // scale and no number. CTempest has no case of its own and is served by the default.
        case EffectCreator::CWorldEnd: return CreateWorldEnd(record.position, record.number);
        case EffectCreator::CIceberg: return CreateIceberg(record.position, s);
        case EffectCreator::CCatastrophe: return CreateCatastrophe(record.position, s);
        default: return CreateTempest(record.position, s);
    }
}

// ---- knife slashes, spark impacts, thrust skill hits, spin attack and sword skill ----

// The strike tables' angle (degrees) and mirror sign the record carries.
float StrikeDegrees(const EffectParam& record) { return record.value.AsFloat(); }
// A strike record carries this sign where other records carry a heading, so Heading and
// StrikeMirror shouldn't both be applied to one effect.
float StrikeMirror(const EffectParam& record) { return record.rotation.x; }

// CKnifeSkill alone answers an object; the recipes spawn their pieces and end in null. Of the
// recipes only the sparkle burst is handed the record's delay.
CEffect* MakeKnife(EffectCreator which, const EffectParam& record, const EffectCreatorArgs& args) {
    const D3DXVECTOR3& p = record.position;
    const float s = record.scale.x;
    switch (which) {
        case EffectCreator::CKnifeSkill:
            return new CKnifeSkill(p, 6.0f * s, Or(args.colours[0], 0x786464C8u), Heading(record), 1.0f);
        case EffectCreator::Recipe157: SpawnKnifeSlash(p, 0xC8643296u, s); break;
        case EffectCreator::Recipe203: SpawnKnifeSlashB(p, s); break;
        // The size is fixed at 7, so the record's scale has no effect. Recipe717 calls the same
        // spawner with a size that follows the scale and π/2 as the last argument.
        case EffectCreator::Recipe65: SpawnKnifeStrike(p, 0xC86464C8u, 7.0f, 0.0f); break;
        case EffectCreator::Recipe204:
            SpawnKnifeStrikeAngled(p, s, StrikeDegrees(record), StrikeMirror(record));
            break;
        case EffectCreator::Recipe716:
            SpawnKnifeStrikeAngledB(p, s, StrikeDegrees(record), StrikeMirror(record));
            break;
        case EffectCreator::Recipe717: SpawnKnifeStrike(p, 0xDCC85032u, 0.6f * s, 1.5707964f); break;
        case EffectCreator::Recipe159:
        case EffectCreator::Recipe398: SpawnKnifeCross(p, s); break;
        // The row makes the rings and sounds and calls the burst twice.
        case EffectCreator::Recipe435: SpawnKnifeBurst(p, 0xC8643296u, s, 7.5f * s, -1.5707964f); break;
        case EffectCreator::Recipe650: SpawnSparkleBurst(p, s, Delay(record)); break;
        case EffectCreator::Recipe719: SpawnRingBurst(p, s); break;
        default: break;
    }
    return nullptr;
}

CEffect* MakeImpact(EffectCreator which, const EffectParam& record, const EffectCreatorArgs& args) {
    const D3DXVECTOR3& p = record.position;
    const float s = record.scale.x;
    // Angle and mirror are read for all the impacts, but the cases that pass kNoStreak or fixed
    // numbers leave the record's angle unused.
    const float g = StrikeDegrees(record);
    const float m = StrikeMirror(record);
    switch (which) {
        case EffectCreator::SpawnSparkImpact:
            // The record's number picks the strength of the impact. At scale 4 the seventh
            // argument is 6 for 322, 8 for 323 and 468, and 0 for the rest. Only the default
            // passes the record's delay; the numbered cases start at once.
            switch (record.number) {
                case 322: SpawnSparkImpact(p, true, s, g, m, 1.4f, 1.5f * s, false, 4, 0.0); break;
                case 323: SpawnSparkImpact(p, true, s, g, m, 3.0f, 2.0f * s, true, 4, 0.0); break;
                case 468: SpawnSparkImpact(p, true, s, kNoStreak, m, 3.0f, 2.0f * s, true, 4, 0.0); break;
                case 604:
                case 605:
                    // The two numbers differ only in the argument before the delay, 3 for 605 and
                    // 4 for 604.
                    SpawnSparkImpact(p, true, s, kNoStreak, m, 3.0f, 0.0f, true, record.number == 605 ? 3 : 4, 0.0);
                    break;
                default: SpawnSparkImpact(p, false, s, g, m, 1.0f, 0.0f, false, 4, Delay(record)); break;
            }
            break;
        case EffectCreator::SpawnThunderSparks:
            SpawnThunderSparks(p, s, Or(args.values[0], 0.1f), Or(args.values[1], 0.1f));
            break;
        case EffectCreator::Recipe199: SpawnSmokeImpactSmall(p, s, g, m); break;
        case EffectCreator::Recipe200: SpawnSmokeImpactMedium(p, s, g, m); break;
        case EffectCreator::Recipe201: SpawnSmokeImpactLarge(p, s, g, m); break;
        // Same spawner as Recipe201, but with a fixed 180 degrees and mirror 0 in place of what
        // the record carries.
        case EffectCreator::Recipe248: SpawnSmokeImpactLarge(p, s, 180.0f, 0.0f); break;
        case EffectCreator::Recipe252: SpawnSmokeImpact(p, false, s, 162.0f, 0.0f, 1.0f, 0.0f, false, false); break;
        case EffectCreator::Recipe434: SpawnSmokeImpact(p, false, s, 180.0f, 0.0f, 3.0f, 0.0f, true, true); break;
        // The three ice recipes step up as the spark impact does in its default, 322 and 323:
        // factors 1.0, 1.4 and 3.0, with sizes 0, 1.5 s and 2 s.
        case EffectCreator::Recipe308: SpawnIceImpact(p, false, s, g, m, 1.0f, 0.0f, false); break;
        case EffectCreator::Recipe309: SpawnIceImpact(p, true, s, g, m, 1.4f, 1.5f * s, false); break;
        case EffectCreator::Recipe310: SpawnIceImpact(p, true, s, g, m, 3.0f, 2.0f * s, true); break;
        case EffectCreator::Recipe670: SpawnIceShards(p, s, Delay(record)); break;
        case EffectCreator::Recipe725: SpawnSparkBlast(p, s); break;
        default: break;
    }
    return nullptr;
}

CEffect* MakeSkillHit10(EffectCreator which, const EffectParam& record, const EffectCreatorArgs&) {
    const D3DXVECTOR3& p = record.position;
    const float s = record.scale.x;
    switch (which) {
        case EffectCreator::SpawnSkillHit10: SpawnSkillHit10(p, s, Delay(record)); return nullptr;
        case EffectCreator::Recipe224: SpawnSkillHit10Ring(p, s); return nullptr;
        // Reached for the CSkillHit10 slot. Number 433 spawns a row of hits and answers null;
        // other numbers get one hit pointing straight up at a tenth of the scale, so scale 10
        // gives 1.
        default:
            if (record.number == 433) {
                SpawnSkillHit10Row(p, s);
                return nullptr;
            }
            return new CSkillHit10(p, D3DXVECTOR3(0.0f, 1.0f, 0.0f), 1, 0.1f * s);
    }
}

CEffect* MakeSpinAttack(EffectCreator which, const EffectParam& record, const EffectCreatorArgs&) {
    const D3DXVECTOR3& p = record.position;
    const float s = record.scale.x;
    switch (which) {
        case EffectCreator::Recipe182: SpawnRotateAttack(p, s); return nullptr;
        case EffectCreator::Recipe241:
        case EffectCreator::Recipe242: SpawnRotateAttackWide(p, s); return nullptr;
        case EffectCreator::CSwordSkill:
            // Number 195 takes the other kind and a longer reach in proportion: at scale 4 the
            // last argument is 10 instead of 6.
            return record.number == 195 ? new CSwordSkill(p, Heading(record), 1, s, 2.5f * s)
                                        : new CSwordSkill(p, Heading(record), 0, s, 1.5f * s);
        // Serves CRotateAttack. The last two arguments keep a ratio of 1 to 3, for example 2 and 6
        // at scale 6.
        default: return new CRotateAttack(p, 0xC8C83232u, 0xC8C84132u, 0xC8C83232u, 1.3, s / 3.0f, s);
    }
}

}  // namespace

// A slot given to a shared function must also be handled inside it. In MakeSpawner, MakeKnife and
// MakeImpact an unhandled slot silently spawns nothing; in functions whose default builds an
// effect it would show that effect instead.
void RegisterSkillEffectCreators() {
    static_cast<void>(SetEffectCreator(EffectCreator::CreateBillboard, MakeBillboard));  // nothing held before
    static_cast<void>(SetEffectCreator(EffectCreator::CreatePrimitiveFading, MakePrimitiveFading));
    static_cast<void>(SetEffectCreator(EffectCreator::CPrimitive, MakeGlow));
    static_cast<void>(SetEffectCreator(EffectCreator::CreateCylinderFlash, MakeCylinderFlash));
    static_cast<void>(SetEffectCreator(EffectCreator::CreateCylinderFlashB, MakeCylinderFlash));
    static_cast<void>(SetEffectCreator(EffectCreator::CPopup, MakePopup));
    static_cast<void>(SetEffectCreator(EffectCreator::CCrush, MakeCrush));
    static_cast<void>(SetEffectCreator(EffectCreator::CCriticalHit, MakeCriticalHit));
    static_cast<void>(SetEffectCreator(EffectCreator::CProjectile, MakeProjectile));
    RegisterSparkCreators();
    RegisterElementCreators();
    RegisterEmitterCreators();
    for (const EffectCreator which :
         {EffectCreator::SpawnShineFlash, EffectCreator::SpawnBallSparkle, EffectCreator::SpawnHitSparks,
          EffectCreator::SpawnHitSparksB, EffectCreator::SpawnHitSparkBurst, EffectCreator::SpawnBallSparks,
          EffectCreator::SpawnBallRing, EffectCreator::SpawnCircleFlash, EffectCreator::SpawnBallBurst,
          EffectCreator::SpawnBallHit, EffectCreator::SpawnOrangeHitImpact, EffectCreator::SpawnBlueHitImpact,
          EffectCreator::SpawnSmokePuff, EffectCreator::SpawnBallParticle,
          EffectCreator::SpawnFireSmoke, EffectCreator::SpawnWindRing})
        static_cast<void>(SetEffectCreator(which, MakeSpawner));
    static_cast<void>(SetEffectCreator(EffectCreator::CConcentrate, MakeConcentrate));
    static_cast<void>(SetEffectCreator(EffectCreator::CExplode, MakeExplode));
    for (const EffectCreator which : {EffectCreator::CSmoke, EffectCreator::CSmokeBall, EffectCreator::CBatStatus})
        static_cast<void>(SetEffectCreator(which, MakeSmoke));
    for (const EffectCreator which : {EffectCreator::CHitThrust2, EffectCreator::CRotateHit})
        static_cast<void>(SetEffectCreator(which, MakeHit));
    // Recipe137 and Recipe144b aren't tested for in MakeThrustRecipe; they are what remains after
    // its two checks and so get the spark slash burst.
    for (const EffectCreator which : {EffectCreator::Recipe137, EffectCreator::Recipe138, EffectCreator::Recipe144b,
                                      EffectCreator::Recipe543, EffectCreator::Recipe581})
        static_cast<void>(SetEffectCreator(which, MakeThrustRecipe));
    for (const EffectCreator which : {EffectCreator::CMagicSquare, EffectCreator::CSkill})
        static_cast<void>(SetEffectCreator(which, MakeCircle));
    for (const EffectCreator which : {EffectCreator::CWorldEnd, EffectCreator::CIceberg, EffectCreator::CCatastrophe,
                                      EffectCreator::CTempest})
        static_cast<void>(SetEffectCreator(which, MakeSetPiece));
    for (const EffectCreator which :
         {EffectCreator::CKnifeSkill, EffectCreator::Recipe157, EffectCreator::Recipe203, EffectCreator::Recipe65,
          EffectCreator::Recipe204, EffectCreator::Recipe716, EffectCreator::Recipe717, EffectCreator::Recipe159,
          EffectCreator::Recipe398, EffectCreator::Recipe435, EffectCreator::Recipe650, EffectCreator::Recipe719})
        static_cast<void>(SetEffectCreator(which, MakeKnife));
    for (const EffectCreator which :
         {EffectCreator::SpawnSparkImpact, EffectCreator::SpawnThunderSparks, EffectCreator::Recipe199,
          EffectCreator::Recipe200, EffectCreator::Recipe201, EffectCreator::Recipe248, EffectCreator::Recipe252,
          EffectCreator::Recipe434, EffectCreator::Recipe308, EffectCreator::Recipe309, EffectCreator::Recipe310,
          EffectCreator::Recipe670, EffectCreator::Recipe725})
        static_cast<void>(SetEffectCreator(which, MakeImpact));
    for (const EffectCreator which :
         {EffectCreator::SpawnSkillHit10, EffectCreator::Recipe224, EffectCreator::CSkillHit10})
        static_cast<void>(SetEffectCreator(which, MakeSkillHit10));
    for (const EffectCreator which : {EffectCreator::Recipe182, EffectCreator::Recipe241, EffectCreator::Recipe242,
                                      EffectCreator::CRotateAttack, EffectCreator::CSwordSkill})
        static_cast<void>(SetEffectCreator(which, MakeSpinAttack));
    RegisterColumnCreators();
    RegisterThunderCreators();
    RegisterStrikeCreators();
    RegisterBlastCreators();
    RegisterAfflictionCreators();
    RegisterBlowCreators();
    RegisterVortexCreators();
    RegisterSlashCreators();
    RegisterBombCreators();
    RegisterDrainCreators();
    RegisterLaunchCreators();
    RegisterGalaxyCreators();
    RegisterSpellCreators();
}

}  // namespace efEffect
