// Concentration lines, smoke, smoke balls, explosions and status puffs:
// puffs per frame and a step of 0, short and zero explosions, the smoke
// ball's life by its speed, the status puff's switch to bubbles, and each
// effect ending at 60 and 15 fps with nothing left held.
#include "particle_harness.h"

#include "effect/catalogue/effect_catalogue.h"
#include "effect/catalogue/shared_effects.h"
#include "effect/skills/smoke.h"

#include <cfloat>

namespace smoke_test {

using namespace effecttest;
using namespace efEffect;

using Smoke = particle_harness;

// Each test starts an effect, steps time frame by frame and counts the billboards made in that
// frame, picked by pass and texture, against the effect's own elapsed time. The loops end when the
// table of live effects no longer holds the effect. As the table owns it, the raw pointer kept by
// a test is good only while the effect is listed, which is why the loops look again after a step
// before reading from it. The last test runs whole effects at two frame rates and checks that they
// end and let go.
const D3DXVECTOR3 kAt(0.0f, 0.0f, 0.0f);

TEST_F(Smoke, ASmokePuffsTwoOrThreeTimesAThirtiethAndEndsAtSixTenths) {
    auto* smoke = new CSmoke(kAt, 2.0f, 0x78F0F0F0u, nullptr, 0.012, 1.0f, 0.0f);
    step(1.0 / 30.0);
    EXPECT_EQ(fresh(2, "smoke"), 0) << "the first update sees dt 0";
    double last = 0.0;
    while (!live<CSmoke>().empty()) {
        step(1.0 / 30.0);
        if (live<CSmoke>().empty()) break;
        last = smoke->elapsed;
        const int made = fresh(2, "smoke");
        // A frame of 0.0333 s holds 2.78 steps of 0.012 s, so it crosses two or three of them and
        // makes a puff for each.
        EXPECT_GE(made, 2) << last;
        EXPECT_LE(made, 3) << last;
    }
    EXPECT_LT(last, 0.6);
    // Together with the check above this brackets the end: the last live frame is before 0.6 s and
    // the next would reach it. The 1e-9 allows for rounding in the summed steps.
    EXPECT_GE(last + 1.0 / 30.0, 0.6 - 1e-9);

    // A step of 0 must make no puffs at all, yet the smoke still lives out its time.
    auto* idle = new CSmoke(kAt, 2.0f, 0x78F0F0F0u, nullptr, 0.0, 1.0f, 0.0f);
    int frames = 0;
    while (!live<CSmoke>().empty()) {
        step(1.0 / 60.0);
        ++frames;
        EXPECT_EQ(fresh(2, "smoke"), 0);
    }
    static_cast<void>(idle);
    // 0.6 s is 36 frames at 60 a second, and the first update with dt 0 adds one, which gives 37.
    EXPECT_NEAR(frames, 37, 1) << "0.6 s at 60 fps after the first update";
}

TEST_F(Smoke, AnExplosionShorterThanItsStepPuffsOnceAndOneOfZeroNever) {
    auto* brief = new CExplode(kAt, 4.0f, false, 0x80FFFFFFu, -1, false, 0.05, 3.0f, 0.0f);
    int frames = 0, puffs = 0;
    // The limit of 100 frames keeps a never-ending explosion from hanging the test.
    while (!live<CExplode>().empty() && frames < 100) {
        step(1.0 / 60.0);
        ++frames;
        puffs += fresh(5, "explo_00");
    }
    // Four puffs are the yield of a single tick, so a second tick would give 8.
    EXPECT_EQ(puffs, 4);
    // The tick at 0.1 s is 6 frames after the first update, so 7 frames, or 8 when the summed
    // steps round to just below 0.1. The duration of 0.05 s does not end it sooner.
    EXPECT_NEAR(frames, 7.5, 0.5) << "alive until its first puffs at 0.1 s";
    static_cast<void>(brief);

    // With a duration of 0 the first update must end it before any puff is made, even with the
    // largest float as its radius.
    new CExplode(kAt, FLT_MAX, true, 0x80FFFFFFu, -1, false, 0.0, 3.0f, 1.0f);
    step(1.0 / 60.0);
    EXPECT_TRUE(live<CExplode>().empty());
    EXPECT_EQ(fresh(5, "explo_00"), 0);
}

TEST_F(Smoke, AnExplosionsPuffsCarryItsMaskAndLieOnItsGrowingRing) {
    auto* boom = new CExplode(kAt, 10.0f, false, 0x80FFFFFFu, 4, true, 1.0, 3.0f, 2.0f);
    // Update expects elapsed to be advanced already, so 0.45 with a dt of 0.1 covers 0.35 to 0.45
    // and crosses one tick.
    boom->elapsed = 0.45;
    ASSERT_TRUE(boom->Update(0.1));  // ticks at 0.4: radius 2 + 8 × 0.35
    const auto puffs = pieces(5, "explo_00");
    ASSERT_EQ(puffs.size(), 4u);
    for (const CBillboard* b : puffs) {
        EXPECT_EQ(b->draw_mask, 4u);
        EXPECT_EQ(b->z_enable, 1);
        const float reach = std::hypot(b->param.position.x, b->param.position.z);
        // Each puff is scattered between 0.8 and 1.2 times the ring's radius of 4.8, so from 3.84
        // to 5.76. The ring is flat, which leaves y at 0.
        EXPECT_GE(reach, 0.8f * 4.8f - 1e-4f);
        EXPECT_LT(reach, 1.2f * 4.8f + 1e-4f);
        EXPECT_EQ(b->param.position.y, 0.0f);
    }
    EXPECT_EQ(boom->puff_count, 4);
}

TEST_F(Smoke, ASmokeBallOfSpeedOneAndAHalfLivesTwoThirdsOfASecond) {
    auto* ball = new CSmokeBall(kAt, 1.5);
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef072"}));
    double last = 0.0;
    int bursts = 0;
    while (!live<CSmokeBall>().empty()) {
        step(1.0 / 60.0);
        bursts += fresh(2, "smoke_00");
        if (live<CSmokeBall>().empty()) break;
        last = ball->elapsed;
    }
    EXPECT_LT(last, 1.0 / 1.5);
    EXPECT_GE(last + 1.0 / 60.0, 1.0 / 1.5 - 1e-9);
    // 0.667 s divided by 0.0133 s is 50 bursts, and 49 are allowed because the last falls right at
    // the end.
    EXPECT_GE(bursts, 3 * 49) << "one burst of three each 0.0133 s";
    EXPECT_LE(bursts, 3 * 50);
    // The puffs are sped up like the ball: 1.2 s at speed 1.5 is 0.8 s.
    for (const CBillboard* b : pieces(2, "smoke_00")) EXPECT_LT(b->lifetime, 1.2 / 1.5);
}

TEST_F(Smoke, AStatusPuffTurnsFromSmokeToBubblesAtSevenTenths) {
    auto* status = new CBatStatus(kAt, 0x78000000u, 0x78969632u, 5);
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef072", "ef098"}));
    // -1 stands for not seen yet. The smoke time is overwritten on each sighting to leave the last
    // one, the bubble time is set only once.
    double first_bubble = -1.0, last_smoke = -1.0, last = 0.0;
    while (!live<CBatStatus>().empty()) {
        step(1.0 / 60.0);
        if (live<CBatStatus>().empty()) break;
        last = status->elapsed;
        if (fresh(2, "smoke_00") > 0) last_smoke = last;
        if (fresh(5, "bubble_00") > 0 && first_bubble < 0.0) first_bubble = last;
    }
    EXPECT_LT(last_smoke, 0.7);
    EXPECT_GE(first_bubble, 0.7);
    // The first bubbles may come up to 0.04 s after the change.
    EXPECT_LT(first_bubble, 0.7 + 0.04 + 1e-9);
    EXPECT_LT(last, 1.2);
    EXPECT_GE(last + 1.0 / 60.0, 1.2 - 1e-9);
}

TEST_F(Smoke, ASmokeEffectStartsAFifthOfASecondIn) {
    SpawnSmokeEffect(kAt, 0x78F0F0F0u, 2.5f);
    const auto smoke = live<CSmoke>();
    ASSERT_EQ(smoke.size(), 1u);
    // No time has been stepped, so this is the age it starts with; a positive one skips the
    // beginning, where a negative one would be a wait.
    EXPECT_DOUBLE_EQ(smoke[0]->elapsed, 0.2);
    EXPECT_DOUBLE_EQ(smoke[0]->step, 0.012);
    EXPECT_EQ(smoke[0]->size, 2.5f);
    EXPECT_EQ(smoke[0]->size_factor, 1.0f);
    EXPECT_EQ(smoke[0]->start_radius, 0.0f);
    EXPECT_EQ(smoke[0]->colour, 0x78F0F0F0u);
    EXPECT_FALSE(smoke[0]->drift.has_value());
    EXPECT_EQ(smoke[0]->position, kAt);
}

TEST_F(Smoke, TheSharedStartsReachTheLinesAndTheExplosion) {
    // The shared starts return a more general pointer, and the cast gives null if another kind of
    // effect was made.
    auto* lines = dynamic_cast<CConcentrate*>(StartConcentrate(kAt, 0x786464C8u, 5, 0.15, 0.005, 40.0f, 0.2f));
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(lines->streak_pass, 5);
    EXPECT_EQ(lines->length, 40.0f);
    // Compared with the float 0.005f because the step passes through a float on its way; the
    // double 0.005 differs by more than this check allows.
    EXPECT_DOUBLE_EQ(lines->step, 0.005f);
    auto* boom = dynamic_cast<CExplode*>(StartExplode(kAt, 4.4f, true, 0x00C85032u, -1, true, 0.8, 2.0f, 1.6f));
    ASSERT_NE(boom, nullptr);
    EXPECT_EQ(boom->end_radius, 4.4f);
    EXPECT_TRUE(boom->spherical);
    EXPECT_EQ(boom->step, 0.05);
    EXPECT_EQ(boom->start_radius, 1.6f);
    EXPECT_EQ(boom->billboard_mask, -1);
    step(0.0);
    for (int i = 0; i < 5; ++i) step(1.0 / 60.0);
    EXPECT_GT(fresh(5, "ball_03") + fresh(5, "ball_05") + static_cast<int>(all(5).size()), 0);
}

TEST_F(Smoke, TheCataloguesGatheringLinesRunTheirUsualTime) {
    EffectParam record;
    record.number = 6;
    record.scale = D3DXVECTOR3(1, 1, 1);
    play_effect_by_number(record);
    const auto lines = live<CConcentrate>();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]->length, 40.0f);
    EXPECT_EQ(lines[0]->width, 0.2f);
    EXPECT_DOUBLE_EQ(lines[0]->duration, 0.15);
    EXPECT_DOUBLE_EQ(lines[1]->elapsed, -0.1) << "the second wave 0.1 s later";
}

