// A test fixture with a real device manager (device/d3d_app.h): a Direct3D
// object whose devices use the null backend, and a windowed 1280 x 720
// X8R8G8B8 device with a D24S8 depth buffer. The log is captured while the
// test runs. The manager, the texture file cache and the graphic settings are
// gone again after each test.
//
// Inline on purpose: the support library comes before the module libraries
// on a test's link line.
#pragma once

#include "device/d3d_app.h"
#include "device/texture.h"
#include "device/texture_file_cache.h"
#include "engine/graphic_services.h"
#include "platform/testing.h"
#include "support/present_parameters.h"

#include <gtest/gtest.h>

#include <string>

namespace dunvel::testing_support {

class d3d_app_test : public ::testing::Test {
protected:
    void SetUp() override {
        platform::testing::use_null_d3d9(true);
        graphic_services::reset();
        platform::testing::capture_debug_output(true);
        ASSERT_TRUE(D3DApp::Create(false));
        D3DPRESENT_PARAMETERS pp = windowed_parameters();
        ASSERT_EQ(D3DApp::instance()->SetDevice(&pp, D3DDEVTYPE_HAL), S_OK);
        take_log();
    }

    void TearDown() override {
        D3DApp::Destroy();
        TextureFileCache::Clear();
        platform::testing::capture_debug_output(false);
        platform::testing::use_null_d3d9(false);
        graphic_services::reset();
    }

    // The log lines written since the last call, as UTF-8 (code page text
    // stays in its bytes for ASCII).
    static std::string take_log() {
        const std::u16string wide = platform::testing::take_debug_output();
        std::string out;
        for (char16_t c : wide) out += c < 0x80 ? static_cast<char>(c) : '?';
        return out;
    }

    static D3DApp& app() { return *D3DApp::instance(); }
    static IDirect3DDevice9Ex* device() { return D3DApp::instance()->device; }
};

}  // namespace dunvel::testing_support
