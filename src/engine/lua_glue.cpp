/*
 * Wraps the Lua and tolua++ APIs for native code: it opens states, runs calls, carries shared
 * native objects as userdata, writes call stack reports and checks the arguments of bound
 * functions. call_t::call and protected_call enter scripts under a budgeted_call, which keeps a
 * shared depth and start time. The count hook set by open_state reads both and raises an error in
 * a call that runs too long or when the program is asked to end. The value dump behind the reports
 * keeps a per-thread list of open tables so that cycles end. In the bind part, read_arguments
 * tries a quick conversion first and leaves error reports to check_arguments.
 */
#include "engine/lua_glue.h"

#include "engine/hook_slot.h"
#include "engine/log.h"
#include "engine/path.h"
#include "engine/script_budget.h"
#include "engine/script_services.h"
#include "engine/system.h"
#include "platform/win32/float_control.h"

#include <lua.hpp>
#include <tolua++.h>

#include <cstdio>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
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
    // Type and size are tested before the metatable is looked at. The raw read of "__gc" runs no
    // metamethod, and the release function found there marks the userdata as one made by push.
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
// Nesting depth of script entries; at 0 the hook does nothing.
int g_call_depth = 0;
std::chrono::steady_clock::time_point g_call_started;
// Seconds into the running call at which the close check is asked next.
double g_next_close_check = 0.0;
// Why the running call is being stopped; empty while it may go on.
char g_stop_reason[96] = "";

void budget_hook(lua_State* state, lua_Debug*);

// Counts one entry into the scripts from native code; the outermost starts
// the clock and lets the state's hook fire at its usual pace again.
class budgeted_call : noncopyable {
public:
    explicit budgeted_call(lua_State* state) {
        // A nested entry keeps the outer clock, so a script that goes through native code back
        // into scripts gains no fresh budget. The depth is raised in both cases because the
        // destructor lowers it in both.
        if (g_call_depth++ != 0) return;
        g_call_started = std::chrono::steady_clock::now();
        g_next_close_check = kCloseGraceSeconds;
        g_stop_reason[0] = '\0';
        // A stopped call leaves the hook firing at each instruction; this puts the normal count
        // back. A hook set by other code is left as it is.
        if (state && lua_gethook(state) == &budget_hook && lua_gethookcount(state) != kHookInstructions)
            lua_sethook(state, &budget_hook, LUA_MASKCOUNT, kHookInstructions);
    }
    ~budgeted_call() { --g_call_depth; }
};

void budget_hook(lua_State* state, lua_Debug*) {
    // Without a counted entry no clock has been started, so there is nothing to measure against.
    if (g_call_depth == 0) return;
    // Once a reason is set the clock is no longer read, and the same text is raised again each
    // time.
    if (g_stop_reason[0] == '\0') {
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - g_call_started).count();
        const double budget = g_call_budget.load(std::memory_order_relaxed);
        if (elapsed > budget) {
            std::snprintf(g_stop_reason, sizeof g_stop_reason,
                          "the script ran longer than %g seconds and was stopped", budget);
        } else if (elapsed >= g_next_close_check) {
            // Counted from the present moment and set before the check runs, so the check is asked
            // at most once per grace period, even after a long gap between hooks.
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
    // Inside a hook, level 0 is the interrupted function itself, so the message starts with the
    // script position that was running.
    luaL_where(state, 0);
    lua_pushstring(state, g_stop_reason);
    lua_concat(state, 2);
    lua_error(state);
}

}  // namespace

// Returns the former budget, so a caller can put it back afterwards.
double set_call_budget(double seconds) { return g_call_budget.exchange(seconds); }
close_check_t set_close_check(close_check_t check) { return g_close_check.set(check); }

stack_slot::stack_slot(lua_State* state, int index) : state(state), index(index) {
    // Turns a relative index into an absolute one that stays right while values are pushed: with
    // five values, -1 becomes 5. LUA_REGISTRYINDEX and the pseudo-indices below it are kept.
    if (index < 0 && index > LUA_REGISTRYINDEX) this->index = lua_gettop(state) + index + 1;
}

// Remembers the height at construction; the destructor cuts the stack back to it on leaving the
// scope. A null state is allowed and does nothing.
stack_guard::stack_guard(lua_State* state) : state(state), top(state ? lua_gettop(state) : 0) {}

stack_guard::~stack_guard() {
    if (state) lua_settop(state, top);
}

