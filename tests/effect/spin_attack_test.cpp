// Spin attack and sword skill: the attack's bursts at 0.1 .. 0.9 s and its
// end at 1.0 s, its two counter-spinning cylinders, the sword's three
// layers at most however long a frame is, and its bolts only for a variant.
#include "particle_harness.h"

#include "effect/catalogue/effect_catalogue.h"
#include "effect/lightning.h"
#include "effect/skills/spin_attack.h"
#include "effect/skills/thrust.h"

#include <algorithm>
#include <cmath>

namespace spin_attack_test {

using namespace effecttest;
using namespace efEffect;

using SpinAttack = particle_harness;

const D3DXVECTOR3 kAt(0.0f, 0.0f, 0.0f);

// The bursts are expected on frame numbers rather than times: at 60 frames a second a tenth of a
// second is six frames, so 0.1 s falls on frame 6 and 0.9 s on frame 54. The 1.3 passed in is not
// the attack's own length, which comes out as 60 frames, or 1.0 s.
TEST_F(SpinAttack, BurstsEveryTenthUntilTheAttackEndsAtOneSecond) {
    new CRotateAttack(kAt, 0xC8C83232u, 0xC8C84132u, 0xC8C83232u, 1.3, 1.0f, 3.0f);
    // The zero-length step comes before the counting starts, so frame n stands for n / 60 s.
    step(0.0);
    std::vector<int> burst_frames;
    int frame = 0;
    // The cap of 120 frames, twice the expected life, turns an attack that does not end into a
    // failed check on the frame count instead of an endless loop.
    while (!live<CRotateAttack>().empty() && frame < 120) {
        step(1.0 / 60.0);
        ++frame;
        if (fresh(5, "hit2") > 0) {
            EXPECT_EQ(fresh(5, "hit2"), 12) << frame;
            burst_frames.push_back(frame);
        }
    }
    // The list stops at 54 although the attack lives until frame 60, so the frame that ends it
    // must not add a tenth burst.
    EXPECT_EQ(burst_frames, (std::vector<int>{6, 12, 18, 24, 30, 36, 42, 48, 54}));
    EXPECT_EQ(frame, 60) << "ends in the frame reaching 1.0 s";
}

TEST_F(SpinAttack, TheTwoCylindersSpinOppositeWaysForTheWholeLifetime) {
    new CRotateAttack(kAt, 0xC8C83232u, 0xC8C84132u, 0xC8C83232u, 1.3, 2.0f, 3.0f);
    std::vector<std::pair<D3DXVECTOR3, float>> cylinders;
    for (const CEffectModel* m : live<CEffectModel>()) {
        // The effect makes other models too, so the cylinders are picked out by their lifetime.
        // Exact comparison works because 1.3 is the same double that was passed to the
        // constructor.
        if (m->lifetime != 1.3) continue;
        cylinders.emplace_back(m->param.scale, m->rotation_track.a[0]);
        EXPECT_EQ(m->cull, 0);
        // Both colours carry the red, green and blue of the constructor's second colour,
        // 0xC8C84132, and differ in alpha alone: zero in the first and 0xC8 in the second.
        EXPECT_EQ(m->param.colour_a, 0x00C84132u);
        EXPECT_EQ(m->param.colour_b, 0xC8C84132u);
    }
    ASSERT_EQ(cylinders.size(), 2u);
    // The constructor's last two sizes, 2 and 3, swap roles between the cylinders: one is 2 across
    // and 3 high, the other 3 across and 2 high. The checks by index also fix the order in which
    // they are made.
    EXPECT_EQ(cylinders[0].first, D3DXVECTOR3(2.0f, 3.0f, 2.0f));
    EXPECT_EQ(cylinders[1].first, D3DXVECTOR3(3.0f, 2.0f, 3.0f));
    // 12.566371 is 4 pi, so the expected value is 1.3 × 4 pi, about 16.34, with the sign alone
    // telling the two cylinders apart.
    EXPECT_FLOAT_EQ(cylinders[0].second, 1.3f * 12.566371f);
    EXPECT_FLOAT_EQ(cylinders[1].second, -1.3f * 12.566371f);
    ASSERT_EQ(live<CRotateHit>().size(), 1u);
    EXPECT_NEAR(live<CRotateHit>()[0]->lifetime, 1.0, 1e-12);
}

TEST_F(SpinAttack, TheSwordNeverLaysMoreThanThreeLayers) {
    // A first frame of 0.35 s passes 0.1, 0.2 and 0.3 at once, while one of 0.05 s leaves the
    // later 0.1 s steps to pass them one by one. Both must end with three layers.
    for (const double first : {0.35, 0.05}) {
        SCOPED_TRACE(first);
        ReleaseAllEffects();
        auto* sword = new CSwordSkill(kAt, 0.5f, 0, 5.0f, 2.0f);
        sword->flags |= CEffect::flag_keep;  // still readable once it has ended
        step(0.0);
        step(first);
        for (int i = 0; i < 6; ++i) step(0.1);
        EXPECT_EQ(sword->slash_count, 3);
        EXPECT_TRUE(live<CSwordSkill>().empty()) << "ends at 0.6 s";
        // The keep flag leaves the ended sword in memory, so the test has to delete it, after its
        // last read of slash_count.
        delete sword;
    }
    // One frame across 0.1 .. 0.3: three layers of a model, a glow and a ring.
    ReleaseAllEffects();
    auto* sword = new CSwordSkill(kAt, 0.0f, 0, 5.0f, 2.0f);
    // Update expects elapsed to stand at the end of the frame already, so setting 0.35 and passing
    // the same 0.35 describes one frame that runs from 0 to 0.35 s.
    sword->elapsed = 0.35;
    mark_pieces();
    ASSERT_TRUE(sword->Update(0.35));
    EXPECT_EQ(models_with_lifetime(0.4), 3);
    EXPECT_EQ(fresh(5, "ball_02"), 3);
    EXPECT_EQ(fresh(5, "circle_11"), 3);
    for (const CBillboard* ring : pieces(5, "circle_11")) EXPECT_EQ(ring->param.position, D3DXVECTOR3(0, 0, 5.0f));
}

TEST_F(SpinAttack, OnlyTheSecondVariantThrowsBoltsAndTheirSounds) {
    for (const uint8_t variant : {0, 1}) {
        SCOPED_TRACE(static_cast<int>(variant));
        ReleaseAllEffects();
        sounds().clear();
        new CSwordSkill(kAt, 0.0f, variant, 5.0f, 2.5f);
        step(0.0);
        for (int i = 0; i < 12; ++i) step(1.0 / 60.0);
        EXPECT_EQ(live<CLightningVolt>().size(), variant ? 3u : 0u);
        const bool heard = std::find(sounds().begin(), sounds().end(), "ef153") != sounds().end();
        EXPECT_EQ(heard, variant != 0);
        // Just the first three sounds are compared, because they are common to both variants while
        // the second one adds more after them.
        EXPECT_EQ(std::vector<std::string>(sounds().begin(), sounds().begin() + 3),
                  (std::vector<std::string>{"ef908", "ef933", "ef060"}));
    }
}

TEST_F(SpinAttack, CatalogueNumbersMakeOneOrTwoAttacksAndTheSwords) {
    const struct {
        int32_t number;
        size_t attacks, swords;
    } cases[] = {{182, 1, 0}, {240, 1, 0}, {241, 2, 0}, {194, 0, 1}, {195, 0, 1}};
    // The effects of the previous number are released at the start of each round, so the counts
    // belong to one number alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        ReleaseAllEffects();
        EffectParam record;
        record.number = c.number;
        record.position = kAt;
        record.scale = D3DXVECTOR3(3.0f, 3.0f, 3.0f);
        static_cast<void>(play_effect_by_number(record));  // nothing handed back
        EXPECT_EQ(live<CRotateAttack>().size(), c.attacks);
        EXPECT_EQ(live<CSwordSkill>().size(), c.swords);
        for (const CSwordSkill* sword : live<CSwordSkill>()) {
            EXPECT_EQ(sword->variant, c.number == 195 ? 1 : 0);
            // With the record's scale of 3, 4.5 is 1.5 times the scale and 7.5 is 2.5 times it,
            // while the reach equals the scale for both numbers.
            EXPECT_FLOAT_EQ(sword->length, c.number == 195 ? 7.5f : 4.5f);
            EXPECT_FLOAT_EQ(sword->reach, 3.0f);
        }
    }
}

}  // namespace spin_attack_test
