// The script host's hot paths, each beside its baseline in the same run:
//   - 1,000 frames of RunScript over a story whose loop function waits every
//     frame (one loop call per frame through the label protocol, with its
//     handler, precision guard and result conversion), against 1,000 bare
//     protected calls of the same loop function;
//   - the "SCR " chunk of 10,000 variables written, against the same names
//     and values copied into a buffer of the chunk's size; and read back,
//     against the same names and values, already split out, inserted into
//     an empty map;
//   - 10^6 SetVar and GetVar calls from Lua through the script API, against
//     plain native functions doing the same map work without the binding
//     layer's tests and conversions.
#include "engine/path.h"
#include "platform/win32.h"
#include "script/host/LuaScript.h"
#include "script/bindings/script_api.h"
#include "script/host/script_vars.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kStory = R"(
frames = 0
function _bench_exist_(label) return label == "top" end
function _bench_jump_(label) end
function _bench_loop_(label)
  frames = frames + 1
  return nil, nil, nil
end
)";

// A host whose frame is "bench" at "top", over a program folder of its own.
class story_host {
public:
    story_host() {
        folder_ = std::filesystem::temp_directory_path() / ("script_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_ / "script");
        std::ofstream(folder_ / "script" / "_global.scb") << "-- none\n";
        std::ofstream(folder_ / "script" / "bench.scb") << kStory;
        std::u16string wide;
        for (char c : folder_.string()) wide += c == '/' ? u'\\' : char16_t(c);
        platform::set_program_folder(wide);
        RegisterPathTables(u"Maker\\trelvash");
        InitScriptHost();
        GetScriptHost()->callback = nullptr;
        (void)CallScript(ScriptPath("bench").c_str(), "top");
    }
    ~story_host() {
        ShutdownScriptHost();
        platform::set_program_folder(u"");
        std::filesystem::remove_all(folder_);
    }

private:
    std::filesystem::path folder_;
};

void BM_RunScript1000Frames(benchmark::State& state) {
    story_host host;
    for (auto _ : state) {
        for (int frame = 0; frame < 1000; ++frame) benchmark::DoNotOptimize(RunScript());
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_RunScript1000Frames)->Unit(benchmark::kMicrosecond);

void BM_BareProtectedCall1000Frames(benchmark::State& state) {
    story_host host;
    lua_State* L = GetScriptHost()->state();
    for (auto _ : state) {
        for (int frame = 0; frame < 1000; ++frame) {
            lua_getglobal(L, "_bench_loop_");
            lua_pushstring(L, "top");
            lua_pcall(L, 1, 3, 0);
            benchmark::DoNotOptimize(lua_isnil(L, -3));
            lua_pop(L, 3);
        }
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_BareProtectedCall1000Frames)->Unit(benchmark::kMicrosecond);

script_var_map_t ten_thousand() {
    script_var_map_t map;
    char name[32];
    for (int i = 0; i < 10000; ++i) {
        std::snprintf(name, sizeof name, "Flag%05d", i);
        map[name].set_pair(i, i & 1 ? -i : 0);
    }
    return map;
}

void BM_WriteChunk10000(benchmark::State& state) {
    const script_var_map_t map = ten_thousand();
    std::vector<uint8_t> out;
    for (auto _ : state) {
        out.clear();
        WriteScriptVars(map, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(out.size()));
}
BENCHMARK(BM_WriteChunk10000)->Unit(benchmark::kMicrosecond);

void BM_ReadChunk10000(benchmark::State& state) {
    std::vector<uint8_t> chunk;
    WriteScriptVars(ten_thousand(), chunk);
    script_var_map_t map;
    for (auto _ : state) {
        benchmark::DoNotOptimize(LoadScriptVars(map, chunk));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(chunk.size()));
}
BENCHMARK(BM_ReadChunk10000)->Unit(benchmark::kMicrosecond);

void BM_CopyTenThousandRecords(benchmark::State& state) {
    const script_var_map_t map = ten_thousand();
    std::vector<uint8_t> chunk;
    WriteScriptVars(map, chunk);
    std::vector<uint8_t> out(chunk.size());
    for (auto _ : state) {
        uint8_t* at = out.data() + 12;
        for (const auto& [name, value] : map) {
            std::memcpy(at, name.data(), name.size() + 1);
            std::memcpy(at + name.size() + 1, value.bytes, 8);
            at += name.size() + 9;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(chunk.size()));
}
BENCHMARK(BM_CopyTenThousandRecords)->Unit(benchmark::kMicrosecond);

void BM_InsertTenThousandPairs(benchmark::State& state) {
    const script_var_map_t source = ten_thousand();
    const std::vector<std::pair<std::string, script_value_t>> pairs(source.begin(), source.end());
    std::vector<uint8_t> chunk;
    WriteScriptVars(source, chunk);
    script_var_map_t map;
    for (auto _ : state) {
        map.clear();
        for (const auto& [name, value] : pairs) map.emplace(name, value);
        benchmark::DoNotOptimize(map.size());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(chunk.size()));
}
BENCHMARK(BM_InsertTenThousandPairs)->Unit(benchmark::kMicrosecond);

int raw_get(lua_State* L) {
    lua_pushnumber(L, GetScriptVar(lua_tostring(L, 1)));
    return 1;
}

int raw_set(lua_State* L) {
    SetScriptVar(lua_tostring(L, 1), static_cast<int32_t>(lua_tonumber(L, 2)));
    return 0;
}

void run_variable_loop(benchmark::State& state, const char* set, const char* get) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    OpenScriptBindings(L);
    lua_register(L, "RawSetVar", &raw_set);
    lua_register(L, "RawGetVar", &raw_get);
    const std::string chunk = std::string("local s, g = ") + set + ", " + get +
                              " for i = 1, 1000000 do s('Flag', i) local v = g('Flag') end";
    for (auto _ : state) {
        if (luaL_dostring(L, chunk.c_str()) != 0) state.SkipWithError(lua_tostring(L, -1));
    }
    state.SetItemsProcessed(state.iterations() * 2000000);
    lua_close(L);
    ScriptVariables().clear();
}

void BM_SetGetVarBindings(benchmark::State& state) { run_variable_loop(state, "SetVar", "GetVar"); }
BENCHMARK(BM_SetGetVarBindings)->Unit(benchmark::kMillisecond);

void BM_SetGetVarRawFunctions(benchmark::State& state) { run_variable_loop(state, "RawSetVar", "RawGetVar"); }
BENCHMARK(BM_SetGetVarRawFunctions)->Unit(benchmark::kMillisecond);

}  // namespace
