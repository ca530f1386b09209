// Golden image on a headless OpenGL device: the distribute grid for a valet
// with pending youkon in two slots, its counters and grey cells, drawn as the
// camp draws its menus (the core's draw walk, then the toolkit registry), at
// half the design size. Skips, saying why, where no headless OpenGL exists.
#include "camp/camp_system.h"
#include "camp/valets/distribute_menu.h"
#include "camp/node.h"
#include "data/bt_config.h"
#include "data/bt_text.h"
#include "data/data_test_util.h"
#include "data/game_data.h"
#include "data/sections.h"
#include "data/text_source.h"
#include "data/valets.h"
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
namespace distribute_pixels_test {

inline constexpr int32_t kValet = 0x21200001;

inline constexpr const char* kPixelTexts = R"json({
  "0": {"9": "+5", "12": "-5", "41": "Back", "55": "Decide", "197": "Body", "198": "Mind", "199": "Soul"},
  "1": {"555745281": "Kite"}
})json";

class distribute_pixels : public camp_pixels_fixture {
protected:
    distribute_pixels() : camp_pixels_fixture(kPixelTexts) {}
    void release() override {
        grid.reset();
        under.reset();
    }
    void forget_data() override { data::valets_mut().clear(); }

    std::shared_ptr<under_menu_t> under;
    std::shared_ptr<distribute_menu_t> grid;
};

TEST_F(distribute_pixels, PendingYoukonWithCountersAndGreyCells) {
    data::valet_t& record = data::valets_mut()[kValet];
    record.id = kValet;
    record.youkon = {0, 10, 0, 0};
    data::set_ivalue(4, 15);
    system = make_system(std::make_shared<quiet_facility_t>(), make_camp_io());
    ASSERT_TRUE(system);
    under = pre_shared::make_self<under_menu_t>(*system, node_t::lineage_t{});
    grid = make_distribute_menu(*system, *under, kValet);
    ASSERT_TRUE(grid && grid->widget);
    grid->pending = {0, 5, 10, 0};
    grid->update_counters(true);

    expect_camp_frame_like_golden(*system, "camp_distribute_grid.png");
}

}  // namespace distribute_pixels_test
}  // namespace dunvel::camp::testing
