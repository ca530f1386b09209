// A message page drawn by the headless device and read back: both windows
// with a speaker's name, a face and ruby, at display scales 1 and 1.5,
// against golden images. Skips where no headless OpenGL context can be made.
#include "pixel_scene.h"

#include "app/settings.h"
#include "device/d3d_app.h"
#include "device/d3d_helpers.h"
#include "engine/string.h"
#include "platform/testing.h"
#include "script/message/message_layout.h"
#include "script/message/message_services.h"
#include "script/message/message_window.h"
#include "script/message/page_commands.h"
#include "script/host/system_flags.h"
#include "support/golden_image.h"
#include "support/pixel_device.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string sj(std::u16string_view text) { return std::string(dunvel::to_engine(text).c_str()); }

// A round face on a transparent ground, `w` x `h`.
platform::testing::rgba_image face_picture(unsigned w, unsigned h, uint32_t rgb) {
    platform::testing::rgba_image image{w, h, std::vector<uint8_t>(size_t{w} * h * 4, 0)};
    const double cx = w / 2.0, cy = h / 2.0, r = std::min(w, h) * 0.45;
    for (unsigned y = 0; y < h; ++y) {
        for (unsigned x = 0; x < w; ++x) {
            const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            if (d > r) continue;
            uint8_t* p = &image.pixels[(size_t{y} * w + x) * 4];
            const bool eye = std::hypot(x + 0.5 - cx + r * 0.35, y + 0.5 - cy + r * 0.2) < r * 0.12 ||
                             std::hypot(x + 0.5 - cx - r * 0.35, y + 0.5 - cy + r * 0.2) < r * 0.12;
            const uint32_t c = eye ? 0x202020u : rgb;
            p[0] = uint8_t(c >> 16);
            p[1] = uint8_t(c >> 8);
            p[2] = uint8_t(c);
            p[3] = 255;
        }
    }
    return image;
}

class MessagePixels : public scripttest::pixel_scene_test {
protected:
    void SetUp() override {
        if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        std::filesystem::create_directories(root_.path() / "program/bmp/face");
        ASSERT_TRUE(platform::testing::save_png((root_.path() / "program/bmp/face/ann.png").string(),
                                                face_picture(96, 128, 0xE0B090)));
        ASSERT_TRUE(platform::testing::save_png((root_.path() / "program/bmp/face/bo.png").string(),
                                                face_picture(96, 128, 0x90B0E0)));
        ASSERT_TRUE(open_scene(root_.wide("program")));
        dunvel::settings::ResetSettings();
        dunvel::settings::Settings().TextSpeed = 12;
        ResetSystemFlags();
        ResetMessageWindows(true);
    }
    void TearDown() override {
        ResetMessageWindows(true);
        ResetSystemFlags();
        close_scene();
    }

    // One page in window `window`: the name line, then each line of text.
    static void page(int window, const char* face, bool face_right, const std::string& name,
                     const std::vector<std::string>& lines) {
        StoreSystemFlagWord(MsgUpper, window);
        StoreSystemFlagWord(FaceRight, face_right ? 1 : 0);
        message_services::neighbours().CreateMessageFont();
        ASSERT_TRUE(BeginMessageTextTarget());
        SetMessageFace(face);
        int32_t first = 1;
        int32_t count = 0;
        (void)LayoutMessageLine(name.c_str(), "", &count, nullptr, &first, true, nullptr, true);
        first = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            count = 0;
            while (count < static_cast<int32_t>(lines[i].size()))
                (void)LayoutMessageLine(nullptr, lines[i], &count, nullptr, &first, false, nullptr, i == 0);
        }
        ShowMessageWindowNow();
    }

    testsupport::temp_folder root_;
};

TEST_P(MessagePixels, PageWithNameFaceAndRubyInBothWindows) {
    IDirect3DDevice9* d = D3DApp::instance()->device;
    d->BeginScene();
    page(1, "bo", true, "Bo", {sj(u"「{灯/あかり}が見えるか？」")});
    page(0, "ann", false, "Ann",
         {sj(u"{峠/とうげ}の{向/む}こうに、{小/ちい}さな[ffc040]{灯/ひ}[]がひとつ。"), sj(u"あれが{宿/やど}だ。")});
    ASSERT_EQ(D3D_SetRenderTarget(nullptr), S_OK);
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF406080u, 1.0f, 0);
    for (D3DPlane* p : D3DPlane::List())
        if (p->update) (void)p->Update(0.0);
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_ZENABLE, FALSE);
    DrawMessageWindows();
    d->EndScene();
    const auto image = platform::testing::d3d9_read_render_target(d);
    EXPECT_NE(MessageWindowRecord(0).face_plane, nullptr);
    EXPECT_NE(MessageWindowRecord(1).face_plane, nullptr);
    dunvel::testing_support::expect_like_golden(
        image, GetParam() == 1.0 ? "message_page_scale1.png" : "message_page_scale1_5.png");
}

