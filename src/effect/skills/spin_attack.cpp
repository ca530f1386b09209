/*
 * Two timed skills and the spawners that start them. Constructors do what happens at once; after
 * that each Update works out how many fixed ticks the frame passed and throws that many pieces, so
 * the rate does not depend on the frame rate. Here elapsed already includes dt when Update reads
 * it. The pieces run on their own lifetimes and tracks, so neither skill keeps a pointer to them,
 * and pieces can outlast the skill that made them.
 */
#include "effect/skills/spin_attack.h"

#include "effect/easing.h"
#include "effect/effect_sound.h"
#include "effect/lightning.h"
#include "effect/skills/makers.h"
#include "effect/skills/spawners.h"
#include "effect/skills/thrust.h"
#include "effect/tracks.h"

#include <algorithm>
#include <cmath>

namespace efEffect {
namespace spin_detail {

// Two full turns for each second of lifetime: 1.3 s gives about 16.3 radians, or 2.6 turns, so the
// spin speed is the same for any lifetime.
constexpr float kFourPi = 12.566371f;
constexpr float kWholeUV[4] = {0.0f, 0.0f, 1.0f, 1.0f};
constexpr D3DCOLOR kSlashColour = 0x786464C8u;

void rings(const D3DXVECTOR3& p, float s) {
    for (int i = 0; i < 2; ++i) {
        // A negative elapsed time postpones the start: the second ring comes 0.08 s after the
        // first.
        if (CPrimitive* ring = CreatePrimitiveFading("circle_11", p, 0.4, 2.0f * s, 0x64C86432u))
            ring->elapsed = -0.08 * i;
    }
    static_cast<void>(CreatePrimitiveFading("circle_04", p, 0.4, 4.0f * s, 0x64FFFFFFu));  // refused: skipped
}

BillboardParam quad(const D3DXVECTOR3& p, float w, float h, D3DCOLOR colour, float rotation) {
    BillboardParam param;
    SetBillboardParam(&param, p, D3DXVECTOR2(w, h), colour, kWholeUV, rotation);
    return param;
}

}  // namespace spin_detail

// ---- CRotateAttack ----

CRotateAttack::CRotateAttack(const D3DXVECTOR3& position, D3DCOLOR spark_colour, D3DCOLOR cylinder_colour,
                             D3DCOLOR hit_colour, double lifetime, float radius, float hit_size)
    : lifetime(lifetime), position(position), radius(radius), spark_colour(spark_colour) {
    // The two cylinders swap radius and height and take opposite signs of the same spin, so they
    // cross each other at equal speed.
    const auto spin = static_cast<float>(lifetime) * spin_detail::kFourPi;
    static_cast<void>(CreateSpinCylinder(position, cylinder_colour, radius, 1.5f * radius, spin, lifetime));
    static_cast<void>(CreateSpinCylinder(position, cylinder_colour, 1.5f * radius, radius, -spin, lifetime));
    // The hit gets the same lifetime - 0.3 that Update uses as its end; change both together or
    // the hit and the bursts stop at different times.
    new CRotateHit(position, hit_colour, lifetime - 0.3, hit_size);  // left to the table
}

bool CRotateAttack::Update(double dt) {
    const double end = lifetime - 0.3;
    const int crossed = TicksCrossed(elapsed, dt, 0.1);
    const int last = static_cast<int>(std::floor(elapsed / 0.1 + kStepSlack));
    // Walks the ticks this frame passed, oldest first. A 0.2 s frame ending at 0.35 passes 0.2 and
    // 0.3: crossed is 2, last is 3, and k runs 2, 3. The slack in last keeps a time that rounding
    // left just under a tick from falling back to the one before.
    for (int k = last - crossed + 1; k <= last; ++k) {
        // Each tick is tested at its own time, not at the frame's, so a long frame that runs past
        // the end still throws the bursts due before it. With end at 1.0, k = 9 is thrown and k =
        // 10 is not.
        if (!Reached(0.1 * k, end)) SpawnHitSparkBurst(position, spark_colour, radius / 50.0f, 1.5f * radius, 0.8, 0.0);
    }
    return !Reached(elapsed, end);
}

CEffectModel* CreateSpinCylinder(const D3DXVECTOR3& position, D3DCOLOR colour, float radius, float height,
                                 float spin, double lifetime) {
    ModelParam param{};
    param.position = position;
    param.scale = D3DXVECTOR3(radius, height, radius);
    param.rotation = 0.0f;
    param.colour_a = WithAlpha(colour, 0);
    param.colour_b = colour;
    const float uv[4] = {0.0f, 0.0f, 3.0f, 1.0f};
    std::copy(std::begin(uv), std::end(uv), param.uv);
    CEffectModel* model =
        AddModelPiece(lifetime, param, 5, "effect09", [](C3DModel& m) { return m.CreateCylinder(12, 1.0f, 0.1f); });
    if (!model) return nullptr;
    // The rotation starts at 0 and ends at spin; being linear over the whole lifetime, the speed
    // is constant, and a negative spin turns the other way.
    SetTrack(model->rotation_track, {kTrackRotation, TrackLerp1, EaseLinear, {spin}});
    // The limits are fractions of the lifetime: at 1.3 s the cylinder is fully in at 0.13 s and
    // begins to fade at 1.17 s.
    SetTrack(model->alpha_track, {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {0.9f}});
    model->cull = 0;
    return model;
}

void SpawnRotateAttack(const D3DXVECTOR3& position, float scale) {
    spin_detail::rings(position, scale);
    // The radius is a third of the hit size: scale 3 gives radius 1 and hit size 3.
    new CRotateAttack(position, 0xC8C83232u, 0xC8C84132u, 0xC8C83232u, 1.3, scale / 3.0f, scale);  // left to the table
    for (const char* name : {"ef060", "ef073", "ef704", "ef810"}) PlaySE(name, 100, 0.0);
    PlaySE("ef810", 100, 0.3);
}

void SpawnRotateAttackWide(const D3DXVECTOR3& position, float scale) {
    SpawnRotateAttack(position, scale);
    // This attack runs at the same time and place as the one from the call above, with 2.1 times
    // its radius and 1.5 times its hit size. Together they play "ef810" at 0, 0.3 and 0.6 s.
    new CRotateAttack(position, 0xC8C83232u, 0xC8C84132u, 0xC8C83232u, 1.3, 0.7f * scale, 1.5f * scale);
    PlaySE("ef810", 100, 0.6);
    PlaySE("ef933", 100, 0.0);
}

// ---- CSwordSkill ----

CSwordSkill::CSwordSkill(const D3DXVECTOR3& position, float angle, uint8_t variant, float reach, float length)
    : position(position), reach(reach), length(length), angle(angle), variant(variant) {
    for (const char* name : {"ef908", "ef933", "ef060"}) PlaySE(name, 100, 0.0);
}

// Lays three pieces over one another at the blade point, each living 0.4 s. They are added
// independently, so if the model cannot be made the glow and the ring still appear.
void CSwordSkill::Slash(const D3DXVECTOR3& p) {
    // Positive only for a reach above 2: a reach of 5 gives 3. The model's depth and the height of
    // both quads derive from it.
    const float h = reach - 2.0f;
    ModelParam param{};
    param.position = p;
    param.scale = D3DXVECTOR3(1.0f, 0.1f * reach, h);
    param.rotation = angle;
    param.colour_a = WithAlpha(spin_detail::kSlashColour, 0);
    param.colour_b = spin_detail::kSlashColour;
    const float uv[4] = {0.0f, 0.0f, 3.0f, 1.0f};
    std::copy(std::begin(uv), std::end(uv), param.uv);
    if (CEffectModel* layer = AddModelPiece(0.4, param, 5, "effect09",
                                            [](C3DModel& m) { return m.CreateCylinder(12, 1.5f, 1.0f); })) {
        layer->cull = 0;
        // Starts at (1, 0.1 reach, h) and ends at (0.1, length, h): the layer thins to a tenth of
        // its width while its height goes to length, and its extent along the blade stays the
        // same.
        SetTrack(layer->scale_track, {kTrackPosition, TrackLerp3, EaseSinHalf, {0.1f, length, h}});
        SetTrack(layer->alpha_track, {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.2f}, {0.8f}});
        // Both u edges move at the same rate, so the texture slides along the mesh without
        // stretching.
        SetTrack(layer->uv_track, {kTrackUV, TrackRate4, EaseLinear, {0.5f, 0.0f, 0.5f, 0.0f}});
    }
    const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
    const D3DCOLOR colour = spin_detail::kSlashColour;
    static_cast<void>(AddPiece(new CPrimitive(spin_detail::quad(p, 1.5f, 1.5f * h, colour, angle), 5, false, up, 0.4),
                               "ball_02", {{kTrackAlpha, TrackFadeInOut, EaseLinear, {0.2f}, {0.8f}}},
                               true));  // refused: skipped
    // Made with zero width; the half-size track opens it to 1.4 while its height grows by a fifth.
    // Its fade-in limit is 0, so it shows at full strength from the start.
    static_cast<void>(AddPiece(new CPrimitive(spin_detail::quad(p, 0.0f, h, colour, angle), 5, false, up, 0.4), "circle_11",
                               {{kTrackHalfSize, TrackLerp2, EaseSqrt, {1.4f, 1.2f * h}},
                                {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.0f}, {0.8f}}},
                               true));  // refused: skipped
}

