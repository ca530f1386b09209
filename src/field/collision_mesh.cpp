/*
 * Builds a walkable collision surface from a Direct3D mesh and answers the geometric questions
 * that moving a body over it raises. Loading copies indices, adjacency and positions, then
 * CreateFaceInfo derives normals and planes, and CreatePointInfo traces the outline to classify
 * its corners. Searches are either full scans through the floor lists or the outline, or a Flood
 * that spreads from a known face to neighbours near the query's target. Both kinds keep their
 * state in visitBits and bestDistanceSq, so one search must not run inside another. Live meshes
 * register in a global list, and one can be the current mesh.
 */
#include "field/collision_mesh.h"

#include "engine/archive.h"
#include "engine/log.h"
#include "engine/system.h"
#include "field/geometry.h"
#include "platform/win32.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace dunvel::field {

namespace {

// Single precision rounds a quarter turn up, so this is about -4.4e-8 rather than 0: a face with
// normal.y exactly 0 still counts as floor, one tilted further down does not.
const float g_floor_limit = std::cos(1.57079637f);  // 90 degrees in single precision

D3DXVECTOR3 collision_flat_unit(const D3DXVECTOR3& v) {
    D3DXVECTOR3 out(v.x, 0.0f, v.z);
    D3DXVec3Normalize(&out, &out);
    return out;
}

float collision_xz_distance_sq(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    const float dx = a.x - b.x, dz = a.z - b.z;
    return dx * dx + dz * dz;
}

float collision_distance_sq(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    const D3DXVECTOR3 d = a - b;
    return D3DXVec3Dot(&d, &d);
}

// The point of segment a..b nearest to p, in 3D.
D3DXVECTOR3 collision_nearest_on_segment(const D3DXVECTOR3& p, const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    const D3DXVECTOR3 ab = b - a, ap = p - a;
    const float len = D3DXVec3Dot(&ab, &ab);
    float t = len > 0.0f ? D3DXVec3Dot(&ap, &ab) / len : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    return a + ab * t;
}

void collision_log(const char* operation, const char* detail) { PrintLogF("Collision: %s: %s", operation, detail); }

}  // namespace

float CollisionFloorLimit() { return g_floor_limit; }

std::vector<CollisionMesh*>& CollisionMeshList() {
    // Never destroyed: what is released at exit still leaves it.
    static auto* const list = new std::vector<CollisionMesh*>;
    return *list;
}

CollisionMesh*& CurrentCollision() {
    static CollisionMesh* current = nullptr;
    return current;
}

