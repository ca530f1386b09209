/*
 * Tests the objects lying on floor cells, namely plain ones, traps and items, and the index that
 * finds them by cell. The first half saves objects, restores them through restore_lower and checks
 * their names and message tags. The second half files them in lower_index_t, which re-sorts only
 * when a query or refresh finds its version ahead of the sorted one, so a moved object is found at
 * its new cell only after a touch or another insert. The fixture supplies a small unit table, a
 * text file and a 4 x 3 floor, and that size is behind the cell numbers used throughout.
 */
#include "battle/floor/lower.h"
#include "battle/floor/lower_index.h"

#include "data/bt_message.h"
#include "data/bt_text.h"
#include "battle/floor/stratum_geometry.h"
#include "support/battle_test_util.h"
#include "data/data_test_util.h"
#include "data/table_fixtures.h"
#include "data/text_source.h"
#include "klib/kdl_dump.h"
#include "klib/kdl_reader.h"
#include "klib/kdl_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <typeinfo>

namespace {

using namespace dunvel;
using battle::lower_index_t;
using battle::unit::lower_t;
using battle::unit::litem_t;
using battle::unit::ltrap_t;
using battle::unit::rect_t;

// kNameless has a row in the unit table but no text, which brings out the fallback names.
constexpr int32_t kTrap = 0x1000001, kHerb = 0x2000002, kSword = 0x2000010, kRock = 0x4000001, kNameless = 0x4000002;

class LowerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The unit table and the texts outlive a single test, so both are reset here and again in
        // TearDown; rows read from another test's files could otherwise still answer.
        info::unit_table().request_reload();
        btText::reset();
        // The type column decides the class on restore: 3 gives a trap, 10, 7 and 6 give items,
        // and 13 gives a plain object.
        data.write("btUnit", datatest::fld_file(std::string(datatest::kUnitFields) + R"(
            # id      group       type spawn price stack init use value growth p0 p1 p2 p3 p4 order a    b c f d e
            0x1000001 0           3    0     0     0     0    0   0     0      0  0  0  0  0  0     0    0 0 0 0 0
            0x2000002 0x21000061  10   0     100   9     1    0   0     0      0  0  0  0  0  0     0x01 0 0 0 0 0
            0x2000010 0x21000020  7    0     100   0x01  0    0   0     0      0  0  0  0  0  0     0x01 0 0 0 0 0
            0x4000001 0           13   0     0     0     0    0   0     0      0  0  0  0  0  0     0    0 0 0 0 0
            0x4000002 0           6    0     0     0     0    0   0     0      0  0  0  0  0  0     0    0 0 0 0 0
        )"));
        // Text keys are unit ids in decimal, so 16777217 is kTrap, 0x1000001. There is no entry
        // for 67108866, kNameless.
        data.write("btText", battletest::document(R"({"1": {"16777217": "Pit", "33554434": "Herb",
                                                            "33554448": "Sword", "67108865": "Rock"}})"));
        btText::register_with_data();
        // The floor size is global and the index derives its keys from it, so the old size is kept
        // for TearDown to put back.
        old_w = stratum::floor_width;
        old_h = stratum::floor_height;
        stratum::set_floor_size(4, 3);
    }
    void TearDown() override {
        stratum::set_floor_size(old_w, old_h);
        data::set_text_source(nullptr);
        btText::reset();
        info::unit_table().request_reload();
    }

    // Builds a lower_t whatever type the record has, so plain(0, 0, kNameless) is not a litem_t
    // although the same record restores as one.
    std::shared_ptr<lower_t> plain(int32_t x, int32_t z, int32_t info_id = kRock) {
        battle::unit::lower_init_t init;
        // Ids follow the order of creation. The counter starts at 5, so the first object of a test
        // gets 0x20000005, written as 536870917 in the dumps.
        init.id = battle::unit::take_object_id(counter);
        init.info = info::find_unitinf(info_id);
        init.x = x;
        init.z = z;
        return std::make_shared<lower_t>(init);
    }
    std::shared_ptr<ltrap_t> trap(int32_t x, int32_t z, int32_t remaining = battle::unit::kUnlimitedTriggers,
                                  int32_t number = 0, bool extended = false) {
        battle::unit::ltrap_init_t init;
        init.id = battle::unit::take_object_id(counter);
        init.info = info::find_unitinf(kTrap);
        init.x = x;
        init.z = z;
        init.remaining = remaining;
        init.number = number;
        init.extended = extended;
        return std::make_shared<ltrap_t>(init);
    }
    std::shared_ptr<litem_t> item(int32_t x, int32_t z, data::item_t record) {
        battle::unit::litem_init_t init;
        init.id = battle::unit::take_object_id(counter);
        // An empty item record brings no unit record, so the floor object takes Herb's. That is
        // why the empty item saves Herb's race yet has no item list.
        init.info = record.info ? record.info : info::find_unitinf(kHerb);
        init.x = x;
        init.z = z;
        init.item = record;
        return std::make_shared<litem_t>(init);
    }
    static data::item_t herbs(int32_t count) {
        data::item_t h(info::find_unitinf(kHerb), 2);
        // This count comes back as the last number of the saved item list and as the x4 in the
        // name.
        h.count_or_owner = count;
        return h;
    }

    testsupport::data_folder data;
    uint32_t counter = 5;
    uint32_t old_w = 0, old_h = 0;
};

