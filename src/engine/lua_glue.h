// Small utilities through which engine code calls script functions and hands
// engine objects to scripts:
//   - stack_slot and stack_guard: stable stack positions and a scope that puts
//     the stack top back;
//   - call_t: a protected call of a pushed function with the script host's
//     error handler, at 53-bit floating-point precision;
//   - full_userdata_t and push: engine objects handed to scripts as full
//     userdata that own a shared_ptr, with one metatable per type whose members
//     are registered once per script state;
//   - run_once: one-time registration per script state;
//   - ring_text: keeps short-lived texts alive for callers that need a plain
//     character pointer;
//   - push_global, set_global, collect_garbage and script_sources: the few
//     other touches of a script state that code outside the engine needs, so
//     that only this glue speaks the script library's own interface;
//   - the script host's side of the library (states, chunks, protected calls,
//     the message handler, "print", "coroutine_resume" and the call-stack
//     text) and the script API's binding layer (argument tests and their
//     report, conversions, registration through the binding runtime).
// Script calls run on the main thread; ring_text may be called from any thread.
#pragma once

#include "engine/noncopyable.h"
#include "engine/string.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct lua_State;

namespace dunvel::lua {

// A stack position that stays put while the stack grows: a relative index
// (-1 .. -9999) becomes absolute; positive indices and pseudo-indices stay.
struct stack_slot {
    stack_slot(lua_State* state, int index);

    lua_State* state;
    int index;
};

// Puts the stack top back to where it was at construction.
class stack_guard : noncopyable {
public:
    explicit stack_guard(lua_State* state);
    ~stack_guard();

    lua_State* state;
    int top;
};

// What a call left: `count` values above `base`. They stay on the stack until
// the caller drops them (usually through a stack_guard made before the call).
struct call_result_t {
    lua_State* state;
    int base;
    int count;
    bool ok;
};

// A protected call. Construct it, push the function and its arguments, then
// call once. Without a state (no script host) or after the call, calling does
// nothing and reports failure.
class call_t : noncopyable {
public:
    explicit call_t(lua_State* state);
    virtual ~call_t() = default;

    // With `allow_missing`, a nil in place of the function is dropped and
    // counts as a successful call without results.
    virtual call_result_t call(bool allow_missing);
    virtual call_result_t call();

    lua_State* state;
    int base;  // stack top when prepared; -1 once called
};

// Base of engine objects that scripts hold. Objects must be owned by a
// shared_ptr before they are pushed.
class full_userdata_t : public std::enable_shared_from_this<full_userdata_t>, noncopyable {
public:
    // Called once per script state for the first object of a type: fills the
    // member table (which is also the metatable); `userdata` is the absolute
    // index of the userdata being pushed.
    virtual void register_members(lua_State* state, int members, int metatable, int userdata) = 0;
    virtual ~full_userdata_t() = default;
};

// Pushes the object as a full userdata holding one shared reference to it.
// Throws std::bad_weak_ptr when the object is not (or no longer) owned.
void push(full_userdata_t& object, lua_State* state);

// The metatable's __gc: releases the reference held by the userdata.
int release_userdata(lua_State* state);

// Calls `registration` unless it has already run for global `name` of this
// state; the stack top is kept.
void run_once(lua_State* state, const char* name, void (*registration)(lua_State*));

// Keeps `text` alive for the next 31 calls and returns its characters; an
// empty text gives "" and keeps nothing.
const char* ring_text(string_t text);

// Pushes the value of global `name` (nil when there is none; a globals table
// with a metatable may run it).
void push_global(lua_State* state, const char* name);
// Pops the top value into global `name`.
void set_global(lua_State* state, const char* name);
// Sets global `name` to nil.
void clear_global(lua_State* state, const char* name);
// Runs a full garbage collection cycle.
void collect_garbage(lua_State* state);
// The value at stack `index` as an integer (0 when it is not a number).
[[nodiscard]] int64_t to_integer(lua_State* state, int index);
// Whether the value at stack `index` is a number (a text holding one is not).
[[nodiscard]] bool is_number(lua_State* state, int index);
// The optional integer argument at `index` as Lua 5.1's reader takes it:
// `fallback` for none or nil, a number or numeric text truncated; any other
// value raises the reader's argument error in the calling script.
[[nodiscard]] int64_t opt_integer(lua_State* state, int index, int64_t fallback);
// Pushes a new empty table.
void new_table(lua_State* state);
// Pops the top value into element `n` of the table at `index`, without metamethods.
void raw_set_index(lua_State* state, int index, int n);
// Drops every value above stack position `top`.
void set_top(lua_State* state, int top);
// The chunk names ("@scripts/floor.lua") of the script functions on the call
// stack, innermost first; native functions are left out.
std::vector<std::string> script_sources(lua_State* state);

}  // namespace dunvel::lua

