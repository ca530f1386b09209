// The derived values of battle units, as every rule asks them: the maximum
// hit points and the skill list of 60 enemies, with their caches (the
// skill lists, own passive tables and stat cache kept between calls) against
// the same with the caches dropped before every call, in the same run.
#include "bench_tables.h"
#include "battle/floor/enemy_unit.h"
#include "data/data_hooks.h"
#include "data/game_data.h"
#include "data/passives.h"
#include "engine/archive.h"
#include "engine/path.h"
#include "klib/fld_writer.h"
#include "platform/win32/win32_folders.h"

#include "bench_units.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace dunvel;
using namespace dunvel::battle::unit;

using bench::write_table;

// Times two questions, maximum hit points and skill list, put to the same 60 enemies with their
// caches kept and with them dropped. The fixture writes small unit, passive, master, skill and
// growth tables, opens them as game data and makes the enemies from them, so the files must exist
// before the first lookup. Both benchmarks share the enemies, and the uncached one drops their
// caches itself instead of rebuilding them.
constexpr int kEnemies = 60;
constexpr int kKinds = 6;
constexpr int32_t kFirstKind = 300;

struct fixture_t {
    fixture_t() {
        const auto root = std::filesystem::temp_directory_path() / "dv_unit_kinds_bench";
        std::filesystem::create_directories(root / "data");
        std::string units = bench::unit_columns;
        std::string passives = bench::passive_columns;
        // The header is one id followed by ten groups of the same four columns, so each row below
        // must supply ten groups, used or not.
        std::string master = "id:i32 :pad[4]";
        for (int i = 0; i < 10; ++i) master += " s:i32 f:i16 t:i16 x:f32";
        master += "\n";
        std::string skills =
            "id:i32 mp:i8 :pad[1] tier:i16 action:i32 :pad[12] order:i32 kind:i32 p0:i32 p1:i32 p2:i32 :pad[36] "
            "sflags:u8 :pad[3] ra:u8 rb:u8 :pad[2]\n";
        // Growth rows hold doubles, written as their bit patterns.
        std::string grow = "id:i32 :pad[4] r0:u64 r1:u64 r2:u64 r3:u64 a0:u64 a1:u64 a2:u64 a3:u64\n1";
        // The u64 columns take the raw bits as a decimal integer, which keeps each double exact:
        // 1.0 is written as 4607182418800017408.
        for (const double x : {0.1, 0.1, 0.1, 0.1, 1.0, 0.0, 0.0, 0.0})
            grow += " " + std::to_string(std::bit_cast<uint64_t>(x));
        grow += "\n";
        for (int s = 0; s < 8; ++s)
            skills += std::to_string(0x22000100 + s) + " 0 0 0x22000001 " + std::to_string(s) + " 2 0 0 0 0 0 0\n";
        for (int k = 0; k < kKinds; ++k) {
            const int32_t id = kFirstKind + k;
            units += std::to_string(id) + " 0 1 1 0 0 0 0 0 1 40 10 5 5 0 0 0 0 0 0 0 0\n";
            // Rows of parameter bonuses and other kinds, as an enemy's table holds them.
            passives += std::to_string(id) + " 0 0 1 0 0 0 5 0.1 0\n";
            passives += std::to_string(id) + " 0 0 1 1 0 0 2 0 0\n";
            for (int p = 0; p < 6; ++p)
                passives += std::to_string(id) + " 0 0 " + std::to_string(20 + p) + " 0 0 0 1 0 0\n";
            master += std::to_string(id);
            // Six of the ten groups are filled and the other four are zeros. The skill index wraps
            // at the eight skills written above, so kind 5 gets skills 5, 6, 7, 0, 1 and 2; six in
            // a row out of eight never repeat within a kind.
            for (int s = 0; s < 10; ++s)
                master += s < 6 ? " " + std::to_string(0x22000100 + (k + s) % 8) + " 1 100 1.0" : " 0 0 0 0";
            master += "\n";
        }
        write_table(root / "data", "btUnit", units);
        write_table(root / "data", "btPassive", passives);
        write_table(root / "data", "btMaster", master);
        write_table(root / "data", "btSkill", skills);
        write_table(root / "data", "btGrow", grow);
        dunvel::bench::open_bench_game_data(root, false);
        for (int i = 0; i < kEnemies; ++i) {
            // Kinds repeat every six enemies, giving ten of each, while the two position values
            // run over a 10 x 6 grid. For i = 59 that is kind 305 at 9, 5.
            unit_init_t init = make_unit_init(nullptr, counter, info::find_unitinf(kFirstKind + i % kKinds), i % 10,
                                              i / 10, 4, 0x100, {1, 2, 3, 4});
            // Set before the unit is constructed from init. Levels run from 1 to 60, so even
            // enemies of one kind differ in level.
            init.level = 1 + i;
            enemies.push_back(std::make_shared<enemy_unit_t>(init));
        }
    }
    // Although declared after the constructor, this initialiser runs before the constructor's
    // body, so counter is already 1 when the first enemy is made.
    uint32_t counter = 1;
    std::vector<std::shared_ptr<enemy_unit_t>> enemies;
};

fixture_t& fixture() {
    static fixture_t f;
    return f;
}

// Nothing is dropped here, so the first pass over the enemies may still have to fill the caches;
// later passes ask again with them kept.
void BM_EnemyMaxHpAndSkillsCached(benchmark::State& state) {
    fixture_t& f = fixture();
    for (auto _ : state) {
        for (const auto& enemy : f.enemies) {
            benchmark::DoNotOptimize(enemy->max_hp());
            benchmark::DoNotOptimize(enemy->skill_list().entries.size());
        }
    }
    // One item is one enemy asked both questions, and the uncached benchmark counts the same way,
    // so the two rates compare directly.
    state.SetItemsProcessed(state.iterations() * kEnemies);
}
BENCHMARK(BM_EnemyMaxHpAndSkillsCached);

// Anchor: the same questions with every cache dropped first.
void BM_EnemyMaxHpAndSkillsUncached(benchmark::State& state) {
    fixture_t& f = fixture();
    for (auto _ : state) {
        for (const auto& enemy : f.enemies) {
            clear_append_conditions_cache();
            enemy->invalidate_caches();
            benchmark::DoNotOptimize(enemy->max_hp());
            // Dropped a second time because max_hp may have filled caches that the skill list
            // would otherwise reuse, which would make the second question look cheaper.
            enemy->invalidate_caches();
            benchmark::DoNotOptimize(enemy->skill_list().entries.size());
        }
    }
    state.SetItemsProcessed(state.iterations() * kEnemies);
}
BENCHMARK(BM_EnemyMaxHpAndSkillsUncached);

}  // namespace