// The saved map of an object, read back.
struct saved_t {
    std::vector<uint8_t> bytes;
    kdl::node_t root;
    std::string dump;
};
saved_t save(const lower_t& object) {
    saved_t s;
    auto doc = kdl::writer_t::new_map_document();
    object.save(doc);
    // The document has to be finished before its bytes are read back, since finish is what
    // delivers them.
    doc.finish(s.bytes);
    s.root = kdl::deserialize(s.bytes.data(), s.bytes.data() + s.bytes.size());
    std::ostringstream text;
    kdl::dump(text, s.root);
    s.dump = text.str();
    return s;
}

TEST_F(LowerTest, SaveAndRestoreEachClass) {
    // The ids in the expected dumps depend on the order of these declarations: the rock is
    // 536870917 and the empty item, created sixth, is 536870922. A new object must go after them
    // or the dumps change.
    const auto rock = plain(3, -2);
    const auto counted = trap(1, 2, 3, 7, true);
    const auto unlimited = trap(0, 0);
    data::item_t sword(info::find_unitinf(kSword), 2);
    sword.set_level_int(2);
    sword.append = {3, 0};
    const auto herb_stack = item(2, 1, herbs(4));
    const auto sword_item = item(2, 2, sword);
    const auto empty_item = item(1, 1, data::item_t());
    const struct {
        std::shared_ptr<lower_t> object;
        // Defaults are left out of the map: the unlimited trap writes no "no", "ext" or "rem", and
        // the empty item writes no "item". The sword's list ends in its level 2 and its append
        // pair 3, 0.
        const char* dump;
    } cases[] = {
        {rock, R"({"unit":536870917,"race":67108865,"x":3,"z":-2})"},
        {counted, R"({"unit":536870918,"race":16777217,"x":1,"z":2,"no":7,"ext":true,"rem":3})"},
        {unlimited, R"({"unit":536870919,"race":16777217,"x":0,"z":0})"},
        {herb_stack, R"({"unit":536870920,"race":33554434,"x":2,"z":1,"item":[33554434,16,4]})"},
        {sword_item, R"({"unit":536870921,"race":33554448,"x":2,"z":2,"item":[33554448,85,2,3,0]})"},
        {empty_item, R"({"unit":536870922,"race":33554434,"x":1,"z":1})"},
    };
    for (const auto& c : cases) {
        const lower_t& original = *c.object;
        SCOPED_TRACE(c.dump);
        const saved_t s = save(original);
        EXPECT_EQ(s.dump, c.dump);
        EXPECT_EQ(battle::unit::saved_object_id(s.root), static_cast<int32_t>(original.id()));
        EXPECT_EQ(battle::unit::saved_race(s.root), original.info_id());

        // Bit 24 of the counter does not reach the id: 0x1000000 gives 0x20000000, the same as a
        // counter of 0 would, while the counter itself moves on to 0x1000001.
        uint32_t restore_counter = 0x1000000;
        const auto back = battle::unit::restore_lower(nullptr, restore_counter, original.info(), s.root);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->id(), 0x20000000u) << "a fresh id from the counter";
        EXPECT_EQ(restore_counter, 0x1000001u);
        // Through a reference to a polymorphic object typeid reports the dynamic type, so this
        // tells a trap or an item from a plain object.
        const lower_t& restored = *back;
        EXPECT_EQ(typeid(restored), typeid(original));
        EXPECT_EQ(back->area(), original.area());
        EXPECT_EQ(back->info_id(), original.info_id());
        if (const auto* t = dynamic_cast<const ltrap_t*>(&original)) {
            const auto& bt = static_cast<const ltrap_t&>(*back);
            EXPECT_EQ(bt.remaining, t->remaining);
            EXPECT_EQ(bt.number, t->number);
            EXPECT_EQ(bt.extended, t->extended);
        }
        // The id is compared as well as equals, so the check does not depend on which fields
        // equals looks at.
        if (const auto* i = dynamic_cast<const litem_t*>(&original)) {
            const auto& bi = static_cast<const litem_t&>(*back);
            EXPECT_TRUE(bi.item.equals(i->item));
            EXPECT_EQ(bi.item.id, i->item.id);
        }
    }
}

