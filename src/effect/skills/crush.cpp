/*
 * Runs two heavy hits. CCrush raises a mesh out of the ground, throws debris, bursts and fades:
 * Update handles the opening sounds, the animation clock and the end, while Draw places the mesh
 * and sets off the debris and the burst, so these need the effect to be drawn. The mesh pointer
 * doubles as its sign of life, since Update ends the effect once it is null. CCriticalHit draws no
 * mesh; it fires two flashes of free-running quads and sparks and ends with the second.
 */
#include "effect/skills/crush.h"

#include "device/d3d_object.h"
#include "effect/easing.h"
#include "effect/effect_sound.h"
#include "effect/effect_step.h"
#include "effect/skills/makers.h"
#include "effect/catalogue/shared_effects.h"
#include "effect/tracks.h"
#include "engine/render_state.h"
#include "engine/xorshift.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace efEffect {
namespace {

constexpr float kCrushTurn = 6.2831855f;
// The alpha byte is empty because debris pieces put their own random alpha into it.
constexpr D3DCOLOR kOrange = 0x00C86432u;

BillboardParam PieceParam(const D3DXVECTOR3& position, float half_size, D3DCOLOR colour, const float uv[4]) {
    BillboardParam param;
    SetBillboardParam(&param, position, D3DXVECTOR2(half_size, half_size), colour, uv, 0.0f);
    return param;
}

constexpr float kWholeUV[4] = {0.0f, 0.0f, 1.0f, 1.0f};

// One of the three flared cylinders around the crush; a cylinder whose
// mesh cannot be built runs out its life untextured and untracked.
void AddCylinder(const D3DXVECTOR3& centre, float size_x, int g) {
    const float reach = 9.0f * size_x;
    // The three cylinders get lower and more flared with g. At size_x 1 the heights are 9, 7.2 and
    // 5.4, the flares about 1.30, 1.37 and 1.43.
    const float height = reach * static_cast<float>(5 - g) / 5.0f;
    const float turn = RandomUnit() * kCrushTurn;
    ModelParam param{};
    param.position = centre;
    // Starts with no width at full height; the scale track below opens it to a third of the reach
    // and brings it down to half height. For g = 0 at size_x 1 that is from (0, 9, 0) to (3, 4.5,
    // 3).
    param.scale = D3DXVECTOR3(0.0f, height, 0.0f);
    param.rotation = turn;
    param.colour_a = param.colour_b = 0x64C85032u;
    param.uv[0] = 0.0f;
    param.uv[1] = 0.0f;
    param.uv[2] = 4.0f;
    param.uv[3] = 1.0f;
    const float flare = 1.3f + static_cast<float>(g) / 15.0f;
    CEffectModel* cylinder = AddModelPiece(1.5, param, 5, "effect09", [flare](C3DModel& model) {
        return model.CreateCylinder(12, flare, 1.0f);
    });
    if (!cylinder) return;
    cylinder->cull = 0;
    // Transparent at the flared first ring, the colour's alpha at the last.
    cylinder->param.colour_a &= 0x00FFFFFFu;
    SetTrack(cylinder->scale_track,
             {kTrackPosition, TrackLerp3, EaseRoot4, {reach / 3.0f, height / 2.0f, reach / 3.0f}});
    // The turn adds 9 degrees over the 1.5 s life.
    SetTrack(cylinder->rotation_track, {kTrackRotation, TrackLerp1, EaseLinear, {turn + 0.15707964f}});
    SetTrack(cylinder->alpha_track, {kTrackAlpha, TrackFadeInOut, EaseSquare, {0.2f}, {0.6f}});
}

// A piece handed to its batcher with its texture and depth test; its
// tracks come after the draws that configure them.
CBillboard* Take(CBillboard* piece, const char* texture) { return AddPiece(piece, texture, {}, false); }

}  // namespace

// ---- CCrush ----

CCrush::CCrush(const D3DXVECTOR3& position, const D3DXVECTOR3& size)
    : CSkillEffect(0), position(position), size(size), yaw(RandomUnit() * kCrushTurn), sink(-2.0f * size.y) {
    // The ground circle and the cylinders are made here, free of the mesh, so they run out their
    // own lives even if the mesh cannot be loaded.
    const D3DXVECTOR3 lifted(position.x, position.y + 1.0f, position.z);
    static_cast<void>(CreatePrimitive("circle_18", lifted, 1.5, 5.0f * size.x, 0xF0C86432u, 5));  // the batcher owns it
    for (int g = 0; g < 3; ++g) AddCylinder(lifted, size.x, g);
}

// Covers an effect removed before its time; after a normal end the mesh is already gone and this
// does nothing.
CCrush::~CCrush() { ReleaseMesh(); }

