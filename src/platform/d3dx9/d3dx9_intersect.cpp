/*
 * Tests a ray against an axis-aligned box and against the triangles of one mesh subset. The mesh
 * test finds the position element in the vertex declaration, locks the vertex, index and attribute
 * buffers together, and tries each face of the requested attribute while keeping the nearest hit.
 * The direction need not have unit length: distances come out as multiples of it.
 */
#include "platform/d3dx9/d3dx9_geometry.h"
#include "platform/d3dx9/d3dx9_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Möller and Trumbore: the ray meets the triangle (forward, either side).
bool ray_triangle(const D3DXVECTOR3& o, const D3DXVECTOR3& d, const D3DXVECTOR3& a, const D3DXVECTOR3& b,
                  const D3DXVECTOR3& c, float* t, float* u, float* v) {
    const D3DXVECTOR3 e1 = b - a, e2 = c - a;
    D3DXVECTOR3 p;
    D3DXVec3Cross(&p, &d, &e2);
    // The determinant nears zero when the ray runs parallel to the triangle or the triangle has no
    // area. Its sign tells which side is struck, and fabs accepts both.
    const float det = D3DXVec3Dot(&e1, &p);
    if (std::fabs(det) < 1e-12f) return false;
    const float inv = 1.0f / det;
    const D3DXVECTOR3 s = o - a;
    // uu and vv weight b and c, so the hit is a + uu * e1 + vv * e2. With a (0,0,0), b (1,0,0), c
    // (0,1,0) and a ray from (0.25, 0.25, -1) along +z, det is -1, uu and vv are 0.25 and tt is 1.
    const float uu = D3DXVec3Dot(&s, &p) * inv;
    if (uu < 0.0f || uu > 1.0f) return false;
    D3DXVECTOR3 q;
    D3DXVec3Cross(&q, &s, &e1);
    const float vv = D3DXVec3Dot(&d, &q) * inv;
    if (vv < 0.0f || uu + vv > 1.0f) return false;
    const float tt = D3DXVec3Dot(&e2, &q) * inv;
    if (tt < 0.0f) return false;
    *t = tt;
    *u = uu;
    *v = vv;
    return true;
}

// Byte offset of the position within a vertex, or -1 when the declaration cannot be read or stream
// 0 has no three-float position. The walk relies on the end marker, whose stream is 0xFF.
int position_offset(ID3DXMesh* mesh) {
    D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
    if (FAILED(mesh->GetDeclaration(decl))) return -1;
    for (const D3DVERTEXELEMENT9* e = decl; e->Stream != 0xFF; ++e) {
        if (e->Stream == 0 && e->Usage == D3DDECLUSAGE_POSITION && e->UsageIndex == 0 && e->Type == D3DDECLTYPE_FLOAT3)
            return e->Offset;
    }
    return -1;
}

}  // namespace

BOOL D3DXBoxBoundProbe(const D3DXVECTOR3* min, const D3DXVECTOR3* max, const D3DXVECTOR3* origin,
                       const D3DXVECTOR3* direction) {
    if (!min || !max || !origin || !direction) return FALSE;
    const float lo[3] = {min->x, min->y, min->z}, hi[3] = {max->x, max->y, max->z};
    const float o[3] = {origin->x, origin->y, origin->z}, d[3] = {direction->x, direction->y, direction->z};
    // The ray is inside the box between enter and leave. Starting enter at 0 discards what lies
    // behind the origin and lets an origin inside the box count as a hit.
    float enter = 0.0f, leave = INFINITY;
    for (int i = 0; i < 3; ++i) {
        // A ray parallel to this pair of faces never crosses them, so the origin must already lie
        // between them; dividing could give 0 / 0.
        if (d[i] == 0.0f) {
            if (o[i] < lo[i] || o[i] > hi[i]) return FALSE;
            continue;
        }
        // For a box from 0 to 1 and an origin at -1, direction 1 gives 1 and 2. Direction -1 gives
        // -1 and -2, swapped into order, and leave drops below enter: a miss.
        float a = (lo[i] - o[i]) / d[i], b = (hi[i] - o[i]) / d[i];
        if (a > b) std::swap(a, b);
        enter = std::max(enter, a);
        leave = std::min(leave, b);
        if (enter > leave) return FALSE;
    }
    return TRUE;
}

