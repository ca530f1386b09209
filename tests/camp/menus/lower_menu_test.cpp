// The lower menu: its rows by what lies at the feet, in the camp (every row
// but back grey and refused with its own refusal text) and in the dungeon
// (the actions, their sounds and the status refresh), the target list an
// appraisal scroll at the feet opens, and the player switch.
#include "camp/menus/lower_menu.h"

#include "camp/items/target_menus.h"
#include "item_menus_fixture.h"

#include <gtest/gtest.h>

namespace dunvel::camp::testing {
namespace lower_menu_test {

// Tests here work through a menu built from a feet record: they compare its rows, or choose a row
// by value and read back the sounds, notices and io calls. The io is a member so that a test can
// read its calls and script its next result after the menu is open.
class LowerMenu : public item_menus_fixture {
protected:
    // Each opening makes a new scripted io, so the call log starts empty for that menu. The camp
    // case hands a null io to the system, and the dungeon case shares this one with it. The empty
    // lineage makes the menu a first menu, with no parent.
    std::shared_ptr<lower_menu_t> open_lower(const feet_record_t& feet, bool dungeon) {
        io = std::make_shared<scripted_io_t>();
        system_t* camp = open_over(dungeon ? std::shared_ptr<io_t>(io) : nullptr);
        return open_menu<lower_menu_t>(*camp, node_t::lineage_t{}, feet);
    }
    // Leaves the record's second list empty; that list holds objects without an item, such as 777
    // in the tests below.
    static feet_record_t items(std::vector<data::item_t> records) { return {std::move(records), {}}; }

