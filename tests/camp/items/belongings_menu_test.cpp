// The belongings list and the action menu of one of its items: the title
// with the counts, the commands in the camp and in the dungeon (use, equip
// or unequip by owner, the throws and putting down), the target lists that
// special items open, and the place of the menu beside the list's cursor.
#include "camp/items/belongings_menu.h"

#include "camp/items/target_menus.h"
#include "item_menus_fixture.h"

#include <gtest/gtest.h>

namespace dunvel::camp::testing {
namespace belongings_menu_test {

// Each call of open_actions starts a new camp over a new interface, so the log in io covers one
// menu at a time. The belongings must be filled before the call, because the record at the index
// is read without a range check.
class BelongingsMenu : public item_menus_fixture {
protected:
    // The action menu of belongings record `index`, opened from visible row `row`
    // beside a parent menu.
    std::shared_ptr<belongings_menu_t> open_actions(bool dungeon, int32_t index, int32_t row = 0) {
        // A test that wants another result has to set it after open_actions, since the interface
        // is replaced here.
        io = std::make_shared<scripted_io_t>();
        io->in_dungeon = dungeon;
        system_t* camp = open_over(io);
        parent = open_menu<test_menu_t>(*camp, node_t::lineage_t{}, 3);
        const belongings_menu_t::data_t data(camp, data::items().value.records[size_t(index)], index);
        return open_menu<belongings_menu_t>(*camp, parent->lineage, data, 0.0f, row);
    }

    void TearDown() override {
        // The parent belongs to the camp that the base class releases, so this hold on it is given
        // up first.
        parent.reset();
        item_menus_fixture::TearDown();
    }

