#include "engine/lua_glue.h"

#include "engine/hook_slot.h"
#include "engine/input_services.h"
#include "engine/log.h"
#include "engine/lua_bit_libraries.h"
#include "engine/lua_global_helpers.h"
#include "engine/path.h"
#include "engine/process.h"
#include "engine/script_budget.h"
#include "engine/script_services.h"
#include "engine/string.h"
#include "engine/system.h"
#include "platform/win32/float_control.h"
#include "platform/win32/win32_file.h"
#include "platform/win32/win32_text.h"
#include "platform/win32/win32_window.h"

#include <lua.hpp>
#include <tolua++.h>

#include <cstdio>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <new>
#include <string_view>
#include <typeinfo>
#include <vector>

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

// The call budget. Script calls run on the main thread only; the budget is
// read there and set by tests.
constexpr int kHookInstructions = 10000;
std::atomic<double> g_call_budget{kDefaultCallBudgetSeconds};
hook_slot<close_check_t> g_close_check{"engine/lua_glue.close_check"};
int g_call_depth = 0;
std::chrono::steady_clock::time_point g_call_started;
double g_next_close_check = 0.0;
// Why the running call is being stopped; empty while it may go on.
char g_stop_reason[96] = "";

void budget_hook(lua_State* state, lua_Debug*);

// Counts one entry into the scripts from native code; the outermost starts
// the clock and lets the state's hook fire at its usual pace again.
class budgeted_call : noncopyable {
public:
    explicit budgeted_call(lua_State* state) {
        if (g_call_depth++ != 0) return;
        g_call_started = std::chrono::steady_clock::now();
        g_next_close_check = kCloseGraceSeconds;
        g_stop_reason[0] = '\0';
        if (state && lua_gethook(state) == &budget_hook && lua_gethookcount(state) != kHookInstructions)
            lua_sethook(state, &budget_hook, LUA_MASKCOUNT, kHookInstructions);
    }
    ~budgeted_call() { --g_call_depth; }
};

void budget_hook(lua_State* state, lua_Debug*) {
    if (g_call_depth == 0) return;
    if (g_stop_reason[0] == '\0') {
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - g_call_started).count();
        const double budget = g_call_budget.load(std::memory_order_relaxed);
        if (elapsed > budget) {
            std::snprintf(g_stop_reason, sizeof g_stop_reason,
                          "the script ran longer than %g seconds and was stopped", budget);
        } else if (elapsed >= g_next_close_check) {
            g_next_close_check = elapsed + kCloseGraceSeconds;
            const close_check_t check = g_close_check.get();
            if (check && check())
                std::snprintf(g_stop_reason, sizeof g_stop_reason, "%s",
                              "the script was stopped: the program is asked to end");
        }
        if (g_stop_reason[0] == '\0') return;
    }
    // From now on every instruction raises again: a script's own pcall that
    // caught the error gets it back at its next instruction, until the error
    // leaves the scripts.
    lua_sethook(state, &budget_hook, LUA_MASKCOUNT, 1);
    luaL_where(state, 0);
    lua_pushstring(state, g_stop_reason);
    lua_concat(state, 2);
    lua_error(state);
}

}  // namespace

double set_call_budget(double seconds) { return g_call_budget.exchange(seconds); }
close_check_t set_close_check(close_check_t check) { return g_close_check.set(check); }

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
    int status;
    {
        const budgeted_call budget(L);
        status = lua_pcall(L, arguments, LUA_MULTRET, handler_index);
    }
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

int64_t opt_integer(lua_State* state, int index, int64_t fallback) {
    return static_cast<int64_t>(luaL_optinteger(state, index, static_cast<lua_Integer>(fallback)));
}

void new_table(lua_State* state) { lua_newtable(state); }

void raw_set_index(lua_State* state, int index, int n) { lua_rawseti(state, index, n); }

}  // namespace dunvel::lua

