/*
 * Checks the tables of passive rows, grouped by kind, and the tables of held conditions that go
 * with them. Source rows are written to three field files; add_passives_of and build_unit_passives
 * gather them into a table, and has_passive and collect_passives query it together with held
 * conditions and granted rows. The party and unit tables are cached and shared until an
 * invalidation or a slot change, so tests that edit items must invalidate before they ask. Held
 * conditions are followed through insertion, ticking, removal, hand-over and saving, where entries
 * with equal keys must keep their order.
 */
#include "data/passives.h"

#include "data/data_hooks.h"
#include "data/game_data.h"
#include "data/item_list.h"
#include "data/run_records.h"
#include "data/sections.h"
#include "data_test_util.h"
#include "klib/kdl_dump.h"
#include "klib/kdl_reader.h"
#include "support/data_folder.h"
#include "table_fixtures.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace dunvel;
using namespace dunvel::data;
using datatest::fld_file;

// Both are equipment ids in btUnit. The first carries a kind 61 row, which makes it count for
// other members too, and a kind 5 row that does not reach them; the second has a single kind 10
// row for its owner.
constexpr int32_t kShared = 0x2000030, kOwnOnly = 0x2000031;
constexpr info::passive kTen{10}, kFive{5}, kCond{20};

class PassivesTest : public ::testing::Test {
protected:
    void SetUp() override {
        reload();
        data.write("btUnit", fld_file(std::string(datatest::kUnitFields) + R"(
            40        0           1    0     0x01  0     0    0   0     0      0  0  0  0  0  0     0    0 0 0 0 0
            41        0           1    0     0x01  0     0    0   0     0      0  0  0  0  0  0     0    0 0 0 0 0
            42        0           1    0     0x01  0     0    0   0     0      0  0  0  0  0  0     0    4 0 0 0 0
            0x2000030 0x21000020  7    0     100   0x01  0    0   0     0      0  0  0  0  0  0     0x01 4 0 0 0 0
            0x2000031 0x21000020  8    0     100   0     0    0   0     0      0  0  0  0  0  0     0x01 0 0 0 0 0
        )"));
        data.write("btPassive", fld_file(std::string(datatest::kPassiveFields) + R"(
            # source  level required   kind target     2nd 3rd a    b   flags
            40        0     0          10   0          0   0   2.0  0   0
            40        0     0x24000001 5    0          0   0   0    0   0
            40        0     0x24000001 5    0          0   0   0    0   4
            0x2000030 0     0          61   0          0   0   0.5  0   0
            0x2000030 0     0          5    0          0   0   0    0   0
            0x2000031 0     0          10   0          0   0   1.0  0   0
            0x24000001 1    0          20   0          0   0   0    0   0
            0x24000004 1    0          21   0          0   0   0    0   0
            0x24000005 1    0          22   0          0   0   0    0   0
            0x2C000001 0    0          30   0x24000001 0   0   0.6  0   0
            0x2C000002 0    0          11   0          0   0   0.5  -0.125 0
            0x2C000002 0    0          11   0          0   0   0    2.0 0
        )"));
        data.write("btCondition", fld_file(std::string(datatest::kConditionFields) + R"(
            0x24000001 0x40 1 0
            0x24000004 0x44 0 0
            0x24000005 0    0 4
            0x24000006 0x20 0 0
        )"));
        // The hooks are registered before the reset, so that this first reset already runs them
        // and no cached table from an earlier test is left. The files are written by then, so
        // whatever is built next reads these rows.
        register_data_reset_hooks();
        reset_game_data();
    }
    void TearDown() override {
        // The run data goes before the tables are reloaded, because held conditions and cached
        // passive tables carry rows taken from them.
        reset_game_data();
        reload();
    }
    static void reload() {
        info::unit_table().request_reload();
        info::passive_inf_table().request_reload();
        info::condition_inf_table().request_reload();
    }
    static item_t owned(int32_t id, int32_t owner) {
        item_t item(info::find_unitinf(id), 2);
        // For equipment this field names the unit wearing it, and the lookups below compare it
        // with the unit they are asked about.
        item.count_or_owner = owner;
        return item;
    }
    testsupport::data_folder data;
};

TEST_F(PassivesTest, AnEntryCountsOncePerUnitOfItsCount) {
    passive_table_t table;
    // Unit 40 has one kind 10 row with a = 2.0, so three units of it add up to 6.0. Unit 41 has no
    // rows and a count of 0 adds nothing, so neither changes the sum.
    add_passives_of(table, 40, 3);
    add_passives_of(table, 41, 3);
    add_passives_of(table, 40, 0);
    double sum = 0;
    // The summing test answers false for each row, which keeps has_passive going to the last one;
    // the false result here means that no row ended the search, not that none was found.
    EXPECT_FALSE(has_passive(kTen, table, nullptr, nullptr, sum_parameter_a(sum)));
    EXPECT_DOUBLE_EQ(sum, 6.0);
    const passive_counts_t counts = collect_passives(kTen, table, nullptr, nullptr);
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(counts.begin()->second, 3);
    EXPECT_TRUE(has_passive(kTen, table, nullptr, nullptr, [](const info::passiveinf_t& r) { return r.param_a() > 1; }));
    // An empty test function throws as soon as a row of the kind is there to be tested. With kind
    // 99 there is no such row, so the same empty function does no harm.
    EXPECT_THROW(has_passive(kTen, table, nullptr, nullptr, passive_test_t()), std::bad_function_call);
    EXPECT_FALSE(has_passive(info::passive{99}, table, nullptr, nullptr, passive_test_t())) << "not reached";
}

TEST_F(PassivesTest, ParameterBSumsEachRowOncePerUnitOfItsCount) {
    passive_table_t table;
    add_passives_of(table, 0x2C000002, 2);
    double sum = 1.0;
    // The source has two kind 11 rows, with b = -0.125 and b = 2.0. Two units of each on top of
    // the starting 1.0 give 1 - 0.25 + 4 = 4.75.
    EXPECT_FALSE(has_passive(info::passive{11}, table, nullptr, nullptr, sum_parameter_b(sum)));
    EXPECT_DOUBLE_EQ(sum, 1.0 + 2 * -0.125 + 2 * 2.0) << "added to what the caller had";
    double none = 0.0;
    EXPECT_FALSE(has_passive(kTen, table, nullptr, nullptr, sum_parameter_b(none)));
    EXPECT_EQ(none, 0.0);
}

TEST_F(PassivesTest, AKindIsFoundInTheTableOrAmongTheConditionKeys) {
    passive_table_t table;
    add_passives_of(table, kOwnOnly, 1);  // one row of kind 10
    condition_table_t conditions;
    // The held entry is left at its defaults with no row behind it, which shows that the key alone
    // decides the match.
    conditions.emplace(info::passive{21}, held_condition_t{});
    const condition_table_t no_conditions;
    const passive_table_t empty;
    struct Case {
        const char* name;
        info::passive kind;
        // The cases refer to the tables declared above instead of copying them, so those tables
        // have to outlive the array.
        const passive_table_t& passives;
        const condition_table_t& held;
        bool found;
    };
    const Case cases[] = {
        {"in the table", kTen, table, conditions, true},
        {"in the table, no conditions", kTen, table, no_conditions, true},
        {"a condition's key", info::passive{21}, table, conditions, true},
        {"a condition's key, empty table", info::passive{21}, empty, conditions, true},
        {"in neither", info::passive{22}, table, conditions, false},
        {"nothing at all", kTen, empty, no_conditions, false},
    };
    for (const Case& c : cases) EXPECT_EQ(passive_table_find_in(c.kind, c.passives, c.held), c.found) << c.name;
}

TEST_F(PassivesTest, ThePartyTableSeesConditionsOnlyWithAStatusRecord) {
    set_ivalue(0, 40);
    const passive_table_ptr party = party_passives();
    condition_table_t held;
    insert_condition(held, make_held_condition(0x24000001, 1, 3.0));
    const info::passive kind = kCond;
    // The rest of the test depends on starting without a status record. While there is none, the
    // party table ignores the conditions handed in, and both queries come back empty although the
    // condition is held.
    ASSERT_EQ(existing_status_data(), nullptr);
    EXPECT_TRUE(collect_passives(kind, *party, &held, nullptr).empty());
    EXPECT_FALSE(has_passive(kind, *party, &held, nullptr, [](const info::passiveinf_t&) { return true; }));

    passive_table_t other;
    EXPECT_EQ(collect_passives(kind, other, &held, nullptr).size(), 1u) << "any other table takes the given one";

    // This call is made for its side effect: it creates the status record, and the same query then
    // finds the condition.
    status_data();
    EXPECT_EQ(collect_passives(kind, *party, &held, nullptr).size(), 1u);
    // The held row is granted once more, so its count rises to 2. The null row beside it does not
    // add to that count.
    granted_rows_t granted{{kind, held.begin()->second.row}, {kind, info::passiveinf_t()}};
    EXPECT_EQ(collect_passives(kind, *party, &held, &granted).begin()->second, 2);

    // The old table is still held through its shared pointer, so the new one must be a different
    // object, and a caller in the middle of reading the old rows is not disturbed.
    invalidate_passives();
    const passive_table_ptr fresh = party_passives();
    EXPECT_NE(fresh, party);
    EXPECT_EQ(party->count(kTen), 1u) << "a table held before stays readable";
}

TEST_F(PassivesTest, MemberTablesAndPartyWideEquipment) {
    set_ivalue(0, 40);
    items_mut().records = {owned(kShared, 40), owned(kOwnOnly, 40)};
    // The item records were changed directly, so the cached tables are dropped here to have the
    // next request count the new equipment.
    invalidate_passives();
    const passive_table_ptr a = unit_passives(40);
    EXPECT_EQ(a, party_passives());
    EXPECT_EQ(a->count(info::passive_party_wide), 1u);
    EXPECT_EQ(a->count(kTen), 2u) << "own row and armour row";
    EXPECT_EQ(a->count(info::passive{30}), 1u) << "every member's group";
    const passive_table_ptr b = unit_passives(41);
    EXPECT_EQ(b->count(info::passive_party_wide), 1u);
    // Unit 41 wears nothing and sees the shared item's kind 61 row alone. The kind 5 row of that
    // item and the kind 10 row of the other stay with unit 40.
    EXPECT_EQ(b->count(kFive), 0u) << "only kind 61 reaches other members";
    EXPECT_EQ(b->count(kTen), 0u);
    // No invalidation is called after this point: changing slots 15 and 16 must move the
    // generation by itself. Unit 41 then gets one kind 10 row, where unit 40 had two.
    const uint32_t generation = passive_generation();
    set_ivalue(16, 41);
    set_ivalue(15, 40);
    EXPECT_NE(passive_generation(), generation);
    EXPECT_EQ(unit_passives(41)->count(kTen), 1u) << "slot 15's rows go to the unit in slot 16";
}

TEST_F(PassivesTest, RequiredConditionsGrantRowsByPresenceOrAbsence) {
    const info::conditioninf_t poison = conditioninf_find(0x24000001);
    // The list holds a pointer to the local row, so that row has to live as long as the list is
    // used.
    const std::vector<std::pair<const info::conditioninf_t*, int>> holding{{&poison, 0}}, none;
    passive_table_t with, without;
    // Unit 40 has two kind 5 rows that name the same required condition. The one with flags 0 is
    // granted while the condition is held, the one with flags 4 while it is not, so each table
    // gets exactly one of them.
    build_unit_passives(with, 40, holding);
    build_unit_passives(without, 40, none);
    ASSERT_EQ(with.count(kFive), 1u);
    EXPECT_EQ(with.find(kFive)->second.first.row.passive_flags(), 0);
    ASSERT_EQ(without.count(kFive), 1u);
    EXPECT_EQ(without.find(kFive)->second.first.row.passive_flags(), 4);

    passive_table_ptr slot;
    // The first call fills the empty slot with unit 41's table. The second asks for unit 40 and
    // still gets the same table back, so a caller that wants a new one must clear the slot first.
    share_passives(slot, info::find_unitinf(41), none, true);
    passive_table_ptr kept = slot;
    EXPECT_EQ(share_passives(slot, info::find_unitinf(40), none, true), kept) << "an existing table is kept";
}

TEST_F(PassivesTest, ConditionTicks) {
    struct Case {
        uint32_t id;
        double remaining;
        bool recovery, halve, hold;
        // One entry for each tick in turn, saying whether the condition is still held after it.
        std::vector<bool> survives;
    };
    // A plain tick takes 1. Falling a little below zero does not end a condition: 0.95 goes to
    // -0.05 and stays, and ends with the next tick, while 0.5 goes to -0.5 and ends at once.
    const Case cases[] = {
        {0x24000005, 0.95, false, false, false, {true, false}},
        {0x24000005, 0.0, false, false, false, {false}},
        {0x24000005, 1.0, false, false, false, {true, false}},
        {0x24000001, 0.5, true, false, false, {false}},          // rate 1.6: -1.1
        {0x24000001, 0.5, false, true, false, {true, false}},   // rate 0.5: 0.0, then -0.5
        {0x24000004, 0.5, false, true, false, {false}},         // never halved: -0.5
        {0x24000006, 0.0, false, false, false, {true, true}},        // never runs out
        {0x24000005, 0.0, false, false, true, {true}},               // held by the caller
    };
    passive_table_t group;
    // This source has a kind 30 row that targets 0x24000001 with 0.6, which raises that
    // condition's rate from 1 to 1.6.
    add_passives_of(group, 0x2C000001, 1);
    const passive_counts_t recovery = passive_sum_map(info::passive{30}, group);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.id << " " << c.remaining);
        condition_table_t table;
        insert_condition(table, make_held_condition(c.id, 1, c.remaining));
        // btPassive has no row for this id, so the entry borrows the first record. That way it is
        // held with a real row, and its survival comes from the condition itself.
        if (c.id == 0x24000006) table.begin()->second.row = info::passive_inf_table().records()[0];
        for (bool alive : c.survives) {
            std::vector<uint32_t> reported;
            const condition_change_t r =
                tick_conditions(table, c.hold, c.recovery ? recovery : passive_counts_t{}, c.halve, &reported);
            EXPECT_EQ(table.size(), alive ? 1u : 0u);
            EXPECT_EQ(r.changed, !alive);
            if (!alive) {
                EXPECT_EQ(r.earlier_ids, std::vector<uint32_t>{c.id});
                // Just 0x24000005 is reported when it ends; it is the one row whose last
                // btCondition column is not 0. The earlier ids are given for whichever condition
                // ended.
                EXPECT_EQ(reported.size(), c.id == 0x24000005 ? 1u : 0u);
            }
        }
    }
}

TEST_F(PassivesTest, RemovalTransferAndSavedForm) {
    condition_table_t a, b;
    insert_condition(a, make_held_condition(0x24000001, 1, 2.0));
    insert_condition(a, make_held_condition(0x24000004, 1, 2.5));
    insert_condition(a, make_held_condition(0x24000005, 1, 1.0));
    insert_condition(a, make_held_condition(0x24000001, 7, 1.0));  // no row at that level
    EXPECT_EQ(a.count(info::passive{0}), 1u);

    // Both entries of 0x24000001 move, even the one without a row, as the choice follows the
    // condition's id and not its level. The earlier ids describe the source before the move and
    // name that condition once although it was held twice.
    const condition_transfer_t moved = move_transferable_conditions(b, a, true);
    EXPECT_TRUE(moved.moved);
    EXPECT_EQ(b.size(), 2u) << "the hand-over flag, and the excluded one stays";
    EXPECT_EQ(a.size(), 2u);
    EXPECT_EQ(moved.earlier_source_ids, (std::vector<uint32_t>{0x24000001, 0x24000004, 0x24000005}));

    kdl::writer_t document = kdl::writer_t::new_list_document();
    write_condition_table(document, b);
    std::vector<uint8_t> bytes;
    document.finish(bytes);
    const kdl::node_t root = kdl::deserialize(bytes.data(), bytes.data() + bytes.size());
    condition_table_t read;
    read_condition_table((*root.list())[0], read);
    EXPECT_EQ(condition_ids(read), condition_ids(b));
    EXPECT_EQ(read.count(info::passive{0}), 1u) << "an unknown level keeps a null row";
    EXPECT_EQ(read.find(kCond)->second.remaining, 2.0);

    const condition_change_t removed = remove_condition(read, 0x24000001);
    EXPECT_TRUE(removed.changed);
    EXPECT_TRUE(read.empty()) << "the removal also drops null rows";

    // Wrong types and short lists must not stop the reading: of these three entries one is kept,
    // with 0 in place of what could not be read.
    const std::vector<uint8_t> odd = datatest::document("[[\"x\", 0, 620756993], [1], [2.5]]");
    condition_table_t partial;
    read_condition_table(kdl::deserialize(odd.data(), odd.data() + odd.size()), partial);
    ASSERT_EQ(partial.size(), 1u);
    EXPECT_EQ(partial.begin()->second.level, 0) << "a missing level reads 0";
    EXPECT_EQ(partial.begin()->second.remaining, 0.0);
}

TEST_F(PassivesTest, EqualKeysKeepRowOrderThroughSaveLoadAndHandOver) {
    passive_table_t table;
    add_passives_of(table, 40, 1);  // two kind-5 rows: flags 0, then 4
    std::vector<int> flags;
    // Returning false makes the walk visit each row of the kind, so the flags come out in the
    // order in which the rows are stored.
    table_has_passive(kFive, table, [&](const info::passiveinf_t& row) {
        flags.push_back(row.passive_flags());
        return false;
    });
    EXPECT_EQ(flags, (std::vector<int>{0, 4}));

    const auto turns_of = [](const condition_table_t& t) {
        std::vector<double> turns;
        for (const auto& [kind, held] : t) turns.push_back(held.remaining);
        return turns;
    };
    const auto saved = [](const condition_table_t& t) {
        kdl::writer_t document = kdl::writer_t::new_list_document();
        write_condition_table(document, t);
        std::vector<uint8_t> bytes;
        document.finish(bytes);
        return bytes;
    };
    condition_table_t held;
    // The three entries are equal but for their turns, which are neither rising nor falling, so a
    // merge, a sort or a reversal would show. The multimap keeps equal keys in the order they were
    // inserted.
    for (const double turns : {3.0, 1.5, 2.5}) insert_condition(held, make_held_condition(0x24000001, 1, turns));
    ASSERT_EQ(held.count(kCond), 3u);
    EXPECT_EQ(turns_of(held), (std::vector<double>{3.0, 1.5, 2.5}));

    const std::vector<uint8_t> first = saved(held);
    const kdl::node_t root = kdl::deserialize(first.data(), first.data() + first.size());
    condition_table_t loaded;
    read_condition_table((*root.list())[0], loaded);
    EXPECT_EQ(turns_of(loaded), (std::vector<double>{3.0, 1.5, 2.5}));
    EXPECT_EQ(saved(loaded), first) << "saving what was loaded gives the same bytes";

    condition_table_t target;
    move_transferable_conditions(target, loaded, false);
    EXPECT_EQ(turns_of(target), (std::vector<double>{3.0, 1.5, 2.5}));
}

TEST_F(PassivesTest, ItemPassives) {
    item_t weapon = owned(kShared, 40);
    weapon.append = {3, 0};
    // The item belongs to unit 40, so asking for unit 41 gives nothing. With the last argument
    // true the owner does not matter, and even unit 0 gets the rows.
    EXPECT_EQ(collect_item_passives(weapon, 41, false).size(), 0u);
    EXPECT_EQ(collect_item_passives(weapon, 40, false).size(), 2u);
    EXPECT_EQ(item_passive_counts(weapon, info::passive_party_wide, 0, true).size(), 1u);
    EXPECT_TRUE(passive_table_contains(info::passive_party_wide, collect_item_passives(weapon, 0, true)));
    EXPECT_FALSE(blocks_extra_append(weapon));
}

}  // namespace
