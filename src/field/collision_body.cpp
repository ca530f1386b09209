/*
 * Moves a body over a collision mesh in steps that keep it a radius from the outline. MoveBody
 * copies the body into a CollisionQuery, settles the airborne case, then looks for a wall and,
 * failing that, a corner; the two helpers re-aim the query at the corrected place, and a last
 * floor search from there fixes face and height. The query's target is the state they share: the
 * flood searches look around it, so Aim has to come before them. PlaceBody finishes with a zero
 * move, and MoveBodyStepped repeats MoveBody for long displacements.
 */
#include "field/collision_body.h"

#include "field/geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dunvel::field {

namespace {

constexpr float kTurn = 2.0f * std::numbers::pi_v<float>;
constexpr float kCornerSlip = 0.17f;  // how far a slide is carried past a convex corner
// A body up to this far beneath the floor can still land: with the floor at 0, one at -0.05 lands
// while one at -0.2 falls on.
constexpr float kLandingSlack = 0.1f;

float body_wrap(float a) {
    while (a < 0.0f) a += kTurn;
    return std::fmod(a, kTurn);
}

float body_xz_distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    const float dx = a.x - b.x, dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

// The floor under the position for the airborne test: its face and point.
int32_t body_ground(CollisionMesh& mesh, const CollisionQuery& q, D3DXVECTOR3* point) {
    // Looks first for a floor straight above or below the position. With none there, FindFaceUnder
    // may answer with the nearest outline place instead. When both fail, point keeps what the
    // caller put in it.
    const int32_t f = mesh.FindFloorFaceAtPoint(q.position);
    if (f >= 0) {
        const D3DXVECTOR3 above(q.position.x, q.position.y + 1.0f, q.position.z);
        if (!D3DXPlaneIntersectLine(point, &mesh.facePlane[f], &q.position, &above)) *point = q.position;
        return f;
    }
    const CollisionHit under = mesh.FindFaceUnder(q);
    if (under.face >= 0) *point = under.point;
    return under.face;
}

// The corner rounding of a move that met no wall: the body keeps the radius
// from the concave outline vertex, and a move heading along one of its edges
// carries on along that edge.
void body_round_corner(CollisionMesh& mesh, CollisionQuery& q, const CollisionHit& corner,
                       const D3DXVECTOR3& direction) {
    const uint16_t v = mesh.faces[corner.face][corner.edge];
    const D3DXVECTOR3& vertex = mesh.positions[v];
    const CollisionPointInfo& r = mesh.points[v];
    D3DXVECTOR3 toward = q.target - vertex;
    D3DXVec3Normalize(&toward, &toward);
    float a = body_wrap(static_cast<float>(YawOfVector(toward)));
    const float p = body_wrap(r.prevYaw);
    float n = body_wrap(r.nextYaw);
    // The arc runs over zero here, so its end, and an angle lying past zero, gain a turn. From 350
    // to 20 degrees with a at 10 gives 350 to 380 with a at 370.
    if (p > n) {
        if (n > a) a += kTurn;
        n += kTurn;
    }
    // Outside the arc, a is shifted by a turn when its plain number is nearer to the wrong end.
    // For the arc 10 to 50 degrees and a at 340, 10 is the nearer end, so a becomes -20 and
    // fraction -0.75 instead of 8.25.
    if (a < p || a > n) {
        const auto dp = static_cast<float>(AngleDifference(a, p));
        const auto dn = static_cast<float>(AngleDifference(a, n));
        if (dn > dp && std::fabs(p - a) > std::fabs(n - a)) a -= kTurn;
        else if (dn <= dp && std::fabs(n - a) > std::fabs(p - a)) a += kTurn;
    }
    // The clamped angle places the body on the arc, while fraction comes from the unclamped one:
    // below 0 the target lies past the previous edge's end of the arc, above 1 past the next
    // edge's.
    const float c = std::max(std::min(a, n), p);
    const float fraction = n != p ? (a - p) / (n - p) : 0.0f;
    const D3DXVECTOR3 placed = vertex + D3DXVECTOR3(std::cos(c), 0.0f, std::sin(c)) * q.radius;
    q.position = placed;
    q.face = corner.face;
    D3DXVECTOR3 next = placed;
    const D3DXVECTOR3* along = nullptr;
    const D3DXVECTOR3* normal = nullptr;
    if (fraction < 0.0f && D3DXVec3Dot(&r.prevDir, &direction) >= 0.0f) {
        along = &r.prevDir;
        normal = &r.prevNormal;
    } else if (fraction > 1.0f && D3DXVec3Dot(&r.nextDir, &direction) >= 0.0f) {
        along = &r.nextDir;
        normal = &r.nextNormal;
    }
    if (along) {
        const float h = body_xz_distance(placed, q.target);
        const D3DXVECTOR3 ahead = placed + *along * h;
        const D3DXVECTOR3 origin = vertex + *normal * q.radius;
        const float t = (ahead.x - origin.x) * along->x + (ahead.z - origin.z) * along->z;
        next = origin + *along * t;
    }
    q.Aim(next);
    D3DXVECTOR3 ground = next;
    q.face = mesh.FloodFloorPoint(q, corner.face, &ground);
    q.position = ground;
    q.groundPoint = ground;
}

// The slide along a wall edge: the body stands a radius in front of it where
// the target projects onto it; at an end whose outline turns outwards the
// slide carries on round the corner.
void body_slide(CollisionMesh& mesh, CollisionQuery& q, const CollisionHit& wall, const D3DXVECTOR3& direction) {
    const auto w = static_cast<uint32_t>(wall.face);
    const int k = wall.edge;
    q.hitFace = wall.face;
    q.hitEdge = k;
    const D3DXVECTOR3 n = mesh.faceInfo[w].edgeNormal[k];
    const D3DXVECTOR3& start = mesh.Corner(w, k);
    const D3DXVECTOR3& end = mesh.Corner(w, k + 1);
    const D3DXVECTOR3 a(start.x + q.radius * n.x, 0.0f, start.z + q.radius * n.z);
    const D3DXVECTOR3 b(end.x + q.radius * n.x, 0.0f, end.z + q.radius * n.z);
    const D3DXVECTOR3 ab = b - a;
    const float len = ab.x * ab.x + ab.z * ab.z;
    // Left unclamped, so that a value below 0 or above 1 shows a target past an end of the wall.
    // For a wall line from x 0 to 4 and a target at x 5, h is 1.25.
    const float h = len > 0.0f ? ((q.target.x - a.x) * ab.x + (q.target.z - a.z) * ab.z) / len : 0.0f;
    q.position = D3DXVECTOR3(a.x + h * ab.x, start.y + h * (end.y - start.y), a.z + h * ab.z);
    D3DXVECTOR3 next = q.position;
    for (int i = 0; i < 2; ++i) {
        const uint16_t v = mesh.faces[w][(k + i) % 3];
        const auto cont = mesh.NextBoundaryEdge(wall.face, k, v);
        if (cont[0] < 0 || !(mesh.points[v].cornerValue > 0.001f)) continue;
        const auto cf = static_cast<uint32_t>(cont[0]);
        const int ce = cont[1];
        const D3DXVECTOR3 n2 = mesh.faceInfo[cf].edgeNormal[ce];
        const uint16_t other = mesh.faces[cf][ce] == v ? mesh.faces[cf][(ce + 1) % 3] : mesh.faces[cf][ce];
        const D3DXVECTOR3& pv = mesh.positions[v];
        const D3DXVECTOR3& po = mesh.positions[other];
        const D3DXVECTOR3 c0(pv.x + q.radius * n2.x, 0.0f, pv.z + q.radius * n2.z);
        const D3DXVECTOR3 c1(po.x + q.radius * n2.x, 0.0f, po.z + q.radius * n2.z);
        D3DXVECTOR3 on1, on2;
        float s = 0, t = 0;
        if (!ClosestPointsOfLines(&on1, &on2, &s, &t, a, b, c0, c1)) continue;
        // At the start corner the slide is cut when it falls before the crossing of the two offset
        // lines, at the end corner when it runs beyond. The crossing lies a radius from both
        // walls.
        if (!((i == 0 && h < s) || (i == 1 && h > s))) continue;
        next = D3DXVECTOR3((on1.x + on2.x) * 0.5f, start.y + s * (end.y - start.y), (on1.z + on2.z) * 0.5f);
        const CollisionPointInfo& r = mesh.points[v];
        if (D3DXVec3Dot(&direction, &r.prevDir) >= 0.0f) next += r.prevDir * kCornerSlip;
        else if (D3DXVec3Dot(&direction, &r.nextDir) >= 0.0f) next += r.nextDir * kCornerSlip;
        break;
    }
    q.Aim(next);
    D3DXVECTOR3 ground = next;
    q.face = mesh.FloodFloorPoint(q, wall.face, &ground);
    q.position = ground;
    q.groundPoint = ground;
}

}  // namespace

