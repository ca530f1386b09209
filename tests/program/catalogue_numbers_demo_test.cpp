// The effect catalogue in the running demo, with the creators the program's
// registration puts in its slots: a number without a recipe leaves no
// emitter behind; number 154 plays its record bursts,
// four billboards each, one after another. The program runs as in the
// end-to-end play (demo_program.h) and the effects are asked for while it
// stands on its first screen.
#include "demo_program.h"
#include "play_driver.h"

#include "effect/billboard.h"
#include "effect/catalogue/effect_catalogue.h"
#include "effect/effect.h"
#include "effect/skills/emitters.h"
#include "effect/vertex_mgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace catalogue_numbers_demo_test {

using namespace playtest;

int live_smoke_sources() {
    int n = 0;
    for (CEffect* e : GetEffectTable().entries) n += dynamic_cast<efEffect::CSmokeTest*>(e) != nullptr;
    return n;
}

size_t live_entries() {
    const auto& entries = GetEffectTable().entries;
    return static_cast<size_t>(std::count_if(entries.begin(), entries.end(), [](const CEffect* e) { return e != nullptr; }));
}

std::vector<CBillboard*> pass5_billboards() {
    const CVertexMgr* batcher = GetBillboardBatcher(5);
    return batcher ? batcher->billboards : std::vector<CBillboard*>{};
}

class CatalogueNumbers : public demo_program_test {};

play_t fallback_and_bursts(driver_t& d) {
    for (int i = 0; i < 30; ++i) co_await d.frame();

    // 106, 108, 109 and the numbers outside 1 .. 725 make the fallback smoke
    // source, which nobody keeps: none is left in the table, now or later,
    // and the table holds as many effects as before.
    const int before = live_smoke_sources();
    const size_t entries_before = live_entries();
    const D3DXVECTOR3 spot(2.0f, 0.0f, -3.0f);
    for (int32_t n : {106, 108, 109, 0, 726}) EXPECT_EQ(play_effect_at(n, spot), nullptr) << n;
    EXPECT_EQ(live_smoke_sources(), before);
    EXPECT_EQ(live_entries(), entries_before);
    co_await d.frame();
    co_await d.frame();
    EXPECT_EQ(live_smoke_sources(), before) << "an unknown number leaves no emitter behind";

    // 154 with value 4: four bursts of "ball_03", "ball_02", "hit1" and "hit2",
    // 0.05 s apart.
    const std::vector<CBillboard*> old = pass5_billboards();
    EffectParam record;
    record.number = 154;
    record.position = D3DXVECTOR3(1.0f, 1.0f, 1.0f);
    record.scale = D3DXVECTOR3(1.0f, 1.0f, 1.0f);
    record.value = EffectValue::FromFloat(4.0f);
    EXPECT_EQ(play_effect_by_number(record), nullptr);
    std::map<long, int> by_delay;  // in milliseconds
    for (CBillboard* b : pass5_billboards())
        if (std::find(old.begin(), old.end(), b) == old.end()) ++by_delay[std::lround(-b->elapsed * 1000.0)];
    EXPECT_EQ(by_delay, (std::map<long, int>{{0, 4}, {50, 4}, {100, 4}, {150, 4}}));
}

TEST_F(CatalogueNumbers, UnknownNumbersLeaveNoEmitterAndNumber154Bursts) {
    driver_t driver(fallback_and_bursts);
    run(driver, 600);
    EXPECT_TRUE(driver.finished());
}

}  // namespace catalogue_numbers_demo_test
