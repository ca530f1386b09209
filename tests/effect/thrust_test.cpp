// Thrust and spin hits: cones once, the four-spike rule both ways, rings in
// the last frame, the catalogue's direction from the heading, the spin glow
// numbers, a spin hit
// too short for a disc, and both ending with nothing left held.
#include "particle_harness.h"

#include "effect/catalogue/effect_catalogue.h"
#include "effect/skills/thrust.h"

namespace thrust_test {

using namespace effecttest;
using namespace efEffect;

using Thrust = particle_harness;

const D3DXVECTOR3 kAt(0.0f, 1.0f, 0.0f);
const D3DXVECTOR3 kX(1.0f, 0.0f, 0.0f);

TEST_F(Thrust, ConesOpenOnceInTheFirstFrameAtFiveThousandths) {
    // The constructor plays both sounds itself, so they can be checked before the first step.
    auto* thrust = new CHitThrust2(kAt, kX, 0, 1.0f);
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef704", "ef933"}));
    // Three frames without time check that the cones wait for elapsed time and not for a number of
    // frames.
    for (int i = 0; i < 3; ++i) step(0.0);
    EXPECT_EQ(models_with_lifetime(0.3), 0);
    step(0.004);
    EXPECT_EQ(models_with_lifetime(0.3), 0);
    // 0.004 + 0.002 gives 0.006 s, the first total past the 0.005 s mark.
    step(0.002);
    EXPECT_EQ(models_with_lifetime(0.3), 2);
    step(0.01);
    EXPECT_EQ(models_with_lifetime(0.3), 2) << "never twice";
    EXPECT_TRUE(thrust->cones_made);
    for (CEffectModel* cone : live<CEffectModel>()) {
        if (cone->lifetime != 0.3) continue;
        EXPECT_EQ(cone->up_axis, 1);
        EXPECT_EQ(cone->axis, kX);
        // The cones sit behind the hit point, against the direction: at scale 1 that is (-2.25, 1,
        // 0).
        EXPECT_EQ(cone->param.position, kAt - 2.25f * kX);
    }
}

TEST_F(Thrust, TheFourSpikeLimitIsCountedAtTheStartOfAFrame) {
    const struct {
        int at_start;
        int made;
    } cases[] = {{3, 2}, {4, 0}};
    // Starting from 3, below the limit of 4, both spikes that fall due are made and the count ends
    // at 5. Checking the limit again after each spike would stop at 4. Starting from 4, none is
    // made.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at_start);
        ReleaseAllEffects();
        auto* thrust = new CHitThrust2(kAt, kX, 1, 1.0f);
        // With the cones marked as made, Update leaves them out and the models counted below are
        // spikes and rings.
        thrust->cones_made = true;
        thrust->spike_count = c.at_start;
        // With a step of 0.04 the frame covers 0.066 to 0.106 s. That takes in the spike times 2 ×
        // 0.035 and 3 × 0.035 and the single ring time 2 × 0.045.
        thrust->elapsed = 0.106;  // passes 0.07 and 0.105
        mark_pieces();
        ASSERT_TRUE(thrust->Update(0.04));
        EXPECT_EQ(models_with_lifetime(0.2), c.made);
        EXPECT_EQ(fresh(5, "circle_11"), c.made);
        EXPECT_EQ(thrust->spike_count, c.at_start + c.made);
        EXPECT_EQ(models_with_lifetime(0.225), 1) << "the ring at 0.09";
        for (CBillboard* ring : pieces(5, "circle_11")) EXPECT_EQ(ring->param.colour, 0x646464C8u) << "blue";
    }
}

TEST_F(Thrust, RingsDueInTheLastFrameAreStillMade) {
    auto* thrust = new CHitThrust2(kAt, kX, 0, 1.0f);
    thrust->cones_made = true;
    // The frame below also passes 0.35 s, which is 10 × 0.035, so a count already at the limit
    // keeps spikes from adding models of their own.
    thrust->spike_count = 4;
    thrust->elapsed = 0.361;
    // The frame covers 0.341 to 0.361 s. A false result says the thrust has ended, yet the ring
    // due inside that frame must still appear.
    EXPECT_FALSE(thrust->Update(0.02));  // passes 0.36 = 8 × 0.045
    EXPECT_EQ(models_with_lifetime(0.225), 1);
    // Every live model is checked, which works because the ring is the only one left to make:
    // cones and spikes were both switched off above.
    for (CEffectModel* ring : live<CEffectModel>()) EXPECT_EQ(ring->param.position, kAt + 3.0f * kX);
}