TEST_F(LowerTest, RestoreDefaultsAndClassByType) {
    // The keys for a trap and an item are present but hold the wrong kind of value, and the
    // position is absent, so each reader must fall back to its default. Race 5 matches no row of
    // the table; the class comes from the record passed to restore_lower.
    const auto doc = battletest::document(R"({"unit": 9, "race": 5, "ext": "yes", "item": 3})");
    const kdl::node_t root = kdl::deserialize(doc.data(), doc.data() + doc.size());
    const struct {
        int32_t info_id;
        const std::type_info& type;
    } cases[] = {{kTrap, typeid(ltrap_t)}, {kHerb, typeid(litem_t)}, {kNameless, typeid(litem_t)},
                 {kRock, typeid(lower_t)}, {0, typeid(lower_t)}};
    for (const auto& c : cases) {
        uint32_t n = 0;
        const auto back = battle::unit::restore_lower(nullptr, n, info::find_unitinf(c.info_id), root);
        ASSERT_TRUE(back);
        const lower_t& restored = *back;
        EXPECT_EQ(typeid(restored), c.type) << std::hex << c.info_id;
        EXPECT_EQ(back->area(), (rect_t{0, 0, 1, 1})) << "cell 0, 0 when absent";
        if (const auto* t = dynamic_cast<const ltrap_t*>(back.get())) {
            EXPECT_EQ(t->remaining, battle::unit::kUnlimitedTriggers);
            EXPECT_EQ(t->number, 0);
            EXPECT_FALSE(t->extended) << "a text is no truth value";
        }
        if (const auto* i = dynamic_cast<const litem_t*>(back.get())) {
            EXPECT_EQ(i->item.id, 0) << "not a list";
        }
    }
    EXPECT_EQ(battle::unit::saved_object_id(root), 9);
    // A default-built node carries no race, and the answer is 0 rather than a failure.
    EXPECT_EQ(battle::unit::saved_race(kdl::node_t()), 0);
}

TEST_F(LowerTest, Names) {
    const auto unlimited = trap(0, 0);
    // Only a limited trap shows its remaining triggers, and only in detail_name; the label stays
    // the bare name.
    const auto counted = trap(0, 0, 3);
    EXPECT_EQ(unlimited->name().str(), "Pit");
    EXPECT_EQ(unlimited->detail_name().str(), "Pit");
    EXPECT_EQ(counted->detail_name().str(), "Pit(3)");
    EXPECT_EQ(counted->label().str(), "Pit");

    const auto rock = plain(0, 0);
    EXPECT_EQ(rock->detail_name().str(), "Rock");
    // Without a text the label falls back to the unit id in decimal, 0x4000002 being 67108866.
    EXPECT_EQ(plain(0, 0, kNameless)->label().str(), "R(67108866)");

    data::item_t sword(info::find_unitinf(kSword), 2);
    sword.set_level_int(3);
    const auto on_floor = item(0, 0, sword);
    // The level appears in both name and detail_name, while the label leaves out the suffix and
    // the {00} prefix.
    EXPECT_EQ(on_floor->name().str(), "{00}Sword +3");
    EXPECT_EQ(on_floor->detail_name().str(), "{00}Sword +3");
    EXPECT_EQ(on_floor->label().str(), "Sword");
}

