/*
 * Checks how new item records get their level, appends, curse and identification. The fixture
 * writes unit and passive rows, and tests that roll equipment add drop tables. Chances and limits
 * come from the fake configuration. Randomness comes from the generators in a roll context and
 * from the integer stream in ivalue(23), so a test that expects exact results has to fix both.
 * What has been learnt about a kind is kept in the dungeon record and affects later items of that
 * kind, so the order of the rolls matters inside a battle.
 */
#include "data/item_rolls.h"

#include "data/data_hooks.h"
#include "data/dropped_tables.h"
#include "data/dungeon_state.h"
#include "data/floor_tables.h"
#include "data/game_data.h"
#include "data/run_records.h"
#include "data/sections.h"
#include "data/skill_tables.h"
#include "data_test_util.h"
#include "klib/kdl_reader.h"
#include "support/data_folder.h"
#include "support/fake_game_services.h"
#include "table_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace item_rolls_test {

using namespace dunvel;
using namespace dunvel::data;
using datatest::fld_file;

// The ids match the btUnit rows in SetUp. Kinds of one type differ in a column or two: the known
// goods have 0x01 in column a, the goods never identified by chance have 0x80 in column f, and the
// cursed weapon has 0x0C where the plain one has 0x08.
constexpr int32_t kGoods = 0x2000002, kKnownGoods = 0x2000003, kNeverGoods = 0x2000004;
constexpr int32_t kWeapon = 0x2000010, kCursedWeapon = 0x2000011, kBlockedWeapon = 0x2000012, kHeavyWeapon = 0x2000013;
constexpr int32_t kArmour = 0x2000020, kNeedsOne = 0x2000021, kAccessory = 0x2000030;

// At file scope because the number source is a plain function without access to the fixture. SetUp
// empties it, so a test sees no entries of another.
std::map<uint32_t, double> g_reals;
double real_source(uint32_t n, double fallback) {
    const auto it = g_reals.find(n);
    // A number without an entry gives the caller's own fallback, so tests set just the numbers
    // they are about.
    return it == g_reals.end() ? fallback : it->second;
}