int32_t MoveBody(CollisionMesh* mesh, CollisionBody* body, const D3DXVECTOR3& displacement) {
    if (!mesh || !body || mesh->faceInfo.size() != mesh->FaceCount() || mesh->FaceCount() == 0) return -1;
    CollisionMesh& m = *mesh;
    CollisionQuery q(*body);
    q.hitFace = q.hitEdge = -1;
    q.flags &= ~7u;
    if (!m.ValidFace(q.face)) {
        const int32_t f = m.FindFloorFaceAtPoint(q.position);
        if (f < 0) return -1;
        q.face = f;
        q.position = m.faceCentroid[f];
    }
    q.Aim(q.position + displacement);
    const D3DXVECTOR3 direction = q.direction;
    D3DXVECTOR3 horizontal(direction.x, 0.0f, direction.z);
    D3DXVec3Normalize(&horizontal, &horizontal);

    // Tests the flags of the original body, because the query's low three bits were cleared above;
    // bit 0 is set again only if the body stays in the air.
    if (body->flags & 1u) {
        D3DXVECTOR3 ground = q.position;
        const int32_t g = body_ground(m, q, &ground);
        const bool lands = g >= 0 && q.position.y + kLandingSlack > ground.y && q.target.y <= ground.y &&
                           !m.IsPureRed(g);
        if (!lands) {
            q.flags |= 1u;
            q.position = q.target;
            q.groundPoint = ground;
            q.face = g;
            *body = q.Body();
            return g;
        }
        q.face = g;
    }

    // The sweep begins a radius behind the body, so a wall line it already touches or has slightly
    // crossed still lies on the path.
    const D3DXVECTOR3 start = q.position - direction * q.radius;
    const CollisionHit wall = m.FindWallHit(q, q.face, start, q.target, horizontal);
    if (wall.face < 0) {
        const CollisionHit corner = m.FindCornerHit(q, q.face, q.position, q.target);
        if (corner.face >= 0) body_round_corner(m, q, corner, direction);
    } else {
        body_slide(m, q, wall, direction);
    }

    if (q.face >= 0) {
        // If no wall or corner was met, this is the step that moves the body: target is still the
        // full move, and the face under it gives the height.
        const int32_t f = m.FloodFloorFace(q, q.face);
        if (f >= 0) {
            const D3DXVECTOR3 above(q.target.x, q.target.y + 1.0f, q.target.z);
            D3DXVECTOR3 meet;
            if (D3DXPlaneIntersectLine(&meet, &m.facePlane[f], &q.target, &above)) {
                q.position = meet;
                q.face = f;
            } else {
                q.face = -1;
            }
        } else {
            // No reachable face holds the target, so the nearest floor plane at that x and z is
            // taken, even beyond the edges of its triangle.
            D3DXVECTOR3 point = q.position;
            q.face = m.FloodFloorPoint(q, q.face, &point);
            q.position = point;
        }
        q.groundPoint = q.position;
    }
    if (q.face < 0) {
        // Off the floor: the body stays where the move began.
        q.position = body->position;
        q.groundPoint = body->groundPoint;
    }
    *body = q.Body();
    return q.face;
}

