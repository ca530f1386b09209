/*
 * Flies a thrown or shot object along a curved path and draws it as a mesh, a billboard or both.
 * The kind chooses the mesh, picture, spin, sounds and ending. Each Update that continues calls
 * Place, which turns the flight fraction into a point, a heading and the world matrix; Draw and
 * the trail both read that matrix, so placing comes first. Kinds 2 and 7 burst on arrival, while
 * the others stay at the end point for a short time.
 */
#include "effect/skills/projectile.h"

#include "device/d3d_helpers.h"
#include "device/d3d_object.h"
#include "effect/effect_int.h"
#include "effect/easing.h"
#include "effect/effect_resource.h"
#include "effect/effect_sound.h"
#include "effect/skills/makers.h"
#include "effect/catalogue/shared_effects.h"
#include "effect/tracks.h"
#include "effect/vertex_mgr.h"
#include "engine/render_state.h"
#include "field/geometry.h"

#include <algorithm>
#include <cmath>

namespace efEffect {
namespace {

constexpr float kPi = 3.1415927f;
// Time a projectile without an arrival burst stays at its end point before it is removed.
constexpr double kLinger = 0.2;
constexpr double kTrailPeriod = 0.02;

struct Sprite {
    float uv[4];
    float width, height;
};

// The pictures of kinds 6 to 9 on the 128 × 128 sheet; a height is the
// width times the pixel height over the pixel width.
Sprite SpriteOf(int32_t kind) {
    // Checking kind 8: its rectangle is 51 × 38 pixels, and 1.4 × 38 / 51 gives the height
    // 1.0431373. Change a rectangle and its height must follow.
    switch (kind) {
        case 6: return {{0.03125f, 0.046875f, 0.21875f, 0.2578125f}, 0.6f, 0.675f};
        case 7: return {{0.28125f, 0.03125f, 0.4765625f, 0.2890625f}, 0.8f, 0.8f * 33.0f / 25.0f};
        case 8: return {{0.0234375f, 0.4296875f, 0.421875f, 0.7265625f}, 1.4f, 1.0431373f};
        default: return {{0.46875f, 0.34375f, 0.78125f, 0.7421875f}, 0.8f, 0.8f * 51.0f / 40.0f};
    }
}

// Null means the kind has no mesh, and the constructor then skips loading. Kind 1 has both a mesh
// and a billboard.
const char* MeshOf(int32_t kind) {
    switch (kind) {
        case 0:
        case 1:
        case 2: return "arrow01";
        case 3: return "kunai";
        case 4: return "syuriken";
        case 5: return "rock01";
        default: return nullptr;
    }
}

// Offset along the mesh's own y axis, before scaling. Kinds without an entry are drawn centred on
// the path point.
float LeadOf(int32_t kind) {
    if (kind >= 0 && kind <= 3) return 3.0f;
    return kind == 5 ? 2.5f : 0.0f;
}

BillboardParam Param(const D3DXVECTOR3& position, float width, float height, D3DCOLOR colour, const float uv[4]) {
    BillboardParam param;
    SetBillboardParam(&param, position, D3DXVECTOR2(width, height), colour, uv, 0.0f);
    return param;
}

constexpr float kWholeUV[4] = {0.0f, 0.0f, 1.0f, 1.0f};

// The rotation that turns unit vector `from` onto unit vector `to`.
D3DXQUATERNION TurnOnto(const D3DXVECTOR3& from, const D3DXVECTOR3& to) {
    D3DXVECTOR3 axis;
    float angle = 0.0f;
    dunvel::field::AxisAngleBetween(from, to, &axis, &angle);
    D3DXQUATERNION q;
    D3DXQuaternionRotationAxis(&q, &axis, angle);
    return q;
}

}  // namespace

// Kind 1 is drawn in pass 5 together with its glow; the other kinds use pass 0.
CProjectile::CProjectile(int32_t kind, const D3DXVECTOR3& start, const D3DXVECTOR3& middle, const D3DXVECTOR3& end,
                         float scale, double flight_time, int mode)
    : CSkillEffect(kind == 1 ? 5 : 0, 0.0, mode),
      kind(kind),
      flight_time(flight_time),
      start(start),
      middle(middle),
      end(end),
      scale(scale) {
    // Gives Draw a valid matrix before the first Update has placed anything.
    D3DXMatrixIdentity(&world);
    if (const char* name = MeshOf(kind)) {
        static_cast<void>(LoadEffectMesh(&mesh, name, name));  // without its mesh it draws its billboard only
    }
    if (kind == 1) {
        // Unlike the trail pieces, this billboard is not handed to the batcher: the projectile
        // keeps it and deletes it in its destructor.
        picture = new CBillboard(flight_time, Param(start, 1.5f * scale, 1.5f * scale, 0xFF6464C8u, kWholeUV), 5);
        static_cast<void>(LoadEffectTexture(&picture->texture, "ball_02"));  // a missing texture draws untextured
    } else if (kind >= 6 && kind <= 9) {
        const Sprite sprite = SpriteOf(kind);
        BillboardParam param = Param(start, sprite.width * scale, sprite.height * scale, 0xFFFFFFFFu, sprite.uv);
        param.anchor = D3DXVECTOR2(0.0f, 0.8f);
        picture = new CBillboard(flight_time, param, 0);
        static_cast<void>(LoadEffectTexture(&picture->texture, "throw"));
    }
    mesh_lead = LeadOf(kind);
}

CProjectile::~CProjectile() {
    delete picture;
    if (mesh) mesh->Release();
}

// A whole number of half turns over the flight, so the spin finishes on a multiple of π. A 0.5 s
// flight gives 8 for kind 4 and 32 for the others; a flight time of zero or less gives no spin.
int CProjectile::HalfTurns() const {
    if (!(flight_time > 0.0)) return 0;
    return effect_int((kind == 4 ? 16.0 : 64.0) * flight_time);
}

D3DXVECTOR3 CProjectile::PointOnHalf(bool first, double s) const {
    const D3DXVECTOR3 quarter = (end - start) / 4.0f;
    const D3DXVECTOR3 a = first ? start : middle;
    const D3DXVECTOR3 k = first ? middle - quarter : middle + quarter;
    const D3DXVECTOR3 b = first ? middle : end;
    const auto t = static_cast<float>(s);
    return a + 2.0f * (k - a) * t + (b - 2.0f * k + a) * (t * t);
}

// At exactly u = 0.5 the second half answers with its own start, which is middle, so the halves
// meet without a gap.
D3DXVECTOR3 CProjectile::PathPoint(double u) const {
    return u < 0.5 ? PointOnHalf(true, 2.0 * u) : PointOnHalf(false, 2.0 * u - 1.0);
}

bool CProjectile::Update(double dt) {
    // The launch sounds wait for the 0.01 s mark to be crossed instead of playing in the
    // constructor; only kinds 1 and 2 have them.
    if (Crossed(elapsed, dt, 0.01)) {
        if (kind == 1) {
            PlaySE("ef933", 100, 0.0);
            PlaySE("ef037", 100, 0.0);
        } else if (kind == 2) {
            PlaySE("ef044", 100, 0.0);
            PlaySE("ef037", 100, 0.0);
        }
    }
    // Tested before the linger check, so these two kinds vanish in the update that sets off their
    // burst.
    if ((kind == 2 || kind == 7) && elapsed >= flight_time) {
        Arrive();
        return false;
    }
    if (elapsed >= flight_time + kLinger) return false;
    // The fraction is capped at 1, which holds the object at the end point while it lingers. A
    // flight time of zero places it there at once and avoids the division.
    Place(flight_time > 0.0 ? std::min(elapsed / flight_time, 1.0) : 1.0);
    // Must follow Place, since the trail uses the new matrix and heading. A long frame that spans
    // several periods still leaves one set of pieces.
    if (kind == 1 && TicksCrossed(elapsed, dt, kTrailPeriod) != 0) LeaveTrail();
    return true;
}

// Update calls this only for kinds 2 and 7, so the else branch is kind 7's. The explosions are
// centred one scale above the end point; the spark shower and the circle are on it.
void CProjectile::Arrive() {
    const D3DXVECTOR3 above(end.x, end.y + scale, end.z);
    if (kind == 2) {
        SpawnSparkShower(end, 4.0f * scale, 0xC8C86432u);
        static_cast<void>(StartExplode(above, 0.0f, false, 0xC8C85032u, 1, true, 0.1, 2.5f * scale, 0.0f));
        static_cast<void>(CreatePrimitive("circle_04", end, 0.6, 15.0f * scale, 0xC86464C8u, 5));  // the batcher owns it
        PlaySE("ef803", 100, 0.0);
    } else {
        static_cast<void>(
            StartExplode(above, 4.4f * scale, false, 0x00C85032u, -1, true, 0.8, 2.0f * scale, 1.6f * scale));
        PlaySE("ef060", 100, 0.0);
        PlaySE("ef061", 100, 0.0);
    }
}

void CProjectile::Place(double u) {
    // The half a point belongs to is chosen by u; the look-ahead runs on in
    // the same half, past its end.
    const bool first = u < 0.5;
    const double s = first ? 2.0 * u : 2.0 * u - 1.0;
    const D3DXVECTOR3 p = PointOnHalf(first, s);
    // The heading is the direction to a point 0.1 further along the half. At u = 1 this samples s
    // = 1.1, so the object still has a direction when it arrives.
    const D3DXVECTOR3 ahead = PointOnHalf(first, s + 0.1) - p;
    D3DXVECTOR3 h;
    D3DXVec3Normalize(&h, &ahead);
    if (h.x == 0.0f && h.y == 0.0f && h.z == 0.0f) h = heading;  // a path that does not move keeps its heading
    heading = h;

    const D3DXVECTOR3 y_axis(0.0f, 1.0f, 0.0f), z_axis(0.0f, 0.0f, 1.0f);
    // Spin about the object's own y axis, in proportion to the path fraction: with 8 half turns, u
    // = 0.25 gives 2π.
    const auto spin_angle = static_cast<float>(HalfTurns() * static_cast<double>(kPi) * u);
    D3DXQUATERNION spin, q;
    D3DXQuaternionRotationAxis(&spin, &y_axis, spin_angle);
    // Kind 4 flies with its z axis along the heading, so its spin axis lies across the path. q1
    // alone would leave the roll about the heading open; q2 then turns the carried y axis onto the
    // chosen perpendicular.
    if (kind == 4) {
        const D3DXQUATERNION q1 = TurnOnto(z_axis, h);
        D3DXMATRIX m1;
        D3DXMatrixRotationQuaternion(&m1, &q1);
        D3DXVECTOR3 turned_up, flat_up;
        D3DXVec3TransformNormal(&turned_up, &y_axis, &m1);
        dunvel::field::PerpendicularUnit(&flat_up, h, y_axis);
        const D3DXQUATERNION q2 = TurnOnto(turned_up, flat_up);
        D3DXQUATERNION q12;
        D3DXQuaternionMultiply(&q12, &q1, &q2);
        // D3DX applies the left quaternion first, so the object spins about its own axis before it
        // is aimed. Swapping the operands would spin it about the world's vertical.
        D3DXQuaternionMultiply(&q, &spin, &q12);
    } else {
        const D3DXQUATERNION q1 = TurnOnto(y_axis, h);
        D3DXQuaternionMultiply(&q, &spin, &q1);
    }

    D3DXMATRIX lead, placement;
    // The lead shrinks to a fifth over the flight: for kinds 0 to 3 it is 3.0 at launch, 1.8
    // halfway and 0.6 at the end. It is multiplied in before the placement, so it is scaled and
    // turned with the mesh.
    D3DXMatrixTranslation(&lead, 0.0f, static_cast<float>(1.0 - 0.8 * u) * mesh_lead, 0.0f);
    const D3DXVECTOR3 scaling(scale, scale, scale);
    D3DXMatrixTransformation(&placement, nullptr, nullptr, &scaling, nullptr, &q, &p);
    D3DXMatrixMultiply(&world, &lead, &placement);
}

void CProjectile::LeaveTrail() {
    const D3DXVECTOR3 origin(0.0f, 0.0f, 0.0f);
    D3DXVECTOR3 at;
    // Transforming the origin includes the lead, so the trail starts at the mesh's displaced
    // origin and not at the path point.
    D3DXVec3TransformCoord(&at, &origin, &world);
    static_cast<void>(AddPiece(new CBillboard(0.7, Param(at, 1.2f * scale, 1.2f * scale, 0xC86464C8u, kWholeUV), 5),
                               "ball_02", {{kTrackHalfSize, TrackLerp2, EaseLinear, {0.0f, 0.0f}}},
                               false));  // the batcher owns it
    for (int i = 0; i < 2; ++i) {
        const float u1 = RandomUnit();
        const float u2 = RandomUnit();
        const float half = (0.3f + 0.3f * u2) * scale;
        CBillboard* cross =
            AddPiece(new CBillboard(0.8 + 0.2 * u1, Param(at, half, half, 0xC86464C8u, kWholeUV), 5), "cross_00", {},
                     false);
        // A refused cross is null and must not be given tracks; the next one is still tried.
        if (!cross) continue;
        const float angle = 2.0f * kPi * RandomUnitBelowOne();
        // Sideways speed is 4 to 8 and vertical speed -4 to 4, both times the scale, on top of 6 ×
        // scale along the heading. The downward pull of 30 is not scaled, so larger projectiles
        // throw their crosses further.
        const float r = 8.0f - 4.0f * RandomUnit();
        const float lift = 8.0f * RandomUnit() - 4.0f;
        const D3DXVECTOR3 velocity = 6.0f * scale * heading + scale * D3DXVECTOR3(r * std::cos(angle), lift,
                                                                                  r * std::sin(angle));
        SetTrack(cross->tracks[kTrackPosition],
                 {kTrackPosition, TrackBallistic3, EaseLinear, {velocity.x, velocity.y, velocity.z}, {0.0f, -30.0f, 0.0f}});
        SetTrack(cross->tracks[kTrackAlpha], {kTrackAlpha, TrackLerp1, EaseFlicker, {0.0f}});
    }
}

// Uses the matrix left by the last Place and computes nothing itself.
bool CProjectile::Draw() {
    DrawPlacedMeshAndGlow(mesh, picture, world);
    return true;
}

// The middle is the exact midpoint, which makes both halves straight and the speed even. The size
// is enlarged here, so scale 1 flies as a projectile of scale 1.5.
void CreateGlowingArrow(const D3DXVECTOR3& from, const D3DXVECTOR3& to, float scale, double flight_time) {
    new CProjectile(1, from, (from + to) / 2.0f, to, 1.5f * scale, flight_time);  // the effect table owns it
}

}  // namespace efEffect
