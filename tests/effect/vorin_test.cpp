// The paper charms: their paths and turns, the gourai crackle and arrival,
// the hold's burst, the hearts, the facing rotation and the charm draw.
#include "galaxy_harness.h"

#include "effect/lightning.h"
#include "effect/skills/afflictions.h"
#include "effect/skills/vorin.h"
#include "engine/render_state.h"
#include "support/effect_creator_recorder.h"

#include <cmath>

namespace vorin_test {

using namespace effecttest;
using namespace efEffect;

using Vorin = galaxy_harness;

constexpr float kHalfPi = 1.5707964f;
constexpr float kPi = 3.1415927f;
const D3DXVECTOR3 kFrom(0.0f, 0.0f, 0.0f);
// The start is the origin, so a charm's x is simply 6 × the share of the flight it has covered,
// which the position checks below use.
const D3DXVECTOR3 kTo(6.0f, 12.0f, 0.0f);

// Only x and z count, and the height is ignored. The sign of the longer axis picks the turn; on a
// tie x wins, and an x of zero counts as positive, so a target straight above or below gives a
// quarter turn.
TEST_F(Vorin, TheFacingRotationFollowsTheLongerAxis) {
    struct Case {
        D3DXVECTOR3 target;
        float rotation;
    };
    const Case cases[] = {{{3, 0, 1}, kHalfPi},  {{-3, 0, 1}, -kHalfPi}, {{1, 0, 3}, 0.0f},
                          {{1, 0, -3}, kPi},     {{2, 0, 2}, kHalfPi},   {{0, 5, 0}, kHalfPi},
                          {{0, -5, 0}, kHalfPi}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(FacingRotation(kFrom, c.target), c.rotation) << c.target.x;
}

TEST_F(Vorin, EachClassTurnsItsCharmItsOwnWay) {
    auto* attack = new CVorinAttack(kFrom, kTo, 0.5f, 0.3, 1.0f);
    auto* hold = new CVorinHold(kFrom, kTo, 0.5f, 0.3, 1.5, 1.0f);
    auto* sexy = new CVorinSexy(kFrom, kTo, 0.5f, 0.3, 1.0f, 0.0);
    auto* gourai = new CVorinGourai(kFrom, kTo, 0.5f, 0.3, 1.7, 1.0f);
    run(60.0, 1);
    run(60.0, 9);  // 0.15 s: half way through the flight
    EXPECT_FLOAT_EQ(attack->charm->rotation, 0.5f);
    // Half of the flight has added 3π, so a whole flight makes three full turns on top of the
    // starting 0.5.
    EXPECT_NEAR(hold->charm->rotation, 0.5f + 3.0f * kPi, 1e-3);
    EXPECT_NEAR(sexy->charm->rotation, 0.5f + 3.0f * kPi, 1e-3);
    EXPECT_FLOAT_EQ(gourai->charm->rotation, 0.5f) << "still in flight";
    EXPECT_NEAR(gourai->charm->position.x, 3.0f, 1e-3);
    run(60.0, 30);  // 0.65 s: arrived
    // On arrival the turn is dropped and the angle is exactly the starting one again, not 0.5 +
    // 6π, which would look the same but fail this comparison.
    EXPECT_FLOAT_EQ(hold->charm->rotation, 0.5f);
    EXPECT_NEAR(hold->charm->position.x, kTo.x, 1e-5);
    EXPECT_GT(gourai->charm->rotation, 0.5f) << "spinning while it hangs";
    EXPECT_NEAR(gourai->charm->position.y, kTo.y, 1e-5);
}

TEST_F(Vorin, GouraiCrackleQuickInFlightSlowWhileHangingAndGrowing) {
    CVorinGourai gourai(kFrom, kTo, 0.0f, 0.3, 1.7, 1.5f);
    // The object lives on the stack, so it has to leave the effect list before ReleaseAllEffects
    // below can reach it. Update is then called by hand, with elapsed set to the moment wanted.
    gourai.Unregister();
    // The flight's share of the whole time: 0.3 / (0.3 + 1.7). Progress of 0.1 lies before it and
    // gets the quick interval, 0.5 lies after it and gets the slow one.
    EXPECT_FLOAT_EQ(gourai.flight_ratio, 0.15f);
    EXPECT_DOUBLE_EQ(gourai.BoltInterval(0.1), 0.02);
    EXPECT_DOUBLE_EQ(gourai.BoltInterval(0.5), 0.15);
    EXPECT_FLOAT_EQ(gourai.BoltSize(0.1), 0.5f);
    // The size grows while the charm hangs, from 0.5 in flight to 1.35 at the end.
    EXPECT_FLOAT_EQ(gourai.BoltSize(1.0), 2.7f * 0.5f);
    // A frame of 0.1 s in flight crackles over the frame before: 5 steps.
    gourai.elapsed = 0.2;
    static_cast<void>(gourai.Update(0.1));
    const auto bolts = live<::CLightningVolt>();
    // Each step makes three bolts, so five steps at 0.02 s give 15; the second bolt of a step is
    // half as wide as the first.
    ASSERT_EQ(bolts.size(), 15u);
    // The first step's bolts start where the charm was at 0.1 s, one frame back.
    EXPECT_NEAR(bolts[0]->start.x, 6.0f * 0.1f / 0.3f, 1e-4);
    EXPECT_FLOAT_EQ(bolts[0]->width, 0.5f);
    EXPECT_FLOAT_EQ(bolts[1]->width, 0.25f);
    // Hanging: one step per 0.15 s.
    ReleaseAllEffects();
    gourai.elapsed = 1.0;
    static_cast<void>(gourai.Update(0.3));
    // A frame of 0.3 s holds two slow steps of three bolts.
    EXPECT_EQ(live<::CLightningVolt>().size(), 6u);
}

TEST_F(Vorin, AFrameCrossingTheArrivalCracklesAndBursts) {
    auto* gourai = new CVorinGourai(kFrom, kTo, 0.0f, 0.3, 1.7, 1.0f);
    sounds().clear();
    // The frame runs from 0.2 s to 0.4 s and so passes the arrival at 0.3 s. The bolts start from
    // the frame's beginning, but the interval is the slow one of its end: 0.2 s holds one step of
    // 0.15 s, where the quick interval would have given ten.
    gourai->elapsed = 0.4;
    static_cast<void>(gourai->Update(0.2));
    // One crackle step of the flight (three bolts) and the three delayed strikes.
    const auto bolts = live<::CLightningVolt>();
    ASSERT_EQ(bolts.size(), 6u);
    // The strikes wait 1.53 s, written as a negative elapsed, and end just above the ground below
    // the target rather than at its height of 12.
    EXPECT_NEAR(bolts[3]->elapsed, -0.9 * 1.7, 1e-6);
    EXPECT_NEAR(bolts[0]->start.x, 6.0f * 0.1f / 0.15f, 1e-4) << "where the charm flew 0.2 s in";
    EXPECT_EQ(bolts[3]->end, D3DXVECTOR3(6.0f, 0.1f, 0.0f));
    EXPECT_EQ(live<CThunderBall>().size(), 1u);
    EXPECT_EQ(pieces(2, "ball_02").size(), 1u);
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef104", "ef153", "ef146b", "ef931", "ef930b"}));
}

TEST_F(Vorin, TheHoldBurstsIntoGlowSmokeAndAPuff) {
    testsupport::effect_creator_recorder recorder;
    recorder.answer_with(EffectCreator::CSmoke, testsupport::effect_creator_recorder::answer::registered);
    auto* hold = new CVorinHold(kFrom, kTo, 0.0f, 0.3, 1.5, 1.0f);
    // Elapsed equals the flight time exactly, and the 0.1 s frame began before it, so this single
    // Update is the one that must burst.
    hold->elapsed = 0.3;
    static_cast<void>(hold->Update(0.1));
    const auto puffs = recorder.calls_of(EffectCreator::SpawnSmokeCloud);
    ASSERT_EQ(puffs.size(), 60u);
    // The puffs are held back one after another: the last, number 59, waits 1.2 s plus 59 × 0.01
    // s.
    EXPECT_NEAR(puffs[59].record.start, -(1.2 + 0.59), 1e-9);
    EXPECT_EQ(puffs[1].args.colours[0], 0xA0C86432u);
    EXPECT_EQ(puffs[0].args.ints[0], 2);
    const auto smoke = recorder.calls_of(EffectCreator::CSmoke);
    ASSERT_EQ(smoke.size(), 1u);
    EXPECT_FLOAT_EQ(smoke[0].args.values[0], 4.0f);
    const auto fail = live<CBatFailItem>();
    ASSERT_EQ(fail.size(), 1u);
    EXPECT_NEAR(fail[0]->elapsed, -1.4, 1e-9);
    EXPECT_EQ(pieces(6, "circle_02").size(), 1u) << "the darkening glow";
}

TEST_F(Vorin, HeartsAndFlashesHeldBackAlongTheSpiral) {
    SpawnHeartCharms(kFrom, 4.0f);
    const auto hearts = pieces(5, "heart_01");
    // There are 80 steps along the spiral, each with six hearts and one flash, which gives 480
    // hearts and 160 shines.
    ASSERT_EQ(hearts.size(), 480u);
    EXPECT_EQ(pieces(5, "shine_00").size(), 160u) << "80 flashes of two shines";
    EXPECT_NEAR(hearts.front()->elapsed, -0.3, 1e-9);
    // The steps are 0.02 s apart after a wait of 0.3 s, so the last one waits 0.3 + 79 × 0.02 =
    // 1.88 s.
    EXPECT_NEAR(hearts.back()->elapsed, -1.88, 1e-9);
    EXPECT_NEAR(hearts.front()->position.x, -4.0f, 1e-5);
    const auto charms = live<CVorinSexy>();
    ASSERT_EQ(charms.size(), 3u);
    EXPECT_NEAR(charms[2]->elapsed, -0.1, 1e-9);
    EXPECT_EQ(charms[0]->charm->colour, 0xFFFFA0F0u);
}

TEST_F(Vorin, TheCharmDrawPutsTheDeviceBack) {
    auto* gourai = new CVorinGourai(kFrom, D3DXVECTOR3(2.0f, 1.0f, 5.0f), 0.0f, 0.3, 1.7, 1.0f);
    run(60.0, 5);
    IDirect3DDevice9* d = device();
    // Lighting is switched on because the draw needs it off; had it been off already, neither the
    // change nor its undoing would show.
    d->SetRenderState(D3DRS_LIGHTING, TRUE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    for (const int32_t pass : {2, 6}) {
        gourai->charm->pass = pass;
        // Throws away the draws recorded so far, so that the count below is the charm's alone.
        take_draws();
        d->BeginScene();
        EXPECT_TRUE(gourai->Draw());
        d->EndScene();
        const auto draws = take_draws();
        ASSERT_EQ(draws.size(), 1u) << pass;
        EXPECT_EQ(draws[0].state->render[D3DRS_LIGHTING], static_cast<DWORD>(FALSE));
        // Pass 6 blends with the inverse source colour. Pass 2 uses the value the device already
        // has, so only pass 6 shows that the destination blend is put back.
        EXPECT_EQ(draws[0].state->render[D3DRS_DESTBLEND],
                  static_cast<DWORD>(pass == 6 ? D3DBLEND_INVSRCCOLOR : D3DBLEND_ONE));
        DWORD lighting = 0, source = 0, destination = 0;
        d->GetRenderState(D3DRS_LIGHTING, &lighting);
        d->GetRenderState(D3DRS_SRCBLEND, &source);
        d->GetRenderState(D3DRS_DESTBLEND, &destination);
        EXPECT_EQ(lighting, static_cast<DWORD>(TRUE));
        EXPECT_EQ(source, static_cast<DWORD>(D3DBLEND_SRCALPHA));
        EXPECT_EQ(destination, static_cast<DWORD>(D3DBLEND_ONE));
    }
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
}

TEST_F(Vorin, WithoutACharmOnlyTheTimelineRuns) {
    auto* attack = new CVorinAttack(kFrom, kTo, 0.0f, 0.3, 1.0f);
    // The pointer is cleared right after the delete, since Draw, Update and the effect's own end
    // would otherwise work on a freed charm.
    delete attack->charm;
    attack->charm = nullptr;
    take_draws();
    device()->BeginScene();
    EXPECT_TRUE(attack->Draw());
    device()->EndScene();
    EXPECT_TRUE(take_draws().empty());
    // Thirty frames are about half a second, longer than the 0.3 s flight, so the effect has to
    // reach its end and go away without a charm.
    run(60.0, 30);
    EXPECT_TRUE(live<CVorinAttack>().empty());
}

}  // namespace vorin_test
