// Golden image on a headless OpenGL device: the shortcut register menu over
// a list, with the shortcut viewer beside it previewing the registration of
// a potion on slot 3 while slot 1 holds a stone, drawn as the camp draws its
// menus (the core's draw walk, then the toolkit registry), at half the
// design size. Skips, saying why, where no headless OpenGL exists.
#include "camp/camp_system.h"
#include "camp/node.h"
#include "camp/skills/shortcut_register.h"
#include "data/bt_config.h"
#include "data/bt_text.h"
#include "data/data_test_util.h"
#include "data/game_data.h"
#include "data/sections.h"
#include "data/text_source.h"
#include "device/d3d_app.h"
#include "device/font.h"
#include "engine/graphic_services.h"
#include "engine/pre_shared.h"
#include "platform/testing.h"
#include "support/data_folder.h"
#include "support/golden_image.h"
#include "support/pixel_device.h"
#include "ui/frame_appearance.h"
#include "ui/registry.h"
#include "ui/widget.h"

#include "camp_pixels.h"

#include <gtest/gtest.h>

namespace dunvel::camp::testing {
namespace shortcut_pixels_test {

inline constexpr const char* kPixelTexts = R"json({
  "0": {"41": "Back", "76": "Set for %s", "77": "Clear for %s", "102": "-----", "189": "Shortcuts"},
  "1": {"10": "Aki", "33554434": "Potion", "33554436": "Stone"}
})json";

class quiet_facility_t final : public facilitator_t {
public:
    void make_status_viewer(std::shared_ptr<status_view_t>&, system_t&) override {}
    void make_money_viewer(std::shared_ptr<void>&, system_t&) override {}
    void make_balloon_viewer(std::shared_ptr<balloon_view_t>&, system_t&) override {}
    void open(system_t&) override {}
};

class under_menu_t final : public menu_node_t {
public:
    using menu_node_t::menu_node_t;
    void rebuild() override {}
    void decide(const menu2::CMenu2Item*, const any::CAny&, advance_info&, bool) override {}
};

class shortcut_pixels : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        platform::testing::use_null_d3d9(false);
        graphic_services::reset();
        ASSERT_TRUE(testing_support::make_pixel_device(640, 360, false));
        GdiPlusStartUp();
        menu2::CWidgets::GetInstance().reset_for_test();
        D3DApp::instance()->device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        D3DApp::instance()->device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        folder.write("btText", datatest::document(kPixelTexts));
        btText::reset();
        btConfig::unload();
        btText::register_with_data();
        data::reset_game_data();
    }
    void TearDown() override {
        if (!D3DApp::instance()) return;
        menu.reset();
        under.reset();
        if (system) suicider::clear(system->keep_alive());
        system.reset();
        menu2::CWidgets::GetInstance().reset_for_test();
        data::reset_game_data();
        (void)data::set_text_source(nullptr);
        btText::reset();
        ReleaseAllFonts();
        GdiPlusShutDown();
        ResetFontCachesForTests();
        menu2::ResetFrameImages();
        D3DApp::Destroy();
        graphic_services::reset();
    }

    testsupport::data_folder folder;
    std::shared_ptr<system_t> system;
    std::shared_ptr<under_menu_t> under;
    std::shared_ptr<register_shortcut_menu_t> menu;
};

TEST_F(shortcut_pixels, RegisterMenuWithTheViewerPreviewingARegistration) {
    ASSERT_TRUE(set_shortcut_slot(0, {0x2000004, 0}));
    system = make_system(std::make_shared<quiet_facility_t>(), make_camp_io());
    ASSERT_TRUE(system);
    under = pre_shared::make_self<under_menu_t>(*system, node_t::lineage_t{});
    menu = open_register_shortcut_menu(*under, 2, {0x2000002, 0});
    ASSERT_TRUE(menu && menu->widget && menu->viewer);
    menu->widget->apply_stored_view();
    menu->widget->notify_cursor();

    expect_camp_frame_like_golden(*system, "camp_shortcut_register.png");
}

}  // namespace shortcut_pixels_test
}  // namespace dunvel::camp::testing
