// The flying spears: the single spear's timeline, the launch rings, the
// fire form's trail and burn, the volleys' order and alternation, and a
// target straight below the caster.
#include "galaxy_harness.h"

#include "effect/skills/fire_spear.h"
#include "support/effect_creator_recorder.h"

#include <cmath>

namespace fire_spear_test {

using namespace effecttest;
using namespace efEffect;
using recorder_t = testsupport::effect_creator_recorder;

using FireSpear = galaxy_harness;

// Follows spears through rise, hang and flight, either by running the global effect update frame
// by frame or by setting a spear's elapsed time and calling its Update directly. Spears made with
// new are left to the effect list and watched through live<CFireSpear>(). Those on the stack must
// be unregistered first, so that the list does not hold them too. The caster stands at the origin
// with the target along +x, so a negative x means behind the caster.
const D3DXVECTOR3 kAt(0.0f, 0.0f, 0.0f);
const D3DXVECTOR3 kTarget(10.0f, 0.0f, 0.0f);

bool finite(const D3DXVECTOR3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Frames of 1/60 s until `seconds` of the spear's time, the spear's first
// run (dt 0) included.
void run_to(double seconds) {
    // The spear gets its first run without time passing. The frames after it add to whatever
    // earlier calls have already run, so successive calls move on from each other rather than from
    // zero.
    UpdateAllEffects(0.0);
    for (int i = 0; i < static_cast<int>(std::lround(seconds * 60.0)); ++i) UpdateAllEffects(1.0 / 60.0);
}

// The last arguments are the phase times, 0.5 s up, 0.5 s hanging and 0.25 s in flight, then a
// negative smoke start, which selects the plain form.
TEST_F(FireSpear, TheSingleSpearRisesHangsLaunchesAndArrives) {
    auto* spear = new CFireSpear("spear_p", kAt, SpearHoverPoint(kAt, kTarget), kTarget, 5.0f, 0.0f, 3, 0.5, 0.5,
                                 0.25, -1.0);
    EXPECT_DOUBLE_EQ(spear->total, 1.25);
    // The ratios are phase ends as shares of the total: 0.5 / 1.25 = 0.4 for the rise and 1.0 /
    // 1.25 = 0.8 for the launch.
    EXPECT_FLOAT_EQ(spear->rise_ratio, 0.4f);
    EXPECT_FLOAT_EQ(spear->launch_ratio, 0.8f);
    EXPECT_NEAR(spear->hover.x, -5.75f, 1e-5);
    // The hover height is drawn at random, so only its range is fixed.
    EXPECT_GE(spear->hover.y, 4.5f);
    EXPECT_LT(spear->hover.y, 6.5f);
    sounds().clear();
    run_to(0.5);
    EXPECT_NEAR(spear->charm->position.x, spear->hover.x, 1e-3) << "risen";
    // 0.49 s rounds to 29 frames, which makes 59 in all or 0.983 s, just short of the launch at
    // 1.0 s.
    run_to(0.49);
    EXPECT_EQ(spear->charm->position, spear->hover) << "hanging";
    EXPECT_TRUE(pieces(5, "wind_00").empty());
    // Two more frames reach 1.017 s, just past the launch.
    run_to(0.04);
    EXPECT_EQ(pieces(5, "wind_00").size(), 15u) << "three ring sets at the launch";
    const auto glows = pieces(5, "circle_04");
    ASSERT_EQ(glows.size(), 3u);
    // The first and third glow are two gaps of 0.1 s apart.
    EXPECT_NEAR(glows[0]->elapsed - glows[2]->elapsed, 0.2, 1e-9) << "0.1 s apart";
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef044", "ef037"}));
    // Seventeen frames bring the time to 1.3 s, past the total. The spear has then left the live
    // list, so its pointer is not used again.
    run_to(0.28);
    EXPECT_TRUE(live<CFireSpear>().empty()) << "arrived at 1.25 s";
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef044", "ef037"})) << "no impact";
}

// With no rings the ring sound ef044 is missing too. The whole flight takes 0.3 s, so the 0.5 s
// run covers it to the end.
TEST_F(FireSpear, NoRingsOnlyTheLaunchSound) {
    new CFireSpear("sword_n", kAt, D3DXVECTOR3(0, 5, 0), kTarget, 5.0f, 0.0f, 0, 0.1, 0.1, 0.1, -1.0);
    sounds().clear();
    run_to(0.5);
    EXPECT_EQ(sounds(), std::vector<std::string>{"ef037"});
    EXPECT_TRUE(pieces(5, "wind_00").empty());
}

TEST_F(FireSpear, TheTrailPuffsSlowlyWhileHangingAndQuicklyInFlight) {
    recorder_t recorder;
    CFireSpear spear("spear_f", kAt, D3DXVECTOR3(0, 5, 0), D3DXVECTOR3(8, 5, 0), 4.0f, 0.0f, 0, 0.5, 1.0, 0.25,
                     0.2);
    // The spear lives on the stack and is driven by hand, so the effect list must let go of it.
    spear.Unregister();
    // One step of the trail makes eight puffs: two steps give 16 while hanging, four give 32 in
    // flight. Hanging lasts from 0.5 to 1.5 s here, so 0.65 falls in the first phase and 1.6 in
    // the second.
    struct Case {
        double elapsed, dt;
        size_t puffs;
        double first_age;
    };
    // Hanging (every 0.15 s): the window 0.05 .. 0.35 holds two steps;
    // flying (every 0.025 s): 1.4 .. 1.5 holds four.
    for (const Case c : {Case{0.65, 0.3, 16, 0.3}, Case{1.6, 0.1, 32, 0.1}}) {
        recorder.calls.clear();
        spear.elapsed = c.elapsed;
        static_cast<void>(spear.Update(c.dt));
        const auto puffs = recorder.calls_of(EffectCreator::SpawnSmokeCloud);
        ASSERT_EQ(puffs.size(), c.puffs) << c.elapsed;
        EXPECT_NEAR(puffs[0].record.start, c.first_age, 1e-9);
        EXPECT_FLOAT_EQ(puffs[1].record.position.x - puffs[0].record.position.x, 0.125f * 4.0f) << "along the flight";
        EXPECT_FLOAT_EQ(puffs[0].args.values[0], 0.8f);
        EXPECT_EQ(puffs[0].args.ints[0], 5);
    }
    // Before the smoke start, no trail.
    recorder.calls.clear();
    // 0.15 s is still short of the smoke start of 0.2 s given to the constructor.
    spear.elapsed = 0.15;
    static_cast<void>(spear.Update(0.1));
    EXPECT_TRUE(recorder.calls_of(EffectCreator::SpawnSmokeCloud).empty());
}

// The sign of the smoke start picks the form. A start of 5.0 lies beyond the spear's 1.25 s, so it
// makes no trail, yet it still chooses the burning end.
TEST_F(FireSpear, TheEndBurnsInTheFireFormAndFlashesRedOtherwise) {
    recorder_t recorder;
    for (const bool fire : {true, false}) {
        recorder.calls.clear();
        sounds().clear();
        CFireSpear spear("spear_n", kAt, D3DXVECTOR3(0, 5, 0), kTarget, 5.0f, 6.0f, 0, 0.5, 0.5, 0.25,
                         fire ? 5.0 : -1.0);
        spear.Unregister();
        // Places the spear right at its total time, so a single Update plays the end and returns
        // false.
        spear.elapsed = 1.25;
        EXPECT_FALSE(spear.Update(0.01));
        const auto burns = recorder.calls_of(EffectCreator::CFire);
        EXPECT_EQ(burns.size(), fire ? 1u : 0u);
        if (fire) {
            // This is 1.5 times the impact size of 6.
            EXPECT_FLOAT_EQ(burns[0].args.values[1], 9.0f);
            EXPECT_EQ(burns[0].args.ints[0], 13);
            EXPECT_EQ(sounds(), (std::vector<std::string>{"ef063", "ef064", "ef704", "ef703"}));
        } else {
            EXPECT_EQ(sounds(), std::vector<std::string>{"sb020"});
        }
    }
}

TEST_F(FireSpear, TheFanStartsInTheMiddleAndEndsOutside) {
    SpawnSpearFan(kAt, kTarget, 3.0f);
    const auto spears = live<CFireSpear>();
    ASSERT_EQ(spears.size(), 9u);
    // Index 4 is the middle of nine and starts at once, while the outermost spear, four places
    // away, waits 0.8 s.
    EXPECT_DOUBLE_EQ(spears[4]->elapsed, 0.0);
    EXPECT_DOUBLE_EQ(spears[0]->elapsed, -0.8);
    for (const CFireSpear* spear : spears) {
        // The smoke start counts in the spear's own time, so it must shrink by the delay: 1.6 for
        // the middle spear, 0.8 for the one that waits 0.8 s.
        EXPECT_NEAR(spear->smoke_start - spear->elapsed, 1.6, 1e-12) << "all smoke 1.6 s after the call";
        EXPECT_TRUE(spear->fire_form);
    }
    // The middle spear hangs straight behind the caster.
    EXPECT_NEAR(spears[4]->hover.x, -11.5f, 1e-4);
    EXPECT_NEAR(spears[4]->hover.z, 0.0f, 1e-4);
}

TEST_F(FireSpear, TheRainAlternatesSpearAndSword) {
    RainSpears(kAt, 2.0f);
    const auto spears = live<CFireSpear>();
    ASSERT_EQ(spears.size(), 30u);
    for (size_t i = 0; i < spears.size(); ++i) {
        const bool even = i % 2 == 0;
        EXPECT_EQ(stem(spears[i]->charm->texture->path), even ? "spear_n" : "sword_n") << i;
        EXPECT_EQ(spears[i]->ring_count, even ? 1 : 0) << i;
        EXPECT_FLOAT_EQ(spears[i]->impact_size, even ? 2.0f : 0.0f) << i;
        // The caster is at the origin, so the end point's x and z give the horizontal distance
        // directly.
        const float reach = std::hypot(spears[i]->end.x, spears[i]->end.z);
        EXPECT_GE(reach, 1.0f);
        EXPECT_LE(reach, 14.0f);
    }
    RainSpearsAt(kAt, kTarget, 2.0f);
    // The thirty spears of the first rain are still alive, so the second call has added sixty.
    EXPECT_EQ(live<CFireSpear>().size(), 90u);
}

// Straight below, the horizontal distance is zero and has no direction to normalise. A division by
// it would spread NaN into the hover point and from there into the flight.
TEST_F(FireSpear, ATargetStraightBelowStaysFinite) {
    const D3DXVECTOR3 below(0.0f, -8.0f, 0.0f);
    const D3DXVECTOR3 hover = SpearHoverPoint(kAt, below);
    EXPECT_TRUE(finite(hover));
    EXPECT_NEAR(hover.x, -5.75f, 1e-5) << "as if the target lay along +x";
    ThrowSpear("spear_n", kAt, below);
    SpawnSpearFan(kAt, below, 2.0f);
    // Target and caster are the same point here, which is the other way to get a zero distance.
    RainSpearsAt(kAt, kAt, 2.0f);
    // One frame without time and 39 of 1/30 s make 1.3 s. The live list is fetched anew in each
    // frame because spears that have ended drop out of it.
    for (int i = 0; i < 40; ++i) {
        UpdateAllEffects(i == 0 ? 0.0 : 1.0 / 30.0);
        for (const CFireSpear* spear : live<CFireSpear>()) {
            ASSERT_TRUE(finite(spear->direction));
            ASSERT_TRUE(finite(spear->charm->position));
        }
    }
}

}  // namespace fire_spear_test
