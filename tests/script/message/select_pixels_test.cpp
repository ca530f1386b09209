// The choice menu drawn by the headless device and read back: three items
// (the default under the cursor's highlight, a hotkey item and a marked item
// that cannot be chosen) in the demo's frame, at display scales 1 and 1.5,
// against golden images. Skips where no headless OpenGL context can be made.
#include "pixel_scene.h"

#include "device/d3d_app.h"
#include "engine/hook_slot.h"
#include "engine/path.h"
#include "platform/testing.h"
#include "script/message/message_services.h"
#include "script/message/message_window.h"
#include "script/message/select_menu.h"
#include "script/host/system_flags.h"
#include "support/golden_image.h"
#include "support/pixel_device.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace {

class SelectPixels : public scripttest::pixel_scene_test {
protected:
    void SetUp() override {
        if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        ASSERT_TRUE(open_scene(testsupport::windows_text(std::filesystem::path(DV_FIXTURES) / ".." / ".." /
                                                         "content" / "demo")));
        ResetSystemFlags();
        ResetMessageWindows(true);
        ResetFramedMenusForTest();
        ResetSelectMenuState();
        // The menu alone: no message frame of the story's windows around it.
        bare_neighbours_.emplace(&message_services::set_neighbours, nullptr);
        // The demo's metrics (content/demo/frames/mainFrame.txt).
        const int32_t metrics[16] = {0, 0, 4, 4, 4, 4, 2, 0};
        std::copy(std::begin(metrics), std::end(metrics), FramedMenus().metrics);
        FramedMenus().metrics_read = true;
        ASSERT_TRUE(CMenu::LoadDefaultFrame(MakePathA(17, "frame.png")));
        ASSERT_NE(FramedMenus().default_frame[4], nullptr);
    }
    void TearDown() override {
        ResetFramedMenusForTest();
        ResetSelectMenuState();
        ResetMessageWindows(true);
        ResetSystemFlags();
        close_scene();
        bare_neighbours_.reset();
    }
    std::optional<dunvel::scoped_hook> bare_neighbours_;
};

TEST_P(SelectPixels, ThreeItemChoiceInTheDemoFrame) {
    CmdParamItem("!&LThe left road", 10, nullptr);
    CmdParamItem("&RThe right road", 20, nullptr);
    CmdParamItem("*The old bridge", 30, nullptr);
    CmdSelect(1, false, 0, std::vector<std::string>(16));
    CMenu* m = FramedMenus().active;
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->cursor, 0);

    IDirect3DDevice9* d = D3DApp::instance()->device;
    d->BeginScene();
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF406080u, 1.0f, 0);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    CMenu::DrawAll();
    d->EndScene();
    const auto image = platform::testing::d3d9_read_render_target(d);
    const std::string name = GetParam() == 1.0 ? "select_menu_1.png" : "select_menu_1_5.png";
    dunvel::testing_support::expect_like_golden(image, name.c_str());

    // The item that cannot be chosen is written in grey, never in a bright
    // blue that would read as the cursor's highlight.
    RECT row{};
    ASSERT_TRUE(m->GetItemRect(&row, 2));
    int grey = 0, blue = 0;
    for (LONG y = row.top; y < row.bottom; ++y) {
        for (LONG x = row.left; x < row.right; ++x) {
            const uint8_t* p = &image.pixels[(size_t(y) * image.width + size_t(x)) * 4];
            if (p[2] > 150 && p[2] > p[0] + 60) ++blue;
            if (p[0] > 90 && std::abs(int(p[0]) - int(p[2])) < 24 && std::abs(int(p[1]) - int(p[2])) < 24) ++grey;
        }
    }
    EXPECT_EQ(blue, 0);
    EXPECT_GT(grey, 20);
}

INSTANTIATE_TEST_SUITE_P(Scales, SelectPixels, ::testing::Values(1.0, 1.5));

}  // namespace
