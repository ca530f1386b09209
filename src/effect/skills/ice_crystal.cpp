/*
 * Puts the same ice spike to three uses: a burst of nine with a stack of five such bursts, a
 * single crystal that breaks at a set time, and a bomb that sets off fires and a ring of those
 * crystals. The Spawn functions place everything in one call and pass a delay on to each piece and
 * sound. The classes act as their own elapsed time crosses a threshold. CQuillBomb joins the two
 * ways by giving its crystals a negative elapsed time, so a crystal's end time counts from the
 * zero of its own clock.
 */
#include "effect/skills/ice_crystal.h"

#include "effect/effect_int.h"
#include "effect/effect_sound.h"
#include "effect/skills/glaciation.h"
#include "effect/skills/lime_bomb.h"
#include "effect/tracks.h"

#include <algorithm>
#include <cmath>

namespace efEffect {
namespace ice_crystal_detail {

constexpr float kPi = 3.1415927f;

// Held at 0 from below before the cast, so a negative size cannot become a huge unsigned count.
uint32_t shatter_count(float k) { return static_cast<uint32_t>(std::max(0, effect_int(k))); }

// Takes the result of MakeIceSpike directly, null included. A negative elapsed time is the wait;
// without a delay the model's clock is left as it was made.
void delay_model(CEffectModel* model, double delay) {
    if (model && delay > 0.0) model->elapsed = -delay;
}

}  // namespace ice_crystal_detail

namespace icd = ice_crystal_detail;

// Rows are in starting order. The first three stand 120 degrees apart, the next three fill the
// gaps between them, and the large centre one comes last.
const QuillCrystal kQuillCrystals[7] = {
    {false, icd::kPi / 3.0f, 0.30, 0.4f, false},        {false, icd::kPi, 0.36, 0.4f, false},
    {false, -icd::kPi / 3.0f, 0.42, 0.4f, false},       {false, 2.0f * icd::kPi / 3.0f, 0.48, 0.4f, false},
    {false, 0.0f, 0.54, 0.4f, false},                   {false, -2.0f * icd::kPi / 3.0f, 0.62, 0.4f, false},
    {true, 0.0f, 0.82, 0.6f, true},
};

// ---- ice spikes ----

double SpawnIceSpikes(const D3DXVECTOR3& position, float S, float f, float yaw, float m, float R, double d) {
    // The order matters: the index also shortens the life by 0.01 s a step, so the centre breaks
    // last at 0.8 s and the last diagonal first at 0.72 s. The value answered at the end relies on
    // the centre being first.
    const D3DXVECTOR3 offsets[9] = {{0.0f, 0.0f, 0.0f},         {0.0f, 0.0f, R},          {0.0f, 0.0f, -R},
                                    {R, 0.0f, 0.0f},            {-R, 0.0f, 0.0f},         {R / 2.0f, 0.0f, -R / 2.0f},
                                    {-R / 2.0f, 0.0f, R / 2.0f}, {-R / 2.0f, 0.0f, -R / 2.0f}, {R / 2.0f, 0.0f, R / 2.0f}};
    // asin(1) / 1.5707964 is 1, so this comes to 24 S.
    const float H = (std::asin(1.0f) / 1.5707964f + 1.0f) * 12.0f * S;
    D3DXMATRIX turn;
    D3DXMatrixRotationY(&turn, yaw);
    for (int k = 0; k < 9; ++k) {
        const D3DXVECTOR3 q = position + offsets[k];
        const double life = 0.8 - 0.01 * k;
        const float w = (0.9f + 0.2f * RandomUnit()) * 4.0f * S;
        // The upward 14 keeps the axis from being zero and sets how strongly the tilt counts: m =
        // 2.5 with an offset of 4 gives 10 / 14, a lean of about 36 degrees. The centre has no
        // offset and stays upright.
        D3DXVECTOR3 axis = 14.0f * D3DXVECTOR3(0.0f, 1.0f, 0.0f) + m * offsets[k];
        D3DXVec3Normalize(&axis, &axis);
        // The yaw turns the leaning axis alone; q was already fixed from the unturned offset.
        if (yaw != 0.0f) D3DXVec3TransformNormal(&axis, &axis, &turn);
        icd::delay_model(MakeIceSpike(q, w, H, life, axis, icd::shatter_count(17.0f * S), -240), d);
        if (f > 0.0f) {
            for (int i = 0; i < 2; ++i) {
                const double r = 0.7 + 0.2 * EffectRandom();
                SpawnWindRingPair(q, 0xC8FFFFFFu, r, (0.8f + 0.4f * RandomUnit()) * 7.0f * f, d);
            }
        }
        static_cast<void>(SpawnIceGlow(q, 1.2f * w, 0x406464C8u, life, d));  // a refused glow is left out
        for (const D3DCOLOR glow : {0xA0643296u, 0xA03232C8u})
            static_cast<void>(SpawnIceGlow(q + D3DXVECTOR3(0.0f, RandomUnitBelowOne() * H, 0.0f), 0.8f * w, glow, life, d));
        const D3DXVECTOR3 cross = q + D3DXVECTOR3(0.0f, RandomUnit() * H, 0.0f);
        const double cross_life = 1.5 + 0.7 * EffectRandom();
        SpawnHealCross(&cross, 0xFF6464C8u, cross_life, (4.0f + 4.0f * RandomUnit()) * S, icd::kPi / 4.0f, d);
    }
    PlaySE("ef376", 100, d);
    PlaySE("ef051", 100, d);
    // Timed to the end of the centre spike's 0.8 s, the moment it breaks.
    PlaySE("ef095", 100, d + 0.8);
    PlaySE("ef376", 100, d + 0.8);
    return 0.8;
}

void SpawnIceSpikeStack(const D3DXVECTOR3& position, float scale, double d) {
    const float s = scale / 2.0f;
    for (int i = 0; i < 5; ++i) {
        const D3DXVECTOR3 q = position + D3DXVECTOR3(0.0f, 4.0f * static_cast<float>(i), 0.0f);
        const double di = d + 0.1 * i;
        // A ring factor of 0 keeps the nine spikes from making rings of their own; the two pairs
        // below stand for the whole wave.
        const double span =
            SpawnIceSpikes(q, i == 0 ? 1.5f * s : s, 0.0f, icd::kPi / 4.0f, i == 0 ? 2.5f : 1.0f, 4.0f, di);
        for (int j = 0; j < 2; ++j) {
            const double r = 0.7 + 0.2 * RandomUnit();
            // The second pair starts 0.1 s after the first, together with the next wave above.
            SpawnWindRingPair(q, 0xC8FFFFFFu, r, (0.8f + 0.4f * RandomUnit()) * 23.8f * s, di + 0.1 * j);
        }
        if (i == 0) {
            // The span answered does not include the delay, so d is added back; for the first wave
            // di equals d.
            PlaySE("ef806", 100, d + span);
            PlaySE("ef803", 100, d + span);
        }
    }
}

// ---- the ice crystal ----

CCrushIce::CCrushIce(const D3DXVECTOR3& position, const D3DXVECTOR3& axis, float size, double end_time, bool large)
    : CSkillEffect(kPassNone), end_time(end_time), position(position), axis(axis), size(size), large(large) {
    // Kept loaded while the crystal stands; a missing one changes only what is seen.
    for (const char* name : {"ice_00", "cross_00", "wind_00"}) static_cast<void>(resources.AddTexture(name));
}

void CCrushIce::Make() {
    made = 1;
    // The life left, not the whole one, so spike and glows end at the end time however late the
    // tick came: made at 0.02 s with an end time of 1, they live 0.98 s.
    const double R = end_time - elapsed;
    const float z = size;
    static_cast<void>(
        MakeIceSpike(position, z, 3.0f * z, R, axis, icd::shatter_count(5.0f * z), -240));  // skipped when not built
    for (int i = 0; i < 2; ++i) {
        const double L = 0.7 + 0.2 * EffectRandom();
        SpawnWindRingPair(position, 0x78FFFFFFu, L, 3.5f * z * (0.8f + 0.4f * RandomUnit()));
    }
    for (int i = 0; i < 2; ++i) {
        static_cast<void>(SpawnIceGlow(position, 0.6f * z, 0x406464C8u, R));  // a refused glow is left out
        // Picks a random point along the crystal's length of 3 z, which holds only if `axis` has
        // unit length; the caller has to normalise it.
        for (const D3DCOLOR spark : {0xA0643296u, 0xA03232C8u})
            static_cast<void>(SpawnIceGlow(position + RandomUnitBelowOne() * 3.0f * z * axis, 0.4f * z, spark, R));
        const D3DXVECTOR3 cross = position + RandomUnitBelowOne() * 3.0f * z * axis;
        const float cross_size = (2.0f + 2.0f * RandomUnit()) * z;
        SpawnHealCross(&cross, 0xFF6464C8u, 1.5 + 0.7 * EffectRandom(), cross_size, icd::kPi / 4.0f, 0.0);
    }
}

bool CCrushIce::Update(double dt) {
    if (StepCrossed(elapsed, dt, 0.01)) {
        PlaySE("ef376", 100, 0.0);
        PlaySE("ef051", 100, 0.0);
    }
    // A long frame may cross many ticks, but `made` lets through a single crystal. While elapsed
    // is still negative the crystal is waiting.
    if (made == 0 && TicksCrossed(elapsed, dt, 0.01) > 0) Make();
    if (made == 0 || !Reached(elapsed, end_time)) return true;
    if (large) {
        PlaySE("ef095", 100, 0.0);
        PlaySE("ef376", 100, 0.0);
        // The bomb's centre crystal is 0.6 times the bomb's size, so there this sound needs a bomb
        // of about 1 and the next one about 1.33.
        if (size >= 0.6f) PlaySE("ef806", 100, 0.0);
        if (size >= 0.8f) PlaySE("ef803", 100, 0.0);
    }
    return false;
}

// ---- the quill bomb ----

CQuillBomb::CQuillBomb(const D3DXVECTOR3& position, float size, double fuse)
    : CSkillEffect(kPassNone), fuse(fuse), position(position), size(size) {
    const D3DXVECTOR3 spot = position + D3DXVECTOR3(0.0f, 0.1f, 0.0f);
    // The rings live for the whole fuse while the bomb object ends at 0.3 of it, so both tracks
    // are set here and the rings need nothing from it afterwards.
    for (const float a : {icd::kPi / 3.0f, -icd::kPi / 3.0f, icd::kPi}) {
        const D3DXVECTOR3 from = position + D3DXVECTOR3(6.0f * size * std::cos(a), 0.1f, 6.0f * size * std::sin(a));
        if (CPrimitive* ring = SpawnBombWarningRing(from, size, 0x8C141450u, fuse)) {
            SetTrack(ring->tracks[kTrackColour], {kTrackColour,
                                                  TrackLerp4,
                                                  EaseLateRise20,
                                                  {80.0f / 255.0f, 50.0f / 255.0f, 200.0f / 255.0f, 1.0f}});
            SetTrack(ring->tracks[kTrackPosition], {kTrackPosition, TrackLerp3, EaseSqrtQuick20, {spot.x, spot.y, spot.z}});
        }
    }
}

bool CQuillBomb::Update(double dt) {
    const double F = fuse;
    if (StepCrossed(elapsed, dt, 0.2 * F)) SpawnBombPulseRing(position, size, 0x64141450u);
    // Crossed in one frame only, so the burst happens once and the effect ends with it. With a
    // fuse of 2 s the pulse ring comes at 0.4 s and the burst at 0.6 s; a frame long enough to
    // cross both does them in that order.
    if (!StepCrossed(elapsed, dt, 0.3 * F)) return true;
    const float z = size;
    for (int i = 0; i < 16; ++i) {
        const float a = static_cast<float>(i) * icd::kPi / 8.0f;
        const D3DXVECTOR3 d(z * std::cos(a), 0.0f, z * std::sin(a));
        const D3DCOLOR c = (i % 2 != 0) ? 0xC83232C8u : 0xC85032C8u;
        const double r = EffectRandom();
        // A duration of 0.3 to 0.7 F, started at 0.3 F, lets the fires die out no later than the
        // fuse itself.
        new CQuillBombFire(position + d, 0.1f * z, (0.3 + 0.4 * r) * F, c);  // left to the table
        const double r2 = EffectRandom();
        new CQuillBombFire(position + d / 2.0f, 0.1f * z, (0.3 + 0.4 * r2) * F, c);
    }
    for (const QuillCrystal& k : kQuillCrystals) {
        // Sine goes to x here, so angle 0 points along +z. Position and axis both use the negated
        // d, which makes each crystal lean away from the centre, by 1 in 2 or about 27 degrees.
        const D3DXVECTOR3 d = k.centre ? D3DXVECTOR3(0.0f, 0.0f, 0.0f) : D3DXVECTOR3(std::sin(k.angle), 0.0f, std::cos(k.angle));
        D3DXVECTOR3 axis(-d.x, 2.0f, -d.z);
        D3DXVec3Normalize(&axis, &axis);
        auto* crystal = new CCrushIce(position - 0.5f * z * d, axis, k.size * z, F * (1.0 - k.delay), k.large);
        // Wait and end time add up to F for every row, so all seven break together. With F = 2 the
        // first waits 0.6 s and stands 1.4 s, the centre waits 1.64 s and stands 0.36 s.
        crystal->elapsed = -k.delay * F;
    }
    for (const char* name : {"ef063", "ef064", "ef077"}) PlaySE(name, 100, 0.0);
    return false;
}

CQuillBombFire::CQuillBombFire(const D3DXVECTOR3& position, float size, double duration, D3DCOLOR colour)
    : CSkillEffect(kPassNone), duration(duration), position(position), size(size), colour(colour) {}

bool CQuillBombFire::Update(double dt) {
    // Tests the time before this frame, so the frame that passes the duration still gives its
    // puffs. A frame of 0.12 s from the start crosses two ticks and gives two.
    if (elapsed - dt < duration) {
        for (int n = TicksCrossed(elapsed, dt, 0.05); n > 0; --n)
            static_cast<void>(SpawnGlowBillow(position, colour, size, 0.7, 0.0));  // the batcher owns it
    }
    return !Reached(elapsed, duration);
}

}  // namespace efEffect