TEST_F(LowerTest, TaggedLowerName) {
    // No level is set on this sword, so its expected name has no plus suffix. In the same way a
    // stack of one Herb shows no x1.
    data::item_t sword(info::find_unitinf(kSword), 2);
    const struct {
        std::shared_ptr<lower_t> object;
        const char16_t* expected;
    } cases[] = {
        {trap(0, 0), u"<unit>|<item>|[40ff40]Pit[]"},
        {item(0, 0, herbs(4)), u"<unit>|[ffff40]{00}Herb x4[]|<trap>"},
        {item(0, 0, herbs(1)), u"<unit>|[ffff40]{00}Herb[]|<trap>"},
        {item(0, 0, sword), u"<unit>|[ffff40]{00}Sword[]|<trap>"},
        {plain(0, 0), u"Rock|<item>|<trap>"},
        {plain(0, 0, kNameless), u"<unit>|[ffff40][]|<trap>"},
    };
    for (const auto& c : cases) {
        btText::message_t m;
        m.text = u"<unit>|<item>|<trap>";
        // The record's type picks the tag to replace, not the class of the object. Both plain
        // objects show this: Rock fills the unit tag, while kNameless fills the item tag, with an
        // empty name because it has no text. Tags that do not apply stay in the message.
        battle::unit::tagged_lower_name(m, *c.object);
        EXPECT_EQ(m.text, c.expected) << c.object->info_id();
    }
}

// Index tests: a 4 x 3 floor.
std::vector<uint32_t> ids_of(const lower_index_t::objects_t& objects) {
    std::vector<uint32_t> ids;
    for (const auto& o : objects) ids.push_back(o->id());
    return ids;
}

TEST_F(LowerTest, KeysOnAndOffTheGrid) {
    // A key is z times the width plus x, so (3, 2) gives 2 * 4 + 3 = 11. Each coordinate needs its
    // own range check: by the formula alone (4, 0) would give 4, the key of (0, 1).
    const struct {
        int32_t x, z;
        uint32_t key;
    } cases[] = {{0, 0, 0}, {3, 0, 3}, {0, 1, 4}, {3, 2, 11}, {-1, 0, 0xFFFFFFFF}, {4, 0, 0xFFFFFFFF},
                 {0, 3, 0xFFFFFFFF}, {0, -1, 0xFFFFFFFF}, {INT32_MIN, INT32_MAX, 0xFFFFFFFF}};
    for (const auto& c : cases) EXPECT_EQ(lower_index_t::key_of(c.x, c.z), c.key) << c.x << "," << c.z;
}

TEST_F(LowerTest, TwoTrapsOnOneCellThenRemoveOne) {
    lower_index_t index;
    // Both traps lie on key 1 * 4 + 1 = 5, and the plain object beside them is on key 6.
    const std::shared_ptr<lower_t> a = trap(1, 1), b = trap(1, 1);
    index.insert(a);
    index.insert(plain(2, 1));
    index.insert(b);
    std::vector<uint32_t> visited;
    // The predicate returns false to keep the search going, so it gets to see both traps; a true
    // would end it with a match.
    EXPECT_FALSE(index.any_in_cell(5, [&](lower_t& o) {
        visited.push_back(o.id());
        return false;
    }));
    std::sort(visited.begin(), visited.end());
    EXPECT_EQ(visited, (std::vector<uint32_t>{a->id(), b->id()}));

    const uint32_t version = index.version();
    // The result is the number of entries removed, so a second call with the same id gives 0. The
    // other trap on the cell must stay.
    EXPECT_EQ(index.remove_object(a->id()), 1u);
    EXPECT_EQ(index.version(), version) << "removal keeps the order and raises no version";
    EXPECT_EQ(index.remove_object(a->id()), 0u);
    EXPECT_EQ(a.use_count(), 1) << "the index let go of it";
    EXPECT_EQ(ids_of(index.objects_in_cell(5)), (std::vector<uint32_t>{b->id()}));
    EXPECT_EQ(index.objects_in_cell(6).size(), 1u);
}

