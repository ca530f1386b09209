#include "engine/lua_glue.h"

#include "engine/script_services.h"
#include "platform/win32/float_control.h"

#include <lua.hpp>

#include <mutex>
#include <new>
#include <string_view>
#include <typeinfo>

namespace dunvel::lua {

namespace {

using held_t = std::shared_ptr<full_userdata_t>;

// Only a userdata made by push carries this payload. The release function is
// reachable from scripts (the metatable is its own __index), so it must not
// take another library's userdata, or a table, for one of ours.
bool holds_reference(lua_State* state, int index) {
    if (lua_type(state, index) != LUA_TUSERDATA || lua_objlen(state, index) != sizeof(held_t)) return false;
    if (!lua_getmetatable(state, index)) return false;
    lua_pushstring(state, "__gc");
    lua_rawget(state, -2);
    const bool ours = lua_tocfunction(state, -1) == &release_userdata;
    lua_pop(state, 2);
    return ours;
}

}  // namespace

stack_slot::stack_slot(lua_State* state, int index) : state(state), index(index) {
    if (index < 0 && index > LUA_REGISTRYINDEX) this->index = lua_gettop(state) + index + 1;
}

stack_guard::stack_guard(lua_State* state) : state(state), top(state ? lua_gettop(state) : 0) {}

stack_guard::~stack_guard() {
    if (state) lua_settop(state, top);
}

call_t::call_t(lua_State* state) : state(state), base(state ? lua_gettop(state) : -1) {}

call_result_t call_t::call(bool allow_missing) {
    if (allow_missing && state && base >= 0 && base < lua_gettop(state) && lua_isnil(state, base + 1)) {
        const int called = base;
        base = -1;
        lua_settop(state, called);
        return {state, called, 0, true};
    }
    return call();
}

call_result_t call_t::call() {
    // A second call, or one without a state, has nothing of its own on the
    // stack to call: touching the stack would take the caller's values.
    if (!state || base < 0) return {state, base, 0, false};
    lua_State* const L = state;
    const int called = base;
    base = -1;

    // The caller may have popped below the base; the function slot must be
    // right above it, so a nil that fails the call cleanly goes there.
    if (called >= lua_gettop(L)) {
        lua_settop(L, called);
        lua_pushnil(L);
    }
    if (!lua_checkstack(L, 1)) return {L, called, lua_gettop(L) - called, false};

    int handler_index = 0;
    script::script_host_t* host = script::script_host();
    if (script::native_function_t handler = host ? host->error_handler() : nullptr) {
        lua_pushcclosure(L, handler, 0);
        handler_index = called + 1;
        lua_insert(L, handler_index);
    }
    const int function = handler_index ? called + 2 : called + 1;
    const int arguments = lua_gettop(L) - function;

    unsigned int previous = 0;
    unsigned int ignored = 0;
    const bool restore = _controlfp_s(&previous, 0, 0) == 0;
    _controlfp_s(&ignored, _PC_53, _MCW_PC);
    const int status = lua_pcall(L, arguments, LUA_MULTRET, handler_index);
    if (restore) _controlfp_s(&ignored, previous & _MCW_PC, _MCW_PC);

    if (handler_index) lua_remove(L, handler_index);
    return {L, called, lua_gettop(L) - called, status == 0};
}

void push(full_userdata_t& object, lua_State* state) {
    held_t self = object.shared_from_this();
    const int top = lua_gettop(state);
    void* block = lua_newuserdata(state, sizeof(held_t));
    if (!block) {
        lua_settop(state, top);
        lua_pushnil(state);
        return;
    }
    new (block) held_t(std::move(self));
    const int userdata = lua_gettop(state);

    if (luaL_newmetatable(state, typeid(object).name())) {
        const int metatable = lua_gettop(state);
        lua_pushvalue(state, metatable);
        lua_setfield(state, metatable, "__index");
        lua_pushcfunction(state, &release_userdata);
        lua_setfield(state, metatable, "__gc");
        lua_getfield(state, metatable, "__index");
        object.register_members(state, metatable + 1, metatable, userdata);
        lua_settop(state, metatable);
    }
    lua_setmetatable(state, userdata);
}

int release_userdata(lua_State* state) {
    // A script can call __gc itself before the collector does: the reference
    // is emptied, not destroyed, so the second release finds nothing to drop.
    held_t dropped;
    if (holds_reference(state, 1)) dropped = std::move(*static_cast<held_t*>(lua_touserdata(state, 1)));
    lua_settop(state, 0);
    return 0;
}

void run_once(lua_State* state, const char* name, void (*registration)(lua_State*)) {
    static const char tag = 0;
    void* const mark = const_cast<char*>(&tag);
    const int top = lua_gettop(state);

    // Raw access: a globals table guarded by a metatable must not raise here,
    // outside any protected call.
    lua_pushstring(state, name);
    lua_rawget(state, LUA_GLOBALSINDEX);
    const bool done = lua_type(state, -1) == LUA_TLIGHTUSERDATA && lua_touserdata(state, -1) == mark;
    lua_settop(state, top);
    if (!done) {
        lua_pushstring(state, name);
        lua_pushlightuserdata(state, mark);
        lua_rawset(state, LUA_GLOBALSINDEX);
        registration(state);
    }
    lua_settop(state, top);
}

const char* ring_text(string_t text) {
    if (text.empty()) return "";
    constexpr unsigned slot_count = 32;
    static std::mutex lock;
    static string_t slots[slot_count];
    static unsigned next = 0;

    std::lock_guard<std::mutex> hold(lock);
    string_t& slot = slots[next];
    next = (next + 1) % slot_count;
    slot = std::move(text);
    return slot.c_str();
}

void push_global(lua_State* state, const char* name) { lua_getglobal(state, name); }

void set_global(lua_State* state, const char* name) { lua_setglobal(state, name); }

void collect_garbage(lua_State* state) { lua_gc(state, LUA_GCCOLLECT, 0); }

std::vector<std::string> script_sources(lua_State* state) {
    std::vector<std::string> sources;
    lua_Debug ar;
    for (int level = 0; lua_getstack(state, level, &ar); ++level) {
        if (!lua_getinfo(state, "S", &ar) || ar.what == nullptr || std::string_view(ar.what) == "C") continue;
        sources.emplace_back(ar.source ? ar.source : "");
    }
    return sources;
}

int64_t to_integer(lua_State* state, int index) { return static_cast<int64_t>(lua_tointeger(state, index)); }

bool is_number(lua_State* state, int index) { return lua_type(state, index) == LUA_TNUMBER; }

void set_top(lua_State* state, int top) { lua_settop(state, top); }

void clear_global(lua_State* state, const char* name) {
    lua_pushnil(state);
    lua_setglobal(state, name);
}

}  // namespace dunvel::lua
