/*
 * Fills in vertex normals, tangents and binormals in place in a mesh's vertex buffer. Both entry
 * points look up byte offsets in the vertex declaration, copy the indices out, then lock the
 * vertices and add up face vectors per vertex before writing unit results. Tangents are squared up
 * against the normals already stored in the vertices, so those must be filled in first.
 */
#include "platform/d3dx9/d3dx9_mesh.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Gives the byte offset of an element within a vertex, or -1 if it is absent or the declaration
// can't be had. Zero is a valid offset, so callers test for below zero.
int element_offset(ID3DXMesh* mesh, BYTE usage, BYTE index) {
    D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
    if (FAILED(mesh->GetDeclaration(decl))) return -1;
    for (const D3DVERTEXELEMENT9* e = decl; e->Stream != 0xFF; ++e) {
        if (e->Usage == usage && e->UsageIndex == index) return e->Offset;
    }
    return -1;
}

// The mesh's triangle corners as 32-bit indices.
bool read_indices(ID3DXMesh* mesh, std::vector<DWORD>* out) {
    void* data = nullptr;
    if (FAILED(mesh->LockIndexBuffer(D3DLOCK_READONLY, &data))) return false;
    // Widened before multiplying, so the product is not cut to 32 bits.
    const size_t count = size_t{mesh->GetNumFaces()} * 3;
    out->resize(count);
    if (mesh->GetOptions() & D3DXMESH_32BIT) {
        std::memcpy(out->data(), data, count * sizeof(DWORD));
    } else {
        const auto* shorts = static_cast<const WORD*>(data);
        for (size_t i = 0; i < count; ++i) (*out)[i] = shorts[i];
    }
    mesh->UnlockIndexBuffer();
    return true;
}

