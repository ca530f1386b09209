// The lightning family: the beam's head billboards; the storm's strikes per
// 0.01 s and its end in the frame that fills the grid; the volt's warning
// glow; the run's life and segment limit; the burst's fan; the railgun's
// rows, rings and sides; the thunder beam's points and bolt steps at their
// own times, its full radius and its finish; the bomb's life; the planet's
// four beams.
#include "thunder_harness.h"

#include "effect/catalogue/catalogue_effects.h"
#include "effect/skills/thunder.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace thunder_test {

using namespace effecttest;
using namespace efEffect;

using Thunder = thunder_harness;

// Builds lightning effects directly or through their spawn functions and steps them by hand, then
// counts the bolts, billboards and models they leave live. Where an effect reads its own clock,
// the test first sets elapsed to the new time and then calls Update with the step that led there.
// Update answers false once the effect is over, and the test deletes what it holds. Two types
// share a name: ::CLightningVolt is a single bolt, while efEffect::CLightningVolt makes runs, so
// the tests spell out the namespace.
const D3DXVECTOR3 kAt(0.0f, 0.0f, 0.0f);

// Leaves the record's number and value at their defaults; the tests that need a duration or length
// set value themselves.
EffectParam record_at(const D3DXVECTOR3& p, float scale) {
    EffectParam record;
    record.position = p;
    record.scale = D3DXVECTOR3(scale, scale, scale);
    return record;
}

TEST_F(Thunder, HeadBillboardsFollowTheNewestPointAndGoWhenFinished) {
    auto* beam = new CEffectBeam(0x96FFFFFFu, true, 0.2, 1.0f, -20.0f);
    // The test draws, steps and deletes this beam itself, so it is unregistered first.
    beam->Unregister();
    const float uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    for (int i = 0; i < 2; ++i) {
        BillboardParam param;
        SetBillboardParam(&param, kAt, D3DXVECTOR2(1.0f, 1.0f), 0xFFFFFFFFu, uv, 0.0f);
        // The two lives are 0.3 s and 0.4 s, so one billboard ends between the steps to 0.35 and
        // 0.45 and the other outlives it.
        beam->AddHeadBillboard(new CBillboard(0.3 + 0.1 * i, param, 5));
    }
    beam->AddHeadBillboard(nullptr);
    EXPECT_EQ(beam->billboards.size(), 2u) << "a null billboard is not attached";
    beam->PushPoint(D3DXVECTOR3(0, 0, 0));
    beam->PushPoint(D3DXVECTOR3(1, 2, 3));
    beam->SetHeadPoint(D3DXVECTOR3(4, 5, 6));
    device()->BeginScene();
    EXPECT_TRUE(beam->Draw());
    device()->EndScene();
    // After Draw the billboards stand at the point given to SetHeadPoint, not at (1, 2, 3), the
    // last one pushed.
    for (const CBillboard* b : beam->billboards) EXPECT_EQ(b->position, D3DXVECTOR3(4, 5, 6));
    EXPECT_TRUE(beam->HasHeadBillboards());
    // The points age out first (0.2 s); the billboards keep the beam alive.
    beam->elapsed = 0.25;
    EXPECT_TRUE(beam->Update(0.25));
    EXPECT_TRUE(beam->IsFinished());
    EXPECT_TRUE(beam->HasHeadBillboards());
    beam->elapsed = 0.35;
    EXPECT_TRUE(beam->Update(0.1));
    // A finished billboard is deleted but its place in the list stays as null, so code that walks
    // the list must allow for null entries.
    EXPECT_EQ(std::count(beam->billboards.begin(), beam->billboards.end(), nullptr), 1) << "the shorter-lived one is deleted";
    beam->elapsed = 0.45;
    EXPECT_FALSE(beam->Update(0.1));
    EXPECT_FALSE(beam->HasHeadBillboards());
    delete beam;
}

