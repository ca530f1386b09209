// Small vector and mesh routines of the field scene, its collision and the
// effects: rotations that carry one direction onto another, a perpendicular
// unit vector, a screen point turned into a world ray, a point-in-triangle
// test on the ground plane (x-z), the closest points of two lines, angles of
// directions on the ground plane, and bounding boxes and vertex lists of
// meshes and subsets.
//
// Vectors are (x, y, z) floats; matrices are row-vector 4x4 floats. Mesh
// routines lock the buffers they read and leave them unlocked; index buffers
// of either width are read. Main thread only (or wherever the mesh is not
// being written).
#pragma once

#include "platform/d3dx9.h"

#include <vector>

class D3DMesh;

namespace dunvel::field {

// The rotation that turns unit vector `from` onto unit vector `to`: the
// axis (not normalised; it is written to `axis` and returned) and the angle
// in radians. Parallel vectors fall back to the axis Y x from, then Z x from.
D3DXVECTOR3* RotationBetween(const D3DXVECTOR3& from, const D3DXVECTOR3& to, D3DXVECTOR3* axis, float* angle);
// The effects' name of the same function.
inline constexpr auto& AxisAngleBetween = RotationBetween;

// The rotation that turns from1 onto to1, then (about that) the turned from2
// onto to2.
D3DXMATRIX* AlignMatrix(D3DXMATRIX* out, const D3DXVECTOR3& from1, const D3DXVECTOR3& to1, const D3DXVECTOR3& from2,
                        const D3DXVECTOR3& to2);

// The unit part of `v` perpendicular to unit axis `n`; Y, then Z stand in
// for a `v` parallel to `n`.
D3DXVECTOR3* PerpendicularUnit(D3DXVECTOR3* out, const D3DXVECTOR3& n, const D3DXVECTOR3& v);

// The world ray through screen pixel (x, y) of `area` (its width and height;
// null: the back buffer), from the device wrapper's cached world, view and
// projection matrices: the eye as origin, the direction unnormalised.
// Returns 1.
int ScreenRay(D3DXVECTOR3* origin, D3DXVECTOR3* direction, int x, int y, const RECT* area);

// 1 when p lies in triangle a, b, c seen from above (x and z only; edges
// count as inside; a triangle without area holds nothing), else 0.
int PointInTriangleXZ(const D3DXVECTOR3& p, const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c);

// The closest points of the lines P0 + s (P1 - P0) and Q0 + t (Q1 - Q0), not
// clamped to the segments: 1, or 0 for parallel lines (then the points are
// of no use).
int ClosestPointsOfLines(D3DXVECTOR3* on1, D3DXVECTOR3* on2, float* s, float* t, const D3DXVECTOR3& p0,
                         const D3DXVECTOR3& p1, const D3DXVECTOR3& q0, const D3DXVECTOR3& q1);

// atan2(z, x) brought into [0, 2 pi).
double YawOfVector(const D3DXVECTOR3& v);
// The unsigned difference of two angles, in [0, pi].
double AngleDifference(double a, double b);

// The box of the mesh's vertex positions, transformed by `matrix` when one
// is given (then a mesh of no vertices keeps +FLT_MAX / -FLT_MAX).
HRESULT MeshBoundingBox(ID3DXMesh* mesh, D3DXVECTOR3* min, D3DXVECTOR3* max, const D3DXMATRIX* matrix);

// The distinct vertex indices of the faces of attribute `id` in the
// container's attribute table, ascending. On a lock failure `out` is empty
// and the error returned.
HRESULT CollectSubsetVertices(D3DMesh* container, DWORD id, std::vector<DWORD>* out);

// The box of the listed vertices' positions (their first three floats); an
// empty list keeps min = +FLT_MAX and max = -FLT_MAX and succeeds. An index
// past the mesh's vertices is left out.
HRESULT SubsetBoundingBox(D3DMesh* container, const std::vector<DWORD>& indices, D3DXVECTOR3* min, D3DXVECTOR3* max);

}  // namespace dunvel::field
