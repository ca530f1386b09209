/*
 * Computes rotations, rays, angles and mesh boxes from plain vectors and D3DX meshes. AlignMatrix
 * calls RotationBetween twice, giving the second call a vector already turned by the first; both
 * angle routines share one wrap into a single turn. Boxes not left to D3DX start inverted, at
 * +FLT_MAX and -FLT_MAX, and widen one position at a time. No state is kept between calls, but
 * ScreenRay reads the shared device wrapper, whose matrices must be current.
 */
#include "field/geometry.h"

#include "device/d3d_object.h"
#include "engine/graphic_services.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>

namespace dunvel::field {

namespace {

constexpr float kPi = 3.1415927f;
constexpr double kTwoPi = static_cast<double>(6.2831855f);

// fmin and fmax return the other operand when one is NaN, so a NaN coordinate leaves the box as it
// was.
void widen(D3DXVECTOR3* min, D3DXVECTOR3* max, const D3DXVECTOR3& v) {
    min->x = std::fmin(min->x, v.x);
    min->y = std::fmin(min->y, v.y);
    min->z = std::fmin(min->z, v.z);
    max->x = std::fmax(max->x, v.x);
    max->y = std::fmax(max->y, v.y);
    max->z = std::fmax(max->z, v.z);
}

D3DXVECTOR3 position_at(const uint8_t* vertices, DWORD stride, DWORD index) {
    D3DXVECTOR3 v;
    std::memcpy(&v, vertices + size_t{stride} * index, sizeof v);
    return v;
}

// fmod keeps the sign of its dividend, so negative angles are lifted first: -pi/2 becomes about
// 4.712. The loop adds one turn per step, so its cost grows with the size of a negative angle.
double wrap_angle(double a) {
    while (a < 0.0) a += kTwoPi;
    return std::fmod(a, kTwoPi);
}

}  // namespace

// The cross product's length is the sine of the angle only for unit vectors. `axis` is written
// before `from` and `to` are last read, so it must not be either of them.
D3DXVECTOR3* RotationBetween(const D3DXVECTOR3& from, const D3DXVECTOR3& to, D3DXVECTOR3* axis, float* angle) {
    D3DXVec3Cross(axis, &from, &to);
    const float length = D3DXVec3Length(axis);
    if (length >= 1e-6f) {
        *angle = std::asin(length);
    } else {
        *axis = D3DXVECTOR3(from.z, 0.0f, -from.x);
        // For `from` = (0, 1, 0) the first fallback is zero as well, and this one gives (-1, 0,
        // 0).
        if (D3DXVec3Length(axis) < 1e-6f) *axis = D3DXVECTOR3(-from.y, from.x, 0.0f);
        *angle = 0.0f;
    }
    // asin covers only 0 to pi/2; a negative dot product marks the obtuse case. A sine of 0.866
    // means 60 degrees, or 120 here; opposite vectors turn 0 into pi.
    if (D3DXVec3Dot(&from, &to) < 0.0f) *angle = kPi - *angle;
    return axis;
}

D3DXMATRIX* AlignMatrix(D3DXMATRIX* out, const D3DXVECTOR3& from1, const D3DXVECTOR3& to1, const D3DXVECTOR3& from2,
                        const D3DXVECTOR3& to2) {
    D3DXVECTOR3 axis;
    float angle = 0.0f;
    RotationBetween(from1, to1, &axis, &angle);
    D3DXMatrixRotationAxis(out, &axis, angle);
    D3DXVECTOR3 turned;
    D3DXVec3TransformNormal(&turned, &from2, out);
    // When `turned` and `to2` are both perpendicular to `to1` and not parallel, their cross
    // product lies along `to1`, so the second turn keeps the first match.
    RotationBetween(turned, to2, &axis, &angle);
    D3DXMATRIX second;
    D3DXMatrixRotationAxis(&second, &axis, angle);
    *out = *out * second;
    return out;
}

D3DXVECTOR3* PerpendicularUnit(D3DXVECTOR3* out, const D3DXVECTOR3& n, const D3DXVECTOR3& v) {
    *out = v - n * D3DXVec3Dot(&n, &v);
    // The limit is absolute, so a very short `v` counts as parallel too. `n` is still read here,
    // after `out` was written, so the two must be different objects.
    if (D3DXVec3Length(out) < 1e-6f) {
        *out = D3DXVECTOR3(0.0f, 1.0f, 0.0f) - n * n.y;
        if (D3DXVec3Length(out) < 1e-6f) *out = D3DXVECTOR3(0.0f, 0.0f, 1.0f) - n * n.z;
    }
    *out /= D3DXVec3Length(out);
    return out;
}

// x and y count from the area's own corner, since only its width and height are used. With a width
// of 800, x = 400 gives px = 0, the middle of the view. The inverse is of world times view, so the
// ray lies in the space that the cached world matrix maps from.
int ScreenRay(D3DXVECTOR3* origin, D3DXVECTOR3* direction, int x, int y, const RECT* area) {
    const D3DApplication& app = graphic_services::d3d();
    const int width = area ? area->right - area->left : static_cast<int>(app.back_buffer_width);
    const int height = area ? area->bottom - area->top : static_cast<int>(app.back_buffer_height);
    const float px = (2.0f * static_cast<float>(x) / static_cast<float>(width) - 1.0f) / app.projection._11;
    const float py = -(2.0f * static_cast<float>(y) / static_cast<float>(height) - 1.0f) / app.projection._22;
    D3DXMATRIX world_view = app.world * app.view;
    D3DXMATRIX inverse;
    D3DXMatrixInverse(&inverse, nullptr, &world_view);
    *direction = D3DXVECTOR3(px * inverse._11 + py * inverse._21 + inverse._31,
                             px * inverse._12 + py * inverse._22 + inverse._32,
                             px * inverse._13 + py * inverse._23 + inverse._33);
    *origin = D3DXVECTOR3(inverse._41, inverse._42, inverse._43);
    return 1;
}

int PointInTriangleXZ(const D3DXVECTOR3& p, const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c) {
    const D3DXVECTOR3 e1 = b - a, e2 = c - a, w = p - a;
    // Twice the signed area; dividing by it makes both windings work. For a = (0,0), b = (4,0), c
    // = (0,4) and p = (1,1) it is 16, and u = v = 0.25, inside.
    const float d = e1.x * e2.z - e2.x * e1.z;
    if (d == 0.0f) return 0;
    const float u = (w.x * e2.z - e2.x * w.z) / d;
    const float v = (w.x * e1.z - e1.x * w.z) / -d;
    return u >= 0.0f && v >= 0.0f && u + v <= 1.0f ? 1 : 0;
}

int ClosestPointsOfLines(D3DXVECTOR3* on1, D3DXVECTOR3* on2, float* s, float* t, const D3DXVECTOR3& p0,
                         const D3DXVECTOR3& p1, const D3DXVECTOR3& q0, const D3DXVECTOR3& q1) {
    const D3DXVECTOR3 d1 = p1 - p0, d2 = q1 - q0, w = p0 - q0;
    const float a = D3DXVec3Dot(&d1, &d1), b = D3DXVec3Dot(&d1, &d2), c = D3DXVec3Dot(&d2, &d2);
    const float d = D3DXVec3Dot(&d1, &w), e = D3DXVec3Dot(&d2, &w);
    // Zero for parallel lines, and also for a line whose two points coincide. Callers must check
    // for the returned 0 before using the outputs.
    const float denominator = a * c - b * b;
    int result;
    if (std::fabs(denominator) > FLT_MIN) {
        *s = (b * e - c * d) / denominator;
        *t = (a * e - b * d) / denominator;
        result = 1;
    } else {
        *t = e / c;
        *s = d / a;
        result = 0;
    }
    *on1 = p0 + d1 * *s;
    *on2 = q0 + d2 * *t;
    return result;
}

double YawOfVector(const D3DXVECTOR3& v) {
    return wrap_angle(std::atan2(static_cast<double>(v.z), static_cast<double>(v.x)));
}

double AngleDifference(double a, double b) {
    a = wrap_angle(a);
    b = wrap_angle(b);
    // Measures forward from a to b: 6.0 and 0.2 give 6.483 - 6.0 = 0.483. Swapped, they give 5.8,
    // which the last line folds to the same 0.483.
    if (a > b) b += kTwoPi;
    const double d = b - a;
    return d > static_cast<double>(kPi) ? kTwoPi - d : d;
}

HRESULT MeshBoundingBox(ID3DXMesh* mesh, D3DXVECTOR3* min, D3DXVECTOR3* max, const D3DXMATRIX* matrix) {
    void* data = nullptr;
    HRESULT hr = mesh->LockVertexBuffer(D3DLOCK_READONLY, &data);
    if (FAILED(hr)) return hr;
    const auto* vertices = static_cast<const uint8_t*>(data);
    const DWORD count = mesh->GetNumVertices(), stride = mesh->GetNumBytesPerVertex();
    if (!matrix) {
        hr = D3DXComputeBoundingBox(static_cast<const D3DXVECTOR3*>(data), count, stride, min, max);
    } else {
        *min = D3DXVECTOR3(FLT_MAX, FLT_MAX, FLT_MAX);
        *max = D3DXVECTOR3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
        for (DWORD i = 0; i < count; ++i) {
            const D3DXVECTOR3 v = position_at(vertices, stride, i);
            D3DXVECTOR3 moved;
            D3DXVec3TransformCoord(&moved, &v, matrix);
            // Each vertex is moved before widening, so the box is tight in the target space,
            // unlike a box made from moved corners.
            widen(min, max, moved);
        }
    }
    mesh->UnlockVertexBuffer();
    return hr;
}

HRESULT CollectSubsetVertices(D3DMesh* container, DWORD id, std::vector<DWORD>* out) {
    out->clear();
    ID3DXMesh* mesh = container->MeshData.pMesh;
    void* data = nullptr;
    const HRESULT hr = mesh->LockIndexBuffer(D3DLOCK_READONLY, &data);
    if (FAILED(hr)) return hr;
    // A mesh of many vertices keeps 32-bit indices; reading them as 16-bit
    // ones would pick the wrong vertices and run past the faces.
    const bool wide = (mesh->GetOptions() & D3DXMESH_32BIT) != 0;
    const size_t indices = size_t{mesh->GetNumFaces()} * 3;
    std::set<DWORD> seen;
    for (const D3DXATTRIBUTERANGE& range : container->attribute_table) {
        if (range.AttribId != id) continue;
        const size_t first = size_t{range.FaceStart} * 3;
        // The end is held to the index buffer: a range of 4 faces from face 10 reads indices 30 to
        // 41, or fewer if the mesh ends sooner.
        const size_t end = std::min(indices, (size_t{range.FaceStart} + range.FaceCount) * 3);
        for (size_t i = first; i < end; ++i) {
            if (wide) {
                uint32_t v;
                std::memcpy(&v, static_cast<const uint8_t*>(data) + i * 4, 4);
                seen.insert(v);
            } else {
                uint16_t v;
                std::memcpy(&v, static_cast<const uint8_t*>(data) + i * 2, 2);
                seen.insert(v);
            }
        }
    }
    mesh->UnlockIndexBuffer();
    out->assign(seen.begin(), seen.end());
    return S_OK;
}

HRESULT SubsetBoundingBox(D3DMesh* container, const std::vector<DWORD>& indices, D3DXVECTOR3* min,
                          D3DXVECTOR3* max) {
    *min = D3DXVECTOR3(FLT_MAX, FLT_MAX, FLT_MAX);
    *max = D3DXVECTOR3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    ID3DXMesh* mesh = container->MeshData.pMesh;
    void* data = nullptr;
    // The box is already inverted at this point, so a failed lock hands back the same values as an
    // empty list.
    const HRESULT hr = mesh->LockVertexBuffer(D3DLOCK_READONLY, &data);
    if (FAILED(hr)) return hr;
    const DWORD count = mesh->GetNumVertices(), stride = mesh->GetNumBytesPerVertex();
    for (DWORD index : indices) {
        if (index < count) widen(min, max, position_at(static_cast<const uint8_t*>(data), stride, index));
    }
    mesh->UnlockVertexBuffer();
    return hr;
}

}  // namespace dunvel::field
