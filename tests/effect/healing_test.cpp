// Falling leaves: the count limit's edges, ten leaves per 0.01 s mark, the
// catalogue's leaf lives and a landing at the floor from a raised burst.
// Area healing: the glint size by radius, the crosses per frame at 60 fps,
// the alpha later crosses take, the centre cross or its sound, and the
// bursts' own timer.
#include "affliction_harness.h"

#include "effect/catalogue/catalogue_effects.h"
#include "effect/catalogue/effect_catalogue.h"
#include "effect/skills/healing.h"
#include "effect/skills/leaves.h"
#include "support/effect_creator_recorder.h"

#include <algorithm>
#include <cmath>

namespace healing_test {

using namespace effecttest;
using namespace efEffect;

using Leaves = affliction_harness;
using AreaHealing = affliction_harness;

const D3DXVECTOR3 kAt(0.0f, 1.0f, 0.0f);

// The limit and the path are what the tests vary. The caller may drop the pointer: the shower is
// found again through live<CSakura>() and cleared by ReleaseAllEffects.
CSakura* shower(int32_t limit, bool long_path = true) {
    return new CSakura("sakura", kAt, 0.5f, 0xD2FFFFFFu, 5.0f, limit, 0.0f, 2, long_path, 2.0, 0.0);
}

TEST_F(Leaves, ALimitOfNoneOrOneMakesOneLeaf) {
    // 0 and -4 must act like 1: a limit below one still yields a leaf, rather than none or an
    // endless shower.
    for (const int32_t limit : {0, -4, 1}) {
        shower(limit);
        // A frame of no length gives the new effect its first run, so the 0.01 s that follows is
        // counted from zero and reaches exactly one mark.
        step(0.0);
        EXPECT_TRUE(anywhere("sakura").empty()) << "the first run";
        step(0.01);
        EXPECT_EQ(anywhere("sakura").size(), 1u) << limit;
        // The shower goes as soon as its limit is met, while the leaf it made stays on.
        EXPECT_TRUE(live<CSakura>().empty()) << limit;
        ReleaseAllEffects();
    }
}

// The marks are counted over the summed time, not per frame: two frames of 0.005 s reach the first
// mark together, and one of 0.025 s ends at 0.035 s and passes two.
TEST_F(Leaves, TenLeavesComeForEachHundredthMarkCrossed) {
    shower(120);
    step(0.0);
    step(0.005);
    EXPECT_EQ(fresh(2, "sakura"), 0);
    step(0.005);
    EXPECT_EQ(fresh(2, "sakura"), 10);
    step(0.025);  // 0.02 and 0.03
    EXPECT_EQ(fresh(2, "sakura"), 20);
    step(0.1);  // the count reached part-way through the frame's ten marks
    // The frame runs from 0.035 to 0.135 s and passes ten marks, which would give 100 leaves, but
    // 30 of the 120 are already out, so 90 come.
    EXPECT_EQ(fresh(2, "sakura"), 90);
    EXPECT_TRUE(live<CSakura>().empty());
    for (const CBillboard* leaf : pieces(2, "sakura")) {
        // param.position keeps the place a leaf started from, so even the leaves made several
        // frames ago still measure 1 from the centre, on its upper half.
        const D3DXVECTOR3 out = leaf->param.position - kAt;
        EXPECT_NEAR(D3DXVec3Length(&out), 1.0f, 1e-5f);
        EXPECT_GE(out.y, 0.0f);
    }
}

TEST_F(Leaves, TheCataloguesShowersLiveAsLongAsTheirFirstValueSays) {
    struct Case {
        int32_t number;
        const char* texture;
        float w1;
        double shortest, longest;
    };
    // A first value of 0 gives lives around 2 s and a value of 3 gives lives around 3 s, each
    // spread by a tenth either way: 1.8 to 2.2 and 2.7 to 3.3.
    const Case cases[] = {{710, "sakura", 0.0f, 1.8, 2.2}, {711, "maple", 3.0f, 2.7, 3.3},
                          {712, "ginkgo", 0.0f, 1.8, 2.2}, {713, "plume", 3.0f, 2.7, 3.3}};
    for (const Case& c : cases) {
        EffectParam record;
        record.number = c.number;
        record.position = kAt;
        record.scale = D3DXVECTOR3(1, 1, 1);
        record.value = EffectValue::FromFloat(c.w1);
        static_cast<void>(play_effect_by_number(record));  // the table holds it
        step(0.0);
        // Five marks of 0.01 s at ten leaves each make the 50 expected below.
        step(0.05);
        const auto leaves = pieces(2, c.texture);
        ASSERT_EQ(leaves.size(), 50u) << c.number;
        for (const CBillboard* leaf : leaves) {
            EXPECT_GE(leaf->lifetime, c.shortest - 1e-9) << c.number;
            EXPECT_LE(leaf->lifetime, c.longest + 1e-9) << c.number;
        }
        ReleaseAllEffects();
    }
}

TEST_F(Leaves, ARaisedBurstScattersItsLeavesDownToTheFloor) {
    EffectParam record;
    record.number = 710;
    // A height of -1 rather than 0 shows that the leaves land at the height the record gives and
    // not at the world's zero.
    record.position = D3DXVECTOR3(0.0f, -1.0f, 0.0f);
    record.scale = D3DXVECTOR3(1, 1, 1);
    static_cast<void>(play_effect_by_number(record));
    step(0.0);
    step(0.01);
    // These pointers are used again 1.5 s later. That holds because the shortest life in this
    // shower is 1.8 s, so no leaf has gone by then.
    const auto leaves = pieces(2, "sakura");
    ASSERT_EQ(leaves.size(), 10u);
    for (const CBillboard* leaf : leaves) EXPECT_GT(leaf->param.position.y, 1.0f - 1e-5f) << "2 k above the floor";
    // The longest life is 2.2 s, and 0.6 of it is 1.32 s, so 1.5 s is late enough for the slowest
    // leaf to have landed and early enough for the shortest-lived one to remain.
    for (int i = 0; i < 90; ++i) step(1.0 / 60.0);  // 1.5 s: every leaf past 0.6 of its life
    for (const CBillboard* leaf : leaves) EXPECT_NEAR(leaf->position.y, -1.0f, 1e-4f);
}

TEST_F(Leaves, TheShortPathKeepsTravellingAfterSixTenths) {
    // A limit of 10 is used up by the first mark, so no later leaf can mix with the ten followed
    // here.
    shower(10, false);
    step(0.0);
    step(0.01);
    const auto leaves = pieces(2, "sakura");
    ASSERT_EQ(leaves.size(), 10u);
    // Setting the age directly skips the flight. The frame of no length after it moves the leaves
    // to where they belong at 0.7 of their lives, so the next comparison sees just the travel of
    // the last 0.1 s.
    for (CBillboard* leaf : leaves) leaf->elapsed = 0.7 * leaf->lifetime;
    step(0.0);
    std::vector<D3DXVECTOR3> at;
    for (const CBillboard* leaf : leaves) at.push_back(leaf->position);
    step(0.1);
    int moved = 0;
    for (size_t i = 0; i < leaves.size(); ++i) moved += leaves[i]->position != at[i];
    EXPECT_EQ(moved, 10);
}

TEST_F(AreaHealing, TheGlintSizeGrowsBeyondARadiusOfThree) {
    struct Case {
        float radius, factor, glint;
    };
    // Up to a radius of 3 the size is the factor itself; beyond it the size grows by a sixth of
    // the factor per unit. Radius 6 gives 1 + 3/6 = 1.5, radius 9 gives 1 + 6/6 = 2, and a factor
    // of 0.5 halves that to 1. A radius of 1 doesn't shrink it.
    for (const Case& c : {Case{1.0f, 1.0f, 1.0f}, Case{3.0f, 1.0f, 1.0f}, Case{9.0f, 1.0f, 2.0f},
                          Case{9.0f, 0.5f, 1.0f}, Case{6.0f, 1.0f, 1.5f}}) {
        // The object is never stepped, so the size has to be ready when the constructor returns.
        const CAreaHealing healing(kAt, c.radius, 4.0f, c.factor, 0.0f);
        EXPECT_FLOAT_EQ(healing.glint_size, c.glint) << c.radius;
    }
}

// A frame of 1/60 s spans two and a half marks of 1/150 s, so it passes two or three of them, and
// at two crosses a mark that makes 4 or 6.
TEST_F(AreaHealing, SixtyFramesASecondMakeFourOrSixCrossesAFrame) {
    auto* healing = CreateAreaHealing(kAt, 3.0f, 4.0f);
    EXPECT_EQ(sounds(), std::vector<std::string>{"ef071"});
    step(0.0);
    int total = 0;
    // 27 frames are 0.45 s, or 67.5 marks. The half mark keeps the total clear of rounding at the
    // end of the last frame.
    for (int frame = 1; frame <= 27; ++frame) {
        step(1.0 / 60.0);
        const int n = fresh(5, "cross_00");
        EXPECT_TRUE(n == 4 || n == 6) << frame << ": " << n;
        total += n;
    }
    EXPECT_EQ(total, 2 * 67) << "two for each 1/150 s mark up to 0.45 s";
    // Crosses out rise and twinkle towards up to 200 of 255; after
    // SetParam3 (0) the later ones towards nothing.
    for (const CBillboard* b : pieces(5, "cross_00")) {
        EXPECT_LE(b->tracks[kTrackAlpha].a[0], 200.0f / 255.0f);
        EXPECT_GT(b->tracks[kTrackAlpha].a[0], 0.0f);
        EXPECT_EQ(b->time_scale, 1.5);
    }
    healing->SetParam3(0);
    step(1.0 / 60.0);
    const auto all = pieces(5, "cross_00");
    int hidden = 0;
    // Just the crosses of the frame after SetParam3 count here. That frame makes at least 4, which
    // is the bound checked next.
    for (const CBillboard* b : all) hidden += is_fresh(b) && b->tracks[kTrackAlpha].a[0] == 0.0f;
    EXPECT_GE(hidden, 4);
    // Crosses made before the call keep the alpha they were given, so SetParam3 must not reach
    // back to them.
    for (const CBillboard* b : all) {
        if (is_fresh(b)) continue;
        EXPECT_GT(b->tracks[kTrackAlpha].a[0], 0.0f);
    }
}

TEST_F(AreaHealing, ACentreSizeOfNoneSkipsTheCrossAndPlaysTheOtherSound) {
    for (const float centre : {0.0f, 3.6f}) {
        sounds().clear();
        new CAreaHealing(kAt, 3.0f, 4.0f, 1.0f, centre);
        step(0.0);
        // 7/15 s is the end of the rise, where the centre cross appears. The bursts use cross_01
        // too, but the first of them comes 0.05 s later, so the count here is the centre cross
        // alone.
        step(7.0 / 15.0);
        EXPECT_EQ(anywhere("cross_01").size(), centre > 0.0f ? 1u : 0u);
        EXPECT_EQ(sounds(), (std::vector<std::string>{"ef071", centre > 0.0f ? "ef112" : "ef108"}));
        ReleaseAllEffects();
    }
}

TEST_F(AreaHealing, TheFirstBurstComesFiveHundredthsAfterTheFirstFramePastTheRise) {
    // A centre size of 0 keeps the centre cross out, as it would add one to the cross_01 counts
    // that stand for bursts.
    new CAreaHealing(kAt, 3.0f, 4.0f, 1.0f, 0.0f);
    step(0.0);
    step(0.46);
    step(0.01);  // 0.47: the first frame past 7/15 s starts the timer
    EXPECT_EQ(anywhere("cross_01").size(), 0u);
    for (int i = 0; i < 4; ++i) step(0.01);  // 0.04
    EXPECT_EQ(anywhere("cross_01").size(), 0u);
    step(0.01);  // 0.05
    EXPECT_EQ(anywhere("cross_01").size(), 2u) << "a burst of two";
    // The timer goes from 0.05 to 0.3 s. With a burst of two every 0.05 s that makes six bursts
    // and 12 crosses, after which the effect ends while its crosses are still there.
    for (int i = 0; i < 25; ++i) step(0.01);  // 0.3: the sixth burst
    EXPECT_EQ(anywhere("cross_01").size(), 12u);
    EXPECT_TRUE(live<CAreaHealing>().empty());
}

TEST_F(AreaHealing, TheColumnsAndTheRainGoThroughTheHealingSlot) {
    testsupport::effect_creator_recorder recorder;
    CreateHealingBlue(kAt, 2.0f, 5.0f);
    CreateHealingViolet(kAt, 2.0f, 5.0f);
    SpawnHealingRain(kAt, 2.0f, 5.0f);
    const auto calls = recorder.calls_of(EffectCreator::CHealing);
    ASSERT_EQ(calls.size(), 3u);
    const D3DCOLOR colours[] = {0xC86464C8u, 0xC8A050F0u, 0xC8A050F0u};
    // The order follows the three calls above: blue, violet, rain. The rain asks for the violet
    // column's colour but with a start of -0.3, where the columns start at 0.
    const double starts[] = {0.0, 0.0, -0.3};
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].record.position, kAt);
        EXPECT_EQ(calls[i].record.scale.x, 2.0f);
        EXPECT_EQ(calls[i].record.value.AsFloat(), 5.0f);
        EXPECT_DOUBLE_EQ(calls[i].record.start, starts[i]);
        EXPECT_EQ(calls[i].args.colours[0], colours[i]);
        EXPECT_EQ(calls[i].args.values[0], 0.9f);
        EXPECT_EQ(calls[i].args.ints[0], 0) << "no bursts";
        EXPECT_EQ(calls[i].args.values[1], 0.0f) << "no centre cross";
    }
    // The counts are sums over the three spawners, as nothing is released between them.
    EXPECT_EQ(pieces(5, "ball_02").size(), 40u);
    EXPECT_EQ(pieces(5, "cross_01").size(), 40u);
}

}  // namespace healing_test
