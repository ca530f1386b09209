// The floor-wide identification sweep over 200 floor items and 60 enemies
// carrying 4 items each (every item unidentified, the test always refusing so
// that every run walks the same states), against the anchor measured in the
// same run: a plain walk over the same floor-object list and the same
// enemies' carried items, counting the unidentified ones.
#include "bench_battle.h"
#include "bench_tables.h"
#include "bench_units.h"
#include "battle/events/item_sweeps.h"
#include "battle/system/battle_system.h"
#include "battle/floor/enemy_unit.h"
#include "battle/floor/lower.h"
#include "engine/pre_shared.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace dunvel;
using namespace dunvel::battle;

constexpr int32_t kGoods = 0x02000701, kEnemy = 0x01000001;
// 200 on the floor and 60 x 4 carried make 440 items a sweep, the number both benchmarks report
// by.
constexpr int kFloorItems = 200, kEnemies = 60, kCarried = 4;

// The order of the steps matters: the tables are written, then opened, and only then can
// find_unitinf look up the records the items point to.
struct fixture_t : bench::battle_surroundings_t {
    fixture_t() {
        const auto root = std::filesystem::temp_directory_path() / "dv_item_sweeps_bench";
        std::filesystem::create_directories(root / "data");
        bench::write_unit_tables(root / "data", bench::unit_row(kEnemy, 1) + bench::unit_row(kGoods, 6));
        dunvel::bench::open_bench_game_data(root, true);
        system = pre_shared::make_self<system_t>(uint8_t{1}, uint8_t{0});
        bench::open_64_floor(*system);
        uint32_t counter = 1;
        for (int i = 0; i < kFloorItems; ++i) {
            unit::litem_init_t init;
            init.system = system.get();
            init.id = unit::take_object_id(counter);
            init.info = info::find_unitinf(kGoods);
            // Fills rows of 58 cells from x = 2 to 59: item 199 lands at x = 2 + 25 = 27, z = 2 +
            // 3 = 5.
            init.x = 2 + i % 58;
            init.z = 2 + i / 58;
            init.item.id = kGoods;
            init.item.info = init.info;
            // 0x08 without 0x10 is the state the plain walk counts as unidentified, (flags & 0x18)
            // == 0x08.
            init.item.flags = 0x08;
            (void)system->lowers.insert(std::make_shared<unit::litem_t>(init));
        }
        for (int i = 0; i < kEnemies; ++i) {
            // The enemies stand in rows 20 and 21, clear of the items in rows 2 to 5; number 59 is
            // at x = 3, z = 21.
            auto enemy = bench::place_unit<unit::enemy_unit_t>(*system, kEnemy, 2 + i % 58, 20 + i / 58, 4, 0x100);
            for (int k = 0; k < kCarried; ++k) {
                data::item_t item;
                item.id = kGoods;
                item.info = info::find_unitinf(kGoods);
                item.flags = 0x08;
                enemy->record_mut().carried.push_back(item);
            }
        }
        system->lowers.refresh();
    }
    std::shared_ptr<system_t> system;
};

// Built on the first call and never deleted. Both benchmarks walk this one floor, so neither may
// change an item's flags, and both fetch it before their loop to keep the building out of the
// time.
fixture_t& fixture() {
    static fixture_t* f = new fixture_t();
    return *f;
}

void BM_SweepItems(benchmark::State& state) {
    fixture_t& f = fixture();
    int64_t asked = 0;
    // Counts through a reference to asked, which therefore has to outlive the sweeps. Returning
    // false refuses the item, so the next sweep finds it still unidentified.
    const logic::item_test_t refuse = [&asked](data::item_t&) {
        ++asked;
        return false;
    };
    for (auto _ : state) logic::sweep_items(*f.system, {}, refuse);
    // Proves that the sweep did the full work: 1,000 iterations must have asked 440,000 times. A
    // sweep that passed items over would otherwise just look fast.
    if (asked != state.iterations() * (kFloorItems + kEnemies * kCarried)) state.SkipWithError("not every item asked");
    state.SetItemsProcessed(state.iterations() * (kFloorItems + kEnemies * kCarried));
}
BENCHMARK(BM_SweepItems)->Unit(benchmark::kMicrosecond);

// Anchor: the same lists walked plainly.
void BM_PlainItemWalk(benchmark::State& state) {
    fixture_t& f = fixture();
    for (auto _ : state) {
        int64_t unknown = 0;
        // Entries that are not floor items give a null cast and are passed over.
        for (const auto& entry : f.system->lowers.entries())
            if (const auto* item = dynamic_cast<const unit::litem_t*>(entry.object.get()))
                unknown += (item->item.flags & 0x18) == 0x08;
        // Units other than enemies are passed over in the same way; an enemy adds its four carried
        // items.
        for (const auto& [key, u] : f.system->units)
            if (const auto* enemy = dynamic_cast<const unit::enemy_unit_t*>(u.get()))
                for (const data::item_t& item : enemy->record().carried) unknown += (item.flags & 0x18) == 0x08;
        // Keeps the compiler from dropping the walk, whose result is not used otherwise.
        benchmark::DoNotOptimize(unknown);
    }
    state.SetItemsProcessed(state.iterations() * (kFloorItems + kEnemies * kCarried));
}
BENCHMARK(BM_PlainItemWalk)->Unit(benchmark::kMicrosecond);

}  // namespace