// The windows drawn on a cleared back buffer and read back.
platform::testing::rgba_image drawn_windows() {
    IDirect3DDevice9* d = D3DApp::instance()->device;
    d->BeginScene();
    EXPECT_EQ(D3D_SetRenderTarget(nullptr), S_OK);
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF406080u, 1.0f, 0);
    for (D3DPlane* p : D3DPlane::List())
        if (p->update) (void)p->Update(0.0);
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_ZENABLE, FALSE);
    DrawMessageWindows();
    d->EndScene();
    return platform::testing::d3d9_read_render_target(d);
}

// The page command's way (the speaker named, the line queued, the queue
// output) draws what the name line and the text lines laid out by hand do:
// the name stays beside the text that follows it.
TEST_P(MessagePixels, TheQueuedPageKeepsTheSpeakersName) {
    const std::string line = sj(u"あれが{宿/やど}だ。");
    page(0, "ann", false, "Ann", {line});
    const platform::testing::rgba_image by_hand = drawn_windows();
    ResetMessageWindows(true);

    StoreSystemFlagWord(MsgUpper, 0);
    StoreSystemFlagWord(FaceRight, 0);
    message_services::neighbours().CreateMessageFont();
    ASSERT_TRUE(BeginMessageTextTarget());
    SetSpeakerName("Ann");
    SetMessageFace("ann");
    MessageWindowRecord(0).lines.push_back(line);
    FlushQueuedText();
    ShowMessageWindowNow();
    const platform::testing::rgba_image queued = drawn_windows();
    ASSERT_EQ(queued.pixels.size(), by_hand.pixels.size());
    size_t off = 0;
    for (size_t i = 0; i < queued.pixels.size(); ++i) off += std::abs(int(queued.pixels[i]) - int(by_hand.pixels[i])) > 3;
    EXPECT_EQ(off, 0u);
}

// The text planes are put on the screen only around what was drawn into the
// text texture: the same picture as the whole planes give, still and in the
// middle of a fade (filtered, shifted by a fraction of a pixel), for a
// fraction of the filling.
TEST_P(MessagePixels, TheTextPlanesFillOnlyAroundTheText) {
    page(1, "bo", true, "Bo", {sj(u"「{灯/あかり}が見えるか？」")});
    page(0, "ann", false, "Ann", {sj(u"あれが{宿/やど}だ。")});
    for (const float fade : {0.0f, 0.07f}) {
        MessageText().fade_timer = fade;
        platform::testing::d3d9_count_fills(true);
        (void)platform::testing::d3d9_take_fill_counts();
        const platform::testing::rgba_image cut = drawn_windows();
        const platform::testing::d3d9_fill_counts cut_fills = platform::testing::d3d9_take_fill_counts();
        // As though the texture's contents were not known: the whole planes.
        for (int i = 0; i < 2; ++i) MessageWindowRecord(i).text_ink_known = false;
        const platform::testing::rgba_image whole = drawn_windows();
        const platform::testing::d3d9_fill_counts whole_fills = platform::testing::d3d9_take_fill_counts();
        platform::testing::d3d9_count_fills(false);
        ASSERT_EQ(cut.pixels.size(), whole.pixels.size());
        size_t off = 0;
        for (size_t i = 0; i < cut.pixels.size(); ++i) off += cut.pixels[i] != whole.pixels[i];
        EXPECT_EQ(off, 0u) << "fade " << fade;
        // Three planes of more than a quarter of the screen each, whole.
        EXPECT_LT(cut_fills.screens + 0.4, whole_fills.screens) << "fade " << fade;
        // The next page's lines fill the texture again from a known black.
        for (int i = 0; i < 2; ++i) {
            StoreSystemFlagWord(MsgUpper, i);
            ClearMessageText(MessageWindowRecord(i));
        }
        page(1, "bo", true, "Bo", {sj(u"「{灯/あかり}が見えるか？」")});
        page(0, "ann", false, "Ann", {sj(u"あれが{宿/やど}だ。")});
    }
    MessageText().fade_timer = 0.0f;
}

INSTANTIATE_TEST_SUITE_P(Scales, MessagePixels, ::testing::Values(1.0, 1.5));

}  // namespace
