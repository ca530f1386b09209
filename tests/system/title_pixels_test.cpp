// Golden images on a headless OpenGL device, from the demo's own archive: the
// demo title with "NEW GAME" hovered (glowing) over the shadowed logo and
// buttons, a staff-roll frame on black with its pinned logo half faded in,
// and the roll's last frame with its closing lines centred. Skips, saying
// why, where no headless OpenGL exists.
#include "app/start/startup.h"
#include "device/d3d_app.h"
#include "device/font.h"
#include "device/texture_file_cache.h"
#include "engine/graphic_services.h"
#include "engine/path.h"
#include "support/demo_archive.h"
#include "support/golden_image.h"
#include "support/pixel_device.h"
#include "system/staffroll.h"
#include "system/title_data.h"
#include "system/title_process.h"

#include <gtest/gtest.h>

#include <utility>

namespace title_pixels_test {

uint32_t g_now = 0;
std::optional<uint32_t> fake_clock() { return g_now; }

class TitlePixels : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        program_ = GetModuleDirectory();
        const std::string demo = std::string(DV_BINARY_DIR) + "/demo";
        platform::set_program_folder(std::u16string(demo.begin(), demo.end()));
        ResetPathTables();
        RegisterPathTables(u"Maker\\trelvash");
        ASSERT_TRUE(dunvel::testing_support::mount_demo_archive());
        platform::testing::use_null_d3d9(false);
        dunvel::graphic_services::reset();
        ASSERT_TRUE(dunvel::testing_support::make_pixel_device(640, 360, false));
        GdiPlusStartUp();
        app_ = dunvel::startup::AppState();
        dunvel::startup::AppState().content_scale = 0.5;
        dunvel::startup::AppState().content_rect = RECT{0, 0, 640, 360};
        ResetTitleState();
        ResetTitleData();
    }
    void TearDown() override {
        if (!program_.empty()) {
            ResetArchives();
            ResetPathTables();
            platform::set_program_folder(program_);
        }
        if (!D3DApp::instance()) return;
        ResetStaffrollState();
        ResetTitleState();
        ResetTitleData();
        ReleaseAllFonts();
        GdiPlusShutDown();
        ResetFontCachesForTests();
        D3DApp::Destroy();
        TextureFileCache::Clear();
        dunvel::graphic_services::reset();
        dunvel::startup::AppState() = app_;
    }
    static IDirect3DDevice9* device() { return D3DApp::instance()->device; }

    dunvel::startup::app_state_t app_;
    std::u16string program_;
};

TEST_F(TitlePixels, TheDemoTitleWithAHoveredGlowingButton) {
    InitTitle();
    BeginAddTitleItem();
    ASSERT_TRUE(LoadTitleItem("title_items", "title_tracks"));
    EndAddTitleItem();
    title_manager_t& m = *TitleManager();
    ASSERT_EQ(m.items.size(), 5u);  // the logo, two buttons, the gallery's label, the page turner
    for (auto& item : m.items)
        for (title_track_t& t : item->tracks) t.duration = 0.0f;  // every track over
    m.hovered = 1;
    m.hover_time = 0.0;
    // What the frame before left in the back buffer (a pointer, a menu): the
    // title starts from black, so none of it shows between the items.
    device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFB0B8C8u, 1.0f, 0);
    device()->BeginScene();
    m.draw();
    device()->EndScene();
    const auto frame = platform::testing::d3d9_read_render_target(device());
    for (const auto& [x, y] : {std::pair{2u, 2u}, std::pair{frame.width - 3, frame.height - 3}}) {
        const uint8_t* p = &frame.pixels[(size_t(y) * frame.width + x) * 4];
        EXPECT_EQ(p[0] + p[1] + p[2], 0) << "left over at " << x << ", " << y;
    }
    dunvel::testing_support::expect_like_golden(frame, "title_hover.png");
}

TEST_F(TitlePixels, AStaffRollFrameWithItsPinnedLogoHalfFaded) {
    g_now = 1000;
    SetStaffrollClock(&fake_clock);
    ASSERT_TRUE(BeginStaffroll("staffroll", true));
    g_now += 750;  // half of the logo's 1.5 s fade-in
    device()->BeginScene();
    (void)StaffrollState().process->Draw();
    device()->EndScene();
    dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(device()),
                                                "staffroll_pinned.png");
}

// The roll's last frame, where it holds: the credits with the closing lines
// centred below them; the screen's outer tenth on either side stays black.
TEST_F(TitlePixels, AStaffRollFrameWithItsClosingLinesInsideTheScreen) {
    g_now = 1000;
    SetStaffrollClock(&fake_clock);
    ASSERT_TRUE(BeginStaffroll("staffroll", true));
    g_now += 40000;  // past the roll's end
    device()->BeginScene();
    (void)StaffrollState().process->Draw();
    device()->EndScene();
    const auto frame = platform::testing::d3d9_read_render_target(device());
    size_t lit = 0, at_edges = 0;
    for (unsigned y = 0; y < frame.height; ++y)
        for (unsigned x = 0; x < frame.width; ++x) {
            const uint8_t* p = &frame.pixels[(size_t(y) * frame.width + x) * 4];
            if (p[0] + p[1] + p[2] < 3 * 128) continue;
            ++lit;
            if (x < frame.width / 10 || x >= frame.width - frame.width / 10) ++at_edges;
        }
    EXPECT_GT(lit, 0u) << "the closing lines are on screen";
    EXPECT_EQ(at_edges, 0u) << "no line runs to the screen's edge";
    dunvel::testing_support::expect_like_golden(frame, "staffroll_closing.png");
}

}  // namespace title_pixels_test
