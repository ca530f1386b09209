// 10^5 reads of the selected item's flags word from a Lua loop through
// DAT_GetSelectItemFlags, against as many reads by the C++ call in the same
// run: the cost of the binding layer over the data operation.
#include "data/item_list.h"
#include "data/item_script_ops.h"
#include "script/bindings/script_api.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

namespace {

using namespace dunvel::data;

constexpr int kCalls = 100000;

void select_made_weapon() {
    item_t record;
    record.id = 0x2000010;
    record.flags = 0x01 | 0x10 | 0x200;
    record.append = {1, 3};
    select_detached_item(record);
}

lua_State* bench_state() {
    static lua_State* L = [] {
        lua_State* state = luaL_newstate();
        luaL_openlibs(state);
        OpenScriptBindings(state);
        luaL_dostring(state,
                      "function run_flags() local f, x = DAT_GetSelectItemFlags, 0 "
                      "for i = 1, 100000 do x = f() end return x end");
        return state;
    }();
    return L;
}

void BM_FlagsThroughLua(benchmark::State& state) {
    select_made_weapon();
    lua_State* L = bench_state();
    for (auto _ : state) {
        lua_getglobal(L, "run_flags");
        lua_call(L, 0, 1);
        benchmark::DoNotOptimize(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    clear_item_selection();
}

void BM_FlagsNative(benchmark::State& state) {
    select_made_weapon();
    for (auto _ : state) {
        uint32_t x = 0;
        for (int i = 0; i < kCalls; ++i) {
            const item_t* r = selected_item();
            benchmark::DoNotOptimize(r);
            x = r ? script_item_flags(*r) : 0;
            benchmark::DoNotOptimize(x);
        }
    }
    clear_item_selection();
}

}  // namespace

BENCHMARK(BM_FlagsThroughLua)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlagsNative)->Unit(benchmark::kMillisecond);
