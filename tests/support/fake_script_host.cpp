/*
 * Serves script calls from the queue and the map that a test fills, on a Lua state that the
 * fixture opens and closes.
 */
#include "support/fake_script_host.h"

// The support library is not given Lua's include folder; Debian keeps the
// headers under lua5.1/.
#include <lua.hpp>

#include <stdexcept>

namespace dunvel::testing {

int fake_script_host::prefixing_error_handler(lua_State* state) {
    // lua_isstring also accepts numbers; nil or a table gets the fixed text.
    if (!lua_isstring(state, 1)) {
        lua_pushstring(state, "handled: (no message)");
        return 1;
    }
    // With "boom" as the message, lua_concat turns the top two values into "handled: boom", the
    // single result.
    lua_pushstring(state, "handled: ");
    lua_pushvalue(state, 1);
    lua_concat(state, 2);
    return 1;
}

lua_State* fake_script_host::open_state() {
    lua_State* state = luaL_newstate();
    if (!state) throw std::runtime_error("fake_script_host: no Lua state");
    luaL_openlibs(state);
    return state;
}

void fake_script_host::close_state(lua_State* state) { lua_close(state); }

int fake_script_host::CallScript(const char* path, const char* label) {
    calls.push_back({path, label});
    if (call_answers.empty()) return 0;
    const int answer = call_answers.front();
    call_answers.pop_front();
    return answer;
}

int32_t fake_script_host::GetScriptVar(const char* name) {
    // find, unlike operator[], adds no entry for an unset name.
    const auto found = variables.find(name);
    return found == variables.end() ? 0 : found->second;
}

}  // namespace dunvel::testing
