/*
 * Runs the long-lived emitters behind traps, twinkles, smoke, barrier rings and spark streams. An
 * emitter's Update asks TicksCrossed how many periods ended within the step and makes that many
 * short-lived pieces, whose tracks then animate size, position, rotation and alpha. EmitterStep
 * turns the step into zero on an inactive layer, and EmitterAlpha folds the emitter's own alpha
 * into its colour. The two trap glows are free functions that get the time and step passed in,
 * with CCircleTrap and CTrap as thin callers. MakeEmitter builds the catalogue's emitters and
 * RegisterEmitterCreators puts it in their slots.
 */
#include "effect/skills/emitters.h"

#include "effect/catalogue/effect_creators.h"
#include "effect/effect_step.h"
#include "effect/skills/ground_marks.h"
#include "effect/easing.h"
#include "effect/skills/particles.h"
#include "effect/skills/spawners.h"
#include "effect/tracks.h"

#include "engine/xorshift.h"

#include <cmath>

namespace efEffect {
namespace emitters_detail {

constexpr float kTwoPi = 6.2831855f;
constexpr float kFourPi = 12.566371f;
constexpr float kWholeUV[4] = {0.0f, 0.0f, 1.0f, 1.0f};
const D3DXVECTOR3 kUp(0.0f, 1.0f, 0.0f);

float u() { return RandomUnit(); }
float u2() { return RandomUnitBelowOne(); }

// Replaces the top byte and keeps the colour: 128 on 0xFFC85032 gives 0x80C85032. The alpha must
// lie in 0..255; 256 would be shifted out and leave 0.
D3DCOLOR Alpha(D3DCOLOR colour, int32_t alpha) {
    return (static_cast<uint32_t>(alpha) << 24) | (colour & 0x00FFFFFFu);
}
// The share of Am a piece takes, rounded down.
int32_t Share(int32_t am, double share) { return static_cast<int32_t>(am * share); }

BillboardParam Param(const D3DXVECTOR3& at, float w, float h, D3DCOLOR colour, float rotation = 0.0f) {
    BillboardParam param;
    SetBillboardParam(&param, at, D3DXVECTOR2(w, h), colour, kWholeUV, rotation);
    return param;
}

// A quad lying flat on the floor.
CPrimitive* Flat(const D3DXVECTOR3& at, float w, D3DCOLOR colour, int32_t pass, double lifetime, float rotation = 0.0f) {
    // One width serves both sides, so the quad is square, and kUp as its normal lays it on the
    // floor.
    return new CPrimitive(Param(at, w, w, colour, rotation), pass, false, kUp, lifetime);
}

// A piece's start `start` seconds into its life (a negative value waits).
void Age(CBillboard* piece, double start) {
    // AddPiece gives null for a piece it refuses, and its result is passed straight in, so null
    // has to be accepted here.
    if (piece) piece->elapsed = start;
}

}  // namespace emitters_detail

namespace em = emitters_detail;

// Between x = 0 and x = 1 this makes ten humps, peaking at 0.05, 0.15 and so on, with zeros at 0,
// 0.1 and on up to 1. An alpha track using it flickers ten times, starting and ending dark.
float EaseAbsSin5(double x) { return static_cast<float>(std::fabs(std::sin(10.0 * 3.141592653589793 * x))); }

// Returning zero pauses the making of pieces while none of the effect's layer bits is active; the
// emitter itself is left as it is.
double EmitterStep(const CEffect& effect, double dt) { return (effect.layer_mask & ActiveLayerMask()) ? dt : 0.0; }

// Multiplies the two alphas as fractions of 255, rounding down: a colour alpha of 0x64 (100) with
// alpha 128 gives 50. The product is unsigned, so a negative alpha would turn into a huge number;
// it must be 0..255.
int32_t EmitterAlpha(D3DCOLOR colour, int32_t alpha) { return static_cast<int32_t>((colour >> 24) * alpha / 255); }

// ---- the trap family ----

CTrapEmitter::CTrapEmitter(const char* texture, const D3DXVECTOR3& position, float scale, D3DCOLOR colour)
    : CSkillEffect(kPassNone, 0.0, 0), position(position), scale(scale), colour(colour) {
    static_cast<void>(resources.AddTexture(texture));  // a missing texture only changes the look
}

// Needs three floats. Update reads the position when it makes pieces, so a move shows from the
// next tick on.
void CTrapEmitter::SetPosition(const float* xyz) { position = D3DXVECTOR3(xyz[0], xyz[1], xyz[2]); }

void SpawnCircleTrapGlow(const D3DXVECTOR3& position, D3DCOLOR colour, int32_t alpha, int32_t pass, float scale,
                         double t, double dt) {
    // Here t is the time at the end of the step and dt its length. The kinds of piece have their
    // own periods, and piece i is given the age dt - period * i. A long step therefore leaves its
    // pieces staggered as if they had been made one by one, instead of starting together.
    const int32_t am = EmitterAlpha(colour, alpha);
    const PieceTrack fade{kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {0.7f}};
    int n = TicksCrossed(t, dt, 0.2);
    for (int i = 0; i < n; ++i)
        em::Age(AddPiece(em::Flat(position, 1.2f * scale, 0x78000000u, 2, 0.5), "circle_02", {fade}, true), dt - 0.2 * i);
    // This count also drives the motes at the end of the function, which is why the slower circles
    // in between use a variable of their own.
    n = TicksCrossed(t, dt, 0.1);
    // The ring's starting angle is the time itself: at t = 3 it starts at 3 radians and turns to
    // 3.2, so later rings begin further round. Rings of the same step share the angle.
    const auto turn = static_cast<float>(t);
    for (int i = 0; i < n; ++i)
        em::Age(AddPiece(em::Flat(position, 0.9f * scale, em::Alpha(colour, em::Share(am, 0.6)), pass, 0.5, turn), "s_ring0",
                     {{kTrackRotation, TrackLerp1, EaseLinear, {turn + 0.2f}}, fade}, true),
            dt - 0.1 * i);
    // Starts with size 0 and grows to 1.4 times the scale, quickly at first because of the square
    // root ease.
    const int expanding = TicksCrossed(t, dt, 0.6);
    for (int i = 0; i < expanding; ++i)
        em::Age(AddPiece(em::Flat(position, 0.0f, em::Alpha(colour, em::Share(am, 0.7)), pass, 1.6), "circle_04",
                     {{kTrackHalfSize, TrackLerp2, EaseSqrt, {1.4f * scale, 1.4f * scale}}, fade}, true),
            dt - 0.6 * i);
    for (int i = 0; i < n; ++i) {
        const float s = (em::u() * 0.2f + 0.2f) * scale;
        // The radius is drawn without a square root, so the motes are denser towards the centre.
        const float r = em::u() * scale;
        const float a = em::u() * em::kTwoPi;
        const D3DXVECTOR3 p = position + D3DXVECTOR3(std::cos(a) * r, 0.0f, std::sin(a) * r);
        auto* mote = new CBillboard(1.4, em::Param(p, s, 2.0f * s, em::Alpha(colour, em::Share(am, 0.6))), pass);
        CBillboard* taken = AddPiece(mote, "ball_02", {fade}, true);
        // After AddPiece the code works through its result alone and leaves the raw pointer
        // untouched, since a refused piece must not be used any more.
        if (!taken) continue;
        const float rise = (em::u() * 0.5f + 2.0f) * scale;
        // The track's goal is an absolute point, not an offset, so p.x and p.z are repeated to
        // make the mote rise straight up, by 2 to 2.5 times the scale.
        SetTrack(taken->tracks[kTrackPosition], {kTrackPosition, TrackLerp3, EaseLinear, {p.x, p.y + rise, p.z}});
        taken->elapsed = dt - 0.1 * i;
    }
}

CCircleTrap::CCircleTrap(const D3DXVECTOR3& position, float scale)
    : CTrapEmitter("ball_03", position, scale, 0x64FFFFFFu) {
    // One second's worth at once: the pieces too old for their lives go at
    // their first update, the rest show the glow already settled.
    elapsed = 1.0;
    // Time and step are both 1, which covers the whole first second. The clock was set to 1 to
    // match, so the next Update carries on from there and does not make that second's pieces
    // again.
    SpawnCircleTrapGlow(position, colour, alpha, piece_pass, scale, 1.0, 1.0);
}

bool CCircleTrap::Update(double dt) {
    // At alpha 0 nothing new is made, but pieces made earlier are not touched. The return value is
    // the same either way, so fading out does not end the trap from here.
    if (alpha != 0) SpawnCircleTrapGlow(position, colour, alpha, piece_pass, scale, elapsed, EmitterStep(*this, dt));
    return true;
}

CTwinkle::CTwinkle(const D3DXVECTOR3& position, float scale)
    : CTrapEmitter("cross_00", position, scale, 0xFFFFFFFFu) {}

CTwinkle* CreateTwinkle(const D3DXVECTOR3& position, float scale) { return new CTwinkle(position, scale); }

bool CTwinkle::Update(double dt) {
    if (alpha == 0) return true;
    // The constructor sets opaque white, so with that colour the result is simply alpha.
    const int32_t am = EmitterAlpha(colour, alpha);
    for (int n = TicksCrossed(elapsed, EmitterStep(*this, dt), 0.2); n > 0; --n) {
        // Gives 1.1 to 1.76 seconds. The varied lives keep crosses made together from flickering
        // in step, as the flicker is spread over the life.
        const double lifetime = (em::u() * 0.3 + 0.5) * 2.2;
        const float s = (em::u() * 0.3f + 0.3f) * scale;
        const float rho = em::u() * em::kTwoPi;
        const float r = em::u2() * scale;
        const float a = em::u2() * em::kTwoPi;
        const D3DXVECTOR3 p = position + D3DXVECTOR3(std::cos(a) * r, 0.0f, std::sin(a) * r);
        // The colour's alpha is zero, so the cross is invisible until its alpha track, set below,
        // brings it up.
        CBillboard* cross = AddPiece(new CBillboard(lifetime, em::Param(p, s, s, 0x00505050u, rho), 5), "cross_00", {}, true);
        if (!cross) continue;
        const float rise = (em::u() * 0.5f + 2.0f) * scale;
        // Between one full turn backwards and one full turn forwards.
        const float spin = em::u() * em::kFourPi - em::kTwoPi;
        const uint32_t m = dunvel::xor128_global().next() % 75u;
        // The sum is 180 to 254, scaled by the emitter's alpha in whole numbers and then turned
        // into a 0..1 value. With m = 20 and am = 128 it is 200 * 128 / 255 = 100, a peak of about
        // 0.39. The cast of m to a signed type keeps the arithmetic signed.
        const float peak = static_cast<float>((180 + static_cast<int32_t>(m)) * am / 255) / 255.0f;
        SetTrack(cross->tracks[kTrackPosition], {kTrackPosition, TrackLerp3, EaseLinear, {p.x, p.y + rise, p.z}});
        SetTrack(cross->tracks[kTrackRotation], {kTrackRotation, TrackLerp1, EaseLinear, {rho + spin}});
        SetTrack(cross->tracks[kTrackAlpha], {kTrackAlpha, TrackLerp1, EaseAbsSin5, {peak}});
    }
    return true;
}

CSmokeTest::CSmokeTest(const D3DXVECTOR3& position, float scale)
    : CTrapEmitter("smoke_00", position, scale, 0x80808080u) {}

CSmokeTest* CreateSmokeTest(const D3DXVECTOR3& position, float scale) { return new CSmokeTest(position, scale); }

bool CSmokeTest::Update(double dt) {
    // A higher speed shortens the interval, so speed 2 makes smoke every 0.03 seconds. The same
    // speed is handed on to the puffs below.
    const double interval = 0.06 / speed;
    if (alpha == 0 || interval == 0.0) return true;
    // The alpha is mixed once and written back into the colour: 0x80 with alpha 128 becomes 64.
    const D3DCOLOR tint = em::Alpha(colour, EmitterAlpha(colour, alpha));
    for (int n = TicksCrossed(elapsed, EmitterStep(*this, dt), interval); n > 0; --n) {
        // Drawn in its own statement, which fixes its place in the random sequence. Two draws in
        // one argument list would come in an unspecified order.
        const float elevation = em::u2() * em::kTwoPi;
        const D3DXVECTOR3 d = SphereDirection(em::u2() * em::kTwoPi, elevation);
        // Mixes between 3 times the scale and a distance of 1: with scale 0.5 a draw of 0 gives
        // 1.5, a draw of 0.5 gives 1.25 and a draw of 1 gives 1.
        const float v = 3.0f * scale + (1.0f - 3.0f * scale) * em::u();
        const float size = (em::u() + 1.0f) * scale;
        // Sideways the smoke drifts back towards the axis at half its own offset, so puffs further
        // out move in faster; upwards it gets 3 to 5.
        const D3DXVECTOR3 velocity(-0.5f * v * d.x, em::u() * 2.0f + 3.0f, -0.5f * v * d.z);
        static_cast<void>(SpawnSmokeTrio(position + v * d, tint, size, &velocity, 0.0, speed));  // always made
    }
    return true;
}

// ---- the trap glow ----

void SpawnTrapGlow(const TrapGlow& g, double t, double dt) {
    // Mixed once here; the coloured pieces below take a share of it, so fading the level dims them
    // together. The dark disc has a fixed alpha and does not follow.
    const int32_t a = EmitterAlpha(g.colour, g.level);
    const float s = g.scale;
    const PieceTrack fade{kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {0.7f}};
    // In pass 6 the disc has half the alpha, 60 instead of 120. Unlike in SpawnCircleTrapGlow the
    // pieces get no age, so several ticks within one step start together.
    for (int n = TicksCrossed(t, dt, 0.2); n > 0; --n)
        static_cast<void>(AddPiece(em::Flat(g.position, 1.2f * s, g.pass == 6 ? 0x3C000000u : 0x78000000u, 2, 0.5),
                                   "circle_02", {fade}, true));  // refused: skipped
    // Counted once and used twice: the motes further down appear on the same ticks as the rings.
    const int rings = TicksCrossed(t, dt, 0.1);
    const auto turn = static_cast<float>(t);
    for (int n = rings; n > 0; --n)
        static_cast<void>(AddPiece(em::Flat(g.position, 0.9f * s, em::Alpha(g.colour, em::Share(a, g.domes ? 0.3 : 0.6)), g.pass,
                                        0.5, turn),
                                   "s_ring0", {{kTrackRotation, TrackLerp1, EaseLinear, {turn + 0.2f}}, fade},
                                   true));  // refused: skipped
    if (g.domes) {
        // The time equals the step just on the first update, when the clock has gone from 0 to dt.
        // The extra pair shows the domes at once; otherwise the first would come after half a
        // second. The test on t keeps a zero step at time zero from counting as a start.
        const int pairs = (t > 0.0 && t == dt ? 1 : 0) + TicksCrossed(t, dt, 0.5);
        for (int n = 0; n < pairs; ++n) {
            for (int i = 0; i < 2; ++i) {
                ModelParam param{};
                param.position = g.position;
                param.scale = D3DXVECTOR3(0.9f * s, 1.8f * s, 0.9f * s);
                param.rotation = 0.0f;
                param.colour_a = param.colour_b = em::Alpha(g.colour, em::Share(a, 0.6));
                param.uv[2] = 1.0f;
                param.uv[3] = 3.0f;
                auto* dome = new CEffectModel(1.0, param, g.pass);
                // A dome reaching 18 degrees below its equator.
                if (!dome->model.CreateSphere(16, 16, 0.0f, 1.8849558f)) {
                    // The dome still belongs to this loop when its mesh fails, so it is deleted
                    // here; the loop then goes on with the other dome of the pair.
                    delete dome;
                    continue;
                }
                TakeModelTexture(dome, "effect06");
                // The two domes of a pair move their texture at different rates, 1.0 and 1.4, so
                // they do not cover each other exactly.
                const float v = 1.0f + 0.4f * static_cast<float>(i);
                SetTrack(dome->uv_track, {kTrackUV, TrackRate4, EaseLinear, {0.1f, v, 0.1f, v}});
                SetTrack(dome->alpha_track, {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.2f}, {0.7f}});
                // The end colour is held twice, in the parameters and in the dome itself, and both
                // copies must lose their alpha together.
                dome->param.colour_b &= 0x00FFFFFFu;  // the last ring transparent
                dome->colour_b = dome->param.colour_b;
            }
        }
    } else {
        for (int n = TicksCrossed(t, dt, 0.6); n > 0; --n)
            static_cast<void>(AddPiece(em::Flat(g.position, 0.0f, em::Alpha(g.colour, em::Share(a, 0.7)), g.pass, 1.6),
                                       "circle_04",
                                       {{kTrackHalfSize, TrackLerp2, EaseSqrt, {1.4f * s, 1.4f * s}}, fade},
                                       true));  // refused: skipped
        for (int n = rings; n > 0; --n) {
            const float angle = em::u() * em::kTwoPi;
            const float r = em::u() * s;
            const D3DXVECTOR3 p = g.position + D3DXVECTOR3(std::cos(angle) * r, 0.0f, std::sin(angle) * r);
            // At scale 1 this is 0.2 to 0.4, or 0.3 to 0.6 for big motes. The height factor below
            // is 4 instead of 2, so a big mote starts as a tall streak.
            const float w = (em::u() * 0.2f + 0.2f) * s * (g.big_motes ? 1.5f : 1.0f);
            const float k = g.big_motes ? 4.0f : 2.0f;
            auto* mote = new CBillboard(1.4, em::Param(p, w, k * w, em::Alpha(g.colour, em::Share(a, 0.6))), g.pass);
            // Added without tracks, because the two styles of mote need different ones; they are
            // set below once the piece is accepted.
            CBillboard* taken = AddPiece(mote, g.pass == 6 ? "ball_03" : "ball_02", {}, true);
            if (!taken) continue;
            const float rise = (em::u() * 0.5f + 2.0f) * s;
            SetTrack(taken->tracks[kTrackPosition], {kTrackPosition, TrackLerp3, EaseLinear, {p.x, p.y + rise, p.z}});
            if (g.big_motes) {
                // The height shrinks from 4 w to w while the width stays, so the streak draws
                // together into an even spot as it rises.
                SetTrack(taken->tracks[kTrackHalfSize], {kTrackHalfSize, TrackLerp2, EaseSqrt, {w, w}});
                SetTrack(taken->tracks[kTrackAlpha], {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.2f}, {0.8f}});
            } else {
                SetTrack(taken->tracks[kTrackAlpha], fade);
            }
        }
    }
    // Reached with or without domes, so sparkles combine with either look.
    if (!g.sparkles) return;
    for (int n = TicksCrossed(t, dt, 0.25); n > 0; --n) {
        const double lifetime = (em::u() * 0.3 + 0.5) * 2.2;
        const float z = (em::u() * 0.3f + 0.3f) * s;
        const float q = em::u() * em::kTwoPi;
        const float angle = em::u() * em::kTwoPi;
        const float r = em::u() * s;
        const D3DXVECTOR3 p = g.position + D3DXVECTOR3(std::cos(angle) * r, 0.0f, std::sin(angle) * r);
        CBillboard* sparkle =
            AddPiece(new CBillboard(lifetime, em::Param(p, z, z, 0x00505050u, q), 5), "cross_00", {}, true);
        if (!sparkle) continue;
        const float rise = (em::u() * 0.5f + 2.0f) * s;
        const float spin = em::u() * em::kFourPi - em::kTwoPi;
        const uint32_t m = dunvel::xor128_global().next() % 127u;
        // The sum is 128 to 254, a wider spread than the twinkle's 180 to 254. With m = 72 and
        // full alpha the peak is 200 / 255, about 0.78.
        const float peak = static_cast<float>((static_cast<int32_t>(m) + 128) * a / 255) / 255.0f;
        SetTrack(sparkle->tracks[kTrackPosition], {kTrackPosition, TrackLerp3, EaseLinear, {p.x, p.y + rise, p.z}});
        SetTrack(sparkle->tracks[kTrackRotation], {kTrackRotation, TrackLerp1, EaseLinear, {q + spin}});
        SetTrack(sparkle->tracks[kTrackAlpha], {kTrackAlpha, TrackLerp1, EaseAbsSin5, {peak}});
    }
}