TEST_F(Thrust, TheCatalogueTakesTheDirectionFromTheHeadingAlone) {
    for (const float a : {1.0f, -1.0f}) {
        SCOPED_TRACE(a);
        ReleaseAllEffects();
        EffectParam record;
        record.number = 137;
        record.position = kAt;
        record.scale = D3DXVECTOR3(2.0f, 2.0f, 2.0f);
        record.rotation.x = a;
        auto* thrust = dynamic_cast<CHitThrust2*>(play_effect_by_number(record));
        ASSERT_NE(thrust, nullptr) << "137 hands its thrust back";
        EXPECT_EQ(thrust->direction, D3DXVECTOR3(a, 0.0f, 0.0f));
        // The thrust's scale is 1 although the record asks for 2.
        EXPECT_EQ(thrust->scale, 1.0f);
        EXPECT_EQ(thrust->variant, 0);
        EXPECT_EQ(pieces(5, "spark_ball").size(), 24u) << "the slash burst";
        // The first thrust's pieces are still live here, as nothing was released in between. The
        // ice burst can still be counted exactly because it uses another texture.
        record.number = 138;
        auto* ice = dynamic_cast<CHitThrust2*>(play_effect_by_number(record));
        ASSERT_NE(ice, nullptr);
        EXPECT_EQ(ice->direction, D3DXVECTOR3(a, 0.0f, 0.0f));
        EXPECT_EQ(ice->variant, 1);
        EXPECT_EQ(pieces(5, "ice_01").size(), 12u);
    }
}

// 543 rings its point with sixteen glows and a wide spin; 581 does the same
// after the square of 32 glows of its own.
TEST_F(Thrust, TheSpinGlowNumbersRingThePointAndSpin) {
    const struct {
        int32_t number;
        // The 48 of number 581 are its own 32 glows plus the 16 it shares with 543.
        size_t columns;
    } cases[] = {{543, 16}, {581, 48}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        ReleaseAllEffects();
        EffectParam record;
        record.number = c.number;
        record.position = kAt;
        record.scale = D3DXVECTOR3(2.0f, 2.0f, 2.0f);
        EXPECT_EQ(play_effect_by_number(record), nullptr);
        EXPECT_EQ(pieces(5, "ball_05").size(), c.columns) << "one column a glow";
        const std::vector<CRotateHit*> spins = live<CRotateHit>();
        ASSERT_EQ(spins.size(), 1u);
        EXPECT_EQ(spins[0]->colour, 0xC86464C8u);
        EXPECT_EQ(spins[0]->scale, 12.0f) << "not the record's scale";
        EXPECT_EQ(spins[0]->position, kAt);
    }
}

TEST_F(Thrust, ASpinHitShorterThanADiscStepMakesNoDiscAndEnds) {
    new CRotateHit(kAt, 0xC86464C8u, 0.02, 1.0f);
    // The bands are made by the constructor and last 0.6 s, so they outlive a hit of 0.02 s.
    EXPECT_EQ(models_with_lifetime(0.6), 2) << "its two bands at once";
    // The hit's 0.02 s is shorter than the 0.025 s between discs and also than one frame of 1/15
    // s, so three frames are ample for it to end.
    for (int i = 0; i < 3 && !live<CRotateHit>().empty(); ++i) step(1.0 / 15.0);
    EXPECT_TRUE(live<CRotateHit>().empty());
    EXPECT_TRUE(pieces(5, "wind_00").empty());

    new CRotateHit(kAt, 0xC86464C8u, 0.3, 1.0f);
    int discs = 0;
    while (!live<CRotateHit>().empty()) {
        step(1.0 / 60.0);
        // New discs are added up frame by frame, so one that fades before the hit ends is still
        // counted. 0.3 / 0.025 gives the 12 expected.
        discs += fresh(5, "wind_00");
    }
    EXPECT_EQ(discs, 12) << "one each 0.025 s of its 0.3 s";
}

TEST_F(Thrust, BothHitsEndInTimeAndLetGo) {
    for (const double fps : {60.0, 15.0}) {
        // The three effects run side by side, so the limit of 0.8 s covers whichever of them lasts
        // longest.
        new CHitThrust2(kAt, kX, 0, 1.0f);
        PlaySpinHitSmall(kAt);
        PlaySpinHitGlow(kAt);
        expect_ends_and_releases(fps, 0.8);
    }
}

}  // namespace thrust_test
