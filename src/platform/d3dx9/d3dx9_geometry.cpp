/*
 * Builds planes and bounds from points and carries points between world space and viewport pixels.
 * Both projection directions fold world, view and projection into one matrix before their loop, so
 * each point costs a single transform; the single-point calls are array calls with a count of one.
 * Points are read and written by byte stride, which lets them sit inside larger vertices. The
 * bounding functions check their arguments and report an HRESULT, while the plane and projection
 * functions dereference their required pointers unchecked.
 */
#include "platform/d3dx9/d3dx9_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// With row vectors the leftmost matrix applies first, so the product must be world, then view,
// then projection. A null matrix is left out of the product, which equals using identity.
D3DXMATRIX combined(const D3DXMATRIX* projection, const D3DXMATRIX* view, const D3DXMATRIX* world) {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    if (world) m = *world;
    if (view) m = m * *view;
    if (projection) m = m * *projection;
    return m;
}

// Copying bytes puts no alignment demand on the stride, and widening to size_t keeps stride * i
// from wrapping at 32 bits.
D3DXVECTOR3 read_at(const D3DXVECTOR3* base, UINT stride, UINT i) {
    D3DXVECTOR3 v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(base) + size_t(stride) * i, sizeof v);
    return v;
}

void write_at(D3DXVECTOR3* base, UINT stride, UINT i, const D3DXVECTOR3& v) {
    std::memcpy(reinterpret_cast<uint8_t*>(base) + size_t(stride) * i, &v, sizeof v);
}

}  // namespace

// Every point p on the plane satisfies dot(normal, p) = dot(normal, point), hence the negated d.
// Point (0, 5, 0) with normal (0, 1, 0) gives (0, 1, 0, -5). A longer normal scales d along with
// it.
D3DXPLANE* D3DXPlaneFromPointNormal(D3DXPLANE* out, const D3DXVECTOR3* point, const D3DXVECTOR3* normal) {
    *out = {normal->x, normal->y, normal->z, -D3DXVec3Dot(point, normal)};
    return out;
}

// The order of the points picks the side the normal faces: (0,0,0), (1,0,0), (0,1,0) give +z, and
// swapping the last two gives -z.
D3DXPLANE* D3DXPlaneFromPoints(D3DXPLANE* out, const D3DXVECTOR3* v1, const D3DXVECTOR3* v2, const D3DXVECTOR3* v3) {
    const D3DXVECTOR3 e1 = *v2 - *v1, e2 = *v3 - *v1;
    D3DXVECTOR3 normal;
    D3DXVec3Cross(&normal, &e1, &e2);
    D3DXVec3Normalize(&normal, &normal);
    return D3DXPlaneFromPointNormal(out, v1, &normal);
}

D3DXVECTOR3* D3DXPlaneIntersectLine(D3DXVECTOR3* out, const D3DXPLANE* plane, const D3DXVECTOR3* v1,
                                    const D3DXVECTOR3* v2) {
    const D3DXVECTOR3 normal(plane->a, plane->b, plane->c);
    const D3DXVECTOR3 direction = *v2 - *v1;
    const float along = D3DXVec3Dot(&normal, &direction);
    // This also covers a line lying within the plane. The test is exact, so a nearly parallel line
    // still yields a point, possibly very far away.
    if (along == 0.0f) return nullptr;
    // Solves dot(normal, v1 + direction * t) + d = 0 for t. For the plane (0, 1, 0, -5) and a line
    // from (0, 0, 0) to (0, 10, 0), t = 5 / 10 and the result is (0, 5, 0).
    const float t = -(D3DXVec3Dot(&normal, v1) + plane->d) / along;
    *out = *v1 + direction * t;
    return out;
}

D3DXVECTOR3* D3DXVec3ProjectArray(D3DXVECTOR3* out, UINT out_stride, const D3DXVECTOR3* in, UINT in_stride,
                                  const D3DVIEWPORT9* viewport, const D3DXMATRIX* projection,
                                  const D3DXMATRIX* view, const D3DXMATRIX* world, UINT count) {
    const D3DXMATRIX m = combined(projection, view, world);
    const D3DVIEWPORT9& vp = *viewport;
    for (UINT i = 0; i < count; ++i) {
        // The point is copied out before anything is written, so projecting in place works when
        // both strides are equal.
        D3DXVECTOR3 v = read_at(in, in_stride, i);
        D3DXVec3TransformCoord(&v, &v, &m);
        // Clip y points up and pixel rows count down, hence 1 - y. In an 800 x 600 viewport at the
        // origin, (0, 0) lands on (400, 300) and (-1, 1) on (0, 0).
        const D3DXVECTOR3 screen(float(vp.X) + (1.0f + v.x) * float(vp.Width) * 0.5f,
                                 float(vp.Y) + (1.0f - v.y) * float(vp.Height) * 0.5f,
                                 vp.MinZ + v.z * (vp.MaxZ - vp.MinZ));
        write_at(out, out_stride, i, screen);
    }
    return out;
}