CTrap::CTrap(const D3DXVECTOR3& position, float scale, D3DCOLOR colour, bool sparkles, bool domes)
    : CTrapEmitter("ball_03", position, scale, colour), sparkles(sparkles), domes(domes) {
    // A black glow is a dark one: drawn white in the darkening pass.
    if ((colour & 0x00FFFFFFu) == 0) {
        piece_pass = 6;
        // The alpha byte is kept, so 0x80000000 becomes 0x80FFFFFF and the strength stays the
        // same. The parameter hides the member of the same name, so this-> is needed to reach the
        // stored colour.
        this->colour = colour | 0x00FFFFFFu;
    }
}

bool CTrap::Update(double dt) {
    // TrapGlow is filled by position, so this list must follow the order of its fields. The last
    // three are flags, and swapping two of them would compile without a warning.
    if (alpha != 0)
        SpawnTrapGlow({position, colour, scale, alpha, piece_pass, sparkles, domes, big_motes}, elapsed,
                      EmitterStep(*this, dt));
    return true;
}

void MarkTrapBigMotes(CEffect* trap) {
    // A null pointer or an effect of another type fails the cast and is left alone, so the caller
    // need not check the type. Motes already in the air keep their shape; the flag is read when
    // new ones are made.
    if (auto* glow = dynamic_cast<CTrap*>(trap)) glow->big_motes = true;
}

