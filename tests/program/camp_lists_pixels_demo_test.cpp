// The demo's shop and belongings as a player sees them, drawn on the headless
// OpenGL device through the program's hooks and the demo archive: the shop's
// purse stands labelled at the top right from the start, and a list's cursor
// bar covers its row from the name on.
#include "camp/camp_system.h"
#include "camp/facilities.h"
#include "camp/menus/itemlike_menu.h"
#include "camp/node.h"
#include "camp_demo_pixels.h"
#include "data/item_list.h"
#include "data/sections.h"

#include "camp/camp_pixels.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace camp_lists_pixels_demo_test {

using namespace dunvel;

constexpr int32_t kSword = 0x2000011, kScroll = 0x2000152, kWhetstone = 0x2000252, kHerb = 0x2000301,
                  kTonic = 0x2000302, kStone = 0x2000329;

class ProgramCampListsPixels : public programtest::camp_demo_pixels_fixture {
protected:
    void SetUp() override {
        camp_demo_pixels_fixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        saved_items = data::items().value;
        data::set_ivalue(3, 1000);  // the story's purse
    }
    void TearDown() override {
        if (D3DApp::instance()) data::items_mut() = saved_items;
        camp_demo_pixels_fixture::TearDown();
    }
    template <class Menu> static Menu* top() {
        auto& stack = camp::menu_focus_stack();
        return stack.empty() ? nullptr : dynamic_cast<Menu*>(stack.back().lock().get());
    }
    static void choose(int64_t command) {
        auto* commands = top<camp::menu_node_t>();
        ASSERT_NE(commands, nullptr);
        advance_info in;
        in.accept_input = 1;
        commands->decide(nullptr, any::CAny(command), in, false);
    }
    static void step(camp::system_t& system) {
        for (int i = 0; i < 4; ++i) {
            advance_info info;
            info.dt = 0.25;
            info.running = 1;
            system.advancers().advance_all(info);
        }
    }
    // The list's cursor onto data row `row` (0 is the list's first row).
    static void cursor_to(camp::itemlike_menu_t& list, int32_t row) {
        list.widget->pending_cursor_row = row;
        list.widget->notify_cursor();
        list.widget->apply_stored_view();
    }
    static data::item_t item(int32_t id) {
        data::item_t r(info::find_unitinf(id), 2);
        r.flags = (r.flags & ~0x18u) | 0x10u;
        if (!r.is_equipment()) r.count_or_owner = 1;
        return r;
    }

    data::item_list_t saved_items;
};

TEST_F(ProgramCampListsPixels, TheShopsGoodsWithThePurseAndTheBarOverTheHerbsRow) {
    ASSERT_NE(camp::start_process(camp::make_camp_io(), camp::make_shop(0, {kTonic, kHerb, kStone})), 0);
    choose(43);  // Buy
    auto* goods = top<camp::itemlike_menu_t>();
    ASSERT_NE(goods, nullptr);
    cursor_to(*goods, 1);
    camp::system_t* system = camp::current_camp();
    ASSERT_NE(system, nullptr);
    step(*system);
    camp::testing::expect_camp_frame_like_golden(*system, "demo_shop_goods_purse.png");
}

TEST_F(ProgramCampListsPixels, TheBelongingsWithTheBarOverTheScrollsRow) {
    data::items_mut().records = {item(kSword), item(kScroll), item(kWhetstone)};
    data::items_mut().limit = 15;
    ASSERT_NE(camp::start_process(camp::make_camp_io(), camp::make_camp(1)), 0);
    choose(33);  // Belongings
    auto* belongings = top<camp::itemlike_menu_t>();
    ASSERT_NE(belongings, nullptr);
    cursor_to(*belongings, 2);
    camp::system_t* system = camp::current_camp();
    ASSERT_NE(system, nullptr);
    step(*system);
    camp::testing::expect_camp_frame_like_golden(*system, "demo_belongings_bar.png");
}

}  // namespace camp_lists_pixels_demo_test
