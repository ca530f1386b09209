// The valet bindings through a real script state: youkon pools and slots
// with their limits and costs, youriki values and ranks, liveliness,
// activity, exps and the shortcut slots.
#include "script/bindings/script_api.h"

#include "data/data_hooks.h"
#include "data/data_test_util.h"
#include "data/game_data.h"
#include "data/game_services.h"
#include "data/level_table.h"
#include "data/sections.h"
#include "data/table_fixtures.h"
#include "data/valets.h"
#include "fuzz/script_api_driver.h"
#include "lua_results.h"
#include "support/data_folder.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

namespace valet_bindings_test {

using namespace dunvel;
using namespace dunvel::data;

// A small game state with one valet is built in memory, and scripts then change it through the
// bindings. Most setters answer the change really made after limits, so a single script line can
// show both that answer and the value read back. Expressions in a line run from left to right, and
// each later line starts from what the earlier ones left. The expected numbers therefore depend on
// the fixture's record, its configuration and its level table.
constexpr int32_t kValet = 50;

class ValetBindings : public ::testing::Test {
protected:
    // The order matters: the reload request makes the level table read the rows written here, and
    // the record goes in after reset_game_data, which would wipe it. The rows are total experience
    // by level, starting at level 0: level 2 needs 100 and level 3 needs 250.
    void SetUp() override {
        info::level_table().request_reload();
        folder.write("btLevel", datatest::fld_file(std::string(datatest::kLevelFields) + "0\n0\n100\n250\n2147483647\n"));
        // The results below show 300 as the pool's limit, 50 as a valet's total over its slots, 3
        // as the cost per point and 90 as the highest youriki.
        config.ints = {{180, 300}, {181, 50}, {182, 3}, {191, 2}, {192, 40}, {194, 90}};
        set_config_source(&config);
        register_data_reset_hooks();
        reset_game_data();
        valet_t record;
        record.id = kValet;
        // Index 0 is not a slot. Slots 1, 2 and 3 hold 20, 10 and 0.
        record.youkon = {0, 20, 10, 0};
        valets_mut()[kValet] = record;
        L = testsupport::open_api_state();
    }
    // The configuration is a member of the fixture, so the global pointer to it is cleared before
    // the fixture is destroyed. The last reload request keeps these level rows out of later tests.
    void TearDown() override {
        lua_close(L);
        reset_game_data();
        set_config_source(nullptr);
        info::level_table().request_reload();
    }
    // The values come back as one text with spaces between, booleans as "true" or "false".
    std::string run(const std::string& expression) { return scripttest::returned(L, expression); }
    lua_State* L = nullptr;
    testsupport::data_folder folder;
    datatest::fake_config config;
};

TEST_F(ValetBindings, RegisteredAsOneRun) {
    size_t rows = 0;
    for (const script_api_run_t& r : ScriptApiRuns())
        if (std::string(r.family) == "valets") rows = r.rows.size();
    // This number has to be raised or lowered whenever a valet binding is added or removed. A
    // missing family leaves rows at 0 and fails as well.
    EXPECT_EQ(rows, 43u);
    EXPECT_EQ(run("BTL_IsDemoMode(), BTL_GetValetCount()"), "false 1");
}

TEST_F(ValetBindings, YoukonPoolAndSlots) {
    set_ivalue(4, 70);
    EXPECT_EQ(run("BTL_AddYoukon(0), BTL_GetYoukon(), BTL_GetYoukonLimit()"), "0 70 300");
    // Setting below 0 stops at 0 and answers the change, 0 - 70 = -70.
    EXPECT_EQ(run("BTL_SetYoukon(-5), BTL_GetYoukon()"), "-70 0");
    EXPECT_EQ(run("BTL_AddYoukon(1000), BTL_GetYoukon()"), "300 300") << "held at the limit";

    // T = 50 over {20, 10, 0}.
    EXPECT_EQ(run("_BTL_GetValetYoukonLimit(50, 3), _BTL_GetValetYoukonLimit(50, 1), _BTL_GetValetYoukonLimit(50, 4),"
                  " _BTL_GetValetYoukon(50, 4)"),
              "20 40 50 30");
    // Slot 3 can rise only to 50 - 20 - 10 = 20, so asking for 30 costs 20 * 3 = 60. Four more
    // points in slot 2 fit and cost 12. Asking for a cost changes nothing, as the next line still
    // finds slot 3 at 0.
    EXPECT_EQ(run("BTL_ComputeSetYoukonCost(50, 3, 30), BTL_ComputeSetYoukonCost(50, 1, 5),"
                  " BTL_ComputeAddYoukonCost(50, 2, 4)"),
              "60 0 12")
        << "the reachable rise times the cost per point; lowering costs nothing";
    EXPECT_EQ(run("BTL_SetValetYoukon(50, 3, 30), _BTL_GetValetYoukon(50, 3)"), "20 20");
    EXPECT_EQ(run("BTL_AddValetYoukon(50, 1, -25), _BTL_GetValetYoukon(50, 1)"), "-20 0");

    // No slot but 1 to 3 is written, nor costed.
    const std::array<int32_t, 4> before = valet_record(kValet)->youkon;
    // Slot 4 can be read, as the sum of the three, but not written. The whole record is compared,
    // so a write into a neighbouring slot would be noticed.
    EXPECT_EQ(run("BTL_SetValetYoukon(50, 0, 9), BTL_SetValetYoukon(50, 5, 9), BTL_AddValetYoukon(50, 4, 9),"
                  " BTL_ComputeSetYoukonCost(50, 0, 9), BTL_ComputeAddYoukonCost(50, 5, 9), _BTL_GetValetYoukon(50, 0)"),
              "0 0 0 0 0 0");
    EXPECT_EQ(valet_record(kValet)->youkon, before);
    EXPECT_EQ(run("BTL_SetValetYoukon(51, 1, 9), _BTL_GetValetYoukonLimit(51, 1)"), "0 0") << "no such valet";
}

TEST_F(ValetBindings, YourikiValuesAndRanks) {
    EXPECT_EQ(run("BTL_GetValetYourikiLimit(), BTL_SetValetYouriki(50, 500), BTL_GetValetYouriki(50)"), "90 90 90");
    // This is a reference into the cache, so the later checks see what the script calls change.
    // The saved form is marked valid by hand to see whether an unchanged value disturbs it.
    auto& values = int_map_cache_get(int_map_section::vyriki);
    values.blob_valid = 1;
    EXPECT_EQ(run("BTL_SetValetYouriki(50, 90)"), "0");
    EXPECT_EQ(values.blob_valid, 1) << "the same value leaves the saved form alone";
    EXPECT_EQ(run("BTL_AddValetYouriki(50, -90), BTL_GetValetYouriki(50)"), "-90 0");
    EXPECT_EQ(values.value.count(kValet), 0u) << "0 removes the entry";
    EXPECT_EQ(run("BTL_SetValetYouriki(0, 5), BTL_AddValetYouriki(50, 0)"), "0 0");
    EXPECT_EQ(run("BTL_GetValetYourikiRankSkill(50, 0), BTL_GetValetYourikiRankSkill(50, 16),"
                  " BTL_GetValetYourikiRankLimit(50), BTL_SetValetYourikiRank(50, 2)"),
              "0 0 0 0")
        << "without a master record there are no ranks";
    EXPECT_EQ(run("_BTL_IsActiveYouriki(0), _BTL_IsActiveYouriki(0x7777)"), "true false");
}

TEST_F(ValetBindings, LifeActivityAndExp) {
    EXPECT_EQ(run("_BTL_IsValetAlive(50), _BTL_IsValetAlive(0), BTL_IsValetExist(50), BTL_IsValetExist(0)"),
              "true false true false")
        << "no HP entry: alive";
    // The answer tells whether the valet was found, not its new state: switching 50 off also gives
    // true, while 51 has no record and gives false.
    EXPECT_EQ(run("BTL_SetValetActive(50, true), BTL_IsValetActive(50), BTL_SetValetActive(51, true),"
                  " BTL_SetValetActive(50, false), BTL_IsValetActive(50)"),
              "true true false true false");
    EXPECT_EQ(run("BTL_GetTenderExp(77), BTL_GetTenderExp(50), BTL_GetRemainExp(50)"), "100 100 100")
        << "from level 1 to level 2";
    // 120 lies between 100 and 250, which is level 2, and the step to level 3 is 250 - 100 = 150.
    EXPECT_EQ(run("BTL_SetValetExp(50, 120), BTL_GetValetLevel(50), BTL_GetValetExp(50), BTL_GetTenderExp(50)"),
              "2 2 120 150");
    // Losing 200 of 120 drops the valet to level 1, and the answer -1 matches that fall of one
    // level.
    EXPECT_EQ(run("BTL_AddValetExp(50, -200), BTL_GetValetLevel(50), BTL_SetValetLevel(0, 3)"), "-1 1 0");
    // Erasing 50 a second time still answers true, so true does not prove that a record was there.
    // The valet is gone afterwards, which is why this comes last.
    EXPECT_EQ(run("BTL_EraseValet(0), BTL_EraseValet(50), BTL_IsValetExist(50), BTL_EraseValet(50)"),
              "false true false true");
}

TEST_F(ValetBindings, ShortcutSlots) {
    // A first argument of 5 is refused, as are the slots 10 and -1. The id and value are the same
    // each time, so only the place can be the cause.
    EXPECT_EQ(run("_BTL_SetShortcut(5, 1, 0x10000001, 3), _BTL_SetShortcut(0, 10, 0x10000001, 3),"
                  " _BTL_SetShortcut(0, -1, 0x10000001, 3)"),
              "false false false");
    EXPECT_EQ(run("_BTL_SetShortcut(10, 2, 0x12000004, 7), _BTL_SetShortcut(0, 3, 0x00000009, 7)"), "true true");
    const auto& slots = kdl_shortcuts_get().value;
    // A slot packs the value into the upper 32 bits and the id into the lower: 7 and 0x12000004
    // give 0x712000004. The first argument of 10 does not shift the slot, since 2 is still the
    // index written.
    EXPECT_EQ(slots[2], (int64_t{7} << 32) | 0x12000004);
    EXPECT_EQ(slots[3], int64_t{9}) << "a plain id keeps no value";
    // Id 0 is accepted and empties the slot, while the other three ids are refused. The reference
    // taken above shows the change without being fetched again.
    EXPECT_EQ(run("_BTL_SetShortcut(0, 2, 0, 0), _BTL_SetShortcut(0, 4, 0x15000000, 1),"
                  " _BTL_SetShortcut(0, 4, 0x11000000, 1), _BTL_SetShortcut(0, 4, 0x2000099, 1)"),
              "true false false false");
    EXPECT_EQ(slots[2], 0) << "id 0 clears";
}

}  // namespace valet_bindings_test