TEST_F(LowerTest, OffGridObjectsShareOneKey) {
    lower_index_t index;
    // One object is west of the floor and the other south of it, yet both are filed under
    // 0xFFFFFFFF, so a query for one off-grid cell meets objects from all of them.
    const std::shared_ptr<lower_t> west = trap(-1, 0), south = plain(0, 7);
    index.insert(west);
    index.insert(south);
    const auto is_trap = [](lower_t& o) { return dynamic_cast<ltrap_t*>(&o) != nullptr; };
    EXPECT_TRUE(index.any_in_cell(lower_index_t::key_of(4, 0), is_trap)) << "cell (W, 0) is off the grid too";
    EXPECT_TRUE(index.any_in_cell(static_cast<uint32_t>(stratum::no_grid), is_trap));
    EXPECT_EQ(index.equal_range(0xFFFFFFFF).size(), 2u);
    EXPECT_TRUE(index.equal_range(0).empty());
    // Rectangles exclude their far edges: this one covers (3, 2), which is empty, and (4, 2),
    // which leads to the shared off-grid key.
    EXPECT_TRUE(index.any_in_rect2({3, 2, 5, 3})) << "(4, 2) is off the grid";
    EXPECT_FALSE(index.any_in_rect2({0, 0, 4, 3}));
    EXPECT_FALSE(index.any_in_rect2({-5, -5, -5, 9})) << "no cells at all";
}

TEST_F(LowerTest, MovedObjectIsFoundAfterTouchOnly) {
    lower_index_t index;
    const auto rock = plain(0, 0);
    index.insert(rock);
    const auto any = [](lower_t&) { return true; };
    // This query matters beyond its result: an insert leaves the sorting pending, and the query
    // files the rock under cell 0 before it moves. Without it the next query would sort late and
    // find the rock at its new place.
    ASSERT_TRUE(index.any_in_cell(0, any));
    // The new position is (2, 1), key 6. The row is written through z_ptr, and the index picks
    // that up after the touch just like a change of x.
    rock->x = 2;
    *rock->z_ptr = 1;
    EXPECT_FALSE(index.any_in_cell(6, any));
    EXPECT_TRUE(index.any_in_cell(0, any)) << "still under its old cell";
    index.touch();
    EXPECT_TRUE(index.any_in_cell(6, any));
    EXPECT_FALSE(index.any_in_cell(0, any));
    EXPECT_EQ(index.entries().front().key, 6u);
}

// A seed must replay the same way: one cell answers in insertion order even
// after moves and many re-sorts, and a rectangle answers by object id, not
// by where the objects happen to sit in memory.
TEST_F(LowerTest, OrderDependsOnInsertionAndIdsOnly) {
    lower_index_t index;
    std::vector<std::shared_ptr<lower_t>> objects;
    for (int i = 0; i < 40; ++i) objects.push_back(plain(i % 4, 2));  // cells 8 to 11
    // Insert in an order unrelated to the ids, then move every object into cell 5.
    for (int i = 39; i >= 0; i -= 2) index.insert(objects[static_cast<size_t>(i)]);
    // The odd positions went in from 39 down to 1 and the even ones follow from 0 up to 38, so
    // insertion order differs from id order.
    for (int i = 0; i < 40; i += 2) index.insert(objects[static_cast<size_t>(i)]);
    std::vector<uint32_t> inserted;
    // No query has run yet, so the entries still stand in the order of insertion.
    for (const auto& e : index.entries()) inserted.push_back(e.object->id());
    // Objects arrive in cell 5 one at a time, in creation order, with a re-sort after each move.
    // Ties on a key must therefore be settled by insertion and not by arrival.
    for (auto& o : objects) {
        o->x = 1;
        o->z = 1;
        index.touch();
        index.refresh();
    }
    EXPECT_EQ(ids_of(index.objects_in_cell(5)), inserted);

    std::vector<uint32_t> by_id;
    for (const auto& o : objects) by_id.push_back(o->id());
    std::sort(by_id.begin(), by_id.end());
    // The same forty objects on the same cell now come back by id, because the rectangle spans
    // more than one cell.
    EXPECT_EQ(ids_of(index.objects_in_rect({0, 0, 4, 3})), by_id);
}

