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

class shortcut_pixels : public camp_pixels_fixture {
protected:
    shortcut_pixels() : camp_pixels_fixture(kPixelTexts) {}
    void release() override {
        menu.reset();
        under.reset();
    }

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
