/*
 * Checks how a dungeon body is made from seed words, read from and written to a list whose
 * elements are known by position, and carried through a whole save. Elements that a short list
 * lacks keep the values the body was made with. The body sits in a record that caches its encoded
 * bytes, and the knowledge map has such a cache of its own inside the body, so an edit has to mark
 * both as stale. A fake clock sets how far a read advances one pair of generators.
 */
#include "data/dungeon_body.h"

#include "data/data_hooks.h"
#include "data/game_data.h"
#include "data/run_records.h"
#include "data/sections.h"
#include "data_test_util.h"
#include "engine/hook_slot.h"
#include "klib/kdl_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using namespace dunvel;
using namespace dunvel::data;

// Time reported by the fake clock. Reading a body counts it in tenths to step the chance pair, so
// 0 leaves the pair exactly as saved.
double g_seconds = 0.0;
double fake_clock() { return g_seconds; }

class DungeonBodyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock is in place before anything makes or reads a body. The seed words are set
        // after reset_game_data, so the reset cannot overwrite them.
        dungeon_clock_hook.emplace(&set_dungeon_clock, &fake_clock);
        g_seconds = 0.0;
        register_data_reset_hooks();
        reset_game_data();
        set_ivalue(8, 11);
        set_ivalue(9, 22);
        set_ivalue(10, 33);
        set_ivalue(11, 44);
    }
    void TearDown() override {
        // The data is reset while the fake clock is still installed; only then is the hook
        // released.
        reset_game_data();
        dungeon_clock_hook.reset();
    }
    // Encodes the body directly, without the record and its cached bytes.
    static std::vector<uint8_t> encode(dungeon_body_t& body) {
        auto doc = kdl::writer_t::new_list_document();
        write_dungeon_body(doc, body);
        std::vector<uint8_t> out;
        doc.finish(out);
        return out;
    }
    // Starts from a body made with an empty argument, so whatever the list does not set can be
    // compared with another body made that way.
    static std::unique_ptr<dungeon_body_t> decode(const std::vector<uint8_t>& bytes) {
        auto body = dungeon_body_make({});
        const kdl::node_t root = kdl::deserialize(bytes.data(), bytes.data() + bytes.size());
        read_dungeon_body(*body, root);
        return body;
    }
    std::optional<dunvel::scoped_hook> dungeon_clock_hook;
};

TEST_F(DungeonBodyTest, AFreshBodyDrawsItsStatesInDrawOrder) {
    // The same four words that SetUp stores as values 8 to 11, so this copy repeats the sequence
    // the body draws from.
    seed_sequence_t seeds{11, 22, 33, 44};
    // The leading 0 makes the index the number of the draw: draws[1] is the first and draws[29]
    // the last.
    std::vector<uint32_t> draws{0};
    for (int i = 0; i < 29; ++i) draws.push_back(seed_sequence_next(seeds));
    const auto body = dungeon_body_make(dungeon_seed_source());
    EXPECT_EQ(body->duration_shuffle.state(), draws[1]);
    EXPECT_EQ(body->warp.state(), draws[3]);
    EXPECT_EQ(body->chance[0].state(), draws[4]);
    EXPECT_EQ(body->chance[1].state(), draws[5]);
    EXPECT_EQ(body->critical.state(), draws[14]);
    EXPECT_EQ(body->delivery.state(), draws[15]);
    EXPECT_EQ(body->chance_b[1].state(), draws[10]);
    EXPECT_EQ(body->hit_flag.state(), draws[29]);
    EXPECT_TRUE(body->switch_on);
    EXPECT_EQ(body->unset_a, INT32_MIN);
    EXPECT_EQ(body->mode_value, 4);
    EXPECT_FALSE(body->delivery_record);
    EXPECT_EQ(ivalue(8), 11) << "the seed words are read, not advanced";
}

TEST_F(DungeonBodyTest, ASaveOfTenElementsRestoresThemAndStillAdvancesTheChancePair) {
    auto made = dungeon_body_make(dungeon_seed_source());
    // Making a body does not advance the stored seed words, so this one has the same drawn states
    // and shows what the other held before the read.
    const auto fresh = dungeon_body_make(dungeon_seed_source());
    // Counting from 1, element 3 is duration_shuffle, 5 and 6 are the chance pair and 10 is
    // verdict[0]. This is not the draw order with a fixed shift: duration_shuffle is draw 1 and
    // element 3, chance[0] is draw 4 and element 5.
    const auto saved = datatest::document(R"([7, null, 101, 102, 103, 104, 105, 106, 107, 108])");
    g_seconds = 2.54;  // 25 tenths: 25 mod 7 = 4 steps, 25 mod 13 = 12 steps
    read_dungeon_body(*made, kdl::deserialize(saved.data(), saved.data() + saved.size()));
    EXPECT_EQ(made->mutant_counter, 7);
    EXPECT_EQ(made->duration_shuffle.state(), 101u);
    // The steps are taken from the restored states 103 and 104, not from the drawn ones.
    EXPECT_EQ(made->chance[0].state(), Xorshift::xorshift_t<32>(103u).discard(4).state());
    EXPECT_EQ(made->chance[1].state(), Xorshift::xorshift_t<32>(104u).discard(12).state());
    EXPECT_EQ(made->verdict[0].state(), 108u);
    EXPECT_EQ(made->chance_b[0], fresh->chance_b[0]) << "field 11 keeps its drawn state";
    EXPECT_EQ(made->hit_flag, fresh->hit_flag);
    EXPECT_TRUE(made->switch_on);
    EXPECT_TRUE(made->knowledge_map().empty()) << "a non-binary element 2 is an empty map";
}

