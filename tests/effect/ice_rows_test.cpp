// Ice rows, clusters and falling ice: lane feet at the spacing out to the
// sixth step, the lean counter running across lanes and steps, the closing
// sounds by size, clusters of 5 and 9, and falling spikes landing from 0.8 s
// down to 0.6 s with their dressing waiting for the landing.
#include "element_harness.h"

#include "effect/catalogue/effect_catalogue.h"
#include "effect/skills/ice_rows.h"

#include <cmath>

namespace ice_rows_test {

using namespace effecttest;
using namespace efEffect;

using IceRows = element_harness;

// The cast point is the origin, so a spike's position can be read directly as its offset from it.
const D3DXVECTOR3 kAt(0.0f, 0.0f, 0.0f);

// Collects the live models in table order. The tests index this list, so they rely on the spikes
// standing in the table in the order they were made; a failed cast gives null, which drops the
// other kinds of effect.
std::vector<CEffectModel*> models() {
    std::vector<CEffectModel*> out;
    for (CEffect* e : GetEffectTable().entries)
        if (auto* m = dynamic_cast<CEffectModel*>(e)) out.push_back(m);
    return out;
}

TEST_F(IceRows, LaneFeetStandAtTheSpacingAndTheSixthStepTwentySevenOut) {
    const D3DXVECTOR3 along(0.0f, 0.0f, 1.0f);
    auto* ice = new CIce(&kAt, &along, 4.5f, 0.45f);
    EXPECT_EQ(ice->side, D3DXVECTOR3(1.0f, 0.0f, 0.0f));
    // An update of length zero uses up the first update, which makes no step, so the 0.06 s that
    // follow count in full: six steps of 0.01 s.
    UpdateAllEffects(0.0);
    EXPECT_EQ(ice->steps, 0) << "no step in the first update";
    UpdateAllEffects(0.06);
    EXPECT_EQ(ice->steps, 6);
    const auto spikes = models();
    // Six steps of three lanes with four spikes each make 72, one upright and three leaning per
    // foot. The index arithmetic below depends on this grouping.
    ASSERT_EQ(spikes.size(), 6u * 3u * 4u);
    // The upright spike of each lane stands at its foot: step m, lanes 0, +1, -1.
    for (int m = 1; m <= 6; ++m) {
        const int lanes[3] = {0, 1, -1};
        for (int j = 0; j < 3; ++j) {
            // Step 2, lane +1 gives ((2 - 1) * 3 + 1) * 4 = 16, the first spike of that foot.
            const CEffectModel* upright = spikes[static_cast<size_t>(((m - 1) * 3 + j) * 4)];
            EXPECT_NEAR(upright->param.position.z, 4.5f * static_cast<float>(m), 1e-5) << m;
            EXPECT_NEAR(upright->param.position.x, 4.5f * static_cast<float>(lanes[j]), 1e-5) << m;
            EXPECT_EQ(upright->axis, D3DXVECTOR3(0.0f, 1.0f, 0.0f));
        }
    }
    // The last spike made is a leaning one set 0.7 off its foot, hence the wide tolerance around 6
    // * 4.5 = 27.
    EXPECT_NEAR(spikes.back()->param.position.z, 27.0f, 0.7f + 1e-5);
}

// The lean cycles through +z, -z, +x, -x and is not restarted for a new lane. With three leaning
// spikes per lane, lane 0 starts at +z, lane 1 at -x and lane 2 at +x.
TEST_F(IceRows, TheLeanCounterRunsAcrossLanesAndSteps) {
    const D3DXVECTOR3 along(0.0f, 0.0f, 1.0f);
    auto* ice = new CIce(&kAt, &along, 4.5f, 0.45f);
    // Setting the clock and calling Update directly runs a single step: 12 spikes, 9 of them
    // leaning.
    ice->elapsed = 0.01;
    ASSERT_TRUE(ice->Update(0.01));
    EXPECT_EQ(ice->leans, 9);
    const auto spikes = models();
    ASSERT_EQ(spikes.size(), 12u);
    const D3DXVECTOR3 leans[9] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 0, 1},
                                  {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 0, 1}};
    for (int lane = 0; lane < 3; ++lane) {
        const D3DXVECTOR3 foot = spikes[static_cast<size_t>(lane * 4)]->param.position;
        for (int q = 1; q < 4; ++q) {
            const D3DXVECTOR3 d = leans[lane * 3 + q - 1];
            const CEffectModel* spike = spikes[static_cast<size_t>(lane * 4 + q)];
            // Dividing by the 0.7 offset leaves a unit direction that can be compared with the
            // table.
            const D3DXVECTOR3 off = (spike->param.position - foot) / 0.7f;
            EXPECT_NEAR(off.x, d.x, 1e-5) << lane << q;
            EXPECT_NEAR(off.z, d.z, 1e-5) << lane << q;
            // Comparing the ratio of the components makes the check independent of the axis
            // length: the tip goes 2 sideways for every 5 up.
            EXPECT_NEAR(spike->axis.x * 5.0f / spike->axis.y, 2.0f * d.x, 1e-5);
            EXPECT_NEAR(spike->axis.z * 5.0f / spike->axis.y, 2.0f * d.z, 1e-5);
        }
    }
    // Update returned true, so the row is still alive and the test has to remove it itself.
    delete ice;
}

