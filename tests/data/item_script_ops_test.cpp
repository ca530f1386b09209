/*
 * Exercises the script operations on item containers: selecting a record, setting its flags and
 * level, erasing, adding, moving everything to the storage, and building equipment names. The
 * operations share one global selection and the global containers, so a test first fills the
 * lists, then selects, then calls the operation and reads back both the lists and the selection.
 * The fixture feeds small hand-written tables and fake text and config sources through global
 * hooks, which have to be detached again after each test. The last test runs the same path outside
 * the fixture, on the tables of a packed demo archive and with a storage size from a Lua function.
 */
#include "data/item_script_ops.h"

#include "data/data_hooks.h"
#include "data/game_data.h"
#include "data/game_services.h"
#include "data/item_rolls.h"
#include "data/passives.h"
#include "data/sections.h"
#include "data/skill_tables.h"
#include "data/floor_tables.h"
#include "data/script_ops.h"
#include "data_test_util.h"
#include "engine/archive.h"
#include "support/data_folder.h"
#include "support/fake_script_host.h"
#include "support/demo_archive.h"
#include "table_fixtures.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <functional>
#include <string>
#include <vector>

namespace item_script_ops_test {

using namespace dunvel;
using namespace dunvel::data;
using datatest::fld_file;

// These ids match rows of the unit table in SetUp. The two owners are units of type 1, and their
// ids are what equipment carries in count_or_owner while it is worn.
constexpr int32_t kOwner = 40, kOther = 41;
constexpr int32_t kHerb = 0x2000002, kTonic = 0x2000003, kStone = 0x2000004;
// Sword and blade are type 7, the mail type 8 and the ring type 9. The name tests pass these type
// numbers to pick which worn piece they ask for.
constexpr int32_t kSword = 0x2000010, kBlade = 0x2000011, kMail = 0x2000020, kRing = 0x2000030;
constexpr int32_t kFloor = 0x25000002;

// The unit rows with the byte at offset 74 (g) that sorting moves read.
constexpr const char* kUnitFieldsG =
    "id:i32 :pad[4] group:i32 type:i32 spawn:i32 price:i32 stack:i32 init:i32 use_kind:i32 use_value:i32 "
    "growth:i32 p0:f32 p1:f32 p2:f32 p3:f32 p4:f32 order:i32 a:u8 b:u8 c:u8 f:u8 d:u8 e:u8 g:u8 :pad[1]\n";

// Gives each test its own data folder, tables and text sources, with empty containers. The
// operations work on process-wide state, so what SetUp installs has to be undone in TearDown.
class ItemScriptOpsTest : public ::testing::Test {
protected:
    void SetUp() override {
        reload();
        // The stack and init columns of the equipment rows are odd on purpose: the ring says stack
        // 7, the mail 0, and the sword init 4, yet equipment has to come out as one piece per
        // record. The herb is the only row with a nonzero g, which decides what goes to the
        // storage first in the test of moving by kind.
        data.write("btUnit", fld_file(std::string(kUnitFieldsG) + R"(
            # id      group type spawn price stack init use uval growth p0 p1 p2 p3 p4 order a    b c f d e g
            40        0     1    0     0x01  0     0    0   0    0      50 0  0  0  0  0     0    0 0 0 0 0 0
            41        0     1    0     0x01  0     0    0   0    0      50 0  0  0  0  0     0    0 0 0 0 0 0
            0x2000002 0     10   0     10    9     3    0   0    0      0  0  0  0  0  0     0    0 0 0 0 0 4
            0x2000003 0     10   0     10    9     1    0   0    0      0  0  0  0  0  0     0    0 0 0 0 0 0
            0x2000004 0     6    0     10    5     2    0   0    0      0  0  0  0  0  0     0    0 0 0 0 0 0
            0x2000010 0     7    0     100   0x01  4    0   0    0      0  0  0  0  0  0     0x08 0 0 0 0 0 0
            0x2000011 0     7    0     100   0x01  0    0   0    0      0  0  0  0  0  0     0x05 0 0 0 0 0 0
            0x2000020 0     8    0     100   0     0    0   0    0      0  0  0  0  0  0     0    0 0 0 0 0 0
            0x2000030 0     9    0     100   7     0    0   0    0      0  0  0  0  0  0     0    0 0 0 0 0 0
        )"));
        // The order of the sword's rows matters, because its labels are expected in the same
        // order. Of its two rows of kind 57, the one for unit 41 with a = 0 yields no label. The
        // blade has no rows here at all, so its flags and labels must come from its unit row and
        // its record.
        data.write("btPassive", fld_file(std::string(datatest::kPassiveFields) + R"(
            # source   level required kind target     2nd 3rd a   b   flags
            0x2000010  0     0        21   0          0   0   0   0   0
            0x2000010  0     0        2    0x24000014 0   0   0   0   0
            0x2000010  0     0        3    0x24000014 0   0   0   0   0
            0x2000010  0     0        2    0x24000001 0   0   0   0   0
            0x2000010  0     0        2    0x24000001 1   0   0   0   0
            0x2000010  0     0        3    0x24000001 0   0   0   0   0
            0x2000010  0     0        19   0          0   0   0   0   0
            0x2000010  0     0        57   40         0   0   1.0 0   0
            0x2000010  0     0        57   41         0   0   0   0   0
            0x2000010  0     0        20   0          0   0   0   0   0
            0x2000020  0     0        2    0x24000008 0   0   0   0   0
            0x2000030  0     0        21   0          0   0   0   0   0
        )"));
        data.write("btFloor", fld_file(std::string(datatest::kFloorFields) +
                                       "0x25000002 3 0x25100009 2 0 0 \"Cave\" 0 0  0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0  0\n"));
        set_config_source(&config);
        set_text_source(&texts);
        texts.set(1, kSword, 0, "Sword");
        texts.set(1, kBlade, 0, "Blade");
        texts.set(1, kMail, 0, "Mail");
        texts.set(1, kRing, 0, "Ring");
        texts.set(1, kOwner, 0, "\x8c\x95\x8e\x6d");  // two double-byte characters
        // The hooks are registered before the reset, so that the reset already runs with them in
        // place.
        register_data_reset_hooks();
        reset_game_data();
        // Set after reset_game_data, which drops earlier limits. A limit counts records, not
        // units; -1 leaves the storage uncapped.
        items_mut().limit = 15;
        strage_mut().limit = -1;
    }
    // The config and text sources point at members of this fixture, so they are detached before
    // the object goes away. The reload requests keep the rows written here from being served to a
    // later test.
    void TearDown() override {
        reset_game_data();
        set_floor_level_ranges_source(nullptr);
        set_config_source(nullptr);
        set_text_source(nullptr);
        reload();
    }
    static void reload() {
        info::unit_table().request_reload();
        info::passive_inf_table().request_reload();
        info::floor_table().request_reload();
    }
    // count_or_owner is one field with two meanings: the number of units for goods, the wearer's
    // id for equipment, where 0 means not worn. A negative argument leaves what the constructor
    // put there; 0 is stored, which allows an empty stack.
    static item_t make(int32_t id, int32_t count_or_owner = -1) {
        item_t r(info::find_unitinf(id), 2);
        if (count_or_owner >= 0) r.count_or_owner = count_or_owner;
        return r;
    }
    static item_t equipment(int32_t id, int32_t owner, int32_t level, std::array<int32_t, 2> append = {}) {
        item_t r = make(id, owner);
        r.set_level_int(level);
        r.append = append;
        return r;
    }
    static std::vector<item_t>& belongings() { return items_mut().records; }
    // Serializes the whole list, so that comparing two results also catches changes that summary
    // would miss, such as a different level or append.
    static std::vector<uint8_t> bytes_of(const item_list_t& list) {
        std::vector<uint8_t> out;
        write_item_list(list, out);
        return out;
    }
    // {id, count or owner} of every record.
    static std::vector<std::pair<int32_t, int32_t>> summary(const item_list_t& list) {
        // Keeps list order, so a comparison checks the position of the records as well as their
        // contents. Levels, appends and flags are left out and need their own checks.
        std::vector<std::pair<int32_t, int32_t>> out;
        for (const item_t& r : list.records) out.emplace_back(r.id, r.count_or_owner);
        return out;
    }

    testsupport::data_folder data;
    datatest::fake_config config;
    datatest::fake_texts texts;
};

// ---- Selection ----------------------------------------------------------------------

TEST_F(ItemScriptOpsTest, SelectingByNumberAndGroups) {
    belongings() = {make(kHerb, 2), make(kTonic, 1), make(kStone, 1)};
    strage_mut().records = {make(kTonic, 4)};
    EXPECT_EQ(selected_item_group(), 0);

    struct select_case {
        int32_t n;
        bool selected;
        int32_t id;
    };
    // Numbers count from 1, so 3 is the last of the three records, while 0, -1 and 4 lie outside.
    for (const select_case c : {select_case{1, true, kHerb}, select_case{0, false, 0}, select_case{3, true, kStone},
                                select_case{-1, false, 0}, select_case{4, false, 0}}) {
        // Selects the second record by its index, which counts from 0, before each case. Without
        // it a refused number could not be seen to clear an existing selection.
        select_item(container_id::items, 1);
        EXPECT_EQ(select_container_item(container_id::items, c.n), c.selected) << c.n;
        EXPECT_EQ(selected_item() ? selected_item()->id : 0, c.id) << c.n;
        EXPECT_EQ(selected_item_group(), c.selected ? 1 : 0) << c.n;
    }

    // Number 2 is the tonic. The next call takes its id from the selection and looks for it in the
    // storage, and then the selection itself moves there, so each search starts from the result of
    // the one before.
    ASSERT_TRUE(select_container_item(container_id::items, 2));
    EXPECT_TRUE(find_container_item(container_id::strage)) << "the first tonic of the storage";
    EXPECT_EQ(selected_item_group(), 2);
    EXPECT_FALSE(find_container_item(container_id::delivery));
    EXPECT_EQ(selected_item_group(), 0) << "no match clears the selection";
    EXPECT_FALSE(find_container_item(container_id::items)) << "nothing to find with";

    select_detached_item(make(kHerb, 1));
    EXPECT_EQ(selected_item_group(), -1);
    ASSERT_TRUE(find_container_item(container_id::items));
    EXPECT_EQ(selected_item_group(), 1) << "a made item finds its kind too, and is freed";
    // Leaves nothing selected, although the search just before had found the herb.
    carry_enemy_store();
    EXPECT_EQ(selected_item(), nullptr);
}

TEST_F(ItemScriptOpsTest, StaticFlagsAndStacksOfKinds) {
    struct kind_case {
        int32_t id;
        int32_t flags, init, limit;
    };
    // The blade's 0x10 and 0x20 can only stem from its unit row, as it has no passive rows. For
    // goods the last two numbers are the init and stack columns, such as 3 and 9 for the herb; for
    // equipment both are 1 whatever the row says.
    for (const kind_case c : {kind_case{kSword, 0x1 | 0x100 | 0x200 | 0x400, 1, 1},
                              kind_case{kBlade, 0x1 | 0x10 | 0x20, 1, 1}, kind_case{kMail, 0x1 | 0x10000, 1, 1},
                              kind_case{kRing, 0x1, 1, 1}, kind_case{kHerb, 0, 3, 9},
                              kind_case{kStone, 0, 2, 5}}) {
        const info::unitinf_t kind = info::find_unitinf(c.id);
        ASSERT_TRUE(kind) << c.id;
        EXPECT_EQ(selected_item_static_flags(kind), c.flags) << std::hex << c.id;
        EXPECT_EQ(selected_item_stack_init(kind), c.init) << std::hex << c.id;
        EXPECT_EQ(selected_item_stack_limit(kind), c.limit) << std::hex << c.id;
    }
    EXPECT_EQ(selected_item_static_flags(info::unitinf_t{}), 0);
}

TEST_F(ItemScriptOpsTest, SettingFlagsAddsAppendsToEquipmentAndMergesTheRest) {
    EXPECT_FALSE(set_selected_item_flags(0x100));

    // The sword starts with append 7 and bit 0x80000, neither of which is in the argument below,
    // so both have to disappear. The herb starts with 0x100, which has to survive.
    belongings() = {equipment(kSword, kOwner, 3, {7, 0}), make(kHerb, 2)};
    belongings()[0].flags |= 0x80000;
    belongings()[1].flags |= 0x100;
    select_item(container_id::items, 0);
    (void)items().value;
    // Marks the serialized copy as current by hand, so that the later check for 0 proves that
    // setting flags invalidates it.
    items().blob_valid = 1;
    // For equipment 0x100 and 0x400 become appends 1 and 3 and are not stored as flag bits, while
    // 0x20 and 0x40000 lie outside the merge mask and are copied into the record.
    ASSERT_TRUE(set_selected_item_flags(0x100 | 0x400 | 0x20 | 0x40000));
    const item_t& sword = items().value.records[0];
    EXPECT_TRUE(sword.has_append(1));
    EXPECT_TRUE(sword.has_append(3));
    EXPECT_FALSE(sword.has_append(7)) << "the old appends go";
    EXPECT_EQ(sword.flags & ~script_flag_merge_mask, 0x20u | 0x40000u) << "outside the mask from the argument";
    EXPECT_EQ(sword.flags & 0x80000u, 0u);
    EXPECT_EQ(sword.flags & script_flag_merge_mask, 0x11u) << "inside the mask kept";
    EXPECT_EQ(items().blob_valid, 0);

    select_item(container_id::items, 1);
    // Goods get no appends from 0x100. Of the other two bits 0x80 is taken over, but 0x20 is
    // dropped, since only equipment can be cursed.
    ASSERT_TRUE(set_selected_item_flags(0x100 | 0x20 | 0x80));
    const item_t& herb = items().value.records[1];
    EXPECT_EQ(herb.append, (std::array<int32_t, 2>{0, 0}));
    EXPECT_EQ(herb.flags & 0x100u, 0x100u) << "its own bit, inside the mask";
    EXPECT_EQ(herb.flags & 0x20u, 0u) << "no curse for goods";
    EXPECT_EQ(herb.flags & 0x80u, 0x80u);
}

// A battle system that does nothing but lend its roll context. It lives on the test's stack, so
// add_ref and release have no count to keep and must not delete it.
class roll_battle final : public battle_system_i {
public:
    roll_context_t context;
    void add_ref() override {}
    void release() override {}
    bool has_running_battle() override { return true; }
    bool save(kdl::writer_t&) override { return false; }
    roll_context_t* item_roll_context() override { return &context; }
};

TEST_F(ItemScriptOpsTest, AutomaticEquipmentLevelFromTheFloor) {
    EXPECT_FALSE(set_equipment_auto_level(kFloor)) << "no selection";
    // The sword starts with a level, two appends and bit 0x200, so the checks can tell a real
    // reroll, which clears all of them, from a refused call, which leaves level 7 in place.
    belongings() = {equipment(kSword, 0, 7, {1, 3}), make(kHerb, 2), equipment(kRing, 0, 2)};
    belongings()[0].flags |= 0x200;
    for (const int32_t index : {1, 2}) {
        select_item(container_id::items, index);
        EXPECT_FALSE(set_equipment_auto_level(kFloor)) << "weapons and armour only";
    }
    select_item(container_id::items, 0);
    EXPECT_FALSE(set_equipment_auto_level(0x25000099)) << "no such floor";
    EXPECT_EQ(items().value.records[0].level_int(), 7);

    ASSERT_TRUE(set_equipment_auto_level(kFloor));
    const item_t& sword = items().value.records[0];
    EXPECT_EQ(sword.level_int(), 0) << "without level ranges {0, 0}";
    EXPECT_EQ(sword.append, (std::array<int32_t, 2>{0, 0})) << "no append rates on this floor";
    EXPECT_EQ(sword.flags & 0x200u, 0u);

    // Both ends of each range are equal, so the roll has one possible outcome and the test needs
    // no fixed seed. The sword's expected level 4 shows that weapons use the first pair.
    set_floor_level_ranges_source([](int32_t serial) {
        return serial == kFloor ? floor_level_ranges_t{{{4, 4}, {2, 2}}} : floor_level_ranges_t{};
    });
    roll_battle battle;
    // A copy, because the context held by the battle is changed in place. If the roll used other
    // generators, the two would still be equal afterwards.
    const roll_context_t before = battle.context;
    hold_battle_system(&battle);
    ASSERT_TRUE(set_equipment_auto_level(kFloor));
    // The battle is a local object, so it has to be let go before the test ends and the global
    // holder would point at a dead object.
    release_battle_system();
    EXPECT_EQ(items().value.records[0].level_int(), 4);
    EXPECT_NE(battle.context.append, before.append) << "the battle's generators are used";
}

// ---- Containers -----------------------------------------------------------------------

TEST_F(ItemScriptOpsTest, ErasingUnitsInTheDungeon) {
    struct erase_case {
        const char* name;
        // A function instead of a ready list, so that each case builds its records just before it
        // runs.
        std::function<std::vector<item_t>()> records;
        int32_t id, count;
        bool result;
        std::vector<std::pair<int32_t, int32_t>> left;
    };
    // The result tells whether a whole record went, not whether the count was met: taking 3 from a
    // stack of 5 does the job but gives false, while the huge count gives true although far fewer
    // units exist. In the second case the last stack gives 2 units and the first the remaining 1.
    const std::vector<erase_case> cases = {
        {"a stack of 5 loses 3", [] { return std::vector<item_t>{make(kHerb, 5)}; }, kHerb, 3, false, {{kHerb, 2}}},
        {"the later stack goes, one unit of the earlier",
         [] { return std::vector<item_t>{make(kHerb, 2), make(kTonic, 1), make(kHerb, 2)}; }, kHerb, 3, true,
         {{kHerb, 1}, {kTonic, 1}}},
        {"a huge count takes everything of the id",
         [] { return std::vector<item_t>{make(kHerb, 2), make(kHerb, 0), make(kTonic, 1)}; }, kHerb, 2147483647,
         true, {{kTonic, 1}}},
        {"id 0", [] { return std::vector<item_t>{make(kHerb, 2)}; }, 0, 1, false, {{kHerb, 2}}},
        {"count 0", [] { return std::vector<item_t>{make(kHerb, 2)}; }, kHerb, 0, false, {{kHerb, 2}}},
        {"unequipped equipment first, from the back",
         [] {
             return std::vector<item_t>{equipment(kSword, 0, 1), equipment(kSword, kOwner, 2), equipment(kSword, 0, 3)};
         },
         kSword, 1, true, {{kSword, 0}, {kSword, kOwner}}},
        {"then the equipped",
         [] { return std::vector<item_t>{equipment(kSword, kOwner, 2), equipment(kSword, 0, 3)}; }, kSword, 2, true,
         {}},
        {"a cursed equipped record goes too",
         [] {
             item_t cursed = equipment(kSword, kOwner, 2);
             cursed.flags |= 0x20;
             return std::vector<item_t>{cursed};
         },
         kSword, 1, true, {}},
    };
    for (const erase_case& c : cases) {
        belongings() = c.records();
        select_item(container_id::items, 0);
        EXPECT_EQ(erase_item_dungeon(c.id, c.count), c.result) << c.name;
        EXPECT_EQ(summary(items().value), c.left) << c.name;
        // The selection is dropped even where nothing is erased, as with id 0 or count 0. Callers
        // have to select again after this operation.
        EXPECT_EQ(selected_item(), nullptr) << c.name;
        EXPECT_EQ(items().blob_valid, 0) << c.name;
    }
    // Two unworn swords look alike in summary, so their levels, 1 and 3, show which one was taken.
    belongings() = {equipment(kSword, 0, 1), equipment(kSword, 0, 3)};
    ASSERT_TRUE(erase_item_dungeon(kSword, 1));
    EXPECT_EQ(items().value.records[0].level_int(), 1) << "the last record went";
}

TEST_F(ItemScriptOpsTest, AddingTheSelectionToAContainer) {
    EXPECT_EQ(can_add_to_container(container_id::items), 2) << "nothing selected";
    EXPECT_FALSE(add_to_container(container_id::items));

    // A selected record gives one unit per call: the herbs go from 3 to 2 and the storage gains a
    // new stack of 1. The selection follows the unit to its new record.
    belongings() = {make(kHerb, 3), equipment(kSword, kOwner, 2)};
    strage_mut().records = {make(kTonic, 1)};
    select_item(container_id::items, 0);
    EXPECT_EQ(can_add_to_container(container_id::strage), 0);
    EXPECT_EQ(can_add_to_container(container_id::items), item_result::same_container);
    EXPECT_FALSE(add_to_container(container_id::items)) << "nothing moves within a container";
    select_item(container_id::items, 0);
    ASSERT_TRUE(add_to_container(container_id::strage));
    EXPECT_EQ(summary(items().value), (std::vector<std::pair<int32_t, int32_t>>{{kHerb, 2}, {kSword, kOwner}}));
    EXPECT_EQ(summary(strage().value), (std::vector<std::pair<int32_t, int32_t>>{{kTonic, 1}, {kHerb, 1}}));
    EXPECT_EQ(selected_item_group(), 2);
    EXPECT_EQ(item_selection().index, 1) << "the receiving record";

    // The storage now holds exactly two records and a sword cannot join a stack, so the limit is
    // reached.
    strage_mut().limit = 2;
    select_item(container_id::items, 1);
    EXPECT_EQ(can_add_to_container(container_id::strage), item_result::no_room);
    select_detached_item(equipment(kSword, kOwner, 1));
    EXPECT_EQ(can_add_to_container(container_id::items), item_result::invalid) << "a made item with an owner";
    // A made item goes in with its full count, unlike a selected record: its 2 herbs join the 2
    // still there and make 4.
    select_detached_item(make(kHerb, 2));
    EXPECT_EQ(can_add_to_container(container_id::items), 0);
    ASSERT_TRUE(add_to_container(container_id::items));
    EXPECT_EQ(summary(items().value), (std::vector<std::pair<int32_t, int32_t>>{{kHerb, 4}, {kSword, kOwner}}))
        << "merged into the stack";
    EXPECT_EQ(selected_item_group(), 1);
    EXPECT_EQ(item_selection().index, 0);
}

TEST_F(ItemScriptOpsTest, AllToStorageKeepsWhatIsWornAndTheTrialChangesNothing) {
    // The two worn swords differ in owner, level and append, so a mix-up on the way back would
    // show. The herbs are chosen to overflow: 8 in the storage and 3 more, with 9 to a stack.
    belongings() = {make(kHerb, 3), equipment(kSword, kOwner, 2, {1, 0}), equipment(kSword, kOther, 3, {3, 0}),
                    equipment(kMail, 0, 1)};
    strage_mut().records = {make(kHerb, 8)};
    const std::vector<uint8_t> items_before = bytes_of(items().value);
    const std::vector<uint8_t> storage_before = bytes_of(strage().value);
    // The trial gives 0 when the move would succeed. Its argument is the same mode number that
    // all_storage takes.
    EXPECT_EQ(can_all_storage(0), 0);
    EXPECT_EQ(can_all_storage(2), 0);
    EXPECT_EQ(bytes_of(items().value), items_before);
    EXPECT_EQ(bytes_of(strage().value), storage_before);
    // The real move below ends with just three records in the storage, yet the trial refuses a
    // limit of 3: the worn swords need room there too, even though they go back to their owners.
    strage_mut().limit = 3;
    EXPECT_EQ(can_all_storage(2), item_result::no_room);
    strage_mut().limit = -1;
    EXPECT_EQ(bytes_of(strage().value), storage_before);

    EXPECT_TRUE(all_storage(0)) << "does nothing";
    EXPECT_EQ(bytes_of(items().value), items_before);
    ASSERT_TRUE(all_storage(2));
    const auto& back = items().value.records;
    ASSERT_EQ(back.size(), 2u);
    // The level tells the two swords apart: 2 belongs to the first owner, 3 to the other.
    for (const item_t& r : back) EXPECT_EQ(r.count_or_owner, r.level_int() == 2 ? kOwner : kOther) << "each to its owner";
    // 8 + 3 herbs fill the old stack to 9, and the remaining 2 stand in a new record behind the
    // mail.
    EXPECT_EQ(summary(strage().value), (std::vector<std::pair<int32_t, int32_t>>{{kHerb, 9}, {kMail, 0}, {kHerb, 2}}));
    EXPECT_EQ(strage().blob_valid, 0);
}

TEST_F(ItemScriptOpsTest, AllToStorageByKindPoursTheRestBackAndOverflowsToTheDeliveryBox) {
    belongings() = {make(kTonic, 2), make(kStone, 2), make(kHerb, 2), equipment(kRing, kOwner, 0)};
    // With room for one record on each side, four records cannot all be placed. The herb takes the
    // storage, the tonic is the first of the rest to go back, and the stone and the ring end up in
    // the delivery box, the ring with its owner cleared to 0.
    strage_mut().limit = 1;
    items_mut().limit = 1;
    ASSERT_TRUE(all_storage(1));
    EXPECT_EQ(summary(items().value), (std::vector<std::pair<int32_t, int32_t>>{{kTonic, 2}}));
    EXPECT_EQ(summary(strage().value), (std::vector<std::pair<int32_t, int32_t>>{{kHerb, 2}})) << "the flagged kind";
    EXPECT_EQ(summary(delivery().value), (std::vector<std::pair<int32_t, int32_t>>{{kStone, 2}, {kRing, 0}}))
        << "the ring found no place to be worn again";
    EXPECT_EQ(delivery().blob_valid, 0);

    // The reset empties the containers and drops the limits, so the fixture's values are set again
    // for the second half.
    reset_game_data();
    items_mut().limit = 15;
    strage_mut().limit = -1;
    item_t cursed = equipment(kSword, kOwner, 1);
    cursed.flags |= 0x20;
    belongings() = {make(kTonic, 1), cursed};
    EXPECT_EQ(can_all_storage(3), item_result::cursed);
    // A false result does not mean that nothing happened: the tonic has already moved when the
    // sword is refused. Use the trial first to learn of this without a change.
    EXPECT_FALSE(all_storage(3)) << "the cursed sword stays";
    EXPECT_EQ(summary(items().value), (std::vector<std::pair<int32_t, int32_t>>{{kSword, kOwner}}));
    EXPECT_EQ(summary(strage().value), (std::vector<std::pair<int32_t, int32_t>>{{kTonic, 1}}));
}

// ---- Names -------------------------------------------------------------------------

TEST_F(ItemScriptOpsTest, EquipmentNamesWithLevelAndLabels) {
    texts.set(0, 221, 1, "L221");
    texts.set(0, 271, 0, "P271");
    texts.set(0, 271, 1, "V271");
    texts.set(0, 272, 0, "P272");
    texts.set(0, 272, 1, "V272");
    texts.set(0, 218, 1, "V218");
    texts.set(0, 219, 1, "%s-ward");
    texts.set(0, 220, 1, "V220");
    texts.set(0, 217, 1, "V217");
    texts.set(0, 222, 1, "V222");
    item_t sword = equipment(kSword, kOwner, 2);
    item_t blade = equipment(kBlade, kOwner, -1);
    blade.flags |= 0x20;
    // The unworn sword of level 9 stands first and must be passed over for the worn one of level
    // 2. The blade is worn by the same unit and has the same type, but comes later, so the sword
    // gives the name.
    belongings() = {equipment(kSword, 0, 9), sword, equipment(kRing, kOwner, 3), blade};

    EXPECT_EQ(equip_name(kOwner, 7, false, false), std::optional<string_t>(string_t("Sword")));
    // The last argument adds the level and the labels. The label for kind 57 takes only the first
    // character of the unit's name, which is two bytes long here; cutting after one byte would
    // leave half a character.
    EXPECT_EQ(equip_name(kOwner, 7, true, true),
              std::optional<string_t>(string_t("Sword+2,L221,P271,V271,P272,P272,V272,V218,\x8c\x95-ward,V220")));
    EXPECT_EQ(equip_name(kOwner, 9, false, true), std::optional<string_t>(string_t("Ring,L221")))
        << "no level for accessories";
    EXPECT_EQ(equip_name(kOther, 7, false, true), std::nullopt);
    EXPECT_EQ(equip_name(kOwner, 8, false, true), std::nullopt);

    // The labels start with a comma, so they can be put straight behind a name.
    EXPECT_EQ(equipment_labels(blade), ",V217,V222") << "a cursed kind, a cursed record";
    // The pattern also contains %s, but a single other conversion is enough to keep the name from
    // being filled in at all.
    texts.set(0, 219, 1, "%d%s");
    EXPECT_EQ(equipment_labels(sword), ",L221,P271,V271,P272,P272,V272,V218,%d%s,V220")
        << "a pattern of other conversions is shown as it stands";
    std::string out = "x";
    // An empty text adds no comma either, so a missing label leaves no gap in the list.
    append_listed_text(out, "");
    EXPECT_EQ(out, "x");
}

}  // namespace

namespace item_script_ops_test {

// A camp visit on the demo content's tables, from the packed archive alone:
// goods and an armour made and added, one herb taken to the storage, the
// rest moved there with the armour kept on, and the armour's name.
TEST(ItemScriptOpsDemo, ACampVisitOnThePackedTables) {
    testsupport::data_folder folder;  // empty: everything comes from the archive
    ASSERT_TRUE(dunvel::testing_support::mount_demo_archive());
    dunvel::testing::fake_script_host host;
    // Supplies the storage size from a script. The settings are forgotten before the reset below,
    // so that this function is asked and no earlier answer is used.
    ASSERT_EQ(luaL_dostring(host.state(), "function DAT_GetStorageSettings() return 20, 100, 5 end"), 0);
    datatest::fake_texts texts;
    set_text_source(&texts);
    texts.set(1, 0x2000201, 0, "Plate");
    forget_storage_settings();
    register_data_reset_hooks();
    reset_game_data();
    set_ivalue(0, 1);
    EXPECT_EQ(strage().value.limit, 20) << "the script's storage size";

    // This kHerb hides the one of the namespace: the demo tables use other ids than the fixture's.
    constexpr int32_t kDemoArmour = 0x2000201, kHerb = 0x2000301, kCharm = 0x2000302;
    // The order fixes the positions used below: herb at index 0, charm at 1, armour at 2.
    for (const int32_t id : {kHerb, kCharm, kDemoArmour}) {
        item_t made(info::find_unitinf(id), 2);
        ASSERT_TRUE(made.info) << id;
        if (id == kHerb) made.count_or_owner = 3;
        select_detached_item(made);
        EXPECT_EQ(can_add_to_container(container_id::items), 0) << id;
        EXPECT_TRUE(add_to_container(container_id::items)) << id;
        EXPECT_EQ(selected_item_group(), 1) << id;
    }
    ASSERT_EQ(items().value.records.size(), 3u);
    item_t& armour = items_mut().records[2];
    armour.set_level_int(2);
    // The reference points into the record list, so the armour is put on before any move can shift
    // or remove records.
    EXPECT_EQ(items_mut().equip(armour, 1, false, nullptr), 1);

    // Number 1 is the herb stack. One of its 3 units goes ahead to the storage, and the later full
    // move has to join the other 2 to it, giving one stack of 3 beside the charm.
    ASSERT_TRUE(select_container_item(container_id::items, 1));
    EXPECT_EQ(can_add_to_container(container_id::strage), 0);
    ASSERT_TRUE(add_to_container(container_id::strage));
    EXPECT_EQ(items().value.records[0].count_or_owner, 2) << "one herb went";

    EXPECT_EQ(can_all_storage(2), 0);
    EXPECT_TRUE(all_storage(2));
    ASSERT_EQ(items().value.records.size(), 1u);
    EXPECT_EQ(items().value.records[0].count_or_owner, 1) << "the armour is worn again";
    ASSERT_EQ(strage().value.records.size(), 2u);
    EXPECT_EQ(strage().value.records[0].count_or_owner, 3) << "the herbs in one stack";
    // The name is found through the wearer, so it also proves that the armour kept its level and
    // owner on the way through the storage.
    EXPECT_EQ(equip_name(1, 8, false, true), std::optional<string_t>(string_t("Plate+2")));
    EXPECT_EQ(equip_name(1, 8, true, false), std::optional<string_t>(string_t("Plate")));
    EXPECT_EQ(equip_name(1, 7, false, true), std::nullopt);

    // This test has no fixture to clean up after it, so it drops the storage size, the local text
    // source, the archive and the unit rows itself. Otherwise later tests could see the demo
    // content or a text source that no longer exists.
    reset_game_data();
    forget_storage_settings();
    set_text_source(nullptr);
    ResetArchives();
    info::unit_table().request_reload();
}

}  // namespace