// ---- The script host's side of the script library ----
//
// The host (script/host/LuaScript.h) owns one state and reaches it only through
// these: making and closing the state, loading and calling chunks with a
// message handler, reading and pushing the few value kinds that cross, and
// the native functions the host installs (the message handler, "print" and
// "coroutine_resume") with the call-stack text they write.
namespace dunvel::lua {

// The type codes of values crossing the host's calls.
inline constexpr int type_none = -1;
inline constexpr int type_nil = 0;
inline constexpr int type_boolean = 1;
inline constexpr int type_number = 3;
inline constexpr int type_string = 4;
inline constexpr int type_table = 5;

// Status codes of loads and protected calls.
inline constexpr int status_ok = 0;
inline constexpr int status_runtime = 2;
inline constexpr int status_syntax = 3;
inline constexpr int status_memory = 4;
inline constexpr int status_file = 6;

// Sets the processor's floating-point precision to 53 bits for its scope and
// puts the previous precision back when that setting succeeded.
class FpuPrecisionGuard : noncopyable {
public:
    FpuPrecisionGuard();
    ~FpuPrecisionGuard();

private:
    unsigned int previous_ = 0;
    bool restore_ = false;
};

using native_t = int (*)(lua_State*);

// A new state with the standard libraries open; null when none can be made.
[[nodiscard]] lua_State* open_state();
void close_state(lua_State* state);
void set_panic(lua_State* state, native_t panic);
void set_global_function(lua_State* state, const char* name, native_t function);
[[nodiscard]] int get_top(lua_State* state);
void push_function(lua_State* state, native_t function);
void push_nil(lua_State* state);
void push_boolean(lua_State* state, bool value);
void push_number(lua_State* state, double value);
void push_string(lua_State* state, std::string_view text);
// The type code of the value at `index` (type_none past the top).
[[nodiscard]] int type_of(lua_State* state, int index);
// The length of the table at `index` (its border, as the length operator
// without metamethods gives it); 0 for a value that is no table.
[[nodiscard]] size_t object_length(lua_State* state, int index);
// Pushes element `n` of the table at `index` without metamethods.
void raw_get_index(lua_State* state, int index, int n);
[[nodiscard]] bool is_function(lua_State* state, int index);
[[nodiscard]] bool to_boolean(lua_State* state, int index);
[[nodiscard]] double to_number(lua_State* state, int index);
// A string or number as text; empty for any other value.
[[nodiscard]] std::string to_text(lua_State* state, int index);
// Loads a chunk from memory (text or precompiled); the chunk, or the error
// message, is pushed. Returns the status.
[[nodiscard]] int load_buffer(lua_State* state, const char* data, size_t size, const char* chunk_name);
// lua_pcall with the handler at stack position `handler` (0: none).
[[nodiscard]] int protected_call(lua_State* state, int arguments, int results, int handler);

// The message handler of every protected call: replaces the stack by the
// BuildLuaCallStack text of the state.
int LuaMessageHandler(lua_State* state);
// The error text: the message on top of `state` (or "unknown error"), then
// the frames of `other` (or of `state`) between "-- Lua call stack" and "--".
std::string BuildLuaCallStack(lua_State* state, lua_State* other);
// One line per activation record with its source, line, function name,
// upvalues and locals.
void WriteLuaFrames(std::string& out, lua_State* state);
// Writes the value at `index`; a table already being expanded further up is
// written unexpanded, so a table that holds itself ends.
void DumpLuaValue(std::string& out, bool expand, bool expand_nested, int index, lua_State* state);
// Every "/" (and a "\" right after it) becomes one "\"; double-byte
// characters of the thread code page are kept whole.
std::string NormalizeSlashes(std::string_view text);
// "print": the arguments through "tostring", tab-separated, then CR LF, to
// the log whatever its switch; also the panic function.
int LuaPrint(lua_State* state);
// "coroutine_resume": the base library's resume whose error text carries
// the coroutine's frames.
int LuaCoroutineResume(lua_State* state);

}  // namespace dunvel::lua

