// The battle's script functions in the script host's own state: registered
// once per state whatever the number of bindings, and the bodies of the
// valet, camp and youriki-rank functions called from Lua.
#include "program/battle_script_functions.h"

#include "data/game_data.h"
#include "data/valets.h"
#include "engine/hook_slot.h"
#include "engine/lua_glue.h"
#include "engine/script_services.h"
#include "script/host/LuaScript.h"
#include "script/bindings/script_api.h"
#include "support/script_folders.h"

#include <gtest/gtest.h>

#include <string>

namespace battle_script_functions_test {

using namespace dunvel;

// Runs short Lua chunks against the battle's registered script functions and compares their
// results as text. The registrant hook is a member, so it is in place before SetUp starts the
// script host and stays until after TearDown has shut it down. Game data is reset on both sides of
// each test, so valets added by one test don't reach the next. Tests put valets straight into the
// game data and then read them back through Lua, so both sides work on the same records.
class BattleScriptFunctions : public ::testing::Test {
protected:
    void SetUp() override {
        data::reset_game_data();
        ASSERT_TRUE(InitScriptHost());
        // A fatal assertion here skips the test body, so run() never sees a null state; TearDown
        // still runs after it.
        ASSERT_NE(GetScriptHost(), nullptr);
        state = GetScriptHost()->state();
        ASSERT_NE(state, nullptr);
    }
    void TearDown() override {
        ShutdownScriptHost();
        data::reset_game_data();
    }
    // Runs the chunk in the host's state; its result as text, or "error: ..."
    std::string run(const std::string& chunk) {
        // The stack height is kept so that both outcomes, a result or an error message, can be
        // dropped the same way below.
        const int top = lua::get_top(state);
        std::string out;
        // The call happens only if the chunk compiles. It asks for exactly one result: further
        // ones are cut off and a missing one becomes nil, which is why chunks with several results
        // join or count them in Lua.
        if (lua::load_buffer(state, chunk.data(), chunk.size(), "=test") != 0 ||
            lua::protected_call(state, 0, 1, 0) != 0) {
            out = "error: " + lua::to_text(state, -1);
        } else {
            out = lua::to_text(state, -1);
        }
        // Only after the text has been copied into out may the value leave the stack.
        lua::set_top(state, top);
        return out;
    }
    // Writes the record directly, with only its id set and the rest at defaults; a valet already
    // there under that id is replaced.
    static void add_valet(int32_t id) {
        data::valet_t record;
        record.id = id;
        data::valets_mut()[id] = record;
    }

    testsupport::script_folders folders;
    const dunvel::scoped_hook registrant{&SetBattleScriptRegistrant, &battle::register_lua_functions};
    lua_State* state = nullptr;
};

TEST_F(BattleScriptFunctions, TheValetsAndTheEmptyBodies) {
    EXPECT_EQ(run("return #BTL_GetValets(0)"), "0") << "no valets";
    // 7 goes in before 3, so the "3,7" below shows order by id and not by insertion.
    add_valet(7);
    add_valet(3);
    EXPECT_EQ(run("return table.concat(BTL_GetValets(), ',')"), "3,7") << "ascending ids";
    EXPECT_EQ(run("return table.concat(BTL_GetValets(7), ',')"), "7");
    EXPECT_EQ(run("return #BTL_GetValets(9)"), "0") << "an absent id";
    EXPECT_EQ(run("return #BTL_GetBuildUpCost(9, true)"), "0");
    EXPECT_EQ(run("local a, b = BTL_GetZakoLevel(1, 2) return a .. ',' .. b"), "0,0");
    EXPECT_EQ(run("local a, b = _BTL_GetDungeonReminiscences(3) return a .. ',' .. b"), "0,0");
    EXPECT_EQ(run("return #_BTL_GetReminiscenceNumbers()"), "0");
    // select('#') counts results, so "0" means that nothing came back, not even a nil.
    EXPECT_EQ(run("return select('#', BTL_ResetDisableZako(1))"), "0");
    // Lua can't concatenate a boolean, hence the tostring. Id 0 adds nothing, and 7 is present
    // from the add_valet above.
    EXPECT_EQ(run("local id, added = BTL_AddValet(0) return id .. tostring(added)"), "0false");
    EXPECT_EQ(run("local id, added = BTL_AddValet(7) return id .. tostring(added)"), "7false") << "already known";
}

TEST_F(BattleScriptFunctions, TheCampOfAnUnknownKindStartsNothing) {
    EXPECT_EQ(run("return tostring(_DAT_Camp(8))"), "false");
    EXPECT_EQ(run("return tostring(_DAT_Camp())"), "false");
    // rfind from position 0 tests only the prefix that run() puts before a failure; Lua's own
    // wording is left open.
    EXPECT_EQ(run("return _DAT_Camp('x')").rfind("error: ", 0), 0u) << "not a number: the reader's argument error";
}

TEST_F(BattleScriptFunctions, TheRankPreviewsAnswerFourNumbers) {
    add_valet(7);
    // The expected text comes from the C++ calculation for the same valet and a delta of 1, so the
    // test pins the binding's default and the order status, rank, needed, price, not particular
    // figures.
    const data::youriki_plan_t plus_one = data::youriki_rank_info(7, 1);
    const std::string expected = std::to_string(plus_one.status) + "," + std::to_string(plus_one.rank) + "," +
                                 std::to_string(plus_one.needed) + "," + std::to_string(plus_one.price);
    EXPECT_EQ(run("return table.concat({BTL_TryAddValetYourikiRank(7)}, ',')"), expected) << "the delta defaults to 1";
    EXPECT_EQ(run("return table.concat({BTL_TrySetValetYourikiRank(0, 3)}, ',')"), "0,0,0,0");
    // Even with the rank left out, four results come back.
    EXPECT_EQ(run("return select('#', BTL_TrySetValetYourikiRank(7))"), "4");
}

TEST_F(BattleScriptFunctions, BindingTwiceRegistersOnce) {
    const char* const names[] = {"BTL_GetZakoLevel", "_DAT_Camp", "BTL_GetValets", "BTL_GetBuildUpCost",
                                 "BTL_ResetDisableZako", "BTL_AddInitialStopSp", "BTL_AddValet",
                                 "BTL_GetCannotImportItems", "_BTL_GetDungeonReminiscences",
                                 "_BTL_GetReminiscenceNumbers", "BTL_TrySetValetYourikiRank",
                                 "BTL_TryAddValetYourikiRank"};
    // Every name must be a function first, or the nil at the end would prove nothing.
    for (const char* name : names) EXPECT_EQ(run(std::string("return type(") + name + ")"), "function") << name;
    (void)run("BTL_GetValets = nil");
    // The global was just cleared, so a second run of the registration would make it a function
    // again.
    BindToGlobalForLua(state, "_dunvel::bind_to_global_for_lua", &battle::register_lua_functions);
    EXPECT_EQ(run("return type(BTL_GetValets)"), "nil") << "the guard kept the registration from running again";
}

}  // namespace battle_script_functions_test
