// A floor's initial items with every category at its maximum on a 70 x 70
// floor (the candidate cells, one item per weighted row with its equipment
// roll, each made with its actor), against the anchor measured in the same
// run: as many pick_placement_cell calls over one candidate list.
#include "bench_battle.h"
#include "bench_tables.h"
#include "bench_units.h"
#include "battle/system/battle_system.h"
#include "battle/floor/floor_items.h"
#include "battle/floor/placement.h"
#include "data/dropped_tables.h"
#include "engine/pre_shared.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace dunvel;
using namespace dunvel::battle;
using bench::write_table;

constexpr int32_t kFloor = 1;
constexpr int kKinds = 12;  // one item kind per category 1 to 12

// Category c of kind 700 + c: weapons of classes 1 to 5, goods, armour,
// accessories and the goods groups of categories 9 to 12.
std::string item_row(int c) {
    const int32_t id = 0x02000700 + c;
    int32_t type = 6, group = 0, classes = 0;
    if (c <= 5) type = 7, classes = 1 << (c - 1);
    else if (c == 6) type = 6;
    else if (c == 7) type = 8;
    else if (c == 8) type = 9;
    else type = 10, group = 0x21000060 + (c - 9);
    return std::to_string(id) + " " + std::to_string(group) + " " + std::to_string(type) + " 1 0 " +
           std::to_string(classes) + " 0 0 0 0  0 0 0 0 0  0  0 0 0 0 0 0\n";
}

struct fixture_t : bench::battle_surroundings_t {
    fixture_t() {
        const auto root = std::filesystem::temp_directory_path() / "dv_floor_items_bench";
        std::filesystem::create_directories(root / "data");
        std::string units, dropped = "id:u32 min:i16 max:i16 step:i32 :pad[4] f1:i16 t1:i16 a1:i16 b1:i16 f2:i16 "
                                     "t2:i16 a2:i16 b2:i16 flags:u8 :pad[3]\n";
        for (int c = 1; c <= kKinds; ++c) {
            units += item_row(c);
            dropped += std::to_string(0x02000700 + c) + " 0 0 1  1 99 100 100  0 0 0 0  1\n";
        }
        bench::write_unit_tables(root / "data", units);
        write_table(root / "data", "btDroppednormal", dropped);
        std::string floor = "serial:i32 level:i32 stage:i32 no:u16 kind:u8 names:u8 :pad[4] field:text[24]";
        for (int i = 0; i < 26; ++i) floor += " p" + std::to_string(i) + ":i8";
        floor += " :pad[98]\n";
        std::string pairs;
        for (int i = 0; i < 13; ++i) pairs += " 5 5";
        floor += "-2147483648 0 0 0 0 0 \"\"" + pairs + "\n";
        floor += std::to_string(kFloor) + " 10 0 5 0 0 \"F\"" + pairs + "\n";
        write_table(root / "data", "btFloor", floor);
        dunvel::bench::open_bench_game_data(root, true);
        data::reload_dropped_tables();

        system = pre_shared::make_self<system_t>(uint8_t{1}, uint8_t{0});
        (void)system->floor.load_sized_stratum(66, 66, "plain", 0, false);
        system->floor_record->level = 10;
        system->floor_record->serial = kFloor;
        system->floor_record->floor_no = 5;
        system->floor_record->floor_info = floorinf_find(kFloor);
        system->difficulty = difficultyinf_find(0);
    }
    void reset_floor() {
        system->lowers = {};
        bench::clear_screen_record(*this);
    }
    std::shared_ptr<system_t> system;
};

fixture_t& fixture() {
    static fixture_t* f = new fixture_t();
    return *f;
}

void BM_AddInitialItemsAllCategories(benchmark::State& state) {
    fixture_t& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        f.reset_floor();
        state.ResumeTiming();
        if (!f.system->items.add_initial_items(true)) state.SkipWithError("nothing placed");
    }
    if (f.system->lowers.entries().size() != kKinds) state.SkipWithError("12 items expected");
    state.SetItemsProcessed(state.iterations() * kKinds);
}
BENCHMARK(BM_AddInitialItemsAllCategories)->Unit(benchmark::kMicrosecond);

// Anchor: the candidate cells and as many cell picks alone.
void BM_PickPlacementCellsForItems(benchmark::State& state) {
    fixture_t& f = fixture();
    f.reset_floor();
    const info::unitinf_t record = info::find_unitinf(0x02000701);
    for (auto _ : state) bench::pick_placement_cells(*f.system, record, 1, kKinds, 0.0);
    state.SetItemsProcessed(state.iterations() * kKinds);
}
BENCHMARK(BM_PickPlacementCellsForItems)->Unit(benchmark::kMicrosecond);

}  // namespace
