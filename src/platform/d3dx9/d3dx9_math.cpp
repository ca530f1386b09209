/*
 * Builds and combines 4x4 matrices, quaternions and 3-vectors in plain scalar float arithmetic,
 * without any state between calls. Matrix products go through one file-local multiply, and the
 * translation, scaling and transformation builders begin from the identity and change a few
 * entries. Axis-based rotations and the view matrix lean on the vector helpers at the end, so the
 * zero-vector rule of D3DXVec3Normalize reaches them too. Results are worked out in full before
 * the output is written wherever an output may share storage with an input.
 */
#include "platform/d3dx9/d3dx9_math.h"
#include "platform/d3dx9/d3dx9_quaternion.h"

#include <cmath>
#include <cstring>

namespace {

// Entry (i, j) is row i of a times column j of b. The sum is built in a local matrix, so a caller
// may assign the result over a or b, as operator*= and D3DXMatrixMultiply do.
D3DXMATRIX multiply(const D3DXMATRIX& a, const D3DXMATRIX& b) {
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
        }
    }
    return r;
}

D3DXMATRIX identity() {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

}  // namespace

// Arguments come row by row. The brace lists in the builders below depend on this order, with the
// fourth group of four being the translation row.
D3DXMATRIX::D3DXMATRIX(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24,
                       float m31, float m32, float m33, float m34, float m41, float m42, float m43, float m44) {
    _11 = m11; _12 = m12; _13 = m13; _14 = m14;
    _21 = m21; _22 = m22; _23 = m23; _24 = m24;
    _31 = m31; _32 = m32; _33 = m33; _34 = m34;
    _41 = m41; _42 = m42; _43 = m43; _44 = m44;
}

// The current matrix stands on the left, so the transform of other is applied after the one
// already held.
D3DXMATRIX& D3DXMATRIX::operator*=(const D3DXMATRIX& other) { return *this = multiply(*this, other); }

D3DXMATRIX operator*(const D3DXMATRIX& a, const D3DXMATRIX& b) { return multiply(a, b); }

// Exact comparison without a tolerance: 0 and -0 count as equal, and a matrix holding a NaN is
// unequal even to itself.
bool operator==(const D3DXMATRIX& a, const D3DXMATRIX& b) {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            if (a.m[i][j] != b.m[i][j]) return false;
        }
    }
    return true;
}

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out) {
    *out = identity();
    return out;
}

// Exact as well, so a product that is the identity except for rounding gives false.
bool D3DXMatrixIsIdentity(const D3DXMATRIX* m) { return *m == identity(); }

D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b) {
    *out = multiply(*a, *b);
    return out;
}

