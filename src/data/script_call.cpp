/*
 * Pushes the named Lua global and calls it with no arguments; without a state nothing is pushed.
 */
#include "data/script_call.h"

#include "engine/script_services.h"

namespace dunvel::data {

lua::call_result_t call_script_global(const char* name) {
    lua_State* state = script::host_state();
    lua::call_t call(state);
    if (state) lua::push_global(state, name);
    return call.call();
}

}  // namespace dunvel::data
