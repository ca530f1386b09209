// Placement candidates as the spawners make them: 1,000 collections of the
// room cells of a 70 x 70 floor with 50 units (radius 6 round the player),
// each followed by the pick of the last free candidate, against a per-cell
// scan that builds the same list (every cell tested against every exit and
// every unit) in the same run. The scan's list is checked equal first.
#include "battle/floor/placement.h"
#include "battle/floor/stratum_floor.h"
#include "battle/floor/stratum_map.h"
#include "battle/floor/unit_object.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using namespace dunvel;
using battle::unit::rect_t;

constexpr int kCollections = 1000;
constexpr int32_t kRadius = 6;

// Both benchmarks share this floor and its units. units[0] stands for the player, so the list must
// not be empty when a collection or a scan runs.
struct fixture_t {
    fixture_t() {
        map = std::make_unique<stratum::implement_t>(nullptr, nullptr,
                                                     [](ROGUE::CRogueMap& m) { stratum::build_open_floor(m, 66, 65); });
        battle::generator_t g(12345);
        const h_rect_t<int> room = map->room_rect(0);
        for (int i = 0; i < 50; ++i) {
            // Room bounds are half-open, so the remainder keeps x within x0 to x1 - 1; a room of
            // no width would divide by zero. Two units may land on the same cell.
            const int32_t x = room.x0 + static_cast<int32_t>(g.next() % static_cast<uint32_t>(room.x1 - room.x0));
            const int32_t y = room.y0 + static_cast<int32_t>(g.next() % static_cast<uint32_t>(room.y1 - room.y0));
            units.push_back(battle::unit::cell_square(x, y, 1));
        }
        // Equal seeds let the collector and the scan shuffle alike. The comparison includes the
        // order of the cells, not just which cells are listed.
        battle::generator_t a(99), b(99);
        if (stratum::collect_free_cells_on(*map, &units[0], units, a, kRadius, false, false, true, nullptr) !=
            scan(b))
            throw std::logic_error("the scan makes another list");
    }

    // True when any unit's rectangle holds the cell. The far edges are exclusive, and the cell's y
    // is tested against the rectangle's z.
    bool covered(int32_t cell) const {
        const auto p = stratum::from_grid_no(cell);
        for (const rect_t& r : units)
            if (p.x >= r.x0 && p.x < r.x1 && p.y >= r.z0 && p.y < r.z1) return true;
        return false;
    }

    // The same list, one cell at a time.
    std::vector<int32_t> scan(battle::generator_t& placement) const {
        std::vector<int32_t> list;
        const rect_t& player = units[0];
        for (uint32_t n = 0; n < map->cell_count(); ++n) {
            const auto p = stratum::from_grid_no(static_cast<int32_t>(n));
            bool in_room = false;
            for (uint32_t r = 0; r < map->room_count(); ++r) {
                const auto rect = map->room_rect(r);
                in_room |= p.x >= rect.x0 && p.x < rect.x1 && p.y >= rect.y0 && p.y < rect.y1;
            }
            if (!in_room) continue;
            // An exit rules out the 3 x 3 block of cells around it, and the exits of all rooms
            // count, not only those of the room the cell lies in.
            bool near_exit = false;
            for (uint32_t r = 0; r < map->room_count(); ++r)
                for (const int32_t e : map->room_exits(r)) {
                    const auto q = stratum::from_grid_no(e);
                    near_exit |= std::abs(q.x - p.x) <= 1 && std::abs(q.y - p.y) <= 1;
                }
            if (near_exit) continue;
            // Grows the player's rectangle by the radius on each side: with x0 = 30 and x1 = 31,
            // columns 24 to 36 are left out where the rows match too.
            if (p.x >= player.x0 - kRadius && p.x < player.x1 + kRadius && p.y >= player.z0 - kRadius &&
                p.y < player.z1 + kRadius)
                continue;
            list.push_back(static_cast<int32_t>(n));
        }
        // Covered cells stay in the list but move to the front. std::partition does not keep the
        // order within each part, so swapping in a stable version could change what the shuffles
        // start from, and with it the list.
        auto mid = std::partition(list.begin(), list.end(), [this](int32_t c) { return covered(c); });
        const auto at = mid - list.begin();
        // The shuffles draw from a copy, so the caller's generator moves on by exactly one step
        // per scan, however long the list is.
        battle::generator_t copy = placement;
        placement.next();
        // Each part is shuffled on its own, so no covered cell gets behind a free one.
        battle::logic::shuffle(copy, list.data(), list.data() + at);
        battle::logic::shuffle(copy, list.data() + at, list.data() + list.size());
        return list;
    }

    // Searches from the back, where the uncovered cells are, and so can stop early. Returns -1
    // when no cell in the list is both walkable and uncovered.
    int32_t pick(const std::vector<int32_t>& list) const {
        for (auto it = list.rbegin(); it != list.rend(); ++it)
            if (map->cell(*it).walkable && !covered(*it)) return *it;
        return -1;
    }

    std::unique_ptr<stratum::implement_t> map;
    std::vector<rect_t> units;
};

fixture_t& fixture() {
    static fixture_t f;
    return f;
}

void BM_CollectAndPick(benchmark::State& state) {
    fixture_t& f = fixture();
    for (auto _ : state) {
        // Seeding inside the loop makes every iteration repeat the same run of collections, from
        // the same seed as the scan's benchmark.
        battle::generator_t g(7);
        for (int i = 0; i < kCollections; ++i) {
            const auto list =
                stratum::collect_free_cells_on(*f.map, &f.units[0], f.units, g, kRadius, false, false, true, nullptr);
            benchmark::DoNotOptimize(f.pick(list));
        }
    }
    state.SetItemsProcessed(state.iterations() * kCollections);
}
BENCHMARK(BM_CollectAndPick)->Unit(benchmark::kMillisecond);

// Anchor: the per-cell scan.
void BM_PerCellScanAndPick(benchmark::State& state) {
    fixture_t& f = fixture();
    for (auto _ : state) {
        battle::generator_t g(7);
        for (int i = 0; i < kCollections; ++i) benchmark::DoNotOptimize(f.pick(f.scan(g)));
    }
    state.SetItemsProcessed(state.iterations() * kCollections);
}
BENCHMARK(BM_PerCellScanAndPick)->Unit(benchmark::kMillisecond);

}  // namespace
