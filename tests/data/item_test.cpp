/*
 * Checks item records and the lists that hold them, from creation and stacking through equipping,
 * moving, sorting and saving to display names and selection. A fixture writes a small unit table
 * into a data folder and resets the game data, and the tests build their records from that table
 * through two helpers. Some tests use local lists, others the shared game lists, so set-up and
 * tear-down both reset the game data to keep one test's records out of the next. A derived fixture
 * adds fake texts and a fake toolkit for the tests of names.
 */
#include "data/item_list.h"

#include "data/data_hooks.h"
#include "data/game_data.h"
#include "data_test_util.h"
#include "engine/hook_slot.h"
#include "klib/kdl_dump.h"
#include "klib/kdl_reader.h"
#include "support/data_folder.h"
#include "table_fixtures.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>

namespace item_test {

using namespace dunvel;
using namespace dunvel::data;
using datatest::fld_file;

// These ids must match rows of the table written in SetUp. The goods id 0x2000002 is 33554434 in
// decimal, the form in which the document texts further down spell it.
constexpr int32_t kGoods = 0x2000002, kWeapon = 0x2000010, kCursedWeapon = 0x2000011, kArmour = 0x2000020;
// The rows of these two units differ only in the price column, 0x01 against 0x02, and only the
// first can hold the weapon kinds. Id 99, used in the equip test, has no row at all.
constexpr int32_t kSword = 30, kNoSword = 31;

class ItemTest : public ::testing::Test {
protected:
    // The reload is requested, not carried out here, so the table written next is the one that
    // later lookups read. The two weapon rows differ only in column a, 0x09 against 0x04, which is
    // what makes one kind identified by default and the other not. The goods row has 3 in the
    // stack column, the maximum that the stacking tests count against.
    void SetUp() override {
        info::unit_table().request_reload();
        data.write("btUnit", fld_file(std::string(datatest::kUnitFields) + R"(
            # id      group       type spawn price stack init use value growth p0 p1 p2 p3 p4 order a    b c f d e
            30        0           1    0     0x01  0     0    0   0     0      0  0  0  0  0  0     0    0 0 0 0 0
            31        0           1    0     0x02  0     0    0   0     0      0  0  0  0  0  0     0    0 0 0 0 0
            0x2000002 0x21000061  10   0     100   3     1    0   0     0      0  0  0  0  0  0     0x01 0 0 0 0 0
            0x2000010 0x21000020  7    0     100   0x01  0    0   0     0      0  0  0  0  0  0     0x09 0 0 0 0 0
            0x2000011 0x21000020  7    0     100   0x01  0    0   0     0      0  0  0  0  0  0     0x04 0 0 0 0 0
            0x2000020 0x21000030  8    0     100   0     0    0   0     0      0  0  0  0  0  0     0x01 0 0 0 0 0
        )"));
        register_data_reset_hooks();
        reset_game_data();
    }
    // The second reload request keeps this fixture's table from staying in use for whatever test
    // runs next in the same process.
    void TearDown() override {
        reset_game_data();
        info::unit_table().request_reload();
    }
    // Mode 0 leaves identification to the kind, 1 makes the record unidentified and 2 makes it
    // identified. The id must have a row in the fixture table.
    static item_t make(int32_t id, int mode = 0) { return item_t(info::find_unitinf(id), mode); }
    // Overwrites the count after construction, so a test can build stacks that the constructor
    // would not give: zero, negative or far above the maximum of 3.
    static item_t goods(int32_t count) {
        item_t g = make(kGoods);
        g.count_or_owner = count;
        return g;
    }
    testsupport::data_folder data;
};

// One field serves as count for goods and as owner for equipment, so a new goods record starts at
// 1 and a new weapon at 0, meaning nobody holds it. Code that needs a number of units goes through
// stack_or_one, which gives 1 for the armour although its field is 0. A default item_t has no kind
// and does not count as identified.
TEST_F(ItemTest, NewRecordsAndIdentification) {
    const item_t w = make(kWeapon);
    EXPECT_EQ(w.flags, 0x01u);
    EXPECT_EQ(w.count_or_owner, 0);
    EXPECT_TRUE(w.is_identified());
    EXPECT_EQ(w.used_slots(), 2);
    EXPECT_EQ(make(kGoods).count_or_owner, 1);
    EXPECT_EQ(make(kGoods, 1).flags, 0x08u);
    EXPECT_TRUE(make(kGoods, 1).is_unidentified());
    EXPECT_EQ(make(kCursedWeapon, 2).flags, 0x11u);
    EXPECT_TRUE(make(kCursedWeapon, 2).is_identified());
    EXPECT_FALSE(make(kCursedWeapon).is_identified()) << "kind not identified by default";
    EXPECT_FALSE(item_t().is_identified());
    EXPECT_EQ(make(kArmour).stack_or_one(), 1);
    EXPECT_EQ(goods(4).stack_or_one(), 4);
}

// With a maximum of 3, adding 5 to a stack of 2 puts 1 into the stack and appends the other 4 as a
// single record, not as 3 and 1. The returned pointer refers to a record inside the vector, so a
// later insertion can invalidate it.
TEST_F(ItemTest, AddPoursIntoStacksAndAppendsTheRemainderWhole) {
    item_list_t list;
    list.records.push_back(goods(2));
    item_t* placed = list.add(goods(5));
    ASSERT_EQ(list.records.size(), 2u);
    EXPECT_EQ(list.records[0].count_or_owner, 3);
    EXPECT_EQ(list.records[1].count_or_owner, 4) << "the remainder may exceed the stack maximum";
    EXPECT_EQ(placed, &list.records[1]);
    list.records[1].count_or_owner = 2;
    EXPECT_EQ(list.add(goods(1)), &list.records[1]) << "the last filled record when all fits";
    EXPECT_EQ(list.records.size(), 2u);
    static_cast<void>(list.add(make(kGoods, 1)));
    EXPECT_EQ(list.records.size(), 3u) << "unidentified records never stack";
}

// The list is filled to 15 records, so only room in stacks is left. The goods record holds 1 of 3:
// two more units fit, a third would need a new record. An unidentified goods record is refused as
// well, since it cannot join a stack.
TEST_F(ItemTest, LimitOfFifteenStillTakesWhatFitsInStacks) {
    item_list_t& list = items_mut();
    EXPECT_EQ(list.limit, 15);
    list.records.push_back(goods(1));
    for (int i = 0; i < 14; ++i) list.records.push_back(make(kArmour));
    EXPECT_EQ(list.can_add(goods(2)), item_result::ok);
    EXPECT_EQ(list.can_add(goods(3)), item_result::no_room);
    EXPECT_EQ(list.can_add(make(kWeapon)), item_result::no_room);
    EXPECT_EQ(list.can_add(make(kGoods, 1)), item_result::no_room);
    EXPECT_EQ(list.can_add(goods(0)), item_result::invalid);
    EXPECT_EQ(list.can_add(item_t()), item_result::invalid);
    item_t wrong = make(kWeapon);
    wrong.flags = 0;
    EXPECT_EQ(list.can_add(wrong), item_result::invalid) << "a weapon without the equipment bit";
    item_list_t& box = delivery_mut();
    EXPECT_EQ(box.limit, -1);
    box.records = list.records;
    EXPECT_EQ(box.can_add(make(kWeapon)), item_result::ok) << "-1 is no limit";
}

TEST_F(ItemTest, EquipRules) {
    item_list_t list;
    list.records.push_back(make(kCursedWeapon, 2));
    list.records.push_back(make(kWeapon));
    list.records.push_back(make(kArmour));
    item_t& cursed = list.records[0];
    item_t& weapon = list.records[1];

    // Unit 0 means nobody and 99 is not in the table, so both give no_owner. A known unit that
    // cannot hold the weapon gives not_usable instead, while the same unit may wear the armour.
    EXPECT_EQ(weapon.can_use_with(0), item_result::no_owner);
    EXPECT_EQ(weapon.can_use_with(kNoSword), item_result::not_usable);
    EXPECT_EQ(weapon.can_use_with(99), item_result::no_owner);
    EXPECT_EQ(list.records[2].can_use_with(kNoSword), item_result::ok);
    EXPECT_EQ(goods(1).can_use_with(kSword), item_result::invalid);

    // Equipping an unrevealed cursed record with no context reveals the curse and still leaves the
    // record on its owner. From then on it can be neither taken off nor erased, and can_equip
    // refuses other weapons for that owner.
    EXPECT_EQ(list.equip(cursed, kSword, true, nullptr), item_result::revealed_cursed);
    EXPECT_TRUE(cursed.is_cursed());
    EXPECT_EQ(list.can_equip(weapon, kSword), item_result::cursed) << "the current weapon is cursed";
    EXPECT_EQ(list.can_equip(cursed, kSword), item_result::cursed);
    EXPECT_EQ(list.can_unequip(&cursed), item_result::cursed);
    EXPECT_EQ(list.can_erase(&cursed), item_result::cursed);
    // equip does not repeat the refusal of can_equip: it returns 1 although the cursed weapon
    // stays on, so a caller that wants the rule enforced must ask can_equip first. The owner now
    // has two weapon records, and equipped_of gives the cursed one, which comes first in the list.
    EXPECT_EQ(list.equip(weapon, kSword, false, nullptr), 1);
    EXPECT_EQ(cursed.count_or_owner, kSword) << "a cursed record stays on";
    EXPECT_EQ(list.equipped_of(kSword, 0), &cursed);
    EXPECT_EQ(list.equipped_of(kSword, 3), nullptr);
    EXPECT_EQ(list.equip(weapon, kSword, false, nullptr), 1) << "already held";

    // Clearing 0x20 lifts the curse, so the next equip can take this record off. The push_back
    // below may move the records, and the two references from the top must not be used after it;
    // the rest of the test goes by index.
    cursed.flags &= ~0x20u;
    item_t uncursed_weapon = make(kWeapon);
    list.records.push_back(uncursed_weapon);
    EXPECT_EQ(list.equip(list.records[3], kSword, false, nullptr), 1);
    EXPECT_EQ(list.records[0].count_or_owner, 0) << "the uncursed weapon of the owner comes off";

    // The callback is asked about the curse, and its true makes equip return 1 with the curse
    // gone, where the earlier call with a null context returned revealed_cursed. The owner is set
    // to 0 first so that the record does not count as already held.
    equip_context_t lifted{[] { return true; }};
    list.records[0].count_or_owner = 0;
    EXPECT_EQ(list.equip(list.records[0], kSword, true, &lifted), 1);
    EXPECT_FALSE(list.records[0].is_cursed());
    EXPECT_EQ(list.equipped_of(kSword, 0), &list.records[0]);
}

// erase takes one unit and returns whether the record is still there: false for the stack of 1,
// true for the stack of 3, which drops to 2. Once a record goes, the later ones shift down, so
// index 0 then names the next stack.
TEST_F(ItemTest, EraseAndMove) {
    item_list_t& bag = items_mut();
    item_list_t& store = strage_mut();
    store.limit = 10;
    bag.records = {goods(1), goods(3), make(kArmour)};
    EXPECT_FALSE(bag.erase(&bag.records[0], false)) << "a stack of one goes";
    ASSERT_EQ(bag.records.size(), 2u);
    EXPECT_TRUE(bag.erase(&bag.records[0], false));
    EXPECT_EQ(bag.records[0].count_or_owner, 2);
    EXPECT_EQ(bag.can_erase(&store.records.emplace_back(goods(1))), item_result::not_here);
    store.records.clear();

    // The list a move is called on is the destination and the argument is the source. The first
    // member of the result tells whether the source record remains, the second points to the
    // record that received the unit, or is null when the move is refused.
    EXPECT_EQ(bag.can_move(bag, &bag.records[0]), item_result::same_container);
    EXPECT_EQ(store.can_move(bag, &bag.records[0]), item_result::ok);
    const auto [left, placed] = store.move_one(bag, &bag.records[0], false);
    EXPECT_TRUE(left);
    EXPECT_EQ(placed->count_or_owner, 1);
    EXPECT_EQ(bag.records[0].count_or_owner, 1);
    bag.records[1].count_or_owner = kSword;
    EXPECT_TRUE(store.move_all(bag));
    ASSERT_EQ(store.records.size(), 2u);
    EXPECT_EQ(store.records[0].count_or_owner, 2);
    EXPECT_EQ(store.records[1].count_or_owner, 0) << "moved equipment comes off";
    EXPECT_EQ(bag.move_one(bag, &bag.records.emplace_back(goods(1)), true).second, nullptr);
}

// The goods stacks of 1, 2 and 1 hold four units and merge into 3 and 1. The remainder is found at
// index 2, between the two armours, so it was the last stack that emptied and went. The
// unidentified record takes no part, which leaves five records.
TEST_F(ItemTest, ConsolidateAndSort) {
    item_list_t list;
    item_t armour = make(kArmour);
    armour.set_level_int(2);
    item_t armour0 = make(kArmour);
    list.records = {goods(1), armour, goods(2), armour0, goods(1), make(kGoods, 1)};
    list.consolidate();
    ASSERT_EQ(list.records.size(), 5u);
    EXPECT_EQ(list.records[0].count_or_owner, 3);
    EXPECT_EQ(list.records[2].count_or_owner, 1);
    list.sort();
    EXPECT_EQ(list.records[0].count_or_owner, 1) << "goods by count, identified first";
    EXPECT_EQ(list.records[1].count_or_owner, 3);
    EXPECT_TRUE(list.records[2].is_unidentified());
    EXPECT_EQ(list.records[3].level_int(), 0) << "equipment by level";
    EXPECT_EQ(list.records[4].level_int(), 2);
    EXPECT_EQ(list.find_smallest_stack(kGoods, 0, 0), &list.records[0]);
    EXPECT_EQ(list.find_smallest_stack(0, 0, 0), nullptr);
}

// Counts come from the save and may be anything: stacks near either end of
// 32 bits are measured, poured into and merged without overflow, and merging
// takes no time in proportion to the counts.
TEST_F(ItemTest, SavedCountsNearTheEndsOfThirtyTwoBits) {
    // The leading 0 is the limit of the list. It leaves no place for a new record, so the answers
    // of can_add below depend on stack room alone. add does not consult the limit and still
    // appends the record of -5.
    const std::vector<uint8_t> doc = datatest::document(
        "[0, [33554434, 0, -2147483648], [33554434, 0, 2147483647], [33554434, 0, 1]]");
    item_list_t saved;
    read_item_list(kdl::deserialize(doc.data(), doc.data() + doc.size()), saved);
    ASSERT_EQ(saved.records.size(), 3u);
    ASSERT_EQ(saved.records[0].count_or_owner, INT32_MIN);

    item_list_t list = saved;
    EXPECT_EQ(list.can_add(goods(5)), item_result::ok) << "the stack at INT32_MIN has 2^31 + 3 units of room";
    list.records.erase(list.records.begin());
    EXPECT_EQ(list.can_add(goods(2)), item_result::ok) << "only the stack of one has room";
    EXPECT_EQ(list.can_add(goods(3)), item_result::no_room);

    list = saved;
    EXPECT_EQ(list.add(goods(5)), &list.records[0]);
    EXPECT_EQ(list.records[0].count_or_owner, INT32_MIN + 5);
    list = saved;
    // The whole donor fits: INT32_MIN + INT32_MAX is -1, still below the maximum of 3. The room
    // itself, 2^31 + 3, does not fit in 32 bits and has to be computed in a wider type.
    EXPECT_EQ(list.add(goods(INT32_MAX)), &list.records[0]);
    EXPECT_EQ(list.records[0].count_or_owner, -1);
    list = saved;
    const item_t* appended = list.add(goods(-5));
    ASSERT_EQ(list.records.size(), 4u) << "a negative count pours nothing";
    EXPECT_EQ(appended, &list.records[3]);
    EXPECT_EQ(list.records[0].count_or_owner, INT32_MIN);
    EXPECT_EQ(appended->count_or_owner, -5);

    // Each case lists the counts before and after merging. In the third, the stack of 0 gives one
    // unit and the stack of 5 gives all of its units, so the first ends at INT32_MIN + 6. In the
    // fourth, the first stack has room for one unit and the huge stack keeps the rest, above the
    // maximum.
    struct Case {
        std::vector<int32_t> counts, merged;
    };
    const Case cases[] = {
        {{INT32_MIN, INT32_MAX}, {-1}},      // all of the donor at once
        {{1, INT32_MIN}, {2}},               // a donor of no units gives one and goes
        {{INT32_MIN, 5, 0}, {INT32_MIN + 6}},
        {{2, INT32_MAX}, {3, INT32_MAX - 1}},
        {{-3, 1, 1, 1}, {0}},
    };
    for (const Case& c : cases) {
        list.records.clear();
        for (int32_t n : c.counts) list.records.push_back(goods(n));
        list.consolidate();
        std::vector<int32_t> got;
        for (const item_t& r : list.records) got.push_back(r.count_or_owner);
        EXPECT_EQ(got, c.merged) << c.counts.front() << " " << c.counts.back();
    }
}

// Writes the item into a list document and prints it after reading it back. The record is a list
// of its own inside that document, hence the double brackets in the expected texts.
std::string dumped(const item_t& item) {
    kdl::writer_t document = kdl::writer_t::new_list_document();
    item.write(document);
    std::vector<uint8_t> bytes;
    document.finish(bytes);
    const kdl::node_t root = kdl::deserialize(bytes.data(), bytes.data() + bytes.size());
    std::ostringstream out;
    kdl::dump(out, root);
    return out.str();
}

// A record is written as id, flags and then only the fields it has. The armour held by unit 3 gets
// flags 3 and its owner, while the unowned weapon goes straight from its flags to level -2 and the
// two append values. Goods write their count with flags 0. After loading, the weapon's flags equal
// those in memory again, so bits added for the written form do not stay in the record.
TEST_F(ItemTest, SavedForm) {
    item_t owned = make(kArmour);
    owned.count_or_owner = 3;
    EXPECT_EQ(dumped(owned), "[[" + std::to_string(kArmour) + ",3,3]]");
    item_t full = make(kWeapon, 2);
    full.flags |= 0x280;
    full.set_level_int(-2);
    full.append = {4, 0};
    EXPECT_EQ(dumped(full), "[[" + std::to_string(kWeapon) + "," + std::to_string(0x2D5) + ",-2,4,0]]");
    item_t g = goods(2);
    EXPECT_EQ(dumped(g), "[[" + std::to_string(kGoods) + ",0,2]]");

    item_list_t& bag = items_mut();
    bag.limit = 20;
    g.set_level_float(1.5f);
    bag.records = {g, owned, full};
    item_list_t& box = delivery_mut();
    box.records = {goods(3)};
    std::vector<uint8_t> saved;
    ASSERT_TRUE(save_game_data(saved));
    reset_game_data();
    EXPECT_TRUE(items().value.records.empty());
    ASSERT_TRUE(load_game_data(saved.data(), saved.size()));
    const item_list_t& loaded = items().value;
    EXPECT_EQ(loaded.limit, 20);
    ASSERT_EQ(loaded.records.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(loaded.records[i].equals(bag.records[i])) << i;
    EXPECT_EQ(loaded.records[0].level_float(), 1.5f);
    EXPECT_EQ(loaded.records[2].flags, full.flags);
    EXPECT_EQ(loaded.records[2].info, info::find_unitinf(kWeapon));
    EXPECT_EQ(delivery().value.limit, -1);
    EXPECT_EQ(delivery().value.records.size(), 1u);
}

// A null range gives -1, no limit, but a document that starts with a list where the limit would
// stand gives 0, which admits no new record. The four elements of the second document yield two
// records.
TEST_F(ItemTest, ContainerDocumentsWithoutLimitOrWithEmptyRecords) {
    item_list_t list;
    read_item_list(kdl::deserialize(nullptr, nullptr), list);
    EXPECT_EQ(list.limit, -1);
    const std::vector<uint8_t> doc = datatest::document("[[33554434, 0, 2], [], 7, [33554434, 0, 1]]");
    read_item_list(kdl::deserialize(doc.data(), doc.data() + doc.size()), list);
    EXPECT_EQ(list.limit, 0);
    EXPECT_EQ(list.records.size(), 2u);
}

class ItemNameTest : public ItemTest {
protected:
    void SetUp() override {
        ItemTest::SetUp();
        text_source_hook.emplace(&set_text_source, &texts);
        gui_toolkit_hook.emplace(&set_gui_toolkit, &toolkit);
        texts.set(1, kWeapon, 0, "Sword");
        texts.set(0, 0x103, 3, "Keen");
        texts.set(0, 0x105, 3, "Swift");
        texts.set(0, 0x103, 5, "KEEN");
        texts.set(0, 0x102, 3, "Extra");
        texts.set(0, 0x104, 3, "Heavy");
        texts.set(0, 101, 0, "Something");
        texts.set(0, 101, 4, "Odd %s");
        texts.set(1, 0x21000020, 0, "blade");
    }
    void TearDown() override {
        text_source_hook.reset();
        gui_toolkit_hook.reset();
        ItemTest::TearDown();
    }
    // The hooks are given the addresses of these two fakes. Members are destroyed in reverse
    // order, so declaring the fakes first lets them outlive the hooks.
    datatest::fake_texts texts;
    datatest::fake_toolkit toolkit;
    std::optional<dunvel::scoped_hook> text_source_hook;
    std::optional<dunvel::scoped_hook> gui_toolkit_hook;
};

// An append value picks the text 0x100 plus that value, and the options pick its variant: value 3
// gives "Keen" with variant 3 and "KEEN" with variant 5. The option pair 5, 10 also drops the
// hyphen after the front text, while the pair 3, 8 keeps it. With flag 0x200 the front text is
// 0x102, and append value 4 lands behind the name.
TEST_F(ItemNameTest, AppendTextsAndTheirSeparators) {
    item_t w = make(kWeapon, 2);
    w.append = {3, 5};
    const item_t::name_options_t sheet{0, 3, 8, 3, 8, false, false, false};
    EXPECT_EQ(w.long_name(sheet).str(), "Keen-Sword-Swift");
    const item_t::name_options_t short_options{0, 5, 10, 3, 8, false, false, true};
    EXPECT_EQ(w.long_name(short_options).str(), "KEENSword-Swift");

    item_t extra = make(kWeapon, 2);
    extra.flags |= 0x200;
    extra.append = {4, 0};
    EXPECT_EQ(extra.long_name(sheet).str(), "Extra-Sword-Heavy");

    extra.set_level_int(3);
    EXPECT_EQ(extra.long_name({0, 3, 8, 3, 8, false, true, false}).str(), "Extra-Sword-Heavy +3");
    extra.set_level_int(-2);
    EXPECT_EQ(extra.long_name({0, 3, 8, 3, 8, false, true, false}).str(), "Extra-Sword-Heavy -2");
    EXPECT_EQ(item_t().long_name(sheet).str(), "");
}

// An unidentified weapon must not show "Sword": its name is built from the group text "blade" put
// into text 101, variant 4. The armour's group has no text, so the plain variant 0 is shown. The
// icon is looked up by group too, and a group without one gives {00}.
TEST_F(ItemNameTest, IconsCursesAndUnidentifiedNames) {
    toolkit.icons[0x21000020] = 0x1f;
    item_t w = make(kWeapon, 2);
    w.flags |= 0x20;
    w.count_or_owner = kSword;
    EXPECT_EQ(w.long_name({0, 3, 8, 3, 8, true, false, false}).str(), "{1f}[ff8080]Sword[]");
    const item_t unknown = make(kWeapon, 1);
    EXPECT_EQ(unknown.long_name({0, 3, 8, 3, 8, false, true, false}).str(), "Odd blade");
    EXPECT_EQ(make(kArmour, 1).long_name({}).str(), "Something") << "a group without a text";
    EXPECT_EQ(make(kArmour, 1).long_name({0, 0, 0, 0, 0, true, false, false}).str(), "{00}Something");

    // A format text that asks for more than the one text it gets is shown unformatted.
    texts.set(0, 101, 4, "Odd %s %d");
    EXPECT_EQ(unknown.long_name({}).str(), "Odd %s %d");
    texts.set(0, 101, 4, "100%% %s");
    EXPECT_EQ(unknown.long_name({}).str(), "100% blade");
}

}  // namespace

namespace item_test {

// The selection is a container and an index, or one detached item. An index past the end, a
// negative one or the container none gives null from selected_item, so callers have to test the
// pointer before using it.
TEST_F(ItemTest, SelectionIsARecordInsideItsContainerOrADetachedItem) {
    items_mut().records = {goods(2), make(kArmour)};
    select_item(container_id::items, 1);
    ASSERT_NE(selected_item(), nullptr);
    EXPECT_EQ(selected_item()->id, kArmour);
    for (int32_t index : {2, -1, INT32_MAX}) {
        select_item(container_id::items, index);
        EXPECT_EQ(selected_item(), nullptr) << index;
    }
    select_item(container_id::none, 0);
    EXPECT_EQ(selected_item(), nullptr);
    select_detached_item(make(kWeapon));
    EXPECT_EQ(selected_item()->id, kWeapon);
    select_item(container_id::items, 0);
    EXPECT_EQ(selected_item()->id, kGoods) << "selecting frees the detached item";
    reset_game_data();
    EXPECT_EQ(selected_item(), nullptr) << "the reset clears the selection";
}

}  // namespace
