// Matrices for the fixed-function programs.
#include "platform/d3d9/d3d9_gl_matrix.h"

#include <cmath>
#include <cstring>

namespace platform::d3d9::gl {

// Flattens, multiplies and inverts row-major 4x4 matrices held as 16 floats, with element (row,
// column) at index row * 4 + column.
mat4 to_array(const D3DMATRIX& m) {
    mat4 a;
    std::memcpy(a.data(), &m.m[0][0], sizeof a);
    return a;
}

mat4 multiply(const mat4& a, const mat4& b) {
    mat4 r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += a[i * 4 + k] * b[k * 4 + j];
            r[i * 4 + j] = s;
        }
    return r;
}

std::array<float, 9> normal_matrix(const mat4& m) {
    const float a = m[0], b = m[1], c = m[2], d = m[4], e = m[5], f = m[6], g = m[8], h = m[9], i = m[10];
    const float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    const float det = a * A + b * B + c * C;
    // A determinant of magnitude 1e-30 or less gives a zero matrix instead of dividing by it. A
    // uniform scale of 2 has determinant 8 and cofactors of 4, so its diagonal becomes 0.5.
    const float s = std::fabs(det) > 1e-30f ? 1.0f / det : 0.0f;
    // inverse = adjugate / det; its transpose is the cofactor matrix / det.
    return {A * s, B * s, C * s, -(b * i - c * h) * s, (a * i - c * g) * s, -(a * h - b * g) * s,
            (b * f - c * e) * s, -(a * f - c * d) * s, (a * e - b * d) * s};
}

}  // namespace platform::d3d9::gl