TEST_F(LowerTest, Versions) {
    const struct {
        uint32_t v, next;
    } cases[] = {{0, 1}, {1, 2}, {0x7FFFFFFF, 0x80000000}, {0xFFFFFFFE, 0xFFFFFFFF}, {0xFFFFFFFF, 1}};
    for (const auto& c : cases) EXPECT_EQ(lower_index_t::next_version(c.v), c.next) << std::hex << c.v;

    lower_index_t index;
    EXPECT_EQ(index.version(), index.sorted_version());
    EXPECT_FALSE(index.insert(nullptr));
    EXPECT_EQ(index.version(), 0u) << "a refused insert changes nothing";
    // The insert and the touch raise the version by one each, giving 2, while the sorted version
    // stays behind until refresh.
    EXPECT_TRUE(index.insert(plain(1, 0)));
    index.touch();
    EXPECT_EQ(index.version(), 2u);
    EXPECT_EQ(index.sorted_version(), 0u) << "sorting waits for a query";
    index.refresh();
    EXPECT_EQ(index.sorted_version(), 2u);
    EXPECT_EQ(index.entries().front().key, 1u);
}

TEST_F(LowerTest, DistinctQueriesOverSeveralCells) {
    lower_index_t index;
    // The objects are created from left to right, so their ids rise from a to far. Traps b and d
    // share cell 6, c is off the grid, and far on cell 11 lies outside the rectangle below.
    const std::shared_ptr<lower_t> a = plain(0, 0), b = trap(2, 1), c = plain(-1, 5), d = trap(2, 1), far = plain(3, 2);
    for (const auto& o : {a, b, c, d, far}) index.insert(o);
    const rect_t rect{-1, 0, 3, 2};  // two off-grid cells: (-1, 0) and (-1, 1)

    std::vector<std::shared_ptr<lower_t>> expected{a, b, c, d};
    std::sort(expected.begin(), expected.end(), [](auto& x, auto& y) { return x->id() < y->id(); });
    EXPECT_EQ(index.objects_in_rect(rect), expected) << "by id, each once";

    lower_index_t::objects_t collected;
    // Collecting walks the cells row by row and keeps repeats: c at (-1, 0), a at (0, 0), c again
    // at (-1, 1), then b and d at (2, 1), five in all.
    index.collect_in_rect(rect, collected);
    ASSERT_EQ(collected.size(), 5u) << "the off-grid object once per off-grid cell";
    EXPECT_EQ(collected[0], c);
    EXPECT_EQ(collected[1], a) << "row 0 left to right";
    EXPECT_EQ(collected[2], c);

    int asked = 0;
    // Counts the call and then refuses the object, so each search runs to its end and asked tells
    // how many objects it offered.
    const auto count = [&](lower_t&) { return ++asked, false; };
    EXPECT_FALSE(index.any_in_rect(rect, count));
    EXPECT_EQ(asked, 5);
    asked = 0;
    // The distinct search offers c once although two cells lead to it, hence 4 instead of 5.
    EXPECT_FALSE(index.any_in_rect_distinct(rect, count));
    EXPECT_EQ(asked, 4);

    // Cell 6 is listed twice and -1 is the off-grid key, so collecting yields b and d, c, then b
    // and d again: 5 entries but 3 distinct objects. The 12 adds nothing and is not turned into
    // the off-grid key.
    const std::vector<int32_t> cells{6, -1, 6, 12};  // 12 is no cell of a 4 x 3 floor
    std::vector<std::shared_ptr<lower_t>> in_cells{b, c, d};
    std::sort(in_cells.begin(), in_cells.end(), [](auto& x, auto& y) { return x->id() < y->id(); });
    EXPECT_EQ(index.objects_in_cells(cells), in_cells);
    asked = 0;
    EXPECT_FALSE(index.any_in_cells(cells, count));
    EXPECT_EQ(asked, 3);
    collected.clear();
    index.collect_in_cells(cells, collected);
    EXPECT_EQ(collected.size(), 5u);
    EXPECT_TRUE(index.objects_in_cells({}).empty());

    // One cell goes straight to the cell: the entries as filed.
    EXPECT_EQ(index.objects_in_rect({2, 1, 3, 2}).size(), 2u);
    EXPECT_EQ(index.objects_in_cells(std::vector<int32_t>{11}), (lower_index_t::objects_t{far}));

    const auto is_trap = [](lower_t& o) { return dynamic_cast<ltrap_t*>(&o) != nullptr; };
    const auto is_d = [&](lower_t& o) { return &o == d.get(); };
    // In cell 6 both conditions are met. In cell 0 the only object passes the second but is no
    // trap, so one condition alone is not enough.
    EXPECT_TRUE(index.any_in_cell_both(6, is_trap, is_d));
    EXPECT_FALSE(index.any_in_cell_both(0, is_trap, [](lower_t&) { return true; }));
}

