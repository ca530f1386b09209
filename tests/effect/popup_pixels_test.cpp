// Battle popups drawn on a headless OpenGL device against a golden image,
// from the demo's digit and word pictures: a damage number, a big number and
// the level-up word at their peak (0.15 s in: the word at the top of its
// jump, the big digits just slammed down to size). Skips where no headless
// OpenGL context can be made.
#include "effect_pixels.h"
#include "effect_probe.h"

#include "device/d3d_app.h"
#include "device/d3d_helpers.h"
#include "effect/effect_step.h"
#include "effect/skills/popup.h"
#include "engine/graphic.h"
#include "engine/graphic_services.h"
#include "platform/testing.h"
#include "support/data_folder.h"
#include "support/golden_image.h"
#include "support/pixel_device.h"

#include <fstream>
#include <iterator>
#include <string>

namespace effecttest {
namespace {

constexpr UINT width = 256, height = 128;

IDirect3DDevice9* device() { return D3DApp::instance()->device; }

class PopupPixels : public effect_test {
protected:
    void SetUp() override {
        if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        effect_test::SetUp();
        ASSERT_TRUE(open_effect_pixel_device(width, height, true));
        D3D_SetPerspective(D3DX_PI / 4, 2.0f, 1.0f, 100.0f);
        D3D_SetViewLookAt(D3DXVECTOR3(0, 2, -14), D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(0, 1, 0));
        for (const char* name : {"bt_number", "B_lvup"}) copy_demo_picture(name);
        RefreshEffectView();
    }
    void TearDown() override {
        if (!D3DApp::instance()) return;
        effect_test::TearDown();
        D3DApp::Destroy();
        dunvel::graphic_services::reset();
        dunvel::graphic::reset_defaults();
    }

    void copy_demo_picture(const std::string& name) {
        std::ifstream in(std::string(DV_FIXTURES) + "/../../content/demo/bmp/effect/" + name + ".png",
                         std::ios::binary);
        ASSERT_TRUE(in) << name;
        content.folder().write("bmp/effect/" + name + ".png", std::string(std::istreambuf_iterator<char>(in), {}));
    }

    testsupport::data_folder content;
};

TEST_F(PopupPixels, ANumberABigNumberAndTheLevelUpWordAtTheirPeak) {
    new efEffect::CPopup(D3DXVECTOR3(-4.0f, -1.0f, 0.0f), 1234, 3, false);
    new efEffect::CPopup(D3DXVECTOR3(3.5f, -1.5f, 0.0f), 98, 0, true);
    new efEffect::CPopup(D3DXVECTOR3(0.0f, 1.0f, 0.0f), efEffect::CPopup::kind_level_up);
    UpdateAllEffects(0.0);
    for (int i = 0; i < 9; ++i) UpdateAllEffects(1.0 / 60.0);  // 0.15 s
    IDirect3DDevice9* d = device();
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF202040u, 1.0f, 0);
    d->BeginScene();
    DrawEffectPass(8, 0xFFFFFFFFu);
    d->EndScene();
    dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(d), "popups_peak.png");
}

}  // namespace
}  // namespace effecttest
