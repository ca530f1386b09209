// Moving everything but worn equipment to the storage: 100 belongings (stacks
// of goods, loose and worn equipment) into a storage of 1,000 records. The
// operation moves unit by unit, each unit tested against the storage and
// merged into its stacks, then pours the worn equipment back and equips it
// again; the baseline makes the same moves record by record in a plain loop.
// Both start each round from a copy of the same containers.
#include "bench_tables.h"
#include "data/data_hooks.h"
#include "data/game_data.h"
#include "data/item_list.h"
#include "data/item_script_ops.h"
#include "engine/archive.h"
#include "engine/path.h"
#include "platform/win32/win32_folders.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace dunvel;
using namespace dunvel::data;

constexpr int32_t kOwner = 40;
constexpr int32_t kKinds = 50;

struct storage_fixture {
    storage_fixture() {
        const auto root = std::filesystem::temp_directory_path() / "dv_all_storage_bench";
        std::filesystem::create_directories(root / "data");
        std::string units = bench::unit_columns;
        units += "40 0 1 0 1 0 0 0 0 0 100 20 10 5 0 0 0 0 0 0 0 0\n";
        for (int32_t n = 0; n < kKinds; ++n) {
            // Goods of ten to a stack, and weapons, armour and accessories in turn.
            units += std::to_string(0x2000100 + n) + " 0x21000061 10 0 100 10 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
            units += std::to_string(0x2000400 + n) + " 0x21000020 " + std::to_string(7 + n % 3) +
                     " 0 100 1 0 0 0 0 0 0 0 0 0 0 0x09 0 0 0 0 0\n";
        }
        bench::write_table(root / "data", "btUnit", units);
        platform::set_program_folder(root.u16string());
        ResetArchives();
        ResetPathTables();
        RegisterPathTables(u"Maker\\bench");
        register_data_reset_hooks();
        reset_game_data();

        const auto goods = [](int32_t n, int32_t count) {
            item_t r(info::find_unitinf(0x2000100 + n % kKinds), 2);
            r.count_or_owner = count;
            return r;
        };
        const auto gear = [](int32_t n, int32_t owner) {
            item_t r(info::find_unitinf(0x2000400 + n % kKinds), 2);
            r.count_or_owner = owner;
            r.set_level_int(n % 5);
            r.append = {n % 9 + 1, 0};
            return r;
        };
        // The storage: full stacks and equipment, so that new units open stacks of their own.
        storage.limit = -1;
        for (int32_t n = 0; n < 1000; ++n) storage.records.push_back(n % 2 ? goods(n, 10) : gear(n, 0));
        belongings.limit = 120;
        for (int32_t n = 0; n < 100; ++n)
            belongings.records.push_back(n % 2 ? goods(n, 3) : gear(n, n % 10 == 0 ? kOwner : 0));
    }
    item_list_t belongings;
    item_list_t storage;
};

storage_fixture& fixture() {
    static storage_fixture f;
    return f;
}

void BM_AllStorageMode2(benchmark::State& state) {
    storage_fixture& f = fixture();
    for (auto _ : state) {
        items_mut() = f.belongings;
        strage_mut() = f.storage;
        benchmark::DoNotOptimize(all_storage(2));
    }
    state.counters["stored"] = static_cast<double>(strage().value.records.size());
    state.counters["kept"] = static_cast<double>(items().value.records.size());
}

// The baseline: each record at once, worn equipment kept in place.
void BM_PlainLoopMoves(benchmark::State& state) {
    storage_fixture& f = fixture();
    for (auto _ : state) {
        item_list_t& belongings = items_mut();
        item_list_t& storage = strage_mut();
        belongings = f.belongings;
        storage = f.storage;
        std::vector<item_t> kept;
        for (auto it = belongings.records.rbegin(); it != belongings.records.rend(); ++it) {
            if (it->is_equipment() && it->count_or_owner != 0) kept.push_back(*it);
            else benchmark::DoNotOptimize(storage.add(*it));
        }
        belongings.records.assign(kept.rbegin(), kept.rend());
        benchmark::DoNotOptimize(belongings.records.data());
    }
    state.counters["stored"] = static_cast<double>(strage().value.records.size());
    state.counters["kept"] = static_cast<double>(items().value.records.size());
}

BENCHMARK(BM_AllStorageMode2);
BENCHMARK(BM_PlainLoopMoves);

}  // namespace