void CCrush::ReleaseMesh() {
    if (!mesh) return;
    mesh->Release();  // the last reference destroys the mesh
    // Clearing the pointer makes a second call harmless and is what Update and Draw read as the
    // end.
    mesh = nullptr;
}

bool CCrush::Update(double dt) {
    // Played from Update rather than the constructor, so sounds_enabled can still be changed after
    // the effect is made.
    if (Crossed(elapsed, dt, 0.01) && sounds_enabled) {
        PlaySE("ef073", 100, 0.0);
        PlaySE("ef060", 100, 0.0);
    }
    // Draw gives the mesh up too, but a frame (or a whole run) without pass 0
    // must not keep the effect alive.
    if (mesh && elapsed >= ReleaseTime()) ReleaseMesh();
    // The animation clock stands still while the mesh rises and starts to run in the update after
    // Draw has set burst_done. Until then the mesh is drawn in one unchanging pose.
    if (mesh && burst_done) animation_clock += dt;
    return mesh != nullptr;
}

void CCrush::ThrowDebris(int count, bool ring, float rise_speed) {
    const D3DXVECTOR3 centre(position.x, position.y + 1.0f, position.z);
    for (int i = 0; i < count; ++i) {
        // The radius is a plain random share of size.x, so pieces crowd towards the centre.
        const float angle = RandomUnit() * kCrushTurn;
        const float radius = RandomUnit() * size.x;
        D3DXVECTOR3 start(centre.x + std::cos(angle) * radius, centre.y, centre.z + std::sin(angle) * radius);
        // Adds a step of 1.6 size.x in a second, independent direction. Together with the first
        // offset a piece starts between 0.6 and 2.6 size.x from the centre.
        if (ring) {
            const float out = RandomUnit() * kCrushTurn;
            start.x += std::cos(out) * 1.6f * size.x;
            start.z += std::sin(out) * 1.6f * size.x;
        }
        const float half = (RandomUnit() * 0.35f + 0.15f) * size.x;
        // Gives 140 to 254, which fits the alpha byte when shifted.
        const auto alpha = static_cast<D3DCOLOR>(140u + dunvel::xor128_global().next() % 115u);
        const double lifetime = EffectRandom() * 0.4 + 0.8;
        CBillboard* piece = Take(new CBillboard(lifetime, PieceParam(start, half, (alpha << 24) | kOrange, kWholeUV), 5),
                                 "ball_02");
        if (!piece) continue;
        const float elevation = RandomUnit() * kCrushTurn;
        const float azimuth = RandomUnit() * kCrushTurn;
        const D3DXVECTOR3 d = SphereDirection(azimuth, elevation);
        const float speed = 1.8f - 1.4f * RandomUnit();
        const float spread = RandomUnit() + 1.0f;
        // Between one and two times rise_speed: 6 to 12 for the first throw, 8 to 16 for the
        // burst.
        const float rise = rise_speed * RandomUnit() + rise_speed;
        // The first three values are a launch velocity, not a target point. They scale with size.x
        // while the downward pull of 30 does not, so a larger crush throws its debris higher and
        // keeps it in the air longer.
        SetTrack(piece->tracks[kTrackPosition],
                 {kTrackPosition, TrackBallistic3, EaseLinear,
                  {size.x * spread * speed * d.x, size.x * (rise + speed * d.y), size.x * spread * speed * d.z},
                  {0.0f, -30.0f, 0.0f}});
        SetTrack(piece->tracks[kTrackAlpha], {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.0f}, {0.7f}});
    }
}