// ---- the barrier family ----

CBarrierEmitter::CBarrierEmitter(const D3DXVECTOR3& position, float scale, int mode)
    : CSkillEffect(kPassNone, 0.0, mode), position(position), scale(scale) {}

void CBarrierEmitter::SetPosition(const float* xyz) { position = D3DXVECTOR3(xyz[0], xyz[1], xyz[2]); }

CMagicBarrier::CMagicBarrier(const EffectParam& record) : CBarrierEmitter(record.position, record.scale.x, 0) {}

void CMagicBarrier::SpawnRing(double start) {
    // The centre sits one scale above the emitter's position, so the ring is raised in proportion
    // to its size.
    const D3DXVECTOR3 at(position.x, position.y + scale, position.z);
    CBillboard* ring = AddPiece(new CBillboard(1.6, em::Param(at, scale, scale, colour), 5), "mag_deff",
                                {{kTrackHalfSize, TrackLerp2, EaseSqrt, {1.7f * scale, 1.7f * scale}},
                                 {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.2f}, {0.7f}}},
                                true);
    // A positive start shows the ring part-grown, a negative one makes it wait. Update passes 0.
    em::Age(ring, start);
}

bool CMagicBarrier::Update(double dt) {
    if (alpha == 0) return true;
    // A ring every 0.3 seconds with a life of 1.6 means five or six are visible at once, at
    // different stages of growth.
    for (int n = TicksCrossed(elapsed, EmitterStep(*this, dt), 0.3); n > 0; --n) SpawnRing(0.0);
    return true;
}

