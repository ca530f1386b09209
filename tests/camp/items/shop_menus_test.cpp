// The shop's lists and count menus: how many units a purchase or a sale
// offers (money, room in free slots and partial stacks, the money cap,
// equipment's confirmation), a sale that runs over several stacks, the
// one-time goods bought through the goods list, the Ctrl start on the
// largest count, and where the lists open.
#include "camp/items/shop_menus.h"
#include "camp/menus/factories.h"

#include "data/shop_tables.h"
#include "trade_fixture.h"

#include <gtest/gtest.h>

namespace dunvel::camp::testing {
namespace shop_menus_test {

class ShopMenus : public trade_fixture {
protected:
    void SetUp() override {
        trade_fixture::SetUp();
        shop = make_shop(0, {kPotion, kSword, kFreeGood});
    }
    system_t* open_shop(int32_t money) {
        data::set_ivalue(3, money);
        return open_at(shop);
    }
    // The count menu of a purchase of `good` at `price`.
    std::shared_ptr<sell_menu_t> buying(int32_t good, int32_t price) {
        system_t* camp = current_camp();
        const sell_menu_t::data_t row(camp, record(good), price);
        return pre_shared::make_self<sell_menu_t>(*camp, node_t::lineage_t{}, row);
    }
    // The count menu of a sale of the belongings' stack at `index`.
    std::shared_ptr<buy_menu_t> selling(int32_t index) {
        buy_menu_t::plugin_t columns(current_camp());
        const auto row = columns.make_row(data::items().value.records.at(size_t(index)), index);
        return pre_shared::make_self<buy_menu_t>(*current_camp(), node_t::lineage_t{},
                                                 static_cast<const buy_menu_t::data_t&>(*row));
    }
    static int32_t money() { return data::ivalue(3); }

    std::shared_ptr<shop_t> shop;
};

TEST_F(ShopMenus, APurchaseOffersWhatMoneyAndRoomAllow) {
    struct Case {
        const char* what;
        int32_t good, price, money, limit;
        std::vector<std::string> rows;
    };
    const std::vector<std::string> twenty = [] {
        std::vector<std::string> r;
        for (int n = 20; n >= 1; --n) r.push_back(std::to_string(n) + " units");
        r.push_back("Back");
        return r;
    }();
    const Case cases[] = {
        {"money for exactly three", kPotion, -100, 300, 20, {"3 units", "2 units", "1 units", "Back"}},
        {"less than one unit", kPotion, -100, 99, 20, {"No money"}},
        {"a free good once", kFreeGood, 0, 0, 20, {"1 units", "Back"}},
        {"free slots times the stack plus the partial stack", kPotion, -1, 1000000, 3, twenty},
        {"no room at all", kSword, -1000, 5000, 1, {"No room"}},
    };
    for (const Case& c : cases) {
        // Two slots free and a potion stack of 7 (2 more fit): 2 x 9 + 2 = 20.
        set_belongings({record(kPotion, 7)});
        data::items_mut().limit = c.limit;
        open_shop(c.money);
        auto menu = buying(c.good, c.price);
        ASSERT_TRUE(menu && menu->widget) << c.what;
        EXPECT_EQ(row_texts(*menu->widget), c.rows) << c.what;
    }
}

TEST_F(ShopMenus, BuyingAddsUnitsPaysAndMarksTheShop) {
    set_belongings({});
    open_shop(1000);
    auto list = make_itemlike_menu(*current_camp(), {}, std::make_unique<sell_menu_t::plugin_t>(current_camp(), 0));
    ASSERT_TRUE(list && list->widget);
    // The free good is listed but cannot be chosen; prices show as positive numbers.
    const auto rows = data_rows(*list);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].first->value_text()->str(), "    0    100");
    EXPECT_EQ((std::vector<bool>{rows[0].second, rows[1].second, rows[2].second}),
              (std::vector<bool>{true, true, false}));
    sound.played.clear();
    EXPECT_EQ(decide_row(*list, 0), 0);
    EXPECT_EQ(sound.played, std::vector<std::string>{"se001"});
    auto* counts = top_menu<sell_menu_t>();
    ASSERT_NE(counts, nullptr);
    sound.played.clear();
    choose(*counts, 4);
    EXPECT_EQ(money(), 600);
    ASSERT_EQ(data::items().value.records.size(), 1u);
    EXPECT_EQ(data::items().value.records[0].count_or_owner, 4);
    EXPECT_EQ(shop->sold, 1);
    EXPECT_EQ(sound.played, std::vector<std::string>{"se087"});
}

