// Ice spikes, the ice crystal and the quill bomb: nine spikes stacked by a
// spread of 0, rings only for a ring factor above 0, a spike whose mesh
// fails keeping its glows and cross, the span and the sounds' delays; a
// crystal made once under long frames, ended at once when its end time has
// passed, its closing sounds by size; the quill bomb's crystal delays and
// common end, and its fires' colours.
#include "bomb_harness.h"

#include "effect/skills/ice_crystal.h"

#include <algorithm>
#include <cmath>

namespace ice_crystal_test {

using namespace effecttest;
using namespace efEffect;

using IceCrystal = bomb_harness;

const D3DXVECTOR3 kAt(1.0f, 0.0f, 2.0f);
const D3DXVECTOR3 kUp(0.0f, 1.0f, 0.0f);

// Collects the models in the order of the effect table, which the tests rely on when they index
// spikes. An empty entry is skipped, because dynamic_cast turns a null pointer into null.
std::vector<CEffectModel*> models() {
    std::vector<CEffectModel*> out;
    for (CEffect* e : GetEffectTable().entries)
        if (auto* m = dynamic_cast<CEffectModel*>(e)) out.push_back(m);
    return out;
}

TEST_F(IceCrystal, ASpreadOfNothingStacksTheNineSpikes) {
    // The returned span of 0.8 s leaves out the start delay of 0.25 s; a caller who needs the end
    // must add the two.
    EXPECT_DOUBLE_EQ(SpawnIceSpikes(kAt, 0.5f, 0.9f, 0.0f, 1.0f, 0.0f, 0.25), 0.8);
    const auto spikes = models();
    ASSERT_EQ(spikes.size(), 9u);
    for (size_t k = 0; k < spikes.size(); ++k) {
        EXPECT_EQ(spikes[k]->position, kAt);
        // Each spike lives 0.01 s less than the one before, from 0.8 s for the first to 0.72 s for
        // the ninth, and as they start together the later ones go first.
        EXPECT_NEAR(spikes[k]->lifetime, 0.8 - 0.01 * static_cast<double>(k), 1e-12);
        EXPECT_EQ(spikes[k]->elapsed, -0.25);
        // The widths vary by up to a tenth around 2, while the height they grow to is the same 12
        // for all nine.
        EXPECT_NEAR(spikes[k]->param.scale.x, 2.0f, 0.2f + 1e-5f);
        EXPECT_FLOAT_EQ(spikes[k]->scale_track.a[1], 12.0f);
    }
    EXPECT_NE(spikes[0]->param.scale.x, spikes[1]->param.scale.x);
    // The opening sounds wait for the start delay, and the closing ones for the delay and the
    // span: 0.25 + 0.8 = 1.05 s.
    const std::vector<std::pair<std::string, double>> expected{
        {"ef376", 0.25}, {"ef051", 0.25}, {"ef095", 1.05}, {"ef376", 1.05}};
    EXPECT_EQ(timed(), expected);
}

TEST_F(IceCrystal, WindRingsOnlyForARingFactorAboveNothing) {
    const struct {
        float factor;
        int rings;
    } cases[] = {{0.9f, 36}, {0.0f, 0}, {-1.0f, 0}};
    // A factor of 0.9 gives four rings for each of the nine spikes. 0 and -1 give none, but the
    // glows and crosses don't depend on the factor: three glows and one cross a spike.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.factor);
        ReleaseAllEffects();
        static_cast<void>(SpawnIceSpikes(kAt, 0.5f, c.factor, 0.0f, 1.0f, 4.0f, 0.0));
        EXPECT_EQ(pieces(2, "wind_00").size(), static_cast<size_t>(c.rings));
        EXPECT_EQ(pieces(5, "ball_02").size(), 27u);
        EXPECT_EQ(pieces(5, "cross_01").size(), 9u);
    }
}

