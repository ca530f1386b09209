/*
 * Checks run_system_voice, which offers a hook by name to the script's system_voice table and
 * plays the given default sound when the script does not take it over. The tests start with
 * run_story(), set up the table through lua() where one is needed, and compare the returned
 * "handled" value with the sounds recorded in services.sounds. That list accumulates, so the loops
 * clear it before calling the hook.
 */
#include "save_flow_fixture.h"
#include "system/system_voice.h"

namespace savetest {
namespace system_voice_test {

class SystemVoice : public SaveFlowTest {};

TEST_F(SystemVoice, WithoutATableEveryHookPlaysItsDefaultSound) {
    run_story();
    struct Case {
        const char* hook;
        const char* sound;
    };
    const Case cases[] = {{"pre_save", nullptr},  {"pre_save_no_ask", nullptr}, {"post_save", "se001"},
                          {"pre_load", nullptr},  {"pre_load_no_ask", nullptr}, {"post_load", nullptr},
                          {"pre_restart", nullptr}, {"post_restart", "se001"},  {"pre_quit", "se001"},
                          {"post_quit", "se001"}};
    for (const Case& c : cases) {
        services.sounds.clear();
        EXPECT_FALSE(run_system_voice(c.hook, c.sound)) << c.hook;
        EXPECT_EQ(services.sounds, c.sound ? std::vector<std::string>{c.sound} : std::vector<std::string>{}) << c.hook;
    }
}

TEST_F(SystemVoice, TheLastValueReturnedDecides) {
    run_story();
    struct Case {
        const char* body;
        bool handled;
    };
    // Lua truthiness applies to the last value: 0 counts as true, while "return true, false"
    // leaves false last and so plays the default.
    const Case cases[] = {{"return true", true},        {"return false", false},   {"return nil", false},
                          {"", false},                  {"return false, true", true}, {"return true, false", false},
                          {"return 1", true},           {"return 0", true},        {"error('voice broke')", false}};
    lua_State* L = GetScriptHost()->state();
    for (const Case& c : cases) {
        // The counter proves that the hook ran exactly once, even in the cases where it declines
        // or raises an error.
        lua(std::string("calls = 0\nsystem_voice = {post_save = function() calls = calls + 1 ") + c.body + " end}");
        // The 42 is a sentinel: the call must leave the caller's stack at the same height with the
        // same value on top.
        lua_pushinteger(L, 42);
        const int top = lua_gettop(L);
        services.sounds.clear();
        EXPECT_EQ(run_system_voice("post_save", "se001"), c.handled) << c.body;
        EXPECT_EQ(lua_gettop(L), top) << c.body;
        EXPECT_EQ(lua_tointeger(L, -1), 42) << c.body;
        lua_pop(L, 1);
        EXPECT_EQ(services.sounds, c.handled ? std::vector<std::string>{} : std::vector<std::string>{"se001"}) << c.body;
        lua_getglobal(L, "calls");
        EXPECT_EQ(lua_tointeger(L, -1), 1) << c.body;
        lua_pop(L, 1);
    }
}

TEST_F(SystemVoice, FieldsThatAreNoFunctionAndTablesThatAreNoneFallBack) {
    run_story();
    // A non-table, a field that is not a function and an absent field must all act like a missing
    // hook.
    for (const char* table : {"system_voice = 5", "system_voice = {post_quit = true}", "system_voice = {}"}) {
        lua(table);
        services.sounds.clear();
        EXPECT_FALSE(run_system_voice("post_quit", "se001")) << table;
        EXPECT_EQ(services.sounds, std::vector<std::string>{"se001"}) << table;
    }
}

TEST_F(SystemVoice, AnErrorIsReportedThroughTheHostsHandler) {
    run_story();
    lua("system_voice = {pre_quit = function() error('no voice today') end}");
    (void)log();
    EXPECT_FALSE(run_system_voice("pre_quit", "se001"));
    EXPECT_NE(log().find("no voice today"), std::string::npos) << log();
}

}  // namespace system_voice_test
}  // namespace savetest
