// Wind: the tornado's 216 sheets and its end, five sheets per interval in a
// long frame, the drifting tornado's slide and its middle rectangle, the
// wind sonic's delayed first gust and its end at the second flash.
#include "element_harness.h"

#include "effect/skills/wind.h"
#include "effect/tracks.h"

namespace wind_test {

using namespace effecttest;
using namespace efEffect;

using Wind = element_harness;

const D3DXVECTOR3 kAt(0.0f, 0.0f, 0.0f);

TEST_F(Wind, ATornadoOfHeight36PutsOut216SheetsBy058AndEndsAfterTwoThirds) {
    auto* tornado = new CTornado(kAt, 10.8f, 36.0f);
    EXPECT_EQ(tornado->total, 216);
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef077", "ef121"}));
    double all_out = -1.0, ended = -1.0, t = 0.0;
    // A frame of no length comes first, so that t counts from the tornado's first update.
    UpdateAllEffects(0.0);
    for (int frame = 0; frame < 120 && ended < 0.0; ++frame) {
        UpdateAllEffects(1.0 / 60.0);
        t += 1.0 / 60.0;
        // Whether the tornado lives is asked before its fields are read, because the pointer
        // dangles once the effect has ended.
        if (live<CTornado>().empty()) ended = t;
        else if (all_out < 0.0 && tornado->spawned == 216) all_out = t;
    }
    // Forty-three intervals of five sheets make 215, so the 44th is needed to reach 216. It falls
    // at 44 × 0.02 / 1.5 = 0.587 s.
    EXPECT_NEAR(all_out, 44 * 0.02 / 1.5, 1.0 / 60.0) << "the 44th interval's five sheets end it";
    EXPECT_GT(ended, 2.0 / 3.0);
    EXPECT_LT(ended, 2.0 / 3.0 + 1.0 / 60.0 + 1e-9);
}

TEST_F(Wind, ALongFrameMakesFiveSheetsForEachIntervalCrossed) {
    // The intervals are 0.02 / 1.5 = 0.0133 s long. From 0 to 0.04 s three are crossed, giving 15
    // sheets; from 0.1 to 0.105 s none; from 0.5 to 0.6 s eight, giving 40.
    const struct {
        double from, dt;
        int sheets;
    } cases[] = {{0.0, 0.04, 15}, {0.1, 0.005, 0}, {0.1, 0.01, 5}, {0.5, 0.1, 40}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        ReleaseAllEffects();
        CTornado tornado(kAt, 10.8f, 36.0f);
        // Starting at 100 leaves room below the total of 216, so the limit cannot cut the 40
        // sheets of the longest frame.
        tornado.spawned = 100;
        // The clock is set to the end of the frame, since Update counts the intervals between
        // elapsed - dt and elapsed.
        tornado.elapsed = c.from + c.dt;
        mark_pieces();
        EXPECT_TRUE(tornado.Update(c.dt));
        EXPECT_EQ(tornado.spawned, 100 + c.sheets);
        EXPECT_EQ(fresh(2, "wind_00"), c.sheets);
    }
}

TEST_F(Wind, AMovingTornadoSlidesFifteenTimesItsDriftOverItsGuidesLife) {
    // A drift of 0 is the control case, in which the guide must stay at x = 2.
    for (const float drift : {0.0f, 1.0f}) {
        SCOPED_TRACE(drift);
        ReleaseAllEffects();
        auto* tornado = new CMoveTornado(D3DXVECTOR3(2.0f, 0.0f, 0.0f), drift, 1.0f, 15.0, 0.0);  // a 1 s life
        EXPECT_EQ(static_cast<int>(pieces(2, "wind_00").size()), 120);
        for (CBillboard* sheet : pieces(2, "wind_00")) {
            EXPECT_EQ(sheet->tracks[kTrackPosition].callback, &TrackOrbitDrift);
            EXPECT_FLOAT_EQ(sheet->tracks[kTrackPosition].b[1], 15.0f * drift);
            EXPECT_EQ(sheet->z_enable, 0);
        }
        int frames = 0;
        while (!live<CMoveTornado>().empty() && frames < 100) {
            UpdateAllEffects(1.0 / 60.0);
            // The guide is read only while the tornado lives, and only near the end, where the
            // slide is largest: at 59/60 s a drift of 1 gives 2 + 14.75 = 16.75.
            if (!live<CMoveTornado>().empty() && tornado->elapsed > 0.98) {
                EXPECT_NEAR(tornado->guide->position.x, 2.0f + 15.0f * drift * tornado->elapsed, 1e-3);
            }
            ++frames;
        }
        EXPECT_NEAR(frames, 61, 1) << "ends with its guide after 1 s";
    }
}

TEST_F(Wind, AMovingTornadosRectangleIsTheMiddleOfItsGuide) {
    CMoveTornado tornado(kAt, 0.0f, 1.0f, 5.0, 0.0);
    // The guide at (0, 0, -1), 1.2 by 2.4 about its point, anchored 0.5
    // down: left -1.2, top 3.6, right 1.2, bottom -1.2.
    std::vector<EffectScreenRect> rects;
    tornado.GetScreenRects(&rects);
    ASSERT_EQ(rects.size(), 1u);
    // The middle is 60 percent of each side. The width 2.4 loses 0.48 at either edge, so -1.2
    // becomes -0.72; the height 4.8 loses 0.96, so 3.6 becomes 2.64.
    EXPECT_NEAR(rects[0].left, -0.72f, 1e-5);
    EXPECT_NEAR(rects[0].top, 2.64f, 1e-5);
    EXPECT_NEAR(rects[0].right, 0.72f, 1e-5);
    EXPECT_NEAR(rects[0].bottom, -0.24f, 1e-5);
}

TEST_F(Wind, ADelayedWindSonicGustsFirstAtDelayPlusAHundredthAndNothingBefore) {
    new CWindSonic(kAt, 0, 1.0f, 0.5, 1.3f);
    // All three gust sounds are queued at construction with their delays, 0.2 s apart, before any
    // frame has run.
    ASSERT_EQ(timed().size(), 3u);
    const double delays[] = {0.51, 0.71, 0.91};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(timed()[i].first, "ef075b");
        EXPECT_NEAR(timed()[i].second, delays[i], 1e-12);
    }
    // 29 frames reach 0.483 s, just short of the 0.5 s delay.
    for (int frame = 0; frame < 29; ++frame) UpdateAllEffects(1.0 / 60.0);
    EXPECT_EQ(billboard_count(), 0) << "nothing before the delay is over";
    EXPECT_EQ(timed().size(), 3u);
}

TEST_F(Wind, AWindSonicEndsWithItsSecondFlashWhileRingsAreStillDue) {
    auto* sonic = CreateWindSonicWithRings(kAt, 1.0f);
    EXPECT_EQ(sonic->size, 1.3f);
    double t = 0.0;
    UpdateAllEffects(0.0);
    // The 2 s limit only stops a sonic that fails to end; the expected end is 0.6 s.
    while (!live<CWindSonic>().empty() && t < 2.0) {
        UpdateAllEffects(1.0 / 60.0);
        t += 1.0 / 60.0;
    }
    EXPECT_NEAR(t, 0.6, 1.0 / 60.0 + 1e-9);
    EXPECT_EQ(played("ef810"), 3) << "once at its making, once per flash";
    EXPECT_EQ(played("ef061"), 2);
    EXPECT_EQ(played("ef044"), 2);
    EXPECT_GT(static_cast<int>(pieces(5, "wind_00").size()), 0) << "rings were made until the end";
}

}  // namespace wind_test
