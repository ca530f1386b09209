// Dressing a 70 x 70 floor (nine rooms joined by corridors) with its
// environment and scenery: load_env with its file probes, its mesh loads and
// about 6,500 placed models, against the same file probes alone (the lookups
// of the environment file, of every tile letter until one is missing and of
// the corridor and water models). Meshes load on the null device.
#include "battle/floor/stratum_env.h"
#include "battle/floor/stratum_map.h"
#include "battle/floor/stratum_records.h"
#include "device/d3d_app.h"
#include "engine/archive.h"
#include "engine/field_view.h"
#include "engine/path.h"
#include "field/field_map.h"
#include "platform/testing.h"
#include "platform/win32.h"

#include "bench_device.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace dunvel;
using namespace dunvel::stratum;

constexpr int side = 70;

constexpr char kQuad[] = R"(xof 0303txt 0032
Frame Tile {
  Mesh tile {
    4;
    -2.5;0.0;-2.5;, -2.5;0.0;2.5;, 2.5;0.0;2.5;, 2.5;0.0;-2.5;;
    1;
    4; 0, 1, 2, 3;;
    MeshMaterialList { 1; 1; 0;; Material { 1.0; 1.0; 1.0; 1.0;; 0.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;; } }
  }
}
)";

// Nine rooms of 16 x 16 cells in a 3 x 3 grid, each joined to its right and
// lower neighbour by a corridor through the middle of its side.
void nine_rooms(ROGUE::CRogueMap& m) {
    m.cellsW = side;
    m.cellsH = side;
    m.cells.assign(size_t(side * side), ROGUE::CRogueMap::Cell());
    const auto set = [&](int x, int y, int kind, int room) {
        auto& c = m.cells[size_t(x + y * side)];
        c.kind = kind;
        c.room = room;
        c.walkable = 1;
    };
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            const int x0 = 3 + 23 * i, y0 = 3 + 23 * j;
            for (int y = y0; y < y0 + 16; ++y)
                for (int x = x0; x < x0 + 16; ++x) set(x, y, ROGUE::CRogueMap::kCellRoom, 1 + i + 3 * j);
            if (i < 2)
                for (int x = x0 + 16; x < x0 + 23; ++x) set(x, y0 + 8, ROGUE::CRogueMap::kCellPassage, -1);
            if (j < 2)
                for (int y = y0 + 16; y < y0 + 23; ++y) set(x0 + 8, y, ROGUE::CRogueMap::kCellPassage, -1);
        }
    }
    m.W = 1;
    m.H = 1;
    m.blocks.assign(1, ROGUE::CRogueMap::Block(ROGUE::CRogueMap::kEmpty, -1));
    m.rooms.clear();
}

struct fixture_t {
    fixture_t() : floor(nullptr, nullptr, &nine_rooms) {
        const auto root = std::filesystem::temp_directory_path() / "dv_stratum_env_bench";
        const auto folder = root / "mesh" / "map" / "bench";
        std::filesystem::create_directories(folder);
        const auto write = [&](const std::string& name, const std::string& text) {
            std::ofstream(folder / name, std::ios::binary) << text;
        };
        write("bench_env.txt", "@camera 0 0 0 45 30 120\n@perspective 22.5 1 2000\n");
        // A flat floor, walls 1 to 14 in two variants, the corridor pieces and water.
        write("bench_05a.x", kQuad);
        for (int i = 1; i <= 14; ++i) {
            if (i == 5) continue;
            for (char v : {'a', 'b'}) {
                char name[32];
                std::snprintf(name, sizeof name, "bench_%02d%c.x", i, v);
                write(name, kQuad);
            }
        }
        for (const char* piece : {"01a", "01b", "01c", "02a", "02b", "02c", "03a", "03b", "03c", "03d", "04a", "04b",
                                  "04c", "04d", "05a"})
            write(std::string("bench_bg") + piece + ".x", kQuad);
        write("bench_water01a.x", kQuad);

        platform::set_program_folder(root.u16string());
        ResetArchives();
        ResetPathTables();
        RegisterPathTables(u"Maker\\bench");

        dunvel::bench::open_null_app_device();
    }
    implement_t floor;
};

fixture_t& fixture() {
    static fixture_t f;
    return f;
}

void BM_LoadEnv(benchmark::State& state) {
    fixture_t& f = fixture();
    const xor128_engine seed{1u, 2u, 3u, 4u};
    FieldViewSettings settings;
    std::vector<CModel*> models;
    for (auto _ : state) {
        auto* map = new field::CFieldMap();
        const field_holder_t holder{&settings, map, &models};
        if (!load_env(f.floor, holder, seed, 2, "bench\\bench")) state.SkipWithError("the floor did not load");
        state.PauseTiming();
        benchmark::DoNotOptimize(models.data());
        state.counters["models"] = static_cast<double>(models.size());
        for (CModel* m : models) m->Release();
        models.clear();
        map->Release();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadEnv)->Unit(benchmark::kMillisecond);

// The lookups load_env makes before it builds anything.
void BM_FileProbesAlone(benchmark::State& state) {
    (void)fixture();
    const auto probe = [](const std::string& name) {
        return FindFileA(MakePathA(21, name.c_str()), nullptr, nullptr) != 0;
    };
    for (auto _ : state) {
        int found = probe("bench\\bench_env.txt") ? 1 : 0;
        for (int index = 0; index < 15; ++index) {
            for (int v = 0; v < 26; ++v) {
                char name[64];
                std::snprintf(name, sizeof name, "bench\\bench_%02d%c", index, 'a' + v);
                if (!probe(name)) break;
                ++found;
            }
        }
        for (const char* name : {"bench\\bench_bg05a", "bench\\bench_bg01a", "bench\\bench_water01a"})
            found += probe(name) ? 1 : 0;
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_FileProbesAlone)->Unit(benchmark::kMicrosecond);

}  // namespace