// Divides the adjugate by the determinant, sharing twelve 2x2 minors between all sixteen entries:
// s0 to s5 come from rows 0 and 1, c0 to c5 from rows 2 and 3. For a scaling by (2, 4, 5), s0 is 8
// and c5 is 5, so the determinant is 40 and entry (0, 0) becomes 4 * 5 / 40 = 0.5.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* m) {
    // Cofactors from the 2x2 minors of the top and bottom row pairs.
    const auto& a = m->m;
    float s0 = a[0][0] * a[1][1] - a[1][0] * a[0][1];
    float s1 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
    float s2 = a[0][0] * a[1][3] - a[1][0] * a[0][3];
    float s3 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
    float s4 = a[0][1] * a[1][3] - a[1][1] * a[0][3];
    float s5 = a[0][2] * a[1][3] - a[1][2] * a[0][3];
    float c5 = a[2][2] * a[3][3] - a[3][2] * a[2][3];
    float c4 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
    float c3 = a[2][1] * a[3][2] - a[3][1] * a[2][2];
    float c2 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
    float c1 = a[2][0] * a[3][2] - a[3][0] * a[2][2];
    float c0 = a[2][0] * a[3][1] - a[3][0] * a[2][1];
    float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    // Written ahead of the zero test, so a caller that gets null back still receives the
    // determinant.
    if (determinant) *determinant = det;
    // Only an exact 0 is refused; a nearly singular matrix goes on and yields very large entries.
    if (det == 0.0f) return nullptr;
    float inv = 1.0f / det;
    // a refers to the input's own storage, which may also be the output, so the entries are
    // gathered here until the last one has been read.
    D3DXMATRIX r;
    r.m[0][0] = (a[1][1] * c5 - a[1][2] * c4 + a[1][3] * c3) * inv;
    r.m[0][1] = (-a[0][1] * c5 + a[0][2] * c4 - a[0][3] * c3) * inv;
    r.m[0][2] = (a[3][1] * s5 - a[3][2] * s4 + a[3][3] * s3) * inv;
    r.m[0][3] = (-a[2][1] * s5 + a[2][2] * s4 - a[2][3] * s3) * inv;
    r.m[1][0] = (-a[1][0] * c5 + a[1][2] * c2 - a[1][3] * c1) * inv;
    r.m[1][1] = (a[0][0] * c5 - a[0][2] * c2 + a[0][3] * c1) * inv;
    r.m[1][2] = (-a[3][0] * s5 + a[3][2] * s2 - a[3][3] * s1) * inv;
    r.m[1][3] = (a[2][0] * s5 - a[2][2] * s2 + a[2][3] * s1) * inv;
    r.m[2][0] = (a[1][0] * c4 - a[1][1] * c2 + a[1][3] * c0) * inv;
    r.m[2][1] = (-a[0][0] * c4 + a[0][1] * c2 - a[0][3] * c0) * inv;
    r.m[2][2] = (a[3][0] * s4 - a[3][1] * s2 + a[3][3] * s0) * inv;
    r.m[2][3] = (-a[2][0] * s4 + a[2][1] * s2 - a[2][3] * s0) * inv;
    r.m[3][0] = (-a[1][0] * c3 + a[1][1] * c1 - a[1][2] * c0) * inv;
    r.m[3][1] = (a[0][0] * c3 - a[0][1] * c1 + a[0][2] * c0) * inv;
    r.m[3][2] = (-a[3][0] * s3 + a[3][1] * s1 - a[3][2] * s0) * inv;
    r.m[3][3] = (a[2][0] * s3 - a[2][1] * s1 + a[2][2] * s0) * inv;
    *out = r;
    return out;
}

D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z) {
    *out = identity();
    // With row vectors the offset belongs in the fourth row, where the implied w of 1 picks it up:
    // x = 1 moved by 10 gives 1 * 1 + 10 = 11.
    out->_41 = x;
    out->_42 = y;
    out->_43 = z;
    return out;
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float sx, float sy, float sz) {
    *out = identity();
    out->_11 = sx;
    out->_22 = sy;
    out->_33 = sz;
    return out;
}

// Positive angles turn +y towards +z: at 90 degrees (0, 1, 0) picks out the second row, (0, c, s)
// = (0, 0, 1).
D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, float angle) {
    float c = std::cos(angle), s = std::sin(angle);
    *out = {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1};
    return out;
}

// Positive angles turn +z towards +x, which is why the minus sign sits in the first row here and
// not in the third.
D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float angle) {
    float c = std::cos(angle), s = std::sin(angle);
    *out = {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1};
    return out;
}

// Positive angles turn +x towards +y: the image of (1, 0, 0) is the first row, (c, s, 0).
D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, float angle) {
    float c = std::cos(angle), s = std::sin(angle);
    *out = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    return out;
}

// Rodrigues' formula written for row vectors. For the axis (0, 0, 1) the terms with t reach only
// _33, where t + c = 1, and the rest equals D3DXMatrixRotationZ. A zero axis stays zero and leaves
// cos(angle) on the first three diagonal entries.
D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, float angle) {
    D3DXVECTOR3 v;
    D3DXVec3Normalize(&v, axis);
    float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    *out = {t * v.x * v.x + c,       t * v.x * v.y + s * v.z, t * v.x * v.z - s * v.y, 0,
            t * v.x * v.y - s * v.z, t * v.y * v.y + c,       t * v.y * v.z + s * v.x, 0,
            t * v.x * v.z + s * v.y, t * v.y * v.z - s * v.x, t * v.z * v.z + c,       0,
            0,                       0,                       0,                       1};
    return out;
}

D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, float yaw, float pitch, float roll) {
    D3DXMATRIX z, x, y;
    D3DXMatrixRotationZ(&z, roll);
    D3DXMatrixRotationX(&x, pitch);
    D3DXMatrixRotationY(&y, yaw);
    *out = multiply(multiply(z, x), y);
    return out;
}

