// The element bursts: the row of points by strength and level, the silent
// element 5, the level's sounds besides each point's own, and which burst
// each element makes.
#include "spell_harness.h"

#include "effect/skills/burning.h"
#include "effect/skills/element_bursts.h"
#include "effect/skills/wind.h"

#include <algorithm>
#include <vector>

namespace element_bursts_test {

using namespace effecttest;
using namespace efEffect;

using ElementBursts = spell_harness;

const D3DXVECTOR3 kAt(1.0f, 0.0f, 2.0f);

// The points lie 4 apart or as far as the strength, whichever is more: strength 2 still gives 4,
// strength 6 gives 6. Level 3 makes seven points, the centre first and then pairs on alternating
// sides.
TEST_F(ElementBursts, TheRowSpacesByTheStrengthButNeverBelowFour) {
    struct Case {
        float strength;
        std::vector<float> offsets;
    };
    for (const Case& c : {Case{2.0f, {0, 4, -4, 8, -8, 12, -12}}, Case{6.0f, {0, 6, -6, 12, -12, 18, -18}}}) {
        SpawnElementBursts(kAt, 1, c.strength, 3);
        const auto fires = live<CFire>();
        ASSERT_EQ(fires.size(), 7u) << c.strength;
        for (size_t i = 0; i < fires.size(); ++i) {
            EXPECT_FLOAT_EQ(fires[i]->position.x - kAt.x, c.offsets[i]) << c.strength << " " << i;
            EXPECT_EQ(fires[i]->position.z, kAt.z);
        }
        // Weaker and later outwards: 0.9 x at 0.18 s, 0.8 x at 0.36 s, 0.7 x at 0.54 s.
        EXPECT_DOUBLE_EQ(fires[1]->elapsed, -0.18);
        EXPECT_DOUBLE_EQ(fires[6]->elapsed, -0.54);
        // Index 5 belongs to the third pair, hence the factor 0.7. Strength 2 gives 0.8 * 0.7 * 2
        // + 0.1 = 1.22.
        EXPECT_FLOAT_EQ(fires[5]->smoke_size, 0.8f * 0.7f * c.strength + 0.1f);
        // Clears the row so that the next strength finds its own seven fires and no others.
        ReleaseAllEffects();
    }
}

TEST_F(ElementBursts, ElementFiveAndUnknownElementsMakeNothing) {
    for (const int32_t element : {5, 0, 8, -1}) {
        SpawnElementBursts(kAt, element, 2.0f, 3);
        EXPECT_EQ(effect_count(), 0) << element;
        EXPECT_EQ(billboard_count(), 0) << element;
        EXPECT_TRUE(timed().empty()) << element;
        EXPECT_EQ(ElementBurstSpawner(element), nullptr);
    }
}

TEST_F(ElementBursts, ALevelTwoFireAsksForItsLevelSoundOnceBesidesEachPointsOwn) {
    SpawnElementBursts(kAt, 1, 2.0f, 2);
    EXPECT_EQ(times_played("ef704"), 1);
    std::vector<double> at;
    for (const auto& [name, delay] : timed())
        if (name == "ef064") at.push_back(delay);
    // Level 2 makes five points, and both points of a pair share a delay.
    EXPECT_EQ(at, (std::vector<double>{0.0, 0.18, 0.18, 0.36, 0.36}));
    EXPECT_EQ(times_played("ef063"), 5);
    // The level's sound is asked for last, after the whole row, but without delay, so it starts
    // along with the centre point.
    EXPECT_EQ(timed().back(), (std::pair<std::string, double>{"ef704", 0.0}));
}

TEST_F(ElementBursts, LevelOnePlaysOnlyTheBurstsOwnSounds) {
    struct Case {
        int32_t element;
        std::vector<std::string> sounds;
    };
    // Level 1 makes the centre burst alone. The lists are compared with order and repeats, so
    // three times ef105 come from a single burst.
    for (const Case& c : {Case{1, {"ef063", "ef064"}}, Case{2, {"ef105", "ef105", "ef105"}},
                          Case{6, {"ef060", "ef061"}}, Case{7, {"ef376", "ef051", "ef095", "ef376"}}}) {
        sounds().clear();
        SpawnElementBursts(kAt, c.element, 1.0f, 1);
        EXPECT_EQ(sounds(), c.sounds) << c.element;
        ReleaseAllEffects();
    }
    sounds().clear();
    SpawnElementBursts(kAt, 3, 1.0f, 3);
    EXPECT_EQ(live<CWindSonic>().size(), 7u);
    // Seven winds are made, yet their shared sound is logged once for the whole row.
    EXPECT_EQ(std::count(sounds().begin(), sounds().end(), "ef077"), 1);
}

}  // namespace element_bursts_test