TEST_F(Thunder, TheStormStrikesOncePerHundredthAndEndsWhenTheGridIsFull) {
    auto* storm = new CThunder(kAt, 40.0f, 1.0f, 1.0f);
    storm->elapsed = 0.05;
    EXPECT_TRUE(storm->Update(0.05));
    // The count stands at 1 before the first strike, so five strikes bring it to 6 of the grid's
    // 36 cells.
    EXPECT_EQ(storm->struck, 6) << "five strikes on free cells";
    EXPECT_EQ(count_live<::CLightningVolt>(), 15) << "three bolts a strike";
    EXPECT_EQ(count_live<CThunderBall>(), 5);
    EXPECT_EQ(count_textured<::CLightningVolt>("thunder_04"), 0) << "the storm's bolts are blue";
    EXPECT_EQ(pieces(5, "circle_11").size(), 2u) << "a ring after each strike that leaves an odd count (3 and 5)";
    for (const auto& v : live<::CLightningVolt>()) {
        EXPECT_EQ(v->start.y - v->end.y, 40.0f);
        EXPECT_EQ(v->tapered, 1);
    }
    // 30 cells are left: a step of 0.4 s asks for 40 strikes and the 30th ends it.
    const int bolts_before = count_live<::CLightningVolt>();
    storm->elapsed = 0.45;
    EXPECT_FALSE(storm->Update(0.4));
    EXPECT_EQ(storm->struck, 36);
    // Only the storm is stepped, so the first 15 bolts are still live and have to be subtracted.
    // The 30 free cells give 90 new bolts, where 40 strikes would have given 120.
    EXPECT_EQ(count_live<::CLightningVolt>() - bolts_before, 3 * 30) << "the strikes after the full grid are dropped";
    for (const auto& row : storm->grid)
        for (int cell : row) EXPECT_EQ(cell, 1);
    delete storm;
}

TEST_F(Thunder, TheVoltGlowsOnlyWhileItWaits) {
    struct Case {
        double delay;
        size_t glows;
        double life;
        float in, out;
    };
    // Without a delay there is no glow. A delay of 1 s gives one glow that lives 2 s, twice the
    // wait.
    for (const Case c : {Case{0.0, 0, 0.0, 0.0f, 0.0f}, Case{1.0, 1, 2.0, 0.5f, 0.75f}}) {
        auto* volt = new CThunderVolt(kAt, c.delay, 0.0, 2.0f);
        const auto glows = pieces(5, "ball_02");
        ASSERT_EQ(glows.size(), c.glows) << c.delay;
        if (!glows.empty()) {
            EXPECT_EQ(glows[0]->lifetime, c.life);
            EXPECT_FLOAT_EQ(glows[0]->tracks[kTrackAlpha].a[0], c.in);
            EXPECT_FLOAT_EQ(glows[0]->tracks[kTrackAlpha].b[0], c.out);
        }
        EXPECT_EQ(count_textured<::CLightningVolt>("thunder_04"), 3) << "orange bolts";
        // For no delay the expected value is -0.0, which compares equal to 0.0.
        for (const auto& v : live<::CLightningVolt>()) EXPECT_EQ(v->elapsed, -c.delay);
        // Waiting: no rectangle; then 1 s of bolt.
        std::vector<EffectScreenRect> rects;
        volt->GetScreenRects(&rects);
        EXPECT_EQ(rects.size(), c.delay > 0.0 ? 0u : 1u);
        // Elapsed is not set here; the steps alone carry the volt along. The first uses up the
        // delay, the second reaches 0.5 s of bolt and the third 1.1 s, past its end.
        EXPECT_TRUE(volt->Update(c.delay));
        EXPECT_TRUE(volt->Update(0.5));
        EXPECT_FALSE(volt->Update(0.6));
        delete volt;
        ReleaseAllEffects();
    }
}

