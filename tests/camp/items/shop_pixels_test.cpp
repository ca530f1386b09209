// Golden image on a headless OpenGL device: the shop's goods list with the
// count menu of a purchase open beside it and the money caption previewing
// the price of the count under the cursor, drawn as the camp draws its menus
// (the core's draw walk, then the toolkit registry), at half the design
// size. Skips, saying why, where no headless OpenGL exists.
#include "camp/camp_system.h"
#include "camp/facilities.h"
#include "camp/menus/itemlike_menu.h"
#include "camp/node.h"
#include "camp/items/shop_menus.h"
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
#include "trade_fixture.h"

#include "camp_pixels.h"

#include <gtest/gtest.h>

namespace dunvel::camp::testing {
namespace shop_pixels_test {

class shop_pixels : public camp_pixels_fixture {
protected:
    shop_pixels() : camp_pixels_fixture(kTradeTexts) {}
    void write_tables() override {
        folder.write("btUnit", datatest::fld_file(kTradeUnits));
        info::unit_table().request_reload();
    }
    void release() override {
        menu_focus_stack().clear();
        counts.reset();
        list.reset();
        camp_process().release_body();
    }
    void forget_data() override { info::unit_table().request_reload(); }

    std::shared_ptr<itemlike_menu_t> list;
    std::shared_ptr<node_t> counts;
};

TEST_F(shop_pixels, GoodsWithTheCountMenuOfAPurchaseAndTheMoneyPreview) {
    data::items_mut().limit = 20;
    data::items_mut().records = {};
    data::set_ivalue(3, 450);
    // The running camp's money viewer shows in the camp's caption strip.
    ASSERT_EQ(camp_process().launch([] { return make_system(make_shop(0, {kPotion, kSword, kFreeGood}), make_camp_io()); }),
              1);
    system_t* system = current_camp();
    ASSERT_NE(system, nullptr);
    list = make_itemlike_menu(*system, {}, std::make_unique<sell_menu_t::plugin_t>(system, 0));
    ASSERT_TRUE(list && list->widget);
    // The potion's count menu: four units fit the money, the cursor starts on one.
    std::vector<data_value_t> rows;
    list->widget->for_each_row([&](const any::CAny& v, menu2::CMenu2Item&, menu2::CMenu2Item*) {
        if (v.holds<data_value_t>()) rows.push_back(*v.get<data_value_t>());
        return true;
    });
    ASSERT_FALSE(rows.empty());
    advance_info in;
    in.accept_input = 1;
    (void)rows.front().first->decide(*list, nullptr, in, false);
    ASSERT_FALSE(menu_focus_stack().empty());
    counts = menu_focus_stack().back().lock();
    auto* count_menu = dynamic_cast<sell_menu_t*>(counts.get());
    ASSERT_NE(count_menu, nullptr);
    ASSERT_NE(count_menu->widget, nullptr);
    // The captions follow the viewer's preview at the next advance.
    for (int frame = 0; frame < 3; ++frame) {
        advance_info step;
        step.dt = 1.0 / 60.0;
        step.running = 1;
        system->advancers().advance_all(step);
    }

    expect_camp_frame_like_golden(*system, "camp_shop_goods_count.png");
}

}  // namespace shop_pixels_test
}  // namespace dunvel::camp::testing