bool CCrush::Draw() {
    if (!mesh) return false;
    // Checked before anything is placed or spawned, so a late frame cannot set off debris for an
    // effect that is over.
    if (elapsed >= ReleaseTime()) {
        ReleaseMesh();
        return false;
    }
    // The squared share makes the rise start slowly and arrive fast. With size.y 1 the sink is -2:
    // the offset is -2.6 at the start, 0.75 × -2 - 0.6 = -2.1 halfway and -0.6 at the end. The
    // limit of 1 holds the mesh there afterwards.
    const double n = std::min(1.0, elapsed / rise_time);
    mesh->position = D3DXVECTOR3(position.x, position.y + static_cast<float>(1.0 - n * n) * sink - 0.6f * size.y,
                                 position.z);
    mesh->scale = D3DXVECTOR3(1.2f * size.x, 1.2f * size.y, 1.2f * size.z);
    mesh->rotation = D3DXVECTOR3(0.0f, yaw, 0.0f);
    mesh->flags |= 1u;  // the placement changed

    // Testing for "reached" with a flag, not for an exact time, lets a long frame still throw the
    // debris, and just once. If one frame passes both marks, debris and burst follow in order.
    if (!debris_spawned && elapsed >= rise_time) {
        debris_spawned = 1;
        ThrowDebris(24, true, 6.0f);
    }
    if (!burst_done && elapsed >= rise_time + 0.8) {
        // Besides guarding against a second burst, this flag starts the animation clock in Update.
        burst_done = 1;
        static_cast<void>(CreatePrimitive("circle_11", D3DXVECTOR3(position.x, position.y + 1.0f, position.z), 0.7,
                                          8.0f * size.x, 0xC8C86432u, 5));  // the batcher owns it
        ThrowDebris(12, false, 8.0f);
        if (sounds_enabled) {
            PlaySE("ef060", 100, 0.0);
            PlaySE("ef061", 100, 0.0);
        }
    }

    static_cast<void>(mesh->SetAnimation(0, 0.0));  // a mesh without animation shows its rest pose
    static_cast<void>(mesh->UpdateTransform(animation_clock));
    // Opaque until 1 s after the burst mark, drawn under the render states already in force.
    if (elapsed < rise_time + 1.0 + 0.8) {
        SetFrameAlpha(mesh->root, 255);
        static_cast<void>(mesh->Render());  // Render logs its own failure
        return true;
    }
    // Fades over half a second: 0.25 s in, the share is 0.5 and the alpha 127. The clamp keeps the
    // value in 0 to 1, as a negative number must not reach the unsigned cast below.
    const double fade = std::clamp(1.0 - 2.0 * (elapsed - (rise_time + 1.0 + 0.8)), 0.0, 1.0);
    SetFrameAlpha(mesh->root, static_cast<uint32_t>(fade * 255.0));
    using dunvel::graphic::render_state_guard;
    // The guards are named locals so that they stay alive through the Render below. Depth writing
    // is off so that the half-transparent mesh does not hide what is drawn behind it later.
    render_state_guard blend(D3DRS_ALPHABLENDENABLE, TRUE);
    render_state_guard alpha_test(D3DRS_ALPHATESTENABLE, FALSE);
    render_state_guard source(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    render_state_guard destination(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    render_state_guard depth_write(D3DRS_ZWRITEENABLE, FALSE);
    static_cast<void>(mesh->Render());
    return true;
}

CCrush* CreateCrush(const D3DXVECTOR3& position, const D3DXVECTOR3& size) {
    auto* crush = new CCrush(position, size);
    // The constructor loads no mesh, so a crush needs this step to live past its first Update. The
    // caller gets the object either way.
    static_cast<void>(LoadEffectMesh(&crush->mesh, "crush_break", "crush_break"));  // no mesh: the first Update ends it
    return crush;
}

// ---- CCriticalHit ----

CCriticalHit::CCriticalHit(const D3DXVECTOR3& position, float scale, D3DCOLOR flash_colour, D3DCOLOR flare_colour)
    : CSkillEffect(kPassNone), position(position), scale(scale), flash_colour(flash_colour), flare_colour(flare_colour) {
    static_cast<void>(resources.AddTexture("recite_0"));  // a missing texture only changes what is seen
    static_cast<void>(StartConcentrate(position, 0x786464C8u, 5, 0.15, 0.005, 40.0f * scale, 0.2f));
}

bool CCriticalHit::Update(double dt) {
    // The times are in rising order, so a frame that crosses both fires both flashes and
    // firing_count goes through 0 and 1 as Flash expects.
    for (double at : {0.01, 0.15}) {
        if (Crossed(elapsed, dt, at)) Flash();
    }
    return firing_count < 2;
}

void CCriticalHit::Flash() {
    // The first flash is tilted by -25 degrees and rolled 45 to a random side; the second is
    // tilted by -15 and stays near level. Random shifts of up to 5 degrees in tilt and 15 in roll
    // come on top.
    const int k = firing_count;
    const EffectView& view = GetEffectView();
    const float tilt = (k == 0 ? -0.4363323f : -0.2617994f) + (2.0f * RandomUnit() - 1.0f) * 0.0872665f;
    float base = 0.0f;
    if (k == 0) base = (dunvel::xor128_global().next() & 1u) ? 0.7853982f : -0.7853982f;
    const float roll = base + (2.0f * RandomUnit() - 1.0f) * 0.2617994f;
    const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
    D3DXQUATERNION turn_yaw, turn_pitch, both;
    D3DXQuaternionRotationAxis(&turn_yaw, &up, view.yaw);
    D3DXQuaternionRotationAxis(&turn_pitch, &view.right, view.pitch + tilt);
    // The order counts: yaw about the world's up comes first, then pitch about the view's right.
    // The roll about z is multiplied on last, so it acts on the finished facing.
    D3DXQuaternionMultiply(&both, &turn_yaw, &turn_pitch);
    D3DXMATRIX facing, rolled;
    D3DXMatrixRotationQuaternion(&facing, &both);
    D3DXMatrixRotationZ(&rolled, roll);
    facing *= rolled;
    D3DXVECTOR3 axis;
    // Carries the up vector through the combined turn to get the axis both quads are stretched
    // along.
    D3DXVec3TransformNormal(&axis, &up, &facing);

    // At scale 1 the first flash is 40.5 to 49.5 in half size, the second, a fifth larger, 48.6 to
    // 59.4.
    const float size = (RandomUnit() * 0.2f + 0.9f) * 45.0f * (k == 1 ? scale * 1.2f : scale);
    const float slash_uv[4] = {0.6f, 0.1f, 0.9f, 0.4f};
    // Both tuples decay to the same type, as the braced list needs. They hold pointers to the uv
    // arrays, so those must outlive the loop.
    for (const auto& [texture, uv, reach] : {std::tuple{"recite_0", slash_uv, 1.0f},
                                             std::tuple{"circle_01", kWholeUV, 0.87f}}) {
        BillboardParam param;
        SetBillboardParam(&param, position, D3DXVECTOR2(0.0f, 0.0f), flash_colour, uv, 0.0f);
        static_cast<void>(AddPiece(new CPrimitive(param, 5, true, axis, 0.5), texture,
                                   {{kTrackHalfSize, TrackLerp2, EaseRoot4, {reach * size, reach * size}},
                                    {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.0f}, {0.7f}}},
                                   false));  // the batcher owns it
    }
    SpawnCriticalFlash(*this);
    SpawnSparkSpray(position, 0xFFC86432u, 8.0f * scale);
    // Counted last, because tilt, roll and size above depend on the number of flashes before this
    // one.
    ++firing_count;
}

void SpawnCriticalFlash(const CCriticalHit& hit) { SpawnCriticalFlash(hit.position, hit.scale, hit.flare_colour); }

void SpawnCriticalFlash(const D3DXVECTOR3& position, float scale, D3DCOLOR flare_colour) {
    struct Flare {
        double lifetime;
        int32_t pass;
        D3DCOLOR colour;
        float uv[4];
        float size;
    };
    // At scale 1 the sizes are 7.5, 12 and 12. The third flare lies one pass later and keeps its
    // faint white whatever flare_colour is.
    const Flare flares[3] = {
        {0.4, 5, flare_colour, {0.5f, 0.5f, 1.0f, 1.0f}, 30.0f * scale * 0.25f},
        {0.28, 5, flare_colour, {0.0f, 0.5f, 0.5f, 1.0f}, 30.0f * scale * 0.4f},
        {0.4, 6, 0x3CFFFFFFu, {0.5f, 0.5f, 1.0f, 1.0f}, 12.0f * scale},
    };
    for (const Flare& f : flares) {
        static_cast<void>(AddPiece(new CBillboard(f.lifetime, PieceParam(position, 0.0f, f.colour, f.uv), f.pass),
                                   "recite_0",
                                   {{kTrackHalfSize, TrackLerp2, EaseSqrt, {f.size, f.size}},
                                    {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.0f}, {0.7f}}},
                                   false));  // the batcher owns it
    }
}

