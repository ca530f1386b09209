// The camp's parameter sheet over full belongings (the player's weapon,
// armour and accessory equipped, more equipment and goods filling the
// rest): the whole sheet with a candidate against the equipment block
// alone, which the sheet computes twice besides the base, the passive
// bonuses and the three names.
#include "bench_tables.h"
#include "data/camp_io.h"
#include "data/data_hooks.h"
#include "data/game_data.h"
#include "data/item_list.h"
#include "data/sections.h"
#include "data/unit_params.h"
#include "engine/archive.h"
#include "engine/path.h"
#include "klib/fld_writer.h"
#include "platform/win32/win32_folders.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace dunvel;
using namespace dunvel::data;

using bench::write_table;

constexpr int32_t kPlayer = 40;

struct sheet_fixture {
    sheet_fixture() {
        const auto root = std::filesystem::temp_directory_path() / "dv_camp_io_bench";
        std::filesystem::create_directories(root / "data");
        std::string units = bench::unit_columns;
        std::string passives = bench::passive_columns;
        units += "40 0 1 0 1 0 0 0 0 0 100 20 10 5 0 0 0 0 0 0 0 0\n";
        for (int k = 0; k < 4; ++k) passives += "40 0 0 1 " + std::to_string(k) + " 0 0 2.0 0.1 0\n";
        for (int32_t n = 0; n < 9; ++n) {
            const int32_t id = 0x2000100 + n;
            // Weapons, armours and accessories in turn; the descriptor adds two contributions.
            units += std::to_string(id) + " 0x21000020 " + std::to_string(7 + n % 3) +
                     " 0 100 1 0 0 0 0x00000C8 3 1.5 0.1 0 0 0 0x09 0 0 0 0 0\n";
            passives += std::to_string(id) + " 0 0 66 0 0 0 1.0 2.0 0\n";
        }
        for (int32_t g = 0; g < 6; ++g)
            units += std::to_string(0x2000500 + g) + " 0x21000061 10 0 100 20 1 2 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
        write_table(root / "data", "btUnit", units);
        write_table(root / "data", "btPassive", passives);
        platform::set_program_folder(root.u16string());
        ResetArchives();
        ResetPathTables();
        RegisterPathTables(u"Maker\\bench");
        register_data_reset_hooks();
        reset_game_data();
        set_ivalue(0, kPlayer);
        item_list_t& bag = items_mut();
        for (int32_t n = 0; n < 9; ++n) {
            item_t item(info::find_unitinf(0x2000100 + n), 2);
            item.count_or_owner = n < 3 ? kPlayer : 0;
            item.set_level_int(n);
            item.append = {3, 4};
            bag.records.push_back(item);
        }
        for (int32_t g = 0; g < 6; ++g) {
            item_t item(info::find_unitinf(0x2000500 + g), 2);
            item.count_or_owner = 5;
            bag.records.push_back(item);
        }
        candidate = bag.records[3];
    }
    camp::camp_io_t io;
    item_t candidate;
};

sheet_fixture& fixture() {
    static sheet_fixture f;
    return f;
}

void BM_PlayerParameterSheet(benchmark::State& state) {
    sheet_fixture& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(f.io.player_parameter_sheet(&f.candidate, true, 0x3F7FFF));
    state.counters["records"] = static_cast<double>(items().value.records.size());
}

// The baseline: the equipment block of the same belongings, once.
void BM_EquipmentParametersAlone(benchmark::State& state) {
    sheet_fixture& f = fixture();
    const param_block_t base = f.io.base_parameters(kPlayer);
    for (auto _ : state)
        benchmark::DoNotOptimize(equipment_parameters(base, kPlayer, items().value, &f.candidate, true));
}

BENCHMARK(BM_PlayerParameterSheet);
BENCHMARK(BM_EquipmentParametersAlone);

}  // namespace