    std::shared_ptr<scripted_io_t> io;
    std::shared_ptr<test_menu_t> parent;
};

TEST_F(BelongingsMenu, TheListTitleCountsTheStacksAndChoosingARowOpensItsActions) {
    set_belongings({record(kPotion, 3), owned(kSword, kMember)});
    system_t* camp = open_over(nullptr);
    auto list = make_itemlike_menu(*camp, {}, std::make_unique<belongings_menu_t::plugin_t>(camp, 33));
    ASSERT_TRUE(list && list->widget);
    // The title counts records, not units: three potions in one stack and a sword make 2, not 4.
    EXPECT_NE(caption(*list->widget).find("Items 2/20"), std::string::npos);
    const any::CAny* first = nullptr;
    list->widget->for_each_row([&](const any::CAny& v, menu2::CMenu2Item&, menu2::CMenu2Item*) {
        // Keeps a pointer to the first data row's own value and lets the walk run on. It stays
        // usable as long as the widget does not rebuild its rows, which is why decide is called
        // straight afterwards.
        if (!first && v.holds<data_value_t>()) first = &v;
        return true;
    });
    ASSERT_NE(first, nullptr);
    // Opening the list may have played sounds of its own; clearing them leaves just the sound of
    // the choice.
    sound.played.clear();
    advance_info in;
    in.accept_input = 1;
    list->decide(nullptr, *first, in, false);
    EXPECT_EQ(sound.played, std::vector<std::string>{"se001"});
    auto* actions = top_menu<belongings_menu_t>();
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(values(*actions->widget), (std::vector<int64_t>{81, 41})) << "the camp's use of a potion";
}

TEST_F(BelongingsMenu, CommandsByPlaceAndOwner) {
    // The order fixes the indexes used below: 0 a potion, 1 a sword worn by the player, 2 one worn
    // by another member, 3 one worn by nobody, 4 a stone. Apart from the owner the three swords
    // are alike, so the owner alone must account for unequip at 1 and equip at 2 and 3.
    set_belongings({record(kPotion, 3), owned(kSword, kMember), owned(kSword, kWideMember), owned(kSword, 0),
                    record(kStone)});
    struct Case {
        const char* what;
        bool dungeon;
        int32_t index;
        std::vector<int64_t> rows;
        int32_t default_command;
    };
    const Case cases[] = {
        {"goods in the camp: use and back", false, 0, {81, 41}, belongings_menu_t::use},
        {"the player's own equipment: unequip", false, 1, {83, 41}, belongings_menu_t::unequip},
        {"another member's equipment: equip", false, 2, {82, 41}, belongings_menu_t::equip},
        {"unworn equipment: equip", false, 3, {82, 41}, belongings_menu_t::equip},
        // In the dungeon the way back is the close button carrying 41, not a row.
        {"goods in the dungeon", true, 0, {81, 84, 86, 85, 87}, belongings_menu_t::use},
        {"type 6 in the dungeon: no use row", true, 4, {84, 86, 85, 87}, belongings_menu_t::none},
    };
    for (const Case& c : cases) {
        auto menu = open_actions(c.dungeon, c.index);
        ASSERT_TRUE(menu && menu->widget) << c.what;
        EXPECT_EQ(values(*menu->widget), c.rows) << c.what;
        const auto& close = menu->widget->buttons[widget::menu::menu_t::close_slot];
        EXPECT_EQ(close != nullptr, c.dungeon) << c.what;
        if (close) {
            EXPECT_EQ(close->value.int64(), 41) << c.what;
        }
        EXPECT_EQ(menu->default_command, c.default_command) << c.what;
        // Closed before the next round, which releases this camp and opens another.
        menu->close_all();
    }
    io = nullptr;
    // The scripted interface answers that everything is usable, so the refusal has to be shown
    // with the camp's own. The use row then carries -81 in place of 81.
    system_t* camp = open_over(nullptr);
    const belongings_menu_t::data_t stone(camp, data::items().value.records[4], 4);
    auto menu = open_menu<belongings_menu_t>(*camp, node_t::lineage_t{}, stone, 0.0f, 0);
    EXPECT_EQ(values(*menu->widget), (std::vector<int64_t>{-81, 41})) << "the camp refuses a stone's use";
    sound.played.clear();
    // Choosing a refused row acts on nothing: it plays the refusal sound and shows the fourth
    // string of text -81 in a notice.
    choose(*menu, -81);
    EXPECT_EQ(sound.played, std::vector<std::string>{"se003"});
    ASSERT_EQ(fakes.notices.size(), 1u);
    EXPECT_EQ(fakes.notices[0].text, "Cannot use here");
}

TEST_F(BelongingsMenu, ActionsCallTheInterfaceForTheirRecord) {
    set_belongings({record(kStone), owned(kSword, kMember)});
    // The throws carry the modes 0, 1 and 2 for the values 84, 85 and 86, while the menu lists
    // them as 84, 86, 85. Matching by value and not by row catches a mix-up of the two orders.
    const std::pair<int64_t, const char*> cases[] = {{84, "throw 0 0"}, {85, "throw 1 0"}, {86, "throw 2 0"},
                                                     {87, "put down 0"}};
    for (const auto& [value, call] : cases) {
        auto menu = open_actions(true, 0);
        sound.played.clear();
        choose(*menu, value);
        EXPECT_EQ(io->calls, std::vector<std::string>{call}) << value;
        EXPECT_EQ(sound.played, std::vector<std::string>{"se001"}) << value;
        menu->close_all();
    }
    auto menu = open_actions(false, 1);
    // A negative result means the action was refused. The call is still made once, and the
    // difference is the sound, se003 instead of se001.
    io->result = -1;
    sound.played.clear();
    choose(*menu, 83);
    EXPECT_EQ(io->calls, std::vector<std::string>{"unequip 1"});
    EXPECT_EQ(sound.played, std::vector<std::string>{"se003"});
}

TEST_F(BelongingsMenu, SubKind4OpensTheExtraListInTheCampAndIsUsedInTheDungeon) {
    set_belongings({record(kRaiser4), owned(kSword, 0)});
    auto menu = open_actions(false, 0);
    choose(*menu, 81);
    auto* list = top_menu<itemlike_menu_t>();
    ASSERT_NE(list, nullptr);
    // Several lists share itemlike_menu_t and differ in their plugin, so the plugin's type is what
    // shows that the extra list was opened.
    EXPECT_NE(dynamic_cast<extra_menu_t::plugin_t*>(list->plugin.get()), nullptr);
    EXPECT_TRUE(io->calls.empty());
    menu->close_all();

    menu = open_actions(true, 0);
    choose(*menu, 81);
    // The entry has no " a" or " b", so both pointers were null: in the dungeon the item is used
    // at once, with no target chosen.
    EXPECT_EQ(io->calls, std::vector<std::string>{"use 0"});
    EXPECT_EQ(top_menu<itemlike_menu_t>(), nullptr);
}

TEST_F(BelongingsMenu, TheLastVisibleRowOpensTheMenuHigherByTheCommandPitch) {
    set_belongings({record(kPotion, 3)});
    // Item and place are the same for both menus, so the difference in height comes from the row
    // alone: the first row, 0, against the last visible one, 14.
    auto first = open_actions(true, 0, 0);
    const int32_t top = first->built_y;
    first->close_all();
    auto last = open_actions(true, 0, 14);
    // The potion has five rows here, and four steps of 24 lift the menu by 96.
    EXPECT_EQ(last->built_y, top - (5 - 1) * 24) << "five commands in the dungeon";
    // Two commands at row 14 rise by one step, 24. Five commands at row 7, halfway down, rise by
    // 48, half of the full 96. A single command, or row 0, needs no shift.
    const std::tuple<int32_t, int32_t, int32_t> shifts[] = {{2, 0, 0}, {2, 14, -24}, {5, 7, -48}, {1, 14, 0}};
    for (const auto& [n, row, shift] : shifts) EXPECT_EQ(action_menu_shift(n, row), shift) << n << " " << row;
}

}  // namespace belongings_menu_test
}  // namespace dunvel::camp::testing