D3DXVECTOR3* D3DXVec3Project(D3DXVECTOR3* out, const D3DXVECTOR3* in, const D3DVIEWPORT9* viewport,
                             const D3DXMATRIX* projection, const D3DXMATRIX* view, const D3DXMATRIX* world) {
    return D3DXVec3ProjectArray(out, sizeof(D3DXVECTOR3), in, sizeof(D3DXVECTOR3), viewport, projection, view, world,
                                1);
}

D3DXVECTOR3* D3DXVec3UnprojectArray(D3DXVECTOR3* out, UINT out_stride, const D3DXVECTOR3* in, UINT in_stride,
                                    const D3DVIEWPORT9* viewport, const D3DXMATRIX* projection,
                                    const D3DXMATRIX* view, const D3DXMATRIX* world, UINT count) {
    D3DXMATRIX m = combined(projection, view, world);
    // Inverting ahead of the loop means a failure returns with no output point written.
    if (!D3DXMatrixInverse(&m, nullptr, &m)) return nullptr;
    const D3DVIEWPORT9& vp = *viewport;
    // An empty viewport or depth range would divide by zero below; 1 stands in as the divisor.
    const float width = vp.Width ? float(vp.Width) : 1.0f;
    const float height = vp.Height ? float(vp.Height) : 1.0f;
    const float depth = vp.MaxZ != vp.MinZ ? vp.MaxZ - vp.MinZ : 1.0f;
    for (UINT i = 0; i < count; ++i) {
        const D3DXVECTOR3 s = read_at(in, in_stride, i);
        // Undoes the viewport mapping: pixel (400, 300) of 800 x 600 becomes (0, 0). The transform
        // that follows divides by w, which completes the inverse of a perspective projection.
        D3DXVECTOR3 v((s.x - float(vp.X)) * 2.0f / width - 1.0f, 1.0f - (s.y - float(vp.Y)) * 2.0f / height,
                      (s.z - vp.MinZ) / depth);
        D3DXVec3TransformCoord(&v, &v, &m);
        write_at(out, out_stride, i, v);
    }
    return out;
}

D3DXVECTOR3* D3DXVec3Unproject(D3DXVECTOR3* out, const D3DXVECTOR3* in, const D3DVIEWPORT9* viewport,
                               const D3DXMATRIX* projection, const D3DXMATRIX* view, const D3DXMATRIX* world) {
    return D3DXVec3UnprojectArray(out, sizeof(D3DXVECTOR3), in, sizeof(D3DXVECTOR3), viewport, projection, view, world,
                                  1);
}

HRESULT D3DXComputeBoundingBox(const D3DXVECTOR3* first, DWORD count, DWORD stride, D3DXVECTOR3* min,
                               D3DXVECTOR3* max) {
    if (!first || !min || !max || count == 0 || stride < sizeof(D3DXVECTOR3)) return D3DERR_INVALIDCALL;
    // Starting from the first point needs no sentinel values, and a single point gives a box of
    // zero size.
    D3DXVECTOR3 lo = read_at(first, stride, 0), hi = lo;
    for (DWORD i = 1; i < count; ++i) {
        const D3DXVECTOR3 v = read_at(first, stride, i);
        lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
        hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
    }
    *min = lo;
    *max = hi;
    return S_OK;
}

HRESULT D3DXComputeBoundingSphere(const D3DXVECTOR3* first, DWORD count, DWORD stride, D3DXVECTOR3* center,
                                  FLOAT* radius) {
    if (!first || !center || !radius || count == 0 || stride < sizeof(D3DXVECTOR3)) return D3DERR_INVALIDCALL;
    // Sums are kept in double so that many points, or large coordinates, lose little precision
    // before the division.
    double sx = 0.0, sy = 0.0, sz = 0.0;
    for (DWORD i = 0; i < count; ++i) {
        const D3DXVECTOR3 v = read_at(first, stride, i);
        sx += v.x;
        sy += v.y;
        sz += v.z;
    }
    const D3DXVECTOR3 c(static_cast<float>(sx / count), static_cast<float>(sy / count), static_cast<float>(sz / count));
    double far = 0.0;
    for (DWORD i = 0; i < count; ++i) {
        const D3DXVECTOR3 v = read_at(first, stride, i);
        // Distances are taken from the centre already rounded to float, the one the caller
        // receives. The sphere need not be the smallest: x values 0, 0 and 3 give centre 1 and
        // radius 2, where 1.5 would do.
        const double dx = double{v.x} - c.x, dy = double{v.y} - c.y, dz = double{v.z} - c.z;
        far = std::max(far, std::sqrt(dx * dx + dy * dy + dz * dz));
    }
    const float r = static_cast<float>(far);
    if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z) || !std::isfinite(r)) return D3DERR_INVALIDCALL;
    *center = c;
    *radius = r;
    return S_OK;
}
