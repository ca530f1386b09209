// Random floors per second: the generator's three phases alone, and whole
// floor maps (corridors, graph, and a route between every ordered pair of
// rooms), over the same 1,000 seeds with the default parameters. The
// corridor walk and route search are also run the plain recursive way (the
// tests' reference) on the same floors, as the baseline of the map's own.
// Larger floors (N x N blocks, as many rooms as the generator makes) show how
// the route search grows with the room count: time per floor with all routes.
#include "battle/floor/stratum_map.h"
#include "engine/rules_random.h"
#include "engine/xorshift.h"

#include "../tests/battle/route_reference.h"

#include <benchmark/benchmark.h>

namespace {

using namespace dunvel;
using namespace dunvel::stratum;

constexpr uint32_t kSeeds = 1000;

xor128_engine seed_of(uint32_t s) { return {s * 2654435761u + 1u, 0x1234567u + s, 0x89ABCDEFu, 0x55555555u ^ s}; }

void layout(ROGUE::CRogueMap& m, uint32_t seed) {
    xor128_rules() = seed_of(seed);
    if (!(m.SplitRect(9, 9, 5, 5, 1, 1, 2, 2) && m.SetPass() && m.SetTip(10, 10, 13, 13, 6, 6)))
        throw std::runtime_error("layout failed");
}

std::pair<grid_no, grid_no> room_pair(const implement_t& map, uint32_t i, uint32_t j) {
    const h_rect_t<int> a = map.room_rect(i), b = map.room_rect(j);
    const int w = static_cast<int>(map.width());
    return {a.x0 + 1 + (a.y0 + 1) * w, b.x1 - 2 + (b.y1 - 2) * w};
}

void BM_LayoutOnly(benchmark::State& state) {
    for (auto _ : state) {
        for (uint32_t s = 1; s <= kSeeds; ++s) {
            ROGUE::CRogueMap m;
            layout(m, s);
            benchmark::DoNotOptimize(m.cells.data());
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSeeds);
}

void BM_FloorWithAllRoutes(benchmark::State& state) {
    size_t steps = 0;
    for (auto _ : state) {
        for (uint32_t s = 1; s <= kSeeds; ++s) {
            implement_t map(nullptr, nullptr, [s](ROGUE::CRogueMap& m) { layout(m, s); });
            for (uint32_t i = 0; i < map.room_count(); ++i)
                for (uint32_t j = 0; j < map.room_count(); ++j) {
                    if (i == j) continue;
                    const auto [from, to] = room_pair(map, i, j);
                    steps += map.find_route(from, to).size();
                }
        }
    }
    benchmark::DoNotOptimize(steps);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSeeds);
}

// The same floors with the recursive corridor walk and route search.
void BM_FloorWithAllRoutesRecursive(benchmark::State& state) {
    size_t steps = 0;
    for (auto _ : state) {
        for (uint32_t s = 1; s <= kSeeds; ++s) {
            ROGUE::CRogueMap m;
            layout(m, s);
            const cell_reader_t cells(m);
            std::vector<std::vector<grid_no>> exits;
            std::vector<h_rect_t<int>> rects;
            for (int r = 1; r <= static_cast<int>(m.rooms.size()); ++r) {
                std::vector<grid_no> list;
                for (const auto& p : m.room_exits(r)) list.push_back(cells.number({p.x, p.y}));
                std::sort(list.begin(), list.end());
                exits.push_back(list);
                int x0, y0, x1, y1;
                if (!m.GetRoomRect(r, x0, y0, x1, y1)) continue;
                rects.push_back({x0, y0, x1 + 1, y1 + 1});
            }
            corridor_map_t corridors;
            for (const auto& c : routeref::walk_corridors(m, exits)) corridors.emplace(std::make_pair(c.room_a, c.room_b), c);
            const graph_t graph = build_graph(corridors, exits, cells);
            for (size_t i = 0; i < rects.size(); ++i)
                for (size_t j = 0; j < rects.size(); ++j) {
                    if (i == j) continue;
                    const grid_no from = rects[i].x0 + 1 + (rects[i].y0 + 1) * m.cellsW;
                    const grid_no to = rects[j].x1 - 2 + (rects[j].y1 - 2) * m.cellsW;
                    steps += routeref::find_route(graph, corridors, cells, from, to, {}).size();
                }
        }
    }
    benchmark::DoNotOptimize(steps);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSeeds);
}

// Four floors of N x N blocks an iteration, always the same four seeds;
// seconds_per_floor is the figure to read.
void BM_LargeFloorWithAllRoutes(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    constexpr uint32_t kFloors = 4;
    size_t steps = 0, routes = 0;
    for (auto _ : state) {
        for (uint32_t s = 1; s <= kFloors; ++s) {
            implement_t map(nullptr, nullptr, [&](ROGUE::CRogueMap& m) {
                xor128_rules() = seed_of(s);
                if (!(m.SplitRect(1, n * n, n, n, 1, 1, 2, 2) && m.SetPass() && m.SetTip(10, 10, 13, 13, 6, 6)))
                    throw std::runtime_error("layout failed");
            });
            for (uint32_t i = 0; i < map.room_count(); ++i)
                for (uint32_t j = 0; j < map.room_count(); ++j) {
                    if (i == j) continue;
                    const auto [from, to] = room_pair(map, i, j);
                    steps += map.find_route(from, to).size();
                    ++routes;
                }
        }
    }
    benchmark::DoNotOptimize(steps);
    const auto floors = static_cast<double>(state.iterations() * kFloors);
    state.counters["routes_per_floor"] = static_cast<double>(routes) / floors;
    state.counters["seconds_per_floor"] =
        benchmark::Counter(floors, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_LayoutOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorWithAllRoutes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorWithAllRoutesRecursive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeFloorWithAllRoutes)->Arg(8)->Arg(12)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace
