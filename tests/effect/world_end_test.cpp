// The world end spell on its doubled clock: the first frame, the halos,
// phase switch and first rays of one long frame, the late chain acting once
// a frame, the early stage that hides a ring, the fade that still answers
// true, the end at 3.25 s at any frame rate and the catalogue's two forms.
#include "impact_harness.h"

#include "effect/catalogue/effect_creators.h"
#include "effect/catalogue/effect_catalogue.h"
#include "effect/catalogue/effect_creators.h"
#include "effect/effect_light.h"
#include "effect/skills/skill_creators.h"
#include "effect/tracks.h"
#include "effect/skills/world_end.h"

#include <cmath>

namespace effecttest {
namespace world_end_test {

using efEffect::CWorldEnd;

// Gives the tests a spell placed at a chosen moment, so that one step can cross exactly the marks
// under study instead of playing the whole spell up to them.
class WorldEnd : public impact_harness {
protected:
    void SetUp() override {
        impact_harness::SetUp();
        for (const char* name : {"circle_17", "ring00", "effect06"}) write_texture(name);
    }
    // A spell past its first (dt 0) frame whose own clock stands at `clock`.
    static CWorldEnd* at(double clock) {
        // The raw pointer is not deleted here: the spell is registered and stepped with the other
        // effects. It is valid only until the spell ends.
        auto* spell = new CWorldEnd(D3DXVECTOR3(0, 5, 0), 1.5f, 0x00A0D2F0u, 0x00FFFFFFu);
        step(0.0);
        // This is the spell's own clock, which runs at twice real time. A later step(0.5)
        // therefore moves it by 1.0, and the marks in these tests are in its units.
        spell->elapsed = clock;
        // Drops the two sounds of the constructor, so that tests see only what their own steps
        // play.
        sounds().clear();
        return spell;
    }
    // Rays are the "ball_02" pieces hanging from their anchor's top edge.
    static std::vector<CBillboard*> fresh_rays() {
        std::vector<CBillboard*> out;
        // Motes and flashes use the same texture on the same pass, so the anchor is what tells a
        // ray from them.
        for (CBillboard* b : pieces(2, "ball_02"))
            if (is_fresh(b) && b->param.anchor.y == -1.0f) out.push_back(b);
        return out;
    }
};

// Even a first frame with a real length makes no pieces; the sounds come from the constructor
// alone.
TEST_F(WorldEnd, TheFirstFrameSpawnsNothingAfterTheTwoSounds) {
    new CWorldEnd(D3DXVECTOR3(0, 0, 0), 1.5f, 0x00A0D2F0u, 0x00FFFFFFu);
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef075", "ef104"}));
    step(1.0 / 60.0);
    EXPECT_EQ(billboard_count(), 0);
    EXPECT_EQ(sounds().size(), 2u);
}

TEST_F(WorldEnd, OneFrameAcrossHalfAndOneMakesHalosPhaseOneAndTheFirstRays) {
    CWorldEnd* spell = at(0.0);
    step(0.5);  // the clock goes 0 -> 1.0
    EXPECT_EQ(spell->phase, 1);
    EXPECT_EQ(fresh(2, "ball_03"), 2) << "two halos";
    const std::vector<CBillboard*> rays = fresh_rays();
    // The clock passes 0.3, 0.6 and 0.9, so three pairs are due. In each pair one ray has -pi and
    // the other +pi.
    ASSERT_EQ(rays.size(), 6u) << "two rays for each 0.3 crossed";
    for (size_t i = 0; i < rays.size(); ++i)
        EXPECT_FLOAT_EQ(rays[i]->tracks[kTrackRotation].a[0], i % 2 == 0 ? -3.14159265f : 3.14159265f) << i;
    // The six rays share the motes' texture and are taken off first. 1.0 / 0.03 is 33.3, so 33
    // whole intervals are crossed.
    EXPECT_EQ(fresh(2, "ball_02") - 6, 33) << "a mote for each 0.03 crossed";
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef104"}));
}

// Two marks of the late chain in one frame must give one action, not two. The mark that loses is
// skipped for good, since the next frame starts beyond it.
TEST_F(WorldEnd, TheLateChainActsOnceAFrame) {
    CWorldEnd* spell = at(3.7);
    step(0.16);  // 3.7 -> 4.02 crosses 3.8 and 4.0
    EXPECT_EQ(live<CEffectModel>().size(), 1u);
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef082"}));
    // The clock is put back by hand so that this frame starts between marks. The first model is
    // still alive, which is why the count below rises to 2.
    spell->elapsed = 4.1;
    sounds().clear();
    step(0.21);  // 4.1 -> 4.52 crosses 4.2 and 4.5
    EXPECT_EQ(live<CEffectModel>().size(), 2u) << "the ring";
    EXPECT_EQ(fresh(2, "ring00"), 0) << "and no burst";
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef082"}));
    step(0.0);
    EXPECT_EQ(fresh(2, "ring00"), 0) << "4.5 is behind it now";
}

TEST_F(WorldEnd, TheBurstComesAtHalfPastFourWithItsSoftPiecesAndDelayedFlashes) {
    at(4.4);
    // The clock goes from 4.4 to 4.52 and crosses 4.5 alone, so the burst is not displaced by an
    // earlier mark as it is in the test above.
    step(0.06);
    EXPECT_EQ(fresh(2, "circle_17"), 1);
    EXPECT_EQ(fresh(2, "ring00"), 1);
    int delayed = 0;
    // Delayed pieces hold a negative elapsed time; the bound of -0.9 picks out those about a
    // second away from starting.
    for (CBillboard* b : pieces(2, "ball_02")) delayed += b->elapsed < -0.9;
    EXPECT_EQ(delayed, 2) << "two flat flashes a second late";
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef933"}));
}

TEST_F(WorldEnd, AFrameFromBeforeThreeToPastThreePointEightRunsTheEarlyStageOnly) {
    at(2.9);
    step(0.46);  // 2.9 -> 3.82
    EXPECT_GT(fresh(2, "ball_02"), 0) << "motes";
    EXPECT_TRUE(live<CEffectModel>().empty());
    // Two short frames bring the clock to 3.86 and 3.90. That stays below 4.0, so a model seen
    // here could only be the ring due at 3.8.
    step(0.02);
    step(0.02);
    EXPECT_TRUE(live<CEffectModel>().empty()) << "that ring is never made";
    EXPECT_TRUE(sounds().empty());
}

TEST_F(WorldEnd, CrossingTheFadeAnswersTrueOnceAndTheNextFrameEnds) {
    at(5.4);
    // This one frame also passes 6.5, the end of the spell, but the fade is handled first and
    // keeps the spell alive. Only the following frame, even one of no length, removes it.
    step(0.56);  // 5.4 -> 6.52
    EXPECT_EQ(live<efEffect::CScreenFade>().size(), 1u);
    EXPECT_EQ(live<CWorldEnd>().size(), 1u);
    step(0.0);
    EXPECT_TRUE(live<CWorldEnd>().empty());
}

TEST_F(WorldEnd, ItEndsAtThreeAndAQuarterSecondsAtAnyFrameRate) {
    for (const double fps : {60.0, 15.0}) {
        SCOPED_TRACE(fps);
        new CWorldEnd(D3DXVECTOR3(0, 0, 0), 1.5f, 0x00A0D2F0u, 0x00FFFFFFu);
        step(0.0);
        double real = 0.0;
        // The 3.25 s are real time, 6.5 on the spell's clock. The end may be noticed up to one
        // frame late, hence the upper bound below, and the 5 s limit stops a spell that never
        // ends.
        while (!live<CWorldEnd>().empty() && real < 5.0) {
            step(1.0 / fps);
            real += 1.0 / fps;
        }
        EXPECT_GE(real, 3.25 - 1e-9);
        EXPECT_LE(real, 3.25 + 1.0 / fps + 1e-9);
        ReleaseAllEffects();
    }
}

TEST_F(WorldEnd, TheCatalogueMakesTheLightAndTheDarkForm) {
    // The numbers are played through registered creators, so registration must come before the
    // loop; clearing them at the end keeps them out of later tests.
    efEffect::RegisterSkillEffectCreators();
    struct Case {
        int32_t number;
        D3DCOLOR a, b;
    };
    // Both forms share scale, place and sounds and differ only in their two colours.
    for (const Case& c : {Case{419, 0x00A0D2F0u, 0x00FFFFFFu}, Case{420, 0x00141450u, 0x00000000u}}) {
        sounds().clear();
        static_cast<void>(play_effect_at(c.number, D3DXVECTOR3(1, 2, 3)));  // registered itself
        const std::vector<CWorldEnd*> spells = live<CWorldEnd>();
        ASSERT_EQ(spells.size(), 1u) << c.number;
        EXPECT_EQ(spells[0]->scale, 1.5f);
        EXPECT_EQ(spells[0]->centre, D3DXVECTOR3(1, 2, 3));
        EXPECT_EQ(spells[0]->colour_a, c.a);
        EXPECT_EQ(spells[0]->colour_b, c.b);
        EXPECT_EQ(sounds(), (std::vector<std::string>{"ef075", "ef104"})) << "no sound of the catalogue's own";
        ReleaseAllEffects();
    }
    ClearEffectCreators();
}

}  // namespace world_end_test
}  // namespace effecttest
