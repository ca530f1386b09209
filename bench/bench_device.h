// The device the drawing benchmarks run on: the shell's D3DApp over the null
// backend, so a figure is the engine's own work and never the driver's.
#pragma once

#include "device/d3d_app.h"
#include "platform/testing.h"

#include <cstdlib>

namespace dunvel::bench {

// Aborts when the device cannot be made: a benchmark without one measures nothing.
inline void open_null_app_device(UINT width = 1280, UINT height = 720) {
    platform::testing::use_null_d3d9(true);
    if (!D3DApp::Create(false)) std::abort();
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    if (FAILED(D3DApp::instance()->SetDevice(&pp, D3DDEVTYPE_HAL))) std::abort();
}

}  // namespace dunvel::bench
