// The damage computation of one attack between two units that each hold 50,
// 100 or 200 passive rows (a share of them of the kinds the computation
// reads), against the same computation between two units without rows, in
// the same run: the ratio is what the passive steps cost per target.
#include "bench_tables.h"
#include "battle/orders/act_records.h"
#include "battle/rules/attack_damage.h"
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

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace {

using namespace dunvel;
using namespace dunvel::battle;
using namespace dunvel::battle::logic;

using bench::write_table;

// Times attack_damage() on pairs of units that share the same stats but own different numbers of
// passive rows. The fixture writes unit, passive and skill tables to a temp folder, opens them as
// game data, and only then looks up the skill and builds the units, since the lookups need the
// opened tables. It keeps one pair per row count, with 0 for the pair without rows. run_damage()
// selects a pair by that count and reuses its two actor states for the whole run.
constexpr int32_t kPlainAttacker = 300, kPlainDefender = 301;
constexpr int32_t kSkill = 0x22000400;
// The Arg() values of BM_AttackDamage must come from this list, because the pairs are looked up
// with at(), which throws for a missing count.
constexpr std::array<int, 3> kCounts{50, 100, 200};

// Maps counts to unit ids: 50, 100 and 200 give 311, 312 and 314, and the defenders get 321, 322
// and 324. Counts must be distinct multiples of 50 to stay apart.
int32_t attacker_id(int rows) { return 310 + rows / 50; }
int32_t defender_id(int rows) { return 320 + rows / 50; }

// Kinds the computation reads on the attacker's and on the defender's side.
constexpr std::array<int, 12> kAttackerKinds{4, 6, 8, 20, 21, 37, 57, 61, 63, 67, 79, 96};
constexpr std::array<int, 10> kDefenderKinds{5, 7, 9, 30, 31, 44, 72, 75, 88, 101};

// Builds the passive table text for one unit, one line per row. The values follow the column list
// in the fixture, where the padding column takes none.
std::string rows_of(int32_t source, int rows, const int* kinds, size_t kind_count) {
    std::string out;
    // Row 0 takes kinds[0], row 3 takes kinds[1], and the list starts over when used up. For 50
    // rows, 17 are of a listed kind; the others spread over 150 to 189.
    for (int i = 0; i < rows; ++i) {
        // Every third row is of a kind the computation reads; the rest are other kinds.
        const int kind = i % 3 == 0 ? kinds[static_cast<size_t>(i / 3) % kind_count] : 150 + i % 40;
        out += std::to_string(source) + " 1 0 " + std::to_string(kind) + " 0 0 0 0.01 0.01 0.01 0\n";
    }
    return out;
}

struct fixture_t {
    fixture_t() {
        const auto root = std::filesystem::temp_directory_path() / "dv_attack_damage_bench";
        std::filesystem::create_directories(root / "data");
        std::string units = bench::unit_columns;
        std::string passives =
            "source:i32 level:i32 required:i32 kind:i32 target:u32 second:i32 third:i32 :pad[4] a:f32 b:f32 c:f32 "
            "flags:i32\n";
        std::string skills =
            "id:i32 :pad[24] kind:i32 c32:u8 c33:u8 c34:u8 c35:u8 race:u32 crit:i8 miss:i8 leth:i8 :pad[9] f52:f32 "
            "f56:f32 f60:f32 :pad[4] elem:i32 :pad[8] b80:u8 b81:u8 :pad[2] b84:u8 b85:u8 :pad[2]\n";
        // Physical, from parameter 2, one element: every passive step runs.
        skills += std::to_string(kSkill) + " 2 0x01 0 0 0 0 0 0 0 1.5 2 1 1 0 0 0x80 0x0C\n";
        std::vector<int32_t> ids{kPlainAttacker, kPlainDefender};
        for (const int n : kCounts) {
            ids.push_back(attacker_id(n));
            ids.push_back(defender_id(n));
        }
        // All eight units get the same stats, so the passive rows are what sets the pairs apart.
        for (const int32_t id : ids) units += std::to_string(id) + " 0 1 1 0 0 0 0 0 1 40 10 5 5 0 0 0 0 0 0 0 0\n";
        for (const int n : kCounts)
            passives += rows_of(attacker_id(n), n, kAttackerKinds.data(), kAttackerKinds.size());
        for (const int n : kCounts)
            passives += rows_of(defender_id(n), n, kDefenderKinds.data(), kDefenderKinds.size());
        write_table(root / "data", "btUnit", units);
        write_table(root / "data", "btPassive", passives);
        write_table(root / "data", "btSkill", skills);
        dunvel::bench::open_bench_game_data(root, true);
        record = info::find_skillinf(kSkill);
        // No passive row names these two ids as its source, which makes this the baseline pair.
        add_pair(0, kPlainAttacker, kPlainDefender);
        for (const int n : kCounts) add_pair(n, attacker_id(n), defender_id(n));
    }
    void add_pair(int rows, int32_t attacker, int32_t defender) {
        const auto make = [&](int32_t id, int32_t x, uint32_t type) {
            unit::unit_init_t init =
                unit::make_unit_init(nullptr, counter, info::find_unitinf(id), x, 0, 4, type, {1, 2, 3, 4});
            return std::make_shared<unit::enemy_unit_t>(init);
        };
        // A reference into a std::map stays valid when further pairs are added. The units are
        // stored first because the states below are built from them.
        pair_t& p = pairs[rows];
        p.attacker = make(attacker, 0, 0x100);
        p.defender = make(defender, 1, 0x100);
        p.attacker_state = std::make_unique<actor_state_t>(p.attacker);
        p.defender_state = std::make_unique<actor_state_t>(p.defender);
    }
    struct pair_t {
        // Members are destroyed in reverse order, so the states go before the units they were made
        // from.
        std::shared_ptr<unit::enemy_unit_t> attacker, defender;
        std::unique_ptr<actor_state_t> attacker_state, defender_state;
    };
    uint32_t counter = 1;
    info::skillinf_t record;
    std::map<int, pair_t> pairs;
};

fixture_t& fixture() {
    // Built on first use, during the setup of whichever benchmark runs first, so table writing
    // stays out of the timed loops.
    static fixture_t f;
    return f;
}

void run_damage(benchmark::State& state, int rows) {
    fixture_t& f = fixture();
    fixture_t::pair_t& p = f.pairs.at(rows);
    damage_request_t request;
    request.record = f.record;
    // Read once before the loop, so every iteration works from the same target hit points.
    request.target_hp = p.defender_state->hp_figure_clamped();
    double sum = 0.0;
    for (auto _ : state) {
        // The source and the result are made anew each time, so nothing carries over from the
        // previous computation.
        passive_source_t passives{nullptr, p.attacker.get()};
        damage_result_t result;
        (void)attack_damage(*p.attacker_state, passives, *p.defender_state, request, result);
        sum += result.amount;
    }
    benchmark::DoNotOptimize(sum);
}

void BM_AttackDamage(benchmark::State& state) { run_damage(state, static_cast<int>(state.range(0))); }
BENCHMARK(BM_AttackDamage)->Arg(50)->Arg(100)->Arg(200);

// Baseline: the same computation between two units without passive rows.
void BM_AttackDamageNoPassives(benchmark::State& state) { run_damage(state, 0); }
BENCHMARK(BM_AttackDamageNoPassives);

}  // namespace
