/*
 * Assembles weapon strikes from short-lived effect pieces and sounds, keeping no handle on what it
 * makes. Three of the spawners lay flat rings, start a spinning attack and add a layer of their
 * own; the fourth pairs a hit with smoke. A negative elapsed serves as a start delay, while a
 * positive one enters a piece's timeline part way. CSwordSkill05 is the piece that works over time
 * here: its Update turns frame time into counted steps and sends two smoke puffs per step through
 * the effect catalogue.
 */
#include "effect/skills/sword_skill05.h"

#include "effect/catalogue/effect_creators.h"
#include "effect/easing.h"
#include "effect/effect_sound.h"
#include "effect/lightning.h"
#include "effect/skills/makers.h"
#include "effect/skills/rotate_blow.h"
#include "effect/skills/skill_hit10.h"
#include "effect/skills/smoke.h"
#include "effect/skills/spin_attack.h"
#include "effect/tracks.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace efEffect {
namespace sword_skill05_detail {

constexpr double kTwoPi = 6.283185307179586;
constexpr float kTwoPiF = 6.2831855f;
constexpr float kWhole[4] = {0.0f, 0.0f, 1.0f, 1.0f};

// The catalogue tells these arguments apart by slot index alone, so swapping two of them still
// compiles but gives a different puff. Only the position and the size vary between calls.
void smoke_cloud(const D3DXVECTOR3& at, float size) {
    EffectParam record;
    record.position = at;
    record.scale = D3DXVECTOR3(1.0f, 1.0f, 1.0f);
    EffectCreatorArgs args;
    args.values[0] = size;
    args.values[1] = 0.5f;
    args.values[2] = 5.0f;
    args.colours[0] = 0xC8C85032u;
    args.ints[0] = 5;
    args.ints[1] = 0;
    static_cast<void>(CreateEffectBy(EffectCreator::SpawnSmokeCloud, record, args));  // the batcher owns it
}

// Two "circle_11" rings (the second 0.08 s late) and a "circle_04" ring
// twice their size, lying flat.
void rings(const D3DXVECTOR3& p, float size, D3DCOLOR colour) {
    for (int i = 0; i < 2; ++i) {
        // Only the second ring is delayed, by -0.08 s. A refused ring is skipped without stopping
        // the loop, so the other one can still appear.
        if (CPrimitive* ring = CreatePrimitiveFading("circle_11", p, 0.4, size, colour); ring && i > 0)
            ring->elapsed = -0.08 * i;
    }
    static_cast<void>(CreatePrimitiveFading("circle_04", p, 0.4, 2.0f * size, 0x64FFFFFFu));  // the batcher owns it
}

void sounds(std::initializer_list<const char*> names) {
    for (const char* name : names) PlaySE(name, 100, 0.0);
}

// The three "ef810" of a spin, 0.3 s apart after the first.
void spin_sounds(int count) {
    // The first sound has no delay: a count of 3 gives 0, 0.3 and 0.6 s, a count of 2 stops at 0.3
    // s.
    for (int i = 0; i < count; ++i) PlaySE("ef810", 100, 0.3 * i);
}

// An upright streak that turns to face the camera, started up to 0.8 s late.
CPrimitive* upright(CPrimitive* piece, const char* texture, bool depth_test) {
    // AddPiece answers null when the piece is refused, so callers go on with the returned pointer
    // and not with the one they passed in.
    auto* taken = static_cast<CPrimitive*>(AddPiece(piece, texture, {}, depth_test));
    if (!taken) return nullptr;
    taken->up_axis = 1;
    taken->camera_facing = 1;
    return taken;
}

}  // namespace sword_skill05_detail

// ---- the spiral ----

CSwordSkill05::CSwordSkill05(const D3DXVECTOR3& position, float scale)
    : position(position), scale(scale), puff_size(0.2f * scale) {}

