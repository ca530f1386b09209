// Casting circles: the skill circle's streaks and rings by time, its end at
// its fourth ring or after SetAlpha(0), and the magic square's duration
// with and without a holder's alpha.
#include "particle_harness.h"

#include "effect/catalogue/effect_catalogue.h"
#include "effect/skills/circles.h"

namespace circles_test {

using namespace effecttest;
using namespace efEffect;

using Circles = particle_harness;

const D3DXVECTOR3 kAt(0.0f, 0.0f, 0.0f);

TEST_F(Circles, ASkillCircleStreaksEveryFiftiethAndRingsEveryTenthUntilFour) {
    auto* circle = new CSkill(kAt, 0xC86464C8u, 1.0, 2.0f, 8.0f);
    step(0.0);
    std::vector<double> rings;
    int streaks = 0;
    // Keeps the circle's clock from the latest frame in which it was alive. Once a step has ended
    // the circle its pointer must not be read, so the end is worked out below as last + 0.01.
    double last = 0.0;
    while (!live<CSkill>().empty()) {
        // Read before the step, since the step may end the circle; a ring made in it is dated
        // before + 0.01.
        const double before = circle->elapsed;
        step(0.01);
        streaks += fresh(5, "effect06");
        if (fresh(5, "circle_18") > 0) rings.push_back(before + 0.01);
        if (!live<CSkill>().empty()) last = circle->elapsed;
    }
    ASSERT_EQ(rings.size(), 4u);
    // The tolerance is just over one 0.01 s step, so a ring may fall one frame early or late.
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(rings[i], 0.1 * static_cast<double>(i + 1), 0.011);
    EXPECT_NEAR(last + 0.01, 0.4, 0.011) << "ends with the fourth ring";
    // 0.4 s at one streak every 0.02 s gives 20.
    EXPECT_NEAR(streaks, 20, 1);
}

TEST_F(Circles, SetAlphaZeroEndsASkillCircleAtItsNextUpdate) {
    auto* circle = new CSkill(kAt, 0xC86464C8u, 1.2, 2.0f, 8.0f);
    step(0.0);
    step(0.05);
    circle->SetParam3(0);
    mark_pieces();
    // Update is called directly to see its return value, and with no time passing, so that the
    // alpha alone can end the circle.
    EXPECT_FALSE(circle->Update(0.0));
    EXPECT_TRUE(all(5).empty() || fresh(5, "effect06") == 0);
}

TEST_F(Circles, AMagicSquareEndsAtItsDurationUnlessItsHolderShowsIt) {
    auto* square = new CMagicSquare(kAt, 0x506464C8u, 1.0f, 1.0, 3.0f);
    int quads = 0, frames = 0;
    while (!live<CMagicSquare>().empty() && frames < 100) {
        step(1.0 / 30.0);
        ++frames;
        quads += fresh(5, "s_ring0");
    }
    EXPECT_EQ(quads, 9) << "at 0.1 .. 0.9 s; the update reaching 1.0 s makes none";
    EXPECT_NEAR(frames, 31, 1);
    for (CBillboard* q : pieces(5, "s_ring0")) EXPECT_EQ(q->param.position, D3DXVECTOR3(0.0f, 0.3f, 0.0f));

    square = new CMagicSquare(kAt, 0x506464C8u, -1.0f, 0.2, 3.0f);
    square->SetParam3(200);
    // Twenty frames at 30 a second are about 0.67 s, well past the 0.2 s duration.
    run(30.0, 20);
    ASSERT_EQ(live<CMagicSquare>().size(), 1u) << "held past its duration";
    const float at[3] = {1.0f, 2.0f, 3.0f};
    square->SetPosition(at);
    square->SetParam3(0);
    run(30.0, 1);
    EXPECT_TRUE(live<CMagicSquare>().empty());
}

TEST_F(Circles, TheCataloguesCirclesEndInTimeAndLetGo) {
    for (const double fps : {60.0, 15.0}) {
        play_effect_at(9, kAt);
        play_effect_at(511, kAt);
        expect_ends_and_releases(fps, 1.2);
    }
}

}  // namespace circles_test