CEncount::CEncount(const EffectParam& record) : CBarrierEmitter(record.position, record.scale.x, 0) {}

bool CEncount::Update(double dt) {
    // Worked out once, so the four streams see the same step.
    const double step = EmitterStep(*this, dt);
    struct stream {
        double period;
        float height, radius;
    };
    // The periods stand for roughly 20, 10, 7 and 5 bursts a second. Height and radius are
    // fractions of the scale: at scale 2 the first stream bursts at the position itself with
    // radius 2, the second 1.6 above it with radius 1.6.
    static constexpr stream kStreams[] = {{0.05, 0.0f, 1.0f}, {0.1, 0.8f, 0.8f}, {0.15, 0.65f, 0.65f},
                                          {0.2, 0.55f, 0.55f}};
    for (const stream& s : kStreams) {
        const D3DXVECTOR3 centre = position + D3DXVECTOR3(0.0f, s.height * scale, 0.0f);
        for (int n = TicksCrossed(elapsed, step, s.period); n > 0; --n)
            particles::SpawnBlueSparkBurst(centre, s.radius * scale, 0.35f * scale);
    }
    return true;
}

// ---- creators ----

namespace emitters_detail {

CEffect* MakeEmitter(EffectCreator which, const EffectParam& record, const EffectCreatorArgs& args) {
    const D3DXVECTOR3& p = record.position;
    const float s = record.scale.x;
    switch (which) {
        case EffectCreator::CCircleTrap: return new CCircleTrap(p, s);
        case EffectCreator::CTwinkle: return CreateTwinkle(p, s);
        case EffectCreator::CSmokeTest: return CreateSmokeTest(p, s);
        // The first integer turns on the sparkles, the second the domes. The colour has no
        // fallback, and one with black in its lower three bytes makes the constructor switch to
        // pass 6.
        case EffectCreator::CTrap: return new CTrap(p, s, args.colours[0], args.ints[0] != 0, args.ints[1] != 0);
        case EffectCreator::CSquareTrap: return new CSquareTrap(p, s, args.colours[0]);
        case EffectCreator::CGroundFire:
            // Size and the rest come from the row's values; the record's scale is not used here.
            return new CGroundFire(p, args.values[0], args.values[1], args.colours[0], args.ints[0] != 0);
        case EffectCreator::Recipe284: SpawnBubble(p, s); return nullptr;
        case EffectCreator::Recipe287: SpawnBubbleBurst(record); return nullptr;
        default: return nullptr;
    }
}

}  // namespace emitters_detail

// A slot added to this list also needs a case in MakeEmitter, whose default returns null and makes
// nothing.
void RegisterEmitterCreators() {
    for (const EffectCreator which : {EffectCreator::CCircleTrap, EffectCreator::CTwinkle, EffectCreator::CSmokeTest,
                                      EffectCreator::CTrap, EffectCreator::CSquareTrap, EffectCreator::CGroundFire,
                                      EffectCreator::Recipe284, EffectCreator::Recipe287})
        static_cast<void>(SetEffectCreator(which, em::MakeEmitter));  // nothing held before
}

}  // namespace efEffect