// Must be made before the function and its arguments are pushed, as the height taken here is what
// call later counts from. A base of -1 marks an object without a state or one already used.
call_t::call_t(lua_State* state) : state(state), base(state ? lua_gettop(state) : -1) {}

call_result_t call_t::call(bool allow_missing) {
    // With allow_missing, a nil in the function slot isn't an error: its arguments are dropped and
    // the result reports success with no values.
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
    // Marks the object as used before anything runs, so a second call stops at the test above.
    base = -1;

    // The caller may have popped below the base; the function slot must be
    // right above it, so a nil that fails the call cleanly goes there.
    if (called >= lua_gettop(L)) {
        lua_settop(L, called);
        lua_pushnil(L);
    }
    // The handler needs one more slot. When there is no room the call fails, and what lies above
    // the base is counted as its result.
    if (!lua_checkstack(L, 1)) return {L, called, lua_gettop(L) - called, false};

    int handler_index = 0;
    script::script_host_t* host = script::script_host();
    if (script::native_function_t handler = host ? host->error_handler() : nullptr) {
        lua_pushcclosure(L, handler, 0);
        handler_index = called + 1;
        // lua_pcall wants the handler below the function. With base 3 and two arguments, the
        // handler lands at 4, the function at 5 and the top at 7, so the argument count below is 7
        // - 5 = 2.
        lua_insert(L, handler_index);
    }
    const int function = handler_index ? called + 2 : called + 1;
    const int arguments = lua_gettop(L) - function;

    unsigned int previous = 0;
    unsigned int ignored = 0;
    // A mask of 0 only reads the control word. Scripts then run at 53-bit precision, that of a
    // double, and afterwards just the precision bits are put back, so other changes to the word
    // survive.
    const bool restore = _controlfp_s(&previous, 0, 0) == 0;
    _controlfp_s(&ignored, _PC_53, _MCW_PC);
    int status;
    {
        // The inner block ends the budgeted entry as soon as lua_pcall returns.
        const budgeted_call budget(L);
        status = lua_pcall(L, arguments, LUA_MULTRET, handler_index);
    }
    if (restore) _controlfp_s(&ignored, previous & _MCW_PC, _MCW_PC);

    // Taken out before counting, so that the results start right above the base. After an error
    // the count covers the one message.
    if (handler_index) lua_remove(L, handler_index);
    return {L, called, lua_gettop(L) - called, status == 0};
}

void push(full_userdata_t& object, lua_State* state) {
    // The object must already be owned by a shared_ptr, or shared_from_this fails. This happens
    // before the stack is touched.
    held_t self = object.shared_from_this();
    const int top = lua_gettop(state);
    void* block = lua_newuserdata(state, sizeof(held_t));
    if (!block) {
        lua_settop(state, top);
        lua_pushnil(state);
        return;
    }
    // The userdata holds a reference of its own, which keeps the object alive for the script. It
    // is built before the metatable is attached, so the release function finds a finished pointer.
    new (block) held_t(std::move(self));
    const int userdata = lua_gettop(state);

    // The metatable is stored in the registry under the type's name, so members are registered for
    // the first object of a type in a state and later objects reuse the table.
    if (luaL_newmetatable(state, typeid(object).name())) {
        const int metatable = lua_gettop(state);
        lua_pushvalue(state, metatable);
        lua_setfield(state, metatable, "__index");
        lua_pushcfunction(state, &release_userdata);
        lua_setfield(state, metatable, "__gc");
        // Places the member table at metatable + 1, where register_members is told to look; it is
        // the metatable itself. The lua_settop after it removes whatever the registration left
        // behind.
        lua_getfield(state, metatable, "__index");
        object.register_members(state, metatable + 1, metatable, userdata);
        lua_settop(state, metatable);
    }
    // Pops the metatable and leaves the userdata as the one value added to the stack.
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
    // The address of this static is the mark, and its value doesn't matter. Anything else found
    // under the name counts as not done.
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
        // The mark is set before the registration runs, so a request for the same name from inside
        // it doesn't start it again.
        lua_pushstring(state, name);
        lua_pushlightuserdata(state, mark);
        lua_rawset(state, LUA_GLOBALSINDEX);
        registration(state);
    }
    lua_settop(state, top);
}

// Keeps a copy alive for callers that need a plain pointer: it holds until 32 more non-empty texts
// have gone through and its slot is reused. Empty text uses no slot.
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

