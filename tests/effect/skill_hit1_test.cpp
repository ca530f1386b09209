// The skill hit and the machine-gun tracer: number 185's scale and its
// cylinder flash from a record scale of 50/3 on, the one run that builds
// every piece and ends, the tracer's glow running to the side of its
// direction with the matching half of the bar collected, its last frame
// leaving the bar alone, and a start delay holding the bar back.
#include "particle_harness.h"

#include "effect/catalogue/effect_catalogue.h"
#include "effect/skills/skill_hit1.h"
#include "effect/skills/wind.h"

#include <cmath>

namespace skill_hit1_test {

using namespace effecttest;
using namespace efEffect;

using SkillHit1 = particle_harness;

const D3DXVECTOR3 kAt(0.0f, 0.0f, 0.0f);

EffectParam record_of(int32_t number, float scale) {
    EffectParam record;
    record.number = number;
    record.position = kAt;
    record.scale = D3DXVECTOR3(scale, scale, scale);
    return record;
}

TEST_F(SkillHit1, TheCatalogueHitIsAFifthOfTheRecordsScaleWithAFlashFromFiftyThirds) {
    const struct {
        float record_scale;
        float size;
        int flashes;
    } cases[] = {{1.0f, 1.05f, 0}, {16.5f, 7.0f * 0.15f * 16.5f, 0}, {50.0f / 3.0f, 17.5f, 1}, {20.0f, 21.0f, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record_scale);
        ReleaseAllEffects();
        static_cast<void>(play_effect_by_number(record_of(185, c.record_scale)));  // nothing handed back
        const std::vector<CSkillHit1*> hits = live<CSkillHit1>();
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_NEAR(hits[0]->size, c.size, 1e-4f);
        EXPECT_EQ(models_with_lifetime(0.7), c.flashes);
    }
}

TEST_F(SkillHit1, ItsFirstRunBuildsEveryPieceAndEnds) {
    auto* hit = new CSkillHit1(kAt, 0.15f);
    mark_pieces();
    EXPECT_FALSE(hit->Update(0.0));
    delete hit;
    EXPECT_EQ(models_with_lifetime(0.25), 2) << "the two bands";
    EXPECT_EQ(fresh(5, "circle_18"), 1);
    int rays = 0;
    for (const CBillboard* b : pieces(5, "ball_05")) rays += std::abs(b->lifetime - 0.3) < 1e-9;
    EXPECT_EQ(rays, 5);
    EXPECT_EQ(fresh(5, "ball_03") + fresh(5, "ball_05"), 15) << "ten sparks and five rays";
    for (CEffectModel* band : live<CEffectModel>()) EXPECT_EQ(band->param.colour_b >> 24, 0u);
}

// The tracer's glow: the one "ball_03" piece as wide as the tracer.
CBillboard* glow_of(const std::vector<CBillboard*>& list, float width) {
    for (CBillboard* b : list)
        if (std::abs(b->param.half_size.x - width) < 1e-6f && std::abs(b->param.half_size.y - 0.25f * width) < 1e-6f)
            return b;
    return nullptr;
}

TEST_F(SkillHit1, TheGlowRunsToTheSideOfTheDirectionAndTheNearHalfIsCollected) {
    const struct {
        float direction;
        float end_x;
        bool right_half;
    } cases[] = {{-1.0f, -4.0f, true}, {1.0f, 4.0f, false}, {0.0f, 0.0f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.direction);
        ReleaseAllEffects();
        EffectParam record = record_of(209, 1.0f);
        record.rotation.x = c.direction;
        record.value = EffectValue::FromFloat(4.0f);
        CEffect* handed = play_effect_by_number(record);
        auto* gun = dynamic_cast<CMachineGun*>(handed);
        ASSERT_NE(gun, nullptr);
        EXPECT_FALSE(gun->flags & CEffect::flag_registered);
        gun->Register(1);
        CBillboard* glow = glow_of(pieces(5, "ball_03"), 0.25f);
        ASSERT_NE(glow, nullptr);
        EXPECT_FLOAT_EQ(glow->tracks[kTrackPosition].a[0], c.end_x);
        step(0.0);
        for (int i = 0; i < 6; ++i) step(1.0 / 60.0);  // 0.1 s: the bar 0.4 of its length
        EXPECT_NEAR(glow->position.x, 0.4f * c.end_x, 1e-3f);
        const EffectScreenRect whole = WholeRect(*gun->bar);
        std::vector<EffectScreenRect> rects;
        gun->GetScreenRects(&rects);
        ASSERT_EQ(rects.size(), 1u);
        const float half = (whole.right - whole.left) / 2.0f, h = whole.bottom - whole.top;
        EXPECT_GT(half, 0.0f);
        EXPECT_FLOAT_EQ(rects[0].left, c.right_half ? whole.left + half : whole.left);
        EXPECT_FLOAT_EQ(rects[0].right, c.right_half ? whole.right : whole.right - half);
        EXPECT_FLOAT_EQ(rects[0].top, whole.top + 0.2f * h);
        EXPECT_FLOAT_EQ(rects[0].bottom, whole.bottom - 0.2f * h);
        delete gun;
    }
}

TEST_F(SkillHit1, TheTracersLastFrameLeavesTheBarAndAStartDelayHoldsItBack) {
    auto* gun = new CMachineGun(kAt, 1.0f, 0.25f, 4.0f, 0.25, 0.0);
    gun->elapsed = 0.2;
    gun->bar->elapsed = 0.2;
    EXPECT_TRUE(gun->Update(0.04));
    EXPECT_NEAR(gun->bar->elapsed, 0.24, 1e-12);
    gun->elapsed = 0.25;
    EXPECT_FALSE(gun->Update(0.01));
    EXPECT_NEAR(gun->bar->elapsed, 0.24, 1e-12) << "not advanced in the frame that ends it";
    delete gun;

    EffectParam record = record_of(209, 1.0f);
    record.start = -0.1;
    record.value = EffectValue::FromFloat(4.0f);
    auto* late = dynamic_cast<CMachineGun*>(play_effect_by_number(record));
    ASSERT_NE(late, nullptr);
    late->Register(1);
    CBillboard* glow = glow_of(pieces(5, "ball_03"), 0.25f);
    ASSERT_NE(glow, nullptr);
    step(0.0);
    for (int i = 0; i < 12; ++i) step(1.0 / 60.0);  // 0.2 s
    EXPECT_NEAR(glow->elapsed, 0.2, 1e-9);
    // The bar starts 0.1 s after the glow, to within the frame in which the
    // tracer's delay runs out (that frame's run has no time step).
    EXPECT_LE(late->bar->elapsed, 0.1 + 1e-9);
    EXPECT_GE(late->bar->elapsed, 0.1 - 1.0 / 60.0 - 1e-9);
    delete late;
}

}  // namespace skill_hit1_test
