// Direct3D 9's state values as their OpenGL counterparts: blend factors and
// operations, comparisons, stencil operations, texture addressing and
// primitive types. Values Direct3D does not define map to GL_ONE,
// GL_FUNC_ADD, GL_ALWAYS, GL_KEEP, GL_REPEAT and GL_TRIANGLE_FAN.
#pragma once

#include "platform/d3d9.h"
#include "platform/d3d9/d3d9_gl_types.h"

#include <bit>

namespace platform::d3d9::gl {

// Float states are stored as their bits.
inline float as_float(DWORD bits) { return std::bit_cast<float>(bits); }

enum_t blend_factor(DWORD b);
// The BOTH* factors set source and destination together.
void blend_pair(DWORD src, DWORD dst, enum_t* s, enum_t* d);
enum_t blend_op(DWORD op);
enum_t compare_func(DWORD f);
enum_t stencil_op(DWORD op);
// D3DTADDRESS_MIRRORONCE needs `mirror_once` (the context's extension), else mirrors.
enum_t address_mode(DWORD a, bool mirror_once);
enum_t primitive_mode(D3DPRIMITIVETYPE t);
// glEnable or glDisable.
void set_enabled(enum_t cap, bool on);

}  // namespace platform::d3d9::gl