TEST_F(IceCrystal, ASpikeWhoseMeshFailsKeepsItsGlowsAndCross) {
    // One buffer creation fails, so one of the nine spikes is lost and the loop that makes them
    // has to go on. Its glows and cross don't hang on the mesh.
    platform::testing::d3d9_fail_next_buffer(platform::testing::d3d9_buffer_step::create);
    static_cast<void>(SpawnIceSpikes(kAt, 0.5f, 0.0f, 0.0f, 1.0f, 4.0f, 0.0));
    platform::testing::d3d9_clear_buffer_failures();
    EXPECT_EQ(models().size(), 8u);
    EXPECT_EQ(pieces(5, "ball_02").size(), 27u);
    EXPECT_EQ(pieces(5, "cross_01").size(), 9u);
}

TEST_F(IceCrystal, TheOuterSpikesLeanOutAndTurnWithTheYaw) {
    static_cast<void>(SpawnIceSpikes(kAt, 0.5f, 0.0f, 1.5707964f, 14.0f, 4.0f, 0.0));
    const auto spikes = models();
    ASSERT_EQ(spikes.size(), 9u);
    // The first spike stands in the middle and stays upright, whatever the lean and the yaw.
    EXPECT_NEAR(spikes[0]->axis.y, 1.0f, 1e-6f);
    // (0, 0, R) leans by 14 R / 14 along +z; a quarter turn about y takes +z to +x.
    const D3DXVECTOR3 a = spikes[1]->axis;
    // With R = 4 the axis before scaling is 4 sideways and 1 up, of length √17, so the unit axis
    // is about 0.970 and 0.243.
    EXPECT_NEAR(a.x, 4.0f / std::sqrt(17.0f), 1e-5f);
    EXPECT_NEAR(a.y, 1.0f / std::sqrt(17.0f), 1e-5f);
    EXPECT_NEAR(a.z, 0.0f, 1e-5f);
}

TEST_F(IceCrystal, TheCrystalIsMadeOnceUnderLongFrames) {
    new CCrushIce(kAt, kUp, 1.0f, 2.0, false);
    UpdateAllEffects(0.0);
    EXPECT_EQ(models().size(), 0u) << "nothing before the first tick";
    // Ten frames of 0.05 s would make a crystal many times over if it were made per tick or per
    // frame; one model and one set of pieces show that it happens once.
    for (int i = 0; i < 10; ++i) UpdateAllEffects(0.05);
    EXPECT_EQ(models().size(), 1u);
    EXPECT_EQ(pieces(5, "cross_01").size(), 2u);
    EXPECT_EQ(pieces(2, "wind_00").size(), 4u);
    EXPECT_EQ(pieces(5, "ball_02").size(), 6u);
    EXPECT_NEAR(models()[0]->lifetime, 2.0 - 0.05, 1e-9) << "what was left of its time";
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef376", "ef051"}));
}

TEST_F(IceCrystal, AnEndTimeAlreadyPassedEndsItAtOnce) {
    // The end at 0.005 s falls inside the first frame of 0.02 s, so the crystal is made and closed
    // in the same frame, with the opening sounds still ahead of the closing ones.
    new CCrushIce(kAt, kUp, 1.0f, 0.005, true);
    UpdateAllEffects(0.0);
    UpdateAllEffects(0.02);
    EXPECT_TRUE(live<CCrushIce>().empty());
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef376", "ef051", "ef095", "ef376", "ef806", "ef803"}));
    UpdateAllEffects(0.02);
    // The crystal gets what is left of its time, and 0.005 - 0.02 is below zero, so the next
    // update removes it.
    EXPECT_TRUE(models().empty()) << "its crystal breaks at once";
}

