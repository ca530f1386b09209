// The resistance roll of the condition action on a unit that holds 40
// conditions and 100 passive rows, against has_passive alone on the same
// unit, in the same run: the roll walks the resistance rows, the player
// re-affliction test, the rate verdict and the chance draw, so its cost
// over a single passive query is what a condition costs per target.
#include "bench_tables.h"
#include "battle/orders/act_records.h"
#include "battle/rules/condition_rules.h"
#include "battle/floor/enemy_unit.h"
#include "battle/rules/rule_state.h"
#include "data/data_hooks.h"
#include "data/dungeon_body.h"
#include "data/game_data.h"
#include "data/passives.h"
#include "engine/archive.h"
#include "engine/path.h"
#include "platform/win32/win32_folders.h"

#include "bench_units.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace dunvel;
using namespace dunvel::battle;
using namespace dunvel::battle::logic;

using bench::write_table;

// The poison is the condition the benchmark tries to add; the kHeld conditions that fill up the
// target have other ids.
constexpr int32_t kTarget = 300, kActor = 301;
constexpr int32_t kPoison = 0x24000002;
constexpr int32_t kSkill = 0x22000100;
constexpr int kHeld = 40;

// Holds what both benchmarks share: two enemy units made without a battle system, and the
// condition action that runs from one to the other. The action is given the addresses of act, ids,
// actor_state and use, so it is declared after them and destroyed before them.
struct fixture_t {
    fixture_t() {
        const auto root = std::filesystem::temp_directory_path() / "dv_condition_bench";
        std::filesystem::create_directories(root / "data");
        std::string units = bench::unit_columns;
        std::string passives =
            "source:i32 level:i32 required:i32 kind:i32 target:u32 second:i32 third:i32 :pad[4] a:f32 b:f32 c:f32 "
            "flags:i32\n";
        std::string conditions =
            "id:i32 rm1:i32 rm2:i32 rm3:i32 rf1:i32 rf2:i32 a0:i16 b0:i16 a1:i16 b1:i16 a2:i16 b2:i16 c0:i16 d0:i16 "
            "c1:i16 d1:i16 c2:i16 d2:i16 same:i8 other:i8 f50:u8 f51:u8 f52:u8 :pad[1]\n";
        // The f and b columns carry their byte offsets in their names, so the pads must keep them
        // there: 4 for id, 24 of padding, 4 for kind, 16 for p0 to p3 and 4 for p4 put f52 at byte
        // 52.
        std::string skills =
            "id:i32 :pad[24] kind:i32 p0:u32 p1:u32 p2:u32 p3:u32 p4:i32 f52:f32 f56:f32 f60:f32 f64:f32 :pad[17] "
            "b85:u8 :pad[2]\n";
        skills += std::to_string(kSkill) + " 4 " + std::to_string(kPoison) +
                  " 0x80000000 0x80000000 0x80000000 0 0.6 nan nan nan 0x10\n";
        for (const int32_t id : {kTarget, kActor})
            units += std::to_string(id) + " 0 1 1 0 0 0 0 0 1 40 10 5 5 0 0 0 0 0 0 0 0\n";
        // 100 rows of the target: five resistance rows against the poison, the rest of other kinds.
        for (int i = 0; i < 100; ++i) {
            // True for i = 0, 20, 40, 60 and 80, which gives five rows of kind 3 aimed at the
            // poison. The other 95 get kind 20 + i % 60, so i = 61 gives 21; that stays between 21
            // and 79 and never adds a row of kind 3.
            const bool resist = i % 20 == 0;
            passives += std::to_string(kTarget) + " 0 0 " + (resist ? "3 " + std::to_string(kPoison) : std::to_string(20 + i % 60) + " 0") +
                        " 0 0 0.05 0.05 0.05 0\n";
        }
        conditions += std::to_string(kPoison) + " 0 0 0 0 0  3 3 3 3 3 3  3 3 3 3 3 3  0 0 0 1 0\n";
        passives += std::to_string(kPoison) + " 1 0 200 0 0 0 0 0 0 0\n";
        for (int i = 0; i < kHeld; ++i) {
            // The ids run from 0x24000100 to 0x24000127, clear of the poison's, and the passive
            // kinds from 100 to 139, clear of the target's own rows, so none of them counts as a
            // resistance row.
            const int32_t id = 0x24000100 + i;
            conditions += std::to_string(id) + " 0 0 0 0 0  3 3 3 3 3 3  3 3 3 3 3 3  0 0 0 0 0\n";
            passives += std::to_string(id) + " 1 0 " + std::to_string(100 + i) + " 0 0 0 1 0 0 0\n";
        }
        write_table(root / "data", "btUnit", units);
        write_table(root / "data", "btPassive", passives);
        write_table(root / "data", "btCondition", conditions);
        write_table(root / "data", "btSkill", skills);
        // The tables have to be on disk before the game data is opened, and the lookups below need
        // both.
        dunvel::bench::open_bench_game_data(root, true);
        uint32_t counter = 1;
        const auto make = [&](int32_t id, int32_t x) {
            unit::unit_init_t init =
                unit::make_unit_init(nullptr, counter, info::find_unitinf(id), x, 0, 4, 0x100, {1, 2, 3, 4});
            return std::make_shared<unit::enemy_unit_t>(init);
        };
        target = make(kTarget, 0);
        actor = make(kActor, 1);
        for (int i = 0; i < kHeld; ++i) (void)target->table_passive_query(0x24000100 + i, 50.0);
        // The two states and the use come before the action, which takes plain pointers to
        // actor_state and use.
        actor_state = std::make_unique<actor_state_t>(actor);
        target_state = std::make_unique<actor_state_t>(target);
        use = std::make_unique<use_t>(info::find_skillinf(kSkill), 0, 0, std::weak_ptr<unit::unit_t>{}, false);
        action = std::make_unique<condition_t>(&act, actor_state.get(), &ids, use.get(), info::find_skillinf(kSkill),
                                               info::skillinf_t{});
        poison = data::conditioninf_find(kPoison);
    }
    std::shared_ptr<unit::enemy_unit_t> target, actor;
    act::action_t act{nullptr};
    shared_ids_t ids;
    std::unique_ptr<actor_state_t> actor_state, target_state;
    std::unique_ptr<use_t> use;
    std::unique_ptr<condition_t> action;
    info::conditioninf_t poison;
};

// Built on the first call, which each benchmark makes before its timing loop, so writing and
// loading the tables is not measured.
fixture_t& fixture() {
    static fixture_t f;
    return f;
}

void BM_TryAddCondition(benchmark::State& state) {
    fixture_t& f = fixture();
    int64_t added = 0;
    // Counting the successes uses each result and gives the share reported below: 600 additions in
    // 1,000 iterations would show as 0.6.
    for (auto _ : state) added += f.action->try_add_condition(*f.target_state, f.poison, false) ? 1 : 0;
    state.counters["added_share"] = benchmark::Counter(static_cast<double>(added) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_TryAddCondition);

// Anchor: the one passive query the roll starts with.
void BM_HasPassiveAlone(benchmark::State& state) {
    fixture_t& f = fixture();
    // Kind 3 is the kind of the five resistance rows written by the fixture. DoNotOptimize keeps
    // the call from being dropped for its unused result.
    for (auto _ : state) benchmark::DoNotOptimize(f.target->has_passive(info::passive{3}));
}
BENCHMARK(BM_HasPassiveAlone);

}  // namespace
