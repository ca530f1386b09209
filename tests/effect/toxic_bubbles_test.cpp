// The poison bubbles, the flare burst's timer and the pillar and blood
// compositions: bubble counts per step, the turn onto the direction, the
// flare kept out of the table and let go with its holder, its rectangle,
// and the sizes and start times of the splashes and streaks.
#include "launch_harness.h"

#include "effect/catalogue/effect_catalogue.h"
#include "effect/effect_step.h"
#include "effect/skills/toxic_bubbles.h"

#include <cmath>

namespace toxic_bubbles_test {

using namespace effecttest;
using namespace efEffect;

using ToxicBubbles = launch_harness;

// Plays the poison bubbles, flare, blood and pillar effects, some built directly and others by
// number, and reads the pieces they create. Registered effects are driven by the harness's step
// and leave the table when they end. The flare is different: it stays out of the table and lives
// through a holder, so its tests look at both. Random sizes and places are checked against ranges,
// while counts and start times are checked as fixed values.
const D3DXVECTOR3 kAt(0.0f, 0.0f, 0.0f);

// The direction goes into rotation.x, which the numbered bubbles read as a heading, with 0 meaning
// +z.
EffectParam record_of(int32_t number, float scale, float direction = 0.0f) {
    EffectParam record;
    record.number = number;
    record.position = kAt;
    record.scale = D3DXVECTOR3(scale, scale, scale);
    record.rotation = D3DXVECTOR3(direction, 0.0f, 0.0f);
    return record;
}

TEST_F(ToxicBubbles, TenBubblesEachTenthOfASecondAndTenMoreInTheLastFrame) {
    new CBubblePoison(kAt, D3DXVECTOR3(0.0f, 1.0f, 0.0f), 0xC832C832u, 2.0f);
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef807z", "ef703", "ef061"}));
    step(0.0);
    step(0.2);
    EXPECT_EQ(fresh_pieces(2, "bubble_00").size(), 20u) << "two steps in one frame";
    // These bring the total to 0.9 s, so the effect must still be live afterwards.
    for (int i = 0; i < 7; ++i) step(0.1);
    EXPECT_EQ(live<CBubblePoison>().size(), 1u);
    step(0.1);  // reaches 1.0 s
    // The step that ends the effect still makes its ten bubbles, and they outlive it.
    EXPECT_EQ(fresh_pieces(2, "bubble_00").size(), 10u);
    EXPECT_TRUE(live<CBubblePoison>().empty());
}

TEST_F(ToxicBubbles, UpwardBubblesSpreadFlatAndTheNumbersBlowAlongTheirHeading) {
    auto* up = new CBubblePoison(kAt, D3DXVECTOR3(0.0f, 1.0f, 0.0f), 0xC832C832u, 2.0f);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // Reads the matrix as 16 floats in a row from _11. Bubbles already heading up need no turn, so
    // the result must be the identity.
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ((&up->turn._11)[i], (&identity._11)[i]) << i;
    ReleaseAllEffects();
    for (const int32_t n : {577, 578}) {
        static_cast<void>(play_effect_by_number(record_of(n, 2.0f, 0.0f)));
        ASSERT_EQ(live<CBubblePoison>().size(), 1u);
        const CBubblePoison* bubbles = live<CBubblePoison>()[0];
        EXPECT_EQ(bubbles->direction, D3DXVECTOR3(0.0f, 0.0f, 1.0f)) << n;
        D3DXVECTOR3 turned;
        const D3DXVECTOR3 y(0.0f, 1.0f, 0.0f);
        // The turn carries +y onto the direction, so transforming the y axis shows where the
        // bubbles will head.
        D3DXVec3TransformNormal(&turned, &y, &bubbles->turn);
        EXPECT_NEAR(turned.z, 1.0f, 1e-6f) << "a quarter turn onto +z";
        EXPECT_EQ(bubbles->colour, n == 577 ? 0xC832C832u : 0xC8C86432u);
        step(0.0);
        step(0.1);
        // The turned spread has to lie ahead of the origin along +z, which an unturned flat spread
        // would not.
        for (const CBillboard* b : fresh_pieces(2, "bubble_00")) EXPECT_GT(b->tracks[kTrackPosition].a[2], 0.0f);
        ReleaseAllEffects();
    }
}

TEST_F(ToxicBubbles, TheFlareStaysOutOfTheTableAndGoesWithItsHolder) {
    // Taken before anything is played, so the last check compares against this count and not
    // against zero.
    const int32_t counted = EffectPassCount(16);
    CEffect* made = play_effect_by_number(record_of(144, 2.0f, 1.0f));
    auto* holder = dynamic_cast<CFlareHolder*>(made);
    ASSERT_NE(holder, nullptr) << "entry 144 hands its flare back";
    ASSERT_NE(holder->flare, nullptr);
    // The flare has no slot, so the search of live effects below finds none and the holder is what
    // keeps it going.
    EXPECT_EQ(holder->flare->slot, -1);
    EXPECT_FALSE(holder->flare->flags & CEffect::flag_registered);
    EXPECT_TRUE(live<CFlareBurst>().empty());
    EXPECT_EQ(holder->flare->timer->manager_slot, -1) << "never drawn";
    std::vector<EffectScreenRect> rects;
    holder->GetScreenRects(&rects);
    EXPECT_EQ(rects.size(), 1u);
    // Dropped by its caller: the holder runs it out (0.6 s) and lets go.
    expect_ends_and_releases(60.0, 3.0);
    // Covers the other way out: the first flare ran to its end, while this one is released halfway
    // with its holder still live.
    static_cast<void>(play_effect_by_number(record_of(144, 2.0f, 1.0f)));
    ReleaseAllEffects();
    EXPECT_EQ(effect_count(), 0);
    EXPECT_EQ(EffectPassCount(16), counted);
}

TEST_F(ToxicBubbles, AFlareFacingNowhereIsCentredAndTheFacingsMirror) {
    float centre[3];
    float width[3];
    for (int i = 0; i < 3; ++i) {
        // The facings are -1, 0 and 1. The flare is a local object, destroyed at the end of the
        // pass, which works because it is not in the table.
        CFlareBurst flare(D3DXVECTOR3(0.0f, 0.0f, 10.0f), 0.6, 0.0, static_cast<float>(i - 1), 2.0f);
        std::vector<EffectScreenRect> rects;
        flare.GetScreenRects(&rects);
        ASSERT_EQ(rects.size(), 1u);
        centre[i] = (rects[0].left + rects[0].right) / 2.0f;
        width[i] = rects[0].right - rects[0].left;
    }
    EXPECT_NEAR(centre[0] + centre[2], 2.0f * centre[1], 1e-2f);
    // Without this, three equal centres would pass the mirror check above.
    EXPECT_NE(centre[0], centre[1]);
    EXPECT_NEAR(width[0], width[1], 1e-2f);
    float projected[4];
    CBillboard centred(0.6, [] {
        BillboardParam p;
        const float uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        // A half size of zero shrinks the rectangle to a point, so its left edge is the projected
        // x of the position.
        SetBillboardParam(&p, D3DXVECTOR3(0.0f, 0.0f, 10.0f), D3DXVECTOR2(0.0f, 0.0f), 0xFFFFFFFFu, uv, 0.0f);
        return p;
    }(), 5);
    centred.GetScreenRect(projected);
    EXPECT_NEAR(centre[1], projected[0], 1e-2f) << "facing 0 centres the rectangle on the position";
}

TEST_F(ToxicBubbles, TheBloodBurstsOfTwentySixAndFiveFourteenAndTheirTimes) {
    // The record asks for a scale of 9, but the sizes depend only on the number: 26 uses 1 and 514
    // uses 3, which makes the central splash 2.8 or 8.4.
    for (const auto& [number, k] : {std::pair{26, 1.0f}, std::pair{514, 3.0f}}) {
        SCOPED_TRACE(number);
        ReleaseAllEffects();
        static_cast<void>(play_effect_by_number(record_of(number, 9.0f)));
        const std::vector<CBillboard*> splashes = pieces(2, "blood_00");
        ASSERT_EQ(splashes.size(), 25u);
        int central = 0;
        for (const CBillboard* b : splashes) {
            // The central splash is the only one without a delay; the other 24 start between 0.28
            // s and 0.74 s.
            if (b->elapsed == 0.0) {
                ++central;
                EXPECT_FLOAT_EQ(b->param.half_size.x, 2.8f * k);
                EXPECT_EQ(b->param.position, kAt);
                continue;
            }
            EXPECT_GE(-b->elapsed, 0.28 - 1e-9);
            EXPECT_LE(-b->elapsed, 0.74 + 1e-9);
            EXPECT_LE(D3DXVec3Length(&b->param.position), 3.8f * k + 1e-4f);
            EXPECT_GE(b->param.half_size.x, 0.5f * k - 1e-5f);
            EXPECT_LE(b->param.half_size.x, k + 1e-5f);
        }
        EXPECT_EQ(central, 1);
    }
}

TEST_F(ToxicBubbles, ThePillarsStreaksStartAHundredthApartWideningAndTurningInTurn) {
    static_cast<void>(play_effect_by_number(record_of(141, 2.0f)));
    std::vector<CBillboard*> streaks = pieces(5, "ball_02");
    ASSERT_EQ(streaks.size(), 20u);
    // Puts the streaks in starting order, since the checks below work from the index. The least
    // delayed has the largest elapsed value and comes first.
    std::sort(streaks.begin(), streaks.end(), [](const CBillboard* a, const CBillboard* b) { return a->elapsed > b->elapsed; });
    for (size_t i = 0; i < streaks.size(); ++i) {
        const CBillboard* s = streaks[i];
        // The starts are 0.05 s apart, so the twentieth waits 0.95 s.
        EXPECT_NEAR(s->elapsed, -0.05 * static_cast<double>(i), 1e-9);
        EXPECT_FLOAT_EQ(s->param.position.y, -2.0f);
        // The base width grows with the index: the last streak has 2 + 0.05 × 19 = 2.95 and a half
        // width between about 1.33 and 1.62.
        const float b = 2.0f + 0.05f * static_cast<float>(i);
        EXPECT_GE(s->param.half_size.x, 0.45f * b - 1e-5f);
        EXPECT_LE(s->param.half_size.x, 0.55f * b + 1e-5f);
        // Even streaks start at minus half a turn and odd ones at plus half a turn.
        EXPECT_FLOAT_EQ(s->tracks[kTrackRotation].a[0], i % 2 ? 3.1415927f : -3.1415927f);
    }
    EXPECT_EQ(pieces(5, "ball_03").size(), 2u);
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef104"}));
}

}  // namespace toxic_bubbles_test
