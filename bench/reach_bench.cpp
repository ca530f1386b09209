// Reach cells on a 64 x 64 floor: a shape covering the whole floor placed
// with the connectivity and room filters (0x100 and 0x400, under the
// walkable filter 0x200) against the same cells placed unfiltered, in the
// same run; and a turned facing's offsets looked up from the kept cache
// against the first call, which turns and stores the facing (the first call
// includes making a fresh shape to turn from).
#include "battle/floor/reach_table.h"
#include "battle/floor/stratum_floor.h"
#include "battle/floor/stratum_map.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace {

using namespace dunvel;
using namespace dunvel::battle::logic;

struct floor_fixture_t {
    floor_fixture_t() {
        map = std::make_unique<stratum::implement_t>(nullptr, nullptr,
                                                     [](ROGUE::CRogueMap& m) { stratum::build_open_floor(m, 60, 59); });
        if (map->width() != 64 || map->height() != 64)
            throw std::logic_error("the floor is " + std::to_string(map->width()) + " x " + std::to_string(map->height()));
        for (int32_t y = -32; y < 32; ++y)
            for (int32_t x = -32; x < 32; ++x) offsets.push_back({x, y});
        filtered.flags = kReachWalkable | kReachConnected | kReachRoom;
        filtered.volume = 1;
        plain.volume = 1;
    }
    std::unique_ptr<stratum::implement_t> map;
    cells_t offsets;
    rangeinf_t filtered, plain;
    const battle::unit::rect_t area{32, 32, 33, 33};
};

const floor_fixture_t& fixture() {
    static const floor_fixture_t f;
    return f;
}

void BM_PlaceReachCellsFiltered(benchmark::State& state) {
    const floor_fixture_t& f = fixture();
    size_t kept = 0;
    for (auto _ : state) {
        const cells_t cells = place_reach_cells(f.offsets, &f.filtered, f.map.get(), nullptr, f.area, false, true);
        kept = cells.size();
        benchmark::DoNotOptimize(cells.data());
    }
    state.counters["cells"] = static_cast<double>(kept);
}
BENCHMARK(BM_PlaceReachCellsFiltered)->Unit(benchmark::kMicrosecond);

void BM_PlaceReachCellsUnfiltered(benchmark::State& state) {
    const floor_fixture_t& f = fixture();
    size_t kept = 0;
    for (auto _ : state) {
        const cells_t cells = place_reach_cells(f.offsets, &f.plain, f.map.get(), nullptr, f.area, false, true);
        kept = cells.size();
        benchmark::DoNotOptimize(cells.data());
    }
    state.counters["cells"] = static_cast<double>(kept);
}
BENCHMARK(BM_PlaceReachCellsUnfiltered)->Unit(benchmark::kMicrosecond);

rangeinf_t grouped_entry() {
    rangeinf_t e;
    e.id = 1;
    e.volume = 2;
    e.shape = std::make_shared<rangeinf_t::offsets_t>(true);
    for (int32_t k = 1; k <= 8; ++k) {
        for (int32_t x = -k; x <= k; ++x) (*e.shape->group)[0].push_back({x, -k});
        (*e.shape->group)[1].push_back({k, -k});
    }
    return e;
}

void BM_OffsetsFirstCall(benchmark::State& state) {
    const rangeinf_t source = grouped_entry();
    for (auto _ : state) {
        rangeinf_t e;
        e.volume = source.volume;
        e.shape = std::make_shared<rangeinf_t::offsets_t>(*source.shape);
        cells_t out;
        rangeinf_t::offsets(out, &e, 0, 6);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_OffsetsFirstCall);

void BM_OffsetsCached(benchmark::State& state) {
    rangeinf_t e = grouped_entry();
    cells_t warm;
    rangeinf_t::offsets(warm, &e, 0, 6);
    for (auto _ : state) {
        cells_t out;
        rangeinf_t::offsets(out, &e, 0, 6);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_OffsetsCached);

}  // namespace
