// 60 actors for one second of 1/60 s sub-steps, each with two pulse auras
// (smoke and an element), against the same 60 actors without auras (the
// baseline), in the same process. The spark spawners are no-ops here, so
// what is measured is the auras' own work: the timing, the emit point with
// its camera pull and the layer switch around each burst.
#include "battle/floor/stratum_geometry.h"
#include "battle/system/system_services.h"
#include "effect/catalogue/effect_creators.h"
#include "engine/core.h"
#include "engine/pre_shared.h"
#include "interface/actors/auras.h"
#include "interface/implement.h"

#include "bench_core.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace dunvel;

using dunvel::bench::battle_core;

constexpr int kActors = 60;
constexpr int kSteps = 60;

CEffect* no_spark(EffectCreator, const EffectParam&, const EffectCreatorArgs&) { return nullptr; }

struct bench_floor {
    std::shared_ptr<battle_core> core = pre_shared::make_self<battle_core>();
    battle::script_requests_t requests;
    std::unique_ptr<Interface::interface_t> ui =
        std::make_unique<Interface::interface_t>(core.get(), core.get(), &requests, nullptr);
    uint8_t record[96] = {};

    explicit bench_floor(bool auras) {
        stratum::set_floor_size(64, 64);
        (void)SetEffectCreator(EffectCreator::SpawnBlueSparkBurst, no_spark);
        (void)SetEffectCreator(EffectCreator::SpawnTypedSparks, no_spark);
        Interface::actor_context_t context;
        context.owner = ui->implement.get();
        context.record = Interface::actorinf_t(record);
        for (int i = 0; i < kActors; ++i) {
            battle::unit_actor_init_t init;
            init.unit_id = 100 + i;
            auto actor = Interface::make_actor(init, context);
            actor->set_position(stratum::int_point_to_world({i % 60, i / 60}));
            if (auras) {
                actor->change_aura(core.get(), {1, 1.0f, 1.0f}, true);
                actor->change_aura(core.get(), {15, 1.0f, 1.0f}, true);
            }
            ui->implement->actors[static_cast<uint32_t>(init.unit_id)] = std::move(actor);
        }
    }
    ~bench_floor() { ClearEffectCreators(); }
};

void run_second(benchmark::State& state, bool auras) {
    bench_floor floor(auras);
    advance_info info;
    info.dt = info.game_dt = 1.0 / 60.0;
    info.active = info.on_top = info.enabled = info.running = 1;
    for (auto _ : state)
        for (int s = 0; s < kSteps; ++s) floor.core->advancers().advance_all(info);
    state.SetItemsProcessed(state.iterations() * kActors * kSteps);
}

void BM_TwoAurasEach(benchmark::State& state) { run_second(state, true); }
BENCHMARK(BM_TwoAurasEach);

// The baseline: the same actors and steps without auras.
void BM_NoAuras(benchmark::State& state) { run_second(state, false); }
BENCHMARK(BM_NoAuras);

}  // namespace
