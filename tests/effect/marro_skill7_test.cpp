// The pillars of light: a start delay that holds back the beam, balls,
// bolts and sounds but not the rings and cylinders; the announcing glow;
// the untextured blue bolts; two cylinders a quarter-second frame and the
// end at the ninth; the sideways bolts turned onto the view; and the fixed
// ring sizes of the stronger pillar.
#include "blow_harness.h"

#include "effect/effect_step.h"
#include "effect/lightning.h"
#include "effect/skills/marro_skill7.h"
#include "support/effect_creator_recorder.h"

#include <cmath>

namespace marro_skill7_test {

using namespace effecttest;
using namespace efEffect;

using MarroSkill7 = blow_harness;

const D3DXVECTOR3 kAt(0.0f, 1.0f, 0.0f);

// A delay is stored as a negative elapsed time: a piece made with 0.5 starts at -0.5 and waits
// until its clock reaches zero. Sounds carry the same delay as a positive number. The rings and
// cylinders run on the pillar's own clock, which starts at once.
TEST_F(MarroSkill7, AStartDelayHoldsBackThePillarButNotItsRingsAndCylinders) {
    new CMarroSkill7(kAt, 2.0f, false, 0.5);
    for (const auto& [name, delay] : timed_sounds()) EXPECT_EQ(delay, 0.5) << name;
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef909", "ef153", "ef933", "ef931", "ef930b", "ef803"}));
    ASSERT_EQ(pieces(5, "beam_02").size(), 1u);
    EXPECT_EQ(pieces(5, "beam_02")[0]->elapsed, -0.5);
    ASSERT_EQ(live<CLightningVolt>().size(), 4u);
    for (const CLightningVolt* bolt : live<CLightningVolt>()) EXPECT_EQ(bolt->elapsed, -0.5);
    size_t balls = 0;
    // Other pieces may share the ball_02 texture, so the 1.3 s lifetime picks out the balls meant
    // here. Each match adds one, as a true condition counts as 1.
    for (const CBillboard* b : pieces(5, "ball_02")) balls += b->lifetime == 1.3 && b->elapsed == -0.5;
    EXPECT_EQ(balls, 3u);
    step(0.0);
    // One frame of about 0.017 s carries the pillar past the 0.01 s mark, so the rings are new in
    // exactly this frame.
    step(1.0 / 60.0);
    EXPECT_EQ(fresh(5, "circle_11"), 2) << "the rings at 0.01 s";
    EXPECT_EQ(fresh(5, "circle_04"), 1);
    // Five more frames bring the pillar to 6/60 = 0.1 s. The beam has then only come from -0.5 to
    // about -0.4.
    for (int i = 0; i < 5; ++i) step(1.0 / 60.0);
    EXPECT_EQ(fresh_models().size(), 1u) << "the first cylinder at 0.1 s";
    EXPECT_LT(pieces(5, "beam_02")[0]->elapsed, 0.0) << "while the beam still waits";
}

// The glow starts at once, with an elapsed time of zero, and fills the wait: a delay of 1.0 gives
// a lifetime of 1.0 + 1.0 = 2.0 s. Without a delay there is nothing to announce and no glow is
// made.
TEST_F(MarroSkill7, OnlyADelayedPillarIsAnnouncedByAGlowLastingTheDelayAndASecond) {
    const struct {
        double delay;
        size_t glows;
    } cases[] = {{0.0, 0}, {1.0, 1}};
    for (const auto& c : cases) {
        ReleaseAllEffects();
        new CMarroSkill7(kAt, 2.0f, true, c.delay);
        std::vector<const CBillboard*> glows;
        // The balls use this texture too, so the glow is told apart by its colour.
        for (const CBillboard* b : pieces(5, "ball_02"))
            if (b->param.colour == 0xFF6464C8u) glows.push_back(b);
        ASSERT_EQ(glows.size(), c.glows) << c.delay;
        for (const CBillboard* glow : glows) {
            EXPECT_EQ(glow->lifetime, 2.0);
            EXPECT_EQ(glow->elapsed, 0.0);
            EXPECT_EQ(glow->tracks[kTrackAlpha].a[0], 0.5f);
            EXPECT_EQ(glow->tracks[kTrackAlpha].b[0], 0.75f);
            EXPECT_EQ(glow->param.half_size, D3DXVECTOR2(1.0f, 1.0f));
        }
    }
}

TEST_F(MarroSkill7, TheBlueSchemesBoltsCarryNoTexture) {
    for (const bool blue : {false, true}) {
        ReleaseAllEffects();
        new CMarroSkill7(kAt, 2.0f, blue, 0.0);
        const auto bolts = live<CLightningVolt>();
        ASSERT_EQ(bolts.size(), 4u);
        for (const CLightningVolt* bolt : bolts) {
            // One comparison covers both schemes: the texture must be null when blue is true and
            // set when it is false.
            EXPECT_EQ(bolt->texture == nullptr, blue);
            // The blue bolts have no texture to read a path from, so the name is checked only
            // where there is one.
            if (bolt->texture) {
                EXPECT_EQ(stem(bolt->texture->path), "thunder_04");
            }
            EXPECT_EQ(bolt->z_enable, 0);
            EXPECT_EQ(bolt->tapered, 1);
            EXPECT_FLOAT_EQ(bolt->width, 0.175f);
            EXPECT_EQ(bolt->start.y - bolt->end.y, 40.0f);
        }
        EXPECT_EQ(pieces(5, blue ? "beam_00" : "beam_02").size(), 1u);
    }
}

// The counts fit one cylinder every tenth of a second: 0.1 and 0.2 fall in the first frame, 0.3 to
// 0.5 in the second, 0.6 and 0.7 in the third, 0.8 and 0.9 in the last. A long frame therefore has
// to make up every tick it crosses, yet stop at nine.
TEST_F(MarroSkill7, QuarterSecondFramesMakeTwoOrThreeCylindersAndEndAtTheNinth) {
    new CMarroSkill7(kAt, 2.0f, false, 0.0);
    step(0.0);
    std::vector<size_t> made;
    // The limit of eight frames makes a pillar that fails to end show up as a wrong list instead
    // of an endless loop.
    while (!live<CMarroSkill7>().empty() && made.size() < 8) {
        step(0.25);
        made.push_back(fresh_models().size());
    }
    EXPECT_EQ(made, (std::vector<size_t>{2, 3, 2, 2}));
    for (const CEffectModel* m : live<CEffectModel>()) {
        EXPECT_EQ(m->z_enable, 0);
        // Both ends of the cylinder share one colour and differ only in the top byte, the alpha:
        // 0x00 at one end and 0x78 at the other.
        EXPECT_EQ(m->param.colour_a, 0x00C86432u);
        EXPECT_EQ(m->param.colour_b, 0x78C86432u);
    }
}

TEST_F(MarroSkill7, TheSidewaysBoltsTurnFromTheGroundOntoTheView) {
    // Looking straight down: a half turn about X, the bolts flat on the ground.
    const D3DXMATRIX down = ViewTurn(D3DXVECTOR3(0.0f, -1.0f, 0.0f));
    const D3DXMATRIX up = ViewTurn(D3DXVECTOR3(0.0f, 1.0f, 0.0f));
    const float half_turn_x[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(down.m[i / 4][i % 4], half_turn_x[i], 1e-6) << i;
        // In a 4 by 4 matrix counted row by row, the indices divisible by five (0, 5, 10, 15) are
        // the diagonal, so this expects the identity.
        EXPECT_NEAR(up.m[i / 4][i % 4], i % 5 == 0 ? 1.0f : 0.0f, 1e-6) << i;
    }
    // In play the bolts lie across the view: square to its direction.
    new CHoumeizan(kAt, 1.0f);
    step(0.0);
    // The pillar ticks every 0.02 s, twenty ticks taking 0.4 s, so this frame crosses the ticks at
    // 0.02 and 0.04.
    step(0.05);
    const D3DXVECTOR3 view = GetEffectView().direction;
    // A zero direction would make every dot product below zero and the test would pass without
    // proving anything.
    ASSERT_GT(D3DXVec3Length(&view), 0.5f);
    size_t sideways = 0;
    for (const CLightningVolt* bolt : live<CLightningVolt>()) {
        // The lifetime of 0.7 s marks the sideways bolts; the pillar's other bolts are skipped.
        if (bolt->lifetime != 0.7) continue;
        ++sideways;
        const D3DXVECTOR3 out = bolt->end - bolt->start;
        EXPECT_NEAR(D3DXVec3Dot(&out, &view), 0.0f, 1e-3f);
        EXPECT_GE(D3DXVec3Length(&out), 40.0f - 1e-3f);
        EXPECT_LT(D3DXVec3Length(&out), 60.0f + 1e-3f);
        EXPECT_EQ(bolt->z_enable, 0);
    }
    EXPECT_EQ(sideways, 2u * 2u) << "two ticks of two bolts";
}

TEST_F(MarroSkill7, TheStrongerPillarsRingsKeepTheirSizesAndItEndsAtItsTwentiethTick) {
    testsupport::effect_creator_recorder recorder;
    for (const float scale : {1.0f, 4.0f}) {
        ReleaseAllEffects();
        // The recorder and the sound list outlive each pass of the loop, so both are emptied or
        // the second scale would be checked against the calls of the first as well.
        recorder.calls.clear();
        sounds().clear();
        new CHoumeizan(kAt, scale);
        std::vector<float> rings;
        for (const char* name : {"circle_11", "circle_04"})
            for (const CBillboard* ring : pieces(5, name)) rings.push_back(ring->tracks[kTrackHalfSize].a[0]);
        EXPECT_EQ(rings, (std::vector<float>{30.0f, 30.0f, 60.0f})) << scale;
        EXPECT_EQ(sounds(), (std::vector<std::string>{"ef077", "ef078b", "ef153", "ef933", "ef931", "ef930", "ef803"}));
        step(0.0);
        int frame = 0;
        // The zero step above is not counted, so 24 frames of 1/60 s make 0.4 s. The limit of 60
        // keeps a pillar that never ends from hanging the test.
        while (!live<CHoumeizan>().empty() && frame < 60) {
            step(1.0 / 60.0);
            ++frame;
        }
        EXPECT_EQ(frame, 24) << "the frame reaching 0.4 s";
        const auto glows = recorder.calls_of(EffectCreator::SpawnBallDrift);
        // Twenty ticks of six glows each. Within a tick the first two have one colour and the
        // other four the second, hence the remainder by six below.
        ASSERT_EQ(glows.size(), 120u);
        for (size_t i = 0; i < glows.size(); ++i) {
            EXPECT_EQ(glows[i].args.colours[0], i % 6 < 2 ? 0xFF643296u : 0xFF6464C8u);
            EXPECT_EQ(glows[i].args.ints[0], 0) << "no depth test";
            EXPECT_EQ(glows[i].args.values[0], 0.7f);
            EXPECT_EQ(glows[i].record.position, kAt);
            // Only the height of the target is fixed: a glow may drift sideways but neither up nor
            // down.
            EXPECT_EQ(glows[i].record.target.y, kAt.y);
        }
    }
}

}  // namespace marro_skill7_test