struct vec3 {
    float x, y, z;
};
vec3 operator-(vec3 a, vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
vec3 operator+(vec3 a, vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
vec3 operator*(vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float dot(vec3 a, vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
vec3 cross(vec3 a, vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
vec3 normalised(vec3 a) {
    const float length = std::sqrt(dot(a, a));
    // A zero vector comes back unchanged instead of dividing by zero, so degenerate triangles and
    // untouched vertices stay zero.
    return length > 0.0f ? a * (1.0f / length) : a;
}

}  // namespace

// Sums are kept per vertex index, so vertices that share a position but not an index get separate
// normals. The adjacency argument is ignored.
HRESULT D3DXComputeNormals(ID3DXMesh* mesh, const DWORD*) {
    if (!mesh) return D3DERR_INVALIDCALL;
    const int position_at = element_offset(mesh, D3DDECLUSAGE_POSITION, 0);
    const int normal_at = element_offset(mesh, D3DDECLUSAGE_NORMAL, 0);
    if (position_at < 0 || normal_at < 0) return E_FAIL;
    std::vector<DWORD> indices;
    if (!read_indices(mesh, &indices)) return E_FAIL;
    void* data = nullptr;
    const HRESULT hr = mesh->LockVertexBuffer(0, &data);
    if (FAILED(hr)) return hr;
    const DWORD stride = mesh->GetNumBytesPerVertex();
    const DWORD count = mesh->GetNumVertices();
    auto* bytes = static_cast<uint8_t*>(data);
    auto position = [&](DWORD v) {
        vec3 p;
        std::memcpy(&p, bytes + size_t{v} * stride + position_at, sizeof p);
        return p;
    };
    std::vector<vec3> sums(count, vec3{0, 0, 0});
    for (size_t f = 0; f + 2 < indices.size(); f += 3) {
        const DWORD a = indices[f], b = indices[f + 1], c = indices[f + 2];
        if (a >= count || b >= count || c >= count) continue;
        // Normalised before summing, so a large triangle counts no more than a small one. Corners
        // (0,0,0), (1,0,0), (0,1,0) give (0,0,1); the reverse winding gives (0,0,-1).
        const vec3 n = normalised(cross(position(b) - position(a), position(c) - position(a)));
        sums[a] = sums[a] + n;
        sums[b] = sums[b] + n;
        sums[c] = sums[c] + n;
    }
    for (DWORD v = 0; v < count; ++v) {
        const vec3 n = normalised(sums[v]);
        std::memcpy(bytes + size_t{v} * stride + normal_at, &n, sizeof n);
    }
    mesh->UnlockVertexBuffer();
    return S_OK;
}

// The stage picks the texture coordinate set, 0 to 7. Either a tangent or a binormal element is
// enough; the absent one is just not written.
HRESULT D3DXComputeTangent(ID3DXMesh* mesh, DWORD stage, DWORD tangent_index, DWORD binormal_index, DWORD,
                           const DWORD*) {
    if (!mesh || stage > 7) return D3DERR_INVALIDCALL;
    const int position_at = element_offset(mesh, D3DDECLUSAGE_POSITION, 0);
    const int normal_at = element_offset(mesh, D3DDECLUSAGE_NORMAL, 0);
    const int uv_at = element_offset(mesh, D3DDECLUSAGE_TEXCOORD, static_cast<BYTE>(stage));
    const int tangent_at = element_offset(mesh, D3DDECLUSAGE_TANGENT, static_cast<BYTE>(tangent_index));
    const int binormal_at = element_offset(mesh, D3DDECLUSAGE_BINORMAL, static_cast<BYTE>(binormal_index));
    if (position_at < 0 || normal_at < 0 || uv_at < 0 || (tangent_at < 0 && binormal_at < 0)) return E_FAIL;
    std::vector<DWORD> indices;
    if (!read_indices(mesh, &indices)) return E_FAIL;
    void* data = nullptr;
    const HRESULT hr = mesh->LockVertexBuffer(0, &data);
    if (FAILED(hr)) return hr;
    const DWORD stride = mesh->GetNumBytesPerVertex();
    const DWORD count = mesh->GetNumVertices();
    auto* bytes = static_cast<uint8_t*>(data);
    auto read3 = [&](DWORD v, int at) {
        vec3 p;
        std::memcpy(&p, bytes + size_t{v} * stride + at, sizeof p);
        return p;
    };
    auto read_uv = [&](DWORD v, float* uv) { std::memcpy(uv, bytes + size_t{v} * stride + uv_at, 2 * sizeof(float)); };
    std::vector<vec3> tangents(count, vec3{0, 0, 0}), binormals(count, vec3{0, 0, 0});
    for (size_t f = 0; f + 2 < indices.size(); f += 3) {
        const DWORD corner[3] = {indices[f], indices[f + 1], indices[f + 2]};
        if (corner[0] >= count || corner[1] >= count || corner[2] >= count) continue;
        const vec3 e1 = read3(corner[1], position_at) - read3(corner[0], position_at);
        const vec3 e2 = read3(corner[2], position_at) - read3(corner[0], position_at);
        float uv0[2], uv1[2], uv2[2];
        read_uv(corner[0], uv0);
        read_uv(corner[1], uv1);
        read_uv(corner[2], uv2);
        const float du1 = uv1[0] - uv0[0], dv1 = uv1[1] - uv0[1], du2 = uv2[0] - uv0[0], dv2 = uv2[1] - uv0[1];
        const float det = du1 * dv2 - du2 * dv1;
        // Zero when the triangle's texture coordinates lie on a line or coincide, which leaves no
        // direction to solve for and would divide by zero below.
        if (det == 0.0f) continue;
        const float r = 1.0f / det;
        // Solves the two edges for the directions in which u and v grow. With e1 (2,0,0), e2
        // (0,2,0) and uv steps (1,0) and (0,1), det is 1, t is (2,0,0) and b is (0,2,0). If du1 is
        // -1 instead, t turns to (-2,0,0) and b stays. Lengths are kept, so faces with more
        // stretched texture weigh more in the sums.
        const vec3 t = (e1 * dv2 - e2 * dv1) * r;
        const vec3 b = (e2 * du1 - e1 * du2) * r;
        for (DWORD v : corner) {
            tangents[v] = tangents[v] + t;
            binormals[v] = binormals[v] + b;
        }
    }
    for (DWORD v = 0; v < count; ++v) {
        const vec3 n = normalised(read3(v, normal_at));
        // Takes out the part along the normal: with n (0,0,1), a sum of (3,0,4) becomes (3,0,0),
        // then (1,0,0).
        const vec3 t = normalised(tangents[v] - n * dot(n, tangents[v]));
        // Needs the finished t from the line above. Starting from the summed binormal, not a cross
        // product of n and t, keeps its direction right where the texture is mirrored.
        const vec3 b = normalised(binormals[v] - n * dot(n, binormals[v]) - t * dot(t, binormals[v]));
        if (tangent_at >= 0) std::memcpy(bytes + size_t{v} * stride + tangent_at, &t, sizeof t);
        if (binormal_at >= 0) std::memcpy(bytes + size_t{v} * stride + binormal_at, &b, sizeof b);
    }
    mesh->UnlockVertexBuffer();
    return S_OK;
}
