// Golden images on a headless OpenGL device, with the demo content's menu
// pictures: the save menu's first page with three used slots, the load menu
// while a used slot is dragged over an empty one, and the system menu. Skips,
// saying why, where no headless OpenGL exists.
#include "save_flow_fixture.h"

#include "device/d3d_app.h"
#include "device/font.h"
#include "device/texture_file_cache.h"
#include "engine/graphic_services.h"
#include "script/host/system_flags.h"
#include "support/demo_archive.h"
#include "support/golden_image.h"
#include "support/pixel_device.h"
#include "system/save_load_menu.h"
#include "system/system_menu.h"
#include "ui/frame_appearance.h"
#include "ui/registry.h"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace savetest {
namespace save_menu_pixels_test {

using dunvel::system_menu::make_save_load_menu;
using dunvel::system_menu::save_load_menu_t;

class SaveMenuPixels : public SaveFlowTest {
protected:
    void SetUp() override {
        SaveFlowTest::SetUp();
        // The dates drawn are local times: the same on every machine in UTC.
        const char* tz = std::getenv("TZ");
        tz_ = tz ? std::optional<std::string>(tz) : std::nullopt;
        setenv("TZ", "UTC", 1);
        tzset();
        if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        ASSERT_TRUE(dunvel::testing_support::mount_demo_archive());
        platform::testing::use_null_d3d9(false);
        dunvel::graphic_services::reset();
        ASSERT_TRUE(dunvel::testing_support::make_pixel_device(1280, 720, false));
        GdiPlusStartUp();
        run_story();
        for (int32_t flag : {LoadEnable, SaveEnable}) StoreSystemFlagWord(flag, 1);
        // Three used slots at fixed times, so that the dates drawn never change.
        record(0, "Quick", 600);
        record(3, "The road", 1800);
        record(6, "The hall below", 3600);
    }
    void TearDown() override {
        for (int32_t flag : {LoadEnable, SaveEnable}) StoreSystemFlagWord(flag, 0);
        dunvel::system_menu::dismiss_toplevel_menus();
        if (D3DApp::instance()) {
            ReleaseAllFonts();
            GdiPlusShutDown();
            ResetFontCachesForTests();
            // The toolkit's frame pictures outlive the menus; they must go
            // before the device frees its textures.
            menu2::ResetFrameImages();
            D3DApp::Destroy();
            TextureFileCache::Clear();
            dunvel::graphic_services::reset();
        }
        ResetArchives();
        if (tz_) setenv("TZ", tz_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
        SaveFlowTest::TearDown();
    }
    static void record(int slot, const char* title, uint32_t seconds) {
        // The list stands as a scan of the slot files would have left it.
        scan_save_slots(false);
        save_slot_t& r = SaveSlots()[size_t(slot)];
        r.used = true;
        set_field_text(r.header.title, title);
        const uint64_t ticks = 0x01dd000000000000ull + uint64_t(seconds) * 10000000u;
        r.saved_at = {DWORD(ticks), DWORD(ticks >> 32)};
    }
    std::shared_ptr<save_load_menu_t> open(int mode) {
        auto menu = make_save_load_menu(true, false, mode, false, -1, 0);
        menu->build(nullptr);
        dunvel::system_menu::push_toplevel_menu(menu);
        return menu;
    }
    // The open menus over a plain backdrop, as the frame draws them.
    static platform::testing::rgba_image drawn() {
        IDirect3DDevice9* d = D3DApp::instance()->device;
        d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF405060u, 1.0f, 0);
        d->BeginScene();
        menu2::CWidgets::GetInstance().DrawAll();
        d->EndScene();
        return platform::testing::d3d9_read_render_target(d);
    }
    std::optional<std::string> tz_;

    std::pair<float, float> centre(const save_load_menu_t& menu, int column, int row) const {
        const auto& m = menu.metrics();
        return {m.grid_x + (float(column) + 0.5f) * float(m.cell_width),
                m.grid_y + (float(row) + 0.5f) * float(m.cell_height)};
    }
};

// One device for the three images: the toolkit keeps its frame pictures for
// the device that loaded them.
TEST_F(SaveMenuPixels, SaveMenuLoadMenuWithADraggedCellAndSystemMenu) {
    (void)open(1);
    dunvel::testing_support::expect_like_golden(drawn(), "save_menu_three_slots.png");
    dunvel::system_menu::dismiss_toplevel_menus();

    auto menu = open(0);
    const auto [x0, y0] = centre(*menu, 0, 3);
    const auto [x1, y1] = centre(*menu, 1, 2);
    menu->drag_press(x0, y0);
    menu->drag_move(x0 + 20.0f, y0 + 10.0f, false, false);
    menu->drag_move(x1, y1, false, false);
    ASSERT_EQ(menu->dragged_slot(), 3);
    EXPECT_EQ(menu->action_state(), 5) << "a Normal save dragged moves";
    dunvel::testing_support::expect_like_golden(drawn(), "load_menu_dragged_cell.png");
    menu.reset();
    dunvel::system_menu::dismiss_toplevel_menus();

    dunvel::system_menu::push_toplevel_menu(std::make_shared<dunvel::system_menu::system_menu_t>());
    dunvel::testing_support::expect_like_golden(drawn(), "system_menu.png");
}

}  // namespace save_menu_pixels_test
}  // namespace savetest
