// Unit data computations with an anchor each, measured in the same run:
//   - the equipment parameters of a fully equipped member (three items,
//     each with its passive table built and its kind-60 bonus rows counted
//     and matched) against the three items' own parameter blocks alone;
//   - the deviltry skill set at level 99 over 200 rows (the skills looked up,
//     the tiers counted, the rates computed and the list sorted by skill file
//     order) against sorting those 200 entries alone.
#include "bench_tables.h"
#include "data/data_hooks.h"
#include "data/game_data.h"
#include "data/item_list.h"
#include "data/item_params.h"
#include "data/sections.h"
#include "data/shop_tables.h"
#include "data/skill_tables.h"
#include "data/unit_params.h"
#include "engine/archive.h"
#include "engine/path.h"
#include "klib/fld_writer.h"
#include "platform/win32/win32_folders.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace dunvel;
using namespace dunvel::data;

using bench::write_table;

constexpr int32_t kOwner = 40;
constexpr int kDeviltryRows = 200;

struct fixture_t {
    fixture_t() {
        const auto root = std::filesystem::temp_directory_path() / "dv_unit_data_bench";
        std::filesystem::create_directories(root / "data");
        std::string units = bench::unit_columns;
        std::string passives = bench::passive_columns;
        units += std::to_string(kOwner) + " 0 1 0 0 0 0 0 0 0 100 20 5 5 0 0 0 0 0 0 0 0\n";
        for (int32_t slot = 0; slot < 3; ++slot) {
            const int32_t id = 0x2000100 + slot;
            // Weapons, armour and accessories with a level offset and two contributions.
            units += std::to_string(id) + " 0x21000020 " + std::to_string(7 + slot) +
                     " 0 100 1 0 0 0 0x0021 2 3 1 0 0 0 0x09 4 0 0 0 0\n";
            // Per item: two bonus rows of kind 60 (one matching the set, one not),
            // one of kind 66 and five others.
            passives += std::to_string(id) + " 0 0 60 " + std::to_string(0x2000100) + " 0 0 1.5 0.1 0\n";
            passives += std::to_string(id) + " 0 0 60 -" + std::to_string(0x2000101) + " 0 0 2.5 0 0\n";
            passives += std::to_string(id) + " 0 0 66 0 0 0 0.5 0 0\n";
            for (int k = 0; k < 5; ++k) passives += std::to_string(id) + " 0 0 " + std::to_string(10 + k) + " 0 0 0 1 0 0\n";
            ids.push_back(id);
        }
        std::string skills =
            "id:i32 mp:i8 :pad[1] tier:i16 :pad[16] order:i32 kind:i32 p0:i32 p1:i32 p2:i32 :pad[36] sflags:u8 :pad[3] "
            "ra:u8 rb:u8 :pad[2]\n";
        std::string deviltry =
            "skill:i32 :pad[2] min_level:u16 :pad[2] min_count:u16 defaults:i32 entry:i32 from:i16 to:i16 factor:f32\n";
        // Skills listed in the file in reverse id order, so the set is sorted for real.
        for (int i = kDeviltryRows - 1; i >= 0; --i) {
            const int32_t id = 0x22000000 + i;
            skills += std::to_string(id) + " 0 " + std::to_string(1 + i % 7) + " 0 0 0 0 0 " +
                      std::to_string(i % 25 == 0 ? 32 : 0) + " 0 0\n";
        }
        for (int i = 0; i < kDeviltryRows; ++i)
            deviltry += std::to_string(0x22000000 + i) + " " + std::to_string(i % 90) + " " + std::to_string(i % 3) +
                        " 1 0 0 0 0\n";
        write_table(root / "data", "btUnit", units);
        write_table(root / "data", "btPassive", passives);
        write_table(root / "data", "btSkill", skills);
        write_table(root / "data", "btDeviltry", deviltry);
        platform::set_program_folder(root.u16string());
        ResetArchives();
        ResetPathTables();
        RegisterPathTables(u"Maker\\bench");
        register_data_reset_hooks();
        reset_game_data();
        for (int32_t id : ids) {
            item_t item(info::find_unitinf(id), 2);
            item.count_or_owner = kOwner;
            item.set_level_int(3);
            item.append = {3, 4};
            bag.records.push_back(item);
        }
        for (const auto row : info::deviltry_table().records())
            entries.push_back({info::find_skillinf(row.skill_id()).order(), row.entry()});
    }
    std::vector<int32_t> ids;
    item_list_t bag;
    std::vector<std::pair<int32_t, info::skill_entry_t>> entries;
    const param_block_t owner_block{100, 20, 5, 5};
};

fixture_t& fixture() {
    static fixture_t f;
    return f;
}

void BM_EquipmentParameters(benchmark::State& state) {
    fixture_t& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(equipment_parameters(f.owner_block, kOwner, f.bag, nullptr, false));
}
BENCHMARK(BM_EquipmentParameters);

// Anchor: the same items' own blocks, without passive tables or bonus rows.
void BM_ItemBlocksAlone(benchmark::State& state) {
    fixture_t& f = fixture();
    for (auto _ : state) {
        param_block_t block{};
        for (const item_t& item : f.bag.records) item_add_to_block(item, block, f.owner_block, nullptr);
        benchmark::DoNotOptimize(block);
    }
}
BENCHMARK(BM_ItemBlocksAlone);

void BM_BuildDeviltrySkills99(benchmark::State& state) {
    fixture();
    for (auto _ : state) benchmark::DoNotOptimize(build_deviltry_skills(99));
}
BENCHMARK(BM_BuildDeviltrySkills99);

// Anchor: sorting the 200 rows' entries by their skills' file order.
void BM_SortDeviltryRows(benchmark::State& state) {
    fixture_t& f = fixture();
    for (auto _ : state) {
        auto copy = f.entries;
        std::sort(copy.begin(), copy.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_SortDeviltryRows);

}  // namespace
