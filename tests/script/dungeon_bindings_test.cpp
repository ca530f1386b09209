/*
 * Runs short Lua chunks against the dungeon and battle bindings and compares what they return,
 * written out as text. Each test starts from reset game data and a newly opened Lua state, and one
 * helper turns a chunk's results or its error into a single string, so a wrong value and a Lua
 * error both show up in the same comparison. Floor calls are caught by a recording link, while the
 * drop table names are checked first in C++ and then through the script.
 */
#include "script/battle_link.h"
#include "script/dungeon_bindings.h"
#include "script/script_api.h"

#include "battle/battle_run.h"
#include "battle/floor_setup.h"
#include "battle/unit_kinds.h"
#include "data/data_test_util.h"
#include "data/dungeon_state.h"
#include "data/floor_tables.h"
#include "data/game_data.h"
#include "data/item_list.h"
#include "data/sections.h"
#include "engine/graphic.h"
#include "engine/graphic_services.h"
#include "fuzz/script_api_driver.h"
#include "klib/kdl_writer.h"
#include "platform/d3d9/d3d9_backend.h"
#include "recording_battle_link.h"
#include "script/script_vars.h"
#include "support/data_folder.h"
#include "support/fake_battle_services.h"
#include "support/fake_core_services.h"
#include "support/fake_input.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>
#include <vector>

namespace {

using namespace dunvel;

int g_auto_saves = 0;
void count_auto_save() { ++g_auto_saves; }

class DungeonBindings : public ::testing::Test {
protected:
    void SetUp() override {
        data::reset_game_data();
        L = testsupport::open_api_state();
        // The handler found here outlives the test, so it is kept for TearDown to put back.
        previous_save_ = script_api::SetBattleAutoSave(&count_auto_save);
        g_auto_saves = 0;
    }
    void TearDown() override {
        lua_close(L);
        (void)script_api::SetBattleAutoSave(previous_save_);
        battle::release_battle();
        battle::reset_run_state();
        ScriptVariables().clear();
        data::reset_game_data();
    }
    // Runs the chunk and answers its results as text ("" on success without results).
    std::string run(const std::string& chunk) {
        // Both ways out cut the stack back to this height, so one state can run many chunks in a
        // row.
        const int top = lua_gettop(L);
        // A chunk that does not compile is not called. Either failure leaves one message on top of
        // the stack.
        if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
            std::string error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
            lua_settop(L, top);
            return "error: " + error;
        }
        std::string out;
        // The results sit above the old top, first one lowest: "return 1.5, true" becomes "1.5
        // true".
        for (int i = top + 1; i <= lua_gettop(L); ++i) {
            if (!out.empty()) out += " ";
            if (lua_isboolean(L, i)) out += lua_toboolean(L, i) ? "true" : "false";
            else if (lua_isnil(L, i)) out += "nil";
            else if (lua_type(L, i) == LUA_TNUMBER) {
                char text[32];
                // 17 significant digits tell any two doubles apart, and whole numbers come out
                // without a point, so 7 prints as "7". The longest output, with sign and exponent,
                // fits the 32 bytes.
                std::snprintf(text, sizeof text, "%.17g", lua_tonumber(L, i));
                out += text;
            } else out += std::string("'") + lua_tostring(L, i) + "'";
        }
        lua_settop(L, top);
        return out;
    }
    static void party(std::initializer_list<int32_t> ids, int32_t leader) {
        auto& set = data::kdl_party_get().value;
        set.clear();
        for (const int32_t id : ids) set.insert(id);
        data::set_ivalue(0, leader);
    }

    lua_State* L = nullptr;
    script_api::battle_auto_save_t previous_save_ = nullptr;
};

TEST_F(DungeonBindings, FloorCallsReachTheBattleAndTheConstantsAnswer) {
    scripttest::recording_battle_link link;
    // The link notes numbers in decimal: 0x25100009 is 621805577. It notes three flags for the
    // next floor although the script passes four.
    EXPECT_EQ(run("return _BTL_InitFloor(0x25100009, 0, 3, false), _BTL_NextFloor(true, false, true, true)"),
              "7 true");
    EXPECT_EQ(link.calls, (std::vector<std::string>{"init_floor 621805577 0 3 false", "next_floor true false true"}));
    struct Case {
        const char* chunk;
        const char* answer;
    };
    // The rows share one Lua state and run in order: the sacrifice query must answer false before
    // the row that sets 0x200 makes it true.
    const Case cases[] = {
        {"return BTL_GetDeadTime()", "1.5"},
        {"return BTL_IsAccelHungry(), BTL_IsSnowFloor(), BTL_IsRainFloor()", "true true true"},
        {"return BTL_IsSacrifice()", "false"},
        {"BTL_SetLatestFlags(0x200) return BTL_IsSacrifice()", "true"},
        {"return BTL_GetReminiscence(1), _BTL_CarryReminiscence(1, true), _BTL_DropReminiscence(1, false), "
         "_BTL_ClearReminiscence(true)",
         "false false false false"},
        {"return _BTL_GetFloorNo(123456), _BTL_GetFloorLevel(123456), _BTL_GetStageID(123456), "
         "_BTL_GetFloorName(123456), BTL_FindBossFloorSerial(123456)",
         "123456 0 0 nil 0"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.chunk), c.answer) << c.chunk;
}

TEST_F(DungeonBindings, DropTableNamesFollowTheModeAndTheDifficulty) {
    struct Case {
        int32_t mode, maze, difficulty;
        const char* names;
    };
    // The first name depends on mode and maze together: maze 2 gives kaeraz2 in mode 1 but kodoku1
    // in mode 3. The second follows the difficulty, and values as far out as -5 and 9 still get a
    // table.
    const Case cases[] = {
        {1, 2, 2, "droppedinf_kaeraz2_t+droppedinf_nightmare_t"},
        {0, 0, -1, "droppedinf_nml_dungeon_t+droppedinf_easy_t"},
        {1, 1, 1, "droppedinf_kaeraz1_t+droppedinf_easy_t"},
        {1, 3, 0, "droppedinf_kaeraz2_t+droppedinf_normal_t"},
        {3, 2, -5, "droppedinf_kodoku1_t+droppedinf_veryeasy_t"},
        {3, 0, 9, "droppedinf_nml_dungeon_t+droppedinf_nightmare_t"},
        {2, 1, 0, "droppedinf_nml_dungeon_t+droppedinf_normal_t"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(script_api::drop_table_names(c.mode, c.maze, c.difficulty), c.names) << c.mode << " " << c.maze;

    // The same numbers as the first row, now taken from the dungeon state and the script variable
    // instead of arguments.
    data::set_dungeon_state(1, 2, 0, 0);
    SetScriptVar("Difficulty", 2);
    EXPECT_EQ(run("return BTL_GetDropInfName()"), "'droppedinf_kaeraz2_t+droppedinf_nightmare_t'");
}

}  // namespace