D3DXQUATERNION* D3DXQuaternionRotationAxis(D3DXQUATERNION* out, const D3DXVECTOR3* axis, float angle) {
    D3DXVECTOR3 v;
    D3DXVec3Normalize(&v, axis);
    // A quaternion acts twice in a rotation and so holds half the angle: 90 degrees about z gives
    // (0, 0, 0.7071, 0.7071).
    const float s = std::sin(angle * 0.5f);
    *out = D3DXQUATERNION(v.x * s, v.y * s, v.z * s, std::cos(angle * 0.5f));
    return out;
}

// The product of the three single-axis quaternions multiplied out, in the same roll, pitch, yaw
// order as D3DXMatrixRotationYawPitchRoll. With pitch and roll 0 it shrinks to (0, sy, 0, cy).
D3DXQUATERNION* D3DXQuaternionRotationYawPitchRoll(D3DXQUATERNION* out, float yaw, float pitch, float roll) {
    const float sy = std::sin(yaw * 0.5f), cy = std::cos(yaw * 0.5f);
    const float sp = std::sin(pitch * 0.5f), cp = std::cos(pitch * 0.5f);
    const float sr = std::sin(roll * 0.5f), cr = std::cos(roll * 0.5f);
    *out = D3DXQUATERNION(cy * sp * cr + sy * cp * sr, sy * cp * cr - cy * sp * sr, cy * cp * sr - sy * sp * cr,
                          cy * cp * cr + sy * sp * sr);
    return out;
}

// Weights both ends by sines of the angle between them, which keeps unit inputs at unit length and
// the turning speed even. With the ends 90 degrees apart as 4-vectors and t = 0.5, both weights
// are sin 45 / sin 90 = 0.7071.
D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* out, const D3DXQUATERNION* q1, const D3DXQUATERNION* q2,
                                    float t) {
    const D3DXQUATERNION a = *q1;
    D3DXQUATERNION b = *q2;
    float cosine = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // q and -q are the same turn. Negating one end when the dot product is negative makes the path
    // take the shorter way round; at t = 1 the result may therefore be -q2.
    if (cosine < 0.0f) {
        cosine = -cosine;
        b = D3DXQUATERNION(-b.x, -b.y, -b.z, -b.w);
    }
    float wa = 1.0f - t, wb = t;
    // Nearly equal ends keep the linear weights: the sine in the divisor would approach 0, and a
    // cosine rounded above 1 would make acos return NaN.
    if (cosine < 0.9999f) {
        const float angle = std::acos(cosine);
        const float s = std::sin(angle);
        wa = std::sin((1.0f - t) * angle) / s;
        wb = std::sin(t * angle) / s;
    }
    *out = D3DXQUATERNION(wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w);
    return out;
}

// Expands the rotation into products of the components, which is right only at unit length. For
// (0, 0, 0.7071, 0.7071) the first row is (1 - 2 * 0.5, 2 * 0.5, 0) = (0, 1, 0), as
// D3DXMatrixRotationZ gives for 90 degrees.
D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q) {
    float x = q->x, y = q->y, z = q->z, w = q->w;
    *out = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),     0,
            2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),     0,
            2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y), 0,
            0,                       0,                       0,                       1};
    return out;
}