// The one-time goods as the player meets them, through the goods list: a
// kind-5 good sets its own flag and is not sold again; the shop's progress
// good (the storage expansion) costs the price of the next step, sets that
// step's bit and leaves the list at the shop's last step.
TEST_F(ShopMenus, OneTimeGoodsAreSoldOncePerFlagThroughTheGoodsList) {
    constexpr int32_t kProgressGood = 0x080200FF;
    // The table's own flag mask of the progress good is the first step's bit.
    folder.write("btUnit", datatest::fld_file(kTradeUnits +
                                              "0x080200FF 0 2 11 0 0 1 1 7 0x1000 0 0 0 0 0 0 16 1 0 0 0 0 0 0\n"));
    folder.write("btExpansion", datatest::fld_file("price:i32\n100\n200\n300\n"));
    info::unit_table().request_reload();
    info::expansion_table().request_reload();
    set_belongings({});
    data::set_ivalue(17, 0);
    data::strage_mut().limit = 30;
    // Numbers with 0xFF in the top byte give the progress limit: two steps.
    shop = make_shop(0, {kFlagGood, -2});
    open_shop(2000);

    // Opens the goods list and answers its row of `good` (null when not listed).
    std::shared_ptr<itemlike_menu_t> list;
    const auto row_of = [&](int32_t good) -> const itemlike_data_t* {
        list = make_itemlike_menu(*current_camp(), {}, std::make_unique<sell_menu_t::plugin_t>(current_camp(), 0));
        if (!list || !list->widget) return nullptr;
        for (const data_value_t& row : data_rows(*list))
            if (static_cast<const item_data_t&>(*row.first).item.id == good) return row.first.get();
        return nullptr;
    };
    // Opens the count menu of the good's row as the row's decide does, and
    // asks it for three units: the count menu's rows before the choice.
    const auto buy_one = [&](int32_t good) -> std::vector<std::string> {
        const itemlike_data_t* row = row_of(good);
        if (!row) return {"not listed"};
        const std::shared_ptr<sell_menu_t> counts = make_sell_menu(*current_camp(), list->lineage, *row);
        if (!counts || !counts->widget) return {"no count menu"};
        const std::vector<std::string> offered = row_texts(*counts->widget);
        if (counts->count >= 1) choose(*counts, 3);
        counts->close_all();
        list->close_all();
        return offered;
    };
    const std::vector<std::string> one = {"1 units", "Back"}, none = {"No room"};

    EXPECT_EQ(buy_one(kFlagGood), one);
    EXPECT_EQ(money(), 1500) << "one unit only, though three were asked for";
    EXPECT_EQ(uint32_t(data::ivalue(17)), 0x100000u);
    EXPECT_EQ(buy_one(kFlagGood), none) << "its flag is set: not sold again";
    EXPECT_EQ(money(), 1500);

    EXPECT_EQ(buy_one(kProgressGood), one);
    EXPECT_EQ(money(), 1400) << "the first step's price";
    EXPECT_EQ(uint32_t(data::ivalue(17)), 0x101000u);
    ASSERT_EQ(fakes.notices.size(), 1u);
    EXPECT_EQ(fakes.notices[0].text, "Storage holds 30");
    EXPECT_EQ(buy_one(kProgressGood), one) << "the second step is on sale";
    EXPECT_EQ(money(), 1200) << "the second step's price";
    EXPECT_EQ(uint32_t(data::ivalue(17)), 0x103000u) << "the second step's bit, not the first's again";
    EXPECT_EQ(row_of(kProgressGood), nullptr) << "the shop's last step is reached";
    list->close_all();
    EXPECT_TRUE(data::items().value.records.empty()) << "one-time goods are not carried";
}