// ---- The script API's binding layer ----
//
// Bindings are native functions that test their arguments against declared
// types, convert them, call one engine operation and push at most one
// result. A failed test raises the report
//   "error in function '<name>'.\n     argument #<i> is '<given>'; '<expected>' expected.\n"
// with the given value named as the type registry names it ("[no object]"
// past the top). Registration goes into the globals as a module of the
// binding runtime, with its usertypes, classes, constants and variables.
namespace dunvel::lua::bind {

enum class arg_t : uint8_t { number, string, boolean };

// Tests arguments 1..count against `types`, then that nothing follows; raises
// the report on the first failure and does not return then.
void check_arguments(lua_State* state, const char* lua_name, const arg_t* types, int count);

// One argument as read_arguments converted it: `number` for arg_t::number,
// `text` for arg_t::string (null for nil), `flag` for arg_t::boolean.
union arg_value_t {
    double number;
    const char* text;
    bool flag;
};

// check_arguments, then each argument converted into values[0..count) as
// number_arg, string_arg and boolean_arg convert it, in one pass over the
// stack: a binding's whole argument handling in one call.
void read_arguments(lua_State* state, const char* lua_name, const arg_t* types, int count, arg_value_t* values);

[[nodiscard]] double number_arg(lua_State* state, int index);
// The binding layer's number test: a number, or a text that converts to one.
[[nodiscard]] bool number_test(lua_State* state, int index);
// Null for nil.
[[nodiscard]] const char* string_arg(lua_State* state, int index);
[[nodiscard]] bool boolean_arg(lua_State* state, int index);

// Truncation toward zero; outside the range, and NaN, give INT32_MIN.
// Inline: every numeric argument of every binding passes through one of these.
[[nodiscard]] inline int32_t to_int32(double value) {
    if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(value);
}
// Truncation toward zero for -1 < value < 2^32 (above -1 and below 0: 0);
// anything else, and NaN, gives UINT32_MAX.
[[nodiscard]] inline uint32_t to_uint32(double value) {
    if (!(value > -1.0 && value < 4294967296.0)) return UINT32_MAX;
    return value <= 0.0 ? 0u : static_cast<uint32_t>(value);
}

void push_number(lua_State* state, double value);
void push_boolean(lua_State* state, bool value);
// Null is pushed as nil.
void push_string(lua_State* state, const char* text);

// The package: the runtime opened, the usertype names registered and the
// globals made the current module.
void begin_package(lua_State* state, std::initializer_list<const char*> usertypes);
void end_package(lua_State* state);
void add_function(lua_State* state, const char* name, native_t function);
void add_constant(lua_State* state, const char* name, double value);
// A variable of the current module; a null setter leaves it read-only.
void add_variable(lua_State* state, const char* name, native_t getter, native_t setter);
// A class of the current module with its collector; its members are added
// between begin_class and end_class.
void begin_class(lua_State* state, const char* lua_name, const char* type_name, native_t collector);
void end_class(lua_State* state);
// The object of a usertype at `index` (a userdata or a table carrying one).
[[nodiscard]] void* to_usertype(lua_State* state, int index);
// Pushes an object of a registered type; with `owned` Lua frees it by the
// type's collector when it collects the userdata.
void push_usertype(lua_State* state, void* object, const char* type_name, bool owned);
// The object at `index` when it is a userdata of the registered type
// `type_name`, or a table holding one in its ".c_instance" field; else null.
[[nodiscard]] void* usertype_of(lua_State* state, int index, const char* type_name);
// Raises "<text>" at the calling chunk's position; does not return.
[[noreturn]] void raise_error(lua_State* state, const char* text);
// Raises the assignment report for the value at `index` ("invalid type in
// variable assignment.", its type name and `expected`); does not return.
[[noreturn]] void raise_assignment(lua_State* state, int index, const char* expected);

}  // namespace dunvel::lua::bind
