/*
 * Checks how a unit answers questions about its passives. Each fixture test builds units over one
 * small table of rows, asks for a kind, a rate, a list of ids or a modifier block, and compares
 * the answer. Rows reach a unit by three routes: copied into its own table, through a condition it
 * holds, or from the table of appended conditions that units share. That shared table is built at
 * the first question and then kept, so a test must set the battle's switch before it asks. The
 * last tests split an amount into whole units.
 */
#include "battle/floor/unit_controllers.h"
#include "data/run_records.h"
#include "unit_test_kind.h"

namespace unittest {
namespace {

constexpr info::passive kind(uint32_t k) { return info::passive{k}; }

class UnitPassives : public UnitFixture {
protected:
    // One source may have several rows: 0x24000011 has two of kind 61 and one of kind 62, which
    // the test of added entries relies on. A number changed here changes the results worked out in
    // the tests below.
    std::string passive_rows() const override {
        return R"(
            # source    level required kind target     second third a    b    flags
            100         0     0        28   2          0      0     0    0    0
            101         0     0        27   2          0      0     0    0    0
            102         0     0        27   0          0      0     0    0    0
            103         0     0        28   0          0      0     0    0    0
            110         0     0        119  0          0      0     0.5  2.0  0
            111         0     0        119  0          0      0     1.5  0.2  0
            120         0     0        32   5          3      0     0    0    0
            121         0     0        32   0          5      0     0    0    0
            122         0     0        32   9          0      0     0    0    0
            130         0     0        95   0x10000005 0      0     0    0    0
            130         0     0        95   0          0      0     0    0    0
            140         0     0        1    0          0      0     2.0  0.5  0
            140         0     0        1    3          0      0     1.0  0    0
            0x2400002F  0     0        50   0          0      0     0    0    0
            0x24000010  1     0        60   0          0      0     0    0    0
            0x24000011  1     0        61   0          0      0     0    0    0
            0x24000011  2     0        61   0          0      0     0    0    0
            0x24000011  3     0        62   0          0      0     0    0    0
        )";
    }
    // A unit whose own table holds the rows of the sources.
    std::shared_ptr<test_unit> with(std::initializer_list<int32_t> sources, uint32_t type = 0x100) {
        auto u = make(kSmall, 0, 0, type, &battle());
        for (const int32_t s : sources) data::add_passives_of(*u->own, s, 1);
        return u;
    }
};

TEST_F(UnitPassives, ThreeSourcesAnswer) {
    // Must come before the unit's first question, because the appended table is built then and
    // cached.
    battle().field_state.appended_conditions = true;
    auto u = with({100});
    u->hold(0x24000010);
    EXPECT_TRUE(u->has_passive(kind(28)));  // own
    EXPECT_TRUE(u->has_passive(kind(60)));  // condition
    EXPECT_TRUE(u->has_passive(kind(50)));  // appended
    EXPECT_FALSE(u->has_passive(kind(27)));
    EXPECT_EQ(u->passives_of_kind(kind(50)).size(), 1u);
    int visits = 0;
    // The visitor counts and answers false. Condition 0x24000010 has a single row of kind 60, so
    // it runs once and the visit as a whole reports false.
    EXPECT_FALSE(u->visit_passives(kind(60), [&](const info::passiveinf_t&) { return ++visits, false; }));
    EXPECT_EQ(visits, 1);
}

TEST_F(UnitPassives, ObjectsNeverGetTheAppendedConditions) {
    battle().field_state.appended_conditions = true;
    auto object = make(kObject, 0, 0, 0x100, &battle());
    EXPECT_FALSE(object->has_passive(kind(50)));
    EXPECT_TRUE(object->append_conditions()->empty());
    // The object's empty table is not what the other units share.
    auto u = with({});
    // Had the object put its empty table into the shared cache, this unit would pick it up and the
    // answer would be false.
    EXPECT_TRUE(u->has_passive(kind(50)));
    EXPECT_NE(u->append_conditions(), object->append_conditions());
}

TEST_F(UnitPassives, UnitsShareOneAppendedTableUntilTheCacheIsCleared) {
    auto a = with({});
    auto b = make(kOther, 0, 0, 0x100, &battle());
    EXPECT_FALSE(a->has_passive(kind(50)));  // switch off: empty but shared
    EXPECT_EQ(a->append_conditions(), b->append_conditions());

    battle().field_state.appended_conditions = true;
    auto c = with({});
    EXPECT_EQ(c->append_conditions(), a->append_conditions());
    // The switch is on by now, but c took the empty table cached while it was off; the switch
    // alone does not rebuild it.
    EXPECT_FALSE(c->has_passive(kind(50)));

    clear_append_conditions_cache();
    EXPECT_EQ(c->append_conditions(), a->append_conditions());  // each unit keeps its own until invalidated
    // a and c let go of the old table and share a new one with kind 50, while b, which is not
    // invalidated, still points at the empty one.
    a->invalidate_caches();
    c->invalidate_caches();
    EXPECT_TRUE(a->has_passive(kind(50)));
    EXPECT_EQ(c->append_conditions(), a->append_conditions());
    EXPECT_NE(b->append_conditions(), a->append_conditions());
}

TEST_F(UnitPassives, PlayerConditionsComeFromTheStatusRecord) {
    data::register_passive_hooks();  // the status record's condition table
    auto player = with({100}, 0x01);
    // No status record yet: only the appended conditions answer.
    ASSERT_EQ(data::existing_status_data(), nullptr);
    EXPECT_FALSE(player->has_passive(kind(28)));
    // This call creates the record that the assertion above found missing. From here on the
    // player's row of kind 28 from source 100 counts.
    data::status_data_t& status = data::status_data();
    EXPECT_TRUE(player->has_passive(kind(28)));
    ASSERT_TRUE(status.parsed().conditions);
    data::insert_condition(*status.parsed().conditions, data::make_held_condition(0x24000010, 1, 3.0));
    EXPECT_TRUE(player->has_passive(kind(60)));
    // The unit's own condition table is used once it holds anything.
    player->hold(0x24000011);
    // The two condition tables are not merged: kind 60 from the record disappears as soon as the
    // unit itself holds 0x24000011.
    EXPECT_FALSE(player->has_passive(kind(60)));
    EXPECT_TRUE(player->has_passive(kind(61)));
}

// Target 0 gives 1 for kind 27 and -1 for kind 28; target 2 gives the reverse. With both targets
// of kind 27 present, 0 wins: {101, 102} gives 1. A row with target 0 also silences the other
// kind: {102, 100} gives 1 and 0, {101, 103} gives 0 and -1, and {102, 103} silences both. Two
// rows with target 2 leave each other alone, as {101, 100} shows.
TEST_F(UnitPassives, Passive27And28Checks) {
    struct Case {
        std::initializer_list<int32_t> sources;
        int32_t check27, check28;
    };
    // 100: 28 with 2; 101: 27 with 2; 102: 27 with 0; 103: 28 with 0.
    const Case cases[] = {
        {{}, 0, 0},           {{101, 102}, 1, 0},    {{101}, -1, 0},  {{100}, 0, 1},       {{103}, 0, -1},
        {{101, 103}, 0, -1},  {{101, 100}, -1, 1},   {{102, 100}, 1, 0}, {{102, 103}, 0, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        auto u = with(c.sources);
        EXPECT_EQ(u->passive27_check(), c.check27) << "case " << n;
        EXPECT_EQ(u->passive28_check(), c.check28) << "case " << n;
        ++n;
    }
}

TEST_F(UnitPassives, RatePairTakesTheLargestOfEach) {
    EXPECT_EQ(with({})->passive_rate_pair(), std::make_pair(1.0f, 1.0f));
    // Each half is taken on its own, so they can come from different rows: 1.5 is a of source 111
    // and 2.0 is b of source 110.
    EXPECT_EQ(with({110, 111})->passive_rate_pair(), std::make_pair(1.5f, 2.0f));
    // Source 130 has two rows of kind 95, but the one with target 0 names no skill and is left
    // out. The remaining entry carries the rate pair.
    const auto entries = with({130, 110, 111})->passive_skill_entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].skill_id, 0x10000005);
    EXPECT_EQ(entries[0].first, 1.5f);
    EXPECT_EQ(entries[0].second, 2.0f);
    EXPECT_TRUE(with({})->passive_skill_entries().empty());
}

