// The defeat of one enemy with a party of the player and four valets on the
// floor (experience shares, youriki draws, money, DP, the passive-125 scan),
// against distribute_exp alone over the same party, in the same run: the
// difference is what the rest of the sequence costs per defeat.
#include "bench_battle.h"
#include "bench_tables.h"
#include "bench_units.h"
#include "battle/events/defeat.h"
#include "battle/system/battle_system.h"
#include "battle/floor/enemy_unit.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/valet_unit.h"
#include "data/sections.h"
#include "data/valets.h"
#include "engine/pre_shared.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace dunvel;
using namespace dunvel::battle;
using namespace dunvel::battle::logic;

constexpr int32_t kHero = 420, kEnemy = 421, kFirstValet = 430;

// Keeps a party of five on the floor and, apart from it, one enemy that can be defeated over and
// over. The listeners capture this, so the fixture must stay at one address; fixture() allocates
// it once and never deletes it.
struct fixture_t : bench::battle_surroundings_t {
    fixture_t() {
        const auto root = std::filesystem::temp_directory_path() / "dv_defeat_bench";
        std::filesystem::create_directories(root / "data");
        std::string rows = bench::unit_row(kHero, 0) + bench::unit_row(kEnemy, 1);
        for (int32_t i = 0; i < 4; ++i) rows += bench::unit_row(kFirstValet + i, 1);
        bench::write_unit_tables(root / "data", rows);
        bench::open_bench_game_data(root, true);
        data::register_valet_section();

        system = pre_shared::make_self<system_t>(uint8_t{1}, uint8_t{0});
        bench::open_64_floor(*system);
        player = bench::place_unit<unit::player_unit_t>(*system, kHero, 32, 32, 0, 0x01);
        // Each valet gets its record, at level 1, before its unit is placed under the same id: 430
        // to 433, side by side at 30 to 33 on row 34.
        for (int32_t i = 0; i < 4; ++i) {
            data::valet_t& record = data::valets_mut()[kFirstValet + i];
            record.id = kFirstValet + i;
            record.level = record.best_level = 1;
            bench::place_unit<unit::valet_unit_t>(*system, kFirstValet + i, 30 + i, 34, 0, 0x02);
        }
        enemy = bench::place_unit<unit::enemy_unit_t>(*system, kEnemy, 36, 32, 4, 0x100);
        // Takes the enemy out of the system's unit map, which leaves the party there; the enemy
        // pointer still keeps the unit alive for every run.
        system->units.erase(static_cast<int32_t>(enemy->id()));
        // Listeners that carry an amount add it to heard, and those for level changes and item
        // drops add one, so 12 experience and one level change add 13. This gives the callbacks a
        // visible effect; the other three do nothing.
        listeners.exp_gained = [this](const auto&, const auto&, int32_t amount) { heard += amount; };
        listeners.youriki_gained = [this](int32_t, const auto&, int32_t amount) { heard += amount; };
        listeners.money_returned = [this](const auto&, int32_t amount) { heard += amount; };
        listeners.dp_gained = [this](int32_t amount) { heard += amount; };
        listeners.valet_turn_changed = [](int32_t, int32_t, int32_t) {};
        listeners.level_changed = [this](const auto&, const auto&, const auto&, int32_t, bool) { ++heard; };
        listeners.item_dropped = [this](const auto&, const auto&, const auto&, std::shared_ptr<void>) { ++heard; };
        listeners.conditions_changed = [](const auto&, const auto&, const auto&, const auto&, const auto&) {};
        listeners.darkness = [] {};
    }
    // The money it carries back, and the purse emptied: every run pays out.
    void refill() {
        enemy->record_mut().amount = 5;
        enemy->record_mut().has_amount = 1;
        data::set_ivalue(3, 0);
    }
    std::shared_ptr<system_t> system;
    std::shared_ptr<unit::player_unit_t> player;
    std::shared_ptr<unit::enemy_unit_t> enemy;
    defeat_listeners_t listeners;
    // Summed over the runs of both benchmarks, hence wider than the int32_t amounts.
    int64_t heard = 0;
};

fixture_t& fixture() {
    static fixture_t* f = new fixture_t();
    return *f;
}

void BM_DefeatUnitPartyOfFive(benchmark::State& state) {
    fixture_t& f = fixture();
    // Both flags are set so that the player and the valets alike count as having taken part.
    const uint8_t took_part = kPlayerTookPart | kValetTookPart;
    for (auto _ : state) {
        // Runs inside the timed loop here and in the anchor, so its cost largely cancels out of
        // the difference between the two.
        f.refill();
        defeat_unit(&took_part, *f.enemy, nullptr, 0, f.listeners);
    }
    benchmark::DoNotOptimize(f.heard);
}
BENCHMARK(BM_DefeatUnitPartyOfFive);

// Anchor: the shares alone, for the same party.
void BM_DistributeExpAlone(benchmark::State& state) {
    fixture_t& f = fixture();
    const uint8_t took_part = kPlayerTookPart | kValetTookPart;
    for (auto _ : state) {
        f.refill();
        // Only the experience and level listeners are passed, so the money, item and other
        // callbacks stay silent here.
        distribute_exp(*f.system, &took_part, *f.enemy, f.listeners.exp_gained, f.listeners.level_changed, 1.0);
    }
    benchmark::DoNotOptimize(f.heard);
}
BENCHMARK(BM_DistributeExpAlone);

}  // namespace
