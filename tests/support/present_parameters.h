// The swap chain most tests ask for: windowed, X8R8G8B8, one back buffer,
// a D24S8 depth buffer, presented once a refresh.
#pragma once

#include "platform/d3d9.h"

namespace dunvel::testing_support {

inline D3DPRESENT_PARAMETERS windowed_parameters(UINT width = 1280, UINT height = 720) {
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    return pp;
}

}  // namespace dunvel::testing_support