int32_t PlaceBody(CollisionMesh* mesh, CollisionBody* body, const D3DXVECTOR3& point) {
    if (!mesh || !body) return -1;
    CollisionQuery q(*body);
    q.position = point;
    q.Aim(point);
    const CollisionHit under = mesh->FindFaceUnder(q);
    if (under.face < 0) return -1;
    q.Aim(under.point);
    const int32_t f = mesh->FloodFloorFace(q, under.face);
    if (f >= 0) {
        q.face = f;
        q.position = under.point;
    } else {
        q.face = under.face;
        q.position = mesh->faceCentroid[under.face];
    }
    CollisionBody placed = q.Body();
    // For a body not in the air a zero move has no direction, so no wall stops it; corners still
    // push it out, and its height and face are settled.
    const int32_t result = MoveBody(mesh, &placed, D3DXVECTOR3(0, 0, 0));
    if (result < 0) return -1;
    *body = placed;
    return result;
}

BodySteps BodyMoveSteps(const D3DXVECTOR3& displacement, float radius) {
    const float step = 0.9f * radius;
    const float length = D3DXVec3Length(&displacement);
    if (!(step > 0.0f) || !(length > step)) return {displacement, 0, displacement};
    // Length 10 and radius 2 give a step of 1.8, a remainder of 1 and so 5 steps plus a last move
    // of 1.
    const float rem = std::fmod(length, step);
    D3DXVECTOR3 unit;
    D3DXVec3Normalize(&unit, &displacement);
    // A count past what 64 bits hold cannot be walked anyway.
    const double count = std::min(std::trunc((static_cast<double>(length) - rem) / step), 1.8e19);
    return {unit * step, static_cast<uint64_t>(count), unit * rem};
}

void MoveBodyStepped(CollisionMesh* mesh, CollisionBody* body, const D3DXVECTOR3& displacement) {
    if (!mesh) mesh = CurrentCollision();
    if (!mesh || !body) return;
    const BodySteps steps = BodyMoveSteps(displacement, body->radius);
    // A step that answers -1 does not end the loop; the next one looks for a floor at the position
    // again.
    for (uint64_t i = 0; i < steps.count; ++i) (void)MoveBody(mesh, body, steps.step);
    (void)MoveBody(mesh, body, steps.last);
}

}  // namespace dunvel::field