namespace dunvel::lua {

FpuPrecisionGuard::FpuPrecisionGuard() {
    unsigned int ignored = 0;
    restore_ = _controlfp_s(&previous_, 0, 0) == 0 && _controlfp_s(&ignored, _PC_53, _MCW_PC) == 0;
}

FpuPrecisionGuard::~FpuPrecisionGuard() {
    unsigned int ignored = 0;
    if (restore_) _controlfp_s(&ignored, previous_ & _MCW_PC, _MCW_PC);
}

lua_State* open_state() {
    lua_State* state = luaL_newstate();
    if (!state) return nullptr;
    luaL_openlibs(state);
    // Coroutines made in the state take the hook with them.
    lua_sethook(state, &budget_hook, LUA_MASKCOUNT, kHookInstructions);
    return state;
}

void close_state(lua_State* state) {
    if (state) lua_close(state);
}

void set_panic(lua_State* state, native_t panic) { lua_atpanic(state, panic); }

void set_global_function(lua_State* state, const char* name, native_t function) {
    lua_pushcfunction(state, function);
    lua_setglobal(state, name);
}

int get_top(lua_State* state) { return lua_gettop(state); }
void push_function(lua_State* state, native_t function) { lua_pushcfunction(state, function); }
void push_nil(lua_State* state) { lua_pushnil(state); }
void push_boolean(lua_State* state, bool value) { lua_pushboolean(state, value ? 1 : 0); }
void push_number(lua_State* state, double value) { lua_pushnumber(state, value); }
void push_string(lua_State* state, std::string_view text) { lua_pushlstring(state, text.data(), text.size()); }
int type_of(lua_State* state, int index) { return lua_type(state, index); }
size_t object_length(lua_State* state, int index) {
    return lua_type(state, index) == LUA_TTABLE ? static_cast<size_t>(lua_objlen(state, index)) : 0;
}
void raw_get_index(lua_State* state, int index, int n) { lua_rawgeti(state, index, n); }
bool is_function(lua_State* state, int index) { return lua_isfunction(state, index) != 0; }
bool to_boolean(lua_State* state, int index) { return lua_toboolean(state, index) != 0; }
double to_number(lua_State* state, int index) { return static_cast<double>(lua_tonumber(state, index)); }

std::string to_text(lua_State* state, int index) {
    const int type = lua_type(state, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) return {};
    // lua_tolstring turns a number into a string in place: work on a copy.
    lua_pushvalue(state, index);
    size_t size = 0;
    const char* text = lua_tolstring(state, -1, &size);
    std::string out = text ? std::string(text, size) : std::string();
    lua_pop(state, 1);
    return out;
}

int load_buffer(lua_State* state, const char* data, size_t size, const char* chunk_name) {
    return luaL_loadbuffer(state, data, size, chunk_name);
}

int protected_call(lua_State* state, int arguments, int results, int handler) {
    const budgeted_call budget(state);
    return lua_pcall(state, arguments, results, handler);
}

int LuaMessageHandler(lua_State* state) {
    std::string text = BuildLuaCallStack(state, nullptr);
    lua_settop(state, 0);
    lua_pushlstring(state, text.data(), text.size());
    return 1;
}

std::string BuildLuaCallStack(lua_State* state, lua_State* other) {
    std::string out;
    const int type = lua_type(state, -1);
    if (type == LUA_TSTRING || type == LUA_TNUMBER) out = NormalizeSlashes(to_text(state, -1)) + "\r\n";
    else out = "unknown error\r\n";
    out += "-- Lua call stack\r\n";
    WriteLuaFrames(out, other ? other : state);
    out += "--\r\n";
    return out;
}

namespace {

bool shown_name(const char* name) { return name && name[0] != '\0' && name[0] != '(' && name[0] != '_'; }

bool relative_path(std::string_view path) {
    if (path.size() >= 2 && path[1] == ':') return false;
    return path.empty() || (path[0] != '\\' && path[0] != '/');
}

std::string address(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

// The tables being expanded by the dump in progress, outermost first.
thread_local std::vector<const void*> g_expanding;

}  // namespace

void WriteLuaFrames(std::string& out, lua_State* state) {
    const int top = lua_gettop(state);
    bool written = false;
    lua_Debug ar;
    for (int level = 0; lua_getstack(state, level, &ar); ++level) {
        if (!lua_checkstack(state, 4)) break;
        if (!lua_getinfo(state, "Slunf", &ar)) {
            lua_settop(state, top);
            continue;
        }
        const int function = lua_gettop(state);
        const std::string_view kind = ar.what ? ar.what : "";
        if (kind == "tail" || (!written && kind == "C")) {
            lua_settop(state, top);
            continue;
        }
        if (written) out += "\r\n";
        written = true;
        if (ar.source && ar.source[0] == '@') {
            std::string source = NormalizeSlashes(ar.short_src);
            if (relative_path(source)) {
                const char* made = MakePathA(6, source.c_str());
                source = made ? made : source;
            }
            out += source;
        } else {
            out += '"';
            out += ar.short_src;
            out += '"';
        }
        if (ar.currentline != -1) out += "(" + std::to_string(ar.currentline) + ")";
        out += ":";
        if (ar.name && ar.name[0]) {
            out += " ";
            out += ar.name;
            out += "()";
        }
        if (ar.nups > 0 && lua_isfunction(state, function)) {
            for (int n = 1; n <= ar.nups; ++n) {
                const char* name = lua_getupvalue(state, function, n);
                if (!name) break;
                if (shown_name(name)) {
                    out += " ";
                    out += name;
                    out += "=";
                    DumpLuaValue(out, true, true, -1, state);
                }
                lua_pop(state, 1);
            }
        }
        for (int n = 1;; ++n) {
            const char* name = lua_getlocal(state, &ar, n);
            if (!name) break;
            if (shown_name(name)) {
                out += " ";
                out += name;
                out += "=";
                DumpLuaValue(out, true, true, -1, state);
            }
            lua_pop(state, 1);
        }
        lua_settop(state, top);
    }
    lua_settop(state, top);
}

void DumpLuaValue(std::string& out, bool expand, bool expand_nested, int index, lua_State* state) {
    const FpuPrecisionGuard precision;
    if (!lua_checkstack(state, 4)) {
        out += "unknown";
        return;
    }
    if (index < 0 && index > LUA_REGISTRYINDEX) index = lua_gettop(state) + index + 1;
    switch (lua_type(state, index)) {
    case LUA_TNONE: out += "none"; return;
    case LUA_TNIL: out += "nil"; return;
    case LUA_TBOOLEAN: out += lua_toboolean(state, index) ? "true" : "false"; return;
    case LUA_TNUMBER: {
        char text[40];
        std::snprintf(text, sizeof text, "%g", static_cast<double>(lua_tonumber(state, index)));
        out += text;
        return;
    }
    case LUA_TSTRING: {
        size_t size = 0;
        const char* text = lua_tolstring(state, index, &size);
        if (!text) {
            out += "(NULL)";
            return;
        }
        out += '"';
        out.append(text, size);
        out += '"';
        return;
    }
    case LUA_TLIGHTUSERDATA: out += "<" + address(lua_touserdata(state, index)) + ">"; return;
    case LUA_TTABLE: {
        const void* table = lua_topointer(state, index);
        const bool cycle = std::find(g_expanding.begin(), g_expanding.end(), table) != g_expanding.end();
        if (!expand || cycle) {
            out += "{" + address(table) + "}";
            return;
        }
        g_expanding.push_back(table);
        out += "{";
        const int length = static_cast<int>(lua_objlen(state, index));
        for (int i = 1; i <= length; ++i) {
            if (i > 1) out += ",";
            lua_rawgeti(state, index, i);
            DumpLuaValue(out, expand_nested, expand_nested, -1, state);
            lua_pop(state, 1);
        }
        bool first = true;
        lua_pushnil(state);
        while (lua_next(state, index)) {
            // Keys 1 to the length were written above.
            if (lua_type(state, -2) == LUA_TNUMBER) {
                const lua_Number key = lua_tonumber(state, -2);
                if (key >= 1 && key <= length && key == static_cast<lua_Number>(static_cast<int>(key))) {
                    lua_pop(state, 1);
                    continue;
                }
            }
            if (first && length != 0) out += ", ";
            else if (!first) out += ",";
            first = false;
            DumpLuaValue(out, expand_nested, expand_nested, -2, state);
            out += "=";
            DumpLuaValue(out, expand_nested, expand_nested, -1, state);
            lua_pop(state, 1);
        }
        out += "}";
        g_expanding.pop_back();
        return;
    }
    case LUA_TFUNCTION: out += "fun(" + address(lua_topointer(state, index)) + ")"; return;
    case LUA_TTHREAD: out += "co(" + address(lua_topointer(state, index)) + ")"; return;
    case LUA_TUSERDATA: {
        out += "<" + address(lua_touserdata(state, index)) + "," + std::to_string(lua_objlen(state, index));
        if (expand && lua_getmetatable(state, index)) {
            lua_getfield(state, -1, "__tostring");
            if (lua_isfunction(state, -1)) {
                lua_pushvalue(state, index);
                if (lua_pcall(state, 1, 1, 0) == 0) {
                    if (lua_type(state, -1) == LUA_TSTRING) {
                        out += ", ";
                        out += to_text(state, -1);
                    } else {
                        out += ",";
                        DumpLuaValue(out, expand_nested, expand_nested, -1, state);
                    }
                }
            }
            lua_pop(state, 2);
        }
        out += ">";
        return;
    }
    default: out += "unknown"; return;
    }
}

std::string NormalizeSlashes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (IsDBCSLeadByteEx(CP_THREAD_ACP, c) && i + 1 < text.size()) {
            out += text[i];
            out += text[++i];
        } else if (c == '/') {
            out += '\\';
            if (i + 1 < text.size() && text[i + 1] == '\\') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

int LuaPrint(lua_State* state) {
    const FpuPrecisionGuard precision;
    const int count = lua_gettop(state);
    for (int i = 1; i <= count; ++i) {
        if (i > 1) WideLogText("\t");
        if (!lua_checkstack(state, 2)) break;
        lua_getglobal(state, "tostring");
        lua_pushvalue(state, i);
        // As the panic function this runs outside any protected call: a
        // failing "tostring" writes its message instead.
        std::string text;
        if (lua_pcall(state, 1, 1, 0) == 0) {
            const char* s = lua_tostring(state, -1);
            if (s) text = s;
        }
        lua_pop(state, 1);
        WideLogText(text.c_str());
    }
    WideLogText("\r\n");
    return 0;
}

namespace {

const char* coroutine_status(lua_State* state, lua_State* co) {
    if (state == co) return "running";
    switch (lua_status(co)) {
    case LUA_YIELD: return "suspended";
    case 0: {
        lua_Debug ar;
        if (lua_getstack(co, 0, &ar) > 0) return "normal";
        if (lua_gettop(co) == 0) return "dead";
        return "suspended";
    }
    default: return "dead";
    }
}

}  // namespace

int LuaCoroutineResume(lua_State* state) {
    lua_State* co = lua_tothread(state, 1);
    luaL_argcheck(state, co, 1, "coroutine expected");
    const int arguments = lua_gettop(state) - 1;
    const char* status = coroutine_status(state, co);
    if (!lua_checkstack(co, arguments)) return luaL_error(state, "too many arguments to resume");
    if (std::string_view(status) != "suspended") {
        lua_pushboolean(state, 0);
        lua_pushfstring(state, "cannot resume %s coroutine", status);
        return 2;
    }
    lua_xmove(state, co, arguments);
    lua_setlevel(state, co);
    const int result = lua_resume(co, arguments);
    if (result == 0 || result == LUA_YIELD) {
        const int results = lua_gettop(co);
        if (!lua_checkstack(state, results + 1)) return luaL_error(state, "too many results to resume");
        lua_pushboolean(state, 1);
        lua_xmove(co, state, results);
        return results + 1;
    }
    lua_xmove(co, state, 1);
    const std::string text = BuildLuaCallStack(state, co);
    lua_pop(state, 1);
    lua_pushboolean(state, 0);
    lua_pushlstring(state, text.data(), text.size());
    return 2;
}

}  // namespace dunvel::lua

namespace dunvel::lua::bind {

namespace {

const char* expected_name(arg_t type) {
    switch (type) {
    case arg_t::number: return "number";
    case arg_t::string: return "string";
    default: return "boolean";
    }
}

bool passes(lua_State* state, int index, arg_t type) {
    if (index > lua_gettop(state)) return false;  // an absent argument fails every test
    switch (type) {
    case arg_t::number: return lua_isnumber(state, index) != 0;
    case arg_t::string: return lua_isnil(state, index) || lua_isstring(state, index);
    default: return lua_isnil(state, index) || lua_isboolean(state, index);
    }
}

[[noreturn]] void raise(lua_State* state, const char* lua_name, int index, const char* expected) {
    // Only plain buffers live here: the error unwinds past this frame.
    char function[300];
    std::snprintf(function, sizeof function, "error in function '%s'.", lua_name);
    const char* given = tolua_typename(state, index);
    // The message is the report alone: no position of the calling chunk.
    lua_pushfstring(state, "%s\n     argument #%d is '%s'; '%s' expected.\n", function, index, given, expected);
    lua_error(state);
    __builtin_unreachable();
}

}  // namespace

void check_arguments(lua_State* state, const char* lua_name, const arg_t* types, int count) {
    for (int i = 0; i < count; ++i)
        if (!passes(state, i + 1, types[i])) raise(state, lua_name, i + 1, expected_name(types[i]));
    if (lua_gettop(state) > count) raise(state, lua_name, count + 1, "[no object]");
}

namespace {

// The common case, each argument tested and converted with as few calls into
// the library as its type allows; false sends the arguments to the full test.
// (A number given to a text argument is turned into a text in place, as
// string_arg does.)
bool read_plain_arguments(lua_State* state, const arg_t* types, int count, arg_value_t* values) {
    if (lua_gettop(state) != count) return false;
    for (int i = 0; i < count; ++i) {
        const int index = i + 1;
        switch (types[i]) {
        case arg_t::number:
            // Anything but a number or a numeric text converts to 0.
            values[i].number = static_cast<double>(lua_tonumber(state, index));
            if (values[i].number == 0 && !lua_isnumber(state, index)) return false;
            break;
        case arg_t::string:
            values[i].text = lua_tolstring(state, index, nullptr);
            if (!values[i].text && !lua_isnil(state, index)) return false;
            break;
        default:
            switch (lua_type(state, index)) {
            case LUA_TNIL: values[i].flag = false; break;
            case LUA_TBOOLEAN: values[i].flag = lua_toboolean(state, index) != 0; break;
            default: return false;
            }
        }
    }
    return true;
}

}  // namespace

void read_arguments(lua_State* state, const char* lua_name, const arg_t* types, int count, arg_value_t* values) {
    if (read_plain_arguments(state, types, count, values)) return;
    // The full test raises the report exactly as it always has, or lets the
    // arguments through.
    check_arguments(state, lua_name, types, count);
    for (int i = 0; i < count; ++i) {
        switch (types[i]) {
        case arg_t::number: values[i].number = number_arg(state, i + 1); break;
        case arg_t::string: values[i].text = string_arg(state, i + 1); break;
        default: values[i].flag = boolean_arg(state, i + 1); break;
        }
    }
}

double number_arg(lua_State* state, int index) { return static_cast<double>(lua_tonumber(state, index)); }

bool number_test(lua_State* state, int index) { return lua_isnumber(state, index) != 0; }

const char* string_arg(lua_State* state, int index) {
    return lua_isnil(state, index) ? nullptr : lua_tolstring(state, index, nullptr);
}

bool boolean_arg(lua_State* state, int index) { return lua_toboolean(state, index) != 0; }

void push_number(lua_State* state, double value) { lua_pushnumber(state, value); }
void push_boolean(lua_State* state, bool value) { lua_pushboolean(state, value ? 1 : 0); }

void push_string(lua_State* state, const char* text) {
    if (text) lua_pushstring(state, text);
    else lua_pushnil(state);
}

void begin_package(lua_State* state, std::initializer_list<const char*> usertypes) {
    tolua_open(state);
    for (const char* type : usertypes) tolua_usertype(state, type);
    tolua_module(state, nullptr, 1);
    tolua_beginmodule(state, nullptr);
}

void end_package(lua_State* state) { tolua_endmodule(state); }

void add_function(lua_State* state, const char* name, native_t function) { tolua_function(state, name, function); }

void add_constant(lua_State* state, const char* name, double value) { tolua_constant(state, name, value); }

void add_variable(lua_State* state, const char* name, native_t getter, native_t setter) {
    tolua_variable(state, name, getter, setter);
}

void begin_class(lua_State* state, const char* lua_name, const char* type_name, native_t collector) {
    tolua_cclass(state, lua_name, type_name, "", collector);
    tolua_beginmodule(state, lua_name);
}

void end_class(lua_State* state) { tolua_endmodule(state); }

void* to_usertype(lua_State* state, int index) { return tolua_tousertype(state, index, nullptr); }

void push_usertype(lua_State* state, void* object, const char* type_name, bool owned) {
    tolua_pushusertype(state, object, type_name);
    if (owned) tolua_register_gc(state, lua_gettop(state));
}

void* usertype_of(lua_State* state, int index, const char* type_name) {
    const stack_guard keep(state);
    index = stack_slot(state, index).index;
    if (lua_istable(state, index)) {
        lua_pushstring(state, ".c_instance");
        lua_rawget(state, index);
        index = lua_gettop(state);
    }
    if (!lua_isuserdata(state, index)) return nullptr;
    tolua_Error error{};
    if (!tolua_isusertype(state, index, type_name, 0, &error)) return nullptr;
    return tolua_tousertype(state, index, nullptr);
}

void raise_error(lua_State* state, const char* text) {
    luaL_where(state, 1);
    lua_pushstring(state, text);
    lua_concat(state, 2);
    lua_error(state);
    __builtin_unreachable();
}

void raise_assignment(lua_State* state, int index, const char* expected) {
    const char* given = tolua_typename(state, index);
    lua_pushfstring(state, "%s\n     value is '%s'; '%s' expected.\n", "invalid type in variable assignment.", given,
                    expected);
    lua_error(state);
    __builtin_unreachable();
}

}  // namespace dunvel::lua::bind

// ---- the bit32 and flag32 libraries (engine/lua_bit_libraries.h) ----

namespace dunvel::lua::bit_library_detail {

int32_t to_count(double value) {
    if (std::isnan(value)) return 0;
    const double t = std::trunc(value);
    if (t <= static_cast<double>(INT32_MIN)) return INT32_MIN;
    if (t >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    return static_cast<int32_t>(t);
}

uint32_t bits_at(lua_State* L, int index) { return dunvel::lua::to_bits32(lua_tonumber(L, index)); }

bool all_numbers(lua_State* L, int from, int to) {
    for (int i = from; i <= to; ++i)
        if (!lua_isnumber(L, i)) return false;
    return true;
}

[[noreturn]] int fail(lua_State* L, const char* format, const char* name) {
    lua_settop(L, 0);
    luaL_error(L, format, name);
    __builtin_unreachable();
}

int push_unsigned(lua_State* L, uint32_t value) {
    lua_settop(L, 0);
    lua_pushnumber(L, static_cast<lua_Number>(value));
    return 1;
}
int push_signed(lua_State* L, uint32_t value) {
    lua_settop(L, 0);
    lua_pushnumber(L, static_cast<lua_Number>(static_cast<int32_t>(value)));
    return 1;
}
int push_bool(lua_State* L, bool value) {
    lua_settop(L, 0);
    lua_pushboolean(L, value ? 1 : 0);
    return 1;
}

constexpr const char* kInvalid = "bit32.%s: invalid arguments.";

int bnot(lua_State* L) {
    if (lua_gettop(L) != 1 || !lua_isnumber(L, 1)) fail(L, kInvalid, "bnot");
    return push_signed(L, ~bits_at(L, 1));
}

template <int Op> int fold(lua_State* L) {
    static constexpr const char* names[] = {"band", "bor", "bxor", "btest"};
    const int n = lua_gettop(L);
    if (n < 1 || !all_numbers(L, 1, n)) fail(L, kInvalid, names[Op]);
    uint32_t r = bits_at(L, 1);
    for (int i = 2; i <= n; ++i) {
        const uint32_t v = bits_at(L, i);
        if (Op == 0 || Op == 3) r &= v;
        else if (Op == 1) r |= v;
        else r ^= v;
    }
    return Op == 3 ? push_bool(L, r != 0) : push_unsigned(L, r);
}

uint32_t rotl(uint32_t x, int32_t n) {
    const unsigned k = static_cast<uint32_t>(n) & 31u;
    return k == 0 ? x : (x << k) | (x >> (32 - k));
}
uint32_t shl(uint32_t x, int64_t n) {
    if (n <= -32 || n >= 32) return 0;
    return n >= 0 ? x << n : x >> -n;
}

template <int Op> int shift(lua_State* L) {
    static constexpr const char* names[] = {"lrotate", "rrotate", "lshift", "rshift", "arshift"};
    if (lua_gettop(L) != 2 || !all_numbers(L, 1, 2)) fail(L, kInvalid, names[Op]);
    const uint32_t x = bits_at(L, 1);
    const int64_t n = to_count(lua_tonumber(L, 2));
    switch (Op) {
    case 0: return push_unsigned(L, rotl(x, static_cast<int32_t>(n)));
    case 1: return push_unsigned(L, rotl(x, static_cast<int32_t>(-n)));
    case 2: return push_unsigned(L, shl(x, n));
    case 3: return push_unsigned(L, shl(x, -n));
    default:
        if (n >= 32) return push_unsigned(L, (x & 0x80000000u) ? 0xFFFFFFFFu : 0u);
        if (n <= -32) return push_unsigned(L, 0);
        if (n >= 0) return push_unsigned(L, static_cast<uint32_t>(static_cast<int32_t>(x) >> n));
        return push_unsigned(L, x << -n);
    }
}

// The mask of a bit field after the range checks; raises their errors.
uint32_t field_mask(lua_State* L, const char* name, uint32_t field, uint32_t width) {
    if (field >= 32) {
        lua_settop(L, 0);
        luaL_error(L, "bit32.%s: out of range. field >= 32", name);
    }
    if (field + width - 1u >= 32u) {
        lua_settop(L, 0);
        luaL_error(L, "bit32.%s: out of range. (field + width) >= 32", name);
    }
    return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u;
}

int extract(lua_State* L) {
    const int n = lua_gettop(L);
    if (n < 2 || n > 3 || !all_numbers(L, 1, n)) fail(L, kInvalid, "extract");
    const uint32_t x = bits_at(L, 1), field = bits_at(L, 2), width = n == 3 ? bits_at(L, 3) : 1u;
    const uint32_t mask = field_mask(L, "extract", field, width);
    return push_signed(L, (x >> field) & mask);
}

int replace(lua_State* L) {
    const int n = lua_gettop(L);
    if (n < 3 || n > 4 || !all_numbers(L, 1, n)) fail(L, kInvalid, "replace");
    const uint32_t x = bits_at(L, 1), v = bits_at(L, 2), field = bits_at(L, 3), width = n == 4 ? bits_at(L, 4) : 1u;
    const uint32_t m = field_mask(L, "replace", field, width) << field;
    return push_signed(L, ((v << field) & m) | (x & ~m));
}

// flag32: Op 0 up, 1 down, 2 set, 3 test.
template <int Op> int flags(lua_State* L) {
    static constexpr const char* names[] = {"up", "down", "set", "test"};
    const int n = lua_gettop(L);
    const int first = Op == 2 ? 3 : 2;
    if (n < first || !lua_isnumber(L, 1) || !all_numbers(L, first + 1, n))
        fail(L, "flag32.%s: invalid arguments.", names[Op]);
    const uint32_t value = bits_at(L, 1);
    uint32_t mask = 0;
    for (int i = first; i <= n; ++i) mask |= bits_at(L, i);
    switch (Op) {
    case 0: return push_signed(L, value | mask);
    case 1: return push_signed(L, value & ~mask);
    case 2: return push_signed(L, lua_toboolean(L, 2) ? value | mask : value & ~mask);
    default: return push_bool(L, (value & mask) != 0);
    }
}

void set_table(lua_State* L, const char* name, const luaL_Reg* functions) {
    lua_newtable(L);
    for (const luaL_Reg* f = functions; f->name; ++f) {
        lua_pushcfunction(L, f->func);
        lua_setfield(L, -2, f->name);
    }
    lua_setglobal(L, name);
}

}  // namespace dunvel::lua::bit_library_detail

namespace dunvel::lua {

uint32_t to_bits32(double value) {
    if (std::isnan(value) || std::isinf(value)) return 0;
    double r = std::fmod(std::trunc(value), 4294967296.0);
    if (r < 0) r += 4294967296.0;
    return static_cast<uint32_t>(r);
}

void open_bit_libraries(lua_State* L) {
    namespace d = bit_library_detail;
    static const luaL_Reg bit32[] = {{"bnot", &d::bnot},          {"band", &d::fold<0>},      {"bor", &d::fold<1>},
                                     {"bxor", &d::fold<2>},       {"lrotate", &d::shift<0>},  {"rrotate", &d::shift<1>},
                                     {"lshift", &d::shift<2>},    {"rshift", &d::shift<3>},   {"arshift", &d::shift<4>},
                                     {"extract", &d::extract},    {"replace", &d::replace},   {"btest", &d::fold<3>},
                                     {nullptr, nullptr}};
    static const luaL_Reg flag32[] = {
        {"up", &d::flags<0>}, {"down", &d::flags<1>}, {"set", &d::flags<2>}, {"test", &d::flags<3>}, {nullptr, nullptr}};
    d::set_table(L, "bit32", bit32);
    d::set_table(L, "flag32", flag32);
}

}  // namespace dunvel::lua

// ---- the global helpers (engine/lua_global_helpers.h) ----

namespace dunvel::lua {

namespace global_helper_detail {

std::shared_ptr<INPUTTEXTINFO>& pending_input() {
    static std::shared_ptr<INPUTTEXTINFO> pending;
    return pending;
}

std::string text_at(lua_State* L, int index) {
    size_t length = 0;
    const char* text = lua_type(L, index) == LUA_TSTRING || lua_type(L, index) == LUA_TNUMBER
                           ? lua_tolstring(L, index, &length)
                           : nullptr;
    return text ? std::string(text, length) : std::string();
}

// Lists the entries the pattern finds in the program's folder; `folders`
// keeps folders instead of files. Hidden entries are never listed.
int find_entries(lua_State* L, bool folders) {
    const int n = lua_gettop(L);
    const std::string pattern = n > 0 ? text_at(L, n) : std::string("*");
    lua_newtable(L);
    const std::u16string wide = dunvel::to_wide(dunvel::string_t(MakePathA(0, pattern.c_str())));
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(wide.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return 1;
    int key = 0;
    do {
        if (data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) continue;
        const bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (folder != folders) continue;
        const std::u16string_view name = data.cFileName;
        if (name == u"." || name == u"..") continue;
        const std::string engine_name = dunvel::to_engine(name).str();
        lua_pushlstring(L, engine_name.data(), engine_name.size());
        lua_rawseti(L, -2, ++key);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return 1;
}

int find_file(lua_State* L) { return find_entries(L, false); }
int find_dir(lua_State* L) { return find_entries(L, true); }

int input_text(lua_State* L) {
    std::string prompt = text_at(L, 1);
    std::string text = text_at(L, 2);
    // Keys typed before the request must not land in the dialog or be read
    // as presses once it closes.
    MSG msg;
    while (PeekMessageA(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
    }
    input_services::devices().RefreshKeyState();
    pending_input() = RequestTextInput(std::move(prompt), std::move(text));
    return 0;
}

int inputed_text(lua_State* L) {
    const std::shared_ptr<INPUTTEXTINFO> request = std::move(pending_input());
    if (!request) {
        lua_pushnumber(L, -2);
        return 1;
    }
    lua_pushnumber(L, request->accepted ? 1 : 0);
    lua_pushlstring(L, request->text.data(), request->text.size());
    return 2;
}

int argc(lua_State* L) {
    lua_pushnumber(L, lua_gettop(L));
    return 1;
}

int argv(lua_State* L) {
    const int count = lua_gettop(L) - 1;
    if (count < 0 || !lua_isnumber(L, 1)) {
        lua_pushnil(L);
        return 1;
    }
    const double n = std::trunc(lua_tonumber(L, 1));
    if (!(std::fabs(n) >= 1 && std::fabs(n) <= count)) {
        lua_pushnil(L);
        return 1;
    }
    const int i = static_cast<int>(n);
    lua_pushvalue(L, i > 0 ? 1 + i : 1 + count + 1 + i);
    return 1;
}

int reduce(lua_State* L) {
    const int top = lua_gettop(L);
    if (top == 0) return luaL_error(L, "There is nothing in the arguments.");
    const int count = top - 1;
    const double n = std::trunc(lua_tonumber(L, 1));
    if (std::isnan(n) || std::fabs(n) >= count) return 0;
    const int k = static_cast<int>(n);
    if (k >= 0) return count - k;  // the last count - k values
    lua_settop(L, top + k);       // drop the last -k values
    return count + k;
}

int nil_coalescing(lua_State* L) {
    const int top = lua_gettop(L);
    for (int i = 1; i <= top; ++i)
        if (!lua_isnil(L, i)) {
            lua_pushvalue(L, i);
            return 1;
        }
    return luaL_error(L, "There is no non-nil arguments.");
}

int remove_no_print(lua_State* L) {
    const std::string cleaned = remove_no_print_char(text_at(L, 1), lua_toboolean(L, 2) != 0);
    lua_pushlstring(L, cleaned.data(), cleaned.size());
    return 1;
}

// Op 0 finite, 1 infinite, 2 NaN.
template <int Op> int number_class(lua_State* L) {
    bool answer = false;
    if (lua_isnumber(L, 1)) {
        const double x = lua_tonumber(L, 1);
        answer = Op == 0 ? std::isfinite(x) : Op == 1 ? std::isinf(x) : std::isnan(x);
    }
    lua_pushboolean(L, answer ? 1 : 0);
    return 1;
}

}  // namespace global_helper_detail

std::string remove_no_print_char(std::string_view text, bool strip) {
    const std::u16string wide = dunvel::to_wide(dunvel::string_t(text));
    const std::u16string clean = StripControlChars(wide.data(), static_cast<int>(wide.size()));
    size_t from = 0;
    if (strip) {
        // The leading signs: each "*", "@", "+" or "!" alone, or "&" with one
        // more character (not a line end: LF, CR, U+2028, U+2029), taking an
        // optional "+" or "-" before that character when one follows.
        const auto character_at = [&](size_t i) {
            return i < clean.size() && clean[i] != u'\n' && clean[i] != u'\r' && clean[i] != u'\u2028' &&
                   clean[i] != u'\u2029';
        };
        while (from < clean.size()) {
            const char16_t c = clean[from];
            if (c == u'*' || c == u'@' || c == u'+' || c == u'!') {
                from += 1;
            } else if (c != u'&') {
                break;
            } else if (const bool sign = character_at(from + 1) && (clean[from + 1] == u'+' || clean[from + 1] == u'-');
                       sign && character_at(from + 2)) {
                from += 3;
            } else if (character_at(from + 1)) {
                from += 2;
            } else {
                break;
            }
        }
    }
    // Every tag: letters and digits (ASCII) in square or curly brackets.
    const auto tag_letter = [](char16_t c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    };
    std::u16string kept;
    kept.reserve(clean.size() - from);
    for (size_t i = from; i < clean.size(); ++i) {
        const char16_t open = clean[i];
        if (open == u'[' || open == u'{') {
            size_t end = i + 1;
            while (end < clean.size() && tag_letter(clean[end])) ++end;
            if (end < clean.size() && clean[end] == (open == u'[' ? u']' : u'}')) {
                i = end;
                continue;
            }
        }
        kept.push_back(open);
    }
    return dunvel::to_engine(kept).str();
}

void reset_pending_text_input() { global_helper_detail::pending_input().reset(); }

void RegisterGlobalHelpers(lua_State* L) {
    namespace d = global_helper_detail;
    static const luaL_Reg helpers[] = {{"_find_file", &d::find_file},
                                       {"_find_dir", &d::find_dir},
                                       {"_input_text", &d::input_text},
                                       {"_inputed_text", &d::inputed_text},
                                       {"_argc", &d::argc},
                                       {"_argv", &d::argv},
                                       {"_reduce", &d::reduce},
                                       {"_nil_coalescing", &d::nil_coalescing},
                                       {"_remove_no_print_char", &d::remove_no_print},
                                       {"IsFinite", &d::number_class<0>},
                                       {"IsInfinite", &d::number_class<1>},
                                       {"IsNaN", &d::number_class<2>}};
    for (const luaL_Reg& helper : helpers) {
        lua_pushcfunction(L, helper.func);
        lua_setglobal(L, helper.name);
    }
}

}  // namespace dunvel::lua
