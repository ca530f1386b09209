// Calls every binding of the script API with argument lists made from a byte
// source, each in a protected call: a call either succeeds or fails with the
// binding layer's own report. Shared by the randomised test and the fuzz
// target. Header-only, beside the fuzz targets.
#pragma once

#include "script/bindings/script_api.h"

#include <lua.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

namespace testsupport {

// A fresh state with the standard libraries and the script API.
inline lua_State* open_api_state() {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    OpenScriptBindings(L);
    return L;
}

// Pushes one value chosen by `pick`.
inline void push_random_value(lua_State* L, uint8_t pick, uint8_t detail) {
    switch (pick % 12) {
    case 0: lua_pushnil(L); break;
    case 1: lua_pushboolean(L, detail & 1); break;
    case 2: lua_pushnumber(L, static_cast<int8_t>(detail)); break;
    case 3: lua_pushnumber(L, std::nan("")); break;
    case 4: lua_pushnumber(L, detail & 1 ? 1e300 : -1e300); break;
    case 5: lua_pushnumber(L, 4294967296.0 * (detail & 1 ? 1 : -1) + detail); break;
    case 6: lua_pushstring(L, std::to_string(detail).c_str()); break;
    case 7: lua_pushstring(L, detail & 1 ? "x" : ""); break;
    case 8: lua_newtable(L); break;
    case 9: lua_getglobal(L, "print"); break;
    case 10: lua_getglobal(L, "USERICONINF"); break;
    default: lua_getglobal(L, "io"), lua_getfield(L, -1, "stdout"), lua_remove(L, -2); break;
    }
}

// One call of `row` with the arguments `bytes` describe (two bytes a value,
// at most five values). Returns the failure text, or "" on success; a failure
// whose text is not the binding layer's report calls `bad`.
inline std::string call_with_bytes(lua_State* L, const script_api::row_t& row, const uint8_t* bytes, size_t size,
                                   const std::function<void(const std::string&)>& bad) {
    const int top = lua_gettop(L);
    lua_pushcfunction(L, row.function);
    const size_t count = size == 0 ? 0 : std::min<size_t>(bytes[0] % 6, (size - 1) / 2);
    for (size_t i = 0; i < count; ++i) push_random_value(L, bytes[1 + 2 * i], bytes[2 + 2 * i]);
    std::string failure;
    if (lua_pcall(L, static_cast<int>(count), LUA_MULTRET, 0) != 0) {
        failure = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(not a text)";
        const std::string prefix = std::string("error in function '") + row.name + "'.\n     argument #";
        if (failure.compare(0, prefix.size(), prefix) != 0 || failure.find("' expected.\n") == std::string::npos)
            bad(failure);
    } else if (lua_gettop(L) - top > 1) {
        bad(std::string(row.name) + " returned more than one value");
    }
    lua_settop(L, top);
    return failure;
}

}  // namespace testsupport
