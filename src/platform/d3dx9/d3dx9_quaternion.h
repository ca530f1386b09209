// Quaternion turns beyond the math header's: from yaw, pitch and roll, and
// the spherical blend of two turns. Kept apart from d3dx9_math.h so that
// only their callers include them.
#pragma once

#include "platform/d3dx9/d3dx9_math.h"

// The same turn as D3DXMatrixRotationYawPitchRoll: roll about z, then pitch
// about x, then yaw about y.
D3DXQUATERNION* D3DXQuaternionRotationYawPitchRoll(D3DXQUATERNION* out, float yaw, float pitch, float roll);
// The spherical blend of two unit quaternions by t (t 0 gives q1, t 1 the
// turn of q2), along the shorter way round; nearly equal turns blend
// linearly. `out` may be either argument.
D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* out, const D3DXQUATERNION* q1, const D3DXQUATERNION* q2,
                                    float t);