// Lists the chunk sources of the active functions, innermost first, leaving out C functions. The
// same source appears once per active level.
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

// Tests the actual type, so the text "5" is not a number here, while bind::number_test accepts it.
bool is_number(lua_State* state, int index) { return lua_type(state, index) == LUA_TNUMBER; }

void set_top(lua_State* state, int top) { lua_settop(state, top); }

void clear_global(lua_State* state, const char* name) {
    lua_pushnil(state);
    lua_setglobal(state, name);
}

// A missing or nil argument gives the fallback; another value that can't be read as a number
// raises a Lua error.
int64_t opt_integer(lua_State* state, int index, int64_t fallback) {
    return static_cast<int64_t>(luaL_optinteger(state, index, static_cast<lua_Integer>(fallback)));
}

void new_table(lua_State* state) { lua_newtable(state); }

void raw_set_index(lua_State* state, int index, int n) { lua_rawseti(state, index, n); }

}  // namespace dunvel::lua

namespace dunvel::lua {

FpuPrecisionGuard::FpuPrecisionGuard() {
    unsigned int ignored = 0;
    // The destructor restores the precision only if the old word was read and the new setting took
    // effect.
    restore_ = _controlfp_s(&previous_, 0, 0) == 0 && _controlfp_s(&ignored, _PC_53, _MCW_PC) == 0;
}

FpuPrecisionGuard::~FpuPrecisionGuard() {
    unsigned int ignored = 0;
    if (restore_) _controlfp_s(&ignored, previous_ & _MCW_PC, _MCW_PC);
}

lua_State* open_state() {
    // Null when the state can't be allocated, which is passed on to the caller.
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
    // Values other than tables have length 0 here, although lua_objlen would also measure strings
    // and userdata.
    return lua_type(state, index) == LUA_TTABLE ? static_cast<size_t>(lua_objlen(state, index)) : 0;
}
void raw_get_index(lua_State* state, int index, int n) { lua_rawgeti(state, index, n); }
bool is_function(lua_State* state, int index) { return lua_isfunction(state, index) != 0; }
// Lua's truth rule: the number 0 and an empty text are true, while nil, false and a missing value
// are false.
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

// Counts against the call budget like call_t::call, but leaves the precision alone and adds no
// handler; handler is a stack index, 0 for none.
int protected_call(lua_State* state, int arguments, int results, int handler) {
    const budgeted_call budget(state);
    return lua_pcall(state, arguments, results, handler);
}

// Runs as the handler of a protected call, while the failing functions are still on the stack, so
// their frames can be listed. The report takes the place of the original message.
int LuaMessageHandler(lua_State* state) {
    std::string text = BuildLuaCallStack(state, nullptr);
    lua_settop(state, 0);
    lua_pushlstring(state, text.data(), text.size());
    return 1;
}

// The message is read from the top of state and left there, while the frames come from other when
// it is given. A failed coroutine needs this split, since its message has been moved to the thread
// that resumed it.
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

// Lua gives its internal temporaries names starting with "(" and the upvalues of C functions empty
// names; those are left out, as are names starting with "_".
bool shown_name(const char* name) { return name && name[0] != '\0' && name[0] != '(' && name[0] != '_'; }

// A drive letter with a colon or a leading slash of either kind makes a path absolute. An empty
// path counts as relative.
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
        // Tail-call entries hold no details. C functions are skipped until a first frame is
        // written, which drops the error function and the like at the top; those further out are
        // listed.
        if (kind == "tail" || (!written && kind == "C")) {
            lua_settop(state, top);
            continue;
        }
        if (written) out += "\r\n";
        written = true;
        // Lua puts "@" before the name of a chunk loaded from a file. Other chunks are shown by
        // their short description in quotes.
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
        // Lua reports -1 when no line is known, as for C functions.
        if (ar.currentline != -1) out += "(" + std::to_string(ar.currentline) + ")";
        out += ":";
        if (ar.name && ar.name[0]) {
            out += " ";
            out += ar.name;
            out += "()";
        }
        if (ar.nups > 0 && lua_isfunction(state, function)) {
            for (int n = 1; n <= ar.nups; ++n) {
                // A successful call pushes the upvalue, so each round pops one value after writing
                // it. The loop over the locals below works the same way and ends at the first null
                // name.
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
        // Also removes the function that the "f" option of lua_getinfo pushed.
        lua_settop(state, top);
    }
    lua_settop(state, top);
}

// expand applies to this value and expand_nested to what it contains, which gets expand_nested for
// both flags. With true and false, a table shows its own entries but inner tables as addresses;
// with true twice the whole tree is written.
void DumpLuaValue(std::string& out, bool expand, bool expand_nested, int index, lua_State* state) {
    const FpuPrecisionGuard precision;
    if (!lua_checkstack(state, 4)) {
        out += "unknown";
        return;
    }
    // Values are pushed below before index is used again, so it has to be absolute.
    if (index < 0 && index > LUA_REGISTRYINDEX) index = lua_gettop(state) + index + 1;
    switch (lua_type(state, index)) {
    case LUA_TNONE: out += "none"; return;
    case LUA_TNIL: out += "nil"; return;
    case LUA_TBOOLEAN: out += lua_toboolean(state, index) ? "true" : "false"; return;
    case LUA_TNUMBER: {
        char text[40];
        // %g keeps six significant digits: 1234567 is written as 1.23457e+06.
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
        // A table met again inside itself is written as its address, which ends the recursion. One
        // that merely appears twice side by side is expanded both times, since it leaves the list
        // when finished.
        const bool cycle = std::find(g_expanding.begin(), g_expanding.end(), table) != g_expanding.end();
        if (!expand || cycle) {
            out += "{" + address(table) + "}";
            return;
        }
        g_expanding.push_back(table);
        out += "{";
        const int length = static_cast<int>(lua_objlen(state, index));
        // The sequence comes first without keys, the remaining entries after it as key=value: a
        // table with 10, 20 and x = 1 gives {10,20, "x"=1}.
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
                // The cast comparison lets a key such as 1.5 through to the output. Only the value
                // is popped, because lua_next needs the key to go on.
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
        // Must match the push_back above, or a later occurrence of the table would pass for a
        // cycle.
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
                // Protected, so that a failing __tostring can't break off the report; its error
                // message is not written.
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
            // Two values are left on each path: the metatable, and above it the call's result, its
            // error or a field that isn't a function.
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
        // The second byte of a double-byte character can have the value of a backslash, so the
        // pair is copied without testing that byte.
        if (IsDBCSLeadByteEx(CP_THREAD_ACP, c) && i + 1 < text.size()) {
            out += text[i];
            out += text[++i];
        } else if (c == '/') {
            out += '\\';
            // A slash directly followed by a backslash counts as one separator: "a/\b" becomes
            // "a\b". Two forward slashes give two backslashes.
            if (i + 1 < text.size() && text[i + 1] == '\\') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Writes its arguments on one line with tabs between them. The pieces go through WideLogText, so
// LogEnabled has no effect on them.
int LuaPrint(lua_State* state) {
    const FpuPrecisionGuard precision;
    const int count = lua_gettop(state);
    for (int i = 1; i <= count; ++i) {
        if (i > 1) WideLogText("\t");
        if (!lua_checkstack(state, 2)) break;
        // Looked up anew for each value, so a script's own replacement of tostring is used.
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

// Tells the states apart from the outside, for the test before a resume and for its error text.
const char* coroutine_status(lua_State* state, lua_State* co) {
    if (state == co) return "running";
    switch (lua_status(co)) {
    case LUA_YIELD: return "suspended";
    case 0: {
        lua_Debug ar;
        // Status 0 covers three cases. An active frame means the coroutine has itself resumed
        // another; no frame and an empty stack mean it has finished; otherwise its function is
        // still waiting to start.
        if (lua_getstack(co, 0, &ar) > 0) return "normal";
        if (lua_gettop(co) == 0) return "dead";
        return "suspended";
    }
    default: return "dead";
    }
}

}  // namespace

// Resumes like coroutine.resume, returning true and the results or false and a text, but the text
// of a failed run carries the coroutine's call stack.
int LuaCoroutineResume(lua_State* state) {
    lua_State* co = lua_tothread(state, 1);
    luaL_argcheck(state, co, 1, "coroutine expected");
    const int arguments = lua_gettop(state) - 1;
    // Taken before the arguments are moved over, because the status depends on whether the
    // coroutine's stack is empty.
    const char* status = coroutine_status(state, co);
    if (!lua_checkstack(co, arguments)) return luaL_error(state, "too many arguments to resume");
    if (std::string_view(status) != "suspended") {
        lua_pushboolean(state, 0);
        lua_pushfstring(state, "cannot resume %s coroutine", status);
        return 2;
    }
    lua_xmove(state, co, arguments);
    // Carries the count of nested C calls over to the coroutine, so Lua's limit on nesting also
    // holds across resumes.
    lua_setlevel(state, co);
    const int result = lua_resume(co, arguments);
    if (result == 0 || result == LUA_YIELD) {
        const int results = lua_gettop(co);
        // One slot more than the results, for the leading true.
        if (!lua_checkstack(state, results + 1)) return luaL_error(state, "too many results to resume");
        lua_pushboolean(state, 1);
        lua_xmove(co, state, results);
        return results + 1;
    }
    // A failed coroutine's stack isn't unwound, so its frames can still be read once the message
    // has been moved here.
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

// nil passes for a string or boolean but not for a number. Lua's conversions count: a numeric text
// passes as a number and a number as a string.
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
    // Surplus arguments are refused too: with two expected and three given, the report names
    // argument #3.
    if (lua_gettop(state) > count) raise(state, lua_name, count + 1, "[no object]");
}

namespace {

// The common case, each argument tested and converted with as few calls into
// the library as its type allows; false sends the arguments to the full test.
// (A number given to a text argument is turned into a text in place, as
// string_arg does.)
bool read_plain_arguments(lua_State* state, const arg_t* types, int count, arg_value_t* values) {
    // A wrong count goes to the full test, which knows how to report it.
    if (lua_gettop(state) != count) return false;
    for (int i = 0; i < count; ++i) {
        const int index = i + 1;
        switch (types[i]) {
        case arg_t::number:
            // Anything but a number or a numeric text converts to 0.
            values[i].number = static_cast<double>(lua_tonumber(state, index));
            // lua_tonumber also answers 0 for a value it can't convert, so the second call is
            // needed just for a zero.
            if (values[i].number == 0 && !lua_isnumber(state, index)) return false;
            break;
        case arg_t::string:
            // The pointer belongs to Lua and holds while the argument stays on the stack. nil
            // gives a null pointer and is accepted.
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
    // On false some values may already be filled in; the loop below writes them afresh.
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

// A null text becomes nil, the reverse of string_arg.
void push_string(lua_State* state, const char* text) {
    if (text) lua_pushstring(state, text);
    else lua_pushnil(state);
}

// Sets up tolua++, makes the type names known and opens the global module. What the add functions
// register goes into the module open at that moment, and end_package must close this one.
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

// The class has no base. Its table stays open until end_class, so functions added in between
// become its members.
void begin_class(lua_State* state, const char* lua_name, const char* type_name, native_t collector) {
    tolua_cclass(state, lua_name, type_name, "", collector);
    tolua_beginmodule(state, lua_name);
}

void end_class(lua_State* state) { tolua_endmodule(state); }

void* to_usertype(lua_State* state, int index) { return tolua_tousertype(state, index, nullptr); }

void push_usertype(lua_State* state, void* object, const char* type_name, bool owned) {
    tolua_pushusertype(state, object, type_name);
    // Puts the object under Lua's garbage collection, so tolua++ disposes of it once scripts no
    // longer refer to it.
    if (owned) tolua_register_gc(state, lua_gettop(state));
}

// Returns null for a value of the wrong type instead of raising an error. The guard removes what
// the lookup pushes, whichever return is taken.
void* usertype_of(lua_State* state, int index, const char* type_name) {
    const stack_guard keep(state);
    index = stack_slot(state, index).index;
    // An object may come wrapped in a table that keeps the native one under ".c_instance"; the raw
    // read avoids metamethods, and the fetched value is then tested in the table's place.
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
    // Level 1 is the function that called the running C function, so the message starts with the
    // position in the script. raise and raise_assignment send their reports without one.
    luaL_where(state, 1);
    lua_pushstring(state, text);
    lua_concat(state, 2);
    lua_error(state);
    __builtin_unreachable();
}

// The counterpart of raise for variable setters: it names the type found at index and the one
// expected.
void raise_assignment(lua_State* state, int index, const char* expected) {
    const char* given = tolua_typename(state, index);
    lua_pushfstring(state, "%s\n     value is '%s'; '%s' expected.\n", "invalid type in variable assignment.", given,
                    expected);
    lua_error(state);
    __builtin_unreachable();
}

}  // namespace dunvel::lua::bind