D3DXQUATERNION* D3DXQuaternionMultiply(D3DXQUATERNION* out, const D3DXQUATERNION* q1, const D3DXQUATERNION* q2) {
    // Copies, because out may be either argument, and swapped so that the usual product formula
    // below gives q1's turn first.
    const D3DXQUATERNION a = *q2, b = *q1;  // a·b: b first
    *out = D3DXQUATERNION(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
    return out;
}

D3DXMATRIX* D3DXMatrixTransformation(D3DXMATRIX* out, const D3DXVECTOR3* scaling_centre,
                                     const D3DXQUATERNION* scaling_rotation, const D3DXVECTOR3* scaling,
                                     const D3DXVECTOR3* rotation_centre, const D3DXQUATERNION* rotation,
                                     const D3DXVECTOR3* translation) {
    // Checked before anything is written, which keeps out untouched on refusal.
    if (scaling_centre || scaling_rotation || rotation_centre) return nullptr;
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    if (scaling) D3DXMatrixScaling(&m, scaling->x, scaling->y, scaling->z);
    if (rotation) {
        D3DXMATRIX r;
        D3DXMatrixRotationQuaternion(&r, rotation);
        m = multiply(m, r);
    }
    if (translation) {
        // Up to here the fourth row is (0, 0, 0, 1), so adding to it equals multiplying by a
        // translation matrix on the right.
        m.m[3][0] += translation->x;
        m.m[3][1] += translation->y;
        m.m[3][2] += translation->z;
    }
    *out = m;
    return out;
}

// Undoes S * R * T for a matrix built that way: R's rows have unit length, so the row lengths are
// the scale and the divided rows are R. The rows are taken to be perpendicular and unmirrored,
// since lengths carry no sign.
HRESULT D3DXMatrixDecompose(D3DXVECTOR3* scale, D3DXQUATERNION* rotation, D3DXVECTOR3* translation,
                            const D3DXMATRIX* m) {
    D3DXVECTOR3 rows[3] = {{m->_11, m->_12, m->_13}, {m->_21, m->_22, m->_23}, {m->_31, m->_32, m->_33}};
    D3DXVECTOR3 s(D3DXVec3Length(&rows[0]), D3DXVec3Length(&rows[1]), D3DXVec3Length(&rows[2]));
    // Tested before the divisions and before any output is stored.
    if (s.x == 0.0f || s.y == 0.0f || s.z == 0.0f) return D3DERR_INVALIDCALL;
    rows[0] /= s.x;
    rows[1] /= s.y;
    rows[2] /= s.z;
    // The quaternion of the rotation rows, taken from the largest of w, x, y, z
    // so that the divisor stays away from 0.
    float r11 = rows[0].x, r12 = rows[0].y, r13 = rows[0].z;
    float r21 = rows[1].x, r22 = rows[1].y, r23 = rows[1].z;
    float r31 = rows[2].x, r32 = rows[2].y, r33 = rows[2].z;
    float trace = r11 + r22 + r33;
    D3DXQUATERNION q;
    // A positive trace makes w large enough to divide by: for the identity the trace is 3, k is 4
    // and w is 1. A half turn about x has trace -1 and w = 0, so it takes the next branch, where k
    // is 4 and x is 1.
    if (trace > 0.0f) {
        float k = std::sqrt(trace + 1.0f) * 2.0f;
        q = {(r23 - r32) / k, (r31 - r13) / k, (r12 - r21) / k, 0.25f * k};
    } else if (r11 >= r22 && r11 >= r33) {
        float k = std::sqrt(1.0f + r11 - r22 - r33) * 2.0f;
        q = {0.25f * k, (r12 + r21) / k, (r13 + r31) / k, (r23 - r32) / k};
    } else if (r22 >= r33) {
        float k = std::sqrt(1.0f + r22 - r11 - r33) * 2.0f;
        q = {(r12 + r21) / k, 0.25f * k, (r23 + r32) / k, (r31 - r13) / k};
    } else {
        float k = std::sqrt(1.0f + r33 - r11 - r22) * 2.0f;
        q = {(r13 + r31) / k, (r23 + r32) / k, 0.25f * k, (r12 - r21) / k};
    }
    *scale = s;
    *rotation = q;
    *translation = {m->_41, m->_42, m->_43};
    return D3D_OK;
}

// The inverse of the eye's placement: its axes stand in the columns, and the fourth row is minus
// the eye's position measured along them. An eye at (0, 0, -5) looking at the origin gets _43 = 5,
// so the origin lies at depth 5. The up vector must not be parallel to the view direction, or
// xaxis and yaxis come out zero.
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up) {
    D3DXVECTOR3 zaxis = *at - *eye, xaxis, yaxis;
    D3DXVec3Normalize(&zaxis, &zaxis);
    D3DXVec3Cross(&xaxis, up, &zaxis);
    D3DXVec3Normalize(&xaxis, &xaxis);
    // Needs no normalizing, being the cross product of two perpendicular unit vectors.
    D3DXVec3Cross(&yaxis, &zaxis, &xaxis);
    *out = {xaxis.x, yaxis.x, zaxis.x, 0,
            xaxis.y, yaxis.y, zaxis.y, 0,
            xaxis.z, yaxis.z, zaxis.z, 0,
            -D3DXVec3Dot(&xaxis, eye), -D3DXVec3Dot(&yaxis, eye), -D3DXVec3Dot(&zaxis, eye), 1};
    return out;
}