TEST_F(Thunder, ARunOfLength150LivesThreeSecondsOnThirtyTwoSegments) {
    auto* volt = new efEffect::CLightningVolt(kAt, 2.0f, true, 0.0, 0.0f, 150.0f);
    ASSERT_NE(volt->timer, nullptr);
    EXPECT_DOUBLE_EQ(volt->timer->lifetime, 3.0);
    const auto runs = live<CLightningRun>();
    ASSERT_EQ(runs.size(), 3u);
    for (const CLightningRun* run : runs) {
        // The limit of 32 holds the segment count down without shortening the run, whose end is
        // still checked at 150.
        EXPECT_EQ(run->built_segments, 32) << "75 asked for";
        EXPECT_DOUBLE_EQ(run->lifetime, 3.0);
        EXPECT_NEAR(run->end.z, 150.0f, 1e-3f) << "angle 0 runs along +z";
    }
    std::vector<EffectScreenRect> rects;
    volt->GetScreenRects(&rects);
    EXPECT_EQ(rects.size(), 1u);
    // The steps add up to 2.9 s and then 3.1 s, one on either side of the 3 s life.
    EXPECT_TRUE(volt->Update(2.9));
    EXPECT_FALSE(volt->Update(0.2));
    // The volt's width passes half at 0.25, is full at 0.85 and is back to half at 0.925. The rail
    // opens much faster, reaching half at 0.025.
    EXPECT_EQ(EaseVoltWidth(0.25), 0.5f);
    EXPECT_EQ(EaseVoltWidth(0.85), 1.0f);
    EXPECT_NEAR(EaseVoltWidth(0.925), 0.5f, 1e-6f);
    EXPECT_NEAR(EaseRailWidth(0.025), 0.5f, 1e-6f);
    EXPECT_NEAR(EaseRailWidth(0.95), 0.5f, 1e-5f);
    // A length no run could have is held before it becomes an int.
    auto* huge = new efEffect::CLightningVolt(kAt, 1.0f, false, 0.0, 0.0f, std::numeric_limits<float>::max());
    // Getting this far is the check. Converting a float beyond the range of int is undefined in
    // C++, so the length must be limited before the conversion.
    delete huge;
}

TEST_F(Thunder, TheBurstFansItsRunsBehindTheVoltAtAngleZero) {
    EffectParam record = record_at(kAt, 1.0f);
    record.value = EffectValue::FromFloat(10.0f);
    efEffect::CLightningVolt* volt = SpawnLightningBurst(record, false);
    EXPECT_EQ(volt->slot, -1) << "left out of the table";
    // A half circle from straight back (k = 1) to the sides (k = 4), never forward.
    int fan = 0;
    float back = 0.0f;
    for (const CLightningRun* run : live<CLightningRun>()) {
        // The 0.3 s life tells the fan's runs from the volt's own. The comparison is exact, so a
        // life that had passed through a float would not match and the count of 8 would fail.
        if (run->lifetime != 0.3) continue;
        ++fan;
        // Runs to the sides end at a z of about zero, where rounding may leave a tiny positive
        // value.
        EXPECT_LE(run->end.z, 1e-5f);
        back += run->end.z;
        EXPECT_EQ(run->z_enable, 0);
    }
    EXPECT_EQ(fan, 8);
    // The sum shows that the fan really reaches backwards; runs lying flat along the sides would
    // pass the check on single runs.
    EXPECT_LT(back, -20.0f);
    delete volt;
}

TEST_F(Thunder, TheRailgunMakesRowsByItsDurationAndRingsWithinNinetyPercent) {
    struct Case {
        float duration;
        int rows;
    };
    // The row count grows with the duration but stops at kMaxRailRows, so a duration of 1e30
    // cannot ask for an endless number of runs.
    for (const Case c : {Case{0.1f, 1}, Case{1.0f, 4}, Case{1e30f, kMaxRailRows}}) EXPECT_EQ(RailgunRows(c.duration), c.rows);
    // NaN fails ordinary comparisons and has no defined conversion to int, so it needs a definite
    // answer: one row, as for the shortest duration.
    EXPECT_EQ(RailgunRows(std::numeric_limits<double>::quiet_NaN()), 1);
    for (const Case c : {Case{0.1f, 1}, Case{1.0f, 4}}) {
        EffectParam record = record_at(kAt, 1.0f);
        record.value = EffectValue::FromFloat(c.duration);
        CRailgun* gun = SpawnRailgun(record);
        // A row has eight runs, so a duration of 1 s makes 32.
        EXPECT_EQ(count_live<CLightningRun>(), 8 * c.rows) << c.duration;
        EXPECT_EQ(gun->origin.z, -1.0f);
        EXPECT_EQ(gun->length, 150.0f);
        ReleaseAllEffects();
    }
    auto* gun = new CRailgun(kAt, 1.0f, false, 1.0, 1.0f, 150.0f);
    // Marks the pieces made by the constructor as seen, so that the counts below cover the rings
    // alone.
    mark_pieces();
    gun->elapsed = 0.2;
    EXPECT_TRUE(gun->Update(0.2));
    EXPECT_EQ(fresh(5, "circle_02"), 4);
    // A ring is a billboard and a model together, so both counts rise by four.
    EXPECT_EQ(static_cast<int>(fresh_models().size()), 4);
    mark_pieces();
    // The gun works out the start of a step as elapsed minus the step, 0.98 - 0.1 = 0.88, so the
    // time since 0.2 is skipped without making rings.
    gun->elapsed = 0.98;
    EXPECT_TRUE(gun->Update(0.1)) << "0.88 .. 0.98 crosses 0.9 and 0.95; only the first ring's time, 0.88, is in time";
    EXPECT_EQ(fresh(5, "circle_02"), 1);
    gun->elapsed = 1.73;
    // The timer adds up the steps, 0.2 + 0.1 + 0.75 = 1.05 s, and does not follow the elapsed
    // value of 1.73 set above.
    EXPECT_FALSE(gun->Update(0.75)) << "its timer has run 1.05 s";
    delete gun;
}

