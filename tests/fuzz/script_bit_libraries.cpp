// The bit32 and flag32 libraries and the argument and number helpers called
// with argument lists made from the input: each call answers or raises one of
// the libraries' own errors, and leaves the stack as it found it.
#include "script_api_driver.h"
#include "engine/lua_bit_libraries.h"
#include "engine/lua_global_helpers.h"

#include <string>

namespace {

// A name with a dot is a field of a library table, one without is a global; the target splits on
// that dot to find the function. An input byte picks an entry modulo the array length, so adding
// or removing a name changes which functions existing inputs call.
const char* const kFunctions[] = {
    "bit32.bnot",    "bit32.band",    "bit32.bor",    "bit32.bxor",     "bit32.lrotate",
    "bit32.rrotate", "bit32.lshift",  "bit32.rshift", "bit32.arshift",  "bit32.extract",
    "bit32.replace", "bit32.btest",   "flag32.up",    "flag32.down",    "flag32.set",
    "flag32.test",   "_argc",         "_argv",        "_reduce",        "_nil_coalescing",
    "_remove_no_print_char", "IsFinite", "IsInfinite", "IsNaN", "_inputed_text"};

// Matches anywhere in the text, so whatever surrounds the known wording does not matter.
bool expected_failure(const std::string& text) {
    for (const char* known : {"bit32.", "flag32.", "There is nothing in the arguments.", "There is no non-nil arguments."})
        if (text.find(known) != std::string::npos) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static lua_State* L = [] {
        lua_State* state = luaL_newstate();
        luaL_openlibs(state);
        dunvel::lua::open_bit_libraries(state);
        dunvel::lua::RegisterGlobalHelpers(state);
        return state;
    }();
    size_t at = 0;
    while (at + 2 <= size) {
        const std::string name = kFunctions[data[at] % (sizeof(kFunctions) / sizeof(kFunctions[0]))];
        // Clamped to the whole byte pairs left: with 7 bytes, at 0 and a second byte of 13, 13 % 7
        // asks for 6 values but (7 - 2) / 2 allows 2.
        const size_t count = std::min<size_t>(data[at + 1] % 7, (size - at - 2) / 2);
        at += 2;
        const int top = lua_gettop(L);
        const size_t dot = name.find('.');
        if (dot == std::string::npos) {
            lua_getglobal(L, name.c_str());
        } else {
            lua_getglobal(L, name.substr(0, dot).c_str());
            lua_getfield(L, -1, name.c_str() + dot + 1);
            // Drops the library table, leaving the function directly beneath its arguments as
            // lua_pcall needs.
            lua_remove(L, -2);
        }
        for (size_t i = 0; i < count; ++i, at += 2) testsupport::push_random_value(L, data[at], data[at + 1]);
        if (lua_pcall(L, static_cast<int>(count), LUA_MULTRET, 0) != 0) {
            const char* text = lua_tostring(L, -1);
            if (!text || !expected_failure(text)) __builtin_trap();
        }
        // Discards the results or the error value alike, since the state outlives this input.
        lua_settop(L, top);
    }
    return 0;
}
