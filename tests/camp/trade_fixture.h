// What the shop, refining and storage list tests share: the item-menu
// fixture's units with goods of every trade kind added (a free good, a flag
// good of kind 5, a storage expansion of kind 7, a food and a non-food of
// the sweets skill), the texts of the trade, refine and storage menus, and
// a camp opened over a facility with the camp's own item actions.
#pragma once

#include "camp/facilities.h"
#include "camp/viewers/money_viewer.h"
#include "item_menus_fixture.h"

#include <string>
#include <vector>

namespace dunvel::camp::testing {

inline constexpr int32_t kFreeGood = 0x2000080, kFlagGood = 0x2000060, kExpansion = 0x2000070;
inline constexpr int32_t kFood = 0x2000090, kNotFood = 0x2000091;

inline const std::string kTradeUnits = std::string(kItemMenuUnits) +
    "0x2000080  0    2 10 0 0    9    1 0 0 0 0  0 0 0 0 11 1 0 0 0 0 0 0\n"
    "0x2000060  0    2 11 0 50   1    1 5 0x100000 0 0 0 0 0 0 12 1 0 0 0 0 0 0\n"
    "0x2000070  0    2 11 0 50   1    1 7 0x1000 0 0 0 0 0 0 13 1 0 0 0 0 0 0\n"
    "0x2000090  0    0x21000060 10 0 10 9 1 0 0 0 0 0 0 0 0 14 1 0 0 0 0 0 0\n"
    "0x2000091  0    3 10 0 10   9    1 0 0 0 0  0 0 0 0 15 1 0 0 0 0 0 0\n";

inline constexpr const char* kTradeTexts = R"json({
  "0": {"41": "Back", "42": "Refine", "43": "Buy", "44": "Sell", "45": "Entrust", "46": "Withdraw",
        "47": "Delivery", "49": "Organise", "50": "Receive all", "51": "Trade", "109": "Too rich",
        "110": "No money", "111": "No coins", "112": "No room", "113": "None left", "114": "At the top",
        "115": "%d units", "116": "Sell %d", "117": "+%d", "118": "%d for coins", "125": "Level",
        "126": "Lv %d", "127": "Empty", "129": "Price", "130": "Coins", "131": "Pays", "140": "%s %d/%d",
        "141": "%s %d/%d", "162": "Not a weapon", "165": "Sell it", "174": "Storage holds %d",
        "175": "All fits?", "176": "All received", "177": "Some fit?", "178": "Some received",
        "179": "Box empty", "180": "Nothing fits", "191": "%d of %d", "192": "Page %d of %d"},
  "1": {"33554434": "Potion", "33554436": "Stone", "33554448": "Sword", "33554560": "Gift",
        "33554528": "Charm", "33554544": "Shelf", "33554576": "Rice", "33554577": "Pebble"}
})json";

class trade_fixture : public item_menus_fixture {
protected:
    void SetUp() override {
        item_menus_fixture::SetUp();
        folder.write("btUnit", datatest::fld_file(kTradeUnits));
        folder.write("btText", datatest::document(kTradeTexts));
        // The sweets and summoning skills have rows of their own.
        folder.write("btSkill", datatest::fld_file(std::string(kItemMenuSkills) + "0x1000002c 0 0 0\n0x10050008 0 0 0\n"));
        info::unit_table().request_reload();
        info::skill_table().request_reload();
        btText::reset();
        btText::register_with_data();
        data::items_mut().limit = 20;
    }

    // Opens a camp for `place` over `io` (the camp's own when null).
    system_t* open_at(std::shared_ptr<facilitator_t> place, std::shared_ptr<io_t> io = nullptr) {
        camp_process().release_body();
        if (!io) io = make_camp_io();
        EXPECT_EQ(camp_process().launch([&] { return make_system(place, io); }), 1);
        return current_camp();
    }
    // The data rows of a list, in order.
    static std::vector<data_value_t> data_rows(itemlike_menu_t& list) {
        std::vector<data_value_t> out;
        list.widget->for_each_row([&](const any::CAny& v, menu2::CMenu2Item&, menu2::CMenu2Item*) {
            if (v.holds<data_value_t>()) out.push_back(*v.get<data_value_t>());
            return true;
        });
        return out;
    }
    // Decides the data row at `index` as the list's handler does.
    static int32_t decide_row(itemlike_menu_t& list, size_t index) {
        advance_info in;
        in.accept_input = 1;
        return data_rows(list).at(index).first->decide(list, nullptr, in, false);
    }
    static void choose_bool(menu_node_t& menu, bool value) {
        advance_info in;
        in.accept_input = 1;
        menu.decide(nullptr, any::CAny(value), in, false);
    }
};

}  // namespace dunvel::camp::testing