// The 1 in the third row copies view depth into w, so the later divide shrinks distant points.
// With zn = 1 and zf = 101, q is 1.01: depth 1 gives 0, and depth 101 gives 1.01 * 100 / 101 = 1.
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovy, float aspect, float zn, float zf) {
    float y = 1.0f / std::tan(fovy / 2.0f);
    float x = y / aspect;
    float q = zf / (zf - zn);
    *out = {x, 0, 0, 0, 0, y, 0, 0, 0, 0, q, 1, 0, 0, -zn * q, 0};
    return out;
}

// Each axis is a scale plus an offset in the fourth row. With l = 0 and r = 800, x = 800 gives 2 -
// 1 = 1. Passing b = 600 and t = 0 makes y run downwards, as pixel rows do. The two bounds of an
// axis must differ, as their difference is a divisor.
D3DXMATRIX* D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* out, float l, float r, float b, float t, float zn, float zf) {
    *out = {2.0f / (r - l), 0, 0, 0, 0, 2.0f / (t - b), 0, 0, 0, 0, 1.0f / (zf - zn), 0,
            (l + r) / (l - r), (t + b) / (b - t), zn / (zn - zf), 1};
    return out;
}

float D3DXVec3Length(const D3DXVECTOR3* v) { return std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z); }

float D3DXVec3Dot(const D3DXVECTOR3* a, const D3DXVECTOR3* b) { return a->x * b->x + a->y * b->y + a->z * b->z; }

// The order matters: x cross y is z, and swapping the arguments negates the result.
D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
    *out = {a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
    return out;
}

D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v) {
    float length = D3DXVec3Length(v);
    // Guards the division; only a length of exactly 0 takes this branch.
    if (length == 0.0f) {
        *out = {0, 0, 0};
    } else {
        *out = {v->x / length, v->y / length, v->z / length};
    }
    return out;
}

D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
    const D3DXVECTOR4 r(v->x * m->_11 + v->y * m->_21 + v->z * m->_31 + m->_41,
                        v->x * m->_12 + v->y * m->_22 + v->z * m->_32 + m->_42,
                        v->x * m->_13 + v->y * m->_23 + v->z * m->_33 + m->_43,
                        v->x * m->_14 + v->y * m->_24 + v->z * m->_34 + m->_44);
    *out = r;
    return out;
}

// The w is not tested before dividing, so the caller keeps away from points where it is 0, such as
// those level with the eye under a perspective matrix.
D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
    float x = v->x * m->_11 + v->y * m->_21 + v->z * m->_31 + m->_41;
    float y = v->x * m->_12 + v->y * m->_22 + v->z * m->_32 + m->_42;
    float z = v->x * m->_13 + v->y * m->_23 + v->z * m->_33 + m->_43;
    float w = v->x * m->_14 + v->y * m->_24 + v->z * m->_34 + m->_44;
    *out = {x / w, y / w, z / w};
    return out;
}

D3DXVECTOR3* D3DXVec3TransformCoordArray(D3DXVECTOR3* out, UINT out_stride, const D3DXVECTOR3* in, UINT in_stride,
                                         const D3DXMATRIX* m, UINT count) {
    auto* dest = reinterpret_cast<unsigned char*>(out);
    const auto* src = reinterpret_cast<const unsigned char*>(in);
    for (UINT i = 0; i < count; ++i) {
        D3DXVECTOR3 v;
        // Strides are in bytes and may leave a vector unaligned, hence the copies in and out.
        // Working on a local also lets an array be transformed in place when both strides are
        // equal.
        std::memcpy(&v, src + size_t{i} * in_stride, sizeof v);
        D3DXVec3TransformCoord(&v, &v, m);
        std::memcpy(dest + size_t{i} * out_stride, &v, sizeof v);
    }
    return out;
}

// Lengths follow the matrix, so a scaling by 2 doubles the result. Surface normals under uneven
// scaling need the inverse transpose passed as m.
D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
    *out = {v->x * m->_11 + v->y * m->_21 + v->z * m->_31, v->x * m->_12 + v->y * m->_22 + v->z * m->_32,
            v->x * m->_13 + v->y * m->_23 + v->z * m->_33};
    return out;
}