TEST_F(Smoke, EveryEffectEndsInTimeAtSixtyAndFifteenFramesAndLetsGoOfWhatItHeld) {
    const struct {
        const char* name;
        void (*start)();
        // An upper limit rather than the exact life: the lines run for 0.15 s but are given 1.1 s.
        double seconds;
    } rows[] = {
        {"lines", [] { new CConcentrate(kAt, 0x78FFFFFFu, 5, 0.15, 0.005, 63.0f, 0.2f); }, 1.1},
        {"explosion", [] { SpawnExplosion(kAt, 0xA0C85032u, 4.0f); }, 1.6},
        {"smoke column", [] { SpawnSmokeColumn(kAt, 0x78F0F0F0u, 2.0f, nullptr, 0.0); }, 1.6},
        {"status burst", [] { SpawnYellowStatusBurst(kAt, 3.0f); }, 2.3},
        {"rainbow", [] { SpawnRainbowStatus(kAt, 3.0f); }, 2.3},
        {"smoke ball", [] { new CSmokeBall(kAt, 1.0); }, 2.3},
    };
    for (const auto& row : rows) {
        for (const double fps : {60.0, 15.0}) {
            SCOPED_TRACE(row.name);
            row.start();
            expect_ends_and_releases(fps, row.seconds);
        }
    }
}

}  // namespace smoke_test
