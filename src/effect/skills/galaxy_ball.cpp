/*
 * Builds a ball of turning discs and lightning that ends in a ring of strikes, and drives the held
 * orbs CEnergyBall and CMagma. CreateGalaxyBall schedules the whole show in one call: motes, core,
 * CGalaxyBall and finale are all created at once and held back by start delays or a negative
 * elapsed. Those times derive from the duration, so changing one formula shifts it against the
 * others. CGalaxyBall then makes its own discs and crackle in Update. The orbs have no schedule:
 * they emit pieces at fixed intervals from their current position until something else ends them.
 */
#include "effect/skills/galaxy_ball.h"

#include "effect/catalogue/catalogue_effects.h"
#include "effect/catalogue/shared_effects.h"
#include "effect/easing.h"
#include "effect/effect_resource.h"
#include "effect/effect_sound.h"
#include "effect/lightning.h"
#include "effect/skills/makers.h"
#include "effect/tracks.h"

#include "engine/xorshift.h"

#include <algorithm>
#include <cmath>

namespace efEffect {
namespace galaxy_ball_detail {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kFourPi = 12.566371f;
constexpr float kWholeUV[4] = {0.0f, 0.0f, 1.0f, 1.0f};
const D3DXVECTOR3 kUp(0.0f, 1.0f, 0.0f);
// How often a fading bolt is jagged anew.
constexpr float kRejag = 0.03f;
// The discs: size factors and turns (times 4π over the life).
constexpr float kDiscFactor[4] = {1.0f, 0.8f, 1.0f, 1.2f};
constexpr float kDiscSpin[4] = {0.0f, 1.0f, -0.8f, 0.6f};

BillboardParam quad(const D3DXVECTOR3& at, float w, D3DCOLOR colour, float rotation = 0.0f) {
    BillboardParam param;
    SetBillboardParam(&param, at, D3DXVECTOR2(w, w), colour, kWholeUV, rotation);
    return param;
}

PieceTrack fade(float in, float out) { return {kTrackAlpha, TrackFadeInOut, EaseLinear, {in}, {out}}; }

// A direction from two full-circle draws: the elevation first.
D3DXVECTOR3 random_direction() {
    const float elevation = kTwoPi * RandomUnit();
    const float azimuth = kTwoPi * RandomUnit();
    return DirectionFromAngles(azimuth, elevation);
}

// A bolt of the crackle or the strikes: its jag from one draw, its segment
// count 4 to 7 from the next, its ends drawn; "thunder_04" when a texture is
// named, else the one the bolt picks itself.
::CLightningVolt* bolt(const D3DXVECTOR3& from, const D3DXVECTOR3& middle, const D3DXVECTOR3& to, float width,
                       float jag_unit, double lifetime, const char* texture) {
    const float jag = (1.8f + 0.4f * RandomUnit()) * jag_unit;
    const auto segments = static_cast<int32_t>(4 + UniformIntXorshift(0, 2147483647) % 4);
    // The segment count and the jag are drawn in separate statements before the constructor call,
    // which fixes the order of the random draws.
    auto* volt = new ::CLightningVolt(from, middle, to, width, jag, segments, lifetime, kRejag);  // the table owns it
    volt->tapered = 1;
    if (texture) static_cast<void>(LoadEffectTexture(&volt->texture, texture));  // missing: the bolt's own
    return volt;
}

// Four discs at `at`: disc 0 a dark "circle_02" in pass 2 that never turns,
// the others "galaxy01" in pass 5 turning their own ways.
void discs(const D3DXVECTOR3& at, double lifetime, const D3DCOLOR* colours, float size, float grow, float fade_from,
           double start_elapsed) {
    for (int i = 0; i < 4; ++i) {
        // The discs start 45 degrees apart: 0, 45, 90 and 135.
        const float turn = static_cast<float>(i) * kPi / 4.0f;
        const float s = kDiscFactor[i] * size;
        // The quad starts at size 0 and the track opens it to s within the first grow part of the
        // life, after which the size holds.
        CBillboard* disc = AddPiece(new CBillboard(lifetime, quad(at, 0.0f, colours[i], turn), i == 0 ? 2 : 5),
                                    i == 0 ? "circle_02" : "galaxy01",
                                    {{kTrackHalfSize, TrackLerp2Until, EaseLinear, {s, s}, {grow, 0.0f}},
                                     fade(0.0f, fade_from)},
                                    true);
        // A refused disc is skipped and the remaining ones are still made.
        if (!disc) continue;
        // The track's target is an absolute angle, so the starting turn is added to the spin;
        // without it the disc would also unwind its own offset.
        if (kDiscSpin[i] != 0.0f)
            SetTrack(disc->tracks[kTrackRotation],
                     {kTrackRotation, TrackLerp1, EaseLinear, {turn + kDiscSpin[i] * kFourPi}});
        disc->elapsed = start_elapsed;
    }
}

}  // namespace galaxy_ball_detail

// Moves two values from base to a over the first b[0] part of the lifetime and then holds them
// there. With b[0] = 0.6 and a lifetime of 3 s the target is reached at 1.8 s. b[0] and the
// lifetime must not be zero.
bool TrackLerp2Until(float* out, const float* base, double elapsed, double lifetime, EaseFunction ease,
                     const float* a, const float* b) {
    const double x = elapsed / (static_cast<double>(b[0]) * lifetime);
    // The cap acts on the eased result, not on x, so the ease function does get values above 1
    // once the target time has passed.
    const float p = std::min(1.0f, ease ? ease(x) : static_cast<float>(x));
    for (int i = 0; i < 2; ++i) out[i] = base[i] + (a[i] - base[i]) * p;
    return true;
}

// ---- CGalaxyBall ----

CGalaxyBall::CGalaxyBall(const D3DXVECTOR3& centre, float scale, bool variant, double duration)
    : CSkillEffect(kPassNone, 0.7 * duration / 3.0),
      duration(duration),
      centre(centre),
      disc_size(5.0f * scale),
      variant(variant ? 1 : 0) {}

// Grows from 0.05 to 0.35 of the disc size as the discs open: for scale 1, where the disc size is
// 5, from 0.25 to 1.75.
float CGalaxyBall::CrackleSize(double e) const {
    // With 1.0 as the first argument std::min also returns 1.0 for NaN, so a duration of 0 at
    // elapsed 0 counts as fully grown.
    const double f = std::min(1.0, e / (static_cast<double>(grow_fraction) * duration));
    return static_cast<float>(0.05 + 0.3 * f) * disc_size;
}

// Falls from 0.3 to 0.15 s over the same span as CrackleSize, so the crackle gets denser while its
// bolts get larger.
double CGalaxyBall::CrackleInterval(double e) const {
    const double f = std::min(1.0, e / (static_cast<double>(grow_fraction) * duration));
    return 0.3 - 0.15 * f;
}

bool CGalaxyBall::Update(double dt) {
    using namespace galaxy_ball_detail;
    const double e = elapsed;
    if (StepCrossed(e, dt, 0.01)) {
        const D3DCOLOR set[4] = {0xC8000000u, 0xB46464C8u, 0xB4643296u, 0xB43232C8u};
        const D3DCOLOR clear[4] = {0xC8000000u, 0xB4FFD700u, 0xA0C86432u, 0x8C969632u};
        // The discs get the whole duration as their life and e as their age, so they run out
        // together with the ball however late in the frame they were made.
        discs(centre, duration, variant ? set : clear, disc_size, grow_fraction, fade_fraction, e);
    }
    // Bolts live 0.4 s and the last are made 0.2 s before the fade begins, so they reach at most
    // about 0.2 s into it.
    if (e < static_cast<double>(fade_fraction) * duration - 0.2) {
        const float r = CrackleSize(e);
        const double interval = CrackleInterval(e);
        const int n = interval != 0.0 ? TicksCrossed(e, dt, interval) : 0;
        for (int step = 0; step < n; ++step) {
            for (int k = 0; k < 3; ++k) {
                const D3DXVECTOR3 d = random_direction();
                // Each bolt runs straight outwards, from half of r to 2.2 r: for r = 1.75, from
                // 0.875 to 3.85 away from the centre. The first of the three is twice as wide as
                // the others.
                const D3DXVECTOR3 s = centre + 0.5f * r * d;
                const D3DXVECTOR3 t = centre + 2.2f * r * d;
                bolt(s, (s + t) / 2.0f, t, k == 0 ? r : 0.5f * r, r, 0.4, variant ? nullptr : "thunder_04");
            }
        }
    }
    return e < duration;
}

void CreateGalaxyBall(const D3DXVECTOR3& position, bool variant, float scale, double duration) {
    using namespace galaxy_ball_detail;
    const float s = scale;
    const double d = duration;
    // The same expression is the start delay in the CGalaxyBall constructor; change both together,
    // or the ball will no longer open when the first motes arrive.
    const double lead = 0.7 * d / 3.0;
    // The ball hangs 12 above the given point, whatever the scale. The core quad below stays at
    // the point itself.
    const D3DXVECTOR3 m = position + D3DXVECTOR3(0.0f, 12.0f, 0.0f);
    const D3DCOLOR mote = variant ? 0xB46450DCu : 0xB4C8B450u;
    const D3DCOLOR core = variant ? 0xF06464C8u : 0xA0969632u;
    // Only the alpha byte is scaled, in whole numbers: 0xF0 becomes 0x78 here and 0xA0 for the
    // flash, while 0xA0 becomes 0x50 and 0x6A. The colour bytes are masked off first so that they
    // pass through unchanged.
    const D3DCOLOR core_half = ((core >> 24) / 2u) << 24 | (core & 0x00FFFFFFu);
    const D3DCOLOR flash = ((core >> 24) * 4u / 6u) << 24 | (core & 0x00FFFFFFu);
    const D3DCOLOR ring_a = variant ? 0xC84B4BDCu : 0xC8DC644Bu;
    const D3DCOLOR ring_b = variant ? 0xC8644B96u : 0xC8964B4Bu;

    for (int i = 0; i < 100; ++i) {
        const D3DXVECTOR3 dir = random_direction();
        const float distance = (5.0f + 2.5f * RandomUnit()) * s;
        const float w = (0.3f + 0.3f * RandomUnit()) * s;
        static_cast<void>(AddPiece(new CBillboard(lead, quad(m + distance * dir, w, mote), 5), "ball_05",
                                   {{kTrackPosition, TrackLerp3, EaseSquare, {m.x, m.y, m.z}}, fade(0.2f, 0.98f)},
                                   false, static_cast<double>(i) * d / 150.0));  // refused: skipped
    }
    const float core_size = 7.5f * s;
    static_cast<void>(AddPiece(new CPrimitive(quad(position, 0.0f, core), 5, false, kUp, d), "ball_05",
                               {{kTrackHalfSize, TrackLerp2Until, EaseLinear, {core_size, core_size}, {0.6f, 0.0f}},
                                fade(0.6f, 0.98f)},
                               true, lead));
    new CGalaxyBall(m, s, variant, d);  // the table owns it

    // This is when the last mote comes in. For d = 3 the motes start 0.02 s apart and fly 0.7 s:
    // the hundredth starts at 1.98 and arrives at 2.68, just before the finale at 2.7.
    const double finale = 100.0 * d / 150.0 + lead;
    for (int i = 0; i < 3; ++i) {
        if (CEffectModel* ring = CreateCylinderFlash(m, ring_a, 32.0f * s, ring_b, 0.3f, 0.5))
            ring->elapsed = -(finale + 0.05 * i);
    }
    for (const D3DCOLOR colour : {0x78FFFFFFu, core_half}) {
        if (CEffect* fountain = StartConcentrate(m, colour, 5, 0.15, 0.005, 24.0f * s, 0.2f))
            fountain->elapsed = -finale;
    }
    for (int j = 0; j < 8; ++j) {
        for (int r = 0; r < 2; ++r) {
            // One delay per strike point, shared by its three bolts, glow and ball, so that they
            // appear together while the sixteen points are scattered over 0.2 s.
            const double delay = finale + 0.2 * EffectRandom();
            // Half a step of offset puts the outer points between the inner ones: at j = 0 the
            // inner angle is 0 and the outer 22.5 degrees. The radii 10 and 20 do not follow the
            // scale.
            const float a = (static_cast<float>(j) + 0.5f * static_cast<float>(r)) * kPi / 4.0f;
            const float radius = r == 0 ? 10.0f : 20.0f;
            const D3DXVECTOR3 q = position + radius * D3DXVECTOR3(std::cos(a), 0.0f, std::sin(a));
            const D3DXVECTOR3 bend = q + D3DXVECTOR3(0.0f, 8.4f, 0.0f);
            // The bend lies 8.4 above the strike point, so a bolt first goes outwards and then
            // drops. The result of bolt comes from a plain new and is never null, unlike the glow
            // and ball below, which are tested.
            for (int k = 0; k < 3; ++k)
                bolt(m, bend, q, k == 0 ? 1.5f * s : 0.75f * s, 1.5f * s, 0.7, variant ? nullptr : "thunder_04")
                    ->elapsed = -delay;
            if (CBillboard* glow = CreateBillboard("circle_11", q, 0.7, 9.0f * s, flash, 5)) glow->elapsed = -delay;
            if (CThunderBall* ball = CreateThunderBall(variant, 1.1, q, 9.0f * s, 1.2f * s)) ball->elapsed = -delay;
        }
    }
    PlaySE("ef075", 100, 0.0);
    PlaySE("ef104", 100, 0.0);
    PlaySE("ef077", 100, 0.0);
    PlaySE("ef940", 100, lead + 0.1);
    for (const char* name : {"ef146b", "ef930", "ef931", "ef933"}) PlaySE(name, 100, finale);
}

// ---- the held orbs ----

EnergyBallScheme EnergyBallColours(int32_t variant) {
    // The first colour is for the motes, the other four for the discs in index order. The first
    // disc colour is the same translucent black in each scheme.
    switch (variant) {
        case 1: return {0xC6C85032u, {0xC8000000u, 0xB4C85032u, 0xA0C83232u, 0x8CC86432u}};
        case 4: return {0xB4C86432u, {0xC8000000u, 0xB4FFD700u, 0xA03C3C14u, 0x8CC86432u}};
        case 5: return {0xC6C86496u, {0xC8000000u, 0xB4C86496u, 0xA028143Cu, 0x8C643296u}};
        case 7: return {0xB46464C8u, {0xC8000000u, 0xB487CDEBu, 0xA03232C8u, 0x8C6464C8u}};
        default: return {0xB432C832u, {0xC8000000u, 0xB464FA14u, 0xA0145014u, 0x8C32C832u}};  // 2, 3, 6 and the rest
    }
}

// Affects only pieces made from now on: motes already in flight keep the end point written into
// their track when they were made.
void CEnergyBall::SetPosition(const float* xyz) { position = D3DXVECTOR3(xyz[0], xyz[1], xyz[2]); }

bool CEnergyBall::Update(double dt) {
    using namespace galaxy_ball_detail;
    const EnergyBallScheme scheme = EnergyBallColours(variant);
    // At one mote per 0.02 s and a life of 0.4 s about twenty are in flight at a time.
    const int motes = TicksCrossed(elapsed, dt, 0.02);
    for (int i = 0; i < motes; ++i) {
        const float k = 0.3f * scale;
        const D3DXVECTOR3 dir = random_direction();
        // Motes start 1.2 to 1.8 times the scale away from the orb and fall in to its position.
        const float distance = (4.0f + 2.0f * RandomUnit()) * k;
        const float w = (0.3f + 0.3f * RandomUnit()) * k;
        static_cast<void>(AddPiece(new CBillboard(0.4, quad(position + distance * dir, w, scheme.mote), 5), "ball_05",
                                   {{kTrackPosition, TrackLerp3, EaseSquare, {position.x, position.y, position.z}},
                                    fade(0.2f, 0.98f)},
                                   true));  // refused: skipped
    }
    // Each pulse lives 0.5 s and a new one comes every 0.25 s, so two sets of four discs overlap
    // and the orb never goes dark between them.
    const int pulses = TicksCrossed(elapsed, dt, 0.25);
    for (int i = 0; i < pulses; ++i) discs(position, 0.5, scheme.discs, scale, 0.45f, 0.55f, 0.0);
    // There is no end condition here, in CMagma below neither; the orb runs until it is removed
    // from outside.
    return true;
}

bool CMagma::Update(double dt) {
    using namespace galaxy_ball_detail;
    const int n = TicksCrossed(elapsed, dt, 0.1);
    for (int i = 0; i < n; ++i) {
        const float glow = 0.7f * scale * 1.7f;
        static_cast<void>(CreatePrimitive("circle_02", position, 0.5, glow, 0xFFC89664u, 5));
        static_cast<void>(CreatePrimitive("circle_02", position, 0.5, glow, 0xC8000000u, 2));
        const float unit = 2.0f * scale / 18.0f;
        for (int b = 0; b < 8; ++b) {
            const float h = (0.1f + 0.4f * RandomUnit()) * 0.7f * scale;
            // The remainder is 0 to 114, so alpha lies in 140 to 254 and fits its byte before the
            // shift.
            const uint32_t alpha = 140u + dunvel::xor128_global().next() % 115u;
            const double lifetime = 0.8 + 0.4 * EffectRandom();
            // Made without tracks, which are set below only if the piece was accepted.
            CBillboard* blob =
                AddPiece(new CBillboard(lifetime, quad(position, h, (alpha << 24) | 0xC86432u), 5), "ball_02", {}, true);
            if (!blob) continue;
            const D3DXVECTOR3 dir = random_direction();
            const float k = 5.0f - 4.0f * RandomUnit();
            const float s2 = (2.0f + RandomUnit()) * unit;
            // For scale 9 the unit is 1 and the lift 20 to 40. The random vertical part is at most
            // 5, so such blobs always start upwards; at a lift of 30 the pull of -30 turns them
            // after about one second, near the end of their life of 0.8 to 1.2 s.
            const float lift = (20.0f + 20.0f * RandomUnit()) * unit;
            SetTrack(blob->tracks[kTrackPosition], {kTrackPosition, TrackBallistic3, EaseLinear,
                                                    {k * dir.x * s2, lift + k * dir.y, k * dir.z * s2},
                                                    {0.0f, -30.0f, 0.0f}});
            SetTrack(blob->tracks[kTrackAlpha], fade(0.0f, 0.7f));
        }
    }
    return true;
}

}  // namespace efEffect