TEST_F(UnitPassives, GrantedIds) {
    auto u = with({120, 121, 122});
    // Target and second are both collected and zeros skipped: 5 and 3 from 120, 5 from 121, 9 from
    // 122. The repeated 5 stays in this list, while sorted_ids() drops it.
    std::vector<int32_t> ids = u->passive_ids();
    std::vector<int32_t> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int32_t>{3, 5, 5, 9}));
    EXPECT_EQ(u->sorted_ids(), (std::vector<int32_t>{3, 5, 9}));
    EXPECT_TRUE(with({})->passive_ids().empty());
}

TEST_F(UnitPassives, ModifiersFromPassive1) {
    auto u = with({140});
    const data::param_block_t m = u->passive_modifiers({10.0, 20.0, 30.0, 40.0});
    // The target picks the slot, which gets b times the base value plus a. Slot 0 is 0.5 x 10 + 2
    // = 7 and slot 3 is 0 x 40 + 1 = 1. Slots without a row are 0 and do not keep their base
    // value.
    EXPECT_EQ(m, (data::param_block_t{0.5 * 10.0 + 2.0, 0.0, 0.0, 1.0}));
    EXPECT_EQ(with({})->passive_modifiers({1, 1, 1, 1}), (data::param_block_t{}));
}

TEST_F(UnitPassives, LatchKeptByPassive28) {
    // The word is cleared before it is answered, so only passive 28 lets it through.
    auto plain = with({});
    plain->log().rest = 5;
    EXPECT_EQ(plain->keep_latch(), 0);
    EXPECT_EQ(plain->log().rest, 0);

    auto keeper = with({100});
    keeper->log().rest = -1;
    EXPECT_EQ(keeper->keep_latch(), -1);
    EXPECT_EQ(keeper->log().rest, -1);
}

