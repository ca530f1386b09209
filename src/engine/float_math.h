// Float helpers shared by the battle screen, the figures, the rules and the
// skill effects for angles, directions and placement. Their edge rules (NaN,
// infinities, negative values, zero periods) decide how facings and offsets
// behave, so each is exact about them.
//
// The trigonometry is done in double precision and rounded back to float,
// so every build gives the same single-precision answers.
#pragma once

#include "platform/d3dx9.h"

namespace dunvel {

float cosf_sse(float x);
float sinf_sse(float x);
// The arcsine of x (NaN outside -1 .. 1).
float asinf_sse(float x);
// x to the power n, in double precision.
double powf_int(float x, int n);

// x wrapped into [0, period): NaN for a NaN x or period, 0 for a period of 0
// or less, NaN for an infinite period; an infinite x gives 0 (negative) or
// the period itself (positive). A negative x is first moved up by whole
// periods.
float float_wrap_mod(float x, const float& period);

// Translation (0, 0, distance), then a turn about x by pitch, then about y by
// yaw, in row-vector order; a zero value leaves its matrix out.
D3DXMATRIX* rotation_matrix_xy(D3DXMATRIX* out, float yaw, float pitch, float distance);
// The origin through rotation_matrix_xy: (distance·cos pitch·sin yaw,
// -distance·sin pitch, distance·cos pitch·cos yaw).
D3DXVECTOR3* polar_offset(D3DXVECTOR3* out, float yaw, float pitch, float distance);
// The same turn of a distance into a world vector, as the effects name it.
inline D3DXVECTOR3 transform_axis_by_angles(float yaw, float pitch, float distance) {
    D3DXVECTOR3 out;
    polar_offset(&out, yaw, pitch, distance);
    return out;
}

}  // namespace dunvel