void PrintLogF(const char* format, ...) {
    char text[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The text goes through %s, so a percent sign in a file name is not taken as a format again.
    DebugPrintA("%s", text);
}

// Bit 0, the airborne mark, survives while bits 1 and 2 start clear. Aiming at its own position
// gives a zero move, so the derived fields hold defined values before the first real Aim.
CollisionQuery::CollisionQuery(const CollisionBody& body) : CollisionBody(body) {
    flags &= ~6u;
    radiusSq = radius * radius;
    halfHeight = height * 0.5f;
    Aim(position);
}

// Measures from the present position; a later change of position leaves displacement and reach as
// they were until the next Aim. A move of (3, 0, 4) with radius 0.5 gives a reach of 5 + 0.5 + 1 =
// 6.5.
void CollisionQuery::Aim(const D3DXVECTOR3& to) {
    target = to;
    displacement = target - position;
    lengthSq = D3DXVec3Dot(&displacement, &displacement);
    length = std::sqrt(lengthSq);
    D3DXVec3Normalize(&direction, &displacement);
    reach = std::sqrt(displacement.x * displacement.x + displacement.z * displacement.z) + radius + 1.0f;
}

CollisionMesh::CollisionMesh() { CollisionMeshList().push_back(this); }

CollisionMesh::~CollisionMesh() {
    auto& list = CollisionMeshList();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    // Runs after the erase, so back() cannot be this mesh: the latest made of the remaining ones
    // takes over, or none.
    if (CurrentCollision() == this) CurrentCollision() = list.empty() ? nullptr : list.back();
}

// Counts of 0 and 1 both end in delete, so the mesh must come from new and must not be touched
// after its last Release.
void CollisionMesh::Release() {
    if (refCount >= 2) {
        --refCount;
        return;
    }
    delete this;
}

void CollisionMesh::Clear() {
    attributeRanges.clear();
    materials.clear();
    faces.clear();
    adjacency.clear();
    positions.clear();
    normals.clear();
    visitBits.clear();
    faceCentroid.clear();
    faceBoxCentre.clear();
    faceRadius.clear();
    faceInfo.clear();
    facePlane.clear();
    floorFaces.clear();
    allFaces.clear();
    faceMaterial.clear();
    points.clear();
    bestDistanceSq = FLT_MAX;
}

// Full scans and floods both start here. The visit bits and the best distance of the previous
// search would otherwise hide faces or reject hits.
void CollisionMesh::ResetSearch() {
    std::fill(visitBits.begin(), visitBits.end(), 0u);
    bestDistanceSq = FLT_MAX;
}

bool CollisionMesh::IsPureRed(int32_t f) const {
    if (!ValidFace(f) || f >= static_cast<int32_t>(faceMaterial.size())) return false;
    const uint32_t m = faceMaterial[f];
    if (m >= materials.size()) return false;
    // Rounds a channel to a byte: 0.999 gives 255 and 0.99 gives 252, so a nearly full red passes.
    // NaN and negatives become 0.
    auto byte = [](float c) -> int {
        if (c >= 1.0f) return 255;
        if (!(c > 0.0f)) return 0;
        return static_cast<int>(std::trunc(c * 255.0f + 0.5f));
    };
    const D3DCOLORVALUE& d = materials[m].mat.Diffuse;
    return byte(d.r) == 255 && byte(d.g) == 0 && byte(d.b) == 0;
}

// ---- loading ----

HRESULT CollisionMesh::SetCollisionFromMesh(ID3DXMesh* mesh, const D3DXMATERIAL* materialList, DWORD materialCount) {
    static constexpr char kOp[] = "SetCollisionFromMesh: ";
    Clear();
    if (!mesh) {
        collision_log(kOp, "invalid mesh-data.");
        return E_FAIL;
    }
    const DWORD nv = mesh->GetNumVertices(), nf = mesh->GetNumFaces();
    DWORD ranges = 0;
    // The first call with a null table asks for the number of ranges, the second fills them. A
    // mesh without ranges leaves each face on material 0.
    HRESULT hr = mesh->GetAttributeTable(nullptr, &ranges);
    if (SUCCEEDED(hr) && ranges) {
        attributeRanges.resize(ranges);
        hr = mesh->GetAttributeTable(attributeRanges.data(), &ranges);
        attributeRanges.resize(ranges);
    }
    if (FAILED(hr)) {
        collision_log(kOp, GetErrorText(static_cast<DWORD>(hr)));
        return hr;
    }
    // Faces and outline points are kept in 16 bits, 0xFFFF meaning none.
    if (nv == 0 || nf == 0 || nv > 0xFFFF || nf > 0xFFFF) {
        collision_log(kOp, "invalid mesh-data.");
        return E_FAIL;
    }
    if (materialList && materialCount) {
        for (DWORD i = 0; i < materialCount; ++i) {
            materials.push_back({materialList[i].MatD3D,
                                 materialList[i].pTextureFilename ? materialList[i].pTextureFilename : ""});
        }
    } else {
        // Without a material no face would join a floor list.
        CollisionMaterial plain{};
        plain.mat.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
        plain.mat.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
        materials.push_back(plain);
    }

    void* ip = nullptr;
    hr = mesh->LockIndexBuffer(D3DLOCK_READONLY, &ip);
    if (FAILED(hr) || !ip) {
        collision_log(kOp, GetErrorText(static_cast<DWORD>(FAILED(hr) ? hr : E_FAIL)));
        Clear();
        return FAILED(hr) ? hr : E_FAIL;
    }
    const bool wide = mesh->GetOptions() & D3DXMESH_32BIT;
    faces.resize(nf);
    // A bad index is only noted here, because the index buffer has to be unlocked before leaving;
    // the narrowed value is discarded by Clear below.
    bool in_range = true;
    for (DWORD f = 0; f < nf; ++f) {
        for (int k = 0; k < 3; ++k) {
            const size_t i = size_t{f} * 3 + k;
            uint32_t v = 0;
            if (wide) std::memcpy(&v, static_cast<const uint8_t*>(ip) + i * 4, 4);
            else {
                uint16_t s = 0;
                std::memcpy(&s, static_cast<const uint8_t*>(ip) + i * 2, 2);
                v = s;
            }
            if (v >= nv) in_range = false;
            faces[f][k] = static_cast<uint16_t>(v);
        }
    }
    mesh->UnlockIndexBuffer();
    if (!in_range) {
        Clear();
        collision_log(kOp, "invalid mesh-data.");
        return E_FAIL;
    }

    std::vector<DWORD> adjacent(size_t{nf} * 3);
    // A tolerance of 0 joins faces only where their corners coincide exactly. Faces a hair apart
    // get no neighbour there, and the gap becomes outline, which bodies treat as wall.
    hr = mesh->GenerateAdjacency(0.0f, adjacent.data());
    if (FAILED(hr)) {
        collision_log(kOp, GetErrorText(static_cast<DWORD>(hr)));
        Clear();
        return hr;
    }
    adjacency.resize(nf);
    for (DWORD f = 0; f < nf; ++f)
        for (int k = 0; k < 3; ++k) adjacency[f][k] = adjacent[size_t{f} * 3 + k];

    // Positions and computed normals from one clone of position and normal.
    ID3DXMesh* clone = nullptr;
    hr = mesh->CloneMeshFVF(D3DXMESH_SYSTEMMEM | (wide ? D3DXMESH_32BIT : 0), D3DFVF_XYZ | D3DFVF_NORMAL, nullptr,
                            &clone);
    if (SUCCEEDED(hr)) hr = D3DXComputeNormals(clone, adjacent.data());
    void* vp = nullptr;
    if (SUCCEEDED(hr)) hr = clone->LockVertexBuffer(D3DLOCK_READONLY, &vp);
    if (FAILED(hr) || !vp) {
        if (clone) clone->Release();
        if (SUCCEEDED(hr)) hr = E_FAIL;
        collision_log(kOp, GetErrorText(static_cast<DWORD>(hr)));
        Clear();
        return hr;
    }
    positions.resize(nv);
    normals.resize(nv);
    const DWORD stride = clone->GetNumBytesPerVertex();
    for (DWORD v = 0; v < nv; ++v) {
        const auto* at = static_cast<const uint8_t*>(vp) + size_t{v} * stride;
        std::memcpy(&positions[v], at, 12);
        std::memcpy(&normals[v], at + 12, 12);
    }
    clone->UnlockVertexBuffer();
    clone->Release();
    visitBits.assign((size_t{nf} + 7) / 8, 0u);

    // The order counts: the outline trace reads the edge normals made here.
    CreateFaceInfo();
    CreatePointInfo();
    return S_OK;
}

void CollisionMesh::CreateFaceInfo() {
    if (faces.empty() || positions.empty() || materials.empty()) {
        collision_log("CreateFaceInfo: ", "error.");
        return;
    }
    const uint32_t nf = FaceCount();
    faceMaterial.assign(nf, 0u);
    for (const D3DXATTRIBUTERANGE& r : attributeRanges) {
        if (r.AttribId == 0xFFFFFFFFu) continue;
        for (uint64_t f = r.FaceStart; f < uint64_t{r.FaceStart} + r.FaceCount && f < nf; ++f)
            faceMaterial[f] = r.AttribId;
    }
    floorFaces.assign(materials.size(), {});
    allFaces.assign(materials.size(), {});
    faceCentroid.resize(nf);
    faceBoxCentre.resize(nf);
    faceRadius.resize(nf);
    faceInfo.resize(nf);
    facePlane.resize(nf);
    for (uint32_t f = 0; f < nf; ++f) {
        const D3DXVECTOR3 &p0 = Corner(f, 0), &p1 = Corner(f, 1), &p2 = Corner(f, 2);
        faceCentroid[f] = (p0 + p1 + p2) * 0.33333334f;
        const D3DXVECTOR3 lo(std::min({p0.x, p1.x, p2.x}), std::min({p0.y, p1.y, p2.y}), std::min({p0.z, p1.z, p2.z}));
        const D3DXVECTOR3 hi(std::max({p0.x, p1.x, p2.x}), std::max({p0.y, p1.y, p2.y}), std::max({p0.z, p1.z, p2.z}));
        faceBoxCentre[f] = (lo + hi) * 0.5f;
        // Half the diagonal of the box seen from above, so a circle of this size round the box
        // centre holds the whole face in xz: a 6 by 8 box gives 5.
        faceRadius[f] = 0.5f * std::sqrt((hi.x - lo.x) * (hi.x - lo.x) + (hi.z - lo.z) * (hi.z - lo.z));
        CollisionFaceInfo& info = faceInfo[f];
        // The winding decides the side. Corners (0,0,0), (0,0,1), (1,0,0) give the normal (0,1,0),
        // a floor; swapping two of them turns it down.
        const D3DXVECTOR3 a = p0 - p1, b = p1 - p2;
        D3DXVec3Cross(&info.normal, &a, &b);
        D3DXVec3Normalize(&info.normal, &info.normal);
        for (int i = 0; i < 3; ++i) {
            D3DXVECTOR3 e = Corner(f, i) - Corner(f, i + 1);
            D3DXVec3Normalize(&e, &e);
            // A horizontal perpendicular which, on a face turned up, points into the face: in that
            // triangle the edge from (0,0,0) to (0,0,1) gets (1,0,0). The wall and corner tests
            // rely on this inward side.
            D3DXVECTOR3 perpendicular(-e.z, 0.0f, e.x);
            D3DXVec3Normalize(&info.edgeNormal[i], &perpendicular);
        }
        D3DXPlaneFromPointNormal(&facePlane[f], &p0, &info.normal);
        const uint32_t m = faceMaterial[f];
        if (m >= materials.size()) continue;  // an attribute without a material joins no list
        // A face left out for want of a material is missed by the scans over floorFaces, while the
        // floods still reach it through adjacency and judge it by its normal.
        if (info.normal.y > g_floor_limit) floorFaces[m].push_back(static_cast<uint16_t>(f));
        allFaces[m].push_back(static_cast<uint16_t>(f));
    }
}

// Walks round vertex v to the outline edge on the other side. In each face it takes the edge at v
// other than the one it came by; if that has a neighbour, it crosses over and goes on from there.
// The answer is {face, edge}, or {-1, -1} when no further outline edge at v can be reached.
std::array<int32_t, 2> CollisionMesh::NextBoundaryEdge(int32_t f, int32_t skip, uint32_t v) const {
    if (!ValidFace(f)) return {-1, -1};
    const int32_t start = f;
    // Going round a vertex passes each face at most once.
    for (uint32_t guard = 0; guard <= FaceCount(); ++guard) {
        int32_t other = -1;
        for (int e = 0; e < 3; ++e) {
            if (e == skip) continue;
            if (faces[f][e] == v || faces[f][(e + 1) % 3] == v) {
                other = e;
                break;
            }
        }
        if (other < 0) return {-1, -1};
        if (IsBoundary(static_cast<uint32_t>(f), other)) return {f, other};
        const auto g = static_cast<int32_t>(adjacency[f][other]);
        int32_t back = -1;
        for (int e = 0; e < 3; ++e) {
            if (adjacency[g][e] == static_cast<uint32_t>(f) &&
                (faces[g][e] == v || faces[g][(e + 1) % 3] == v)) {
                back = e;
                break;
            }
        }
        // Back at the starting face means v is surrounded by faces and has no outline.
        if (back < 0 || g == start) return {-1, -1};
        f = g;
        skip = back;
    }
    return {-1, -1};
}

// Follows the outline edge by edge and stores at the vertices it passes how their two outline
// edges meet. A hole has an outline of its own, found because the outer loops start a trace at
// each outline edge not yet marked.
void CollisionMesh::CreatePointInfo() {
    const uint32_t nf = FaceCount();
    if (positions.empty() || faces.empty() || adjacency.size() != nf || faceInfo.size() != nf) {
        collision_log("CreatePointInfo: ", "error.");
        return;
    }
    points.assign(positions.size(), CollisionPointInfo{});
    visitBits.assign((size_t{nf} + 7) / 8, 0u);
    auto start_of = [&](uint32_t f, int e) { return faces[f][e]; };
    auto end_of = [&](uint32_t f, int e) { return faces[f][(e + 1) % 3]; };
    for (uint32_t f0 = 0; f0 < nf; ++f0) {
        for (int e0 = 0; e0 < 3; ++e0) {
            if (!IsBoundary(f0, e0) || EdgeVisited(f0, e0)) continue;
            uint32_t f = f0;
            int e = e0;
            for (;;) {
                MarkEdge(f, e);
                const uint16_t v = end_of(f, e);
                const auto next = NextBoundaryEdge(static_cast<int32_t>(f), e, v);
                if (next[0] < 0) {
                    collision_log("CreatePointInfo: ", "warning: The outline has run out.");
                    break;
                }
                const auto nfce = static_cast<uint32_t>(next[0]);
                const int ne = next[1];
                CollisionPointInfo& pt = points[v];
                pt.prevNormal = faceInfo[f].edgeNormal[e];
                pt.nextNormal = faceInfo[nfce].edgeNormal[ne];
                pt.prevDir = collision_flat_unit(positions[start_of(f, e)] - positions[v]);
                pt.nextDir = collision_flat_unit(positions[end_of(nfce, ne)] - positions[v]);
                pt.prevYaw = static_cast<float>(YawOfVector(pt.prevNormal));
                pt.nextYaw = static_cast<float>(YawOfVector(pt.nextNormal));
                pt.prevPoint = start_of(f, e);
                pt.nextPoint = end_of(nfce, ne);
                pt.face = next[0];
                pt.edge = ne;
                pt.linked = 1;
                // Positive where the floor narrows into a corner, negative where the outline juts
                // into the floor. At a square floor corner prevDir runs along the next edge's
                // normal and gives 1; at the tip of a square notch it gives -1.
                pt.cornerValue = D3DXVec3Dot(&pt.nextNormal, &pt.prevDir);
                if (pt.cornerValue == 0.0f) {
                    // Straight on: the incoming face's own edge decides, and only
                    // an inward bend counts.
                    const float bend = D3DXVec3Dot(&pt.prevNormal, &pt.prevDir);
                    pt.cornerValue = bend < 0.0f ? bend : 0.0f;
                }
                if (EdgeVisited(nfce, ne)) {
                    if (nfce != f0 || ne != e0)
                        collision_log("CreatePointInfo: ", "warning: The outline is not going around.");
                    break;
                }
                f = nfce;
                e = ne;
            }
        }
    }
    std::fill(visitBits.begin(), visitBits.end(), 0u);
}

// ---- searches ----

CollisionHit CollisionMesh::FindFloorFaceUnder(const CollisionQuery& q) {
    ResetSearch();
    CollisionHit hit;
    const D3DXVECTOR3 low(q.position.x, q.position.y - q.height, q.position.z);
    const D3DXVECTOR3 high(q.position.x, q.position.y + q.height, q.position.z);
    for (const auto& list : floorFaces) {
        for (const uint16_t f : list) {
            if (!PointInTriangleXZ(q.position, Corner(f, 0), Corner(f, 1), Corner(f, 2))) continue;
            D3DXVECTOR3 meet;
            if (!D3DXPlaneIntersectLine(&meet, &facePlane[f], &low, &high)) continue;
            const float d = collision_distance_sq(meet, q.position);
            if (d < bestDistanceSq) {
                bestDistanceSq = d;
                hit.face = f;
                // The query's own point, not the meeting point: the face is the answer here, and
                // FindFaceUnder goes on to shift the point away from walls.
                hit.point = q.position;
                hit.distanceSq = d;
            }
        }
    }
    return hit;
}

CollisionHit CollisionMesh::NearestBoundaryPoint(const CollisionQuery& q) {
    ResetSearch();
    CollisionHit hit;
    for (uint32_t f = 0; f < FaceCount(); ++f) {
        for (int e = 0; e < 3; ++e) {
            if (!IsBoundary(f, e)) continue;
            // The outline edge is moved inwards by the radius first, so the answer is a place a
            // radius away from that edge, not on it.
            const D3DXVECTOR3 in = faceInfo[f].edgeNormal[e] * q.radius;
            const D3DXVECTOR3 p = collision_nearest_on_segment(q.position, Corner(f, e) + in, Corner(f, e + 1) + in);
            const float d = collision_distance_sq(p, q.position);
            if (d < bestDistanceSq) {
                bestDistanceSq = d;
                hit.face = static_cast<int32_t>(f);
                hit.edge = e;
                hit.point = p;
                hit.distanceSq = d;
            }
        }
    }
    return hit;
}

CollisionHit CollisionMesh::FindFaceUnder(const CollisionQuery& q) {
    if (faceInfo.size() != FaceCount()) return {};
    const CollisionHit under = FindFloorFaceUnder(q);
    const CollisionHit edge = NearestBoundaryPoint(q);
    CollisionHit hit;
    // With both found, the floor wins only if it is nearer: one 2 below (squared 4) loses to an
    // outline place 1.5 away (2.25).
    if (under.face >= 0 && (edge.face < 0 || under.distanceSq < edge.distanceSq)) hit = under;
    else if (edge.face >= 0) hit = edge;
    else return {};
    hit.edge = -1;
    const auto f = static_cast<uint32_t>(hit.face);
    D3DXVECTOR3& p = hit.point;
    const float reach = q.radius / faceInfo[f].normal.y;
    for (int e = 0; e < 3; ++e) {
        if (!IsBoundary(f, e)) continue;
        const D3DXVECTOR3 n = faceInfo[f].edgeNormal[e] * q.radius;
        // The short line from p inwards by a radius crosses the shifted edge when p is closer than
        // a radius to the wall; p then moves to the crossing. With radius 1 and p 0.3 from the
        // edge, it ends 1 away.
        D3DXVECTOR3 a1 = p + n, b1 = p, a2 = Corner(f, e) + n, b2 = Corner(f, e + 1) + n;
        a1.y = b1.y = a2.y = b2.y = 0.0f;
        D3DXVECTOR3 on1, on2;
        float s = 0, t = 0;
        if (!ClosestPointsOfLines(&on1, &on2, &s, &t, a1, b1, a2, b2)) continue;
        if (s < 0.0f || s > 1.0f || t < 0.0f || t > 1.0f) continue;
        if (std::sqrt(collision_distance_sq(on1, on2)) > reach) continue;
        p.x = on1.x;
        p.z = on1.z;
    }
    // Vertices where the outline juts in push the point out to a radius from them. The loop stops
    // at the first one close enough, in index order.
    for (size_t v = 0; v < points.size(); ++v) {
        if (!(points[v].cornerValue < 0.0f)) continue;
        const float d = std::sqrt(collision_distance_sq(p, positions[v]));
        if (d >= q.radius) continue;
        D3DXVECTOR3 away = p - positions[v];
        D3DXVec3Normalize(&away, &away);
        p = positions[v] + away * q.radius;
        break;
    }
    return hit;
}

// Finds the nearest floor above or below the point over the whole mesh, without a starting face;
// MoveBody falls back on it when the body has no valid face.
int32_t CollisionMesh::FindFloorFaceAtPoint(const D3DXVECTOR3& point) {
    ResetSearch();
    int32_t found = -1;
    const D3DXVECTOR3 above(point.x, point.y + 1.0f, point.z);
    for (const auto& list : floorFaces) {
        for (const uint16_t f : list) {
            if (!PointInTriangleXZ(point, Corner(f, 0), Corner(f, 1), Corner(f, 2))) continue;
            D3DXVECTOR3 meet;
            if (!D3DXPlaneIntersectLine(&meet, &facePlane[f], &point, &above)) continue;
            const float d = collision_distance_sq(meet, point);
            if (d < bestDistanceSq) {
                bestDistanceSq = d;
                found = f;
            }
        }
    }
    return found;
}

bool CollisionMesh::Reaches(const CollisionQuery& q, uint32_t f) const {
    // Compares circles in xz: a face with radius 5 and a reach of 6.5 counts up to 11.5 from the
    // target. The reach includes the length of the move, so the faces around its start are let in
    // too.
    const float limit = faceRadius[f] + q.reach;
    return collision_xz_distance_sq(faceBoxCentre[f], q.target) <= limit * limit;
}

// Visits faces depth first from start. on_face runs once for each face within reach; on_edge sees
// its three edges, outline ones too, and decides whether to go through. An invalid start visits
// nothing.
template <class OnFace, class OnEdge>
void CollisionMesh::Flood(const CollisionQuery& q, int32_t start, OnFace on_face, OnEdge on_edge) {
    ResetSearch();
    if (!ValidFace(start) || faceInfo.size() != FaceCount()) return;
    struct frame_t {
        uint32_t face;
        int edge;
    };
    std::vector<frame_t> stack;
    auto enter = [&](uint32_t f) {
        if (FaceVisited(f)) return;
        MarkFace(f);
        if (!Reaches(q, f)) return;
        on_face(f);
        stack.push_back({f, 0});
    };
    enter(static_cast<uint32_t>(start));
    while (!stack.empty()) {
        frame_t& top = stack.back();
        if (top.edge == 3) {
            stack.pop_back();
            continue;
        }
        // Taken out of the frame before enter, whose push_back may move the stack and leave top
        // dangling; edge is advanced beforehand for the same reason.
        const uint32_t f = top.face;
        const int e = top.edge++;
        if (on_edge(f, e) && !IsBoundary(f, e)) enter(adjacency[f][e]);
    }
}

int32_t CollisionMesh::FloodFloorFace(const CollisionQuery& q, int32_t start) {
    int32_t found = -1;
    const D3DXVECTOR3 above(q.target.x, q.target.y + 1.0f, q.target.z);
    Flood(
        q, start,
        [&](uint32_t f) {
            if (!(faceInfo[f].normal.y > g_floor_limit)) return;
            if (!PointInTriangleXZ(q.target, Corner(f, 0), Corner(f, 1), Corner(f, 2))) return;
            D3DXVECTOR3 meet;
            if (!D3DXPlaneIntersectLine(&meet, &facePlane[f], &q.target, &above)) return;
            const float d = collision_distance_sq(meet, q.target);
            if (d < bestDistanceSq) {
                bestDistanceSq = d;
                found = static_cast<int32_t>(f);
            }
        },
        [](uint32_t, int) { return true; });
    return found;
}

// Like FloodFloorFace but without the triangle test: floor planes count beyond their faces' edges,
// so this can answer for a target off the mesh. point is written only on success.
int32_t CollisionMesh::FloodFloorPoint(const CollisionQuery& q, int32_t start, D3DXVECTOR3* point) {
    int32_t found = -1;
    const D3DXVECTOR3 above(q.target.x, q.target.y + 1.0f, q.target.z);
    Flood(
        q, start,
        [&](uint32_t f) {
            if (!(faceInfo[f].normal.y > g_floor_limit)) return;
            D3DXVECTOR3 meet;
            if (!D3DXPlaneIntersectLine(&meet, &facePlane[f], &q.target, &above)) return;
            const float d = collision_distance_sq(meet, q.target);
            if (d < bestDistanceSq) {
                bestDistanceSq = d;
                found = static_cast<int32_t>(f);
                if (point) *point = meet;
            }
        },
        [](uint32_t, int) { return true; });
    return found;
}

CollisionHit CollisionMesh::FindWallHit(const CollisionQuery& q, int32_t start, const D3DXVECTOR3& from,
                                        const D3DXVECTOR3& to, const D3DXVECTOR3& horizontal) {
    CollisionHit hit;
    const D3DXVECTOR3 p0(from.x, 0.0f, from.z), p1(to.x, 0.0f, to.z);
    Flood(
        q, start, [](uint32_t) {},
        [&](uint32_t f, int e) {
            if (EdgeVisited(f, e)) return false;
            MarkEdge(f, e);
            if (!IsBoundary(f, e)) return true;
            const D3DXVECTOR3& n = faceInfo[f].edgeNormal[e];
            // Only walls facing against the move can stop it; moving along or away from one
            // passes, and a zero direction meets none.
            if (!(D3DXVec3Dot(&n, &horizontal) < 0.0f)) return false;
            const D3DXVECTOR3 a = Corner(f, e) + n * q.radius, b = Corner(f, e + 1) + n * q.radius;
            D3DXVECTOR3 on1, on2;
            float s = 0, t = 0;
            if (!ClosestPointsOfLines(&on1, &on2, &s, &t, p0, p1, D3DXVECTOR3(a.x, 0, a.z), D3DXVECTOR3(b.x, 0, b.z)))
                return false;
            if (s < 0.0f || s > 1.0f || t < 0.0f || t > 1.0f) return false;
            on1.y = from.y + s * (to.y - from.y);
            on2.y = a.y + t * (b.y - a.y);
            const float limit = q.radius / faceInfo[f].normal.y;
            // on1 and on2 coincide in x and z, so this is the height gap between path and wall.
            // Radius 1 on a slope with normal.y 0.8 allows 1.25, which keeps walls of other
            // storeys out.
            const float d = collision_distance_sq(on1, on2);
            if (d <= limit * limit && d < bestDistanceSq) {
                bestDistanceSq = d;
                hit.face = static_cast<int32_t>(f);
                hit.edge = e;
                hit.point = on2;
                hit.distanceSq = d;
            }
            return false;
        });
    return hit;
}

CollisionHit CollisionMesh::FindCornerHit(const CollisionQuery& q, int32_t start, const D3DXVECTOR3& from,
                                          const D3DXVECTOR3& to) {
    CollisionHit hit;
    const float sx = to.x - from.x, sz = to.z - from.z;
    const float len = sx * sx + sz * sz;
    Flood(
        q, start, [](uint32_t) {},
        [&](uint32_t f, int e) {
            if (EdgeVisited(f, e)) return false;
            MarkEdge(f, e);
            const uint16_t v = faces[f][e];
            if (points[v].cornerValue < 0.0f) {
                const D3DXVECTOR3& c = positions[v];
                // Nearest point of the move to the vertex, clamped to its ends; a move without
                // length tests the start alone.
                float t = len > 0.0f ? ((c.x - from.x) * sx + (c.z - from.z) * sz) / len : 0.0f;
                t = std::clamp(t, 0.0f, 1.0f);
                D3DXVECTOR3 on(from.x + t * sx, 0.0f, from.z + t * sz);
                if (collision_xz_distance_sq(on, c) < q.radiusSq) {
                    on.y = from.y + t * (to.y - from.y);
                    const float d = collision_distance_sq(on, c);
                    if (d < bestDistanceSq) {
                        bestDistanceSq = d;
                        hit.face = static_cast<int32_t>(f);
                        // Here edge is the corner's index in the face, which body_round_corner
                        // uses to find the vertex.
                        hit.edge = e;
                        hit.point = c;
                        hit.distanceSq = d;
                    }
                }
            }
            return true;
        });
    return hit;
}

// ---- loading from a file ----

HRESULT Collision_Load(CollisionMesh** out, const char* path) {
    static constexpr char kOp[] = "Collision_Load: ";
    if (!out) return E_POINTER;
    *out = nullptr;
    // The constructor lists the mesh at once, so the failure paths delete it, which takes it out
    // again.
    auto* made = new (std::nothrow) CollisionMesh();
    if (!made) {
        collision_log(kOp, "out of memory.");
        return E_OUTOFMEMORY;
    }
    const char* name = path ? path : "";
    const std::u16string wide = MultiByteToWString(name, -1, MultiByteToWideChar, CP_ACP);
    DWORD size = 0;
    void* bytes = LoadFile(wide.c_str(), &size, 0);
    if (!bytes) {
        char detail[4096];
        std::snprintf(detail, sizeof detail, "loading error. %s", name);
        collision_log(kOp, detail);
        delete made;
        return E_FAIL;
    }
    ID3DXBuffer* materials = nullptr;
    DWORD count = 0;
    ID3DXMesh* mesh = nullptr;
    HRESULT hr = D3DXLoadMeshFromXInMemory(bytes, size, D3DXMESH_SYSTEMMEM, nullptr, nullptr, &materials, nullptr,
                                           &count, &mesh);
    if (SUCCEEDED(hr)) {
        const auto* list = materials ? static_cast<const D3DXMATERIAL*>(materials->GetBufferPointer()) : nullptr;
        hr = made->SetCollisionFromMesh(mesh, list, list ? count : 0);
    }
    if (mesh) mesh->Release();
    if (materials) materials->Release();
    LocalFree(bytes);
    if (FAILED(hr)) {
        collision_log(kOp, GetErrorText(static_cast<DWORD>(hr)));
        delete made;
        return hr;
    }
    made->name = name;
    // Only a load that worked replaces the current mesh; the earlier one is not released here and
    // keeps its place in the list.
    CurrentCollision() = made;
    *out = made;
    return S_OK;
}

}  // namespace dunvel::field