TEST_F(DungeonBodyTest, PairTableAndSubRecord) {
    // The pair table is element 30 and the sub-record element 44, so the fillers before them must
    // keep their number. The table is a flat run of key, first, second; in 6, 3 the second is
    // missing and stays -1. In the sub-record, 4, 2, 450 are level, best level and a third value,
    // and the best level 2 is raised to 4.
    const auto saved = datatest::document(R"([0, null, 0,0,0,0,0,0,0,0,0,0,0,0, true, 0,0,0,0, 0,0,0,0, 0,0, 0,0, 0,0,
        [5, 1, 2, 0, 9, 9, 6, 3],
        0, "ignored", 0,0,0, 0, false, 0, 0,0, false, 0, 0,
        [1, 2, 3, 4, 2, 450, 5, 6]])");
    const auto body = decode(saved);
    EXPECT_EQ(body->valet_places, (std::map<int32_t, std::pair<int32_t, int32_t>>{{5, {1, 2}}, {6, {3, -1}}}))
        << "key 0 dropped, a cut-short triple keeps its defaults";
    ASSERT_TRUE(body->delivery_record);
    EXPECT_EQ(body->delivery_record->word1, 1);
    EXPECT_EQ(body->delivery_record->levels, (level_state_t{4, 4, 450})) << "normalised: the best level is at least the level";
    EXPECT_EQ(body->delivery_record->word5, 6);

    const auto none = decode(datatest::document(R"([0, null, 0,0,0,0,0,0,0,0,0,0,0,0, true, 0,0,0,0, 0,0,0,0,
        0,0, 0,0, 0,0, [], 0, null, 0,0,0, 0, false, 0, 0,0, false, 0, 0, null])"));
    EXPECT_TRUE(none->valet_places.empty());
    EXPECT_FALSE(none->delivery_record);
    // An empty map and an absent record are written as nil, not as empty lists. All 52 elements
    // are written, although the input stopped at 44.
    const auto bytes = encode(*none);
    const kdl::node_t root = kdl::deserialize(bytes.data(), bytes.data() + bytes.size());
    ASSERT_EQ(root.list()->size(), 52u);
    for (size_t n : {30, 32, 44}) {
        const kdl::node_t& e = (*root.list())[n - 1];
        EXPECT_FALSE(e.is_list()) << n;
        EXPECT_FALSE(e.as_int().second) << n << " is nil";
    }
    // Index 44 is element 45, the one right after the nil sub-record, so the nil has taken up
    // exactly one place.
    EXPECT_EQ((*root.list())[44].as_uint().first, 0xBEEFBEEFu);
}

// The fallen valet is kept for the session only: its place is written nil,
// and a list found there is passed over without moving what follows it.
TEST_F(DungeonBodyTest, TheFallenValetIsWrittenNilAndAListInItsPlaceIsPassedOver) {
    const auto body = dungeon_body_make({});
    body->fallen_valet = std::make_unique<fallen_valet_t>(fallen_valet_t{3, 4, 2, 5, 6, 70, 0x2000010, 1});
    const auto bytes = encode(*body);
    const kdl::node_t root = kdl::deserialize(bytes.data(), bytes.data() + bytes.size());
    ASSERT_EQ(root.list()->size(), 52u);
    EXPECT_FALSE((*root.list())[31].is_list());
    EXPECT_FALSE((*root.list())[31].as_int().second) << "nil";

    const auto read = decode(datatest::document(R"([0, null, 0,0,0,0,0,0,0,0,0,0,0,0, true, 0,0,0,0, 0,0,0,0,
        0,0, 0,0, 0,0, null, 0, [3, 4, 2, 5, 6, 70, 9, 1], 777, 778, 779, 12, true])"));
    // The list of eight values counts as one element, number 32, so 777 is element 33 and 779
    // element 35. Reading on inside the list would shift every field checked below.
    EXPECT_FALSE(read->fallen_valet);
    EXPECT_EQ(read->condition[1].state(), 777u);
    EXPECT_EQ(read->lethal.state(), 779u);
    EXPECT_EQ(read->count_a, 12);
    EXPECT_TRUE(read->switch_a);
}

TEST_F(DungeonBodyTest, NoListLeavesTheBodyAsMade) {
    const auto fresh = dungeon_body_make({});
    const auto body = decode(datatest::document(R"({"a": 1})"));
    EXPECT_EQ(body->chance[0], fresh->chance[0]) << "no advance either";
    EXPECT_EQ(body->knowledge.decoded, 1);
}

