/*
 * Checks the layer between C++ and Lua: protected calls, stack guards, shared objects as userdata,
 * one-time registration, short-lived texts and small helpers on a state. A call follows a fixed
 * order: call_t notes the stack top as its base, the test pushes the function and its arguments,
 * and call() leaves either the results or one error value above that base. Most checks therefore
 * compare stack tops and slots as well as values. Userdata tests follow shared_ptr use counts to
 * see who still holds an object. The registration counters outlive a single test, so the tests
 * that use them set them to zero first.
 */
#include "engine/lua_glue.h"

#include "support/fake_script_host.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstring>
#include <memory>
#include <string>

namespace dunvel::lua {
namespace {

using testing::fake_script_host;

// A state of its own, closed at the end of the test.
struct state_t {
    state_t() : L(luaL_newstate()) { luaL_openlibs(L); }
    ~state_t() { lua_close(L); }
    lua_State* L;
};

// ASSERT_EQ returns from this helper alone, so a failed chunk marks the test as failed but the
// caller goes on.
void run(lua_State* L, const char* chunk) {
    ASSERT_EQ(luaL_dostring(L, chunk), 0) << lua_tostring(L, -1);
}

// lua_tostring gives null for a value that is neither a string nor a number, and a std::string
// must not be built from null.
std::string text_at(lua_State* L, int index) {
    const char* s = lua_tostring(L, index);
    return s ? s : "<not a string>";
}

TEST(LuaStackSlot, RelativeIndicesBecomeAbsolute) {
    state_t s;
    for (int i = 0; i < 3; ++i) lua_pushinteger(s.L, i);
    struct Case { int in, out; };
    // With three values, -1 becomes 3 + 1 - 1 = 3 and -3 becomes 1. The registry and globals
    // indices are negative too but name no stack place, so they must pass through unchanged.
    const Case cases[] = {{-1, 3}, {-3, 1}, {2, 2}, {LUA_REGISTRYINDEX, LUA_REGISTRYINDEX},
                          {LUA_GLOBALSINDEX, LUA_GLOBALSINDEX}};
    for (const auto& c : cases) EXPECT_EQ(stack_slot(s.L, c.in).index, c.out) << c.in;
}

TEST(LuaStackGuard, PutsTheTopBackWhetherTheStackGrewOrShrank) {
    state_t s;
    lua_pushinteger(s.L, 1);
    lua_pushinteger(s.L, 2);
    {
        stack_guard guard(s.L);
        for (int i = 0; i < 5; ++i) lua_pushnil(s.L);
    }
    EXPECT_EQ(lua_gettop(s.L), 2);
    {
        stack_guard guard(s.L);
        // The guard can only restore the height: it grows the stack from 0 back to 2 with nils.
        lua_settop(s.L, 0);
    }
    EXPECT_EQ(lua_gettop(s.L), 2);
    EXPECT_TRUE(lua_isnil(s.L, 1));  // what was popped is gone, not restored
}

class LuaCall : public ::testing::Test {
protected:
    // Must be declared before L, because members are initialised in declaration order and L is
    // taken from the host.
    fake_script_host host;
    lua_State* L = host.state();

