// The spell circles, the healing spiral, the column circle and the power
// swirl: the hold-at-a-fraction track, pieces and sounds at scale 0, the
// mirrored cross streams, the rim columns' meeting points and the raised
// point of the swirl.
#include "spell_harness.h"

#include "effect/skills/recovery.h"
#include "effect/skills/spell_circles.h"
#include "effect/skills/upper.h"
#include "support/effect_creator_recorder.h"

#include <cmath>
#include <set>

namespace spell_circles_test {

using namespace effecttest;
using namespace efEffect;

using SpellCircles = spell_harness;

// Covers one track function by itself, then four spawners by the pieces, effects and sounds they
// leave. The circle tests run time on and read the animated size and turn; the spiral and column
// tests read positions and start times straight after spawning, and depend on the order in which
// the pieces were made. The swirl test swaps in a recorder to see what is asked of a creator slot.
// The centre is off the origin on each axis, so a spawner that ignored it would show.
const D3DXVECTOR3 kAt(2.0f, 1.0f, -3.0f);

TEST(SpellCircleTrack, ReachesAAtTheFractionAndHoldsItWithoutFinishing) {
    const float base = 1.0f, a = 3.0f, b = 0.6f;
    struct Case {
        double t;
        float value;
    };
    // The value climbs from base to a over the first 0.6 of the duration: at 0.3 it is half way, 1
    // + 2 * 0.5 = 2. From 0.6 on it stays at 3, and the track still returns true at the very end.
    for (const Case c : {Case{0.0, 1.0f}, Case{0.3, 2.0f}, Case{0.6, 3.0f}, Case{0.8, 3.0f}, Case{1.0, 3.0f}}) {
        // Starts at a value outside the expected ones, so a track that wrote nothing would fail.
        float out = -1.0f;
        EXPECT_TRUE(TrackLerp1Until(&out, &base, c.t * 2.0, 2.0, EaseLinear, &a, &b)) << c.t;
        EXPECT_FLOAT_EQ(out, c.value) << c.t;
    }
}

TEST_F(SpellCircles, AScaleZeroCircleStillSoundsAndMakesItsPiecesAtSizeZero) {
    SpawnMagicCircle(kAt, 0.0f);
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef096b", "ef098"}));
    const auto bright = pieces(5, "magic_01"), dark = pieces(6, "magic_01");
    ASSERT_EQ(bright.size(), 2u) << "the circle and the late flash";
    ASSERT_EQ(dark.size(), 1u);
    ASSERT_EQ(pieces(5, "magic_02").size(), 1u);
    ASSERT_EQ(pieces(6, "magic_02").size(), 1u);
    UpdateAllEffects(0.0);
    run(60.0, 90);
    // The pieces are looked up again after 1.5 s, so this checks those still alive: at scale 0 the
    // size animation must not grow them.
    for (int32_t pass : {5, 6})
        for (const char* name : {"magic_01", "magic_02"})
            for (const CBillboard* b : pieces(pass, name)) EXPECT_EQ(b->half_size, D3DXVECTOR2(0.0f, 0.0f));
}

TEST_F(SpellCircles, TheCirclesTurnTwiceByTheirFifthSixthAndTheFlashComesThen) {
    SpawnMagicCircle(kAt, 1.0f);
    const auto first = pieces(5, "magic_01");
    ASSERT_EQ(first.size(), 2u);
    EXPECT_DOUBLE_EQ(first[1]->elapsed, -1.2);
    // These pointers are kept while time runs, which is valid only because both circles live
    // longer than the 1.5 s below.
    CBillboard* circle = first[0];
    CBillboard* other = pieces(5, "magic_02")[0];
    UpdateAllEffects(0.0);
    run(60.0, 90);  // 1.5 s
    // 4π is two full turns; the second circle makes the same two the other way.
    EXPECT_NEAR(circle->rotation, 4.0f * 3.1415927f, 1e-4);
    EXPECT_NEAR(other->rotation, -4.0f * 3.1415927f, 1e-4);
    EXPECT_NEAR(circle->half_size.x, 2.0f, 1e-5);
}

TEST_F(SpellCircles, EachStreamOfCrossesIsSplitBetweenTwoMirroredSides) {
    SpawnHealingSpiral(kAt, 1.0f);
    const auto crosses = pieces(5, "cross_00");
    ASSERT_EQ(crosses.size(), 1500u);
    EXPECT_EQ(pieces(2, "wind_00").size(), 200u);
    EXPECT_EQ(live<CCureBadStatus>().size(), 2u);
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef109", "ef109", "ef048", "ef071", "ef075", "ef108", "ef112",
                                                  "ef121"}));
    // Stream 0: each cross stands on the stream's line through the column
    // (its angle less the stream's turn so far is one value modulo π), on
    // one side or the other.
    std::set<long> sides;
    double line = 0.0;
    // The first fifty crosses belong to stream 0 and start 0.003 s apart.
    for (int k = 0; k < 50; ++k) {
        const D3DXVECTOR3 o = crosses[k]->param.position - kAt;
        // The stream turns by 3π over 1.7 s, so cross 49, which is 0.147 s late, stands about 0.81
        // rad further round than the first.
        const double turn = 3.0 * 3.14159265358979 * (0.003 * k / 1.7);
        const double phi = std::atan2(o.z, o.x) - turn;
        // Reducing by π gives two points on opposite sides of the column the same value, so the
        // side does not matter here.
        const double on_line = std::remainder(phi, 3.14159265358979);
        if (k == 0) line = on_line;
        // The difference is reduced again because values near plus and minus half π describe
        // nearly the same line.
        EXPECT_NEAR(std::remainder(on_line - line, 3.14159265358979), 0.0, 1e-3) << k;
        sides.insert(std::lround(std::remainder(phi - on_line, 2.0 * 3.14159265358979) / 3.14159265358979));
        EXPECT_NEAR(std::hypot(o.x, o.z), std::hypot(crosses[0]->param.position.x - kAt.x,
                                                     crosses[0]->param.position.z - kAt.z), 1e-3);
    }
    EXPECT_EQ(sides.size(), 2u) << "both sides of the column";
}

