// Golden images of grid menus on a headless OpenGL device with the demo
// content's frame images: a 30 x 2 grid with row labels, a header row, its
// frame, the cursor, the vertical scroll bar, the arrows and a help balloon;
// and the stand-in system menu's yes/no box in front of its menu. Skips,
// saying why, where no headless OpenGL exists.
#include "app/frame/balloon.h"
#include "app/window/system_menu_standin.h"
#include "device/d3d_app.h"
#include "device/font.h"
#include "engine/graphic_services.h"
#include "platform/testing.h"
#include "support/data_folder.h"
#include "support/fake_input.h"
#include "support/golden_image.h"
#include "support/present_parameters.h"
#include "support/pixel_device.h"
#include "ui/draw_state.h"
#include "ui/frame_appearance.h"
#include "ui/grid_menu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using namespace dunvel;
using platform::testing::rgba_image;
using testing_support::expect_like_golden;


// Balloons from the shell's balloon at once, drawn by the registry.
struct balloon_services : menu2::registry_services_i {
    int32_t balloon_time() override { return 0; }
    // The last argument is ignored, and the position is narrowed from long to the 32-bit integers
    // that CBalloon::Create takes.
    CBalloon* create_balloon(const std::string& text, long x, long y, uint32_t style, int32_t) override {
        return CBalloon::Create(int32_t(x), int32_t(y), text.c_str(), style);
    }
    // The new flags are added with OR, so those the balloon already has stay set.
    void add_balloon_flags(CBalloon* balloon, uint32_t flags) override { balloon->flags |= flags; }
    void draw_balloon(CBalloon* balloon) override { balloon->Draw(); }
    void destroy_balloon(CBalloon* balloon) override { delete balloon; }
};

// Copies a rectangle row by row into a tightly packed image of four bytes per pixel. The rectangle
// must lie wholly inside the source, because the pointers are formed from the coordinates as
// given.
rgba_image crop(const rgba_image& from, int x, int y, int w, int h) {
    rgba_image out;
    out.width = w;
    out.height = h;
    for (int row = 0; row < h; ++row) {
        // For x 440, y 240 and a source 1280 wide, row 0 starts at byte (240 * 1280 + 440) * 4 =
        // 1230560. The casts make the product size_t before it can outgrow an int.
        const auto* start = from.pixels.data() + (size_t(y + row) * size_t(from.width) + size_t(x)) * 4;
        out.pixels.insert(out.pixels.end(), start, start + size_t(w) * 4);
    }
    return out;
}

class grid_menu_pixels : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping leaves SetUp here and the test body is not run, but GoogleTest still calls
        // TearDown, which therefore has to cope with a device that was never made.
        if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        platform::testing::use_null_d3d9(false);
        graphic_services::reset();
        ASSERT_TRUE(dunvel::testing_support::make_pixel_device(1280, 720, false));
        GdiPlusStartUp();
        menu2::CWidgets::GetInstance().reset_for_test();
        // The services in place before are kept so that TearDown can put them back.
        previous = menu2::set_registry_services(&services);
        const auto bmp = content.folder().path() / "bmp";
        std::filesystem::create_directories(bmp);
        const std::filesystem::path demo = std::filesystem::path(DV_FIXTURES) / ".." / ".." / "content" / "demo" / "bmp";
        for (const char* name : {"frame0", "frame1", "frame2", "frame3", "frame4", "frame5", "balloon"}) {
            // copy_file fails if the target exists, which relies on each test having a content
            // folder of its own.
            std::filesystem::copy_file(demo / (std::string(name) + ".png"), bmp / (std::string(name) + ".png"));
        }
        // Images left from an earlier test are dropped and the frame data is loaded again only
        // now, after the files have been copied into the content folder.
        menu2::ResetFrameImages();
        menu2::ReloadMainFrameData();
    }
    void TearDown() override {
        // No device means SetUp skipped or failed early, so there is nothing to take down.
        if (!D3DApp::instance()) return;
        app::standin_system_menu().close();
        menu2::CWidgets::GetInstance().reset_for_test();
        // The registry holds a pointer to a member of this fixture, which dies with the test, so
        // the earlier services must be back before then.
        menu2::set_registry_services(previous);
        menu2::ResetFrameImages();
        ReleaseAllFonts();
        GdiPlusShutDown();
        ResetFontCachesForTests();
        // The device goes after the images and fonts, which are released while it still exists.
        D3DApp::Destroy();
        graphic_services::reset();
    }
    static IDirect3DDevice9* d() { return D3DApp::instance()->device; }

    // One frame of the registry (no time passes: the cursor stays at its brightest).
    void frame() {
        menu2::CWidgets& r = menu2::CWidgets::GetInstance();
        r.UpdateAll(0.0);
        d()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF304050, 1.0f, 0);
        d()->BeginScene();
        {
            // The inner braces end this scope, and with it the drawing state, before EndScene.
            menu2::UiDrawStateScope scope(false);
            r.DrawAll();
        }
        d()->EndScene();
        menu2::frame_stamps_t& s = r.stamps();
        // A frame drawn at stamp 5 leaves previous at 5 and current at 6. If the increment wraps
        // to 0, current moves on to 1, so 0 is not used as the stamp of a following frame.
        s.previous = s.current;
        if (++s.current == 0) s.current = 1;
    }

    testsupport::data_folder content;
    dunvel::testing::fake_input_devices input;
    dunvel::testing::fake_shell shell;
    balloon_services services;
    menu2::registry_services_i* previous = nullptr;
};

