// D3DX planes and screen projection: a plane from a point and its normal,
// where a line meets a plane, and points carried between world space and
// viewport pixels. Row vectors and the matrix order of d3dx9_math.h.
#pragma once

#include "platform/d3d9/d3d_errors.h"
#include "platform/d3dx9/d3dx9_math.h"

constexpr float D3DX_PI = 3.141592654f;

// The plane a x + b y + c z + d = 0.
struct D3DXPLANE {
    float a, b, c, d;
    D3DXPLANE() = default;
    D3DXPLANE(float a_, float b_, float c_, float d_) : a(a_), b(b_), c(c_), d(d_) {}
    bool operator==(const D3DXPLANE&) const = default;
};

// The plane through `point` whose normal is `normal` (not normalised).
D3DXPLANE* D3DXPlaneFromPointNormal(D3DXPLANE* out, const D3DXVECTOR3* point, const D3DXVECTOR3* normal);
// The plane through three points, its normal (v2 - v1) x (v3 - v1) made unit
// length; a zero normal when the points lie on one line.
D3DXPLANE* D3DXPlaneFromPoints(D3DXPLANE* out, const D3DXVECTOR3* v1, const D3DXVECTOR3* v2, const D3DXVECTOR3* v3);
// Where the line through v1 and v2 (beyond them too) meets the plane; null,
// and `out` untouched, when the line is parallel to it.
D3DXVECTOR3* D3DXPlaneIntersectLine(D3DXVECTOR3* out, const D3DXPLANE* plane, const D3DXVECTOR3* v1,
                                    const D3DXVECTOR3* v2);

// Each of `count` points (read every `in_stride` bytes, written every
// `out_stride` bytes) through world, view and projection (null: identity),
// divided by w and mapped onto the viewport: x from X to X + Width, y from
// the top row down, z from MinZ to MaxZ.
D3DXVECTOR3* D3DXVec3ProjectArray(D3DXVECTOR3* out, UINT out_stride, const D3DXVECTOR3* in, UINT in_stride,
                                  const D3DVIEWPORT9* viewport, const D3DXMATRIX* projection,
                                  const D3DXMATRIX* view, const D3DXMATRIX* world, UINT count);
// One point: the same mapping.
D3DXVECTOR3* D3DXVec3Project(D3DXVECTOR3* out, const D3DXVECTOR3* in, const D3DVIEWPORT9* viewport,
                             const D3DXMATRIX* projection, const D3DXMATRIX* view, const D3DXMATRIX* world);
// The reverse: viewport pixels and depth back to world space. Null when the
// combined matrix cannot be inverted.
D3DXVECTOR3* D3DXVec3UnprojectArray(D3DXVECTOR3* out, UINT out_stride, const D3DXVECTOR3* in, UINT in_stride,
                                    const D3DVIEWPORT9* viewport, const D3DXMATRIX* projection,
                                    const D3DXMATRIX* view, const D3DXMATRIX* world, UINT count);
// One point: the same reverse mapping.
D3DXVECTOR3* D3DXVec3Unproject(D3DXVECTOR3* out, const D3DXVECTOR3* in, const D3DVIEWPORT9* viewport,
                               const D3DXMATRIX* projection, const D3DXMATRIX* view, const D3DXMATRIX* world);

// The axis-aligned box of `count` points read every `stride` bytes from
// `first`. D3DERR_INVALIDCALL, the outputs untouched, for a null pointer, no
// points or a stride shorter than a point.
HRESULT D3DXComputeBoundingBox(const D3DXVECTOR3* first, DWORD count, DWORD stride, D3DXVECTOR3* min,
                               D3DXVECTOR3* max);

// Whether the ray from `origin` along `direction` (forward only) meets the
// axis-aligned box from `min` to `max`; a ray starting inside meets it.
BOOL D3DXBoxBoundProbe(const D3DXVECTOR3* min, const D3DXVECTOR3* max, const D3DXVECTOR3* origin,
                       const D3DXVECTOR3* direction);

// The sphere round `count` points read every `stride` bytes from `first`:
// its centre the mean of the points, its radius the largest distance of a
// point from the centre. D3DERR_INVALIDCALL, the outputs untouched, for a
// null pointer, no points, a stride shorter than a point, or a centre or
// radius that is not finite.
HRESULT D3DXComputeBoundingSphere(const D3DXVECTOR3* first, DWORD count, DWORD stride, D3DXVECTOR3* center,
                                  FLOAT* radius);