void SpawnSparkSpray(const D3DXVECTOR3& position, D3DCOLOR colour, float radius) {
    // The caller's alpha is dropped; a spark draws its own from 128 to 254.
    const D3DCOLOR rgb = colour & 0x00FFFFFFu;
    for (int i = 0; i < 24; ++i) {
        const double lifetime = RandomUnit() * 0.2 + 0.3;
        // Spark size, 0.21 to 0.49, is independent of the radius; a larger spray spreads further
        // with sparks of the same size.
        const float half = (RandomUnit() * 0.4f + 0.3f) * 0.7f;
        const auto alpha = static_cast<D3DCOLOR>(128u + dunvel::xor128_global().next() % 127u);
        CBillboard* spark =
            Take(new CBillboard(lifetime, PieceParam(position, half, (alpha << 24) | rgb, kWholeUV), 5), "ball_03");
        if (!spark) continue;
        spark->colour = rgb;  // nothing shows before its first update
        // Between 0.9 and 1.8 times the radius, so a radius of 8 sends sparks 7.2 to 14.4 away.
        const float reach = (RandomUnit() * 0.6f + 0.6f) * radius * 1.5f;
        const float elevation = RandomUnit() * kCrushTurn;
        const float azimuth = RandomUnit() * kCrushTurn;
        const D3DXVECTOR3 d = SphereDirection(azimuth, elevation);
        // Unlike the debris track, these values are an absolute end point. The square root easing
        // makes a spark shoot out and then slow down.
        SetTrack(spark->tracks[kTrackPosition],
                 {kTrackPosition, TrackLerp3, EaseSqrt,
                  {position.x + d.x * reach, position.y + d.y * reach, position.z + d.z * reach}});
        SetTrack(spark->tracks[kTrackAlpha], {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.2f}, {0.8f}});
    }
}

}  // namespace efEffect
