// The radar's mask as the party walks: SetSeen of the 5 x 5 square around
// each step over a 64 x 64 floor (the flags, the mask's repaint and its one
// upload), against a plain update of the same cells' flags in the same run.
#include "bench_device.h"

#include "battle/floor/radar_canvas.h"
#include "battle/floor/rogue_map.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using ROGUE::CRogueMap;

constexpr int kSide = 64;

// A floor of open cells inside a one-cell wall, with a wall every eighth row.
std::unique_ptr<CRogueMap> make_floor() {
    auto map = std::make_unique<CRogueMap>();
    map->cellsW = map->cellsH = kSide;
    map->cells.resize(static_cast<size_t>(kSide * kSide));
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const bool wall = x == 0 || y == 0 || x == kSide - 1 || y == kSide - 1 || (y % 8 == 0 && x % 5 != 2);
            map->cells[static_cast<size_t>(x + y * kSide)].kind = wall ? CRogueMap::kCellWall : CRogueMap::kCellRoom;
        }
    return map;
}

// The centre of step i of a walk that sweeps the floor row by row.
void step_at(int64_t i, int& x, int& y) {
    const int64_t n = i % ((kSide - 4) * (kSide - 4));
    x = 2 + static_cast<int>(n % (kSide - 4));
    y = 2 + static_cast<int>(n / (kSide - 4));
}

void BM_SetSeen(benchmark::State& state) {
    dunvel::bench::open_null_app_device();
    (void)ROGUE::set_radar_canvas_factory(&ROGUE::make_radar_canvas);
    auto map = make_floor();
    if (!map->BuildRadar(0, true)) state.SkipWithError("no radar");
    int64_t i = 0;
    for (auto _ : state) {
        int x, y;
        step_at(i++, x, y);
        map->SetSeen(x - 2, y - 2, x + 2, y + 2);
    }
    map.reset();
    (void)ROGUE::set_radar_canvas_factory(nullptr);
    D3DApp::Destroy();
}
BENCHMARK(BM_SetSeen);

// Baseline: the same cells flagged, nothing painted.
void BM_FlagUpdate(benchmark::State& state) {
    auto map = make_floor();
    int64_t i = 0;
    for (auto _ : state) {
        int x, y;
        step_at(i++, x, y);
        for (int cy = y - 2; cy <= y + 2; ++cy)
            for (int cx = x - 2; cx <= x + 2; ++cx) map->cells[static_cast<size_t>(cx + cy * kSide)].flags |= 2u;
        benchmark::DoNotOptimize(map->cells.data());
    }
}
BENCHMARK(BM_FlagUpdate);

}  // namespace
