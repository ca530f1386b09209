// The burst slash waits out its delay and then makes everything in one
// frame; the impact burst's blade flies exactly the delay (none: it is gone
// at once and the hit is immediate), never takes a heading from its two
// points, and the blue burst takes 5 for a size of 0.
#include "slash_harness.h"

#include "effect/catalogue/effect_catalogue.h"
#include "effect/skills/reppa.h"
#include "effect/tracks.h"

#include <algorithm>
#include <cmath>

namespace reppa_test {

using namespace effecttest;
using namespace efEffect;

using Reppa = slash_harness;

// Covers the burst slash, the impact bursts, the wind blade and the gust, started by constructor,
// spawn function or effect number. A delay shows up in three places: an effect or billboard that
// still has to wait has a negative elapsed time, a sound carries its own delay, and the impact
// burst's blade takes the delay as its lifetime so that it lands when the hit starts. The tests
// read those values right after spawning where they can, and step the clock only to watch waiting,
// movement or removal. The table owns what is spawned, so a billboard pointer is good only while
// that billboard lives.
const D3DXVECTOR3 kFrom(-4.0f, 0.0f, 0.0f), kTo(4.0f, 1.0f, 2.0f);

TEST_F(Reppa, WaitsOutItsDelayThenMakesEverythingInOneFrame) {
    new CReppa(kTo, 2.0f, 0.3);  // the table owns it
    int frames = 0;
    while (!live<CReppa>().empty() && frames < 60) {
        step(frames == 0 ? 0.0 : 1.0 / 60.0);
        ++frames;
        // The slash leaves the table in the same frame in which it makes its pieces, so as long as
        // it is still listed there must be no sound and no billboard.
        if (!live<CReppa>().empty()) {
            EXPECT_TRUE(sounds().empty()) << "frame " << frames;
            EXPECT_EQ(billboard_count(), 0) << "frame " << frames;
        }
    }
    // 0.3 s is reached in about the 19th frame (the first one steps nothing).
    EXPECT_NEAR(frames, 19, 1);
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef933", "ef044", "ef703", "sb020"}));
    EXPECT_EQ(fresh(5, "circle_11"), 3);
    EXPECT_EQ(fresh(5, "circle_04"), 2);
    EXPECT_EQ(fresh(5, "circle_30"), 3);
    EXPECT_EQ(fresh(5, "ball_02"), 32);
    EXPECT_EQ(fresh(5, "hit2"), 24);
    for (const CBillboard* speck : pieces(5, "ball_02")) {
        EXPECT_EQ(speck->colour, 0xC86464C8u);
        // The specks do not start together: each may wait up to a further 0.2 s after the burst.
        EXPECT_LE(speck->elapsed, 0.0);
        EXPECT_GE(speck->elapsed, -0.2);
    }
}

TEST_F(Reppa, WithoutDelayTheBladeIsGoneAtOnceAndTheHitIsImmediate) {
    SpawnImpactBurst(kFrom, kTo, 2.0f, false, false, 0.0);
    ASSERT_EQ(pieces(5, "wind_00").size(), 1u);
    EXPECT_EQ(pieces(5, "wind_00")[0]->lifetime, 0.0);
    for (const char* name : {"circle_11", "circle_30"})
        for (const CBillboard* ring : pieces(5, name)) EXPECT_GE(ring->elapsed, -0.05) << name;
    for (const auto& [name, delay] : timed_sounds()) EXPECT_EQ(delay, 0.0) << name;
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef061", "ef044", "sb020", "ef907"}));
    // Even a step of no length removes the blade, because an elapsed time of 0 has already reached
    // a lifetime of 0.
    step(0.0);
    EXPECT_TRUE(pieces(5, "wind_00").empty()) << "a blade of no lifetime ends on its first update";
}

TEST_F(Reppa, TheBladeFliesTheDelayAndArrivesAsTheHitGoesOff) {
    SpawnImpactBurst(kFrom, kTo, 2.0f, true, false, 0.4);
    ASSERT_EQ(pieces(5, "wind_00").size(), 1u);
    CBillboard* blade = pieces(5, "wind_00")[0];
    EXPECT_EQ(blade->lifetime, 0.4);
    EXPECT_EQ(blade->colour, 0xC86464C8u);
    // The rings wait at least the blade's whole flight, so none shows before it lands.
    for (const CBillboard* ring : pieces(5, "circle_11")) EXPECT_LE(ring->elapsed, -0.4);
    // The hit's sound is held back by the 0.4 s flight, while the blade's own, last in the list,
    // is heard at launch.
    EXPECT_EQ(timed_sounds().front(), (std::pair<std::string, double>{"ef061", 0.4}));
    EXPECT_EQ(timed_sounds().back(), (std::pair<std::string, double>{"ef907", 0.0}));
    // Thirteen calls, the first of no length, make 12/60 = 0.2 s of the 0.4 s flight. Half way
    // from x = -4 to 4 is 0, and from z = 0 to 2 is 1.
    for (int i = 0; i < 13; ++i) step(i == 0 ? 0.0 : 1.0 / 60.0);  // 0.2 s: half way
    EXPECT_NEAR(blade->position.x, 0.0f, 1e-4f);
    EXPECT_NEAR(blade->position.z, 1.0f, 1e-4f);
    // The angle runs from pi to -5 pi, a change of 6 pi or three full turns; half way it stands at
    // pi - 3 pi = -2 pi.
    EXPECT_NEAR(blade->rotation, 3.1415927f + 0.5f * (-15.707963f - 3.1415927f), 1e-4f) << "three turns over the life";
    EXPECT_EQ(blade->anchor, D3DXVECTOR2(0.0f, -0.5f)) << "turning about a point half its size off its centre";
}

TEST_F(Reppa, ABladeOnItsTargetSpinsInPlace) {
    // Start and target coincide, so there is no direction from which to take an angle. The finite
    // check below would catch a rotation spoilt by such a calculation.
    SpawnWindSpin(kTo, kTo, 3.0f, 0xC86464C8u, 0.4, 0.0);
    CBillboard* blade = pieces(5, "wind_00").at(0);
    for (int i = 0; i < 10; ++i) step(i == 0 ? 0.0 : 1.0 / 60.0);
    EXPECT_EQ(blade->position, kTo);
    EXPECT_TRUE(std::isfinite(blade->rotation));
}

TEST_F(Reppa, TheBlueBurstTakesFiveForNoSizeAndTheBigOneTheSparkImpact) {
    SpawnImpactBurstBlue(kFrom, kTo, 0.0f, false, 0.0);
    ASSERT_EQ(pieces(5, "circle_30").size(), 2u);
    EXPECT_EQ(pieces(5, "circle_30")[0]->tracks[kTrackHalfSize].a[0], 14.0f) << "2.8 × 5";
    EXPECT_EQ(pieces(5, "circle_30")[0]->colour, 0x645A5AE6u);
    // Both the billboards and the sounds must go before the second burst, because at(0) and back()
    // below are meant to see only what that one made.
    ReleaseAllEffects();
    sounds().clear();
    SpawnImpactBurst(kFrom, kTo, 2.0f, false, true, 0.0);
    EXPECT_EQ(pieces(5, "wind_00").at(0)->colour, 0xC8969632u);
    EXPECT_EQ(sounds().back(), "ef907");
}

TEST_F(Reppa, TheGustIsABurstAtTheTargetAndThreeBladesHeardAsTheyGo) {
    EffectParam record;
    record.number = 64;
    record.position = kFrom;
    record.target = kTo;
    record.scale = D3DXVECTOR3(2.0f, 2.0f, 2.0f);
    // The value is used twice: the slash waits 0.5 s, shown as elapsed -0.5, and each blade flies
    // for 0.5 s, so the first one lands as the slash goes off.
    record.value = EffectValue::FromFloat(0.5f);
    static_cast<void>(play_effect_by_number(record));  // the table holds them
    ASSERT_EQ(live<CReppa>().size(), 1u);
    EXPECT_EQ(live<CReppa>()[0]->position, kTo);
    EXPECT_EQ(live<CReppa>()[0]->elapsed, -0.5);
    std::vector<double> blade_delays;
    for (const CBillboard* blade : pieces(5, "wind_00")) {
        EXPECT_EQ(blade->lifetime, 0.5);
        // 0.8 times the scale of 2.
        EXPECT_EQ(blade->half_size, D3DXVECTOR2(1.6f, 1.6f));
        blade_delays.push_back(blade->elapsed);
    }
    // Sorting frees the comparison from the order in which the blades are listed; the one that
    // starts last comes first.
    std::sort(blade_delays.begin(), blade_delays.end());
    EXPECT_EQ(blade_delays, (std::vector<double>{-0.2, -0.1, 0.0}));
    // Only the blades are heard so far, each sound delayed as long as its blade. The slash at the
    // target is still waiting and has played nothing.
    const std::vector<std::pair<std::string, double>> expected{{"ef907", 0.0}, {"ef907", 0.1}, {"ef907", 0.2}};
    EXPECT_EQ(timed_sounds(), expected);
}

}  // namespace reppa_test
