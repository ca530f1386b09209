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
//     that only this glue speaks the script library's own interface.
// Script calls run on the main thread; ring_text may be called from any thread.
#pragma once

#include "engine/noncopyable.h"
#include "engine/string.h"

#include <cstdint>
#include <memory>
#include <string>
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
// Drops every value above stack position `top`.
void set_top(lua_State* state, int top);
// The chunk names ("@scripts/floor.lua") of the script functions on the call
// stack, innermost first; native functions are left out.
std::vector<std::string> script_sources(lua_State* state);

}  // namespace dunvel::lua
