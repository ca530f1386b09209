// The matrices the fixed-function programs take, as GL wants them: 16
// floats in Direct3D's row-vector order (which GL reads, unchanged, as the
// transposed column-major matrix its row-vector shaders expect).
#pragma once

#include "platform/d3d9.h"

#include <array>

namespace platform::d3d9::gl {

using mat4 = std::array<float, 16>;

mat4 to_array(const D3DMATRIX& m);
// a * b, row-major.
mat4 multiply(const mat4& a, const mat4& b);
// Inverse transpose of the upper 3x3, row-major: what turns normals in
// row-vector form.
std::array<float, 9> normal_matrix(const mat4& m);

}  // namespace platform::d3d9::gl
