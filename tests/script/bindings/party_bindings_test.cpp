// The data-variable and party bindings through a real script state: the
// variable vectors' growth and trimming, refused slots, the party set, the
// active player's turns and the player's level changes.
#include "script/bindings/script_api.h"

#include "data/data_hooks.h"
#include "data/game_data.h"
#include "data/sections.h"
#include "fuzz/script_api_driver.h"
#include "lua_results.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>
#include <vector>

namespace party_bindings_test {

using namespace dunvel;
using namespace dunvel::data;

// The game data is process-wide, so each test starts from a reset and its own script state; that
// is what lets the tests below compare vector sizes and answers as absolute numbers.
class PartyBindings : public ::testing::Test {
protected:
    void SetUp() override {
        register_data_reset_hooks();
        reset_game_data();
        L = testsupport::open_api_state();
    }
    void TearDown() override {
        // Closing the state runs the finalizers still pending in it, so it comes before the data
        // is reset.
        lua_close(L);
        reset_game_data();
    }
    // Evaluates a list of expressions and gives the results joined by spaces, texts in single
    // quotes; a call with no result gives "".
    std::string run(const std::string& expression) { return scripttest::returned(L, expression); }
    lua_State* L = nullptr;
};

TEST_F(PartyBindings, RegisteredAsOneRun) {
    std::vector<std::string> names;
    for (const script_api_run_t& r : ScriptApiRuns())
        if (std::string(r.family) == "party")
            for (const script_api::row_t& row : r.rows) names.push_back(row.name);
    // The count, the first name and the last one together catch a binding added, dropped or moved
    // at either end.
    ASSERT_EQ(names.size(), 37u);
    EXPECT_EQ(names.front(), "BTL_SalvageImported");
    EXPECT_EQ(names.back(), "_BTL_SetBogy");
    for (const std::string& name : names) EXPECT_EQ(run("type(" + name + ")"), "'function'") << name;
}

// Integer and real variables grow only for a value other than zero and never end in one.
TEST_F(PartyBindings, VariablesGrowAndTrim) {
    for (const std::string kind : {"Signed", "Real"}) {
        const std::string set = "DAT_Set" + kind, get = "DAT_Get" + kind;
        // A call without results gives nil, but the last of a list gives nothing.
        ASSERT_EQ(run(set + "(100, 1), " + set + "(101, 2), " + set + "(102, 3)"), "nil nil");
        // The size is read from the C++ vector because the script can't tell a stored zero from a
        // missing slot; both read as 0.
        const auto size = [&] { return kind == "Signed" ? ivalues().value.size() : fvalues().value.size(); };
        // Slots count from 0, so writing slot 102 makes 103 of them.
        ASSERT_EQ(size(), 103u) << kind;
        EXPECT_EQ(run(set + "(105, 0)"), "");
        EXPECT_EQ(size(), 103u) << kind << ": a zero past the end";
        // Growing to slot 105 also creates 103 and 104, which nobody wrote; they read as 0.
        EXPECT_EQ(run(set + "(105, 7), " + get + "(103), " + get + "(105)"), "nil 0 7");
        EXPECT_EQ(size(), 106u) << kind;
        // Zeroing slot 105 drops it together with 104 and 103, which hold zeros too; trimming
        // stops at slot 102, which holds 3.
        EXPECT_EQ(run(set + "(105, 0)"), "");
        EXPECT_EQ(size(), 103u) << kind << ": trimmed back";
        // Slot 100 still holds 1, so it becomes the last one and 101 slots remain.
        EXPECT_EQ(run(set + "(102, 0), " + set + "(101, 0)"), "nil");
        EXPECT_EQ(size(), 101u) << kind;
        // A slot beyond the signed range, or given as -1, is no slot: refused, read as 0.
        EXPECT_EQ(run(set + "(-1, 5), " + set + "(2147483648, 5), " + get + "(-1), " + get + "(2147483648)"),
                  "nil nil 0 0");
        EXPECT_EQ(size(), 101u) << kind;
    }
    // Both integer views share one slot: 4294967295 has all 32 bits set, which the signed getter
    // reads as -1.
    EXPECT_EQ(run("DAT_SetUnsigned(1, 4294967295), DAT_GetSigned(1), DAT_GetUnsigned(1)"), "nil -1 4294967295");
    EXPECT_EQ(run("DAT_SetReal(0, 2.5), DAT_GetReal(0)"), "nil 2.5");
}

TEST_F(PartyBindings, StringsAndNames) {
    EXPECT_EQ(run("DAT_GetString(4), DAT_ToName(0x7FFF0000), _DAT_GetEquipName(1, 9, false, true)"), "'' '' ''");
    // The mark is set by hand before a step so that a real change shows as a drop to 0; a step
    // that changes nothing must leave it at 1.
    svalues().blob_valid = 1;
    EXPECT_EQ(run("DAT_SetString(4, nil), DAT_SetString(4, '')"), "nil");
    EXPECT_EQ(svalues().blob_valid, 1) << "emptying an empty slot changes nothing";
    EXPECT_EQ(run("DAT_SetString(4, 'lamp'), DAT_GetString(4)"), "nil 'lamp'");
    EXPECT_EQ(svalues().blob_valid, 0);
    svalues().blob_valid = 1;
    EXPECT_EQ(run("DAT_SetString(4, 'lamp')"), "");
    EXPECT_EQ(svalues().blob_valid, 1) << "the same text again";
    EXPECT_EQ(run("DAT_SetString(4, nil), DAT_GetString(4)"), "nil ''");
    EXPECT_EQ(run("DAT_SetString(2147483648, 'x'), DAT_GetString(2147483648)"), "nil ''");
}

TEST_F(PartyBindings, PartyAndActivePlayer) {
    // Id 0 is refused both ways, yet removing 77, who was never a member, still answers true.
    EXPECT_EQ(run("BTL_EnterPlayer(0), BTL_LeavePlayer(0), BTL_LeavePlayer(77)"), "false false true");
    // The active player outside the party: the next is its first member.
    EXPECT_EQ(run("BTL_EnterPlayer(1), BTL_IsExistPlayer(1), BTL_NextActivePlayer(), BTL_GetActivePlayer()"),
              "true true 1 1");
    EXPECT_EQ(run("BTL_NextActivePlayer(), BTL_PrevActivePlayer()"), "0 0") << "a party of one";
    // Leaving the party doesn't clear the active player, who stays 1 while outside it.
    EXPECT_EQ(run("BTL_LeavePlayer(1), BTL_IsExistPlayer(1), BTL_GetActivePlayer()"), "true false 1");
    EXPECT_EQ(run("BTL_ApplyImported(), _BTL_SetBogy(3), BTL_TestLatestValetLevel(3)"), "false false false");
}

TEST_F(PartyBindings, PlayerLevelChangesAndLife) {
    EXPECT_EQ(run("BTL_SetPlayerLevel(5), BTL_GetPlayerLevel(), BTL_GetPlayerBestLevel()"), "2 5 5");
    // The answer is not the number of levels moved: going from 5 to 3 gives -1, as does 3 to 1
    // below. The best level keeps the 5.
    EXPECT_EQ(run("BTL_SetPlayerLevel(3), BTL_GetPlayerLevel(), BTL_GetPlayerBestLevel()"), "-1 3 5");
    // Level 0 is held at the lowest level, 1, with no experience left.
    EXPECT_EQ(run("BTL_SetPlayerLevel(0), BTL_GetPlayerLevel(), BTL_GetPlayerExp()"), "-1 1 0");
    EXPECT_EQ(run("BTL_SetPlayerLevel(2147483647) >= 1, BTL_GetPlayerLevel() < 2147483647"), "true true")
        << "held at the cap";

    EXPECT_EQ(run("BTL_IsPlayerAlive()"), "false") << "no status record";
    latest_result().value = {1, 0, 0, 1};
    EXPECT_EQ(run("BTL_IsBossAlive()"), "true") << "the finished battle's byte, no battle needed";
    // Only the first number differs from the record above; with -1 there the record no longer
    // answers and the running battle is asked instead.
    latest_result().value = {-1, 0, 0, 1};
    EXPECT_EQ(run("BTL_IsBossAlive()"), "false") << "no battle running";
}

}  // namespace party_bindings_test
