// Thunder strikes on square and diamond grids (points, bolts, balls, the
// flash alpha by n, sizes by S²) and the element crush that shares the
// strike: its thirteen crushes, eight struck points, eight swirl rings and
// fixed sizes.
#include "impact_harness.h"

#include "effect/catalogue/effect_catalogue.h"
#include "effect/catalogue/effect_creators.h"
#include "effect/lightning.h"
#include "effect/skills/crush.h"
#include "effect/skills/skill_creators.h"
#include "effect/skills/thunder_strikes.h"

#include <set>
#include <utility>

namespace effecttest {
namespace thunder_strikes_test {

// Spawns strike grids and effect 88, then reads the fields of the live objects they leave behind.
// Time is not stepped here, so sizes, colours and start times are checked as they stand just after
// the spawn. The counts cover whatever is live, which is why a pass ends by releasing the effects
// before the next one spawns. The element crush cases reuse this fixture and add the registered
// creators, since that effect is played by its number.
class ThunderStrikes : public impact_harness {
protected:
    void SetUp() override {
        impact_harness::SetUp();
        for (const char* name : {"thunder_04", "wind_03", "effect06"}) write_texture(name);
    }
    static std::vector<CBillboard*> flashes() { return pieces(5, "circle_11"); }
};

TEST_F(ThunderStrikes, GridPointsBoltsBallsAndTheFlashAlphaOfN) {
    // A square has (2n - 1)² points and a diamond n² + (n - 1)²: n = 3 gives 25 or 13, and n = 6
    // as a diamond gives 36 + 25 = 61. Zero and negative n must spawn nothing. The alpha falls as
    // n grows and is the same 0x20 at 6 and at 9.
    const struct {
        int32_t n;
        bool diamond;
        size_t points;
        uint32_t alpha;
    } cases[] = {{1, false, 1, 0xB4}, {1, true, 1, 0xB4}, {2, false, 9, 0x80}, {3, false, 25, 0x60},
                 {3, true, 13, 0x60}, {6, true, 61, 0x20}, {9, false, 289, 0x20}, {0, false, 0, 0},
                 {-3, true, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << (c.diamond ? " diamond" : " square"));
        efEffect::SpawnThunderStrikes(D3DXVECTOR3(1, 0, 2), c.n, 1.0f, false, c.diamond, 0.5f, 5.0f, false, 0.0);
        ASSERT_EQ(flashes().size(), c.points);
        // A diamond point takes three bolts and a square point two, so n = 3 makes 39 or 50.
        EXPECT_EQ(live<CLightningVolt>().size(), c.points * (c.diamond ? 3 : 2));
        EXPECT_EQ(live<CThunderBall>().size(), c.points);
        // The alpha sits in the top byte over a fixed colour: n = 2 gives 0x80C86432.
        for (const CBillboard* f : flashes()) EXPECT_EQ(f->param.colour, (c.alpha << 24) | 0xC86432u);
        for (const CLightningVolt* v : live<CLightningVolt>()) {
            EXPECT_FLOAT_EQ(v->start.y - v->end.y, 40.0f);
            EXPECT_EQ(v->tapered, 1);
            ASSERT_NE(v->texture, nullptr);  // "thunder_04" when not blue
        }
        // The test on the count also keeps index 0 valid, as the cases of n = 0 and n = -3 have no
        // flash.
        if (c.points == 1) {
            EXPECT_EQ(flashes()[0]->param.position, D3DXVECTOR3(1, 0, 2));
        }
        ReleaseAllEffects();
    }
}

TEST_F(ThunderStrikes, FlashAndBallGrowWithTheSquareOfTheSizeAndStartLate) {
    for (const float s : {1.0f, 2.0f}) {
        SCOPED_TRACE(s);
        // Only the centre of a 3 × 3 blue square gets a ball.
        efEffect::SpawnThunderStrikes(D3DXVECTOR3(0, 0, 0), 2, s, true, false, 0.5f, 5.0f, true, 0.25);
        ASSERT_EQ(flashes().size(), 9u);
        // Doubling s makes the flash four times as large, 5 to 20, and the ball's radius goes from
        // 2.5 to 10.
        EXPECT_FLOAT_EQ(flashes()[0]->tracks[kTrackHalfSize].a[0], 5.0f * s * s);
        EXPECT_EQ(flashes()[0]->param.colour, 0x806464C8u);
        // A delay is held as negative elapsed time, so a piece due in 0.25 s starts at -0.25.
        EXPECT_DOUBLE_EQ(flashes()[0]->elapsed, -0.25);
        const auto balls = live<CThunderBall>();
        ASSERT_EQ(balls.size(), 1u);
        EXPECT_FLOAT_EQ(balls[0]->radius, 2.5f * s * s);
        EXPECT_EQ(balls[0]->centre, D3DXVECTOR3(0, 0, 0));
        EXPECT_DOUBLE_EQ(balls[0]->elapsed, -0.25);
        for (const CLightningVolt* v : live<CLightningVolt>()) {
            EXPECT_EQ(v->texture, nullptr) << "a blue bolt keeps its own";
            EXPECT_DOUBLE_EQ(v->elapsed, -0.25);
        }
        ReleaseAllEffects();
    }
}

class ElementCrush : public ThunderStrikes {
protected:
    void SetUp() override {
        ThunderStrikes::SetUp();
        efEffect::RegisterSkillEffectCreators();
    }
    void TearDown() override {
        // The creators registered in SetUp are cleared before the base fixture is torn down, so
        // they do not carry over into other tests.
        ClearEffectCreators();
        ThunderStrikes::TearDown();
    }
};

TEST_F(ElementCrush, ThirteenCrushesEightStruckPointsAndEightRingsWhateverTheScale) {
    for (const float scale : {1.0f, 4.0f}) {
        SCOPED_TRACE(scale);
        // The recorded sounds pile up across plays, and the total of 11 below is for one play
        // only.
        sounds().clear();
        const D3DXVECTOR3 p(10, 1, -5);
        static_cast<void>(play_effect_toward(88, p, nullptr, scale));  // answers nothing
        const auto crushes = live<efEffect::CCrush>();
        ASSERT_EQ(crushes.size(), 13u);
        int deep = 0;
        for (const efEffect::CCrush* c : crushes) {
            // The distance from p along x and z picks out the central crush, which uses 1.2 where
            // the others use 0.8. With p.y = 1 the centre lies at y = -0.2 and measures 2.4 by
            // 4.8; the rest lie at 0.2 and measure 1.6 by 3.2.
            const float m = std::abs(c->position.x - p.x) + std::abs(c->position.z - p.z) < 1e-3f ? 1.2f : 0.8f;
            deep += m == 1.2f;
            EXPECT_FLOAT_EQ(c->position.y, p.y - m);
            EXPECT_FLOAT_EQ(c->size.x, 2.0f * m);
            EXPECT_FLOAT_EQ(c->size.y, 4.0f * m);
            EXPECT_DOUBLE_EQ(c->elapsed, -0.3);
        }
        EXPECT_EQ(deep, 1);
        // The set folds bolts that end on the same point into one entry, so 24 bolts leave 8
        // offsets. Its comparison is exact, which works because the offsets and p are small whole
        // numbers.
        std::set<std::pair<float, float>> struck;
        for (const CLightningVolt* v : live<CLightningVolt>()) {
            struck.insert({v->end.x - p.x, v->end.z - p.z});
            EXPECT_DOUBLE_EQ(v->elapsed, -0.3);
        }
        EXPECT_EQ(live<CLightningVolt>().size(), 24u);
        EXPECT_EQ(struck, (std::set<std::pair<float, float>>{
                              {-10, 0}, {10, 0}, {0, -10}, {0, 10}, {-5, -5}, {-5, 5}, {5, -5}, {5, 5}}));
        EXPECT_EQ(live<CThunderBall>().size(), 8u);
        for (const CThunderBall* b : live<CThunderBall>()) EXPECT_FLOAT_EQ(b->radius, 2.5f);
        for (const CBillboard* f : flashes()) EXPECT_FLOAT_EQ(f->tracks[kTrackHalfSize].a[0], 6.5f);
        const auto rings = pieces(2, "wind_03");
        ASSERT_EQ(rings.size(), 8u);
        double last_end = 0.0;
        // A waiting ring has negative elapsed time, so lifetime minus elapsed is the time left
        // including the wait.
        for (const CBillboard* r : rings) last_end = std::max(last_end, r->lifetime - r->elapsed);
        EXPECT_GE(last_end, 3.0);
        EXPECT_LT(last_end, 3.4);
        // This has to stop the test on a wrong count, because the iterator ranges below reach two
        // sounds in from the front and nine from the back.
        ASSERT_EQ(sounds().size(), 11u);
        EXPECT_EQ(std::vector<std::string>(sounds().begin(), sounds().begin() + 2), (std::vector<std::string>{"ef376", "ef051"}))
            << "the glaciation's";
        EXPECT_EQ(std::vector<std::string>(sounds().end() - 9, sounds().end()),
                  (std::vector<std::string>{"ef153", "ef931", "ef930", "ef803", "ef073", "ef810", "ef806", "ef077",
                                            "ef121"}));
        ReleaseAllEffects();
    }
}

}  // namespace thunder_strikes_test
}  // namespace effecttest