TEST_F(Thunder, TheRailgunsSidesMirror) {
    for (const float d : {-1.0f, 1.0f}) {
        // The flag changes together with the side: d = -1 gives beam_00, an anchor of 1 and a
        // quarter turn forwards, d = 1 gives beam_02 and the opposite signs.
        auto* gun = new CRailgun(kAt, 1.0f, d < 0.0f, 1.0, d, 150.0f);
        EXPECT_EQ(gun->timer->param.anchor.x, -d);
        const auto beams = pieces(5, d < 0.0f ? "beam_00" : "beam_02");
        ASSERT_EQ(beams.size(), 1u);
        EXPECT_FLOAT_EQ(beams[0]->param.rotation, -d * 1.5707964f);
        EXPECT_EQ(beams[0]->z_enable, 0);
        delete gun;
        ReleaseAllEffects();
    }
}

TEST_F(Thunder, TheThunderBeamStepsPointsAndBoltsAtTheirOwnTimes) {
    auto* beam = new CThunderBeam(kAt, 0.0f, false, false, 1.0, 0.4f, 20.0f);
    EXPECT_TRUE(beam->Update(0.0));
    // An empty trail has a newest index of -1, and a step of no length must not lay a point.
    for (const CEffectBeam* trail : beam->trails) EXPECT_EQ(trail->newest, -1);
    beam->elapsed = 0.13;
    EXPECT_TRUE(beam->Update(0.13));
    // Newest is an index, so one is added to get the number of points.
    EXPECT_EQ(beam->trails[0]->newest + 1, 4) << "0.03, 0.06, 0.09, 0.12";
    EXPECT_EQ(count_live<::CLightningVolt>(), 8) << "two steps of four bolts";
    EXPECT_EQ(count_textured<::CLightningVolt>("thunder_04"), 8);
    // Two steps of five pairs make 20 billboards.
    EXPECT_EQ(pieces(5, "ball_02").size(), 20u) << "five glow pairs a step";
    const D3DXVECTOR3 second = beam->trails[0]->points[1];
    // The second point must lie where the arm was at 0.06 s, although both were laid in one frame
    // ending at 0.13 s. Points placed at the frame's time would bunch up at a low frame rate.
    const D3DXVECTOR3 expected = beam->ArmPoint(0.06, false);
    EXPECT_NEAR(second.x, expected.x, 1e-4f);
    EXPECT_NEAR(second.z, expected.z, 1e-4f);
    // The arms are opposite and reach the full radius at the duration.
    const D3DXVECTOR3 full = beam->ArmPoint(1.0, false), later = beam->ArmPoint(2.0, false);
    EXPECT_NEAR(std::hypot(full.x, full.z), 20.0f, 1e-4f);
    EXPECT_EQ(full, later);
    // Plain negation describes the opposite arm only because this beam is centred on the origin.
    EXPECT_EQ(beam->ArmPoint(0.5, true), -beam->ArmPoint(0.5, false));
    beam->elapsed = 1.02;
    // Past its 1 s duration the beam is marked finished, yet Update still answers true because the
    // trails and heads have to fade out.
    EXPECT_TRUE(beam->Update(0.89));
    EXPECT_TRUE(beam->finished);
    const int bolts = count_live<::CLightningVolt>();
    const int points = beam->trails[0]->newest;
    beam->elapsed = 1.2;
    EXPECT_TRUE(beam->Update(0.18));
    EXPECT_EQ(count_live<::CLightningVolt>(), bolts) << "no bolts once finished";
    EXPECT_EQ(beam->trails[0]->newest, points) << "no points once finished";
    // The trails fade (0.7 s) and their heads go (1.5 s).
    beam->elapsed = 1.6;
    EXPECT_TRUE(beam->Update(0.4));
    beam->elapsed = 2.0;
    EXPECT_FALSE(beam->Update(0.4));
    delete beam;
}

