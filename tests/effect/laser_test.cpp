// The laser and the last curse: the rise-hold-fall easings, the laser's
// beam and its pulses cut off at 90 % of its life within a frame, the
// curse's streamers from stage 1 only, one core glow pair, one shock ring
// at each of 3.8, 3.9 and 4.0 s (one for a window over two), the blast,
// the fade and the end; both from the catalogue.
#include "column_harness.h"

#include "effect/catalogue/catalogue_effects.h"
#include "effect/catalogue/effect_catalogue.h"
#include "effect/effect_light.h"
#include "effect/skills/laser.h"

namespace laser_test {

using namespace effecttest;
using namespace efEffect;

// Runs the laser and the curse both from catalogue records and by setting their elapsed time by
// hand. A hand-made call needs the elapsed time already moved on by the step, because Update looks
// back over it. The curse is followed frame by frame through a raw pointer, valid only while the
// list of live effects still holds it. This fixture adds a count of the curse's streamers, which
// it tells from other pieces of the same texture by their anchor.
class Laser : public column_harness {
protected:
    // Streamers stand on their foot (anchor -1) and shoot upwards.
    static int streamers() {
        int n = 0;
        for (const CBillboard* b : pieces(2, "ball_02")) n += b->param.anchor.y == -1.0f;
        return n;
    }
};

const D3DXVECTOR3 kAt(0.0f, 0.0f, 0.0f);

TEST(LaserEasing, RisesHoldsAndFalls) {
    struct Case {
        double x;
        float hold7, hold9;
    };
    // Both rise over the first 0.05, so 0.025 gives 0.5. One holds to 0.7 and falls over 0.3: 0.85
    // gives 0.15 / 0.3 = 0.5. The other holds to 0.9 and falls over 0.1: 0.95 gives 0.05 / 0.1 =
    // 0.5.
    const Case cases[] = {{0.0, 0.0f, 0.0f},  {0.025, 0.5f, 0.5f}, {0.05, 1.0f, 1.0f}, {0.7, 1.0f, 1.0f},
                          {0.85, 0.5f, 1.0f}, {0.9, 1.0f / 3.0f, 1.0f}, {0.95, 1.0f / 6.0f, 0.5f},
                          {1.0, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        EXPECT_NEAR(EaseRiseHoldFall(c.x), c.hold7, 1e-6f) << c.x;
        EXPECT_NEAR(EaseRiseHoldFall10(c.x), c.hold9, 1e-6f) << c.x;
    }
    // Where the pieces of the curve meet, the values must be exact, so no tolerance is given.
    EXPECT_EQ(EaseRiseHoldFall(0.05), 1.0f);
    EXPECT_EQ(EaseRiseHoldFall(0.7), 1.0f);
    EXPECT_EQ(EaseRiseHoldFall(1.0), 0.0f);
}

TEST_F(Laser, TheBeamScrollsAndThePulsesStopAtNinetyPercentWithinAFrame) {
    auto* laser = new CLaser(kAt, 2.0f, 2.0, 0.0f, 200.0f);
    const auto beams = pieces(5, "beam_02");
    ASSERT_EQ(beams.size(), 1u);
    // 200 / 2 / 4 = 25.
    EXPECT_EQ(beams[0]->param.uv[3], 25.0f) << "a quarter of L / w";
    EXPECT_EQ(beams[0]->tracks[kTrackUV].a[1], -5.0f);
    EXPECT_EQ(laser->direction, D3DXVECTOR3(0.0f, 0.0f, 1.0f));
    struct Case {
        double before, dt;
        int pulses;
    };
    // 1.77 + 0.08 crosses 1.80 and 1.85: the second pulse's time, 1.82, is past 1.8.
    for (const Case c : {Case{1.72, 0.04, 1}, Case{1.77, 0.08, 1}, Case{1.80, 0.05, 0}, Case{1.85, 0.05, 0}}) {
        mark_pieces();
        // The life is 2.0 s, so pulses stop at 1.8. The window from 1.80 to 1.85 makes none,
        // although 1.82 is a pulse time.
        laser->elapsed = c.before + c.dt;
        EXPECT_TRUE(laser->Update(c.dt));
        EXPECT_EQ(fresh(5, "circle_02"), c.pulses) << c.before;
    }
    // Reaching the lifetime exactly already ends the laser.
    laser->elapsed = 2.0;
    EXPECT_FALSE(laser->Update(0.1));
}

TEST_F(Laser, TheCatalogueShootsTheLaserAlongTheRecordsHeading) {
    EffectParam record;
    record.number = 220;
    record.scale = D3DXVECTOR3(1.5f, 1.5f, 1.5f);
    // A heading of pi/2 points along +x, where heading 0 gave +z; the sine and cosine are rounded,
    // hence the tolerance on the direction.
    record.rotation.x = 1.5707964f;
    play_effect_by_number(record);
    const auto lasers = live<CLaser>();
    ASSERT_EQ(lasers.size(), 1u);
    EXPECT_EQ(lasers[0]->width, 1.5f);
    EXPECT_EQ(lasers[0]->lifetime, 2.0);
    EXPECT_EQ(lasers[0]->length, 200.0f);
    EXPECT_NEAR(lasers[0]->direction.x, 1.0f, 1e-6f);
    for (const char* name : {"ef925b", "ef077c", "ef048", "ef082", "ef810"})
        EXPECT_NE(std::find(sounds().begin(), sounds().end(), name), sounds().end()) << name;
}

TEST_F(Laser, TheCurseGathersThenRingsBlastsFadesAndEnds) {
    EffectParam record;
    record.number = 221;
    record.scale = D3DXVECTOR3(10.0f, 10.0f, 10.0f);
    play_effect_by_number(record);
    auto* curse = live<CLastCurse>().at(0);
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef075", "ef104"}));
    int rings = 0, frames = 0, cores = 0;
    bool stage_one_seen = false;
    while (!live<CLastCurse>().empty() && frames < 400) {
        // Read before the step, so this is the stage the frame began in. The frame that enters
        // stage 1 therefore still has to show no streamers, and so do the frames after the one
        // that leaves it.
        const bool stage_one = curse->state == 1;
        step(1.0 / 60.0);
        ++frames;
        // The step may have ended the curse, and the pointer must not be read after that.
        if (live<CLastCurse>().empty()) break;
        if (!stage_one) {
            EXPECT_EQ(streamers(), 0) << curse->elapsed;
        }
        stage_one_seen = stage_one_seen || curse->state == 1;
        // The shock rings are told from other models by their lifetime of 0.5 s.
        for (CEffectModel* m : fresh_models()) rings += m->lifetime == 0.5;
        // Keeps the highest count of any frame, since the glows need not last until the loop ends.
        cores = std::max(cores, static_cast<int>(pieces(2, "ball_03").size()));
    }
    EXPECT_TRUE(stage_one_seen);
    EXPECT_EQ(rings, 3);
    EXPECT_GE(cores, 2);
    // 6.5 s at double speed take 3.25 s, or 195 frames at 60 a second, and the first run adds one.
    EXPECT_NEAR(frames, 196, 1) << "6.5 s of its time at twice the frame's, after the first run";
    EXPECT_EQ(live<CScreenFade>().size(), 1u) << "the fade outlives it";
    EXPECT_EQ(std::count(sounds().begin(), sounds().end(), "ef082"), 3);
    for (const char* name : {"ef929", "ef078", "ef079"})
        EXPECT_EQ(std::count(sounds().begin(), sounds().end(), name), 1) << name;
}

TEST_F(Laser, AWindowOverTwoRingTimesMakesOneRing) {
    EffectParam record;
    record.number = 221;
    record.scale = D3DXVECTOR3(10.0f, 10.0f, 10.0f);
    auto* curse = new CLastCurse(record);
    // Drops what the constructor played, so that the check below sees the ring's sound alone.
    sounds().clear();
    // The curse's time runs at twice the frame's: the step adds 0.07 here and Update adds it
    // again, from 3.78 through 3.85 to 3.92. That covers 3.8 and 3.9, yet one ring comes.
    curse->elapsed = 3.78 + 0.07;  // the frame step's own addition
    EXPECT_TRUE(curse->Update(0.07));  // the window (3.78, 3.92]
    EXPECT_EQ(models_with_lifetime(0.5), 1);
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef082"}));
}

}  // namespace laser_test
