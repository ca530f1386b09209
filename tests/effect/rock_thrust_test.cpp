// The rock thrust's chips and rings along its heading, the ring column's
// timing and turn, the rising mote's start and the quick square-root
// easing.
#include "drain_harness.h"

#include "effect/catalogue/effect_catalogue.h"
#include "effect/skills/rock_thrust.h"
#include "effect/skills/thrust.h"

#include <cmath>

namespace rock_thrust_test {

using namespace effecttest;
using namespace efEffect;

using RockThrust = drain_harness;

TEST(RockThrustEasing, TheQuickSquareRootIsFullAtFifteenHundredths) {
    // The curve is the square root of x / 0.15, held at 1 from there on: 0.0375 / 0.15 is 0.25,
    // whose root is 0.5. The cases at 0.5 and 1.0 check that it does not go past 1.
    const std::pair<double, float> cases[] = {{0.0, 0.0f}, {0.0375, 0.5f}, {0.15, 1.0f}, {0.5, 1.0f}, {1.0, 1.0f}};
    for (const auto& [x, want] : cases) EXPECT_FLOAT_EQ(EaseSqrtQuick(x), want) << x;
}

TEST_F(RockThrust, HeadingZeroThrustsTheChipsAlongZFromTheCircleAcrossIt) {
    const D3DXVECTOR3 p(1.0f, 2.0f, 3.0f);
    const float s = 2.0f;
    SpawnRockThrust(p, s, 0.0f);
    const std::vector<CBillboard*> chips = pieces(5, "stone_01");
    // The 24 chips come in two dozens, told apart by the order they were made: the first twelve
    // start on a circle and fly along the heading, the rest start at the centre. The ASSERT guards
    // the indexing below.
    ASSERT_EQ(chips.size(), 24u);
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        const CBillboard* chip = chips[i];
        const D3DXVECTOR3 v = chip->position - p;
        // The circle's radius is 0.6 of the size, so 1.2 from p for a size of 2.
        EXPECT_NEAR(D3DXVec3Length(&v), 0.6f * s, 1e-5f);
        EXPECT_NEAR(v.z, 0.0f, 1e-5f) << "in the plane across the thrust";
        const float* to = chip->tracks[kTrackPosition].a;
        EXPECT_NEAR(to[0], chip->position.x, 1e-5f);
        EXPECT_NEAR(to[1], chip->position.y, 1e-5f);
        // A chip flies 1.2 to 2.4 times the size along z, here 2.4 to 4.8, while x and y keep
        // their start values. The lower end has a tolerance because the subtraction near it can
        // round below.
        EXPECT_GE(to[2] - chip->position.z, 1.2f * s - 1e-5f);
        EXPECT_LT(to[2] - chip->position.z, 2.4f * s);
        EXPECT_EQ(chip->z_enable, 0);
        // A negative elapsed is a delay still to run, so the chips set off at different moments
        // within the first 0.2 s.
        EXPECT_LE(chip->elapsed, 0.0);
        EXPECT_GE(chip->elapsed, -0.2);
    }
    for (int i = 12; i < 24; ++i) {
        const CBillboard* chip = chips[i];
        EXPECT_EQ(chip->position, p) << i;
        EXPECT_EQ(chip->tracks[kTrackPosition].a[2], p.z) << "scattered in the x-y plane";
    }
    const std::vector<CBillboard*> rings = pieces(5, "circle_11");
    ASSERT_EQ(rings.size(), 2u);
    EXPECT_EQ(static_cast<CPrimitive*>(rings[0])->axis, D3DXVECTOR3(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(rings[1]->elapsed, -0.08);
    ASSERT_EQ(live<CHitThrust2>().size(), 1u);
    // The hit gets half the thrust's size: 2 gives 1 here, and 15 gives 7.5 in the next test.
    EXPECT_EQ(live<CHitThrust2>()[0]->scale, 1.0f);
    const std::vector<std::string> nine = {"ef703", "ef095", "ef704", "ef933", "ef061",
                                           "ef806", "ef060", "ef073", "ef803"};
    ASSERT_GE(sounds().size(), nine.size());
    // The comparison covers the last nine sounds, so earlier ones may come before them. The size
    // check above keeps end() - 9 inside the list.
    EXPECT_EQ(std::vector<std::string>(sounds().end() - 9, sounds().end()), nine);
}

TEST_F(RockThrust, NumberSixtyTwoThrustsAtSizeFifteen) {
    EffectParam record;
    record.number = 62;
    record.scale = D3DXVECTOR3(2.0f, 2.0f, 2.0f);
    static_cast<void>(play_effect_by_number(record));  // the table holds it
    ASSERT_EQ(live<CHitThrust2>().size(), 1u);
    // A record scale of 2 gives a thrust of size 15, and half of that is 7.5. The chips' circle
    // confirms it, at 0.6 × 15 = 9 from the origin, as the record sets no position.
    EXPECT_EQ(live<CHitThrust2>()[0]->scale, 7.5f);
    const CBillboard* chip = pieces(5, "stone_01")[0];
    const D3DXVECTOR3 v = chip->position;
    EXPECT_NEAR(D3DXVec3Length(&v), 9.0f, 1e-4f);
}

TEST_F(RockThrust, TheColumnsTopRingComesAfterHalfASecondAndTurnsFourTenths) {
    SpawnRingStack(D3DXVECTOR3(0.0f, 0.0f, 0.0f), "s_ring0", 2.0f, 9.0f);
    std::vector<CBillboard*> rings = pieces(5, "s_ring0");
    ASSERT_EQ(rings.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        // Ring i waits 0.06 i seconds and starts turned by 0.06 i, so the top ring, number 9,
        // waits 0.54 s. Each turns a further 0.4 from its own start.
        EXPECT_NEAR(rings[i]->elapsed, -0.06 * i, 1e-12) << i;
        EXPECT_NEAR(rings[i]->rotation, 0.06f * i, 1e-6f) << i;
        EXPECT_NEAR(rings[i]->tracks[kTrackRotation].a[0], 0.06f * i + 0.4f, 1e-6f) << i;
    }
    // The top ring sits at nine tenths of the column's height: 0.9 × 9 = 8.1.
    EXPECT_NEAR(rings[9]->position.y, 8.1f, 1e-5f);
    UpdateAllEffects(0.0);
    // These two runs bracket the top ring's end. Having waited 0.54 s, it is still there at 1.93 s
    // and gone at 1.97 s, which puts its life at about 1.4 s.
    run(60.0, 116);  // 1.93 s
    rings = pieces(5, "s_ring0");
    ASSERT_EQ(rings.size(), 1u);
    run(60.0, 2);  // 1.97 s
    EXPECT_TRUE(pieces(5, "s_ring0").empty());
}

TEST(RockThrustMote, AMoteWithoutSpreadStartsStraightAboveTheCentre) {
    const D3DXVECTOR3 p(1.0f, 2.0f, 3.0f);
    // With a spread of 0 the mote keeps the centre's x and z, and it starts 1.8 up, a fifth of the
    // height 9.
    EXPECT_EQ(RisingMoteStart(p, 2.0f, 9.0f, 1.0f, 1.1f, 0.0f), D3DXVECTOR3(1.0f, 3.8f, 3.0f));
    const D3DXVECTOR3 edge = RisingMoteStart(p, 2.0f, 9.0f, 0.0f, 1.2f, 1.0f);
    // At full spread the mote starts 2 × 1.2 × 1 = 2.4 out from the centre, so x is 1 + 2.4.
    EXPECT_NEAR(edge.x, 3.4f, 1e-5f);
}

TEST_F(RockThrust, ThePillarsRaiseSixColumnsAndThirtyMotes) {
    SpawnRingPillars(D3DXVECTOR3(0.0f, 0.0f, 0.0f), 3.0f);
    // Six columns of ten rings make 60 pieces: five columns wear s_ring0 and one wears circle_04.
    EXPECT_EQ(pieces(5, "s_ring0").size(), 50u);
    EXPECT_EQ(pieces(5, "circle_04").size(), 10u);
    EXPECT_EQ(pieces(5, "ball_02").size(), 30u);
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef805", "ef071", "ef108", "ef107"}));
    // The pieces and sounds of the six pillars must go first, or they would be counted again with
    // the single pillar's.
    ReleaseAllEffects();
    sounds().clear();
    SpawnRingPillar(D3DXVECTOR3(0.0f, 0.0f, 0.0f), 3.0f);
    EXPECT_EQ(pieces(5, "s_ring0").size(), 10u);
    EXPECT_EQ(pieces(5, "ball_02").size(), 20u);
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef805", "ef071", "ef108"}));
}

}  // namespace rock_thrust_test