    void SetUp() override {
        // Level 0 makes error() add no position to the message, so the tests can compare the whole
        // text.
        run(L, "function pair(a, b) return a + b, a * b end\n"
               "function fail(m) error(m, 0) end\n"
               "function nothing() end");
        lua_pushstring(L, "below");  // a caller's value under every call
    }
};

TEST_F(LuaCall, ResultsSitAboveTheBaseAndTheHandlerIsGone) {
    // The base is taken here, before the function is pushed, so it counts only the caller's
    // "below" and is 1.
    call_t c(L);
    EXPECT_EQ(c.base, 1);
    lua_getglobal(L, "pair");
    lua_pushinteger(L, 3);
    lua_pushinteger(L, 4);
    const call_result_t r = c.call();
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.state, L);
    EXPECT_EQ(r.base, 1);
    ASSERT_EQ(r.count, 2);
    // One value of the caller plus two results: a handler left on the stack would make this 4.
    EXPECT_EQ(lua_gettop(L), 3);
    EXPECT_EQ(lua_tointeger(L, 2), 7);
    EXPECT_EQ(lua_tointeger(L, 3), 12);
    EXPECT_EQ(text_at(L, 1), "below");
    // A base of -1 marks the call as used up.
    EXPECT_EQ(c.base, -1);
}

TEST_F(LuaCall, AllowMissingDropsANilFunctionAndSucceedsWithoutValues) {
    call_t c(L);
    lua_getglobal(L, "no_such_function");
    lua_pushinteger(L, 1);  // an argument that must go too
    const call_result_t r = c.call(true);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(r.base, 1);
    EXPECT_EQ(lua_gettop(L), 1);

    // Without the flag the same nil is called, and fails through the handler.
    call_t d(L);
    lua_getglobal(L, "no_such_function");
    const call_result_t e = d.call(false);
    EXPECT_FALSE(e.ok);
    ASSERT_EQ(e.count, 1);
    // Only the handler's prefix is checked, since the rest is Lua's own wording for calling a nil.
    EXPECT_EQ(text_at(L, -1).rfind("handled: ", 0), 0u) << text_at(L, -1);

    // A present function is called normally with the flag.
    lua_settop(L, 1);
    // The settop above dropped the error value of the failed call, so this base is 1 again.
    call_t f(L);
    lua_getglobal(L, "nothing");
    EXPECT_TRUE(f.call(true).ok);
    EXPECT_EQ(lua_gettop(L), 1);
}

TEST_F(LuaCall, AScriptErrorLeavesTheHandlersResult) {
    stack_guard guard(L);
    call_t c(L);
    lua_getglobal(L, "fail");
    lua_pushstring(L, "boom");
    const call_result_t r = c.call();
    EXPECT_FALSE(r.ok);
    ASSERT_EQ(r.count, 1);
    EXPECT_EQ(text_at(L, -1), "handled: boom");
    EXPECT_EQ(text_at(L, 1), "below");
}

TEST(LuaCallHandler, WithoutAHandlerTheErrorComesBackAsRaised) {
    struct Case { bool registered, with_handler, host_present; const char* expected; };
    const Case cases[] = {
        {true, true, true, "handled: boom"},
        {true, false, true, "boom"},   // host without a handler
        {true, true, false, "boom"},   // engine registered, host down
        {false, false, false, "boom"}, // no script engine at all
    };
    // The host lives for one pass only, so the last row runs without one. Nothing here hands it to
    // call_t, which gets just s.L; the handler has to be found through the registered engine.
    for (const auto& c : cases) {
        state_t s;
        std::unique_ptr<fake_script_host> host;
        if (c.registered) {
            host = std::make_unique<fake_script_host>(c.with_handler);
            host->host_present = c.host_present;
        }
        run(s.L, "function fail(m) error(m, 0) end");
        call_t call(s.L);
        lua_getglobal(s.L, "fail");
        lua_pushstring(s.L, "boom");
        const call_result_t r = call.call();
        EXPECT_FALSE(r.ok);
        ASSERT_EQ(r.count, 1);
        EXPECT_EQ(text_at(s.L, -1), c.expected) << c.registered << c.with_handler << c.host_present;
    }
}

TEST_F(LuaCall, NothingToCallFailsCleanlyRightAboveTheBase) {
    call_t c(L);
    // Nothing was pushed since the base was taken, so there is no function to call. The result is
    // still one failure value, at slot 2, as after a script error.
    const call_result_t r = c.call();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(lua_gettop(L), 2);

    // The caller popped below the base: the caller's values stay, the failure
    // lands right above the base.
    lua_settop(L, 1);
    lua_pushstring(L, "above");
    call_t d(L);
    // This removes two values that lie under the base of 2. The call fills slots 1 and 2 with nil,
    // so that its failure value still lands at base + 1 = 3.
    lua_settop(L, 0);
    const call_result_t e = d.call();
    EXPECT_FALSE(e.ok);
    EXPECT_EQ(e.base, 2);
    EXPECT_EQ(e.count, 1);
    EXPECT_EQ(lua_gettop(L), 3);
    EXPECT_TRUE(lua_isnil(L, 1));
    EXPECT_TRUE(lua_isnil(L, 2));
}

TEST_F(LuaCall, ASecondCallOrAMissingStateDoesNothing) {
    call_t c(L);
    lua_getglobal(L, "nothing");
    ASSERT_TRUE(c.call().ok);
    lua_pushstring(L, "later");
    // The first call has used c up, so this one must not treat "later" as a function: it fails
    // without a value and leaves the top at 2. Allowing a missing function does not turn that into
    // a success either.
    const call_result_t again = c.call();
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.count, 0);
    EXPECT_EQ(lua_gettop(L), 2);
    EXPECT_FALSE(c.call(true).ok);