TEST_F(DungeonBodyTest, KnowledgeMapForms) {
    knowledge_map_t map;
    // Keys and values alternate. A number's size gives the first part and a minus sign sets the
    // second: -2 becomes {2, 1} and 1 becomes {1, 0}. False reads as {1, 1} and true as {2, 1}.
    // Key 0 and the text value each drop their own pair, and the pairs after them still line up.
    const auto doc = datatest::document(R"([5, -2, 6, false, 0, 1, 7, true, 8, "x", 9, 1])");
    read_knowledge(kdl::deserialize(doc.data(), doc.data() + doc.size()), map);
    EXPECT_EQ(map, (knowledge_map_t{{5, {2, 1}}, {6, {1, 1}}, {7, {2, 1}}, {9, {1, 0}}}));
    std::vector<uint8_t> out;
    write_knowledge(map, out);
    knowledge_map_t again;
    read_knowledge(kdl::deserialize(out.data(), out.data() + out.size()), again);
    EXPECT_EQ(again, map);
}

// The clock stays at 0, so the load steps the chance pair 0 times. With 2.5 seconds on it the pair
// would move on by 4 and 12 steps, and the second save would differ.
TEST_F(DungeonBodyTest, SaveLoadSaveIsByteIdentical) {
    dungeon_data_t& record = dungeon_data();
    dungeon_body_t& body = *record.parsed();
    body.knowledge_map()[0x2000070] = {2, 1};
    // The map is edited in its decoded form, so its cached bytes are marked stale here and the
    // record's below. With either flag left set, a save could write the old bytes.
    body.knowledge.blob_valid = 0;
    body.valet_places[50] = {12, 3};
    body.delivery_record = std::make_unique<delivery_record_t>();
    body.max_hp_bonus = 0.25;
    body.satiety_modifier = -3;
    body.reveal_flags = 0x0D00;
    body.chance_b[1].discard(5);
    record.blob_valid = 0;

    std::vector<uint8_t> first;
    static_cast<void>(save_game_data(first));
    ASSERT_TRUE(load_game_data(first.data(), first.size()));
    // The loaded bytes are decoded before the flag is cleared by hand, so that there is a body to
    // encode again.
    dungeon_data().parsed();
    dungeon_data().blob_valid = 0;  // re-encode from the decoded body
    std::vector<uint8_t> second;
    static_cast<void>(save_game_data(second));
    EXPECT_EQ(second, first);
    // The record is asked again because the reference taken at the top belongs to the time before
    // the load.
    EXPECT_EQ(dungeon_data().parsed()->knowledge_map().at(0x2000070), (item_knowledge_t{2, 1}));
    EXPECT_EQ(dungeon_data().parsed()->max_hp_bonus, 0.25);
    EXPECT_EQ(dungeon_data().parsed()->reveal_flags, 0x0D00u) << "the unsigned word at position 50";
}

// A record loaded from a save and flagged changed before anything read it
// keeps what it held.
TEST_F(DungeonBodyTest, ALoadedRecordMarkedChangedKeepsItsContent) {
    dungeon_body_t& body = *dungeon_data().parsed();
    body.knowledge_map()[0x2000070] = {2, 1};
    body.knowledge.blob_valid = 0;
    body.max_hp_bonus = 0.25;
    dungeon_data().blob_valid = 0;
    std::vector<uint8_t> saved;
    static_cast<void>(save_game_data(saved));
    ASSERT_TRUE(load_game_data(saved.data(), saved.size()));

    // Nothing has asked for the body since the load, so the content exists only as bytes. Marking
    // the record changed must not drop them before they are decoded, or the bonus and the map
    // entry would be lost.
    dungeon_data().mark_changed();
    EXPECT_EQ(dungeon_data().blob_valid, 0);
    EXPECT_EQ(dungeon_data().parsed()->max_hp_bonus, 0.25);
    EXPECT_EQ(dungeon_data().parsed()->knowledge_map().at(0x2000070), (item_knowledge_t{2, 1}));
}

TEST_F(DungeonBodyTest, ResetAndMove) {
    auto a = dungeon_body_make({});
    a->valet_places[1] = {2, 3};
    dungeon_body_reset(*a);
    EXPECT_TRUE(a->valet_places.empty());
    // A reset draws from the current seed words, not from the empty argument that the body was
    // first made with.
    EXPECT_EQ(a->warp, dungeon_body_make(dungeon_seed_source())->warp);
    auto b = dungeon_body_make({});
    b->delivery_record = std::make_unique<delivery_record_t>();
    // The first argument receives: it takes over the second one's delivery record.
    dungeon_body_move(*a, *b);
    EXPECT_TRUE(a->delivery_record);
    dungeon_body_free(*a);
    EXPECT_FALSE(a->delivery_record);

    dungeon_data_t record;
    dungeon_record_init(record);
    ASSERT_TRUE(record.value);
    // A new record has a value but no valid bytes, so a save has to encode it.
    EXPECT_EQ(record.blob_valid, 0);
}

}  // namespace
