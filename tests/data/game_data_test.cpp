/*
 * Checks how the whole game state is saved, loaded and reset. The state is shared by the process:
 * sections, run records, the dungeon state and a held battle. Tests fill it through the data
 * layer, save it to a map document of keys and values, then load that or a hand-made document and
 * compare. A load resets the state before it reads, even when it then refuses the document, so
 * nothing from the previous game is left. The fixture resets before and after a test for the same
 * reason.
 */
#include "data/game_data.h"

#include "data/dungeon_state.h"
#include "data/kdl_record.h"
#include "data/run_records.h"
#include "data/sections.h"
#include "klib/kdl_dump.h"
#include "klib/kdl_reader.h"
#include "klib/kdl_test_util.h"
#include "support/fake_game_services.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace dunvel::data {
namespace {

using kdl::node_t;
using kdl::writer_t;
using kdl::test::bytes_t;
using kdl::test::dumped;
using kdl::test::list_document;
using testing::fake_battle_system;
using testing::fake_camp_facility;
using testing::fake_config_source;
using testing::fake_hud;

node_t read(const bytes_t& bytes) { return kdl::deserialize(bytes.data(), bytes.data() + bytes.size()); }

// A failed save is recorded as a test failure here, so callers can use the result without checking
// it.
bytes_t saved() {
    bytes_t out;
    EXPECT_TRUE(save_game_data(out));
    return out;
}

bool load(const bytes_t& bytes) { return load_game_data(bytes.data(), bytes.size()); }

// The keys of a save document in order, and the blob under one of them.
std::vector<std::string> keys_of(const bytes_t& doc) {
    std::vector<std::string> keys;
    const node_t root = read(doc);
    // The result of map() is used unchecked, so the document must have a map at its root.
    for (const auto& [key, value] : *root.map()) keys.push_back(key.str().str());
    return keys;
}

// An empty result does not prove that the key is missing, since its blob may be empty. Tests that
// need the key to be absent look it up in the map instead.
bytes_t blob_of(const bytes_t& doc, const char* key) {
    const auto span = kdl::map_value_span(read(doc), string_t(key));
    return bytes_t(span.begin(), span.end());
}

// A save document made by hand: each entry a key and its value's writer.
using entries_t = std::vector<std::pair<std::string, std::function<void(writer_t&)>>>;
// Each fill must write exactly one value, because keys and values alternate in the document and a
// second value would be taken for the next key.
bytes_t document(const entries_t& entries) {
    auto doc = writer_t::new_map_document();
    for (const auto& [key, fill] : entries) {
        doc.put_string(key.c_str());
        fill(doc);
    }
    bytes_t out;
    doc.finish(out);
    return out;
}
std::function<void(writer_t&)> blob(const bytes_t& bytes) {
    // The bytes are captured by value: the writer runs later, inside document(), when a temporary
    // passed to blob() may be gone.
    return [bytes](writer_t& w) { w.put_binary(bytes.data(), bytes.data() + bytes.size()); };
}

// A section of one integer that counts its decodes and encodes.
struct counting_codec {
    // The counters are static, as the codec has no instances, so SetUp has to zero them for each
    // test.
    static inline int decodes = 0, encodes = 0;
    static void clear(int& v) { v = 0; }
    static void decode(int& v, const node_t& root) {
        ++decodes;
        // A root that is no list, or an empty one, leaves the value as it was.
        if (const auto* list = root.list(); list && !list->empty()) v = (*list)[0].int_or(0);
    }
    static void encode(const int& v, std::vector<uint8_t>& out) {
        ++encodes;
        auto doc = writer_t::new_list_document();
        doc.put_int(v);
        doc.finish(out);
    }
};

class GameData : public ::testing::Test {
protected:
    void SetUp() override {
        counting_codec::decodes = counting_codec::encodes = 0;
        reset_game_data();
    }
    void TearDown() override {
        // A section bound by a test is a local variable of that test and no longer exists here. It
        // is unbound first so that the reset does not reach through the old pointer.
        bind_section(section::dvalet, nullptr);
        reset_game_data();
    }
};

// A game in progress: every section, every run record and a running battle.
void fill_game(fake_battle_system& battle) {
    set_ivalue(3, 500);
    set_ivalue(9, 77);
    fvalues().value = {1.5};
    svalues_assign(svalues().value, 1, string_t("name"));
    player_record_mut().value = {5, 6, 700};
    kdl_party_get().value = {10, 20};
    int_set_cache_get(int_set_section::kill).value = {3};
    int_map_cache_get(int_map_section::cvalet).value = {{1, 2}};
    kdl_shortcuts_get().value[0] = 42;
    kdl_build_get().value[4] = {1, 2, 3, 0, 5, 6, 7};
    latest_result().value = {2, 3, 4, 1};
    map_cache_assign(section::items, bytes_t{0x08, 0x14, 0x0F, 0x80});
    status_body_t& status = status_data().parsed();
    status.hp = 30.0;
    unit_hp_pair(status.units[5]).spawn = 1;
    dungeon_data().blob = {0x08, 0x14, 0x01, 0x80};
    dungeon_data().blob_valid = 1;
    dungeon2_data().queue = {1, 2};
    dungeon2_data().reserves.emplace(2, std::make_unique<reserve_t<2>>(1, 2, 3, 4));
    set_dungeon_state(1, 2, 3, 1);
    battle.running = true;
    battle.write = [](writer_t& doc) {
        doc.put_string("pc");
        doc.put_int(1);
    };
    hold_battle_system(&battle);
}

TEST_F(GameData, SaveLoadSaveIsByteIdentical) {
    fake_battle_system battle;
    fill_game(battle);
    const bytes_t first = saved();
    // The order of the keys is checked as well as their presence. All 25 appear because fill_game
    // has created the optional records and left a battle running.
    EXPECT_EQ(keys_of(first),
              (std::vector<std::string>{"inf", "ivalue", "fvalue", "svalue", "pc", "exist", "dvalet", "avalet",
                                        "cvalet", "vyriki", "ryriki", "rdrp", "items", "strage", "delivery",
                                        "notimport", "build", "shortcut", "kill", "bexp", "status", "dungeon",
                                        "dung2", "result", "battle"}));
    // After the first element come the parameter 3, the rank 2, the mode 1 and the flag, while
    // set_dungeon_state(1, 2, 3, 1) takes mode, rank, parameter and flag.
    EXPECT_EQ(dumped(*kdl::map_find(read(first), string_t("inf"))), "[true,3,2,1,true]");

    ASSERT_TRUE(load(first));
    EXPECT_EQ(battle.refs, 1);  // the load's reset gave the data layer's reference back
    EXPECT_EQ(blob_of(first, "battle"), battle_blob());
    // The load left no battle held, so it is held again. The second save can then write the same
    // "battle" entry as the first.
    hold_battle_system(&battle);
    EXPECT_EQ(saved(), first);

    // And the state came back: a few probes.
    EXPECT_EQ(ivalue(3), 500);
    EXPECT_EQ(svalue_at(1).view(), "name");
    EXPECT_EQ(status_data().parsed().hp, 30.0);
    EXPECT_EQ(dungeon2_data().queue.size(), 2u);
    EXPECT_EQ(dungeon_state().maze_rank, 2);
}

TEST_F(GameData, UntouchedSectionsAreWrittenBackAsLoadedAndAChangedOneAlone) {
    // The section is bound before the load, so that the "dvalet" blob has somewhere to go.
    section_t<int, counting_codec> valets;
    bind_section(section::dvalet, &valets);
    // Blobs that this program would write differently (wider fields, a key
    // table), so that any re-encoding would show.
    const bytes_t ivalue_blob = {0x08, 0x34, 0x05, 0, 0, 0, 0x80};
    const bytes_t pc_blob = {0x00, 0x01, 'k', 0x00, 0x08, 0x24, 0x02, 0x00, 0x80};
    const bytes_t valet_blob = {0x08, 0x34, 0x09, 0, 0, 0, 0x80};
    const bytes_t status_blob = {0x08, 0x08, 0x34, 0x01, 0, 0, 0, 0x80, 0x80};
    const bytes_t doc = document({{"ivalue", blob(ivalue_blob)},
                                  {"pc", blob(pc_blob)},
                                  {"dvalet", blob(valet_blob)},
                                  {"status", blob(status_blob)}});
    ASSERT_TRUE(load(doc));
    // Nothing reads or changes a section between the load and this save, so the blobs must pass
    // through byte for byte, and the counting codec must not run at all.
    const bytes_t again = saved();
    EXPECT_EQ(blob_of(again, "ivalue"), ivalue_blob);
    EXPECT_EQ(blob_of(again, "pc"), pc_blob);
    EXPECT_EQ(blob_of(again, "dvalet"), valet_blob);
    EXPECT_EQ(blob_of(again, "status"), status_blob);
    EXPECT_EQ(counting_codec::decodes, 0);
    EXPECT_EQ(counting_codec::encodes, 0);

    // Changing one value forces this section to be decoded and written anew: the loaded list [5]
    // becomes [5,6]. The other three blobs must stay exactly as loaded.
    set_ivalue(1, 6);
    const bytes_t changed = saved();
    EXPECT_EQ(dumped(read(blob_of(changed, "ivalue"))), "[5,6]");
    EXPECT_EQ(blob_of(changed, "pc"), pc_blob);
    EXPECT_EQ(blob_of(changed, "dvalet"), valet_blob);
    EXPECT_EQ(blob_of(changed, "status"), status_blob);
    EXPECT_EQ(counting_codec::encodes, 0);
}

TEST_F(GameData, ARootThatIsNoMapIsRefusedAndLeavesAResetState) {
    fake_battle_system battle;
    for (const bytes_t& bad : {bytes_t{}, bytes_t{0x08, 0x80}, bytes_t{0x14, 0x05}, bytes_t{0x80}}) {
        // The state is filled again for each bad document, so each refusal has to clear a full
        // game and not the leavings of the previous pass.
        fill_game(battle);
        EXPECT_FALSE(load(bad)) << kdl::test::hex(bad);
        EXPECT_EQ(ivalue(3), 0);
        // Index 13 is 1 after a reset, so the defaults were set again and the values not merely
        // emptied.
        EXPECT_EQ(ivalue(13), 1);
        EXPECT_EQ(existing_status_data(), nullptr);
        EXPECT_EQ(existing_dungeon2_data(), nullptr);
        EXPECT_EQ(battle_system(), nullptr);
        EXPECT_EQ(dungeon_state().maze_rank, 0);
        EXPECT_TRUE(dungeon_state().no_maze);
    }
    // The battle was held four times, and each refused load gave its reference back, which leaves
    // the one it started with.
    EXPECT_EQ(battle.refs, 1);
}

TEST_F(GameData, MissingOrMistypedKeysKeepTheirDefaults) {
    // Apart from "dungeon", whose blob is empty, each value here has a type its key does not
    // expect. Such an entry is passed over and the load as a whole still succeeds.
    const bytes_t doc = document({{"pc", [](writer_t& w) { w.put_int(5); }},
                                  {"ivalue", [](writer_t& w) { w.put_string("x"); }},
                                  {"inf", [](writer_t& w) { w.put_int(3); }},
                                  {"status", [](writer_t& w) { w.put_string("x"); }},
                                  {"dungeon", blob({})},
                                  {"dung2", [](writer_t& w) { w.put_int(7); }},
                                  {"result", [](writer_t& w) { w.put_nil(); }}});
    ASSERT_TRUE(load(doc));
    EXPECT_EQ(player_record().value, player_record_t{});
    EXPECT_TRUE(ivalues().value.empty());
    EXPECT_EQ(latest_result().value, result_record_t{});
    EXPECT_EQ(existing_status_data(), nullptr);
    EXPECT_EQ(existing_dungeon_data(), nullptr);
    EXPECT_EQ(existing_dungeon2_data(), nullptr);
    EXPECT_EQ(dungeon_state().maze_rank, 0);
    // The full save has 25 keys. Here "status", "dungeon", "dung2" and "battle" are left out, as
    // those records were never created and no battle is held: 25 - 4 = 21.
    EXPECT_EQ(keys_of(saved()).size(), 21u);  // "inf", the sections and "result"
}

TEST_F(GameData, TheDungeonStateIsReadElementByElement) {
    struct Case {
        std::function<void(writer_t&)> inf;
        int32_t mode, rank, param;
        uint8_t flag;
    };
    // The elements after the first are parameter, rank, mode and flag. A list may stop early, and
    // what it lacks takes a default. The rank is kept within 1 to 3 once the entry is a list.
    const Case cases[] = {
        {[](writer_t& w) { writer_t::open_list(w).put_bool(true); }, 0, 1, 0, 0},
        {[](writer_t& w) {
             auto l = writer_t::open_list(w);
             l.put_bool(true);
             l.put_int(7);
             l.put_int(2);
             l.put_int(1);
             l.put_bool(true);
         },
         1, 2, 7, 1},
        {[](writer_t& w) {
             // The rank of 0 is raised to 1, and the missing flag reads as 0.
             auto l = writer_t::open_list(w);
             l.put_bool(false);
             l.put_int(0);
             l.put_int(0);
             l.put_int(2);
         },
         2, 1, 0, 0},
        {[](writer_t& w) {
             // The nil in the parameter's place gives 0 without stopping the read: the 9 after it
             // is still taken as the rank and lowered to 3.
             auto l = writer_t::open_list(w);
             l.put_bool(false);
             l.put_nil();
             l.put_int(9);
         },
         0, 3, 0, 0},
    };
    for (const auto& c : cases) {
        // No reset is needed between cases, because the load starts with one.
        ASSERT_TRUE(load(document({{"inf", c.inf}})));
        const dungeon_state_t& s = dungeon_state();
        EXPECT_EQ(s.dungeon_mode, c.mode);
        EXPECT_EQ(s.maze_rank, c.rank);
        EXPECT_EQ(s.maze_param, c.param);
        EXPECT_EQ(s.dungeon_flag, c.flag);
    }
}

TEST_F(GameData, APartialBattleRunRecordLoadsItsDefaults) {
    // The list has one element, which goes to value1. The defaults of the rest are not all zero:
    // value3 is 0xFFFFFFFF and value4 is -1.
    ASSERT_TRUE(load(document({{"dung2", [](writer_t& w) { writer_t::open_list(w).put_int(4); }}})));
    ASSERT_NE(existing_dungeon2_data(), nullptr);
    const dungeon2_data_t& d = dungeon2_data();
    EXPECT_EQ(d.value1, 4);
    EXPECT_EQ(d.value3, 0xFFFFFFFFu);
    EXPECT_EQ(d.value4, -1);
    EXPECT_EQ(d.flag, 0);
    EXPECT_EQ(d.value2, 0);
    EXPECT_EQ(d.value5, 0);
    EXPECT_TRUE(d.pairs.empty() && d.queue.empty() && d.id_map.empty() && d.reserves.empty());
}

TEST_F(GameData, TheBattleIsSavedOnlyWhileItRunsAndItsSaveSucceeds) {
    EXPECT_EQ(blob_of(saved(), "battle"), bytes_t{});
    fake_battle_system battle;
    hold_battle_system(&battle);
    EXPECT_FALSE(read(saved()).map()->find("battle", string_hash(string_t("battle"))));
    // A battle that is held but not running is not even asked to save.
    EXPECT_EQ(battle.saves, 0);
    battle.running = true;
    // When the battle's own save fails, its key is left out entirely, yet the game save still
    // succeeds, as saved() checks.
    battle.save_result = false;
    EXPECT_FALSE(read(saved()).map()->find("battle", string_hash(string_t("battle"))));
    EXPECT_EQ(battle.saves, 1);
    battle.save_result = true;
    battle.write = [](writer_t& doc) {
        doc.put_string("ai");
        doc.put_int(3);
    };
    EXPECT_EQ(dumped(read(blob_of(saved(), "battle"))), "{\"ai\":3}");
}

TEST_F(GameData, TheResetGivesBackOnlyReferencesItHolds) {
    fake_battle_system battle;
    fake_camp_facility camp;
    hold_battle_system(&battle);
    hold_camp_facility(&camp);
    // The fake starts with one reference, and holding it adds a second.
    EXPECT_EQ(battle.refs, 2);
    reset_game_data();
    EXPECT_EQ(battle.refs, 1);
    EXPECT_EQ(camp.refs, 1);
    EXPECT_EQ(battle_system(), nullptr);
    EXPECT_EQ(camp_facility(), nullptr);
    // Neither a second reset nor a load releases anything more.
    reset_game_data();
    ASSERT_TRUE(load(document({})));
    // Three resets have run by now, two direct and one inside the load, but the reference was held
    // once and so is released once.
    EXPECT_EQ(battle.releases, 1);
    EXPECT_EQ(camp.releases, 1);
}

TEST_F(GameData, TheResetRunsItsStepsAndHooksInOrder) {
    fake_hud hud;
    fake_config_source config;
    // This value ends up in ivalue(14). Without it the reset stores 1 there, as the end of the
    // test shows.
    config.values[2] = 7;
    std::vector<std::string> seen;
    // Each hook notes a part of the state as it finds it, which fixes its place among the reset's
    // own steps. They are registered in another order than they run, so the order follows the
    // reset point and not the registration.
    const hook_id_t a = add_reset_hook(reset_point::caches, [&] {
        seen.push_back("caches " + std::to_string(dungeon_state().maze_rank));
    });
    const hook_id_t b = add_reset_hook(reset_point::sections, [&] {
        seen.push_back("sections " + std::to_string(ivalue(13)) + " " + std::to_string(ivalue(40)));
    });
    const hook_id_t c = add_reset_hook(reset_point::tables, [&] { seen.push_back("tables " + std::to_string(ivalue(14))); });
    set_ivalue(40, 1);
    set_dungeon_state(1, 1, 0, 0);
    battle_blob() = {1};
    status_data();

    reset_game_data();
    // The sections hook sees index 40 cleared and index 13 not yet set to 1, the tables hook sees
    // index 14 already filled, and the caches hook comes last, with the maze rank back at 0.
    EXPECT_EQ(seen, (std::vector<std::string>{"sections 0 0", "tables 7", "caches 0"}));
    EXPECT_EQ(hud.hides, 1);
    EXPECT_EQ(hud.hides_before_clear, 1);
    EXPECT_EQ(ivalues().value, (std::vector<int32_t>{0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 1, 7}));
    EXPECT_TRUE(battle_blob().empty());
    EXPECT_EQ(existing_status_data(), nullptr);
    EXPECT_EQ(latest_result().value, result_record_t{});

    // The hooks capture this test's locals by reference, so they must go before the test ends: the
    // fixture's TearDown resets again.
    for (hook_id_t id : {a, b, c}) remove_reset_hook(id);
    seen.clear();
    config.values.clear();
    reset_game_data();
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(ivalue(14), 1);
}

TEST_F(GameData, DeeplyNestedDocumentsCostNoStack) {
    // Deep enough that a function calling itself once per level would be likely to run out of
    // stack.
    constexpr size_t depth = 500000;
    const bytes_t nested(depth, 0x08);
    bytes_t doc = {0x09};
    for (const char* key : {"inf", "dung2"}) {
        doc.push_back(0x17);
        // The length takes a single byte, so this way of writing keys works for names shorter than
        // 256 characters.
        doc.push_back(static_cast<uint8_t>(std::strlen(key)));
        doc.insert(doc.end(), key, key + std::strlen(key));
        doc.insert(doc.end(), nested.begin(), nested.end());
        doc.insert(doc.end(), depth, 0x80);
    }
    for (const char* key : {"pc", "status", "shortcut", "build"}) {
        doc.push_back(0x17);
        doc.push_back(static_cast<uint8_t>(std::strlen(key)));
        doc.insert(doc.end(), key, key + std::strlen(key));
        doc.push_back(0x3A);
        const uint32_t n = static_cast<uint32_t>(nested.size());
        // The blob's length follows as four bytes, lowest first: 500000 is 0x7A120, written as 20
        // A1 07 00. Unlike the two values above, these blobs carry no closing bytes and end in the
        // middle of the nesting.
        for (int i = 0; i < 4; ++i) doc.push_back(static_cast<uint8_t>(n >> (8 * i)));
        doc.insert(doc.end(), nested.begin(), nested.end());
    }
    ASSERT_TRUE(load(doc));
    // These sections fall back to their defaults, for status an hp of DBL_MAX. Reading them here
    // matters, since a loaded blob may stay unread until it is asked for.
    EXPECT_EQ(player_record().value, player_record_t{});
    EXPECT_EQ(kdl_shortcuts_get().value, shortcuts_t{});
    EXPECT_TRUE(kdl_build_get().value.empty());
    EXPECT_EQ(status_data().parsed().hp, DBL_MAX);
    EXPECT_EQ(dungeon2_data().value1, INT32_MAX);
    EXPECT_FALSE(saved().empty());

    // Copying and dumping must cope with the depth too, and so must the destruction of both trees
    // at the end of the test. One bracket pair per level already makes 2 x 500000 characters for a
    // single key.
    const node_t root = read(doc);
    const node_t copy = root.copy();
    std::ostringstream dump;
    kdl::dump(dump, copy);
    EXPECT_GT(dump.str().size(), 2 * depth);
}

}  // namespace
}  // namespace dunvel::data
