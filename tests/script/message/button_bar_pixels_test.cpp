// The demo's message frame with its button bar half slid in (visibility
// 0.5), drawn by the headless device and read back at display scales 1 and
// 1.5, against golden images. Skips where no headless OpenGL context can be
// made.
#include "app/start/startup.h"
#include "device/d3d_app.h"
#include "device/font.h"
#include "device/sprite_data.h"
#include "device/texture_file_cache.h"
#include "engine/graphic_services.h"
#include "engine/path.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "script/message/button_bar.h"
#include "script/message/message_window.h"
#include "script/host/system_flags.h"
#include "support/golden_image.h"
#include "support/pixel_device.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// Draws a single frame of the message window and its button bar into an offscreen target and
// compares the pixels with a stored image. The scale parameter sets the target size, the content
// rectangle and the font size together, so layout and device agree. The bar, the window records,
// the flags and the path tables are shared by the whole process, so SetUp puts them in a known
// state before the test body loads the frame, and TearDown undoes this.
class ButtonBarPixels : public ::testing::TestWithParam<double> {
protected:
    void SetUp() override {
        if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        platform::set_program_folder(testsupport::windows_text(std::filesystem::path(DV_FIXTURES) / ".." / ".." /
                                                               "content" / "demo"));
        ResetPathTables();
        RegisterPathTables(u"Maker\\trelvash");
        dunvel::graphic_services::reset();
        const double scale = GetParam();
        // The target is 1280 by 720 at scale 1 and 1920 by 1080 at 1.5.
        width_ = static_cast<UINT>(1280 * scale);
        height_ = static_cast<UINT>(720 * scale);
        ASSERT_TRUE(dunvel::testing_support::make_pixel_device(width_, height_, false));
        auto& app = dunvel::startup::AppState();
        app.content_scale = scale;
        app.content_rect = RECT{0, 0, static_cast<LONG>(width_), static_cast<LONG>(height_)};
        // The cast truncates: 25 * 1.5 is 37.5, so the font size at that scale is 37.
        app.message_font_size = static_cast<int32_t>(25 * scale);
        ResetSystemFlags();
        ResetMessageWindows(true);
        ResetMessageFrameLookup();
        ReleaseButtonSprites();
        ButtonBar() = ButtonBarState{};
    }
    void TearDown() override {
        ReleaseButtonSprites();
        ButtonBar() = ButtonBarState{};
        ResetMessageWindows(true);
        ResetMessageFrameLookup();
        ResetSystemFlags();
        // GoogleTest runs TearDown after a skipped or failed SetUp too, so there may be no device
        // to destroy.
        if (D3DApp::instance()) D3DApp::Destroy();
        TextureFileCache::Clear();
        dunvel::graphic_services::reset();
        dunvel::startup::AppState().content_scale = 0.0;
        dunvel::startup::AppState().content_rect = RECT{};
        dunvel::startup::AppState().message_font_size = 0;
        platform::set_program_folder(u"");
        ResetPathTables();
    }

    UINT width_ = 0, height_ = 0;
};

TEST_P(ButtonBarPixels, TheBarHalfSlidIn) {
    ASSERT_TRUE(LoadMessageFrame());
    EXPECT_EQ(GetButtonBarOrientation(), 2) << "the demo's bar lies along the bottom";
    // The visibility is set by hand, without mouse or elapsed time, and PlaceButtonBar must follow
    // so that the sprites move to the half-way position.
    ButtonBar().visibility = 0.5;
    PlaceButtonBar();
    // One button hovered and one disabled, so the image shows those looks beside the normal one.
    // Changing the fields is not enough: SetButtonAnimation has to run for each changed button.
    ButtonBar().buttons[BUTTON_MENU].state = 1;
    SetButtonAnimation(BUTTON_MENU);
    ButtonBar().buttons[BUTTON_QLOAD].enabled = false;
    SetButtonAnimation(BUTTON_QLOAD);

    IDirect3DDevice9* d = D3DApp::instance()->device;
    d->BeginScene();
    // An opaque background colour, so that blended edges of the frame and the buttons show up in
    // the comparison.
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF6080A0u, 1.0f, 0);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    DrawMessageFrame(255);
    DrawButtonBar(1.0f);
    d->EndScene();
    const auto image = platform::testing::d3d9_read_render_target(d);
    // Each scale has its own image. Comparing a double with == works here because the parameter is
    // the literal 1.0, not a computed value.
    const std::string name = GetParam() == 1.0 ? "button_bar_1.png" : "button_bar_1_5.png";
    dunvel::testing_support::expect_like_golden(image, name.c_str());
}

INSTANTIATE_TEST_SUITE_P(Scales, ButtonBarPixels, ::testing::Values(1.0, 1.5));

}  // namespace
