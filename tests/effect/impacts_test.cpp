// Spark impacts: the streakless form still waits out D + 0.1, the delayed
// timeline of streaks, flashes, rings and sounds, the streak's direction in
// the camera frame, the colour variants, the thunder switch and windows,
// the smoke spiral's rings through the catalogue's slot and the ice form.
#include "particle_harness.h"

#include "effect/lightning.h"
#include "effect/skills/impacts.h"
#include "engine/graphic_services.h"
#include "support/effect_creator_recorder.h"

#include <cmath>
#include <utility>

namespace impacts_test {

using namespace effecttest;
using namespace efEffect;

const D3DXVECTOR3 kAt(0.0f, 1.0f, 0.0f);

// Gives the tests a known camera, since streak directions depend on it, and records each sound
// with its delay. The camera is global state, so it is saved in SetUp and put back in TearDown.
class Impacts : public particle_harness {
protected:
    void SetUp() override {
        particle_harness::SetUp();
        write_texture("thunder_04");
        const auto& view = dunvel::graphic_services::d3d();
        saved_ = {view.eye, view.at, view.up};
        // The eye stands 10 in front of the impact point and looks along +z, which makes screen
        // directions equal world x and y.
        look(D3DXVECTOR3(0.0f, 1.0f, -10.0f), kAt, D3DXVECTOR3(0.0f, 1.0f, 0.0f));
        timed().clear();
        // Installed after the base SetUp so that this watch is the one in force; it keeps the
        // delay, which the timeline tests need.
        PlaySEWatch() = [](const char* name, int32_t, double delay) { timed().emplace_back(name, delay); };
    }
    void TearDown() override {
        auto& view = dunvel::graphic_services::d3d();
        view.eye = saved_.eye;
        view.at = saved_.at;
        view.up = saved_.up;
        particle_harness::TearDown();
    }
    static void look(const D3DXVECTOR3& eye, const D3DXVECTOR3& at, const D3DXVECTOR3& up) {
        auto& view = dunvel::graphic_services::d3d();
        view.eye = eye;
        view.at = at;
        view.up = up;
    }
    // The list is static and outlives a test, so SetUp has to clear it.
    static std::vector<std::pair<std::string, double>>& timed() {
        static std::vector<std::pair<std::string, double>> played;
        return played;
    }
    // No test here updates between spawning and reading, so elapsed is still the start value: -0.6
    // means the piece begins in 0.6 s.
    static std::vector<double> elapsed_of(const std::vector<CBillboard*>& list) {
        std::vector<double> out;
        for (const CBillboard* b : list) out.push_back(b->elapsed);
        return out;
    }

private:
    struct saved_view {
        D3DXVECTOR3 eye, at, up;
    } saved_;
};

// Compares element by element, so the order in which the pieces were made counts too. The size
// check comes first and leaves the helper before a shorter list could be overrun.
void expect_near(const std::vector<double>& got, const std::vector<double>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << i;
}

TEST_F(Impacts, WithoutAStreakEverythingElseStillWaitsTheDelayAndATenth) {
    SpawnSparkImpact(kAt, false, 1.0f, kNoStreak, 1.0f, 1.0f, 0.0f, false, 4, 0.5);
    EXPECT_TRUE(pieces(5, "spark_ball").empty());
    // The delay of 0.5 plus 0.1 gives 0.6, although there is no streak to wait for. The second
    // burst follows 0.05 s later and the second flash 0.07 s later.
    expect_near(elapsed_of(pieces(5, "hit1")), {-0.6, -0.65});
    std::vector<double> flashes;
    for (const CEffectModel* m : live<CEffectModel>()) flashes.push_back(m->elapsed);
    expect_near(flashes, {-0.6, -0.67});
    // The sparks have only a bound: none may begin before the 0.6 s are over.
    for (const CBillboard* spark : pieces(5, "hit2")) EXPECT_LE(spark->elapsed, -0.6);
}

TEST_F(Impacts, ADelayedImpactStartsItsStreaksAtTheDelayAndTheRestATenthLater) {
    SpawnSparkImpact(kAt, true, 1.0f, 30.0f, 1.0f, 1.0f, 0.0f, true, 4, 0.5);
    // Three streaks start 0.05 s apart from the delay itself; the rings wait for the extra tenth,
    // the second 0.08 s behind the first.
    expect_near(elapsed_of(pieces(5, "spark_ball")), {-0.5, -0.55, -0.6});
    expect_near(elapsed_of(pieces(5, "circle_11")), {-0.6, -0.68});
    expect_near(elapsed_of(pieces(5, "circle_04")), {-0.6});
    // Three of the sounds are requested with no delay even though the impact is delayed by 0.5 s;
    // the other six wait 0.6 s with the flashes. The order of the requests is checked as well.
    const std::vector<std::pair<std::string, double>> want = {
        {"ef909", 0.0}, {"ef060", 0.6}, {"ef061", 0.6}, {"ef933", 0.0}, {"ef063", 0.6},
        {"ef064", 0.6}, {"ef082", 0.0}, {"ef703", 0.6}, {"ef704", 0.6}};
    ASSERT_EQ(timed().size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(timed()[i].first, want[i].first);
        EXPECT_NEAR(timed()[i].second, want[i].second, 1e-12) << want[i].first;
    }
}

TEST_F(Impacts, StreaksFlyThroughThePointAlongTheScreen) {
    // Looking along +z with y up the frame is the identity: 270° points left.
    for (const auto& [degrees, mirror] : {std::pair{-90.0f, 1.0f}, std::pair{90.0f, -1.0f}}) {
        SCOPED_TRACE(degrees);
        ReleaseAllEffects();
        SpawnSparkImpact(kAt, false, 2.0f, degrees, mirror, 1.5f, 0.0f, false, 4, 0.0);
        const auto streaks = pieces(5, "spark_ball");
        ASSERT_EQ(streaks.size(), 3u);
        const CBillboard* streak = streaks[0];
        // v = 1.5 s (-1, 0, 0) = (-3, 0, 0); from P - L v to P + L v.
        EXPECT_NEAR(streak->param.position.x, 4.5f, 1e-5f);
        EXPECT_NEAR(streak->param.position.y, 1.0f, 1e-5f);
        // With v = -3 and a length of 1.5 the streak runs from x = 4.5 to -4.5, passing the impact
        // point halfway, while y stays at 1.
        EXPECT_NEAR(streak->tracks[kTrackPosition].a[0], -4.5f, 1e-5f);
        EXPECT_EQ(streak->param.half_size, D3DXVECTOR2(0.12f, 0.12f * 1.5f));
        EXPECT_EQ(streak->param.uv[0], 0.75f);
    }
}

TEST_F(Impacts, ADegenerateViewLeavesTheFrameTheIdentity) {
    // Eye and target coincide and up is zero, so no axis of the frame can be normalised. The
    // result must still be a usable rotation, because directions are taken from it.
    look(kAt, kAt, D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    const D3DXMATRIX frame = CameraFrame();
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(frame.m[r][c], identity.m[r][c], 1e-6f) << r << c;
}

TEST_F(Impacts, VariantThreeIsGreenAndEveryOtherGold) {
    const struct {
        int32_t variant;
        // The streaks and the hit1 pictures share the first colour, the hit2 sparks have the
        // second.
        D3DCOLOR streak, burst;
    } cases[] = {{3, 0xC832D732u, 0xC864FA14u}, {4, 0xC8A0A032u, 0xC8FFD700u}, {0, 0xC8A0A032u, 0xC8FFD700u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variant);
        ReleaseAllEffects();
        SpawnSparkImpact(kAt, false, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, false, c.variant, 0.0);
        for (const CBillboard* b : pieces(5, "spark_ball")) EXPECT_EQ(b->param.colour, c.streak);
        for (const CBillboard* b : pieces(5, "hit1")) EXPECT_EQ(b->param.colour, c.streak);
        // Without this check an empty list would let the loop below pass without testing a colour.
        ASSERT_FALSE(pieces(5, "hit2").empty());
        for (const CBillboard* b : pieces(5, "hit2")) EXPECT_EQ(b->param.colour, c.burst);
    }
}

TEST_F(Impacts, OnlyAPositiveThunderMakesTheThirtyBolts) {
    const struct {
        float thunder;
        size_t bolts;
    } cases[] = {{0.0f, 0}, {-1.0f, 0}, {0.01f, 30}, {3.0f, 30}};
    // The value acts as a switch for the count: zero and below give none, while 0.01 and 3.0 both
    // give the full thirty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.thunder);
        ReleaseAllEffects();
        SpawnSparkImpact(kAt, false, 1.0f, kNoStreak, 0.0f, 1.0f, c.thunder, false, 4, 0.0);
        EXPECT_EQ(live<CLightningRun>().size(), c.bolts);
    }
}

TEST_F(Impacts, ThunderSparksStartInTheirWindow) {
    const struct {
        double t1, t2, earliest, latest;
    } cases[] = {{0.1, 0.1, 0.0, 0.3}, {0.6, 0.1, 0.5, 0.8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t1);
        ReleaseAllEffects();
        SpawnThunderSparks(kAt, 2.0f, c.t1, c.t2);
        const auto bolts = live<CLightningRun>();
        ASSERT_EQ(bolts.size(), 30u);
        // The starts are held only to a range, not to exact times. The length is exact: each bolt
        // ends 4 from the point, twice the 2.0 passed in.
        for (const CLightningRun* bolt : bolts) {
            EXPECT_LE(-bolt->elapsed, c.latest + 1e-12);
            EXPECT_GE(-bolt->elapsed, c.earliest - 1e-12);
            EXPECT_EQ(bolt->z_enable, 0);
            EXPECT_EQ(bolt->segments, 15);
            const D3DXVECTOR3 out = bolt->end - kAt;
            EXPECT_NEAR(D3DXVec3Length(&out), 4.0f, 1e-4f);
        }
    }
}

TEST_F(Impacts, TheSmokeSpiralOpensRingByRingThroughTheSmokeCloudSlot) {
    testsupport::effect_creator_recorder recorder;
    // SetEffectCreator hands back what the slot held, so emptying the slot retrieves the
    // recorder's function. It must be fetched before the real creators are registered, as they
    // overwrite the slot.
    const EffectCreatorFunction recording = SetEffectCreator(EffectCreator::SpawnSmokeCloud, nullptr);
    RegisterSkillEffectCreators();  // every real creator; the smoke cloud's slot recorded again below
    static_cast<void>(SetEffectCreator(EffectCreator::SpawnSmokeCloud, recording));  // the real one is dropped
    SpawnSmokeSpiral(kAt, 0xC8DC4669u, 2.0f, 0.0f, 4.0f, 0.1);
    const auto puffs = recorder.calls_of(EffectCreator::SpawnSmokeCloud);
    // Forty rings of four puffs. Integer division by four turns a puff's index into its ring.
    ASSERT_EQ(puffs.size(), 160u);
    for (size_t n = 0; n < puffs.size(); ++n) {
        const size_t ring = n / 4;
        const D3DXVECTOR3 out = puffs[n].record.position - kAt;
        // Radius and delay both grow linearly with the ring. Puff 80 is in ring 20, which lies 2
        // from the centre and starts at -(0.25 + 0.1) = -0.35; ring 0 sits on the point itself and
        // waits just the 0.1 passed in.
        EXPECT_NEAR(D3DXVec3Length(&out), static_cast<float>(ring) / 40.0f * 4.0f, 1e-4f) << n;
        EXPECT_NEAR(puffs[n].record.start, -(0.5 * static_cast<double>(ring) / 40.0 + 0.1), 1e-6) << n;
        EXPECT_EQ(puffs[n].args.colours[0], 0xC8DC4669u);
        EXPECT_FLOAT_EQ(puffs[n].args.values[0], 0.6f);
        EXPECT_FLOAT_EQ(puffs[n].args.values[1], 0.3f);
        EXPECT_FLOAT_EQ(puffs[n].args.values[2], 5.0f);
        EXPECT_EQ(puffs[n].args.ints[0], 5);
    }
}

TEST_F(Impacts, TheIceFormThrowsShardsAndPlaysItsOwnSounds) {
    SpawnIceImpact(kAt, true, 1.0f, 0.0f, 1.0f, 1.4f, 1.5f, true);
    const auto shards = pieces(5, "ice_01");
    ASSERT_EQ(shards.size(), 12u);
    for (const CBillboard* shard : shards) {
        // The camera looks along z, so shards ending at the point's own z spread across the screen
        // and not in depth.
        EXPECT_EQ(shard->tracks[kTrackPosition].a[2], kAt.z) << "in the x-y plane";
        EXPECT_LE(shard->elapsed, 0.0);
        // Each shard begins within the first 0.2 s, at a time the test leaves open.
        EXPECT_GE(shard->elapsed, -0.2);
    }
    std::vector<std::string> names;
    for (const auto& [name, delay] : timed()) names.push_back(name);
    // Only the names and their order are compared here; the delays are dropped. ef909, ef933,
    // ef082 and ef703 are shared with the ordinary form, while ef376, ef095 and ef806 do not occur
    // in its list above.
    EXPECT_EQ(names, (std::vector<std::string>{"ef909", "ef376", "ef933", "ef095", "ef082", "ef703", "ef806"}));
    for (const CBillboard* b : pieces(5, "spark_ball")) EXPECT_EQ(b->param.colour, 0xC85046F0u);
}

}  // namespace impacts_test