bool CSwordSkill05::Update(double dt) {
    // More turns mean a shorter step, which keeps 100 steps to a turn at a duration of 1 s: two
    // turns give 0.005 s, 200 steps and 3.6 degrees between them. Zero turns make the step
    // infinite and negative turns make it negative; neither lays a puff, yet the effect still runs
    // to its duration.
    const double step = 0.01 / turns;
    if (step > 0.0 && std::isfinite(step)) {
        for (int n = TicksCrossed(elapsed, dt, step); n > 0; --n) {
            // steps_made is read before it is raised, so the first pair lies at f = 0, half a
            // scale from the centre along z. At step 100 of 200, f is 0.5, the radius 0.75 of the
            // scale, and one full turn is done.
            const double f = steps_made * step / duration;
            const double r = (0.5 + 0.5 * f) * scale;
            const double b = turns * sword_skill05_detail::kTwoPi * f;
            const D3DXVECTOR3 o(static_cast<float>(r * std::sin(b)), 0.0f, static_cast<float>(r * std::cos(b)));
            sword_skill05_detail::smoke_cloud(position + o, puff_size);
            sword_skill05_detail::smoke_cloud(position - o, puff_size);
            ++steps_made;
        }
    }
    return !Reached(elapsed, duration);
}

// ---- the spawners ----

void SpawnSwordSkill05(const D3DXVECTOR3& position, float scale) {
    const float s = scale;
    sword_skill05_detail::rings(position, 2.0f * s, 0x64C86432u);
    new CRotateAttack(position, 0xC8C83232u, 0xC8C84132u, 0xC8C83232u, 1.3, s / 3.0f, s);  // left to the table
    new CSwordSkill05(position, s);
    // The flashes start at 0, 0.2 and so on up to 1.0 s and last 0.5 s, so neighbours overlap and
    // the last one ends at 1.5 s.
    for (int i = 0; i < 6; ++i) {
        if (CEffectModel* flash = CreateCylinderFlashB(position, 0x64969632u, 4.0f * s, 0x64C83232u, 1.0f, 0.5);
            flash && i > 0)
            flash->elapsed = -0.2 * i;
    }
    sword_skill05_detail::sounds({"ef060", "ef073", "ef704"});
    sword_skill05_detail::spin_sounds(3);
    sword_skill05_detail::sounds({"ef933", "ef063", "ef064", "ef072"});
}

void SpawnSkillHitSmoke(const D3DXVECTOR3& position, float scale) {
    const float s = scale;
    SpawnSkillHit10(position, s, 0.0);
    // Both columns stand at the same spot with the same settings, so they lie over one another.
    for (int i = 0; i < 2; ++i) {
        auto* smoke = new CSmoke(position + D3DXVECTOR3(0.0f, 0.125f * s, 0.0f), s, 0x50F0F0F0u, nullptr, 0.012, 1.0f,
                                 0.0f);
        smoke->elapsed = 0.2;  // starts 0.2 s into its own timeline
    }
}

void SpawnLightningSpin(const D3DXVECTOR3& position, float scale) {
    const float s = scale;
    sword_skill05_detail::rings(position, 2.0f * s, 0x646464C8u);
    new CRotateAttack(position, 0xC83232C8u, 0xC83241C8u, 0xC83232C8u, 1.3, s / 3.0f, s);  // left to the table
    static_cast<void>(CreateThunderBall(true, 1.5, position, 0.9f * s, 0.7f));  // the table holds it
    for (int i = 0; i < 30; ++i) {
        const double lifetime = 0.2 + 0.15 * RandomUnit();
        const float jitter = (0.1f + 0.1f * RandomUnit()) * s;
        const float width = (0.03f + 0.03f * RandomUnit()) * s;
        float elevation = sword_skill05_detail::kTwoPiF * RandomUnitBelowOne();
        float azimuth = sword_skill05_detail::kTwoPiF * RandomUnitBelowOne();
        // The first pair of angles places the far end and a second, independent pair picks the
        // side to which the middle is pushed.
        const D3DXVECTOR3 end = position + 2.0f * s * SphereDirection(azimuth, elevation);
        elevation = sword_skill05_detail::kTwoPiF * RandomUnitBelowOne();
        azimuth = sword_skill05_detail::kTwoPiF * RandomUnitBelowOne();
        const D3DXVECTOR3 bend_way = SphereDirection(azimuth, elevation);
        // A draw of 0 gives s / 3 and a draw of 1 gives s / 4, so with s = 12 the bend is between
        // 4 and 3 units.
        const float q = s / 3.0f - (s / 3.0f - s / 4.0f) * RandomUnit();
        const D3DXVECTOR3 bend = (position + end) / 2.0f + q * bend_way;
        if (CLightningRun* run =
                CreateLightningRun("thunder_00", position, bend, end, width, jitter, 20, lifetime, 0.4f)) {
            run->z_enable = 0;
            // This draw happens only for a run that was made, so a refused run also shifts the
            // random numbers that follow.
            run->elapsed = -0.8 * EffectRandom();
        }
    }
    sword_skill05_detail::sounds({"ef060", "ef073", "ef704"});
    sword_skill05_detail::spin_sounds(3);
    sword_skill05_detail::sounds({"ef933", "ef153", "ef930b"});
}

