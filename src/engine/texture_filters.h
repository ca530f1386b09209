// The texture filter settings applied to the device's samplers, as the
// drawing of textured quads and of field objects wants them before it draws.
//
// Main thread only.
#pragma once

#include "platform/d3d9.h"

namespace dunvel::graphic {

// Sets the filters and maximum anisotropy of samplers 0..highest: 0 point,
// 1 linear, n >= 2 anisotropic with 2^(n-1); the larger of the two degrees is
// the maximum anisotropy. Nothing happens without a device.
void ApplyTextureFilters(IDirect3DDevice9* device, DWORD highest, DWORD minSetting, DWORD magSetting);

}  // namespace dunvel::graphic