TEST_F(IceRows, TheRowsCloseWithMoreSoundsTheLargerTheyAre) {
    const struct {
        int number;
        std::vector<std::string> closing;
    } cases[] = {{535, {"ef095", "ef376"}}, {536, {"ef095", "ef376", "ef806"}}, {537, {"ef095", "ef376", "ef806", "ef803"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        ReleaseAllEffects();
        sounds().clear();
        EffectParam record;
        record.number = c.number;
        record.scale = D3DXVECTOR3(1.0f, 1.0f, 1.0f);
        static_cast<void>(play_effect_by_number(record));
        ASSERT_EQ(live<CIce>().size(), 1u);
        EXPECT_NEAR(live<CIce>()[0]->spacing, 4.5f + static_cast<float>(c.number - 535), 1e-6);
        // The zero update is spent before counting starts, so 48 frames of 1/60 s are the full 0.8
        // s.
        UpdateAllEffects(0.0);
        int frames = 0;
        while (!live<CIce>().empty() && frames < 100) {
            UpdateAllEffects(1.0 / 60.0);
            ++frames;
        }
        EXPECT_EQ(frames, 48) << "0.8 s";
        ASSERT_GE(sounds().size(), 2 + c.closing.size());
        // Only the tail is compared. The size check above keeps the iterator inside the list and
        // requires at least two sounds before the closing ones.
        EXPECT_EQ(std::vector<std::string>(sounds().end() - static_cast<long>(c.closing.size()), sounds().end()),
                  c.closing);
    }
}

TEST_F(IceRows, AClusterOfFiveTakesTheDiagonalsAndOfNineTheAxesToo) {
    for (const int count : {5, 9}) {
        SCOPED_TRACE(count);
        ReleaseAllEffects();
        SpawnIceCluster(&kAt, count, count == 9, 6.0f);
        const auto spikes = models();
        ASSERT_EQ(static_cast<int>(spikes.size()), count);
        // Spike 0 is left out because it is not on the ring; 1 to 4 must be diagonal and 5 to 8 on
        // an axis, each dying 0.01 s before the one made ahead of it.
        for (int i = 1; i < count; ++i) {
            const D3DXVECTOR3 p = spikes[static_cast<size_t>(i)]->param.position;
            const bool diagonal = std::fabs(std::fabs(p.x) - 3.9f) < 1e-4f && std::fabs(std::fabs(p.z) - 3.9f) < 1e-4f;
            const bool axis = (std::fabs(std::fabs(p.x) - 6.24f) < 1e-4f && p.z == 0.0f) ||
                              (std::fabs(std::fabs(p.z) - 6.24f) < 1e-4f && p.x == 0.0f);
            EXPECT_EQ(diagonal, i < 5) << i;
            EXPECT_EQ(axis, i >= 5) << i;
            EXPECT_NEAR(spikes[static_cast<size_t>(i)]->lifetime, 0.8 - 0.01 * i, 1e-12);
        }
        EXPECT_EQ(played("ef806"), count == 9 ? 1 : 0);
    }
}

TEST_F(IceRows, FallingSpikesDropAndLandFromEightTenthsDownToSixTenths) {
    const D3DXVECTOR3 at(0.0f, 1.0f, 0.0f);
    SpawnIceFall(&at, 0, 6.0f);
    const auto spikes = models();
    ASSERT_EQ(spikes.size(), 5u);
    EXPECT_EQ(spikes[0]->param.position, D3DXVECTOR3(0.0f, 21.0f, 0.0f)) << "20 above its foot";
    for (int i = 0; i < 5; ++i) {
        // The landing comes at half the lifetime: spike 4 lives 1.2 s and lands at 0.6 s.
        EXPECT_NEAR(spikes[static_cast<size_t>(i)]->lifetime / 2.0, 0.8 - 0.05 * i, 1e-12);
        EXPECT_NEAR(spikes[static_cast<size_t>(i)]->position_track.a[1], 1.0f, 1e-6) << "lands on its foot";
    }
    // Every glow, ring and cross waits for a landing.
    std::vector<double> waits;
    for (int32_t pass : {2, 5})
        for (CBillboard* b : all(pass)) waits.push_back(-b->elapsed);
    ASSERT_EQ(waits.size(), 5u * (4 + 3 + 2));
    for (const double w : waits) {
        bool landing = false;
        // Each wait has to match one of the five landing times 0.8, 0.75, 0.7, 0.65 or 0.6 s; how
        // many pieces share a landing is not checked.
        for (int i = 0; i < 5; ++i) landing = landing || std::fabs(w - (0.8 - 0.05 * i)) < 1e-12;
        EXPECT_TRUE(landing) << w;
    }
}

}  // namespace ice_rows_test
