// The set-piece spells at 15 frames a second: the world end, the iceberg,
// the catastrophe and the tempest started together and run to their end
// (7.5 s, the demo's meshes from its pack), each frame advanced and its
// pieces drawn on the null device; against the same number of billboard
// updates on TrackNoChange billboards (the anchor of skill_tracks_bench) in
// the same run. Items are billboard updates, so the two rates compare.
#include "effect/billboard.h"
#include "effect/effect_resource.h"
#include "effect/effect_step.h"
#include "effect/skills/catastrophe.h"
#include "effect/skills/iceberg.h"
#include "effect/skills/world_end.h"
#include "effect/vertex_mgr.h"
#include "engine/archive.h"
#include "engine/path.h"

#include "bench_device.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double kStep = 1.0 / 15.0;
constexpr int kFrames = 113;  // 7.5 s

int64_t live_billboards() {
    int64_t n = 0;
    for (int32_t pass = 0; pass < kBillboardPassCount; ++pass)
        if (const CVertexMgr* batcher = GetBillboardBatcher(pass))
            for (const CBillboard* b : batcher->billboards) n += b != nullptr;
    return n;
}

bool open_demo() {
    static const bool ready = [] {
        dunvel::bench::open_null_app_device();
        RegisterPathTables(u"Maker\\trelvash");
        ResetArchives();
        const std::string pak = std::string(DV_BINARY_DIR) + "/demo/data.pak";
        if (!MountArchive(std::u16string(pak.begin(), pak.end()).c_str(), nullptr)) return false;
        dunvel::effect_mesh_services::use_field_scene();
        return true;
    }();
    return ready;
}

// One run of the four spells; the billboard updates it made.
int64_t run_spells() {
    const D3DXVECTOR3 at(0.0f, 0.0f, 0.0f);
    new efEffect::CWorldEnd(at, 1.5f, 0x00A0D2F0u, 0x00FFFFFFu);
    efEffect::CreateIceberg(at, 1.0f);
    efEffect::CreateCatastrophe(at, 1.0f);
    efEffect::CreateTempest(at, 1.0f);
    int64_t updates = 0;
    for (int i = 0; i < kFrames; ++i) {
        UpdateAllEffects(i == 0 ? 0.0 : kStep);
        updates += live_billboards();
        for (int32_t pass : {2, 5, 6}) DrawEffectPass(pass, 0xFFFFFFFFu);
    }
    ReleaseAllEffects();
    return updates;
}

void BM_SetPieceSpells(benchmark::State& state) {
    if (!open_demo()) {
        state.SkipWithError("no demo pack");
        return;
    }
    int64_t updates = 0;
    for (auto _ : state) updates += run_spells();
    state.SetItemsProcessed(updates);
}
BENCHMARK(BM_SetPieceSpells)->Unit(benchmark::kMillisecond);

void BM_NoChangeAnchor(benchmark::State& state) {
    if (!open_demo()) {
        state.SkipWithError("no demo pack");
        return;
    }
    const int64_t per_run = run_spells();
    const int64_t live = per_run / kFrames + 1;
    std::vector<std::unique_ptr<CBillboard>> billboards;
    const float uv[4] = {0, 0, 1, 1};
    for (int64_t i = 0; i < live; ++i) {
        BillboardParam p;
        SetBillboardParam(&p, D3DXVECTOR3(static_cast<float>(i % 100), 0, static_cast<float>(i / 100)),
                          D3DXVECTOR2(0.5f, 0.5f), 0xC0FFFFFFu, uv, 0.0f);
        billboards.push_back(std::make_unique<CBillboard>(2.0, p, 5));
    }
    for (auto _ : state) {
        for (int f = 0; f < kFrames; ++f) {
            for (const auto& b : billboards) {
                b->elapsed += kStep;
                if (b->elapsed >= 2.0) b->elapsed -= 2.0;
                benchmark::DoNotOptimize(b->Update(kStep));
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * live * kFrames);
}
BENCHMARK(BM_NoChangeAnchor)->Unit(benchmark::kMillisecond);

}  // namespace
