// What a chunk of script answers, as text, for the binding tests: each
// result in turn, separated by blanks (numbers with %.10g, booleans, nil,
// strings quoted with '), or "error: " and the error text. A binding
// without results gives nil in the middle of a list and nothing at its end.
#pragma once

#include <lua.hpp>

#include <cstdio>
#include <string>

namespace scripttest {

inline std::string returned(lua_State* L, const std::string& expression) {
    const int top = lua_gettop(L);
    if (luaL_loadstring(L, ("return " + expression).c_str()) != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
        std::string error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
        lua_settop(L, top);
        return "error: " + error;
    }
    std::string out;
    for (int i = top + 1; i <= lua_gettop(L); ++i) {
        if (!out.empty()) out += " ";
        if (lua_isboolean(L, i)) out += lua_toboolean(L, i) ? "true" : "false";
        else if (lua_isnil(L, i)) out += "nil";
        else if (lua_type(L, i) == LUA_TNUMBER) {
            char text[32];
            std::snprintf(text, sizeof text, "%.10g", lua_tonumber(L, i));
            out += text;
        } else out += std::string("'") + lua_tostring(L, i) + "'";
    }
    lua_settop(L, top);
    return out;
}

}  // namespace scripttest
