// Tests that read back what a device drew: software OpenGL, headless through
// EGL, so that every machine draws the same pixels.
//
// Inline on purpose: the support library comes before the module libraries
// on a test's link line.
#pragma once

#include "device/d3d_app.h"
#include "platform/testing.h"
#include "support/present_parameters.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace dunvel::testing_support {

// Set before any OpenGL library is loaded: the test binaries' static start.
// The on-disk shader cache stays off: it writes on a thread of its own that is
// still being stopped at exit when the leak check stops every thread, and the
// check crashes on it. The tests' few shaders are compiled afresh, and no test
// writes to the user's cache folder.
inline const bool software_gl = [] {
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    return setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0) == 0;
}();

// Why the device cannot draw pixels here (the test is skipped then); empty
// when it can.
inline std::string pixels_unavailable() {
    if (!software_gl) return "software OpenGL could not be asked for";
    std::string why;
    return platform::testing::d3d9_pixels_available(&why) ? std::string() : "no headless OpenGL: " + why;
}

// The device manager with a windowed `width` x `height` X8R8G8B8 device and,
// when asked, a D24S8 depth buffer.
inline ::testing::AssertionResult make_pixel_device(UINT width, UINT height, bool depth) {
    if (!D3DApp::Create(false)) return ::testing::AssertionFailure() << "D3DApp::Create failed";
    D3DPRESENT_PARAMETERS pp = windowed_parameters(width, height);
    if (depth) {
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    }
    const HRESULT hr = D3DApp::instance()->SetDevice(&pp, D3DDEVTYPE_HAL);
    if (hr != S_OK) return ::testing::AssertionFailure() << "SetDevice answered " << hr;
    return ::testing::AssertionSuccess();
}

}  // namespace dunvel::testing_support