    std::shared_ptr<scripted_io_t> io;
};

TEST_F(LowerMenu, RowsByWhatLiesAtTheFeet) {
    struct Case {
        const char* what;
        feet_record_t feet;
        bool dungeon;
        std::vector<int64_t> rows;
    };
    // A negative value is a refused row: the potion's 81 in the dungeon becomes -81 in the camp,
    // while 41 stays positive in both. A potion adds 81 and a sword adds 82 in the same place. The
    // stone adds neither, and lying beside a potion it does not take the potion's row away.
    const Case cases[] = {
        {"nothing", {}, true, {41}},
        {"a type-6 item: no use or equip row", items({record(kStone)}), true, {84, 86, 85, 88, 89, 41}},
        {"goods", items({record(kPotion), record(kStone)}), true, {81, 84, 86, 85, 88, 89, 41}},
        {"equipment", items({owned(kSword, 0)}), true, {82, 84, 86, 85, 88, 89, 41}},
        {"an object without an item", {{}, {777}}, true, {93, 41}},
        {"the camp refuses every action", items({record(kPotion)}), false, {-81, -84, -86, -85, -88, -89, 41}},
    };
    for (const Case& c : cases) {
        auto menu = open_lower(c.feet, c.dungeon);
        ASSERT_TRUE(menu && menu->widget) << c.what;
        EXPECT_EQ(values(*menu->widget), c.rows) << c.what;
        if (!c.dungeon) {
            // Seven camp rows give six greys and one white, the white being back, which comes
            // last.
            std::vector<D3DCOLOR> grey(c.rows.size() - 1, 0xFF808080);
            grey.push_back(0xFFFFFFFF);
            EXPECT_EQ(colours(*menu->widget), grey) << c.what;
        }
        menu->close_all();
    }
}

TEST_F(LowerMenu, InTheCampAGreyRowAnswersSe003AndTheRefusalTextOfItsNegativeId) {
    auto menu = open_lower(items({record(kPotion)}), false);
    EXPECT_NE(caption(*menu->widget).find("Potion"), std::string::npos) << "the long name in the title";
    // The negative ids are sent as they stand, since those are the values the camp's rows carry.
    // Sounds and notices are cleared for each, so the exact comparisons see one choice at a time.
    for (const int64_t value : {-81, -84}) {
        sound.played.clear();
        fakes.notices.clear();
        choose(*menu, value);
        EXPECT_EQ(sound.played, std::vector<std::string>{"se003"}) << value;
        // Stops the test on a missing notice before the index below reads it.
        ASSERT_EQ(fakes.notices.size(), 1u) << value;
        EXPECT_EQ(fakes.notices[0].text, value == -81 ? "Cannot use here" : "Cannot throw here");
    }
    EXPECT_EQ(live_camp_nodes() > 0, true) << "the menu stays";
}

TEST_F(LowerMenu, DungeonActionsPlayTheirSoundsUnlessTheyCloseTheMenu) {
    struct Case {
        int64_t value;
        const char* call;
        std::vector<std::string> sounds;
    };
    // The throw rows pass their own number on: 84 gives 0, 85 gives 1 and 86 gives 2, which is not
    // the order in which they are listed. Picking up (88) closes the menu, so no sound is expected
    // from it. Row 82 is sent although a potion's menu has no equip row, so the action follows
    // from the value and not from the row list.
    const Case cases[] = {
        {81, "feet use 0", {"se001"}},  {82, "feet equip 0", {"se001"}},          {84, "feet throw 0", {"se001"}},
        {85, "feet throw 1", {"se001"}}, {86, "feet throw 2", {"se001"}}, {88, "feet pick 0", {}},
    };
    for (const Case& c : cases) {
        auto menu = open_lower(items({record(kPotion)}), true);
        sound.played.clear();
        choose(*menu, c.value);
        EXPECT_EQ(io->calls, c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{}) << c.value;
        EXPECT_EQ(sound.played, c.sounds) << c.value;
        menu->close_all();
    }
    auto menu = open_lower({{}, {777}}, true);
    sound.played.clear();
    choose(*menu, 93);
    EXPECT_EQ(io->calls, std::vector<std::string>{"feet touch 0"});
    EXPECT_TRUE(sound.played.empty()) << "touching closes: no sound here";
    // The script now answers with a refusal, and the same menu object is asked again; the local
    // pointer keeps it alive after the first touch closed it. Notices are not cleared in between,
    // so a count of one also shows that the accepted touch reported nothing.
    io->result = -1;
    choose(*menu, 93);
    EXPECT_EQ(fakes.notices.size(), 1u) << "a refused touch reports the row's refusal";
}

TEST_F(LowerMenu, AnAppraisalScrollAtTheFeetOpensTheAppraisalList) {
    // The belongings are set before the menu opens, because the appraisal list takes its targets
    // from what is carried and not from the feet.
    set_belongings({with_identification(owned(kRing, 0), 0x08), record(kPotion)});
    auto menu = open_lower(items({record(kAppraiser)}), true);
    sound.played.clear();
    choose(*menu, 81);
    EXPECT_EQ(sound.played, std::vector<std::string>{"se001"});
    auto* list = top_menu<itemlike_menu_t>();
    ASSERT_NE(list, nullptr);
    // The cast gives null for another kind of target list, so this proves which list was opened
    // and not just that one was.
    auto* plugin = dynamic_cast<appraise_menu_t::plugin_t*>(list->plugin.get());
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->from_feet, 1);
    EXPECT_NE(caption(*list->widget).find("Appraisal scroll"), std::string::npos);
    EXPECT_TRUE(io->calls.empty()) << "nothing is used until a target is chosen";
}

TEST_F(LowerMenu, APlayerSwitchRebuildsOnlyWhileAnEquipRowIsShown) {
    for (const bool equipment : {false, true}) {
        auto menu = open_lower(items({equipment ? owned(kSword, 0) : record(kPotion)}), true);
        EXPECT_EQ(menu->keep_rows, equipment ? 0 : 1);
        // The address serves as the widget's identity: a rebuild puts a different widget in place.
        // With the potion keep_rows is 1 and the pointer must stay the same; with the sword
        // keep_rows is 0 and it must change.
        const menu_widget_t* before = menu->widget.get();
        menu->switch_player(kWideMember);
        EXPECT_EQ(menu->widget.get() != before, equipment);
        menu->close_all();
    }
}

}  // namespace lower_menu_test
}  // namespace dunvel::camp::testing
