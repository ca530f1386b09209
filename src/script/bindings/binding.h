// How one binding of the script API is made: `binding<"Name", operation>` is
// the native function that tests the Lua arguments against the operation's
// parameter types, converts them, calls the operation and pushes its result.
//
//   parameter              Lua argument   conversion
//   const char*            string         nil gives null; used during the call only
//   int32_t / uint32_t     number         saturating truncation (lua_glue.h)
//   float / double         number         rounded to single precision / unchanged
//   bool                   boolean        nil and false give false
//
// A result of void pushes nothing; numbers push a number, bool a boolean and
// const char* a string (null: nil).
#pragma once

#include "engine/lua_glue.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>

namespace script_api {

template <size_t N>
struct name_t {
    constexpr name_t(const char (&text)[N]) { std::copy_n(text, N, chars); }
    char chars[N];
};

template <typename T>
struct arg;
template <>
struct arg<const char*> {
    static constexpr auto kind = dunvel::lua::bind::arg_t::string;
    static const char* get(const dunvel::lua::bind::arg_value_t& v) { return v.text; }
};
template <>
struct arg<int32_t> {
    static constexpr auto kind = dunvel::lua::bind::arg_t::number;
    static int32_t get(const dunvel::lua::bind::arg_value_t& v) { return dunvel::lua::bind::to_int32(v.number); }
};
template <>
struct arg<uint32_t> {
    static constexpr auto kind = dunvel::lua::bind::arg_t::number;
    static uint32_t get(const dunvel::lua::bind::arg_value_t& v) { return dunvel::lua::bind::to_uint32(v.number); }
};
template <>
struct arg<double> {
    static constexpr auto kind = dunvel::lua::bind::arg_t::number;
    static double get(const dunvel::lua::bind::arg_value_t& v) { return v.number; }
};
template <>
struct arg<float> {
    static constexpr auto kind = dunvel::lua::bind::arg_t::number;
    static float get(const dunvel::lua::bind::arg_value_t& v) { return static_cast<float>(v.number); }
};
template <>
struct arg<bool> {
    static constexpr auto kind = dunvel::lua::bind::arg_t::boolean;
    static bool get(const dunvel::lua::bind::arg_value_t& v) { return v.flag; }
};

template <typename R>
int push_result(lua_State* L, R value) {
    if constexpr (std::is_same_v<R, bool>) {
        dunvel::lua::bind::push_boolean(L, value);
    } else if constexpr (std::is_same_v<R, const char*>) {
        dunvel::lua::bind::push_string(L, value);
    } else {
        static_assert(std::is_arithmetic_v<R>);
        dunvel::lua::bind::push_number(L, static_cast<double>(value));
    }
    return 1;
}

template <name_t Name, typename R, typename... Args, size_t... I>
int call(lua_State* L, R (*operation)(Args...), std::index_sequence<I...>) {
    static constexpr dunvel::lua::bind::arg_t kinds[sizeof...(Args) + 1] = {arg<Args>::kind...};
    dunvel::lua::bind::arg_value_t values[sizeof...(Args) + 1];
    dunvel::lua::bind::read_arguments(L, Name.chars, kinds, static_cast<int>(sizeof...(Args)), values);
    if constexpr (std::is_void_v<R>) {
        operation(arg<Args>::get(values[I])...);
        return 0;
    } else {
        return push_result<R>(L, operation(arg<Args>::get(values[I])...));
    }
}

template <name_t Name, auto Operation>
int binding(lua_State* L) {
    return []<typename R, typename... Args>(lua_State* state, R (*operation)(Args...)) {
        return call<Name>(state, operation, std::index_sequence_for<Args...>{});
    }(L, Operation);
}

// One row of a binding table.
struct row_t {
    const char* name;
    dunvel::lua::native_t function;
};

#define DV_BINDING(name, operation) \
    ::script_api::row_t { name, &::script_api::binding<name, operation> }

}  // namespace script_api
