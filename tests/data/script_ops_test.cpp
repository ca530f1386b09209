/*
 * Exercises the operations that scripts call on the game state: status and run resets, test
 * status, valets, shortcuts, storage settings and the battle restore readers. Most tests write
 * straight into the global section caches, call one operation, then read back the decoded values
 * and often the blob_valid flag. The fixture feeds the unit and level tables from a temporary data
 * folder and the settings from a fake config. Because caches, tables and config source outlive a
 * test, the fixture resets them at both ends.
 */
#include "data/script_ops.h"

#include "data/data_hooks.h"
#include "data/game_data.h"
#include "data/game_services.h"
#include "data/item_list.h"
#include "data/run_records.h"
#include "data/sections.h"
#include "data/unit_params.h"
#include "data/valets.h"
#include "data_test_util.h"
#include "klib/kdl_reader.h"
#include "support/data_folder.h"
#include "support/fake_script_host.h"
#include "table_fixtures.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cfloat>
#include <string>
#include <vector>

namespace {

using namespace dunvel;
using namespace dunvel::data;
using datatest::fld_file;

// Each id has a row in the btUnit table that SetUp writes, while the 99 used further down has none
// on purpose.
constexpr int32_t kHero = 10, kValet = 50, kKeeper = 51;

// Owns the data folder and the config that the global code reads while a test runs, so both have
// to live until TearDown has detached them.
class ScriptOpsTest : public ::testing::Test {
protected:
    void SetUp() override {
        reload();
        // Levels: 2 starts at 100, 3 at 300, then every 50.
        std::string levels = datatest::kLevelFields;
        // Rows 2 to 7 come out as 100, 300, 350, 400, 450 and 500. Level 4 therefore covers 350 to
        // 399 and level 6 begins at 450, which the expected levels and experience below depend on.
        for (int n = 0; n <= 100; ++n) levels += std::to_string(n < 2 ? 0 : n == 2 ? 100 : 300 + 50 * (n - 3)) + "\n";
        data.write("btLevel", fld_file(levels));
        // The hero (kind 10, 200 HP, no growth row), valet 50 (80 HP) and
        // valet 51, which keeps its level (flags_e 4).
        data.write("btUnit", fld_file(std::string(datatest::kUnitFields) + R"(
            10 0 0 0 0 0 0 0   0 0  200 0 0 0 0  0  0 0 0 0 0 0
            50 0 1 0 0 0 0 256 0 0  80  0 0 0 0  0  0 0 0 0 0 0
            51 0 1 0 0 0 0 256 0 0  60  0 0 0 0  0  0 0 0 0 0 4
        )"));
        set_config_source(&config);
        register_data_reset_hooks();
        reset_game_data();
        forget_storage_settings();
    }
    // The config source points at a member of the fixture, so it is cleared before that member is
    // destroyed. The final reload request keeps the next user of the tables from relying on the
    // rows written here.
    void TearDown() override {
        reset_game_data();
        forget_storage_settings();
        set_config_source(nullptr);
        reload();
    }
    static void reload() {
        info::unit_table().request_reload();
        info::level_table().request_reload();
    }
    // Sets best_level equal to level, so where a test later finds the two apart, the operation
    // under test has caused it.
    static valet_t& valet(int32_t id, int32_t level, int32_t exp) {
        valet_t& v = *get_or_create_valet(id, 1).first;
        v.level = level;
        v.best_level = level;
        v.exp = exp;
        return v;
    }
    // Gives a reference into the cache, so a test can replace the whole map. Key 0 holds the
    // player's best experience and the other keys are valet ids.
    static int_map_t& bexp() { return int_map_cache_get(int_map_section::bexp).value; }

    testsupport::data_folder data;
    datatest::fake_config config;
};

TEST_F(ScriptOpsTest, FullStatusResetKeepsTheBestExperienceAndErasesKeptLevels) {
    // The fields are level, best level and experience; 350 is exactly where level 4 starts.
    player_record_mut().value = {4, 6, 350};
    valet(kValet, 5, 420);
    valet(kKeeper, 3, 310);
    bexp() = {{0, 600}, {kValet, 100}};
    set_valet_active(kValet, true);
    (void)status_data();

    EXPECT_TRUE(reset_status(true));
    // Each best becomes the larger of the stored and the current experience: the player keeps 600
    // over 350, and the valet rises from 100 to 420. The keeper, erased by the reset, gets no
    // entry for its 310.
    EXPECT_EQ(bexp(), (int_map_t{{0, 600}, {kValet, 420}})) << "the earlier best of the player stays";
    EXPECT_EQ(player_record().value, (player_record_t{1, 6, 0}));
    ASSERT_EQ(valets().value.size(), 1u) << "the valet that keeps its level is erased";
    const valet_t& v = valets().value.at(kValet);
    // Level and experience start over, but the best level of 5 survives, as the player's 6 does.
    EXPECT_EQ((std::array<int32_t, 3>{v.level, v.best_level, v.exp}), (std::array<int32_t, 3>{1, 5, 0}));
    EXPECT_TRUE(int_set_cache_get(int_set_section::avalet).value.empty());
    // Unlike status_data(), this lookup does not create the record, so null shows that the one
    // made before the reset is gone.
    EXPECT_EQ(existing_status_data(), nullptr) << "made afresh on next use";
    // The reset changes the decoded values, so the encoded copies have to be stale; a blob still
    // marked valid would be written out with the old contents.
    EXPECT_EQ(int_map_cache_get(int_map_section::bexp).blob_valid, 0);
    EXPECT_EQ(player_record().blob_valid, 0);
    EXPECT_EQ(int_set_cache_get(int_set_section::avalet).blob_valid, 0);
}

TEST_F(ScriptOpsTest, PartialStatusResetRestoresTheBestExperienceUnderTheCap) {
    config.ints[6] = 4;  // the player's level cap
    player_record_mut().value = {2, 2, 150};
    valet(kValet, 3, 320);
    bexp() = {{0, 450}, {kValet, 700}};

    EXPECT_TRUE(reset_status(false));
    // Best experience 450 reaches level 6, but the cap of 4 holds it back, and the experience is
    // cut to 399, one below the 400 at which level 5 starts.
    EXPECT_EQ(player_record().value, (player_record_t{4, 4, 399})) << "level 6 by experience, capped at 4";
    const valet_t& v = valets().value.at(kValet);
    // The valet's best of 700 would give level 11, since (700 - 300) / 50 + 3 = 11, yet it ends at
    // the same 4 and 399.
    EXPECT_EQ((std::array<int32_t, 3>{v.level, v.best_level, v.exp}), (std::array<int32_t, 3>{4, 4, 399}));

    config.ints[6] = 100;
    // With the cap out of the way only the comparison counts: the current 400 beats the stored
    // 100, so the best is raised to 400 and restoring it changes nothing.
    bexp() = {{0, 100}};
    player_record_mut().value = {5, 5, 400};
    EXPECT_TRUE(reset_status(false));
    EXPECT_EQ(player_record().value.level, 5) << "a lower best leaves the experience";
    EXPECT_EQ(bexp().at(0), 400) << "and is raised to it first";
}

TEST_F(ScriptOpsTest, NewRunDrawsFreshSeedWordsAndDropsTheRunRecords) {
    // Puts an entry in the memo so that finding it empty after the session reset means something.
    run_memo()[{1, 2}] = 3;
    (void)dungeon2_data();
    ASSERT_TRUE(reset_game_session());
    std::array<int32_t, 4> first{};
    // The seed words lie in integer variables 8 to 11. They are copied out because the second
    // reset overwrites the same slots.
    for (int32_t n = 0; n < 4; ++n) first[static_cast<size_t>(n)] = ivalue(8 + n);
    EXPECT_TRUE(run_memo().empty());
    EXPECT_EQ(existing_dungeon2_data(), nullptr);
    EXPECT_EQ(existing_dungeon_data(), nullptr);

    // No reseeding happens between the two resets, so equal words would mean that the generator
    // had been started over.
    ASSERT_TRUE(reset_game_session());
    std::array<int32_t, 4> second{};
    for (int32_t n = 0; n < 4; ++n) second[static_cast<size_t>(n)] = ivalue(8 + n);
    EXPECT_NE(first, second) << "the generator runs on";
    EXPECT_EQ(ivalues().blob_valid, 0);

    run_memo()[{4, 5}] = 6;
    reset_game_data();
    EXPECT_TRUE(run_memo().empty()) << "the new-game reset empties the memo too";
}

TEST_F(ScriptOpsTest, TestStatusSetsLevelsHpAndTheValetsOnlyWithNineNumbers) {
    valet(kValet, 2, 100);
    // In order: level, share of full HP, MP, deviltry, two numbers that no check here reads, and
    // satiety. Two further numbers, the valets' level and HP share, are appended in the loop
    // below.
    const std::vector<double> seven = {3, 0.25, 40, 1.5, 9, 9, 70};
    test_status(seven);
    EXPECT_EQ(player_record().value.level, 3);
    EXPECT_EQ(player_record().value.exp, 300) << "mode 1 starts the level afresh";
    status_body_t& body = status_data().parsed();
    EXPECT_DOUBLE_EQ(body.hp, 50.0) << "200 x 0.25";
    EXPECT_EQ(body.mp, 40);
    EXPECT_EQ(body.satiety, 70);
    EXPECT_FLOAT_EQ(body.deviltry, 1.5f);
    EXPECT_TRUE(body.units.empty()) << "seven numbers leave the valets alone";
    EXPECT_EQ(valets().value.at(kValet).level, 2);
    EXPECT_EQ(status_data().blob_valid, 0);

    struct valet_case {
        double share;
        double hp;
    };
    // Valet 50 has 80 HP, so a share of 0.5 gives 40, and 0.0 is lifted to 1. From a share of 1.0
    // up the HP reads as DBL_MAX rather than 80 or 200.
    for (const valet_case c : {valet_case{1.0, DBL_MAX}, valet_case{2.5, DBL_MAX}, valet_case{0.5, 40.0},
                               valet_case{0.0, 1.0}}) {
        // The player's share is 0.0 in each round, which drives the HP to its lower bound of 1.
        const std::vector<double> nine = {3, 0.0, 40, 1.5, 9, 9, 70, 6, c.share};
        test_status(nine);
        EXPECT_DOUBLE_EQ(status_data().parsed().hp, 1.0) << "at least 1";
        EXPECT_EQ(valets().value.at(kValet).level, 6);
        EXPECT_EQ(valet_hp(kValet), c.hp) << c.share;
    }
}

TEST_F(ScriptOpsTest, ValetsPartyAndShortcuts) {
    // The pair holds the valet's id, or 0 when refused, and whether this call created it. A
    // repeated call therefore returns the same id with false.
    EXPECT_EQ(add_valet(0), (std::pair<int32_t, bool>{0, false}));
    EXPECT_EQ(add_valet(kValet), (std::pair<int32_t, bool>{kValet, true}));
    EXPECT_EQ(add_valet(kValet), (std::pair<int32_t, bool>{kValet, false}));
    EXPECT_EQ(add_valet(99), (std::pair<int32_t, bool>{0, false})) << "no unit row";

    kdl_party_get().value.insert(kHero);
    EXPECT_TRUE(is_party_member(kHero));
    EXPECT_FALSE(is_party_member(kValet));

    set_valet_active(kValet, true);
    reset_active_valets();
    EXPECT_TRUE(int_set_cache_get(int_set_section::avalet).value.empty());

    // The value needs more than 32 bits, so a narrowing on the way into the slot would lose the
    // upper part. Slot 9 is the last of the ten.
    EXPECT_TRUE(set_shortcut(9, 0x500000000 | 0x2000010));
    EXPECT_EQ(kdl_shortcuts_get().value[9], 0x500000000 | 0x2000010);
    EXPECT_EQ(kdl_shortcuts_get().blob_valid, 0);
    const shortcuts_t before = kdl_shortcuts_get().value;
    // 10 is the first slot past the end. A refused slot must leave the whole array as it was,
    // which the comparison with the copy checks.
    for (const int32_t slot : {10, -1, 1 << 20}) EXPECT_FALSE(set_shortcut(slot, 7)) << slot;
    EXPECT_EQ(kdl_shortcuts_get().value, before);
}

TEST_F(ScriptOpsTest, RateByLevel) {
    EXPECT_EQ(rate_by_level(0, 0, 2.0f, 10), 1) << "at least 1";
    EXPECT_EQ(rate_by_level(0, 25, 2.0f, 10), 25);
    // The lower bound of 1 does not cover every case: here the answer really is 0, while the zero
    // rate in the first check is lifted to 1.
    EXPECT_EQ(rate_by_level(5, 25, 2.0f, 10), 0);
    EXPECT_EQ(rate_by_level(1, 25, 2.0f, 0), 1) << "no cost at level 0, still 1";
}

// ---- Storage settings --------------------------------------------------------

TEST_F(ScriptOpsTest, StorageSettingsComeFromTheScriptOncePerReset) {
    dunvel::testing::fake_script_host host;
    lua_State* L = host.state();
    // The script counts its own calls in a global, which lets the test tell a cached answer from a
    // fresh one.
    ASSERT_EQ(luaL_dostring(L, "asked = 0 function DAT_GetStorageSettings() asked = asked + 1 return 20, 100, 5 end"), 0);
    const int top = lua_gettop(L);

    // The script returns 20, 100, 5 and the fields hold them in reverse, followed by a 1 that
    // marks the settings as available.
    EXPECT_EQ(script_storage_settings(), (storage_settings_t{5, 100, 20, 1})) << "the third result first";
    EXPECT_EQ(lua_gettop(L), top) << "the results are dropped";
    EXPECT_EQ(storage_settings(), (std::array<int32_t, 3>{5, 100, 20})) << "the containers' source";
    EXPECT_TRUE(storage_settings_available());
    // Redefining the function does not touch the cache, so the next call still returns the old
    // settings without asking.
    ASSERT_EQ(luaL_dostring(L, "function DAT_GetStorageSettings() asked = asked + 1 return 1, 2, 3 end"), 0);
    (void)script_storage_settings();
    reset_game_data();
    EXPECT_EQ(strage().value.limit, 20) << "the storage's limit at the reset: the cached third value";
    EXPECT_EQ(script_storage_settings(), (storage_settings_t{3, 2, 1, 1})) << "asked again after the reset";
    lua_getglobal(L, "asked");
    // Four reads, one reset and two calls: one to each definition of the function.
    EXPECT_EQ(lua_tointeger(L, -1), 2);
    lua_pop(L, 1);
}

TEST_F(ScriptOpsTest, StorageSettingsKeepTheCopyOnAnUnusableAnswer) {
    dunvel::testing::fake_script_host host;
    lua_State* L = host.state();
    EXPECT_EQ(script_storage_settings(), storage_settings_t{}) << "no such function";
    EXPECT_FALSE(storage_settings_available());
    ASSERT_EQ(luaL_dostring(L, "function DAT_GetStorageSettings() return 1, 2, 3 end"), 0);
    // The function exists by now, but the earlier failure already used up the one attempt, so the
    // empty settings stay until a new request.
    EXPECT_EQ(script_storage_settings(), storage_settings_t{}) << "a failed call is not repeated before a reset";

    struct answer_case {
        const char* body;
    };
    // Too few results, a string that merely looks like a number, a lone string and a raised error
    // all count as unusable.
    for (const answer_case c : {answer_case{"return 7, 8"}, answer_case{"return 7, '8', 9"},
                                answer_case{"return 'x'"}, answer_case{"error('broken')"}}) {
        // Each round first caches a good answer and then asks again with a bad one. Without the
        // second request the bad function would never be called and the check would prove nothing.
        request_storage_settings();
        ASSERT_EQ(luaL_dostring(L, "function DAT_GetStorageSettings() return 1, 2, 3 end"), 0);
        EXPECT_EQ(script_storage_settings(), (storage_settings_t{3, 2, 1, 1}));
        request_storage_settings();
        ASSERT_EQ(luaL_dostring(L, (std::string("function DAT_GetStorageSettings() ") + c.body + " end").c_str()), 0);
        EXPECT_EQ(script_storage_settings(), (storage_settings_t{3, 2, 1, 1})) << c.body;
    }
    host.host_present = false;
    request_storage_settings();
    EXPECT_EQ(script_storage_settings(), (storage_settings_t{3, 2, 1, 1})) << "no host: the copy";
}

// ---- Battle restore readers -----------------------------------------------------

TEST_F(ScriptOpsTest, RestoreReaders) {
    const auto seeds_of = [](size_t n) {
        kdl::writer_t doc = kdl::writer_t::new_map_document();
        doc.put_string("seeds");
        const std::vector<uint8_t> bytes(n, 0xAB);
        doc.put_binary(bytes.data(), bytes.data() + bytes.size());
        std::vector<uint8_t> out;
        doc.finish(out);
        return out;
    };
    // Only exactly 16 bytes are accepted. One byte fewer or more fails and leaves the destination
    // untouched, with no partial copy.
    for (const size_t n : {size_t{16}, size_t{15}, size_t{17}}) {
        const std::vector<uint8_t> bytes = seeds_of(n);
        const kdl::node_t root = kdl::deserialize(bytes.data(), bytes.data() + bytes.size());
        std::array<uint8_t, 16> dest{};
        EXPECT_EQ(restore_unit_list(dest, root), n == 16) << n;
        EXPECT_EQ(dest[0], n == 16 ? 0xAB : 0x00) << n;
    }

    const std::vector<uint8_t> doc = datatest::document(
        R"({"reloc": 12, "rlocate": "-34", "ritem": "5x", "rtrap": 2.0, "rbomb": [1], "big": 9000000000,
            "seeds": 3})");
    const kdl::node_t root = kdl::deserialize(doc.data(), doc.data() + doc.size());
    struct entry_case {
        const char* key;
        bool ok;
        int64_t value;
    };
    // Whole-number strings and a float without a fraction convert, and 9000000000 shows that the
    // value is not cut to 32 bits. A string with trailing text, a list or an absent key fails, and
    // the destination keeps its -1.
    for (const entry_case c : {entry_case{"reloc", true, 12}, entry_case{"rlocate", true, -34},
                               entry_case{"ritem", false, -1}, entry_case{"rtrap", true, 2},
                               entry_case{"rbomb", false, -1}, entry_case{"big", true, 9000000000},
                               entry_case{"absent", false, -1}}) {
        int64_t dest = -1;
        EXPECT_EQ(restore_unit_entry(dest, root, c.key), c.ok) << c.key;
        EXPECT_EQ(dest, c.value) << c.key;
    }
    std::array<uint8_t, 16> dest{};
    EXPECT_FALSE(restore_unit_list(dest, root)) << "seeds that are no binary";
}

}  // namespace