    call_t none(nullptr);
    EXPECT_EQ(none.base, -1);
    const call_result_t r = none.call(true);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.state, nullptr);
    EXPECT_EQ(r.count, 0);
}

// ---- userdata ----

struct counted_t : full_userdata_t {
    // Shared by all objects and all script states, which is what lets a test tell one registration
    // per type from one per object.
    static inline int registrations = 0;
    // Optional; the flag it points to must outlive the object, since the destructor writes to it.
    bool* destroyed = nullptr;
    int value = 0;

    explicit counted_t(int v, bool* flag = nullptr) : destroyed(flag), value(v) {}
    ~counted_t() override {
        if (destroyed) *destroyed = true;
    }
    // The members table and the metatable are the same table, so whatever is registered here can
    // be called on the userdata, and so can the metatable's own entries.
    void register_members(lua_State* L, int members, int metatable, int userdata) override {
        ++registrations;
        EXPECT_TRUE(lua_rawequal(L, members, metatable));
        EXPECT_EQ(lua_type(L, userdata), LUA_TUSERDATA);
        // This push would shift a relative index, so setting the field relies on `members` being
        // an absolute one.
        lua_pushcfunction(L, &value_of);
        lua_setfield(L, members, "value");
    }
    static int value_of(lua_State* L) {
        // The userdata block holds a shared_ptr to the base type, and the cast from void* must
        // name exactly that type. The pointer inside is empty after a release, which is reported
        // as -1.
        auto* held = static_cast<std::shared_ptr<full_userdata_t>*>(lua_touserdata(L, 1));
        lua_pushinteger(L, held && *held ? static_cast<counted_t&>(**held).value : -1);
        return 1;
    }
};

struct other_t : full_userdata_t {
    void register_members(lua_State*, int, int, int) override {}
};

TEST(LuaUserdata, OneMetatablePerTypeWithMembersRegisteredOnce) {
    state_t s;
    counted_t::registrations = 0;
    auto a = std::make_shared<counted_t>(5);
    auto b = std::make_shared<counted_t>(9);
    auto o = std::make_shared<other_t>();
    push(*a, s.L);
    push(*b, s.L);
    push(*o, s.L);
    EXPECT_EQ(counted_t::registrations, 1);
    ASSERT_EQ(lua_gettop(s.L), 3);

    // The three metatables lie on top in the order a, b, o, so -3 and -2 compare the two objects
    // of one type and -3 and -1 those of different types.
    lua_getmetatable(s.L, 1);
    lua_getmetatable(s.L, 2);
    lua_getmetatable(s.L, 3);
    EXPECT_TRUE(lua_rawequal(s.L, -3, -2));
    EXPECT_FALSE(lua_rawequal(s.L, -3, -1));
    lua_pop(s.L, 3);

    // Each lua_setglobal pops the top, so the names go in the reverse of the push order.
    lua_setglobal(s.L, "o");
    lua_setglobal(s.L, "b");
    lua_setglobal(s.L, "a");
    // 5 * 100 + 9 = 509 shows that each userdata reaches its own object through the shared
    // metatable.
    run(s.L, "result = a:value() * 100 + b:value()");
    lua_getglobal(s.L, "result");
    EXPECT_EQ(lua_tointeger(s.L, -1), 509);

    // Each script state registers for itself.
    state_t t;
    push(*a, t.L);
    EXPECT_EQ(counted_t::registrations, 2);
}