TEST_F(SpellCircles, RimColumnsOfStepsIAndIPlus25StandOnTheSamePointsOneSecondApart) {
    SpawnColumnCircle(kAt, 0.5f);
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef064", "ef109", "ef802", "ef064", "ef109", "ef802", "ef104",
                                                  "ef104"}))
        << "the columns are silent";
    const auto columns = live<CUpper>();
    // 55 rays come first, at 0 to 54, then 51 steps of two rim columns each, at 55 to 156.
    ASSERT_EQ(columns.size(), 157u);
    EXPECT_EQ(columns[0]->piece_pass, 5);
    EXPECT_DOUBLE_EQ(columns[54]->elapsed, -0.5) << "the rays reach the rim by 0.5 s";
    // Step i stands at 55 + 2i and its partner one place later. For i = 0 column 55 is compared
    // with 106, and for i = 25 column 105 with 156, the last one.
    for (int i = 0; i <= 25; ++i) {
        const CUpper* a = columns[55 + 2 * i];
        const CUpper* b = columns[55 + 2 * (i + 25) + 1];
        EXPECT_NEAR(a->position.x, b->position.x, 1e-4) << i;
        EXPECT_NEAR(a->position.z, b->position.z, 1e-4) << i;
        EXPECT_NEAR(b->elapsed - a->elapsed, -1.0, 1e-9) << i;
    }
    EXPECT_EQ(columns[55]->colour, 0xC8C83232u);
    EXPECT_EQ(columns[156]->colour, 0xC832C832u);
}

TEST_F(SpellCircles, APowerSwirlOfHeightZeroGathersAtTheGround) {
    for (const float h : {0.0f, 5.0f}) {
        // Made anew for each height, so it holds the calls of one swirl and gives the slot back at
        // the end of the pass.
        testsupport::effect_creator_recorder recorder;
        SpawnPowerSwirl(kAt, h, 1.0f);
        const auto fountains = recorder.calls_of(EffectCreator::CConcentrate);
        ASSERT_EQ(fountains.size(), 2u);
        for (const auto& f : fountains) EXPECT_EQ(f.record.position, kAt + D3DXVECTOR3(0.0f, h, 0.0f)) << h;
        // The rings rise with the height, while the discs further down stay at the centre for both
        // heights.
        for (const char* name : {"circle_11", "circle_04"})
            for (const CBillboard* ring : pieces(5, name)) EXPECT_EQ(ring->param.position.y, kAt.y + h) << name;
        EXPECT_EQ(pieces(5, "circle_11").size(), 3u);
        for (const CBillboard* disc : pieces(5, "wind_00")) EXPECT_EQ(disc->param.position, kAt);
        EXPECT_EQ(pieces(5, "wind_00").size(), 10u);
        ReleaseAllEffects();
    }
}

}  // namespace spell_circles_test
