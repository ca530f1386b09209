/*
 * Checks that call_script_global runs a Lua global by name, leaves its results above a reported
 * stack base, and reports failure when the function or the script host is absent.
 */
#include "data/script_call.h"

#include "support/fake_script_host.h"

#include <gtest/gtest.h>
#include <lua.hpp>

namespace dunvel::data {
namespace {

TEST(ScriptCall, CallsTheGlobalAndLeavesItsResultsAboveTheBase) {
    testing::fake_script_host host;
    lua_State* L = host.state();
    ASSERT_EQ(luaL_dostring(L, "function answer() return 42, 'x' end"), 0);
    lua::stack_guard guard(L);
    const lua::call_result_t r = call_script_global("answer");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.count, 2);
    EXPECT_EQ(lua_tointeger(L, r.base + 1), 42);
    EXPECT_STREQ(lua_tostring(L, r.base + 2), "x");
}

TEST(ScriptCall, AMissingFunctionOrScriptHostIsNoSuccess) {
    {
        testing::fake_script_host host;
        lua::stack_guard guard(host.state());
        EXPECT_FALSE(call_script_global("nothing_of_that_name").ok);
        host.host_present = false;
        EXPECT_FALSE(call_script_global("print").ok);
    }
    // The inner scope has ended and destroyed the fake host, so this call meets none.
    EXPECT_FALSE(call_script_global("print").ok);
}

}  // namespace
}  // namespace dunvel::data
