// The target follow-up walk of a player's attack over 20 enemies on a 64 x 64
// open floor (no-effect line, counters, NPC memories, condition changes,
// facing) against the executor's hit walk alone over the same targets, in
// the same run. The enemies hold none of the counter passives, so the walk
// measures the tests every target pays.
#include "bench_battle.h"
#include "bench_tables.h"
#include "battle/exec/rule_executor.h"
#include "battle/system/battle_system.h"
#include "battle/floor/enemy_unit.h"
#include "battle/floor/player_unit.h"
#include "battle/rules/rule_factory.h"
#include "battle/rules/rule_helpers.h"
#include "battle/rules/target_follow_up.h"
#include "engine/pre_shared.h"

#include "bench_units.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using namespace dunvel;
using namespace dunvel::battle;
using namespace dunvel::battle::unit;

// Both ids are written to the unit table and then used to place the units, so the rows and the
// placements must agree.
constexpr int32_t kHero = 400, kEnemy = 402;
constexpr int32_t kSwing = 0x22000420;

// The order of the steps counts: the tables are on disk before the game data is opened, the floor
// is open before units are placed on it, and the attack record is looked up only once its table
// can be read. Both cases share the result.
struct fixture_t : bench::battle_surroundings_t {
    fixture_t() {
        const auto root = std::filesystem::temp_directory_path() / "dv_follow_up_bench";
        std::filesystem::create_directories(root / "data");
        bench::write_unit_tables(root / "data", bench::unit_row(kHero, 0) + bench::unit_row(kEnemy, 1));
        bench::write_swing_table(root / "data", kSwing);
        dunvel::bench::open_bench_game_data(root, true);

        system = pre_shared::make_self<system_t>(uint8_t{1}, uint8_t{0});
        bench::open_64_floor(*system);
        actor = bench::place_unit<player_unit_t>(*system, kHero, 32, 32, 0, 0x01);
        enemies = bench::scatter_enemies(*system, kEnemy, 20);
        record = info::find_skillinf(kSwing);
        // Without the record both walks would run on an empty attack, so setup stops here instead.
        if (!record) throw std::logic_error("the attack record is missing");
    }
    std::shared_ptr<system_t> system;
    std::shared_ptr<player_unit_t> actor;
    std::vector<std::shared_ptr<enemy_unit_t>> enemies;
    info::skillinf_t record;
};

// Built on the first call and deliberately not deleted: the pointer keeps the battle system and
// its units out of static destruction at exit.
fixture_t& fixture() {
    static fixture_t* f = new fixture_t();
    return *f;
}

// One use's working set: the act action, the states and the record's actions.
struct working_set_t {
    // ctx keeps plain pointers to act and to the use member, so a working set must stay where it
    // was built; copying or moving it would leave ctx.use pointing at the old object. Members are
    // destroyed in reverse order, so ctx goes before what it points to.
    explicit working_set_t(fixture_t& f) : use(f.record, 0, 0, {}, false) {
        act = std::make_shared<act::action_t>(f.system.get());
        act->set_user(*f.actor);
        ctx.act = act.get();
        ctx.use = &use;
        ctx.effective = f.record;
        ctx.actor_unit = f.actor;
        ctx.player = f.actor;
        ctx.is_player = true;
        ctx.actor = std::make_unique<logic::actor_state_t>(f.actor);
        // One state per enemy, 20 in all; the hero appears only as the actor.
        for (const auto& e : f.enemies) ctx.locals.targets.push_back(std::make_unique<logic::actor_state_t>(e));
        logic::action_ptr made;
        logic::make_action(made, act.get(), ctx.actor.get(), &ctx.ids, &use, f.record, {});
        // make_action may leave the pointer null; then ctx.actions stays empty rather than holding
        // a null that a walk would meet.
        if (made) ctx.actions.push_back(std::move(made));
    }
    logic::use_t use;
    std::shared_ptr<act::action_t> act;
    logic::exec_context_t ctx;
};

void BM_FollowUpWalk(benchmark::State& state) {
    fixture_t& f = fixture();
    working_set_t w(f);
    for (auto _ : state) {
        // Without the clear the list would gain 20 subjects an iteration, 2,000 after a hundred,
        // and the timing would drift with its growth.
        w.act->subjects.clear();
        for (const auto& target : w.ctx.locals.targets) {
            act::subject_t& subject = logic::emplace_subject(w.act->subjects, *target->raw);
            // The level is set by hand instead of through decide_hit_level, which BM_HitWalkOnly
            // times, so this loop does not pay for that call itself.
            subject.level = 2;
            logic::follow_up_target(w.ctx, *target, subject);
        }
        benchmark::DoNotOptimize(w.act->subjects.size());
    }
    state.counters["targets"] = static_cast<double>(w.ctx.locals.targets.size());
    // One item is a whole walk: multiply items per second by the targets counter to get targets
    // per second.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FollowUpWalk)->Unit(benchmark::kMicrosecond);

// Anchor: the executor's hit walk over the same targets.
void BM_HitWalkOnly(benchmark::State& state) {
    fixture_t& f = fixture();
    working_set_t w(f);
    // Admits every action for every target, so the callback filters nothing out of the walk.
    const logic::admits_t admits = [](const logic::action_t&, const logic::actor_state_t&) { return true; };
    for (auto _ : state) {
        int32_t sum = 0;
        // The levels are summed so that each decision feeds a value that DoNotOptimize keeps
        // alive.
        for (const auto& target : w.ctx.locals.targets) sum += logic::decide_hit_level(w.ctx.actions, *target, admits);
        benchmark::DoNotOptimize(sum);
    }
    state.counters["targets"] = static_cast<double>(w.ctx.locals.targets.size());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HitWalkOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