TEST_F(ShopMenus, SellingMoreThanAStackGoesOnWithTheNextStack) {
    set_belongings({record(kPotion, 3), record(kStone), record(kPotion, 4)});
    open_shop(0);
    auto menu = selling(0);
    EXPECT_EQ(row_texts(*menu->widget).front(), "Sell 7");
    choose(*menu, 5);
    EXPECT_EQ(money(), 500);
    const auto& left = data::items().value.records;
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].id, kStone);
    EXPECT_EQ(left[1].count_or_owner, 2);
    EXPECT_EQ(shop->bought, 1);
}

TEST_F(ShopMenus, EquipmentSellsOnePieceAfterItsConfirmation) {
    set_belongings({record(kSword)});
    open_shop(0);
    auto menu = selling(0);
    EXPECT_EQ(row_texts(*menu->widget), (std::vector<std::string>{"Sell it", "Back"}));
    EXPECT_EQ(values(*menu->widget).front(), 1);
    choose(*menu, 1);
    EXPECT_EQ(money(), 1000);
    EXPECT_TRUE(data::items().value.records.empty());
}

TEST_F(ShopMenus, SalesStopAtTheMoneyCap) {
    set_belongings({record(kPotion, 3)});
    open_shop(99999999 - 250);
    auto menu = selling(0);
    EXPECT_EQ(row_texts(*menu->widget), (std::vector<std::string>{"Sell 2", "Sell 1", "Back"}));
    choose(*menu, 3);
    EXPECT_EQ(money(), 99999999 - 50) << "limited to what fits";
    EXPECT_EQ(data::items().value.records.at(0).count_or_owner, 1);
    menu = selling(0);
    EXPECT_EQ(row_texts(*menu->widget), std::vector<std::string>{"Too rich"});
}

// A count menu with nothing to offer shows only its message; deciding that
// row leaves like a cancel.
TEST_F(ShopMenus, DecidingTheMessageRowClosesTheCountMenu) {
    set_belongings({});
    open_shop(10);
    auto menu = buying(kPotion, -100);
    ASSERT_TRUE(menu && menu->widget);
    EXPECT_EQ(row_texts(*menu->widget), std::vector<std::string>{"No money"});
    sound.played.clear();
    menu->widget->queue_input(menu2::INPUT_DECIDE);
    advance_info in;
    in.accept_input = 1;
    menu->widget->input(in);
    EXPECT_EQ(sound.played, std::vector<std::string>{"se002"});
    EXPECT_EQ(menu->widget, nullptr) << "closed";
}

TEST_F(ShopMenus, CtrlStartsTheCursorOnTheLargestCount) {
    set_belongings({});
    open_shop(300);
    auto plain = buying(kPotion, -100);
    EXPECT_EQ(plain->widget->cursor_row(), 2) << "count 1";
    input.press(0xA2);
    auto held = buying(kPotion, -100);
    input.release_all();
    EXPECT_EQ(held->widget->cursor_row(), 0) << "count 3";
    EXPECT_EQ(held->filter_input(3, false, false), 10);
    EXPECT_EQ(held->filter_input(4, false, false), 9);
}

TEST_F(ShopMenus, TheListsOpenLeftOfCentreWithTheirCaptions) {
    set_belongings({record(kPotion, 3)});
    open_shop(0);
    std::pair<int32_t, int32_t> at{0, 0};
    sell_menu_t::plugin_t goods(current_camp(), 0);
    goods.adjust_position(at);
    EXPECT_EQ(at, (std::pair<int32_t, int32_t>{359, 133}));
    buy_menu_t::plugin_t belongings(current_camp());
    belongings.adjust_position(at);
    EXPECT_EQ(at, (std::pair<int32_t, int32_t>{390, 133})) << "390.5 rounds to even";
    EXPECT_EQ(goods.header_left()->str(), "Buy 1/20");
    EXPECT_EQ(belongings.header_left()->str(), "Sell 1/20");
    EXPECT_EQ(belongings.make_row(data::items().value.records[0], 0)->value_text()->str(), "x3    100");
}

}  // namespace shop_menus_test
}  // namespace dunvel::camp::testing
