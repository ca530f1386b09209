// The NPC skill choice of an enemy with eight skills on a 64 x 64 open floor
// with 30 units, against the target collector alone for the same eight
// skills in the same eight directions, in the same run. The enemy's skills
// reach a 7 x 7 square and aim at the other side, which is absent, so the
// choice searches every skill in every direction and uses none (its
// streams stay as they were, every iteration chooses alike).
#include "bench_battle.h"
#include "bench_tables.h"
#include "battle/system/battle_system.h"
#include "battle/floor/enemy_unit.h"
#include "battle/exec/npc_skill.h"
#include "battle/floor/reach_table.h"
#include "battle/rules/target_collector.h"
#include "engine/pre_shared.h"

#include "bench_units.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace dunvel;
using namespace dunvel::battle;
using namespace dunvel::battle::unit;

constexpr int32_t kChooser = 402, kOther = 403;
constexpr uint32_t kSquare = 0x22000900u;
constexpr int32_t kFirstSkill = 0x22000910;

struct fixture_t : bench::battle_surroundings_t {
    fixture_t() {
        const auto root = std::filesystem::temp_directory_path() / "dv_npc_skill_bench";
        std::filesystem::create_directories(root / "data");
        // The chooser's byte 69 bit 6: no sight gates, no usability tests.
        bench::write_unit_tables(root / "data",
                                 "402 0 1 1 0 1 0 0 0 0 40 10 5 5 0 0 0 0x40 0 0 0 0\n" + bench::unit_row(kOther, 1));
        std::string skills = "id:i32 :pad[8] reach:u32 area:u32 :pad[8] kind:i32 :pad[52] b84:u8 b85:u8 :pad[2]\n";
        std::string master = "id:i32 :pad[4]";
        for (int i = 0; i < 10; ++i) master += " s:i32 f:i16 t:i16 x:f32";
        master += "\n" + std::to_string(kChooser);
        for (int i = 0; i < 8; ++i) {
            const int32_t id = kFirstSkill + i;
            ids.push_back(id);
            skills += std::to_string(id) + " " + std::to_string(kSquare) + " 0 91 0x20 0\n";
            master += " " + std::to_string(id) + " 1 100 100";
        }
        master += " 0 0 0 0 0 0 0 0\n";
        bench::write_table(root / "data", "btSkill", skills);
        bench::write_table(root / "data", "btMaster", master);
        bench::write_square_range(root / "data", kSquare);
        dunvel::bench::open_bench_game_data(root, true);
        logic::rangeinf_t::unload_table();

        system = pre_shared::make_self<system_t>(uint8_t{1}, uint8_t{0});
        bench::open_64_floor(*system);
        chooser = bench::place_unit<enemy_unit_t>(*system, kChooser, 32, 32, 0, 0x100);
        bench::scatter_enemies(*system, kOther, 29);
        if (chooser->skill_list().entries.size() != 8) throw std::logic_error("the chooser has not eight skills");
    }
    std::shared_ptr<system_t> system;
    std::shared_ptr<enemy_unit_t> chooser;
    std::vector<int32_t> ids;
};

fixture_t& fixture() {
    static fixture_t* f = new fixture_t();
    return *f;
}

void BM_NpcUseSkill(benchmark::State& state) {
    fixture_t& f = fixture();
    int32_t result = 0;
    for (auto _ : state) {
        logic::orders_t orders;
        logic::act_ptr act;
        result = logic::npc_use_skill(orders, act, *f.chooser, {});
        benchmark::DoNotOptimize(result);
    }
    state.counters["result"] = result;
}
BENCHMARK(BM_NpcUseSkill)->Unit(benchmark::kMicrosecond);

// Anchor: the collector for the same skills and directions.
void BM_CollectSameSkills(benchmark::State& state) {
    fixture_t& f = fixture();
    size_t units = 0;
    for (auto _ : state) {
        units = 0;
        for (const int32_t id : f.ids) {
            const info::skillinf_t record = info::find_skillinf(id);
            logic::rng_holder_t rng;
            rng.key = 0x220000f0u;
            rng.state = logic::kFixedCollectorState;
            for (int32_t d = 0; d < 8; ++d) {
                const logic::targets_t t = logic::collect_skill_targets(record, rng, *f.chooser, d, false, false);
                for (const auto& r : t.reaches) units += r.units.size();
            }
        }
        benchmark::DoNotOptimize(units);
    }
    state.counters["units"] = static_cast<double>(units);
}
BENCHMARK(BM_CollectSameSkills)->Unit(benchmark::kMicrosecond);

}  // namespace
