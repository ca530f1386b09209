// The item bindings through a real script state, over unit tables written
// as the game's files and the containers of the saved game.
#include "script/bindings/script_api.h"

#include "data/data_test_util.h"
#include "data/data_hooks.h"
#include "data/game_data.h"
#include "data/game_services.h"
#include "data/item_list.h"
#include "data/item_script_ops.h"
#include "data/sections.h"
#include "data/table_fixtures.h"
#include "data/text_source.h"
#include "fuzz/script_api_driver.h"
#include "lua_results.h"
#include "support/data_folder.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>
#include <vector>

namespace item_bindings_test {

using namespace dunvel;
using namespace dunvel::data;

// Serves both as the id of the table's first row and as the owner stored in a worn item's record,
// so changing it means changing that row and the literal 40 in the scripts too.
constexpr int32_t kOwner = 40;
constexpr int32_t kHerb = 0x2000002, kStone = 0x2000004, kKey = 0x2000005;
constexpr int32_t kSword = 0x2000010, kMail = 0x2000020;

// Every row in SetUp fills these 23 columns in this order, with f before d; the :pad entries take
// no value in a row.
constexpr const char* kUnitFieldsG =
    "id:i32 :pad[4] group:i32 type:i32 spawn:i32 price:i32 stack:i32 init:i32 use_kind:i32 use_value:i32 "
    "growth:i32 p0:f32 p1:f32 p2:f32 p3:f32 p4:f32 order:i32 a:u8 b:u8 c:u8 f:u8 d:u8 e:u8 g:u8 :pad[1]\n";

// Writes the unit table and one item text into fakes, resets the shared game data and opens a
// script state. Tests then fill the containers from C++, call the bindings and look at the
// containers again. Tables, sources and containers outlive a test, so TearDown has to put them
// back.
class ItemBindings : public ::testing::Test {
protected:
    void SetUp() override {
        // The unit table is shared by the tests, so a reload is requested; otherwise rows loaded
        // by an earlier test could stay in use instead of the file written next.
        reload();
        // The herb counts for the storage, the stone and the sword are lost on
        // defeat, the key exists only in the dungeon; the sword has two slots.
        folder.write("btUnit", datatest::fld_file(std::string(kUnitFieldsG) + R"(
            # id      group type spawn price stack init use uval growth p0 p1 p2 p3 p4 order a    b c f d e g
            40        0     1    0     0x01  0     0    0   0    0      50 0  0  0  0  0     0    0 0 0 0 0 0
            0x2000002 0     10   0     10    9     3    0   0    0      0  0  0  0  0  0     0x01 0 0 0 0 0 4
            0x2000004 0     6    0     10    5     2    0   0    0      0  0  0  0  0  0     0x01 0 0 0 0 0 2
            0x2000005 0     10   0     10    1     1    0   0    0      0  0  0  0  0  0     0x01 0 0 0 0 0 1
            0x2000010 0     7    0     100   0x01  0    0   0    0      0  0  0  0  0  0     0x09 0 0 0 0 0 2
            0x2000020 0     8    0     100   0     0    0   0    0      0  0  0  0  0  0     0x01 0 0 0 0 0 0
        )"));
        set_config_source(&config);
        set_text_source(&texts);
        texts.set(1, kSword, 0, "Sword");
        register_data_reset_hooks();
        reset_game_data();
        items_mut().limit = 15;
        // A limit of -1 sets no bound: DAT_CanAddStorage answers 0 with a record already stored,
        // until a test sets a limit of 1.
        strage_mut().limit = -1;
        L = testsupport::open_api_state();
    }
    void TearDown() override {
        lua_close(L);
        reset_game_data();
        // Both sources are members of the fixture, so the global pointers to them must go before
        // it does.
        set_config_source(nullptr);
        set_text_source(nullptr);
        reload();
    }
    static void reload() { info::unit_table().request_reload(); }
    // The second argument is a count for goods and an owner for equipment. Zero is a real value,
    // as in make(kSword, 0) for a sword nobody wears; only a negative one keeps what the
    // constructor set.
    static item_t make(int32_t id, int32_t count_or_owner = -1) {
        item_t r(info::find_unitinf(id), 2);
        if (count_or_owner >= 0) r.count_or_owner = count_or_owner;
        return r;
    }
    // Tests put several calls into one expression and count on them running from left to right.
    // The results come back joined by spaces, with strings in quotes and a call without a result
    // as nil.
    std::string run(const std::string& expression) { return scripttest::returned(L, expression); }
    // Gives the live vector, so a test can change the container behind a selection the script has
    // already made.
    static std::vector<item_t>& belongings() { return items_mut().records; }

    lua_State* L = nullptr;
    testsupport::data_folder folder;
    datatest::fake_config config;
    datatest::fake_texts texts;
};

TEST_F(ItemBindings, RegisteredAsOneRunInTheTableOrder) {
    std::vector<std::string> names;
    for (const script_api_run_t& r : ScriptApiRuns())
        if (std::string(r.family) == "items")
            for (const script_api::row_t& row : r.rows) names.push_back(row.name);
    // Asserted first because front() and back() need a vector that is not empty.
    ASSERT_EQ(names.size(), 57u);
    EXPECT_EQ(names.front(), "DAT_HasSelectItem");
    EXPECT_EQ(names.back(), "DAT_EraseItemDungeon");
    for (const std::string& name : names) EXPECT_EQ(run("type(" + name + ")"), "'function'") << name;
    // A wrong argument type raises a Lua error, and run hands back its text in place of results.
    EXPECT_NE(run("DAT_SelectItem('x')").find("argument #1 is 'string'; 'number' expected"), std::string::npos);
}

TEST_F(ItemBindings, SelectingFromEitherEnd) {
    belongings() = {make(kHerb, 2), make(kStone, 1), make(kMail)};
    struct select_case {
        const char* call;
        const char* answer;  // the call's answer, then the selection's group, index and id
    };
    // A negative index counts from the end: with three records, -1 becomes 3 + 1 - 1 = 3 and -3
    // becomes 1, while -4 would be 0 and is out of range. Ids print in decimal, so 33554464 is
    // 0x2000020, the mail.
    for (const select_case c : {select_case{"DAT_SelectItem(0)", "false 0 0 0"},
                                select_case{"DAT_SelectItem(-1)", "true 1 3 33554464"},
                                select_case{"DAT_SelectItem(-3)", "true 1 1 33554434"},
                                select_case{"DAT_SelectItem(4)", "false 0 0 0"},
                                select_case{"DAT_SelectItem(-4)", "false 0 0 0"},
                                select_case{"DAT_SelectStorage(1)", "false 0 0 0"}}) {
        // Selecting record 2 before each case shows that a failed call drops the old selection,
        // even when it asked for another container.
        ASSERT_EQ(run("DAT_SelectItem(2)"), "true");
        EXPECT_EQ(run(std::string(c.call) + ", DAT_GetSelectItemGroup(), DAT_GetSelectItemIndex(), DAT_GetSelectItemID()"),
                  c.answer)
            << c.call;
    }
}

TEST_F(ItemBindings, MadeRecordsAndTheirFlags) {
    belongings() = {make(kHerb, 2)};
    ASSERT_EQ(run("DAT_SelectItem(1)"), "true");
    EXPECT_EQ(run("_DAT_MakeItem(0x2000099, 1, 0, 0), DAT_HasSelectItem(), DAT_GetSelectItemGroup()"), "false false 0")
        << "an unknown id leaves nothing selected, not even the container record";

    // Group -1 marks a made record that is in no container yet.
    EXPECT_EQ(run("_DAT_MakeItem(0x2000002, 99, 0, 0x20), DAT_GetSelectItemStack(), DAT_GetSelectItemGroup()"),
              "true 99 -1")
        << "the made count is not clamped";
    EXPECT_EQ(run("DAT_GetSelectItemFlags()"), "0") << "goods never take the bound bit";
    // Unlike making a record, setting the count clamps it to the table's stack limit, so 99
    // becomes 9.
    EXPECT_EQ(run("DAT_SetSelectItemStack(99), DAT_GetSelectItemStack()"), "true 9");
    // A count of 0 and a negative rot are refused and leave the record as it was; fractions of rot
    // are kept.
    EXPECT_EQ(run("DAT_SetSelectItemStack(0), DAT_SetSelectItemRot(-1), DAT_SetSelectItemRot(2.5), DAT_GetSelectItemRot()"),
              "false false true 2.5");

    // Identification mode 1 (0x08): unidentified; appends 1 and 3 from bits 8 and 10.
    EXPECT_EQ(run("_DAT_MakeItem(0x2000010, 5, 7, 0x08 + 0x100 + 0x400)"), "true");
    // The count of 5 is not kept for equipment, whose stack reads 1; the 7 is its level.
    EXPECT_EQ(run("DAT_GetSelectItemAppends(), DAT_GetSelectItemLevel(), DAT_GetSelectItemStack()"), "2 7 1");
    // Bit 0 was not asked for but is set on the made sword as well.
    EXPECT_EQ(run("DAT_GetSelectItemFlags()"), std::to_string(0x01 | 0x08 | 0x100 | 0x400));
    EXPECT_EQ(run("DAT_SetSelectItemFlags(0), DAT_GetSelectItemFlags()"), "true 9")
        << "bits 0 to 4 stay; the appends go";
    // Equipment refuses a count and a rot, but takes a level below zero.
    EXPECT_EQ(run("DAT_SetSelectItemStack(3), DAT_SetSelectItemRot(1), DAT_SetSelectItemLevel(-2), DAT_GetSelectItemLevel()"),
              "false false true -2");
    EXPECT_EQ(run("_DAT_MakeItem(0x2000010, 1, 0, 0x10), DAT_GetSelectItemFlags()"), "true 17") << "mode 2: identified";

    // The lowest 32-bit integer asks about the selected item, here the sword with its two slots;
    // other values are taken as unit ids.
    EXPECT_EQ(run("_DAT_GetSelectItemAppendsLimit(-2147483648), _DAT_GetSelectItemAppendsLimit(0x2000020),"
                  " _DAT_GetSelectItemAppendsLimit(0x2000002)"),
              "2 1 0");
    // The sword's init column is 0, yet its initial stack reads 1.
    EXPECT_EQ(run("_DAT_GetSelectItemStackInit(-2147483648), _DAT_GetSelectItemStackLimit(0x2000002)"), "1 9");
    EXPECT_NE(run("_DAT_GetSelectItemLongName()").find("Sword"), std::string::npos);
    // With nothing selected the same lowest integer finds no item, so the answers are 0 and the
    // empty text.
    EXPECT_EQ(run("DAT_UnselectItem(), _DAT_GetSelectItemStackInit(-2147483648), _DAT_GetSelectItemShortName()"),
              "nil 0 ''");
}

TEST_F(ItemBindings, CheckCodesAndTheirOperations) {
    item_t sword = make(kSword, kOwner);
    // The bound bit goes on a worn sword, because the checks below answer 9 for the two together.
    sword.flags |= 0x20;  // bound
    item_t unknown;
    unknown.id = 0x2000099;
    belongings() = {sword, make(kHerb, 2), unknown};
    strage_mut().records = {make(kStone, 1)};

    EXPECT_EQ(run("DAT_CanUnequip(), DAT_CanEraseItem(), DAT_CanAddItem(), DAT_CanEquip(40)"), "2 2 2 2")
        << "nothing selected";
    ASSERT_EQ(run("DAT_SelectItem(3)"), "true");
    EXPECT_EQ(run("DAT_GetSelectItemType()"), "11") << "a record without a unit record";

    ASSERT_EQ(run("DAT_SelectItem(1)"), "true");
    EXPECT_EQ(run("DAT_CanUnequip(), DAT_CanEraseItem(), DAT_CanAddStorage(), DAT_CanAddItem()"), "9 9 9 6");
    // The operation succeeds although its check has just answered 9, so a script that cares must
    // ask the check itself. Once the owner is 0 the check answers 0, bound or not.
    EXPECT_EQ(run("DAT_Unequip(), DAT_GetSelectItemOwner(), DAT_CanUnequip()"), "true 0 0")
        << "taking off ignores the bound bit";

    ASSERT_EQ(run("DAT_SelectItem(2)"), "true");
    EXPECT_EQ(run("DAT_CanAddStorage()"), "0");
    // The one stored record is a stone, so the herbs have neither a free place nor a stack to
    // join.
    strage_mut().limit = 1;
    EXPECT_EQ(run("DAT_CanAddStorage()"), "5") << "full, no equal stack";
    EXPECT_EQ(run("DAT_CanEquip(40)"), "1") << "goods are no equipment";

    ASSERT_EQ(run("DAT_SelectStorage(1)"), "true");
    // The stored stone is goods too, but the answer is 3 and not 1: where the record lies is
    // judged before what it is.
    EXPECT_EQ(run("DAT_CanEquip(40), DAT_Equip(40)"), "3 false") << "only belongings are worn";
    ASSERT_EQ(run("_DAT_MakeItem(0x2000020, 1, 0, 0)"), "true");
    // The failed erase still drops the selection.
    EXPECT_EQ(run("DAT_CanUnequip(), DAT_CanEraseItem(), DAT_Unequip(), DAT_EraseItem(), DAT_HasSelectItem()"),
              "3 3 false false false");

    // Adding moves the selection along with the record, from group -1 to place 4 behind the three
    // belongings.
    EXPECT_EQ(run("_DAT_MakeItem(0x2000020, 1, 0, 0), DAT_AddItem(), DAT_GetSelectItemGroup(), DAT_GetSelectItemIndex()"),
              "true true 1 4");
    EXPECT_EQ(run("DAT_CanEquip(40), DAT_Equip(40), DAT_GetSelectItemOwner()"), "0 true 40");
    EXPECT_EQ(run("DAT_HasItem(0x2000020), DAT_HasItem(0), DAT_HasStorage(0x2000004), DAT_HasDelivery(0x2000004)"),
              "true false true false");
}

// A selection index left past the end after its container shrank answers as
// no selection everywhere, and code 4 where a check asks for its record.
TEST_F(ItemBindings, ShrunkenContainerIsNeverReadPastItsEnd) {
    belongings() = {make(kHerb, 2), make(kStone, 1), make(kMail)};
    ASSERT_EQ(run("DAT_SelectItem(3)"), "true");
    belongings().resize(1);
    // Asks for the spare capacity to be given up as well, so that a read at the old index would
    // not land in memory the vector still owns.
    belongings().shrink_to_fit();
    EXPECT_EQ(run("DAT_GetSelectItemID(), DAT_GetSelectItemType(), DAT_GetSelectItemFlags(), DAT_GetSelectItemIndex(),"
                  " DAT_GetSelectItemStack(), _DAT_GetSelectItemLongName()"),
              "0 0 0 0 0 ''");
    EXPECT_EQ(run("DAT_CanEquip(40), DAT_CanUnequip(), DAT_CanEraseItem(), DAT_CanAddStorage()"), "4 4 4 4");
    EXPECT_EQ(run("DAT_SetSelectItemStack(1), DAT_SetSelectItemLevel(1), DAT_SetSelectItemFlags(0), DAT_Unequip(),"
                  " DAT_Equip(40), DAT_AddStorage()"),
              "false false false false false false");
    EXPECT_EQ(run("DAT_EraseItem(), DAT_HasSelectItem()"), "false false");
    // The failed erase must not take the remaining herb in place of the missing record.
    EXPECT_EQ(belongings().size(), 1u);
    EXPECT_TRUE(strage().value.records.empty());
}

TEST_F(ItemBindings, CountsAndTheDungeonRules) {
    item_t worn = make(kSword, kOwner);
    belongings() = {make(kHerb, 2), make(kStone, 1), make(kKey, 1), worn, make(kSword, 0)};
    // The mode works as two bits: 0 counts nothing, and 3 gives the sum of modes 1 and 2, 1 + 4 =
    // 5.
    EXPECT_EQ(run("_DAT_GetItemCount(0), _DAT_GetItemCount(1), _DAT_GetItemCount(2), _DAT_GetItemCount(3)"), "0 1 4 5");
    EXPECT_EQ(run("DAT_SetItemLimit(20), DAT_GetItemLimit(), DAT_GetStorageCount(), DAT_GetDeliveryCount()"), "nil 20 0 0");

    latest_result().value.flags = 0x200;
    ASSERT_EQ(run("DAT_SelectItem(2)"), "true");
    EXPECT_EQ(run("DAT_LostItem(true), DAT_HasSelectItem()"), "nil true") << "a sacrifice loses nothing, keeps the selection";
    EXPECT_EQ(belongings().size(), 5u);

    latest_result().value.flags = 0;
    // The selected stone is among the lost records, so the selection goes with it.
    EXPECT_EQ(run("DAT_LostItem(false), DAT_HasSelectItem()"), "nil false");
    ASSERT_EQ(belongings().size(), 3u) << "the stone and the loose sword are lost, the worn sword stays";
    EXPECT_EQ(belongings()[2].id, kSword);
    EXPECT_EQ(belongings()[2].count_or_owner, kOwner);

    // The key survived the defeat and goes only here, while the herb stays.
    EXPECT_EQ(run("DAT_EraseItemDungeon(), DAT_HasItem(0x2000005), DAT_HasItem(0x2000002)"), "nil false true");
    // Id 0 and a count of 0 are refused, but asking for 5 herbs succeeds with only 2 held.
    EXPECT_EQ(run("DAT_EraseItem2(0, 1), DAT_EraseItem2(0x2000002, 0), DAT_EraseItem2(0x2000002, 5)"), "false false true");
    // Only the worn sword is left by now. With true it is lost too, where false spared it above.
    EXPECT_EQ(run("DAT_LostItem(true), _DAT_GetItemCount(3)"), "nil 0");
}

}  // namespace item_bindings_test