TEST(LuaUserdata, CollectingReleasesExactlyOneReference) {
    state_t s;
    bool destroyed = false;
    auto object = std::make_shared<counted_t>(1, &destroyed);
    push(*object, s.L);
    push(*object, s.L);
    // One reference is the local one and each push added its own, even for the same object.
    EXPECT_EQ(object.use_count(), 3);
    lua_pop(s.L, 1);
    // Popping only makes the userdata unreachable; its reference is dropped when the collector
    // runs __gc.
    lua_gc(s.L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(object.use_count(), 2);

    // Once only the script holds it, collecting destroys it.
    object.reset();
    lua_pop(s.L, 1);
    lua_gc(s.L, LUA_GCCOLLECT, 0);
    EXPECT_TRUE(destroyed);
}

TEST(LuaUserdata, AReleaseCalledByAScriptIsNotRepeatedByTheCollector) {
    state_t s;
    auto object = std::make_shared<counted_t>(1);
    push(*object, s.L);
    lua_setglobal(s.L, "u");
    EXPECT_EQ(object.use_count(), 2);

    // __index is the metatable, so __gc is a member a script can reach; values
    // that are not our userdata must be left alone.
    run(s.L, "local gc = u.__gc\n"
             "gc({}) gc(io.stdout) gc(nil) gc()\n"
             "u:__gc()\n"
             "seen = u:value()");
    EXPECT_EQ(object.use_count(), 1);
    lua_getglobal(s.L, "seen");
    EXPECT_EQ(lua_tointeger(s.L, -1), -1);
    lua_pop(s.L, 1);

    // A second release and the collector's own follow. If either counted again, it would take away
    // the reference that `object` still holds.
    run(s.L, "u:__gc() u = nil");
    lua_gc(s.L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(object.use_count(), 1);
}

TEST(LuaUserdata, PushingAnUnownedObjectThrowsAndLeavesTheStack) {
    state_t s;
    lua_pushinteger(s.L, 1);
    // No shared_ptr owns this object, so the push has nothing to share and must fail before it
    // leaves a value on the stack.
    counted_t loose(3);
    EXPECT_THROW(push(loose, s.L), std::bad_weak_ptr);
    EXPECT_EQ(lua_gettop(s.L), 1);

    auto owned = std::make_shared<counted_t>(4);
    std::weak_ptr<counted_t> weak = owned;
    counted_t* raw = owned.get();
    // A plain reference is enough: the push joins the ownership that already exists and does not
    // start a second one, which would delete the object twice.
    push(*raw, s.L);
    EXPECT_EQ(lua_gettop(s.L), 2);
    EXPECT_FALSE(weak.expired());
}

// ---- run_once ----

int registrations_run = 0;
void count_registration(lua_State* L) {
    ++registrations_run;
    lua_pushinteger(L, 1);  // left over on purpose: the top must still come back
}

TEST(LuaRunOnce, RegistersOncePerNameAndKeepsTheTop) {
    state_t s;
    registrations_run = 0;
    lua_pushinteger(s.L, 7);
    run_once(s.L, "glue_once", &count_registration);
    run_once(s.L, "glue_once", &count_registration);
    EXPECT_EQ(registrations_run, 1);
    EXPECT_EQ(lua_gettop(s.L), 1);

    run_once(s.L, "glue_other", &count_registration);
    EXPECT_EQ(registrations_run, 2);

    // A script that overwrites the mark gets the registration again.
    run(s.L, "glue_once = 1");
    // The global is set but does not hold the mark, so being non-nil is not enough to skip the
    // registration.
    run_once(s.L, "glue_once", &count_registration);
    EXPECT_EQ(registrations_run, 3);
    EXPECT_EQ(lua_gettop(s.L), 1);

    // A guarded globals table does not turn the lookup into an error.
    run(s.L, "setmetatable(_G, {__index = function(_, k) error('undeclared ' .. k) end})");
    // This runs outside a protected call, where a Lua error would end the program, so the lookup
    // must not trigger __index.
    run_once(s.L, "glue_guarded", &count_registration);
    EXPECT_EQ(registrations_run, 4);
}

// ---- ring_text ----

TEST(LuaRingText, ATextStaysAliveFor31CallsAndThe33rdTakesItsSlot) {
    string_t first("first text");
    const char* p = ring_text(first);
    EXPECT_EQ(p, first.c_str());
    EXPECT_EQ(first.use_count(), 2);
    // Calls 2 to 32 fill the other slots, so the count stays at 2: the local text and the ring's
    // copy. Call 33 comes round to the first slot and drops that copy.
    for (int i = 2; i <= 32; ++i) {
        string_t filler("x");
        ring_text(std::move(filler));
        ASSERT_EQ(first.use_count(), 2) << "call " << i;
    }
    EXPECT_STREQ(p, "first text");
    ring_text(string_t("the 33rd"));
    EXPECT_EQ(first.use_count(), 1);
}

TEST(LuaRingText, AnEmptyTextTakesNoSlot) {
    string_t kept("kept");
    ring_text(kept);
    // 40 calls are more than one full round, so `kept` would be gone if an empty text took a slot.
    // The 31 real texts after them are the most it can survive.
    for (int i = 0; i < 40; ++i) EXPECT_STREQ(ring_text(string_t()), "");
    for (int i = 0; i < 31; ++i) ring_text(string_t("y"));
    EXPECT_EQ(kept.use_count(), 2);
}

TEST(LuaStateTouches, GlobalsGoInAndOutAndTheStackStaysBalanced) {
    state_t s;
    lua_pushinteger(s.L, 7);
    set_global(s.L, "answer");
    EXPECT_EQ(lua_gettop(s.L), 0);
    push_global(s.L, "answer");
    push_global(s.L, "missing");
    ASSERT_EQ(lua_gettop(s.L), 2);
    EXPECT_EQ(lua_tointeger(s.L, 1), 7);
    EXPECT_TRUE(lua_isnil(s.L, 2));
}

TEST(LuaStateTouches, CollectingFreesWhatNothingHolds) {
    state_t s;
    run(s.L, "big = {} for i = 1, 100000 do big[i] = {} end");
    // The count is in kilobytes and includes the standard libraries, so the test asks for a drop
    // below a quarter and not to zero.
    const int held = lua_gc(s.L, LUA_GCCOUNT, 0);
    run(s.L, "big = nil");
    collect_garbage(s.L);
    EXPECT_LT(lua_gc(s.L, LUA_GCCOUNT, 0), held / 4);
}

int record_sources(lua_State* L) {
    std::string joined;
    for (const std::string& source : script_sources(L)) joined += source + "|";
    lua_pushstring(L, joined.c_str());
    return 1;
}

TEST(LuaStateTouches, ScriptSourcesListTheScriptFramesInnermostFirst) {
    state_t s;
    lua_register(s.L, "record", &record_sources);
    // 48 is the exact length of the chunk and must change with it. The script stores the result in
    // a local before returning it, because a tail call would remove inner's frame from the list.
    ASSERT_EQ(luaL_loadbuffer(s.L, "function inner() local r = record() return r end", 48, "@scripts/inner.lua"), 0);
    ASSERT_EQ(lua_pcall(s.L, 0, 0, 0), 0);
    // pcall is a native frame between the two scripts: it is left out.
    const char* outer = "local ok, r = pcall(function() local r = inner() return r end) return r";
    ASSERT_EQ(luaL_loadbuffer(s.L, outer, std::strlen(outer), "=outer"), 0);
    ASSERT_EQ(lua_pcall(s.L, 0, 1, 0), 0) << text_at(s.L, -1);
    // inner comes first, then the anonymous function and the main chunk of outer, which share one
    // source name.
    EXPECT_EQ(text_at(s.L, -1), "@scripts/inner.lua|=outer|=outer|");
    lua_settop(s.L, 0);
    EXPECT_TRUE(script_sources(s.L).empty());
}

}  // namespace
}  // namespace dunvel::lua