TEST_F(IceCrystal, OnlyALargeCrystalClosesWithSoundsBySize) {
    using Sounds = std::vector<std::string>;
    // Being large decides whether there are closing sounds at all, and the size how many: ef806 is
    // added somewhere above 0.5 and by 0.7, ef803 above 0.7 and by 0.9. The small crystal of 0.9
    // stays silent.
    const struct {
        float size;
        bool large;
        Sounds closing;
    } cases[] = {{0.9f, false, {}},
                 {0.5f, true, {"ef095", "ef376"}},
                 {0.7f, true, {"ef095", "ef376", "ef806"}},
                 {0.9f, true, {"ef095", "ef376", "ef806", "ef803"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << (c.large ? " large" : ""));
        ReleaseAllEffects();
        sounds().clear();
        new CCrushIce(kAt, kUp, c.size, 0.5, c.large);
        UpdateAllEffects(0.0);
        // The crystal ends at 0.5 s; the limit of 1 s keeps one that never ends from hanging the
        // test.
        for (double t = 0.0; !live<CCrushIce>().empty() && t < 1.0; t += 1.0 / 60.0) UpdateAllEffects(1.0 / 60.0);
        Sounds expected{"ef376", "ef051"};
        expected.insert(expected.end(), c.closing.begin(), c.closing.end());
        EXPECT_EQ(sounds(), expected);
    }
}

TEST_F(IceCrystal, TheQuillBombsCrystalsWaitTheirTurnsAndBreakTogether) {
    new CQuillBomb(kAt, 1.0f, 3.0);
    UpdateAllEffects(0.0);
    // The loop stops in the frame the bomb ends, so the crystals are read just as they were made,
    // before their waits have begun to run down.
    for (double t = 0.0; !live<CQuillBomb>().empty() && t < 2.0; t += 1.0 / 60.0) UpdateAllEffects(1.0 / 60.0);
    auto crystals = live<CCrushIce>();
    ASSERT_EQ(crystals.size(), 7u);
    // A waiting crystal has a negative elapsed, so the greatest value first means the shortest
    // wait first.
    std::sort(crystals.begin(), crystals.end(), [](const CCrushIce* a, const CCrushIce* b) { return a->elapsed > b->elapsed; });
    const double waits[7] = {0.9, 1.08, 1.26, 1.44, 1.62, 1.86, 2.46};
    for (size_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(-crystals[i]->elapsed, waits[i], 1e-9);
        // Each crystal's own end time is cut by its wait so that they break together: the first
        // waits 0.9 s and ends at 2.1, the last waits 2.46 s and ends at 0.54.
        EXPECT_NEAR(crystals[i]->end_time - crystals[i]->elapsed, 3.0, 1e-9);
        EXPECT_EQ(crystals[i]->large, i == 6);
        EXPECT_FLOAT_EQ(crystals[i]->size, i == 6 ? 0.6f : 0.4f);
    }
    EXPECT_EQ(crystals[6]->position, kAt);
    EXPECT_EQ(crystals[6]->axis, kUp);
    // The crystal at angle 0 stands half a size towards -z and leans away.
    EXPECT_NEAR(crystals[4]->position.z, kAt.z - 0.5f, 1e-6f);
    EXPECT_LT(crystals[4]->axis.z, 0.0f);
}

TEST_F(IceCrystal, TheQuillBombsFiresAlternateBlueAndVioletInPairs) {
    // The bomb stands at the origin, so a fire's angle can be read straight from its position.
    new CQuillBomb(D3DXVECTOR3(0.0f, 0.0f, 0.0f), 8.0f, 3.0);
    UpdateAllEffects(0.0);
    for (double t = 0.0; !live<CQuillBomb>().empty() && t < 2.0; t += 1.0 / 60.0) UpdateAllEffects(1.0 / 60.0);
    const auto fires = live<CQuillBombFire>();
    ASSERT_EQ(fires.size(), 32u);
    for (const CQuillBombFire* f : fires) {
        const double a = std::atan2(f->position.z, f->position.x);
        // Turns the angle into one of 16 directions. atan2 gives -π to π, so the rounded quotient
        // runs from -8 to 8; adding 16 before the remainder keeps it from going negative. An angle
        // of -π/8 gives -1, then 15.
        const int i = static_cast<int>(std::lround(a / (3.14159265358979 / 8.0)) + 16) % 16;
        SCOPED_TRACE(i);
        EXPECT_EQ(f->colour, i % 2 != 0 ? 0xC83232C8u : 0xC85032C8u);
        EXPECT_FLOAT_EQ(f->size, 0.8f);
    }
}

}  // namespace ice_crystal_test