void SpawnBlowSpin(const D3DXVECTOR3& position, float scale) {
    const float s = scale;
    sword_skill05_detail::rings(position, 3.75f * s, 0x64C86432u);
    new CRotateBlow(position, s / 3.0f, s, false, 0.9);  // left to the table
    const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
    for (int i = 0; i < 40; ++i) {
        const float a = sword_skill05_detail::kTwoPiF * RandomUnitBelowOne();
        // The radius is drawn from the outer edge inward, which leaves the inner half of the
        // circle empty.
        const float r = s - 0.5f * s * RandomUnit();
        const D3DXVECTOR3 at = position + D3DXVECTOR3(r * std::cos(a), 0.0f, r * std::sin(a));
        BillboardParam param;
        SetBillboardParam(&param, at, D3DXVECTOR2(0.03f * s, 0.25f * s), 0xC8C83232u, sword_skill05_detail::kWhole,
                          0.0f);
        CPrimitive* streak = sword_skill05_detail::upright(new CPrimitive(param, 5, false, up, 0.5), "ball_03", false);
        if (!streak) continue;
        // The width target equals the starting width, so only the half height changes, from 0.25
        // to 0.5 of the scale.
        SetTrack(streak->tracks[kTrackHalfSize], {kTrackHalfSize, TrackLerp2, EaseLinear, {0.03f * s, 0.5f * s}});
        // The track's target is an absolute position, which is why the start's x and z are
        // repeated; leaving them out would pull the streak sideways.
        SetTrack(streak->tracks[kTrackPosition], {kTrackPosition, TrackLerp3, EaseLinear, {at.x, at.y + 6.0f * s, at.z}});
        SetTrack(streak->tracks[kTrackAlpha], {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.2f}, {0.7f}});
        streak->elapsed = -0.8 * EffectRandom();
    }
    for (int i = 0; i < 40; ++i) {
        const double lifetime = 0.3 + 0.15 * EffectRandom();
        const float w = (0.02f + 0.04f * RandomUnit()) * 0.5f * s;
        const float h = (0.8f + 0.8f * RandomUnit()) * 0.5f * s;
        const float a = sword_skill05_detail::kTwoPiF * RandomUnitBelowOne();
        const float r = 1.4f * s - 0.7f * s * RandomUnit();
        const D3DXVECTOR3 at = position + D3DXVECTOR3(r * std::cos(a), 0.0f, r * std::sin(a));
        const float g = 0.6f + 0.4f * RandomUnit();
        // Brightness 0.6 to 1.0 becomes an alpha of 153 to 255. The cap keeps the value within one
        // byte before it is shifted into the top of the colour.
        const auto alpha = static_cast<uint32_t>(std::min(255.0f, std::round(g * 255.0f)));
        BillboardParam param;
        SetBillboardParam(&param, at, D3DXVECTOR2(w, h), (alpha << 24) | 0x00C85032u, sword_skill05_detail::kWhole,
                          0.0f);
        // Unlike the streaks above, the flames are depth tested, so nearer geometry can hide them.
        CPrimitive* flame =
            sword_skill05_detail::upright(new CPrimitive(param, 5, false, up, lifetime), "effect06", true);
        if (!flame) continue;
        const float rise = (3.0f + 1.5f * RandomUnit()) * s;
        SetTrack(flame->tracks[kTrackPosition], {kTrackPosition, TrackLerp3, EaseLinear, {at.x, at.y + rise, at.z}});
        SetTrack(flame->tracks[kTrackAlpha], {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.2f}, {0.8f}});
        flame->elapsed = -0.8 * EffectRandom();
    }
    sword_skill05_detail::sounds({"ef909", "ef933", "ef044", "ef703", "ef061"});
    sword_skill05_detail::spin_sounds(2);
    sword_skill05_detail::sounds({"ef931", "ef077"});
}

}  // namespace efEffect
