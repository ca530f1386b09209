// The shearing and blast hits: a shearing hit of scale 1 makes one CShearHit
// of size 0.2 whose largest flare opens to 2.4 and whose sparks fly over
// 1.6; its 24 streaks all start within 0.2 s, not in the order made; the
// blast places its explosion sprites 0 to 19/40 of the scale out, a big
// blast grows only the pieces it names and adds a second stream, and 187
// and 277 are one blast, 386 the big one.
#include "particle_harness.h"

#include "effect/catalogue/effect_catalogue.h"
#include "effect/skills/shear_hit.h"
#include "effect/skills/strike_creators.h"
#include "support/effect_creator_recorder.h"

#include <algorithm>
#include <cmath>

namespace shear_hit_test {

using namespace effecttest;
using namespace efEffect;

using ShearHit = particle_harness;

const D3DXVECTOR3 kAt(1.0f, 2.0f, 3.0f);

TEST_F(ShearHit, AShearingHitOfScaleOneMakesItsHitAtAFifth) {
    SpawnShearHit(kAt, 1.0f);
    const std::vector<CShearHit*> hits = live<CShearHit>();
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_FLOAT_EQ(hits[0]->size, 0.2f);
    // The pieces made by the spawn itself are marked here, so that is_fresh below finds the sparks
    // made by the hit's run. Marking after the step would leave none to count.
    mark_pieces();
    step(0.0);
    EXPECT_TRUE(live<CShearHit>().empty()) << "one run";
    float largest = 0.0f;
    // The flares are spread over passes 5 and 6, so both are searched for the largest. What is
    // compared is the half size the flare opens to, not the one it starts with.
    for (const CBillboard* flare : pieces(5, "recite_0")) largest = std::max(largest, flare->tracks[kTrackHalfSize].a[0]);
    for (const CBillboard* flare : pieces(6, "recite_0")) largest = std::max(largest, flare->tracks[kTrackHalfSize].a[0]);
    EXPECT_FLOAT_EQ(largest, 2.4f);
    float reach = 0.0f;  // the spray's sparks fly (0.6 .. 1.2) × 1.5 × radius
    int sprayed = 0;
    for (const CBillboard* spark : pieces(5, "ball_03")) {
        if (!is_fresh(spark)) continue;
        // The reach is measured from the hit's centre to where the spark is heading, not from the
        // spark's own start.
        const D3DXVECTOR3 to(spark->tracks[kTrackPosition].a[0] - kAt.x, spark->tracks[kTrackPosition].a[1] - kAt.y,
                             spark->tracks[kTrackPosition].a[2] - kAt.z);
        reach = std::max(reach, D3DXVec3Length(&to));
        ++sprayed;
    }
    EXPECT_EQ(sprayed, 24);
    // With a radius of 1.6 the sparks' targets lie between 0.6 × 1.5 × 1.6 = 1.44 and 1.2 × 1.5 ×
    // 1.6 = 2.88 from the centre. Since reach is the farthest of them, the lower bound holds for
    // whichever spark that is.
    EXPECT_LE(reach, 1.2f * 1.5f * 1.6f + 1e-4f);
    EXPECT_GE(reach, 0.6f * 1.5f * 1.6f);
}

TEST_F(ShearHit, ItsStreaksAllStartWithinAFifthOfASecondInRandomOrder) {
    SpawnShearHitGreen(kAt, 1.0f);
    std::vector<double> starts;
    // A waiting streak has a negative elapsed, so its sign is turned to give the delay in seconds.
    for (const CBillboard* streak : pieces(5, "spark_ball")) starts.push_back(-streak->elapsed);
    ASSERT_EQ(starts.size(), 24u);
    for (const double d : starts) {
        EXPECT_GE(d, 0.0);
        EXPECT_LT(d, 0.2);
    }
    // Both directions are tried, since delays that simply rise or fall with the order of making
    // would also fit the range above.
    EXPECT_FALSE(std::is_sorted(starts.begin(), starts.end()));
    EXPECT_FALSE(std::is_sorted(starts.rbegin(), starts.rend()));
}

TEST_F(ShearHit, TheBlastPlacesItsSpritesOutwardsAndABigOneGrowsOnlyWhatItNames) {
    struct blast {
        std::vector<float> offsets, sprite_sizes, burst_sizes;
        std::vector<D3DCOLOR> streams;
        float shine = 0.0f;
        size_t rings = 0;
    };
    // Plays one blast and gathers what the two kinds are compared by. Sprites, bursts and streams
    // are read from the recorded creator calls, while the shine and the rings are read from the
    // live pieces.
    auto play = [&](bool big) {
        // Both blasts start from the same seed, so they draw the same random numbers and can be
        // compared sprite by sprite. Without it the ratio of 1.2 would be lost in the random
        // sizes.
        seed(5);
        testsupport::effect_creator_recorder recorder;  // the slots the blast reaches
        SpawnBlastHit(kAt, big, 2.0f);
        blast b;
        for (const auto& c : recorder.calls_of(EffectCreator::SpawnExplosionSprite)) {
            const D3DXVECTOR3 d = c.record.position - kAt;
            b.offsets.push_back(D3DXVec3Length(&d));
            b.sprite_sizes.push_back(c.args.values[1]);
        }
        for (const auto& c : recorder.calls_of(EffectCreator::CExplode)) b.burst_sizes.push_back(c.args.values[2]);
        for (const auto& c : recorder.calls_of(EffectCreator::CConcentrate)) {
            b.streams.push_back(c.args.colours[0]);
            EXPECT_FLOAT_EQ(c.args.values[2], 16.0f);
        }
        for (const CBillboard* s : pieces(5, "shine_00")) b.shine = std::max(b.shine, s->param.half_size.x);
        b.rings = pieces(5, "circle_11").size() + pieces(5, "circle_04").size();
        // The pieces of the plain blast must not be counted in the big one, and the shine and
        // rings are read before this for that reason.
        ReleaseAllEffects();
        return b;
    };
    const blast plain = play(false);
    const blast big = play(true);
    ASSERT_EQ(plain.offsets.size(), 20u);
    EXPECT_FLOAT_EQ(plain.offsets.front(), 0.0f);
    // The sprites run from the centre out to 19 × 2 / 40 = 0.95 for a scale of 2.
    EXPECT_NEAR(plain.offsets.back(), 19.0f * 2.0f / 40.0f, 1e-5f);
    for (size_t i = 0; i < 20; ++i) {
        EXPECT_NEAR(big.offsets[i], plain.offsets[i], 1e-5f) << i;
        // A big blast makes each sprite 1.2 times as large but leaves it in its place. The bursts
        // grow alike, from 2 to 2.4, and so does the shine, while the count of rings stays at
        // three.
        EXPECT_NEAR(big.sprite_sizes[i], 1.2f * plain.sprite_sizes[i], 1e-5f) << i;
    }
    ASSERT_EQ(plain.burst_sizes.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(plain.burst_sizes[i], 2.0f);
        EXPECT_FLOAT_EQ(big.burst_sizes[i], 2.4f);
    }
    EXPECT_EQ(plain.streams, std::vector<D3DCOLOR>{0x786464C8u});
    // The big blast keeps the plain one's stream and adds a second in another colour, in that
    // order.
    EXPECT_EQ(big.streams, (std::vector<D3DCOLOR>{0x786464C8u, 0x78C86432u}));
    EXPECT_NEAR(big.shine, 1.2f * plain.shine, 1e-4f);
    // This keeps the ratio above from holding merely because both shines are 0.
    EXPECT_GT(plain.shine, 0.0f);
    EXPECT_EQ(plain.rings, 3u);
    EXPECT_EQ(big.rings, 3u);
}

TEST_F(ShearHit, NumbersOneEightySevenAndTwoSeventySevenAreOneBlast) {
    const struct {
        int32_t number;
        size_t streams;
    } cases[] = {{187, 1}, {277, 1}, {386, 2}};
    // The number of streams tells the blasts apart: one for 187 and 277, two for 386. The sounds
    // are the same seven for all three numbers.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        sounds().clear();
        EffectParam record;
        record.number = c.number;
        record.position = kAt;
        record.scale = D3DXVECTOR3(1.0f, 1.0f, 1.0f);
        testsupport::effect_creator_recorder recorder;
        // This has to follow the recorder, so that the blast's own slots run for real and make
        // their calls, while CConcentrate is still recorded and can be counted.
        RegisterStrikeCreators();  // the blast's own slots, real
        static_cast<void>(play_effect_by_number(record));
        EXPECT_EQ(recorder.calls_of(EffectCreator::CConcentrate).size(), c.streams);
        EXPECT_EQ(sounds(), (std::vector<std::string>{"ef073", "ef060", "ef061", "ef704", "ef803", "ef703", "ef078c"}));
        ReleaseAllEffects();
    }
}

}  // namespace shear_hit_test