TEST_F(UnitPassives, ConditionTableChanges) {
    auto u = with({});
    // Held in descending order, so the ascending list below shows that the ids are sorted.
    u->hold(0x24000011);
    u->hold(0x24000010);
    EXPECT_TRUE(u->kind_has_id(0x24000010));
    EXPECT_FALSE(u->kind_has_id(0x24000005));
    EXPECT_EQ(u->fold_kind_passives(), (std::vector<uint32_t>{0x24000010, 0x24000011}));

    auto copy = with({});
    copy->copy_conditions_from(*u);
    EXPECT_EQ(copy->fold_kind_passives(), u->fold_kind_passives());

    const condition_ids_t erased = u->erase_condition(0x24000010);
    EXPECT_TRUE(erased.changed);
    EXPECT_EQ(erased.earlier_ids, (std::vector<uint32_t>{0x24000010, 0x24000011}));
    EXPECT_FALSE(u->kind_has_id(0x24000010));
    EXPECT_FALSE(u->erase_condition(0x24000010).changed);

    // The copy still has both ids after the erase on u, so copying gave it a table of its own.
    // earlier_ids lists what was held before the change, not what is left.
    const condition_ids_t cleared = copy->clear_conditions();
    EXPECT_TRUE(cleared.changed);
    EXPECT_EQ(cleared.earlier_ids, (std::vector<uint32_t>{0x24000010, 0x24000011}));
    EXPECT_TRUE(copy->conditions.empty());
    EXPECT_FALSE(copy->clear_conditions().changed);
}

TEST_F(UnitPassives, AddedRowsKeepTheLongestEntryOfAKind) {
    auto u = with({});
    // No row has this source, so nothing is added and no change is reported.
    EXPECT_FALSE(u->table_passive_query(0x24000099, 3.0).changed);
    u->hold(0x24000010);
    const condition_ids_t added = u->table_passive_query(0x24000011, 3.0);
    EXPECT_TRUE(added.changed);
    EXPECT_EQ(added.earlier_ids, (std::vector<uint32_t>{0x24000010}));
    // Two rows of kind 61 from the source: one entry stays; kind 62 has its own.
    EXPECT_EQ(u->conditions.count(kind(61)), 1u);
    EXPECT_EQ(u->conditions.count(kind(62)), 1u);
    // The remaining time goes from 3 to 7 and stays there when 2 is offered, so a repeat cannot
    // shorten an entry.
    u->table_passive_query(0x24000011, 7.0);
    u->table_passive_query(0x24000011, 2.0);
    ASSERT_EQ(u->conditions.count(kind(61)), 1u);
    EXPECT_EQ(u->conditions.find(kind(61))->second.remaining, 7.0);
    EXPECT_TRUE(u->kind_has_id(0x24000011));
}

// A configured unit size below 1 has no whole units; the amount stays.
TEST_F(UnitPassives, TakeWholeUnitsOfAZeroSize) {
    auto doc = kdl::writer_t::new_list_document();
    // The unit size is entry 109, so the list needs 110 entries; in a shorter one the read would
    // fall back to 10000 and miss the zero.
    for (uint32_t n = 0; n < 110; ++n) doc.put_int(0);
    std::vector<uint8_t> bytes;
    doc.finish(bytes);
    data.write("btConfig", bytes);
    btConfig::unload();
    ASSERT_EQ(btConfig::get_int(109, 10000), 0);
    int32_t amount = 25000;
    EXPECT_EQ(take_whole_units(amount), 0);
    EXPECT_EQ(amount, 25000);
}

TEST(UnitHelpers, TakeWholeUnits) {
    // Drops a config that an earlier test may have loaded, such as one with size 0; the cases
    // below count on a size of 10000.
    dunvel::btConfig::unload();
    struct Case {
        int32_t amount, left, whole;
    };
    // Division truncates toward zero and the rest keeps the sign of the amount. The smallest int,
    // -2147483648, gives -214748 and leaves -3648.
    const Case cases[] = {{-25000, -5000, -2}, {9999, 9999, 0}, {-9999, -9999, 0}, {10000, 0, 1},
                          {25000, 5000, 2},    {0, 0, 0},       {INT32_MIN, -3648, -214748}};
    for (const Case& c : cases) {
        int32_t amount = c.amount;
        EXPECT_EQ(take_whole_units(amount), c.whole) << c.amount;
        EXPECT_EQ(amount, c.left) << c.amount;
    }
}

}  // namespace
}  // namespace unittest
