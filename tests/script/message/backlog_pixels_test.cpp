// The backlog and the script message box drawn by the headless device over
// the built demo content and read back against golden images: the backlog
// with four rows of names and lines, the highlighted row, the arrows, the
// scroll bar of "frame4" and the voice icons of the "voice" sprite; the
// message box with a plain and a highlighted line in the demo's frame.
// Skips where no headless OpenGL context can be made.
#include "pixel_scene.h"

#include "device/d3d_app.h"
#include "engine/archive.h"
#include "engine/path.h"
#include "platform/testing.h"
#include "script/message/message_box.h"
#include "script/message/message_log.h"
#include "script/message/message_window.h"
#include "script/host/system_flags.h"
#include "support/demo_archive.h"
#include "support/golden_image.h"
#include "support/pixel_device.h"
#include "ui/framed_menu.h"

#include <gtest/gtest.h>

#include <string>

namespace backlog_pixels_test {
namespace {

class BacklogPixels : public scripttest::pixel_scene_test {
protected:
    void SetUp() override {
        if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        const std::string demo = std::string(DV_BINARY_DIR) + "/demo";
        ASSERT_TRUE(open_scene(std::u16string(demo.begin(), demo.end())));
        ASSERT_TRUE(dunvel::testing_support::mount_demo_archive());
        ResetSystemFlags();
        StoreSystemFlagWord(AdvEffectFlag, 0);
        ResetMessageWindows(true);
        ResetFramedMenusForTest();
        GetMessageLog().Clear();
    }
    void TearDown() override {
        GetMessageLog().Clear();
        // The fonts the backlog cached go before the device's fonts do.
        ClearFontCache();
        ResetFramedMenusForTest();
        ResetMessageWindows(true);
        ResetSystemFlags();
        ResetArchives();
        close_scene();
    }
    // One frame over a dark blue picture with a lighter band, as a scene
    // behind the backlog.
    template <class Draw> platform::testing::rgba_image frame(Draw&& draw) {
        IDirect3DDevice9* d = D3DApp::instance()->device;
        d->BeginScene();
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF304860u, 1.0f, 0);
        const D3DRECT band{0, 200, static_cast<LONG>(1280 * GetParam()), static_cast<LONG>(420 * GetParam())};
        d->Clear(1, &band, D3DCLEAR_TARGET, 0xFF708090u, 1.0f, 0);
        d->SetRenderState(D3DRS_LIGHTING, FALSE);
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        draw();
        d->EndScene();
        return platform::testing::d3d9_read_render_target(d);
    }
};

TEST_P(BacklogPixels, FourRowsHighlightScrollBarAndVoiceIcons) {
    MessageLog& log = GetMessageLog();
    log.AddEntry("The road was quiet before the night.", "Traveller", nullptr, nullptr);
    log.AddEntry("Night falls over the {pass/mountain road}.\nA traveller stops where the road divides.",
                 "Traveller", "_voice01", nullptr);
    log.AddEntry("The lantern road goes on into the valley.", "Guide", "_voice02", nullptr);
    log.AddEntry("(The wind turns cold.)", nullptr, nullptr, nullptr);
    log.AddEntry("Below the valley a hall of old stone opens its doors.", "Guide", "_voice03", nullptr);
    log.AddEntry("Chapter two\nThe Lantern Hall", nullptr, nullptr, nullptr);
    log.OpenBacklog(false);
    ASSERT_TRUE(log.IsBacklogOpen());
    (void)log.ScrollBacklogUp(1);
    log.backlog->cursor = 1;
    log.backlog->highlight_dirty = true;
    ASSERT_TRUE(log.backlog->bar.visible);
    ASSERT_TRUE(log.backlog->up.visible && log.backlog->down.visible);
    ASSERT_TRUE(log.BacklogRowHasVoice(1));
    const auto image = frame([&] { DrawBacklog(log); });
    EXPECT_TRUE(log.backlog->page_valid) << "the page was rendered into its texture";
    EXPECT_NE(log.backlog->icons[1], nullptr) << "the built voice sprite";
    dunvel::testing_support::expect_like_golden(image, GetParam() == 1.0 ? "backlog_1.png" : "backlog_1_5.png");
    // The second frame reuses the page and shows the same.
    dunvel::testing_support::expect_like_golden(frame([&] { DrawBacklog(log); }),
                                                GetParam() == 1.0 ? "backlog_1.png" : "backlog_1_5.png");
}

TEST_P(BacklogPixels, MessageBoxWithAHighlightedLine) {
    const int32_t metrics[16] = {0, 0, 4, 4, 4, 4, 2, 0};
    std::copy(std::begin(metrics), std::end(metrics), FramedMenus().metrics);
    FramedMenus().metrics_read = true;
    ASSERT_TRUE(CMenu::LoadDefaultFrame(MakePathA(17, "frame.png")));
    const RECT area = GetMessageMeasures().area;
    ASSERT_NE(ShowMessageBox("Chapter two/*The Lantern Hall", false,
                             area.top + static_cast<int32_t>((area.bottom - area.top) * 0.35)),
              nullptr);
    const auto image = frame([] { CMenu::DrawAll(); });
    dunvel::testing_support::expect_like_golden(image,
                                                GetParam() == 1.0 ? "message_box_1.png" : "message_box_1_5.png");
}

INSTANTIATE_TEST_SUITE_P(Scales, BacklogPixels, ::testing::Values(1.0, 1.5));

}  // namespace
}  // namespace backlog_pixels_test