class ItemRollsTest : public ::testing::Test {
protected:
    void SetUp() override {
        reload();
        g_reals.clear();
        set_config_number_source(&real_source);
        data.write("btUnit", fld_file(std::string(datatest::kUnitFields) + R"(
            # id      group       type spawn price stack init use value growth p0  p1 p2 p3 p4 order a    b    c f    d e
            0x2000002 0x21000061  10   0     100   9     1    0   0     0      0   0  0  0  0  0     0    0    0 0    0 0
            0x2000003 0x21000061  10   0     100   9     1    0   0     0      0   0  0  0  0  0     0x01 0    0 0    0 0
            0x2000004 0x21000061  10   0     100   9     1    0   0     0      0   0  0  0  0  0     0    0    0 0x80 0 0
            0x2000010 0x21000020  7    0     100   1     0    0   0     0      0   0  0  0  0  0     0x08 0    0 0    0 0
            0x2000011 0x21000020  7    0     100   1     0    0   0     0      0   0  0  0  0  0     0x0C 0    0 0    0 0
            0x2000012 0x21000020  7    0     100   1     0    0   0     0      0   0  0  0  0  0     0x08 0    0 0    0 0
            0x2000013 0x21000020  7    0     100   1     0    0   0     0      0   0  0  0  0  0     0    0    0 0    0 0
            0x2000020 0x21000030  8    0     100   0     0    0   0     0      1.5 0  0  0  0  0     0    0    0 0    0 0
            0x2000021 0x21000030  8    0     100   0     0    0   0     0      0   0  0  0  0  0     0    0x02 0 0    0 0
            0x2000030 0x21000040  9    0     100   0     0    0   0     0      0   0  0  0  0  0     0    0    0 0    0 0
        )"));
        // The blocked weapon grants passive 3 at 0x24000014; the heavy one has
        // two own rows that count like appends (kinds 2 and 21) and one that does not.
        data.write("btPassive", fld_file(std::string(datatest::kPassiveFields) + R"(
            0x2000012 0 0 3  0x24000014 0 0 1 0 0
            0x2000013 0 0 2  0          0 0 1 0 0
            0x2000013 0 0 21 0          0 0 1 0 0
            0x2000013 0 0 3  0          0 0 1 0 0
        )"));
        // The hooks are registered before the reset, so that this first reset already runs them.
        register_data_reset_hooks();
        reset_game_data();
        // The streak state is set back by hand, so that the chance rolls of one test do not affect
        // the next.
        identify_streak() = {};
    }
    void TearDown() override {
        // The battle is a member of the fixture and so still exists when this reset gives its
        // reference back.
        reset_game_data();
        set_config_number_source(nullptr);
        reload();
    }
    static void reload() {
        info::unit_table().request_reload();
        info::passive_inf_table().request_reload();
        reload_dropped_tables();
    }
    // Both steps are needed: the battle has to be held by the data layer and has to be running.
    void start_battle() {
        battle.running = true;
        hold_battle_system(&battle);
    }
    // Both tables are written on each call, so leaving out the mode rows empties that table and
    // does not keep old rows. The reload makes the next roll read the new files.
    void write_drops(const char* normal_rows, const char* mode_rows = "") {
        data.write("btDroppednormal", fld_file(std::string(datatest::kDroppedFields) + normal_rows));
        data.write("btDropped", fld_file(std::string(datatest::kDroppedFields) + mode_rows));
        reload_dropped_tables();
    }
    static item_t make(int32_t id, int mode = 0) { return item_t(info::find_unitinf(id), mode); }
    static item_t with_appends(int32_t id, int32_t a0, int32_t a1) {
        item_t r = make(id);
        r.append = {a0, a1};
        return r;
    }
    static knowledge_map_t& knowledge() { return dungeon_data().parsed()->knowledge_map(); }

    testsupport::data_folder data;
    dunvel::testing::fake_battle_system battle;
    dunvel::testing::fake_config_source config;
};

// ---- Knowledge ---------------------------------------------------------------------

TEST_F(ItemRollsTest, KnowledgeCodecAndLookups) {
    knowledge_map_t map;
    // The list alternates ids and values. A number gives the state, and a negative sign sets the
    // flag; true reads as {2, 1} and false as {1, 1}. Id 0 and the entry with a string are
    // dropped.
    const auto doc = datatest::document(R"([9, -2, 0, 2, 4, false, 7, 1, 5, "x", 3, true])");
    read_knowledge(kdl::deserialize(doc.data(), doc.data() + doc.size()), map);
    EXPECT_EQ(map, (knowledge_map_t{{3, {2, 1}}, {4, {1, 1}}, {7, {1, 0}}, {9, {2, 1}}}));
    EXPECT_EQ(item_knowledge(map, 9), (item_knowledge_t{2, 1}));
    EXPECT_EQ(item_knowledge(map, 4), (item_knowledge_t{1, 1}));
    // Id 0 and an id without an entry both give the empty knowledge, so callers need no separate
    // check.
    EXPECT_EQ(item_knowledge(map, 0), (item_knowledge_t{}));
    EXPECT_EQ(item_knowledge(map, 8), (item_knowledge_t{}));

    std::vector<uint8_t> bytes;
    write_knowledge(map, bytes);
    const kdl::node_t root = kdl::deserialize(bytes.data(), bytes.data() + bytes.size());
    ASSERT_TRUE(root.list());
    std::vector<int32_t> values;
    for (const kdl::node_t& e : *root.list()) values.push_back(e.int_or(0));
    // The entries read from true and false come back as -2 and -1: the writer uses numbers alone,
    // so the bytes may differ from those read while the meaning stays.
    EXPECT_EQ(values, (std::vector<int32_t>{3, -2, 4, -1, 7, 1, 9, -2})) << "id order, the flag as the sign";
}

TEST_F(ItemRollsTest, IdentifyKindRecordsAnExplicitIdentificationOnce) {
    EXPECT_FALSE(identify_kind(0));
    dungeon_data_t& record = dungeon_data();
    record.parsed();
    // Both levels of stored bytes are marked valid here, the whole record and the knowledge inside
    // it. The identification has to clear both marks, or a later save could write the old bytes
    // and lose the change.
    record.blob_valid = 1;
    knowledge()[kGoods] = {1, 0};
    dungeon_data().parsed()->knowledge.blob_valid = 1;

    EXPECT_TRUE(identify_kind(kGoods));
    EXPECT_EQ(knowledge().at(kGoods), (item_knowledge_t{2, 1}));
    EXPECT_EQ(record.blob_valid, 0);
    EXPECT_EQ(record.parsed()->knowledge.blob_valid, 0);
    EXPECT_FALSE(identify_kind(kGoods)) << "already identified explicitly";
    // State 2 without the flag means identified by chance. An explicit identification still
    // changes something there, namely the flag, and so returns true.
    knowledge()[kArmour] = {2, 0};
    EXPECT_TRUE(identify_kind(kArmour)) << "identified by chance, not explicitly";
}

// ---- Appends ------------------------------------------------------------------------

TEST_F(ItemRollsTest, ApplyAppendCases) {
    item_t cursed = make(kWeapon);
    cursed.flags |= 0x20;
    // Flags start at 0x01 for equipment and 0 for goods. Value 41 is the curse and sets 0x20,
    // value 19 is the extra append and sets 0x200, and neither takes a slot. Other positive values
    // go into the append slots, two on a weapon and one on armour. Append 1 may stand once on a
    // record, while 5 may stand twice.
    const struct {
        const char* what;
        item_t record;
        int32_t value;
        bool changed;
        uint32_t flags;
        std::array<int32_t, 2> append;
    } cases[] = {
        {"no value", make(kWeapon), 0, false, 0x01, {0, 0}},
        {"negative", make(kWeapon), -3, false, 0x01, {0, 0}},
        {"curse", make(kWeapon), 41, true, 0x21, {0, 0}},
        {"curse of an accessory", make(kAccessory), 41, true, 0x21, {0, 0}},
        {"curse, inherently cursed kind", make(kCursedWeapon), 41, false, 0x01, {0, 0}},
        {"curse, already cursed", cursed, 41, false, 0x21, {0, 0}},
        {"curse of goods", make(kGoods), 41, false, 0x00, {0, 0}},
        {"extra append", make(kWeapon), 19, true, 0x201, {0, 0}},
        {"extra append, kind grants passive 3 at 0x24000014", make(kBlockedWeapon), 19, false, 0x01, {0, 0}},
        {"extra append of an accessory", make(kAccessory), 19, false, 0x01, {0, 0}},
        {"append of an accessory", make(kAccessory), 3, false, 0x01, {0, 0}},
        {"append of goods", make(kGoods), 3, false, 0x00, {0, 0}},
        {"two slots, 1 on {1, 5}", with_appends(kWeapon, 1, 5), 1, false, 0x01, {1, 5}},
        {"two slots, 1 on {5, 1}", with_appends(kWeapon, 5, 1), 1, false, 0x01, {5, 1}},
        {"two slots, 5 on {5, 5}", with_appends(kWeapon, 5, 5), 5, false, 0x01, {5, 5}},
        {"two slots, 5 on {5, 6}: one candidate", with_appends(kWeapon, 5, 6), 5, true, 0x01, {5, 5}},
        {"one slot, empty", make(kArmour), 3, true, 0x01, {3, 0}},
        {"one slot, same", with_appends(kArmour, 3, 0), 3, false, 0x01, {3, 0}},
        {"one slot, other", with_appends(kArmour, 3, 0), 4, true, 0x01, {4, 0}},
    };
    for (const auto& c : cases) {
        // A known stream value, so that a draw from the stream would be noticed below.
        set_ivalue(23, 777);
        item_t r = c.record;
        // Asked before apply_append runs, because that call changes the record and with it the
        // answer.
        EXPECT_EQ(r.can_apply_append(c.value), c.changed && r.is_equipment()) << c.what;
        EXPECT_EQ(r.apply_append(c.value), c.changed) << c.what;
        EXPECT_EQ(r.flags, c.flags) << c.what;
        EXPECT_EQ(r.append, c.append) << c.what;
        // With fewer than two slots there is nothing to pick or shuffle, so the stream must stay
        // where it was.
        if (r.used_slots() != 2) {
            EXPECT_EQ(ivalue(23), 777) << c.what << ": no draw";
        }
    }
}

TEST_F(ItemRollsTest, TwoSlotWritesShuffleWithTheStreamAndCompact) {
    // Known answers of the 32-bit xorshift (13, 17, 5) over its 31-bit
    // outputs, each uniform over {0, 1} as output / 0x3FFFFFFF:
    //   state 777       -> 205866009, output 102933004: 0 (the pick: slot 0)
    //   state 205866009 -> 1006696762, output 503348381: 0 (the shuffle: swap slots 0 and 1)
    set_ivalue(23, 777);
    item_t r = with_appends(kWeapon, 5, 6);
    ASSERT_TRUE(r.apply_append(3));
    // The pick of slot 0 turns {5, 6} into {3, 6}, and the swap turns that into {6, 3}.
    EXPECT_EQ(r.append, (std::array<int32_t, 2>{6, 3})) << "slot 0 overwritten, then the slots swapped";
    // The stream holds the second output, so the write took exactly two draws.
    EXPECT_EQ(ivalue(23), 1006696762);

    // An empty slot is filled; whatever the shuffle does, the appends end in front.
    std::set<std::array<int32_t, 2>> seen;
    for (int32_t seed : {1, 2, 3, 777, 205866009, 123456789}) {
        set_ivalue(23, seed);
        item_t fresh = make(kWeapon);
        ASSERT_TRUE(fresh.apply_append(5));
        // The swap can move the single append to slot 1, as {0, 5}. Compacting brings it back to
        // the front for any seed.
        EXPECT_EQ(fresh.append, (std::array<int32_t, 2>{5, 0})) << seed;
        item_t half = with_appends(kWeapon, 5, 0);
        ASSERT_TRUE(half.apply_append(6));
        // The set collects the orders that turn up. Six seeds are enough to meet both.
        seen.insert(half.append);
        EXPECT_NE(ivalue(23), seed);
    }
    EXPECT_EQ(seen, (std::set<std::array<int32_t, 2>>{{5, 6}, {6, 5}})) << "the shuffle does swap";

    // A stream of 0 is seeded afresh and stored.
    set_ivalue(23, 0);
    item_t r2 = with_appends(kWeapon, 5, 6);
    ASSERT_TRUE(r2.apply_append(3));
    EXPECT_NE(ivalue(23), 0);
    // The new seed is not known in advance, so the test asks whether the append is there and not
    // in which slot.
    EXPECT_TRUE(r2.has_append(3));

    // can_apply_append answers without touching the record or the stream.
    set_ivalue(23, 777);
    const item_t before = with_appends(kWeapon, 5, 6);
    EXPECT_TRUE(before.can_apply_append(3));
    EXPECT_EQ(before.append, (std::array<int32_t, 2>{5, 6}));
    EXPECT_EQ(ivalue(23), 777);
    set_ivalue(23, 0);
    EXPECT_TRUE(before.can_apply_append(3));
    EXPECT_EQ(ivalue(23), 0) << "a freshly seeded stream is not kept either";
    item_t armour = make(kArmour);
    EXPECT_TRUE(item_append(armour, 4));
    EXPECT_EQ(armour.append[0], 4);
}

// ---- Settling -----------------------------------------------------------------------

TEST_F(ItemRollsTest, OutsideABattleEveryRecordIsIdentifiedAndNothingLearnt) {
    // The context is left untouched by these calls, as the last check shows: outside a battle no
    // generator moves.
    roll_context_t context;
    for (int32_t id : {kGoods, kNeverGoods, kCursedWeapon}) {
        item_t r = make(id, 1);
        // The last argument is identify mode 1, which leaves a new item unidentified in a battle.
        // Here it has no effect. The return value false says that the kind had not been met
        // before.
        EXPECT_FALSE(settle_new_item(r, context, 0, 1)) << id;
        // Bit 0x10 marks an identified record and 0x08 an unidentified one. The mask takes both,
        // so the check also fails if both are set.
        EXPECT_EQ(r.flags & 0x18u, 0x10u) << id;
    }
    item_t empty;
    settle_new_item(empty, context, 0, 0);
    EXPECT_EQ(empty.flags, 0u) << "id 0 never changes";
    EXPECT_TRUE(knowledge().empty());
    EXPECT_EQ(context, roll_context_t{});
}

TEST_F(ItemRollsTest, CurseModes) {
    roll_context_t context;
    // Mode -1 takes the curse off, a positive mode puts it on and 0 leaves it as it is. Goods
    // cannot be cursed, whatever the mode.
    const struct {
        int32_t id, mode;
        bool cursed_before, cursed_after;
    } cases[] = {{kWeapon, -1, true, false}, {kWeapon, 1, false, true}, {kWeapon, 5, false, true},
                 {kWeapon, 0, true, true},   {kWeapon, 0, false, false}, {kGoods, 1, false, false}};
    for (const auto& c : cases) {
        item_t r = make(c.id);
        if (c.cursed_before) r.flags |= 0x20;
        settle_new_item(r, context, c.mode, 2);
        EXPECT_EQ(r.is_cursed(), c.cursed_after) << c.id << " mode " << c.mode;
    }
}

TEST_F(ItemRollsTest, IdentificationInABattle) {
    start_battle();
    enum : int { unchanged = -1, unidentified = 0, identified = 1 };
    // For a new kind, the mode, the chance and the kind's own flags decide. For a kind already
    // met, the stored entry decides: the case with state 1 stays unidentified at a chance of 1. An
    // inherently cursed kind shows as unidentified even at state 2, unless it was identified
    // explicitly. The last column is the entry expected afterwards, as state and explicit flag.
    const struct {
        const char* what;
        int32_t id;
        std::pair<bool, item_knowledge_t> known;  // present, entry
        double chance;                              // configuration reals 38 and 39
        uint32_t flags_before;
        int32_t identify_mode;
        bool met;
        int expected;
        item_knowledge_t after;
    } cases[] = {
        {"new, mode 1", kGoods, {}, 1.0, 0, 1, false, unidentified, {2, 0}},
        {"new, mode 2", kGoods, {}, 0.0, 0, 2, false, identified, {1, 0}},
        {"new, by chance", kGoods, {}, 1.0, 0, 0, false, identified, {2, 0}},
        {"new, not by chance", kGoods, {}, 0.0, 0, 0, false, unidentified, {1, 0}},
        {"new, identified by default", kKnownGoods, {}, 0.0, 0, 0, false, identified, {2, 0}},
        {"new, never by chance", kNeverGoods, {}, 1.0, 0, 0, false, unidentified, {1, 0}},
        {"new, inherently cursed", kCursedWeapon, {}, 1.0, 0, 0, false, unidentified, {2, 0}},
        {"new, already marked", kGoods, {}, 0.0, 0x10, 0, false, identified, {1, 0}},
        {"met, identified", kGoods, {true, {2, 0}}, 0.0, 0, 0, true, identified, {2, 0}},
        {"met, not identified", kGoods, {true, {1, 0}}, 1.0, 0, 0, true, unidentified, {1, 0}},
        {"met, identified explicitly beats mode 1", kGoods, {true, {2, 1}}, 0.0, 0x08, 1, true, identified, {2, 1}},
        {"met, explicitly, inherently cursed", kCursedWeapon, {true, {2, 1}}, 0.0, 0, 0, true, identified, {2, 1}},
        {"met, inherently cursed", kCursedWeapon, {true, {2, 0}}, 0.0, 0, 0, true, unidentified, {2, 0}},
    };
    for (const auto& c : cases) {
        // Settling a record enters its kind, so without this the next case with the same id would
        // count as met.
        knowledge().clear();
        if (c.known.first) knowledge()[c.id] = c.known.second;
        // Both chances get the same value, so the cases need not care which of the two a kind
        // reads.
        g_reals[38] = g_reals[39] = c.chance;
        item_t r = make(c.id);
        r.flags |= c.flags_before;
        roll_context_t context;
        EXPECT_EQ(settle_new_item(r, context, 0, c.identify_mode), c.met) << c.what;
        const uint32_t want = c.expected == identified ? 0x10u : 0x08u;
        EXPECT_EQ(r.flags & 0x18u, want) << c.what;
        EXPECT_EQ(knowledge().at(c.id), c.after) << c.what;
    }

    // A cursed record is unidentified unless the kind is known by default.
    knowledge().clear();
    g_reals[38] = 1.0;
    item_t cursed = make(kWeapon);
    roll_context_t context;
    // Curse mode 1 curses the record first, and the chance of 1.0 then brings the kind to state 2.
    // The kind is learnt, but this cursed record still does not show it.
    settle_new_item(cursed, context, 1, 0);
    EXPECT_TRUE(cursed.is_unidentified());
    EXPECT_EQ(knowledge().at(kWeapon), (item_knowledge_t{2, 0}));
    // New knowledge must also mark the stored bytes of the dungeon record as out of date, or a
    // save would miss it.
    EXPECT_EQ(dungeon_data().blob_valid, 0);

    // Equipment reads real 38, other items 39; both go through the one streak state.
    knowledge().clear();
    g_reals[38] = 0.5;
    g_reals[39] = 0.0;
    identify_streak() = {};
    item_t armour = make(kArmour);
    settle_new_item(armour, context, 0, 0);
    EXPECT_NE(context.identify, roll_context_t{}.identify) << "a chance of 0.5 draws";
    EXPECT_EQ(identify_streak().streak, 1);
    item_t goods = make(kGoods);
    // Copied between the two settlings, so the check below covers the goods alone.
    const roll_context_t before = context;
    settle_new_item(goods, context, 0, 0);
    // A chance of 0 is settled without a draw, so such items do not shift the results of those
    // that follow.
    EXPECT_EQ(context.identify, before.identify) << "a chance of 0 does not";
    EXPECT_EQ(knowledge().at(kGoods), (item_knowledge_t{1, 0}));
}

// ---- Equipment rolls ----------------------------------------------------------------

TEST_F(ItemRollsTest, TwoRollsFromOneContextUseConsecutiveAppendStates) {
    write_drops(R"(
        1   1 0 1   1 99 60 60   0 0 0 0   0x01
        3   1 0 1   1 99 40 40   0 0 0 0   0x01
        5   1 0 1   1 99 30 30   0 0 0 0   0x01
    )");
    floor_roll_record floor{5, 0x25000002, {1, 9}, {1, 9}};
    roll_context_t context;
    context.append = Xorshift::xorshift_t<64>(0x1234567890ABCDEFull);
    const Xorshift::xorshift_t<64> start = context.append;

    std::vector<item_t> rolled;
    for (int i = 0; i < 2; ++i) {
        // Appends on a two-slot weapon also draw from this stream. It is set to the same value
        // before each roll and again before the repeated roll below, so that the context is the
        // one thing that differs.
        set_ivalue(23, 99);
        item_t r = make(kWeapon);
        roll_equipment(r, floor, context, 0, 0, 2);
        rolled.push_back(r);
    }
    // Two rolls move the context's generator by exactly two steps, however many numbers each roll
    // used. A roll therefore draws from a copy, and the number of candidates in the tables does
    // not shift the records that follow.
    Xorshift::xorshift_t<64> expected = start;
    expected.next();
    expected.next();
    EXPECT_EQ(context.append, expected);

    // The second roll alone, from the first roll's start advanced by one step.
    roll_context_t second;
    second.append = start;
    // One step past the start is the state in which the second roll began, so this single roll
    // must give the same record as rolled[1].
    second.append.next();
    second.extra = context.extra;
    second.curse = context.curse;
    set_ivalue(23, 99);
    item_t again = make(kWeapon);
    roll_equipment(again, floor, second, 0, 0, 2);
    EXPECT_TRUE(again.equals(rolled[1]));
    EXPECT_EQ(again.append, rolled[1].append);

    // Other records are only settled, but the append generator still moves.
    item_t goods = make(kGoods);
    const Xorshift::xorshift_t<64> before = context.append;
    roll_equipment(goods, floor, context, 0, 0, 0);
    // The generator moves for goods too, so its position depends on how many records were rolled
    // and not on their kinds.
    EXPECT_NE(context.append, before);
    EXPECT_EQ(goods.level, 0u);
}

TEST_F(ItemRollsTest, LevelShiftOffsetRoundingAndCap) {
    write_drops("");
    // The shift runs in a straight line from near_shift at near_depth to far_shift at far_depth,
    // and is multiplied by the number of own rows that count. For depth 25 of 0 to 100 and shifts
    // 0 to 2.5 that is 0.625 x 2 = 1.25, rounded to 1, and 3 + 1 = 4. Halves round to the even
    // number. The armour's 1.5 is taken off the level: 4 - 1.5 = 2.5 gives 2, and 5 - 1.5 = 3.5
    // gives 4.
    const struct {
        const char* what;
        int32_t id, depth;
        std::array<int16_t, 2> range;
        double near_depth, far_depth, near_shift, far_shift;
        int32_t cap;
        int32_t level;
    } cases[] = {
        // Two own rows count like appends: k = 2 x shift.
        {"no shift", kHeavyWeapon, 1, {3, 3}, 1, 99, 0, 2, 99, 3},
        {"reals 96 = 98: the far shift", kHeavyWeapon, 1, {3, 3}, 5, 5, 0, 2, 99, 7},
        {"half way", kHeavyWeapon, 50, {3, 3}, 0, 100, 0, 2, 99, 5},
        {"equal shifts", kHeavyWeapon, 50, {3, 3}, 0, 100, 1.5, 1.5, 99, 6},
        {"1.25 rounds to 1", kHeavyWeapon, 25, {3, 3}, 0, 100, 0, 2.5, 99, 4},
        {"2.5 rounds to 2", kHeavyWeapon, 50, {3, 3}, 0, 100, 0, 2.5, 99, 5},
        {"a negative shift lowers the top", kHeavyWeapon, 1, {2, 8}, 5, 5, 0, -3, 99, 2},
        {"no own rows: no shift", kWeapon, 1, {3, 3}, 5, 5, 0, 2, 99, 3},
        {"offset 1.5: 2.5 to even", kArmour, 1, {4, 4}, 1, 99, 0, 0, 99, 2},
        {"offset 1.5: 3.5 to even", kArmour, 1, {5, 5}, 1, 99, 0, 0, 99, 4},
        {"capped", kArmour, 1, {40, 40}, 1, 99, 0, 0, 3, 3},
        {"capped below", kArmour, 1, {-40, -40}, 1, 99, 0, 0, 3, -3},
    };
    for (const auto& c : cases) {
        g_reals = {{96, c.near_depth}, {98, c.far_depth}, {97, c.near_shift}, {99, c.far_shift}};
        // The cap works in both directions: with 3, a level of 40 becomes 3 and one of -40 becomes
        // -3.
        config.values[10] = c.cap;
        // Both ranges are the same here, so it does not matter which of them a kind uses.
        floor_roll_record floor{c.depth, 0x25000002, c.range, c.range};
        roll_context_t context;
        item_t r = make(c.id);
        roll_equipment(r, floor, context, 0, 0, 2);
        EXPECT_EQ(r.level_int(), c.level) << c.what;
    }

    // A range is drawn from with the append copy: every level in it turns up, nothing outside.
    g_reals.clear();
    config.values[10] = 99;
    std::set<int32_t> levels;
    roll_context_t context;
    // With five levels equally likely, the chance that one is missing after 200 rolls is about 5 x
    // 0.8^200, or 2 in 10^19.
    for (int i = 0; i < 200; ++i) {
        item_t r = make(kWeapon);
        // The second range is {0, 0}, so levels other than 0 show that a weapon draws from the
        // first.
        roll_equipment(r, {1, 0x25000002, {-2, 2}, {0, 0}}, context, 0, 0, 2);
        levels.insert(r.level_int());
    }
    EXPECT_EQ(levels, (std::set<int32_t>{-2, -1, 0, 1, 2}));
}

TEST_F(ItemRollsTest, ExtraAppendCurseAndAppendOne) {
    // The rates of 100 make these rows certain wherever they are allowed. What is missing from a
    // case below was therefore ruled out by the kind or the floor and not by chance.
    write_drops(R"(
        19  1 0 1   1 99 100 100   0 0 0 0   0x01
        39  1 0 1   1 99 100 100   0 0 0 0   0x01
        41  1 0 1   1 99 100 100   0 0 0 0   0x01
    )");
    roll_context_t context;
    const floor_roll_record floor{3, 0x25000002, {0, 0}, {0, 0}};
    // The flags add up from 0x01 for equipment, 0x20 for the curse and 0x200 for the extra append,
    // so 0x221 has all three. The armour with 0x02 in column b ends with append 1 although the
    // tables have no row for it.
    const struct {
        const char* what;
        int32_t id;
        int32_t floor_id;
        uint32_t flags;
        std::array<int32_t, 2> append;
    } cases[] = {
        {"weapon", kWeapon, 0x25000002, 0x221, {0, 0}},
        {"blocked weapon: no extra append", kBlockedWeapon, 0x25000002, 0x21, {0, 0}},
        {"inherently cursed kind: no curse bit", kCursedWeapon, 0x25000002, 0x201, {0, 0}},
        {"floor 0x25000001: no curse", kWeapon, 0x25000001, 0x201, {0, 0}},
        {"armour needing append 1", kNeedsOne, 0x25000002, 0x221, {1, 0}},
        {"accessory: not rolled", kAccessory, 0x25000002, 0x01, {0, 0}},
    };
    for (const auto& c : cases) {
        floor_roll_record f = floor;
        f.floor_id = c.floor_id;
        item_t r = make(c.id);
        roll_equipment(r, f, context, 0, 0, 2);
        // The identification bits 0x08 and 0x10 are masked out, as they are not the subject here.
        EXPECT_EQ(r.flags & ~0x18u, c.flags) << c.what;
        EXPECT_EQ(r.append, c.append) << c.what;
    }
    // A record that already has an append gets neither.
    item_t r = with_appends(kWeapon, 5, 0);
    roll_equipment(r, floor, context, 0, 0, 2);
    EXPECT_EQ(r.flags & ~0x18u, 0x01u);
}

TEST_F(ItemRollsTest, RewardsAreNeverCursedAndAlwaysIdentified) {
    write_drops(R"(
        41  1 0 1   1 99 100 100   0 0 0 0   0x01
    )");
    start_battle();
    // In a battle, chances of 0 would leave these items unidentified, so the identification seen
    // below comes from the reward step itself.
    g_reals[38] = g_reals[39] = 0.0;
    const floor_roll_record floor{3, 0x25000002, {1, 1}, {1, 1}};
    const int32_t difficulty = 0;
    for (int32_t id : {kWeapon, kCursedWeapon, kArmour}) {
        roll_context_t context;
        item_t r = make(id);
        // The curse is set beforehand, and the table offers another at a rate of 100. The reward
        // must end without either.
        r.flags |= 0x20;
        prepare_reward_item(r, &floor, context, &difficulty, 5);
        EXPECT_FALSE(r.is_cursed()) << id;
        EXPECT_TRUE(r.is_identified()) << id;
        // For equipment this field holds an owner, so the amount of 5 is not stored there. The
        // goods below do take their amount of 7.
        EXPECT_EQ(r.count_or_owner, 0) << id;
        item_t unrolled = make(id);
        unrolled.flags |= 0x20;
        // Without a floor and a difficulty the roll is left out, but taking off the curse and
        // identifying the item still happen.
        prepare_reward_item(unrolled, nullptr, context, nullptr, 5);
        EXPECT_FALSE(unrolled.is_cursed()) << id;
        EXPECT_TRUE(unrolled.is_identified()) << id;
        EXPECT_EQ(unrolled.level, 0u) << id << ": not rolled without a floor";
    }
    roll_context_t context;
    item_t goods = make(kGoods);
    prepare_reward_item(goods, &floor, context, &difficulty, 7);
    EXPECT_EQ(goods.count_or_owner, 7);
    EXPECT_TRUE(goods.is_identified());
}

// ---- The golden roll list ---------------------------------------------------------------

// One fixed context rolls a run of new records over fixture tables in a
// battle, with chance identification; the records are compared with the
// checked-in list (DV_UPDATE_GOLDEN=1 rewrites it).
TEST_F(ItemRollsTest, GoldenRolls) {
    write_drops(R"(
        1   1 0 1   1 20 30 10   21 99 10 10   0x01
        3   1 0 1   1 99 20 20   0 0 0 0       0x01
        4   1 0 1   1 99 10 50   0 0 0 0       0x00
        6   1 0 1   5 99 5 25    0 0 0 0       0x01
        19  1 0 1   1 99 15 15   0 0 0 0       0x01
        21  1 0 1   1 99 40 40   0 0 0 0       0x01
        27  1 0 1   1 99 25 5    0 0 0 0       0x01
        41  1 0 1   1 99 20 20   0 0 0 0       0x01
    )",
               R"(
        4   1 0 1   1 99 35 35   0 0 0 0       0
        9   1 0 1   1 99 15 15   0 0 0 0       0
        23  1 0 1   1 99 20 20   0 0 0 0       0
        39  1 0 1   1 99 30 30   0 0 0 0       0
    )");
    start_battle();
    // The shift grows from 0 at depth 1 to 2 at depth 21, so the five depths below give 0, 0.5, 1,
    // 1.5 and 2. On the heavy weapon, with its two counting rows, that adds 0, 1, 2, 3 and 4 to
    // the level.
    g_reals = {{38, 0.5}, {39, 0.5}, {96, 1.0}, {98, 21.0}, {97, 0.0}, {99, 2.0}};
    config.values[10] = 12;
    // The stream must not be 0 here, because it would then be seeded afresh and the list would
    // differ from run to run.
    set_ivalue(23, 0x2545F491);
    roll_context_t context;
    // The four generators are set one by one, so the list does not depend on the default state of
    // a context.
    context.append = Xorshift::xorshift_t<64>(0x9E3779B97F4A7C15ull);
    context.extra = Xorshift::xorshift_t<64>(0xD1B54A32D192ED03ull);
    context.curse = Xorshift::xorshift_t<64>(0x8CB92BA72F3D8DD7ull);
    context.identify = Xorshift::xorshift_t<64>(0x2545F4914F6CDD1Dull);

    // The order is part of the expected result: the records share one context and one store of
    // knowledge, so a kind added or moved changes the lines after it. Some kinds appear twice, so
    // that they are also rolled after having been met.
    const int32_t kinds[] = {kWeapon, kArmour, kHeavyWeapon, kGoods, kNeedsOne, kCursedWeapon, kWeapon, kArmour};
    std::ostringstream out;
    out << "# depth id flags level append0 append1 knowledge\n";
    for (int32_t depth : {1, 6, 11, 16, 21}) {
        // The two ranges differ, so a mix-up between them would change the levels in the list.
        const floor_roll_record floor{depth, 0x25000002, {0, 4}, {-1, 3}};
        for (int32_t id : kinds) {
            item_t r = make(id);
            roll_equipment(r, floor, context, 0, 0, 0);
            // Read after the roll, so the line shows what this record added to the knowledge.
            const item_knowledge_t known = item_knowledge(knowledge(), id);
            // The stream is switched back to decimal after the flags, which the level, the appends
            // and the next line's depth rely on.
            out << depth << " 0x" << std::hex << r.id << " 0x" << r.flags << std::dec << " " << r.level_int() << " "
                << r.append[0] << " " << r.append[1] << " " << int(known.state) << "\n";
        }
    }

    const std::string path = std::string(DV_FIXTURES) + "/golden/equipment_rolls.txt";
    // The temporary file object is closed at the end of this statement, so the new list is
    // complete before it is opened for reading. A run that rewrites the list compares it with
    // itself and passes, so the changed file has to be checked by hand.
    if (std::getenv("DV_UPDATE_GOLDEN")) std::ofstream(path, std::ios::binary) << out.str();
    // Opened as binary, as in the write above, so that line ends are not translated and the
    // comparison is exact on any platform.
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "no golden list at " << path;
    std::stringstream golden;
    golden << in.rdbuf();
    EXPECT_EQ(out.str(), golden.str());
}

}  // namespace
