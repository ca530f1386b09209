// The catastrophe and tempest spells: rocks and blasts per period crossed,
// the rumble once a frame and never after 4.5 s, alternating blast forms,
// sizes that follow the scale (and the tempest's rock field that does not),
// the tempest's fade in from the top and out from the foot, its end, its
// path without a mesh, and the camera hold and field fade of both.
#include "impact_harness.h"

#include "effect/effect_camera.h"
#include "effect/effect_light.h"
#include "effect/lightning.h"
#include "effect/skills/catastrophe.h"
#include "support/effect_creator_recorder.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace effecttest {
namespace catastrophe_test {

using efEffect::CCatastrophe;
using efEffect::CTempest;
using testsupport::effect_creator_recorder;

// Puts the tornado mesh into the test's own content folder and records what the spells create
// through the creator slots. Tests usually move a spell to a chosen time with at, take one or more
// steps and then read the recorder, the sounds and the live effects.
class Catastrophe : public impact_harness {
protected:
    void SetUp() override {
        impact_harness::SetUp();
        write_texture("explo_16");
        std::ifstream in(std::string(DV_FIXTURES) + "/../../content/demo/mesh/effect/eftest_tornad.x",
                         std::ios::binary);
        // A missing demo mesh stops the set-up here, rather than leaving an empty file that would
        // make the tempest tests fail for another reason.
        ASSERT_TRUE(in);
        content.folder().write("mesh/effect/eftest_tornad.x", std::string(std::istreambuf_iterator<char>(in), {}));
        dunvel::effect_mesh_services::use_field_scene();
    }
    void TearDown() override {
        impact_harness::TearDown();
        // Reset comes after the base teardown, so the field scene's services are still in place
        // while the base fixture cleans up.
        dunvel::effect_mesh_services::reset();
    }
    // The step of 0 s runs the spell's first frame before its clock is overwritten. Clearing the
    // sounds leaves only those of later steps to be counted. It doesn't clear the recorder, so
    // tests that need a fresh list do so themselves.
    template <class Spell> static Spell* at(Spell* spell, double t) {
        step(0.0);
        spell->elapsed = t;
        sounds().clear();
        return spell;
    }
    static int count(const std::string& name) {
        return static_cast<int>(std::count(sounds().begin(), sounds().end(), name));
    }
    effect_creator_recorder recorder;
};

TEST_F(Catastrophe, LongStepsMakeOneRockOrBlastPerPeriodCrossed) {
    at(new CCatastrophe(D3DXVECTOR3(0, 0, 0), 1.0f), 0.0);
    // 0.3 / 0.03 gives ten rocks, each with one of two sounds, which is why the two counts are
    // added.
    step(0.3);  // ten periods of 0.03 s, no blast before 0.55 s
    EXPECT_EQ(recorder.calls_of(EffectCreator::CCatasStone).size(), 10u);
    EXPECT_TRUE(recorder.calls_of(EffectCreator::SpawnBallBlast).empty());
    EXPECT_EQ(count("ef073") + count("ef060"), 10);
    recorder.calls.clear();
    // Rocks fall on multiples 11 to 26 of 0.03 s, the last at 0.78 s. All five 0.1 s periods of
    // the step make a blast, although part of the step lies before 0.55 s, and each blast brings
    // three sprites.
    step(0.5);  // 0.3 -> 0.8: sixteen rocks, five blasts of 0.1 s
    EXPECT_EQ(recorder.calls_of(EffectCreator::CCatasStone).size(), 16u);
    EXPECT_EQ(recorder.calls_of(EffectCreator::SpawnBallBlast).size(), 5u);
    EXPECT_EQ(recorder.calls_of(EffectCreator::SpawnExplosionSprite).size(), 15u);
    for (const auto& c : recorder.calls_of(EffectCreator::CCatasStone)) {
        const std::string mesh = c.args.name;
        EXPECT_TRUE(mesh == "effect\\space_stone01" || mesh == "effect\\space_stone02") << mesh;
        const float w = c.args.values[0], k = c.args.values[1];
        EXPECT_GE(w, 1.2f);
        EXPECT_LE(w, 1.8f);
        EXPECT_EQ(c.args.values[2], w);
        // The start depth and values[3] grow together with k, so their sum is 112.5 for any k:
        // with k = 1 it is -22.5 + 135.
        EXPECT_FLOAT_EQ(c.record.position.y, -22.5f * k) << "buried by its depth";
        EXPECT_FLOAT_EQ(c.args.values[3], 22.5f * k + 112.5f);
        EXPECT_GE(c.args.values[5], 2.4f);
        EXPECT_LE(c.args.values[5], 3.6f);
    }
}

TEST_F(Catastrophe, BlastFormsAlternateFromZero) {
    // Starting at 0.55 s puts the spell where blasts begin, so six steps of one 0.1 s period give
    // six blasts.
    auto* spell = at(new CCatastrophe(D3DXVECTOR3(0, 0, 0), 1.0f), 0.55);
    for (int i = 0; i < 6; ++i) step(0.1);
    const auto blasts = recorder.calls_of(EffectCreator::SpawnBallBlast);
    ASSERT_EQ(blasts.size(), 6u);
    for (size_t i = 0; i < blasts.size(); ++i) {
        // The form is the blast's index modulo 2: 0, 1, 0, 1, 0, 1.
        EXPECT_EQ(blasts[i].args.ints[0], static_cast<int32_t>(i % 2)) << i;
        EXPECT_EQ(blasts[i].args.ints[1], 1) << "depth test on";
    }
    EXPECT_EQ(spell->blast_counter, 6);
    EXPECT_EQ(count("ef061") + count("ef803"), 6);
}

TEST_F(Catastrophe, TheRumbleSoundsAtMostOnceAFrameAndNeverAfterFourAndAHalf) {
    struct Case {
        double from, dt;
        int rumbles;
    };
    // The time before the step decides the cut-off: 4.45 + 1.6 still rumbles although it ends at
    // 6.05 s, while a step from 4.5 s is silent. The step from 1.9 to 4.1 s spans several seconds
    // but sounds once.
    for (const Case& c : {Case{1.9, 0.2, 1}, Case{1.9, 2.2, 1}, Case{4.4, 0.05, 0}, Case{3.9, 0.2, 1},
                          Case{4.5, 1.5, 0}, Case{4.45, 1.6, 1}}) {
        SCOPED_TRACE(testing::Message() << c.from << " + " << c.dt);
        at(new CCatastrophe(D3DXVECTOR3(0, 0, 0), 1.0f), c.from);
        step(c.dt);
        EXPECT_EQ(count("ef147"), c.rumbles);
        EXPECT_EQ(count("ef148"), c.rumbles);
        // Each case needs the former spell gone, or its rumble would be counted as well.
        ReleaseAllEffects();
    }
}

TEST_F(Catastrophe, SizesFollowTheScale) {
    std::vector<std::vector<effect_creator_recorder::call>> runs;
    for (const float scale : {1.0f, 2.0f}) {
        // The same seed gives both runs the same random draws, so the scale alone accounts for a
        // difference between them.
        seed(7);
        // The centre lies off the origin to show that offsets scale and not positions: a rock 3
        // units away, at x = 13, has to move to x = 16 at scale 2.
        at(new CCatastrophe(D3DXVECTOR3(10, 0, 0), scale), 0.55);
        recorder.calls.clear();
        step(0.1);
        runs.push_back(recorder.calls);
        ReleaseAllEffects();
    }
    // The runs are compared call by call, so equal length is checked before they are indexed
    // together.
    ASSERT_EQ(runs[0].size(), runs[1].size());
    ASSERT_FALSE(runs[0].empty());
    for (size_t i = 0; i < runs[0].size(); ++i) {
        const auto &a = runs[0][i], &b = runs[1][i];
        ASSERT_EQ(a.which, b.which);
        SCOPED_TRACE(EffectCreatorName(a.which));
        EXPECT_NEAR(b.record.position.x - 10.0f, 2.0f * (a.record.position.x - 10.0f), 1e-3f) << i;
        EXPECT_NEAR(b.record.position.z, 2.0f * a.record.position.z, 1e-3f) << i;
        // The sizes: a rock's scaling, a blast's two sizes, a sheet's size;
        // the lifetimes stay.
        std::vector<int> sizes = {0, 1, 2};
        // Each creator keeps its sizes at other indices. For blasts and sprites value 0 isn't a
        // size and must stay equal, while for a rock it is one of the scaled values.
        if (a.which == EffectCreator::SpawnBallBlast) sizes = {1, 2};
        if (a.which == EffectCreator::SpawnExplosionSprite) sizes = {1};
        for (int v : sizes) EXPECT_NEAR(b.args.values[v], 2.0f * a.args.values[v], 1e-3f) << i;
        if (a.which != EffectCreator::CCatasStone) {
            EXPECT_EQ(b.args.values[0], a.args.values[0]) << i;
        }
    }
}

TEST_F(Catastrophe, TheTempestsRockFieldKeepsItsSizeWhileItsBoltsFollowTheScale) {
    std::vector<std::vector<effect_creator_recorder::call>> rocks;
    std::vector<float> bolt_top, bolt_reach;
    for (const float scale : {1.0f, 3.0f}) {
        seed(11);
        // The spell's own time t' runs 0.8 s behind t. The first step reaches t' = 1.55, before
        // the bolts, and the second 1.65, past their start at 1.6.
        auto* spell = at(new CTempest(D3DXVECTOR3(0, 0, 0), scale), 2.25);
        ASSERT_NE(spell->mesh.model, nullptr);
        recorder.calls.clear();
        step(0.1);  // t 2.25 .. 2.35: a rock, no bolt yet
        rocks.push_back(recorder.calls_of(EffectCreator::CCatasStone));
        EXPECT_TRUE(live<::CLightningVolt>().empty());
        step(0.1);  // t' past 1.6: a pair of bolts
        const std::vector<::CLightningVolt*> bolts = live<::CLightningVolt>();
        ASSERT_EQ(bolts.size(), 2u);
        bolt_top.push_back(bolts[0]->start.y);
        const D3DXVECTOR3 foot = bolts[0]->end;
        // Dividing by the radius, which depends on the scale, lets one range of 0.1 to 0.7 hold
        // for both runs.
        bolt_reach.push_back(std::hypot(foot.x, foot.z) / spell->radius);
        EXPECT_EQ(bolts[0]->width, 1.0f);
        EXPECT_EQ(bolts[1]->width, 0.5f);
        ReleaseAllEffects();
    }
    EXPECT_NEAR(bolt_top[1], 3.0f * bolt_top[0], 1e-3f) << "the bolts start at the tornado's top";
    for (const float reach : bolt_reach) {
        EXPECT_GE(reach, 0.1f - 1e-5f);
        EXPECT_LE(reach, 0.7f + 1e-5f);
    }
    ASSERT_EQ(rocks[0].size(), 1u);
    ASSERT_EQ(rocks[1].size(), 1u);
    for (size_t i = 0; i < 1; ++i) {
        // Exact equality is right here: with the same seed and no scaling, position and values
        // must match bit for bit.
        EXPECT_EQ(rocks[0][i].record.position, rocks[1][i].record.position) << i;
        EXPECT_EQ(rocks[0][i].args.values[0], rocks[1][i].args.values[0]) << i;
        EXPECT_EQ(rocks[0][i].args.values[3], rocks[1][i].args.values[3]) << i;
    }
}

TEST_F(Catastrophe, TheTempestFadesInFromTheTopAndOutFromTheFootAndEndsAtSeven) {
    auto* spell = new CTempest(D3DXVECTOR3(0, 0, 0), 1.0f);
    ASSERT_NE(spell->mesh.model, nullptr);
    EXPECT_EQ(spell->mesh.alpha_a, 0.0f) << "transparent at first";
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef077b"}));
    EXPECT_GT(spell->radius, 0.0f);
    EXPECT_NEAR(spell->height, 100.0f, 1e-3f);
    at(spell, 1.3);
    // At t = 1.4 the top's alpha is 0.9 and the foot's is still below zero at -1.1, so the fade
    // hasn't reached the foot yet.
    step(0.1);  // t' 0.6: the top shows first
    EXPECT_NEAR(spell->mesh.alpha_a, 0.9f, 1e-5f);
    EXPECT_NEAR(spell->mesh.alpha_b, -1.1f, 1e-5f);
    EXPECT_EQ(sounds(), (std::vector<std::string>{}));
    step(0.12);  // t past 1.5: the field darkens
    ASSERT_EQ(live<efEffect::CFieldFade>().size(), 1u);
    EXPECT_EQ(live<efEffect::CFieldFade>()[0]->end_level, 0.0f);
    // The clock is moved on directly, which skips the rocks and bolts in between; only the fade at
    // t = 6.5 is of interest here.
    spell->elapsed = 6.4;
    step(0.1);  // t' 5.7: the foot is gone, the top still opaque
    EXPECT_GE(spell->mesh.alpha_a, 1.0f);
    EXPECT_LE(spell->mesh.alpha_b, 0.0f);
    // The pair of steps brackets the end: still live at 6.95 s, gone at 7.01 s.
    step(0.45);  // t 6.95
    EXPECT_EQ(live<CTempest>().size(), 1u);
    step(0.06);
    EXPECT_TRUE(live<CTempest>().empty());
    // The camera's user count must be back at zero, or the spell would keep its hold after it
    // ended.
    EXPECT_EQ(GetEffectCameraAnim().user_count, 0);
}

TEST_F(Catastrophe, WithoutItsMeshTheTempestIsSilentAndEndsInItsFirstFrame) {
    // The file has to go before the spell is constructed, since the mesh is loaded there.
    std::filesystem::remove(content.folder().path() / "mesh/effect/eftest_tornad.x");
    new CTempest(D3DXVECTOR3(0, 0, 0), 1.0f);
    EXPECT_TRUE(sounds().empty());
    // The camera is taken even without the mesh, so the early end has to give it back just like a
    // normal one.
    EXPECT_EQ(GetEffectCameraAnim().user_count, 1);
    step(0.0);
    EXPECT_TRUE(live<CTempest>().empty());
    EXPECT_EQ(GetEffectCameraAnim().user_count, 0);
    ASSERT_EQ(live<efEffect::CFieldFade>().size(), 1u);
    // The end level tells the two fades apart: 1 here, against 0 where the tempest darkens the
    // field.
    EXPECT_EQ(live<efEffect::CFieldFade>()[0]->end_level, 1.0f);
    EXPECT_TRUE(sounds().empty());
}

TEST_F(Catastrophe, TheCatastropheHoldsTheCameraUntilItEndsAtSevenAndAHalf) {
    auto* spell = new CCatastrophe(D3DXVECTOR3(0, 0, 0), 1.0f);
    EXPECT_EQ(spell->resources.textures.size(), 1u) << "explo_16 kept";
    EXPECT_EQ(GetEffectCameraAnim().user_count, 1);
    at(spell, 7.4);
    // From 7.4 s the two steps reach 7.45 and 7.51 s, one on either side of the end at 7.5 s.
    step(0.05);
    EXPECT_EQ(live<CCatastrophe>().size(), 1u);
    step(0.06);
    EXPECT_TRUE(live<CCatastrophe>().empty());
    EXPECT_EQ(GetEffectCameraAnim().user_count, 0);
    // The field fade is an effect of its own and is still live after the spell that started it has
    // gone.
    EXPECT_EQ(live<efEffect::CFieldFade>().size(), 1u);
}

}  // namespace catastrophe_test
}  // namespace effecttest
