/*
 * Checks the saved records of a run: the status record, the dungeon record and the battle run
 * record. The first two hold encoded bytes beside a decoded body, with flags that say which side
 * is current: parsed() decodes when needed and encoded() writes again when the bytes are marked
 * stale. The battle run record is written and read directly as a list. Condition tables and
 * dungeon bodies are reached through installed operations, which the tests replace with small
 * counting fakes, so the operations must be in place before a record that uses them is made.
 */
#include "data/run_records.h"

#include "data/game_data.h"
#include "engine/hook_slot.h"
#include "klib/kdl_reader.h"
#include "klib/kdl_test_util.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <functional>
#include <optional>
#include <vector>

namespace dunvel::data {
namespace run_records_test {

using kdl::node_t;
using kdl::writer_t;
using kdl::test::bytes_t;
using kdl::test::dumped;
using kdl::test::list_document;

node_t read(const bytes_t& bytes) { return kdl::deserialize(bytes.data(), bytes.data() + bytes.size()); }

// Stand-ins for the condition table and the dungeon body, which other
// components define: the records only hold them through the registered
// operations, so these are handed over as the opaque types.
struct fake_table_t {
    std::vector<int32_t> ids;
};
struct fake_body_t {
    int32_t serial;
    std::vector<int32_t> values;
};
int tables_made = 0, tables_destroyed = 0, bodies_made = 0, bodies_destroyed = 0;

// This cast holds as long as the table was made by the fake operations below, which hand out a
// fake_table_t under the opaque type.
fake_table_t& table_of(const condition_table_ptr& p) { return *reinterpret_cast<fake_table_t*>(p.get()); }
fake_body_t& body_of(dungeon_body_t* p) { return *reinterpret_cast<fake_body_t*>(p); }

// The entries are, in order, make, destroy, load and write. Loading appends to the ids already
// there, so it relies on getting a new table.
const condition_table_ops_t fake_table_ops = {
    [] {
        ++tables_made;
        return reinterpret_cast<condition_table_t*>(new fake_table_t);
    },
    [](condition_table_t* t) noexcept {
        ++tables_destroyed;
        delete reinterpret_cast<fake_table_t*>(t);
    },
    [](const node_t& saved, condition_table_t& t) {
        if (const auto* list = saved.list())
            for (const node_t& e : *list) reinterpret_cast<fake_table_t&>(t).ids.push_back(e.int_or(0));
    },
    [](writer_t& parent, const condition_table_t& t) {
        auto list = writer_t::open_list(parent);
        for (int32_t id : reinterpret_cast<const fake_table_t&>(t).ids) list.put_int(id);
    },
};

const dungeon_body_ops_t fake_body_ops = {
    [] { return reinterpret_cast<dungeon_body_t*>(new fake_body_t{++bodies_made, {}}); },
    [](dungeon_body_t* b) noexcept {
        ++bodies_destroyed;
        delete reinterpret_cast<fake_body_t*>(b);
    },
    [](dungeon_body_t& b, const node_t& root) {
        if (const auto* list = root.list())
            for (const node_t& e : *list) reinterpret_cast<fake_body_t&>(b).values.push_back(e.int_or(0));
    },
    [](dungeon_body_t& b, std::vector<uint8_t>& out) {
        auto doc = writer_t::new_list_document();
        for (int32_t v : reinterpret_cast<fake_body_t&>(b).values) doc.put_int(v);
        doc.finish(out);
    },
};

class RunRecords : public ::testing::Test {
protected:
    // The records without operations unless a test installs its own; the
    // records' own come back after the test.
    void SetUp() override {
        // Records left from before are destroyed while the operations that made them are still
        // installed; the two hooks are emptied after that.
        reset_game_data();
        no_conditions_.emplace(&set_condition_table_ops, nullptr);
        no_body_.emplace(&set_dungeon_body_ops, nullptr);
        tables_made = tables_destroyed = bodies_made = bodies_destroyed = 0;
    }
    void TearDown() override {
        // The order matters here too: the reset destroys the test's records through the fakes that
        // created them. Taking the hooks away first would leave those records with other
        // operations, or none.
        reset_game_data();
        no_body_.reset();
        no_conditions_.reset();
    }

private:
    std::optional<dunvel::scoped_hook> no_conditions_, no_body_;
};

TEST_F(RunRecords, RecordsAreMadeOnFirstUseAndDestroyedByTheReset) {
    EXPECT_EQ(existing_status_data(), nullptr);
    EXPECT_EQ(existing_dungeon_data(), nullptr);
    EXPECT_EQ(existing_dungeon2_data(), nullptr);

    status_data_t& status = status_data();
    EXPECT_EQ(&status_data(), &status);
    // The flags are looked at before the first parsed(). A new record is neither decoded nor
    // backed by bytes, and still gives a body with its creation values.
    EXPECT_EQ(status.decoded, 0);
    EXPECT_EQ(status.blob_valid, 0);
    EXPECT_EQ(status.range_limit_cache, 0);
    EXPECT_EQ(status.passive16_cache, -1);
    EXPECT_EQ(status.override_action_cache, 0);
    const status_body_t& body = status.parsed();
    EXPECT_EQ(body.hp, DBL_MAX);
    EXPECT_EQ(body.mp, INT32_MAX);
    EXPECT_EQ(body.satiety, INT32_MAX);

    const dungeon2_data_t& d2 = dungeon2_data();
    EXPECT_EQ(d2.value1, INT32_MAX);
    EXPECT_EQ(d2.value3, 0xFFFFFFFFu);
    EXPECT_EQ(d2.value4, -1);
    dungeon_data();

    reset_game_data();
    EXPECT_EQ(existing_status_data(), nullptr);
    EXPECT_EQ(existing_dungeon_data(), nullptr);
    EXPECT_EQ(existing_dungeon2_data(), nullptr);
}

TEST_F(RunRecords, InstallingTheRecordAlreadyHeldChangesNothing) {
    set_dungeon_body_ops(&fake_body_ops);
    dungeon_data_install(dungeon_data_make());
    dungeon_data_t* held = existing_dungeon_data();
    // The run data already owns this record, so for a moment there are two owners. Installing must
    // notice that the pointer is the same and let go of one without deleting, which the count of 0
    // confirms.
    dungeon_data_install(std::unique_ptr<dungeon_data_t>(held));
    EXPECT_EQ(existing_dungeon_data(), held);
    EXPECT_EQ(bodies_destroyed, 0);
    // A different record destroys the one before it, and null destroys the current one without a
    // successor.
    dungeon_data_install(dungeon_data_make());
    EXPECT_EQ(bodies_destroyed, 1);
    dungeon_data_install(nullptr);
    EXPECT_EQ(bodies_destroyed, 2);
}

TEST_F(RunRecords, TheStatusDocumentRoundTripsAndEntriesDecodeOnTheirOwn) {
    // The fakes come before the first status_data(), because the body's condition table is made
    // through them.
    set_condition_table_ops(&fake_table_ops);
    status_body_t& body = status_data().parsed();
    body.hp = 12.5;
    body.mp = 7;
    body.deviltry = 0.25f;
    table_of(body.conditions).ids = {3, 4};
    unit_status_t& unit = unit_hp_pair(body.units[20]);
    unit.hp = 40.0;
    unit.spawn = 2;
    table_of(unit.conditions).ids = {9};
    // Asking for the entry is enough to create it. Unit 10 keeps its creation values and still
    // gets saved, ahead of unit 20, since units are ordered by id.
    unit_hp_pair(body.units[10]);
    const bytes_t blob = status_data().encoded();
    // The first list is the header: hp, mp, the untouched satiety, deviltry and the conditions.
    // Each unit follows as its id and a binary value that is a document of its own.
    EXPECT_EQ(dumped(read(blob)), "[[12.5,7,2147483647,0.25,[3,4]],[10,(binary:13)],[20,(binary:9)]]");

    // This is the way a saved record comes in: the bytes are set and marked valid, the record is
    // installed, and decoding waits until parsed() is called.
    auto loaded = status_data_make();
    loaded->blob = blob;
    loaded->blob_valid = 1;
    replace_status_data(std::move(loaded));
    const status_body_t& back = status_data().parsed();
    EXPECT_EQ(back.hp, 12.5);
    EXPECT_EQ(back.mp, 7);
    EXPECT_EQ(back.satiety, INT32_MAX);
    EXPECT_EQ(back.deviltry, 0.25f);
    EXPECT_EQ(table_of(back.conditions).ids, (std::vector<int32_t>{3, 4}));
    ASSERT_EQ(back.units.size(), 2u);
    auto& entry = status_data().value.units.at(20);
    // Decoding the record leaves each unit as bytes. An entry is decoded when unit_hp_pair first
    // asks for it, so the flag must be checked before that call.
    EXPECT_EQ(entry.decoded, 0);
    EXPECT_EQ(entry.blob_valid, 1);
    const unit_status_t& unit_back = unit_hp_pair(entry);
    EXPECT_EQ(unit_back.hp, 40.0);
    EXPECT_EQ(unit_back.spawn, 2);
    EXPECT_EQ(table_of(unit_back.conditions).ids, (std::vector<int32_t>{9}));
    EXPECT_EQ(unit_hp_pair(status_data().value.units.at(10)).hp, DBL_MAX);
}

TEST_F(RunRecords, OnlyAStaleEntryIsReEncoded) {
    // Entry documents written wider than this program would write them.
    const bytes_t wide_entry = {0x08, 0x34, 0x05, 0, 0, 0, 0x80};
    auto doc = writer_t::new_list_document();
    // A nested list ends when its writer goes out of scope; for a temporary such as this one that
    // is the end of the statement.
    writer_t::open_list(doc).put_int(1);
    for (int32_t id : {1, 2}) {
        auto unit = writer_t::open_list(doc);
        unit.put_int(id);
        unit.put_binary(wide_entry.data(), wide_entry.data() + wide_entry.size());
    }
    bytes_t blob;
    doc.finish(blob);
    auto record = status_data_make();
    record->blob = blob;
    record->blob_valid = 1;
    replace_status_data(std::move(record));

    EXPECT_EQ(status_data().encoded(), blob);  // nothing stale: the very bytes

    auto& units = status_data().parsed().units;
    unit_hp_pair(units.at(2)).hp = 3.0;
    // Changing a value does not mark anything by itself. The entry and the record around it both
    // have to be marked stale, or encoded() would give back the old bytes.
    units.at(2).blob_valid = 0;
    status_data().blob_valid = 0;
    status_data().encoded();
    // Unit 1 was not marked, so its wide bytes are carried over as they were, although writing
    // them anew would have made them shorter.
    EXPECT_EQ(units.at(1).blob, wide_entry);
    EXPECT_EQ(dumped(read(units.at(2).blob)), "[3,[[],[],[]],0]");
}

TEST_F(RunRecords, MissingOrUnreadableStatusValuesKeepTheirDefaults) {
    auto record = status_data_make();
    // The string and the nil stand where hp and mp are expected. Neither is a number, so both
    // fields keep what they were created with.
    record->blob = list_document([](writer_t& w) {
        {
            auto header = writer_t::open_list(w);
            header.put_string("x");
            header.put_nil();
        }
        w.put_int(5);  // no list: skipped
        writer_t::open_list(w).put_int(0);  // id 0: skipped
        writer_t::open_list(w).put_int(6);  // no blob: an entry with empty bytes
    });
    record->blob_valid = 1;
    replace_status_data(std::move(record));
    const status_body_t& body = status_data().parsed();
    EXPECT_EQ(body.hp, DBL_MAX);
    EXPECT_EQ(body.mp, INT32_MAX);
    ASSERT_EQ(body.units.size(), 1u);
    // An entry with empty bytes decodes to the creation values instead of failing.
    EXPECT_EQ(unit_hp_pair(status_data().value.units.at(6)).hp, DBL_MAX);
}

TEST_F(RunRecords, PassiveInvalidationResetsTheCachedValuesAndFlagsOnlyAChange) {
    status_data_t& status = status_data();
    // Encoding first makes the bytes valid, which gives the next calls a flag to clear. The first
    // invalidation finds the caches already at their reset values and leaves the bytes valid;
    // after the 4 there is a change, and the record must be written again.
    status.encoded();
    invalidate_passives();
    EXPECT_EQ(status.blob_valid, 1);
    status.passive16_cache = 4;
    invalidate_passives();
    EXPECT_EQ(status.passive16_cache, -1);
    EXPECT_EQ(status.blob_valid, 0);
}

TEST_F(RunRecords, TheDungeonBodyGoesThroughItsRegisteredOperations) {
    // Without them the record gives back the bytes it was loaded with.
    auto record = dungeon_data_make();
    record->blob = {0x08, 0x34, 0x05, 0, 0, 0, 0x80};
    record->blob_valid = 1;
    dungeon_data_install(std::move(record));
    EXPECT_EQ(dungeon_data().parsed(), nullptr);
    // Even when marked stale the record returns its loaded bytes, since without operations there
    // is no body to write from. A run can thus be loaded and saved without losing the dungeon
    // part.
    dungeon_data().blob_valid = 0;
    EXPECT_EQ(dungeon_data().encoded(), (bytes_t{0x08, 0x34, 0x05, 0, 0, 0, 0x80}));

    set_dungeon_body_ops(&fake_body_ops);
    record = dungeon_data_make();
    // With operations installed, the body is made together with the record, before any bytes are
    // given to it.
    EXPECT_EQ(bodies_made, 1);
    record->blob = {0x08, 0x34, 0x05, 0, 0, 0, 0x80};
    record->blob_valid = 1;
    dungeon_data_install(std::move(record));
    fake_body_t& body = body_of(dungeon_data().parsed());
    EXPECT_EQ(body.serial, 2);  // a fresh body, then filled from the blob
    EXPECT_EQ(body.values, (std::vector<int32_t>{5}));
    body.values.push_back(6);
    // The body was changed through a reference, so the bytes must be marked stale for encoded() to
    // call the write operation and pick up the 6.
    dungeon_data().blob_valid = 0;
    EXPECT_EQ(dumped(read(dungeon_data().encoded())), "[5,6]");
}

TEST_F(RunRecords, TheBattleRunRecordRoundTripsInline) {
    dungeon2_data_t& d = dungeon2_data();
    d.value1 = 1;
    d.pairs = {{5, 6}, {7, 0xFFFFFFFEu}};
    d.flag = 1;
    d.value2 = 2;
    d.value3 = 3;
    d.value4 = 4;
    d.queue = {8, 9};
    d.value5 = 5;
    d.id_map[11] = {12, -13};
    d.reserves.emplace(1, std::make_unique<reserve_t<1>>(1, 2, 3));
    d.reserves.emplace(1, std::make_unique<reserve_t<1>>(4, 5, 6));
    d.reserves.emplace(3, std::make_unique<reserve_t<3>>(7, 8, 9, 10, 11));
    const bytes_t bytes = list_document([&](writer_t& w) { write_dungeon2(w, d); });
    // The pairs are laid flat behind the number of values per pair, so the leading 2 would be
    // there for any number of pairs. Each id_map entry becomes a list of its id and two values,
    // and unsigned values above INT32_MAX stay positive.
    EXPECT_EQ(dumped(read(bytes)),
              "[[1,[2,5,6,7,4294967294],true,2,3,4,[8,9],5,[[11,12,-13]],"
              "[1,[1,2,3],[4,5,6],3,[7,8,9,10,11]]]]");

    dungeon2_data_t back;
    read_dungeon2((*read(bytes).list())[0], back);
    EXPECT_EQ(back.value1, 1);
    EXPECT_EQ(back.pairs, d.pairs);
    EXPECT_EQ(back.flag, 1);
    EXPECT_EQ(back.value2, 2);
    EXPECT_EQ(back.value3, 3u);
    EXPECT_EQ(back.value4, 4);
    EXPECT_EQ(back.queue, d.queue);
    EXPECT_EQ(back.value5, 5);
    EXPECT_EQ(back.id_map, d.id_map);
    // Writing the copy again and comparing the bytes also covers the reserves, which are held by
    // pointer and have no comparison of their own above.
    EXPECT_EQ(list_document([&](writer_t& w) { write_dungeon2(w, back); }), bytes);

    // Empty containers are written as null, not as empty lists.
    const dungeon2_data_t empty;
    EXPECT_EQ(dumped(read(list_document([&](writer_t& w) { write_dungeon2(w, empty); }))),
              "[[2147483647,null,false,0,4294967295,-1,null,0,null,null]]");
}

TEST_F(RunRecords, BattleRunPairsAreIndexedWithinTheirList) {
    struct Case {
        std::vector<int64_t> list;  // -1 in the value position is 0xFFFFFFFF
        std::vector<std::pair<int32_t, uint32_t>> pairs;
    };
    // The first number is the step from one pair to the next. With 3, the values 5, 6, 99, 7, 8
    // give (5, 6) and, three further on, (7, 8). A step below 2 gives nothing, and a pair with 0
    // in front or 0xFFFFFFFF behind is left out. The huge step must end the walk after the first
    // pair without overflowing the index.
    const Case cases[] = {
        {{1, 5, 6}, {}},                         // one value per pair: none
        {{2}, {}},                               // only the count
        {{0, 5, 6}, {}},
        {{2, 5, 6, 7}, {{5, 6}}},                // a pair cut short
        {{3, 5, 6, 99, 7, 8}, {{5, 6}, {7, 8}}}, // three values per pair
        {{3, 5, 6, 99, 7}, {{5, 6}}},
        {{2, 0, 6, 5, 0xFFFFFFFF, 4, 4}, {{4, 4}}},
        {{2147483647, 1, 2, 3, 4}, {{1, 2}}},    // a huge step ends the walk
        {{-2, 1, 2}, {}},
    };
    for (const auto& c : cases) {
        const bytes_t bytes = list_document([&](writer_t& w) {
            w.put_int(1);
            auto pairs = writer_t::open_list(w);
            // 0xFFFFFFFF is written as unsigned and the others as signed, so that -2 reaches the
            // reader as a negative step.
            for (int64_t v : c.list) v > INT32_MAX ? pairs.put_uint(static_cast<uint32_t>(v)) : pairs.put_int64(v);
        });
        dungeon2_data_t d;
        read_dungeon2(read(bytes), d);
        EXPECT_EQ(d.pairs, c.pairs) << ::testing::PrintToString(c.list);
    }
}

TEST_F(RunRecords, APartialBattleRunRecordKeepsItsCreationValues) {
    dungeon2_data_t d;
    // The root list itself is taken as the record here, and it ends after value1. The remaining
    // fields must keep their creation values.
    read_dungeon2(read(list_document([](writer_t& w) { w.put_int(9); })), d);
    EXPECT_EQ(d.value1, 9);
    EXPECT_TRUE(d.pairs.empty());
    EXPECT_EQ(d.flag, 0);
    EXPECT_EQ(d.value2, 0);
    EXPECT_EQ(d.value3, 0xFFFFFFFFu);
    EXPECT_EQ(d.value4, -1);
    EXPECT_TRUE(d.queue.empty());
    EXPECT_EQ(d.value5, 0);
    EXPECT_TRUE(d.id_map.empty());
    EXPECT_TRUE(d.reserves.empty());

    dungeon2_data_t m;
    // Strings and nils take the places of the first six fields and of value5, so these must be
    // passed over one by one without shifting the fields behind them.
    read_dungeon2(read(list_document([](writer_t& w) {
                      w.put_string("x");
                      w.put_nil();
                      w.put_string("x");
                      w.put_nil();
                      w.put_string("x");
                      w.put_nil();
                      {
                          auto queue = writer_t::open_list(w);
                          // 0xFFFFFFFF and the string are both dropped from the queue, which
                          // leaves the 4.
                          queue.put_uint(0xFFFFFFFFu);
                          queue.put_uint(4);
                          queue.put_string("x");
                      }
                      w.put_nil();
                      {
                          auto ids = writer_t::open_list(w);
                          // Id 0 is skipped. Id 5 comes without values and gets 0xFFFFFFFF and -1;
                          // id 6 has its first value, and the string in second place becomes -1.
                          writer_t::open_list(ids).put_int(0);
                          writer_t::open_list(ids).put_int(5);
                          auto both = writer_t::open_list(ids);
                          both.put_int(6);
                          both.put_uint(1);
                          both.put_string("x");
                      }
                      {
                          auto slots = writer_t::open_list(w);
                          writer_t::open_list(slots).put_int(1);  // kind 0: skipped
                          slots.put_int(3);
                          writer_t::open_list(slots).put_int(5);
                      }
                  })),
                  m);
    EXPECT_EQ(m.value1, INT32_MAX);
    EXPECT_EQ(m.value3, 0xFFFFFFFFu);
    EXPECT_EQ(m.value4, -1);
    EXPECT_EQ(m.queue, (std::deque<uint32_t>{4}));
    EXPECT_EQ(m.id_map, (std::map<int32_t, std::pair<uint32_t, int32_t>>{{5, {0xFFFFFFFFu, -1}}, {6, {1, -1}}}));
    ASSERT_EQ(m.reserves.size(), 1u);
    // The cast fits because the slot was read under kind 3. Its list held just the id, so extra2
    // has that kind's default.
    const auto& slot = static_cast<const reserve_t<3>&>(*m.reserves.begin()->second);
    EXPECT_EQ(slot.id, 5);
    EXPECT_EQ(slot.extra2, -1);
}

}  // namespace run_records_test
}  // namespace dunvel::data