TEST_F(LowerTest, ObjectsInRectIfKeepsOrder) {
    lower_index_t index;
    // Fills each of the twelve cells with one object; every third, i = 0, 3, 6 and 9, is a trap.
    for (int i = 0; i < 12; ++i) index.insert(i % 3 ? plain(i % 4, i / 4) : trap(i % 4, i / 4));
    const rect_t rect{0, 0, 4, 3};
    const auto all = index.objects_in_rect(rect);
    ASSERT_EQ(all.size(), 12u);
    lower_index_t::objects_t traps;
    // The expected list is filtered from the unfiltered answer, so the test fails if the filtering
    // query changes the order as well as if it picks wrong objects.
    for (const auto& o : all)
        if (dynamic_cast<ltrap_t*>(o.get())) traps.push_back(o);
    EXPECT_EQ(index.objects_in_rect_if(rect, [](lower_t& o) { return dynamic_cast<ltrap_t*>(&o) != nullptr; }),
              traps);
}

// Random inserts, moves, touches and removals against a plain list.
TEST_F(LowerTest, AgreesWithAPlainList) {
    // The seed is in the trace, so a failing run can be repeated by itself.
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 gen(seed);
        const auto coord = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
        lower_index_t index;
        std::vector<std::shared_ptr<lower_t>> live;
        std::map<lower_t*, std::pair<int32_t, int32_t>> filed;  // where the index last saw each object
        for (int step = 0; step < 200; ++step) {
            const int op = coord(0, 9);
            // An empty list always leads to an insert, so the branches below can pick from live
            // without an empty range.
            if (op < 4 || live.empty()) {
                auto o = plain(coord(-1, 4), coord(-1, 3));
                index.insert(o);
                live.push_back(o);
            } else if (op < 7) {
                auto& o = live[static_cast<size_t>(coord(0, static_cast<int>(live.size()) - 1))];
                o->x = coord(-1, 4);
                o->z = coord(-1, 3);
                // Operations 4 and 5 move an object without telling the index, which must go on
                // answering with the old cell until something raises the version.
                if (op == 6) index.touch();
            } else if (op == 7) {
                const size_t at = static_cast<size_t>(coord(0, static_cast<int>(live.size()) - 1));
                EXPECT_EQ(index.remove_object(live[at]->id()), 1u);
                // The map is keyed by address, and a later object may be given the same one, so
                // the old position has to go with the object.
                filed.erase(live[at].get());
                // Erasing keeps the rest in place, so live remains in insertion order, which the
                // one-cell comparison relies on.
                live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
            } else {
                // The corners are drawn independently, so a far edge can lie at or before the near
                // one. Such a rectangle has no cells and both sides must be empty.
                const rect_t r{coord(-2, 4), coord(-2, 3), coord(-2, 5), coord(-2, 4)};
                // A version ahead of the sorted one means the query below will re-sort, so the
                // model takes over the current positions first. Otherwise the old ones stand,
                // including those of objects moved without a touch.
                if (index.version() != index.sorted_version())
                    for (const auto& o : live) filed[o.get()] = {o->x, o->z};
                for (const auto& o : live) filed.try_emplace(o.get(), o->x, o->z);
                // A set merges the off-grid cells into their single key, so the model lists each
                // object once, as objects_in_rect does.
                std::set<uint32_t> keys;
                for (int32_t z = r.z0; z < r.z1; ++z)
                    for (int32_t x = r.x0; x < r.x1; ++x) keys.insert(lower_index_t::key_of(x, z));
                lower_index_t::objects_t expected;
                for (const auto& o : live) {
                    const auto [fx, fz] = filed.at(o.get());
                    if (keys.count(lower_index_t::key_of(fx, fz))) expected.push_back(o);
                }
                const auto got = index.objects_in_rect(r);
                // One cell answers in insertion order (the order of live), a
                // larger rectangle by id: either way the same on every run.
                if (!(static_cast<int64_t>(r.x1) - r.x0 == 1 && r.z1 - r.z0 == 1))
                    std::sort(expected.begin(), expected.end(), [](auto& a, auto& b) { return a->id() < b->id(); });
                ASSERT_EQ(got, expected) << "step " << step;
            }
        }
    }
}

}  // namespace
