// Knife slashes: the streak timeline at three frame steps, the streak's
// start and end shape, the strike tables' angles, the slash's colour
// derivations, the sparkle burst's delays and the catalogue numbers that
// reach the spawners.
#include "particle_harness.h"

#include "effect/catalogue/effect_catalogue.h"
#include "effect/skills/knife.h"

#include <cmath>

namespace knife_test {

using namespace effecttest;
using namespace efEffect;

using Knife = particle_harness;

// Drives the knife skill by whole frame steps or by a single hand-made Update, and the spawners by
// direct call or catalogue number, then compares the pieces, skills and sounds they leave. A frame
// moves an effect's elapsed time first and Update then looks back over the step, so a long frame
// can cross several streak times at once. Loops over cases start by releasing the effects of the
// case before.
const D3DXVECTOR3 kAt(0.0f, 1.0f, 0.0f);

TEST_F(Knife, StreaksComeAtTheTicksTheFramesCross) {
    const struct {
        double step;
        // The length of the list counts too: the loop below adds one entry a frame until the skill
        // is gone, so the skill must end in the very frame that makes its third streak. With a
        // step of 0.1 the first frame crosses 0.04 and 0.08, the second 0.12.
        std::vector<int> made;  // streaks made in frames 1, 2, ... (frame 0 is the first run)
    } cases[] = {
        {1.0 / 60.0, {0, 0, 1, 0, 1, 0, 0, 1}},  // 0.04, 0.08, 0.12 first reached at 3, 5 and 8 frames
        {0.2, {3}},
        {0.1, {2, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        ReleaseAllEffects();
        new CKnifeSkill(kAt, 6.0f, 0x78643296u, -0.1f, 1.0f);
        // A step of no time gives the skill its first run at 0, before its first streak is due.
        step(0.0);
        EXPECT_EQ(fresh(5, "ball_03"), 0);
        std::vector<int> made;
        int frames = 0;
        // The cap of 30 frames turns a skill that does not end into a failed check instead of a
        // hang.
        while (!live<CKnifeSkill>().empty() && frames < 30) {
            step(c.step);
            made.push_back(fresh(5, "ball_03"));
            ++frames;
        }
        EXPECT_EQ(made, c.made);
        EXPECT_TRUE(live<CKnifeSkill>().empty());
    }
}

TEST_F(Knife, AStreakGrowsFromAWidthToAFullLengthLine) {
    auto* knife = new CKnifeSkill(kAt, 8.0f, 0x78643296u, 0.5f, 2.0f);
    // Update is called without the frame step here, so the elapsed time is set by hand to its
    // value after the step; the window of 0.01 then ends right on the streak time 0.04.
    knife->elapsed = 0.04;
    mark_pieces();
    ASSERT_TRUE(knife->Update(0.01));
    ASSERT_EQ(fresh(5, "ball_03"), 1);
    const CBillboard* streak = pieces(5, "ball_03").back();
    // The streak starts with no length and a half width of 8 / 20 * 2 = 0.8, while its size track
    // carries 8 along and 0 across.
    EXPECT_EQ(streak->param.half_size, D3DXVECTOR2(0.0f, 8.0f / 20.0f * 2.0f));
    EXPECT_EQ(streak->param.rotation, 0.5f);
    EXPECT_EQ(streak->lifetime, 0.2);
    EXPECT_EQ(streak->z_enable, 0);
    EXPECT_EQ(streak->tracks[kTrackHalfSize].a[0], 8.0f);
    EXPECT_EQ(streak->tracks[kTrackHalfSize].a[1], 0.0f);
    EXPECT_EQ(knife->streak_count, 1);
}

TEST_F(Knife, StrikeAnglesAreNormalisedThenMirrored) {
    const struct {
        // A mirror of -1 takes the angle from 360 after it was brought into range: -30 becomes
        // 330, then 30. A mirror of 0 leaves 45 as it is, just like 1.
        float degrees, mirror, expected;
    } cases[] = {{-30.0f, 1.0f, 330.0f}, {30.0f, -1.0f, 330.0f}, {-30.0f, -1.0f, 30.0f},
                 {-90.0f, 1.0f, 270.0f}, {90.0f, -1.0f, 270.0f}, {45.0f, 0.0f, 45.0f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(StrikeAngle(c.degrees, c.mirror), c.expected * 0.017453292f) << c.degrees << " " << c.mirror;
}

TEST_F(Knife, TheSlashDerivesItsRingFlashAndStreakColours) {
    SpawnKnifeSlash(kAt, 0xC8643296u, 1.0f);
    // Only the alpha changes. From 0xC8 = 200 the ring takes half (100 = 0x64), the flash four
    // fifths (160 = 0xA0) and the streak three fifths (120 = 0x78). These loops would pass on
    // empty lists, so the counts are checked after them.
    for (const CBillboard* ring : pieces(5, "circle_11")) EXPECT_EQ(ring->param.colour, 0x64643296u);
    for (const CBillboard* flash : pieces(5, "hit1")) EXPECT_EQ(flash->param.colour, 0xA0643296u);
    EXPECT_EQ(pieces(5, "circle_11").size(), 2u);
    EXPECT_EQ(pieces(5, "hit1").size(), 2u);
    ASSERT_EQ(live<CKnifeSkill>().size(), 1u);
    EXPECT_EQ(live<CKnifeSkill>()[0]->colour, 0x78643296u);
    EXPECT_FLOAT_EQ(live<CKnifeSkill>()[0]->length, 6.0f);
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef908", "sb020"}));
}

TEST_F(Knife, TheSparkleBurstStartsLateAndItsGlowsUpToAFifthLater) {
    SpawnSparkleBurst(kAt, 1.0f, 0.5);
    const auto glows = pieces(5, "ball_02");
    ASSERT_EQ(glows.size(), 32u);
    for (const CBillboard* glow : glows) {
        // With a delay of 0.5 a glow waits between 0.5 and 0.7 s, held as a negative elapsed time.
        EXPECT_LE(glow->elapsed, -0.5);
        EXPECT_GE(glow->elapsed, -0.7);
    }
    for (const CBillboard* ring : pieces(5, "circle_30")) EXPECT_LE(ring->elapsed, -0.5);
    EXPECT_TRUE(live<CKnifeSkill>().empty());
    EXPECT_TRUE(sounds().empty());
}

TEST_F(Knife, CatalogueNumbersReachTheirSpawners) {
    const struct {
        int32_t number;
        size_t knives;
        // Only the beginning of the sound log is compared, so more sounds may follow.
        std::vector<std::string> first_sounds;
    } cases[] = {
        {157, 1, {"ef908", "sb020"}},
        {65, 1, {"ef909", "ef933", "ef044", "ef703"}},
        {159, 2, {"sb006", "ef908", "ef909", "ef933", "ef044", "ef703"}},
        {719, 0, {"sb005", "sb001", "sb006", "ef933", "ef044", "ef703"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        ReleaseAllEffects();
        sounds().clear();
        EffectParam record;
        record.number = c.number;
        record.position = kAt;
        record.scale = D3DXVECTOR3(1.0f, 1.0f, 1.0f);
        static_cast<void>(play_effect_by_number(record));  // spawners hand nothing back
        EXPECT_EQ(live<CKnifeSkill>().size(), c.knives);
        // Has to stop the test if the log is too short, or the range taken next would run past its
        // end.
        ASSERT_GE(sounds().size(), c.first_sounds.size());
        EXPECT_EQ(std::vector<std::string>(sounds().begin(), sounds().begin() + c.first_sounds.size()),
                  c.first_sounds);
    }
}

}  // namespace knife_test