// Throws one spark from a random place along the blade, up and slightly outwards. With reach 5,
// length 2.5, v = 0.5 and d = 4 it starts 2 units along the blade from p and ends 2.4 units along
// it, between 1.5 and 2.25 higher.
void CSwordSkill::Spark(const D3DXVECTOR3& p) {
    const D3DXVECTOR3 blade(std::sin(angle), 0.0f, std::cos(angle));
    const float v = 2.0f * RandomUnit() - 1.0f;
    const float d = (RandomUnit() * 0.2f + 0.7f) * reach;
    const D3DXVECTOR3 from = p + v * d * blade;
    // Width and height are given for a length of 2.5 and scale in proportion to it.
    const float w = (RandomUnit() * 0.04f + 0.02f) * length / 2.5f;
    const float h = (RandomUnit() * 0.4f + 0.4f) * length / 2.5f;
    const double lifetime = EffectRandom() * 0.1 + 0.2;
    const D3DXVECTOR3 to = p + 1.2f * v * d * blade + D3DXVECTOR3(0.0f, (RandomUnit() * 0.3f + 0.6f) * length, 0.0f);
    // The direction of travel becomes the quad's axis, so the streak lies along its path while
    // camera_facing turns it to the viewer. For a positive length the rise is never zero, so there
    // is always a direction to normalise.
    D3DXVECTOR3 facing = to - from;
    D3DXVec3Normalize(&facing, &facing);
    auto* spark = new CPrimitive(spin_detail::quad(from, w, h, 0x646464C8u, 0.0f), 5, true, facing, lifetime);
    spark->camera_facing = 1;
    static_cast<void>(AddPiece(spark, "effect06",
                               {{kTrackPosition, TrackLerp3, EaseLinear, {to.x, to.y, to.z}},
                                {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.2f}, {0.8f}}},
                               true));  // refused: skipped
}

