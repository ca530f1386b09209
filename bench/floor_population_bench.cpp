// Floor population and new items, each with an anchor measured in the same run:
//   - the weighted item rows of a floor over two tables of 2,000 rows each
//     (the normal difficulty table, about half of whose ids also stand in the
//     dungeon table, and the dungeon table), with the mode test and the set
//     of hidden ids, against a plain walk of the same 4,000 rows that weighs
//     every row and keeps it;
//   - 10,000 equipment rolls in a battle (appends, extra append, curse,
//     level and identification) against copying the 10,000 new records.
#include "bench_tables.h"
#include "data/data_hooks.h"
#include "data/dropped_tables.h"
#include "data/game_data.h"
#include "data/game_services.h"
#include "data/item_rolls.h"
#include "data/sections.h"
#include "engine/archive.h"
#include "engine/path.h"
#include "klib/fld_writer.h"
#include "platform/win32/win32_folders.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace dunvel;
using namespace dunvel::data;

constexpr int kRows = 2000;
constexpr int kRolls = 10000;
constexpr int32_t kFloor = 12;

using bench::write_table;

class running_battle final : public battle_system_i {
public:
    void add_ref() override {}
    void release() override {}
    bool has_running_battle() override { return true; }
    bool save(kdl::writer_t&) override { return false; }
};

struct fixture_t {
    fixture_t() {
        const auto root = std::filesystem::temp_directory_path() / "dv_floor_population_bench";
        std::filesystem::create_directories(root / "data");
        const std::string fields =
            "id:u32 min:i16 max:i16 step:i32 :pad[4] f1:i16 t1:i16 a1:i16 b1:i16 f2:i16 t2:i16 a2:i16 b2:i16 flags:u8 "
            ":pad[3]\n";
        // Items, with a few traps, stoppers and seal kinds among them; rates
        // over two segments, so most rows weigh something on the floor.
        std::string normal = fields, dungeon = fields;
        const auto row = [](uint32_t id, int i, int flags) {
            return std::to_string(id) + " 1 40 " + std::to_string(1 + i % 3) + " 1 20 " + std::to_string(i % 50) + " " +
                   std::to_string(50 - i % 40) + " 21 40 10 0 " + std::to_string(flags) + "\n";
        };
        const auto kind = [](int i) -> uint32_t { return i % 10 == 0 ? 0x01000000u : i % 17 == 0 ? 0x26000000u : 0x02000000u; };
        for (int i = 0; i < kRows; ++i) normal += row(kind(i) + static_cast<uint32_t>(2 * i), i, i % 4 == 0 ? 0x20 : 0x01);
        for (int i = 0; i < kRows; ++i) dungeon += row(kind(i) + static_cast<uint32_t>(i), i, 0);
        // Append, extra append and curse rows, for the rolls.
        for (int i : {1, 3, 4, 5, 6, 7, 8, 9, 19, 21, 23, 24, 25, 39, 41})
            normal += std::to_string(i) + " 1 0 1 1 99 " + std::to_string(10 + i % 7 * 5) + " 30 0 0 0 0 1\n";
        write_table(root / "data", "btDroppednormal", normal);
        write_table(root / "data", "btDropped", dungeon);
        write_table(root / "data", "btUnit",
                    std::string(bench::unit_columns) +
                    "0x2000010 0x21000020 7 0 100 1 0 0 0 0 0   0 0 0 0 0 0x08 0 0 0 0 0\n"
                    "0x2000020 0x21000030 8 0 100 0 0 0 0 0 1.5 0 0 0 0 0 0    2 0 0 0 0\n"
                    "0x2000002 0x21000061 10 0 100 9 1 0 0 0 0  0 0 0 0 0 0    0 0 0 0 0\n");
        platform::set_program_folder(root.u16string());
        ResetArchives();
        ResetPathTables();
        RegisterPathTables(u"Maker\\bench");
        register_data_reset_hooks();
        reset_game_data();
        hold_battle_system(&battle);
        for (int i = 0; i < kRolls; ++i) {
            const int32_t id = i % 3 == 0 ? 0x2000010 : i % 3 == 1 ? 0x2000020 : 0x2000002;
            fresh.emplace_back(info::find_unitinf(id), 0);
        }
        // Both tables loaded before timing.
        item_rows_for_floor(kFloor, 0);
    }
    running_battle battle;
    std::vector<item_t> fresh;
    const floor_roll_record floor{kFloor, 0x25000002, {1, 8}, {0, 6}};
};

fixture_t& fixture() {
    static fixture_t f;
    return f;
}

void BM_ItemRowsForFloor(benchmark::State& state) {
    fixture();
    for (auto _ : state) benchmark::DoNotOptimize(item_rows_for_floor(kFloor, 0));
}
BENCHMARK(BM_ItemRowsForFloor);

// Anchor: every row of both tables weighed and kept, without kinds, modes or hidden ids.
void BM_PlainWalkOfTheRows(benchmark::State& state) {
    fixture();
    for (auto _ : state) {
        dropped_rows_t out;
        out.rows.reserve(droppedinf_count_by_difficulty(0) + droppedinf_count_by_mode());
        for (auto it = droppedinf_by_difficulty_begin(0); it != droppedinf_by_difficulty_end(0); ++it) {
            const double w = rate_by_floor(*it, kFloor);
            out.rows.push_back({w, (*it).id()});
            out.sum += w;
        }
        for (auto it = droppedinf_by_mode_begin(); it != droppedinf_by_mode_end(); ++it) {
            const double w = rate_by_floor(*it, kFloor);
            out.rows.push_back({w, (*it).id()});
            out.sum += w;
        }
        benchmark::DoNotOptimize(out.rows.data());
    }
}
BENCHMARK(BM_PlainWalkOfTheRows);

void BM_TenThousandRolls(benchmark::State& state) {
    fixture_t& f = fixture();
    roll_context_t context;
    for (auto _ : state) {
        std::vector<item_t> records = f.fresh;
        for (item_t& r : records) roll_equipment(r, f.floor, context, 0, 0, 0);
        benchmark::DoNotOptimize(records.data());
    }
}
BENCHMARK(BM_TenThousandRolls)->Unit(benchmark::kMillisecond);

// Anchor: the copy of the 10,000 new records alone.
void BM_CopyTenThousandRecords(benchmark::State& state) {
    fixture_t& f = fixture();
    for (auto _ : state) {
        std::vector<item_t> records = f.fresh;
        benchmark::DoNotOptimize(records.data());
    }
}
BENCHMARK(BM_CopyTenThousandRecords)->Unit(benchmark::kMillisecond);

}  // namespace
