// 10^6 calls of bit32.band from a Lua loop, against as many calls of a
// trivial native function in the same state: the cost of the library's
// argument tests and 32-bit conversions over a bare call.
#include "engine/lua_bit_libraries.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

namespace {

int trivial(lua_State* L) {
    lua_pushnumber(L, lua_tonumber(L, 1));
    return 1;
}

lua_State* bench_state() {
    static lua_State* L = [] {
        lua_State* state = luaL_newstate();
        luaL_openlibs(state);
        dunvel::lua::open_bit_libraries(state);
        lua_register(state, "trivial", &trivial);
        luaL_dostring(state,
                      "function run_band() local band, x = bit32.band, 0 "
                      "for i = 1, 1000000 do x = band(i, 0xFF0F) end return x end "
                      "function run_trivial() local f, x = trivial, 0 "
                      "for i = 1, 1000000 do x = f(i, 0xFF0F) end return x end");
        return state;
    }();
    return L;
}

void run(benchmark::State& state, const char* function) {
    lua_State* L = bench_state();
    for (auto _ : state) {
        lua_getglobal(L, function);
        lua_call(L, 0, 1);
        benchmark::DoNotOptimize(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
}

void BM_BandMillion(benchmark::State& state) { run(state, "run_band"); }
void BM_TrivialMillion(benchmark::State& state) { run(state, "run_trivial"); }

}  // namespace

BENCHMARK(BM_BandMillion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrivialMillion)->Unit(benchmark::kMillisecond);