TEST_F(grid_menu_pixels, ThirtyByTwoGridWithLabelsHeaderChromeCursorAndBalloon) {
    auto m = menu2::MakeSharedMenu({60.0f, 60.0f}, {360.0f, 190.0f});  // header and nine rows of 19
    m->SetFont(16, std::nanf(""));
    (void)m->SetColumnCount(2);
    (void)m->SetHeader(0, std::make_unique<menu2::CMenu2Item>(0, "Name", 0xFFFFE080, any::CAny()));
    (void)m->SetHeader(1, std::make_unique<menu2::CMenu2Item>(0, "Value", 0xFFFFE080, any::CAny()));
    // AddItem fills the column selected last, so each row selects -1 for its label, then 0 and 1
    // for its cells. The first row reads "1", "Item 1", "7" and the last "30", "Item 30", "210".
    for (int row = 0; row < 30; ++row) {
        m->SelectColumn(-1);
        m->AddItem(std::make_unique<menu2::CMenu2Item>(0, std::to_string(row + 1), 0xFFA0C0FF, any::CAny()));
        m->SelectColumn(0);
        auto name = std::make_unique<menu2::CMenu2Item>(0, "Item " + std::to_string(row + 1), any::CAny());
        name->text2 = "Help for item " + std::to_string(row + 1);
        m->AddItem(std::move(name));
        m->SelectColumn(1);
        auto value = std::make_unique<menu2::CMenu2Item>(0, std::to_string((row + 1) * 7), any::CAny());
        value->state = 0x20000;  // right-aligned
        m->AddItem(std::move(value));
    }
    m->SelectColumn(0);
    m->SetAllShadowColours();
    frame();
    m->group_active = true;
    m->OnGroupActive(true);
    m->OnFocus(true);
    (void)m->SetCursor({0, 12}, true);
    // The pointer rests on the cursor's cell: its help balloon comes up.
    const RECTF cell = m->GetCellRect({0, 12});
    // The cell is asked for after the cursor was set, because scrolling to row 12 moves it. With
    // rows 19 high, 8 down is near the middle of the cell.
    shell.mouse = {int(cell.left) + 20, int(cell.top) + 8};
    frame();
    frame();
    frame();
    // The pointer resting on the cell must not have moved the cursor away from it.
    EXPECT_EQ(m->cursor, (menu2::GridT{0, 12}));
    m->UpdateChrome();
    EXPECT_TRUE(m->bars[0].shown);
    // Nine rows fit, so a view holding row 12 starts at row 4 or later and ends at row 20 or
    // earlier. Of rows 0 to 29, some are then hidden at both ends.
    EXPECT_TRUE(m->arrows[0].shown && m->arrows[2].shown);
    EXPECT_TRUE(menu2::CWidgets::GetInstance().shown_balloon) << "the help balloon is up";
    expect_like_golden(crop(platform::testing::d3d9_read_render_target(d()), 0, 0, 560, 320), "grid_menu_30x2.png");
}

TEST_F(grid_menu_pixels, YesNoBoxInFrontOfTheStandInSystemMenu) {
    app::standin_system_menu_t& standin = app::standin_system_menu();
    // An empty callback takes the reports, so choosing an entry has no effect outside the test
    // through it.
    standin.report = [](const std::string&) {};
    ASSERT_TRUE(standin.toggle());
    frame();
    // One step down from the entry selected at opening, then a decision, must bring up the box.
    standin.menu->PerformInput(menu2::INPUT_DOWN, false, true);
    standin.menu->PerformInput(menu2::INPUT_DECIDE, false, true);
    ASSERT_NE(standin.box, nullptr);
    frame();
    frame();
    // The cut is centred on the 1280 x 720 target: 440 + 200 = 640 and 240 + 120 = 360.
    expect_like_golden(crop(platform::testing::d3d9_read_render_target(d()), 440, 240, 400, 240), "grid_menu_yes_no.png");
    standin.report = nullptr;
}

}  // namespace
