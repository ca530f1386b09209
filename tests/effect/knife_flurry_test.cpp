// The knife skills: the slash series' count and angles, the flurry that
// makes nothing for no count, its colours and its catalogue sizes, the
// burst 0.15 s after the swirl ahead along the heading, and the anchor
// orbit of the swirl.
#include "blow_harness.h"

#include "effect/catalogue/effect_catalogue.h"
#include "effect/skills/knife.h"
#include "effect/skills/knife_flurry.h"

#include <cmath>

namespace knife_flurry_test {

using namespace effecttest;
using namespace efEffect;

using KnifeFlurry = blow_harness;

// Spawns knife skills through their free functions or the catalogue, then reads back what came
// into being: live skills, pieces looked up by texture name, and the logs of played and timed
// sounds. These stores are shared and a spawner only adds to them, so a loop whose cases spawn
// something has to empty them before its next round. A delay shows up as a negative elapsed time.
// The orbit test at the end needs no harness, as it calls the track function on plain arrays.
const D3DXVECTOR3 kAt(2.0f, 1.0f, -1.0f);

TEST_F(KnifeFlurry, TheCrossSeriesTurnsAQuarterASlash) {
    const struct {
        int count;
        double interval;
        // Slash k lies at pi/4 + k * pi/2 and is not wrapped: the fifth is 7.0685835, past a full
        // turn. A count of 0 still gives two slashes, 0.2 s apart although the interval passed is
        // 0.
        std::vector<float> angles;
        std::vector<double> delays;
    } cases[] = {
        {0, 0.0, {0.7853982f, 2.3561945f}, {0.0, 0.2}},
        {5, 0.1, {0.7853982f, 2.3561945f, 3.926991f, 5.4977875f, 7.0685835f}, {0.0, 0.1, 0.2, 0.3, 0.4}},
    };
    for (const auto& c : cases) {
        ReleaseAllEffects();
        // The sounds are read by index from 0 below, so entries of the case before would be
        // matched with the wrong knives.
        timed_sounds().clear();
        SpawnKnifeCrossSeries(kAt, c.count, 2.0f, c.interval);
        const auto knives = live<CKnifeSkill>();
        ASSERT_EQ(knives.size(), c.angles.size()) << c.count;
        for (size_t k = 0; k < knives.size(); ++k) {
            EXPECT_FLOAT_EQ(knives[k]->angle, c.angles[k]) << k;
            // A waiting knife starts with its delay as negative elapsed time, so the sign is
            // turned. The tolerance is for products such as 3 * 0.1, which is not exactly 0.3 in
            // doubles.
            EXPECT_NEAR(-knives[k]->elapsed, c.delays[k], 1e-12) << k;
            EXPECT_EQ(knives[k]->colour, 0x786464C8u);
            EXPECT_EQ(knives[k]->length, 15.0f);
            EXPECT_EQ(knives[k]->width_factor, 0.7f);
            EXPECT_EQ(timed_sounds()[k].first, "ef908");
            EXPECT_NEAR(timed_sounds()[k].second, c.delays[k], 1e-12);
        }
        // Two flashes a slash, so 10 for the case of five.
        EXPECT_EQ(pieces(5, "hit1").size(), 2 * c.angles.size());
    }
}

TEST_F(KnifeFlurry, AFlurryOfNoSlashesMakesAndPlaysNothing) {
    for (const int count : {0, -4}) {
        SpawnKnifeFlurry(kAt, count, 2.0f, true, 0xA06464C8u, 0.03);
        EXPECT_EQ(effect_count(), 0) << count;
        EXPECT_EQ(billboard_count(), 0) << count;
        EXPECT_TRUE(sounds().empty()) << count;
    }
}

TEST_F(KnifeFlurry, FlashesKeepTheColourWhileStreaksAndSparksTakeThreeQuartersOfItsAlpha) {
    SpawnKnifeFlurry(kAt, 3, 2.0f, true, 0xA06464C8u, 0.05);
    for (const CBillboard* flash : pieces(5, "hit1")) EXPECT_EQ(flash->param.colour, 0xA06464C8u);
    ASSERT_EQ(live<CKnifeSkill>().size(), 3u);
    for (const CKnifeSkill* knife : live<CKnifeSkill>()) EXPECT_EQ(knife->colour, 0x786464C8u);
    size_t blue_sparks = 0;
    // The mask drops the alpha, so the sparks are picked by their blue alone; 3 slashes of 16 give
    // 48.
    for (const CBillboard* spark : pieces(5, "hit2")) blue_sparks += (spark->param.colour & 0xFFFFFFu) == 0x6464C8u;
    EXPECT_EQ(blue_sparks, 48u) << "16 sparks a slash";
    // 0xC8 is 200, three quarters of it 150, which is 0x96; red, green and blue stay as they are.
    EXPECT_EQ(AlphaThreeQuarters(0xC8102030u), 0x96102030u);
}

TEST_F(KnifeFlurry, NumbersSixtySixAnd389SlashAtSizeEightWhateverTheScale) {
    for (const int32_t number : {66, 389}) {
        ReleaseAllEffects();
        EffectParam record;
        record.number = number;
        record.position = kAt;
        // The scale has to differ from 8 to show that it is ignored: the series above has length
        // 15 at size 2, so 3 would give 22.5, where size 8 gives 60.
        record.scale = D3DXVECTOR3(3.0f, 3.0f, 3.0f);
        static_cast<void>(play_effect_by_number(record));  // the table holds them
        const auto knives = live<CKnifeSkill>();
        ASSERT_EQ(knives.size(), number == 66 ? 16u : 24u);
        for (const CKnifeSkill* knife : knives) {
            EXPECT_EQ(knife->length, 60.0f);
            const D3DXVECTOR3 d = knife->position - kAt;
            // Both offsets follow size 8 too: 1.4 * 8 = 11.2 across the ground and 0.7 * 8 = 5.6
            // upwards.
            EXPECT_NEAR(std::hypot(d.x, d.z), 11.2f, 1e-4);
            EXPECT_NEAR(d.y, 5.6f, 1e-5);
        }
    }
}

TEST_F(KnifeFlurry, TheBurstComesAFifthOfASecondLateAheadAlongTheHeading) {
    SpawnKnifeSkill04(kAt, 2.0f, 0.0f);
    ASSERT_EQ(live<CKnifeSkill04>().size(), 1u);
    const CKnifeSkill04* burst = live<CKnifeSkill04>()[0];
    // Heading 0 points along +z, and the burst lies 0.8 of the size ahead: 0.8 * 2 = 1.6.
    EXPECT_EQ(burst->position, kAt + D3DXVECTOR3(0.0f, 0.0f, 1.6f));
    EXPECT_EQ(burst->elapsed, -0.15);
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef907"}));
    ASSERT_EQ(pieces(5, "wind_00").size(), 1u);
    // The anchor holds a start and an end angle here, pi/2 and 5 pi/2, one full turn apart; the
    // orbit test below uses the same pair.
    EXPECT_FLOAT_EQ(pieces(5, "wind_00")[0]->param.anchor.x, 1.5707964f);
    EXPECT_FLOAT_EQ(pieces(5, "wind_00")[0]->param.anchor.y, 7.853982f);
    step(0.0);
    int frame = 0;
    while (!live<CKnifeSkill04>().empty() && frame < 30) {
        // From -0.15 the first step reaches -0.05, still waiting; the second reaches 0.05, where
        // the burst runs once and is gone.
        step(0.1);
        ++frame;
    }
    EXPECT_EQ(frame, 2) << "its only run once 0.15 s are waited out";
    EXPECT_EQ(fresh(5, "circle_11"), 3);
    for (const CBillboard* ring : pieces(5, "circle_11")) EXPECT_EQ(ring->param.position, kAt + D3DXVECTOR3(0.0f, 0.0f, 1.6f));
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef907", "ef909", "ef933", "ef044", "ef703"}));
}

TEST(KnifeAnchorOrbit, RunsOnceRoundTheCircleOfHalfAUnit) {
    const float base[2] = {1.5707964f, 7.853982f};
    const float a[2] = {0.5f, 0.5f};
    const struct {
        double t;
        float x, y;
    } cases[] = {{0.0, 0.5f, 0.0f}, {0.25, 0.0f, 0.5f}, {0.5, -0.5f, 0.0f}, {0.75, 0.0f, -0.5f}, {1.0, 0.5f, 0.0f}};
    for (const auto& c : cases) {
        float out[2] = {};
        // The angle goes from pi/2 to 5 pi/2 over the 0.3 s, with x = 0.5 sin and y = -0.5 cos of
        // it. A quarter of the way it is pi, which gives (0, 0.5). The track still returns true at
        // the very end.
        EXPECT_TRUE(TrackAnchorOrbit2(out, base, c.t * 0.3, 0.3, EaseLinear, a, nullptr));
        EXPECT_NEAR(out[0], c.x, 1e-6) << c.t;
        EXPECT_NEAR(out[1], c.y, 1e-6) << c.t;
    }
}

}  // namespace knife_flurry_test