TEST_F(Thunder, ABeamWithoutATrailEndsAndDrawsNothing) {
    auto* beam = new CThunderBeam(kAt, 0.0f, true, true, 1.0, 0.35f, 20.0f);
    delete beam->trails[1];
    // The pointer is cleared after the delete so that neither the calls below nor the beam's
    // destruction meet a dangling trail.
    beam->trails[1] = nullptr;
    EXPECT_FALSE(beam->Draw());
    EXPECT_FALSE(beam->Update(0.1));
    delete beam;
}

TEST_F(Thunder, ABlueBeamWithDefaultBoltsLeavesTheirTexture) {
    auto* beam = new CThunderBeam(kAt, 0.0f, true, true, 1.0, 0.35f, 20.0f);
    beam->elapsed = 0.06;
    // By 0.06 s one step of four bolts is due.
    EXPECT_TRUE(beam->Update(0.06));
    EXPECT_EQ(count_live<::CLightningVolt>(), 4);
    EXPECT_EQ(count_textured<::CLightningVolt>("thunder_04"), 0);
    delete beam;
}

TEST_F(Thunder, TheBombLivesSevenTenths) {
    auto* bomb = new CThunderBomb(kAt, 1.0f);
    EXPECT_EQ(count_live<CEffectModel>(), 1) << "the flat ring";
    bomb->elapsed = 0.1;
    EXPECT_TRUE(bomb->Update(0.1));
    // 0.1 s at one spark per 0.005 s gives 20.
    EXPECT_EQ(pieces(5, "ball_02").size(), 20u) << "a spark per 0.005 s";
    // The arcs alone account for 0.1 / 0.02 = 5 runs; the outward bolts can only add to that,
    // hence a lower bound.
    EXPECT_GE(count_live<CLightningRun>(), 5) << "an arc per 0.02 s and outward bolts";
    bomb->elapsed = 0.7;
    EXPECT_FALSE(bomb->Update(0.6));
    delete bomb;
}

TEST_F(Thunder, ThePlanetFiresFourBeamsThenItsBombs) {
    EffectParam record = record_at(kAt, 1.0f);
    CEffect* spark = BuildPlanetThunderSpark(record);
    ASSERT_NE(spark, nullptr);
    EXPECT_EQ(spark->slot, -1) << "its caller holds it";
    // The caller steps it with the table.
    auto until = [&](double t) {
        bool alive = true;
        // The small tolerance keeps rounding in the summed sixtieths from adding a frame. The loop
        // also stops as soon as the spark ends, which is how its end time can be read afterwards.
        while (alive && spark->elapsed < t - 1e-9) {
            // The table is stepped before the spark, so a beam or bomb the spark creates gets its
            // first step in the next frame.
            UpdateAllEffects(1.0 / 60.0);
            spark->elapsed += 1.0 / 60.0;
            alive = spark->Update(1.0 / 60.0);
        }
        return alive;
    };
    EXPECT_TRUE(until(1.0));
    std::vector<float> angles;
    for (const CThunderBeam* beam : live<CThunderBeam>()) angles.push_back(beam->angle * 180.0f / 3.1415927f);
    ASSERT_EQ(angles.size(), 4u);
    // The beams are read in table order and start 10 degrees apart: 0, 10, 20 and 30.
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(angles[i], 10.0f * static_cast<float>(i), 1e-4f);
    EXPECT_TRUE(until(1.45));
    EXPECT_EQ(count_live<CThunderBomb>(), 2);
    EXPECT_EQ(live<CThunderBeam>().size(), 4u) << "no fifth beam";
    EXPECT_FALSE(until(3.3));
    // The loop was asked for 3.3 s, so a value near 3.2 shows that the spark ended by itself, to
    // within one frame.
    EXPECT_NEAR(spark->elapsed, 3.2, 1.0 / 60.0);
    delete spark;
}

}  // namespace thunder_test
