// The device the effect pixel tests draw on: the headless pixel device,
// unlit, drawing both faces, with source-alpha blending where asked, and the
// engine's graphic defaults reset first so no earlier test's state shows.
#pragma once

#include "effect_probe.h"

#include "device/d3d_app.h"
#include "device/d3d_helpers.h"
#include "effect/effect_step.h"
#include "engine/graphic.h"
#include "engine/graphic_services.h"
#include "engine/xorshift.h"
#include "platform/testing.h"
#include "support/data_folder.h"
#include "support/pixel_device.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>

namespace effecttest {

inline bool open_effect_pixel_device(UINT width, UINT height, bool blended) {
    dunvel::graphic_services::reset();
    dunvel::graphic::reset_defaults();
    if (!dunvel::testing_support::make_pixel_device(width, height, false)) return false;
    IDirect3DDevice9* device = D3DApp::instance()->device;
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    if (blended) {
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    }
    return true;
}

// The scene of the effect pixel tests: the blended device, a fixed global
// random state, a 4:3 camera looking at the origin from above and behind,
// and the test's own content folder, into which the demo's textures and
// meshes are copied (or soft glows written in their place).
class effect_pixel_test : public effect_test {
protected:
    // After the test's own skip for a missing headless OpenGL.
    void open_scene(UINT width, UINT height) {
        effect_test::SetUp();
        saved_ = dunvel::xor128_global();
        dunvel::xor128_global() = {7u, 362436069u, 521288629u, 88675123u};
        ASSERT_TRUE(open_effect_pixel_device(width, height, true));
        D3D_SetPerspective(D3DX_PI / 4, 4.0f / 3.0f, 1.0f, 100.0f);
        D3D_SetViewLookAt(D3DXVECTOR3(0, 5, -16), D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(0, 1, 0));
    }
    void TearDown() override {
        if (!D3DApp::instance()) return;
        effect_test::TearDown();
        release_scene_services();
        dunvel::xor128_global() = saved_;
        D3DApp::Destroy();
        dunvel::graphic_services::reset();
        dunvel::graphic::reset_defaults();
    }

    // What a test put in place for its scene, given back once its effects are gone.
    virtual void release_scene_services() {}

    void copy_demo(const std::string& folder, const std::string& name, const char* extension) {
        std::ifstream in(std::string(DV_FIXTURES) + "/../../content/demo/" + folder + name + extension,
                         std::ios::binary);
        ASSERT_TRUE(in) << name;
        content.folder().write(folder + name + extension, std::string(std::istreambuf_iterator<char>(in), {}));
    }
    // An effect texture of the demo.
    void copy_demo(const std::string& name) { copy_demo("bmp/effect/", name, ".png"); }
    // A 32 × 32 white glow fading to its rim, as the effect texture `name`.
    void write_glow(const std::string& name) {
        platform::testing::rgba_image image;
        image.width = image.height = 32;
        image.pixels.resize(32 * 32 * 4);
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                const double d = std::hypot(x - 15.5, y - 15.5) / 15.5;
                const auto a = static_cast<uint8_t>(255.0 * std::pow(std::max(0.0, 1.0 - d), 1.5));
                uint8_t* p = &image.pixels[static_cast<size_t>((y * 32 + x) * 4)];
                p[0] = p[1] = p[2] = 255;
                p[3] = a;
            }
        }
        const std::string path =
            ::testing::TempDir() + "effect_pixels." + std::to_string(getpid()) + "." + name + ".png";
        ASSERT_TRUE(platform::testing::save_png(path, image));
        std::ifstream in(path, std::ios::binary);
        content.folder().write("bmp/effect/" + name + ".png", std::string(std::istreambuf_iterator<char>(in), {}));
        std::remove(path.c_str());
    }

    // Frames at 60 a second, each advanced and drawn in `passes`, the last
    // one into the render target.
    static void run(int frames, std::initializer_list<int32_t> passes = {2, 5}) {
        IDirect3DDevice9* d = D3DApp::instance()->device;
        for (int i = 0; i < frames; ++i) {
            UpdateAllEffects(i == 0 ? 0.0 : 1.0 / 60.0);
            d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF182030u, 1.0f, 0);
            d->BeginScene();
            for (const int32_t pass : passes) DrawEffectPass(pass, 0xFFFFFFFFu);
            d->EndScene();
        }
    }

    testsupport::data_folder content;
    dunvel::xor128_engine saved_;
};

}  // namespace effecttest