HRESULT D3DXIntersectSubset(ID3DXMesh* mesh, DWORD attribute, const D3DXVECTOR3* origin,
                            const D3DXVECTOR3* direction, BOOL* hit, DWORD* face, float* u, float* v,
                            float* distance, ID3DXBuffer** all_hits, DWORD* hit_count) {
    // A list of all hits is not offered, so all_hits must be null.
    if (!mesh || !origin || !direction || !hit || all_hits) return D3DERR_INVALIDCALL;
    *hit = FALSE;
    // The hit flag and count are reset before the steps that can fail; face, u, v and distance are
    // written only on a hit.
    if (hit_count) *hit_count = 0;
    const int at = position_offset(mesh);
    if (at < 0) return D3DERR_INVALIDCALL;
    const DWORD faces = mesh->GetNumFaces(), vertices = mesh->GetNumVertices();
    const DWORD stride = mesh->GetNumBytesPerVertex();
    const bool wide = (mesh->GetOptions() & D3DXMESH_32BIT) != 0;
    void* vb = nullptr;
    void* ib = nullptr;
    DWORD* attributes = nullptr;
    HRESULT hr = mesh->LockVertexBuffer(D3DLOCK_READONLY, &vb);
    if (FAILED(hr)) return hr;
    // Each failed lock releases those already taken, in reverse order, so no buffer stays locked
    // on an error return.
    if (FAILED(hr = mesh->LockIndexBuffer(D3DLOCK_READONLY, &ib))) {
        mesh->UnlockVertexBuffer();
        return hr;
    }
    if (FAILED(hr = mesh->LockAttributeBuffer(D3DLOCK_READONLY, &attributes))) {
        mesh->UnlockIndexBuffer();
        mesh->UnlockVertexBuffer();
        return hr;
    }
    auto index = [&](DWORD i) -> DWORD {
        if (wide) return static_cast<const uint32_t*>(ib)[i];
        return static_cast<const uint16_t*>(ib)[i];
    };
    auto position = [&](DWORD i) {
        D3DXVECTOR3 p;
        std::memcpy(&p, static_cast<const uint8_t*>(vb) + size_t{i} * stride + at, sizeof p);
        return p;
    };
    float best = INFINITY, best_u = 0.0f, best_v = 0.0f;
    DWORD best_face = 0, count = 0;
    for (DWORD f = 0; f < faces; ++f) {
        if (attributes[f] != attribute) continue;
        const DWORD i0 = index(f * 3), i1 = index(f * 3 + 1), i2 = index(f * 3 + 2);
        // A face naming a vertex beyond the buffer is skipped, which keeps position() within the
        // locked vertices.
        if (i0 >= vertices || i1 >= vertices || i2 >= vertices) continue;
        float t, uu, vv;
        if (!ray_triangle(*origin, *direction, position(i0), position(i1), position(i2), &t, &uu, &vv)) continue;
        ++count;
        // The strict comparison keeps the lowest-numbered face when two hits are equally far,
        // while count includes every hit.
        if (t < best) {
            best = t;
            best_face = f;
            best_u = uu;
            best_v = vv;
        }
    }
    mesh->UnlockAttributeBuffer();
    mesh->UnlockIndexBuffer();
    mesh->UnlockVertexBuffer();
    if (hit_count) *hit_count = count;
    if (count) {
        *hit = TRUE;
        if (face) *face = best_face;
        if (u) *u = best_u;
        if (v) *v = best_v;
        if (distance) *distance = best;
    }
    return D3D_OK;
}