void CSwordSkill::Bolts() {
    const D3DXVECTOR3 blade(std::sin(angle), 0.0f, std::cos(angle));
    // The ends lie at 0.3 and 1.7 of the reach, which puts their middle exactly on the blade
    // point. The three bolts share both ends and differ in how high their middle is lifted: 0.3,
    // 0.6 and 0.9 of length.
    const D3DXVECTOR3 a = position + 0.3f * reach * blade;
    const D3DXVECTOR3 b = position + 1.7f * reach * blade;
    const D3DXVECTOR3 middle = (a + b) * 0.5f;
    for (const float k : {0.3f, 0.6f, 0.9f}) {
        auto* bolt = new ::CLightningVolt(a, middle + D3DXVECTOR3(0.0f, k * length, 0.0f), b, 0.1f * reach,
                                        0.4f * reach, 0, 0.5, 0.03f);
        bolt->tapered = 1;
    }
    PlaySE("ef153", 100, 0.0);
    PlaySE("ef931", 100, 0.0);
}

bool CSwordSkill::Update(double dt) {
    const D3DXVECTOR3 p = position + reach * D3DXVECTOR3(std::sin(angle), 0.0f, std::cos(angle));
    // The count is tested before each slash, so a frame that passes several ticks at once lays
    // them all in the same frame but stops at three.
    for (int n = TicksCrossed(elapsed, dt, 0.1); n > 0 && slash_count < 3; --n) {
        Slash(p);
        ++slash_count;
    }
    if (Reached(elapsed, 0.1)) {
        for (int n = TicksCrossed(elapsed, dt, 0.02); n > 0; --n) Spark(p);
    }
    // Adding the slack shifts both ends of the frame's interval, so the bolts still fire in a
    // single frame even if rounding leaves elapsed just short of 0.1.
    if (variant != 0 && Crossed(elapsed + kStepSlack, dt, 0.1)) Bolts();
    // The third slash, due at 0.3 s, lives 0.4 s and so fades out after the skill itself has
    // ended.
    return !Reached(elapsed, 0.6);
}

}  // namespace efEffect
