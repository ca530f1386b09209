// The crush and critical-hit impacts: the crush's timeline (debris at the
// rise, the burst, the fade, the mesh given up, with and without pass 0
// drawn), its animation clock on an inactive layer, its drawing states; the
// critical hit's two flash steps; the spark spray's colours.
#include "impact_harness.h"

#include "effect/catalogue/effect_creators.h"
#include "effect/skills/crush.h"
#include "effect/effect_model.h"
#include "effect/tracks.h"
#include "platform/d3d9/d3d9_backend.h"
#include "platform/testing.h"
#include "support/effect_creator_recorder.h"

#include <cmath>
#include <filesystem>

namespace effecttest {
namespace {

using efEffect::CCriticalHit;
using efEffect::CCrush;

class Crush : public impact_harness {
protected:
    // The alpha of the mesh's first container.
    static uint32_t mesh_alpha(const CCrush* crush) {
        // Stays 0 if the mesh has no container. The callback captures nothing, so the result
        // travels through its void pointer.
        uint32_t alpha = 0;
        EnumMeshContainers(
            crush->mesh->root,
            [](D3DMesh* m, void* out) {
                *static_cast<uint32_t*>(out) = m->alpha;
                // Ends the walk after the first container, so that a later one cannot overwrite
                // the value.
                return false;
            },
            &alpha);
        return alpha;
    }
};

// Runs the whole life twice, with and without pass 0 drawn. Debris, the burst and their sounds
// come only in the run that draws, so they hang on Draw, while the mesh is given up and the crush
// ends in both.
TEST_F(Crush, DebrisAtTheRiseABurstAFadeAndTheMeshGivenUpAt245Seconds) {
    for (bool draw_pass_0 : {true, false}) {
        SCOPED_TRACE(draw_pass_0 ? "pass 0 drawn" : "pass 0 never drawn");
        sounds().clear();
        CCrush* crush = efEffect::CreateCrush(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 2, 1));
        ASSERT_NE(crush->mesh, nullptr);
        EXPECT_EQ(pieces(5, "circle_18").size(), 1u);
        EXPECT_EQ(live<CEffectModel>().size(), 3u) << "three cylinders";
        // The times are copied before the loop, because the crush is gone by the time the last of
        // them is checked.
        const double rise = crush->rise_time, burst = rise + 0.8, fade = rise + 1.8, gone = crush->ReleaseTime();
        double previous = 0.0, first_debris = -1.0, burst_seen = -1.0;
        int frames = 0;
        // The limit of 400 frames, about 6.7 s, stops the loop if the crush fails to end.
        while (!live<CCrush>().empty() && frames < 400) {
            step(1.0 / 60.0, draw_pass_0);
            ++frames;
            // The step may have deleted the crush, so the loop must leave before crush is read
            // again.
            if (live<CCrush>().empty()) break;
            const double now = crush->elapsed;
            // The two debris clouds are told apart by their number of specks, 24 at the rise and
            // 12 at the burst. A first_debris that is still negative shows that the rise's cloud
            // has not come before.
            if (fresh(5, "ball_02") == 24) {
                EXPECT_LT(first_debris, 0.0);
                first_debris = now;
                EXPECT_GE(now, rise);
                // Together with the check above, this pins the debris to the first frame at or
                // after the rise: the frame before was still short of it.
                EXPECT_LT(previous, rise);
            }
            if (fresh(5, "ball_02") == 12) {
                burst_seen = now;
                EXPECT_GE(now, burst);
                EXPECT_LT(previous, burst);
                EXPECT_EQ(fresh(5, "circle_11"), 1) << "the ring comes with the second debris";
            }
            // The mesh may already have been given up, and its alpha is compared only in the run
            // that draws it.
            if (crush->mesh && draw_pass_0) {
                // The alpha falls from 255 to 0 in half a second. At 0.25 s into the fade it is (1
                // - 0.5) * 255 = 127.5, cut to 127.
                const uint32_t expected =
                    now < fade ? 255u : static_cast<uint32_t>(std::clamp(1.0 - 2.0 * (now - fade), 0.0, 1.0) * 255.0);
                EXPECT_EQ(mesh_alpha(crush), expected) << now;
            }
            previous = now;
        }
        EXPECT_TRUE(live<CCrush>().empty());
        EXPECT_EQ(mesh_count(), 0u) << "the last reference is given up";
        // Update gives the mesh up in the first frame at or after 2.45 s and
        // ends there, drawn or not.
        EXPECT_LT(previous, gone);
        // previous is the last frame in which the crush was alive, so one frame later must reach
        // the release time; 1e-9 allows for rounding in the summed steps.
        EXPECT_GE(previous + 1.0 / 60.0 + 1e-9, gone);
        if (draw_pass_0) {
            EXPECT_GE(first_debris, 0.0);
            EXPECT_GE(burst_seen, 0.0);
            EXPECT_EQ(sounds(), (std::vector<std::string>{"ef073", "ef060", "ef060", "ef061"}));
        } else {
            // Without pass 0 the debris is not made, and only the first two sounds are heard.
            EXPECT_LT(first_debris, 0.0);
            EXPECT_EQ(sounds(), (std::vector<std::string>{"ef073", "ef060"}));
        }
        // Clears whatever pieces and models the first run left, so that the counts at the start of
        // the second are its own.
        ReleaseAllEffects();
    }
}

TEST_F(Crush, AnInactiveLayerHoldsTheAnimationClockAndThePose) {
    CCrush* crush = efEffect::CreateCrush(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 2, 1));
    while (!crush->burst_done) step(1.0 / 60.0);
    // The animation clock starts with the burst, so six more frames bring it to about 0.1 s.
    for (int i = 0; i < 6; ++i) step(1.0 / 60.0);
    ASSERT_GT(crush->animation_clock, 0.09);
    // Both clocks are copied, as is the shard's matrix below, to be compared after the frames on
    // the inactive layer.
    const double clock = crush->animation_clock, elapsed = crush->elapsed;
    auto* shard = static_cast<D3DFrame*>(crush->mesh->root->pFrameFirstChild);
    ASSERT_NE(shard, nullptr);
    const D3DXMATRIX pose = shard->combined;
    // The mask leaves only the second layer active, and the crush is not on it.
    SetActiveLayerMask(2u);
    for (int i = 0; i < 5; ++i) step(1.0 / 60.0);
    EXPECT_EQ(crush->animation_clock, clock);
    EXPECT_EQ(crush->elapsed, elapsed);
    EXPECT_EQ(shard->combined, pose) << "drawn again at the same moment of its animation";
    // With all layers active again, a single frame must move both the clock and the pose on.
    SetActiveLayerMask(0xFFFFFFFFu);
    step(1.0 / 60.0);
    EXPECT_GT(crush->animation_clock, clock);
    EXPECT_NE(shard->combined, pose);
}

TEST_F(Crush, TheFadeDrawsUnderItsOwnStatesAndLeavesAnUnreadableStateAlone) {
    CCrush* crush = efEffect::CreateCrush(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 2, 1));
    while (crush->elapsed < 2.0) step(1.0 / 60.0);
    IDirect3DDevice9* d = device();
    // The three states are set to the opposite of what the fade needs, so the checks below cannot
    // pass on values that were there already.
    d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    // A copy, unlike the reference taken after the draw; a reference here would change along with
    // the device and compare equal to itself.
    const platform::d3d9::device_state_t before = platform::d3d9::state_of(d);
    // Empties the log so that the draws taken next are those of this one call.
    backend().log.clear();
    ASSERT_TRUE(crush->Draw());
    auto draws = take_draws();
    ASSERT_FALSE(draws.empty());
    for (const auto& draw : draws) {
        EXPECT_EQ(draw.state->render[D3DRS_ALPHABLENDENABLE], 1u);
        EXPECT_EQ(draw.state->render[D3DRS_ALPHATESTENABLE], 0u);
        EXPECT_EQ(draw.state->render[D3DRS_SRCBLEND], static_cast<DWORD>(D3DBLEND_SRCALPHA));
        EXPECT_EQ(draw.state->render[D3DRS_DESTBLEND], static_cast<DWORD>(D3DBLEND_INVSRCALPHA));
        EXPECT_EQ(draw.state->render[D3DRS_ZWRITEENABLE], 0u);
    }
    const platform::d3d9::device_state_t& after = platform::d3d9::state_of(d);
    // Draw must put back each state it changed.
    for (D3DRENDERSTATETYPE s : {D3DRS_ALPHABLENDENABLE, D3DRS_ALPHATESTENABLE, D3DRS_SRCBLEND, D3DRS_DESTBLEND,
                                 D3DRS_ZWRITEENABLE}) {
        EXPECT_EQ(after.render[s], before.render[s]) << s;
    }

    // A state that cannot be read could not be put back afterwards. Depth writing therefore stays
    // on during the fade, while blending, which can be read, is still switched on.
    platform::testing::d3d9_fail_read(d, platform::testing::d3d9_read::render_state, D3DRS_ZWRITEENABLE);
    ASSERT_TRUE(crush->Draw());
    draws = take_draws();
    ASSERT_FALSE(draws.empty());
    EXPECT_EQ(draws[0].state->render[D3DRS_ZWRITEENABLE], 1u) << "a state that cannot be read is not changed";
    EXPECT_EQ(draws[0].state->render[D3DRS_ALPHABLENDENABLE], 1u);
    // Lifts the forced failure so that it does not reach later reads of this device.
    platform::testing::d3d9_clear_read_failures(d);
}

TEST_F(Crush, DrawGivesUpTheMeshAt245SecondsAndTheNextUpdateEndsIt) {
    CCrush* crush = efEffect::CreateCrush(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 2, 1));
    UpdateAllEffects(0.0);
    // The clock is set straight to the release time, so Draw meets it before any Update does.
    crush->elapsed = crush->ReleaseTime();
    EXPECT_FALSE(crush->Draw());
    EXPECT_EQ(crush->mesh, nullptr);
    EXPECT_EQ(mesh_count(), 0u);
    // Draw drops the mesh but leaves the crush in the list; it takes the next update to remove it,
    // even one of 0 s.
    EXPECT_EQ(live<CCrush>().size(), 1u);
    UpdateAllEffects(0.0);
    EXPECT_TRUE(live<CCrush>().empty());
}

TEST_F(Crush, WithoutItsMeshACrushEndsAtItsFirstUpdate) {
    // This crush is made by its constructor alone, the next by CreateCrush with the mesh file
    // removed. Both must end at the first update without a sound.
    new CCrush(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1));
    std::filesystem::remove(content.folder().path() / "mesh/obj/crush_break.x");
    CCrush* unloaded = efEffect::CreateCrush(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1));
    EXPECT_EQ(unloaded->mesh, nullptr);
    EXPECT_EQ(live<CCrush>().size(), 2u);
    UpdateAllEffects(1.0 / 60.0);
    EXPECT_TRUE(live<CCrush>().empty());
    EXPECT_TRUE(sounds().empty());
}

// An empty subclass gives these tests a suite name of their own on the same fixture.
class CriticalHit : public impact_harness {};

TEST_F(CriticalHit, TwoFlashStepsTheSecondLargerAndUnrolled) {
    testsupport::effect_creator_recorder recorder;
    new CCriticalHit(D3DXVECTOR3(0, 0, 0), 1.0f, 0x7864B4DCu, 0xA06464C8u);
    const auto lines = recorder.calls_of(EffectCreator::CConcentrate);
    ASSERT_EQ(lines.size(), 1u);
    // The lines take the colour of the second argument, C8 blue, but with an alpha of 0x78 in
    // place of its 0xA0.
    EXPECT_EQ(lines[0].args.colours[0], 0x786464C8u);
    EXPECT_EQ(lines[0].args.ints[0], 5);
    EXPECT_EQ(lines[0].args.values[0], 0.15f);
    EXPECT_EQ(lines[0].args.values[1], 0.005f);
    EXPECT_EQ(lines[0].args.values[2], 40.0f);
    EXPECT_EQ(lines[0].args.values[3], 0.2f);

    UpdateAllEffects(0.0);
    RefreshEffectView();
    std::vector<double> flashes;
    for (int frame = 0; frame < 20 && !live<CCriticalHit>().empty(); ++frame) {
        // The number of flashes fired so far, read before the update because the second flash
        // deletes the effect.
        const int k = live<CCriticalHit>()[0]->firing_count;
        // The flash draws from a known state: tilt, (k = 0: the roll's sign),
        // roll, size.
        seed(40 + k);
        float u_size = 0.0f;
        {
            // Draws the same random numbers ahead of the flash to learn its size, then puts the
            // generator back so that the flash draws them again. The number and order of these
            // draws must match the flash's own; the first flash takes one more.
            const auto saved = dunvel::xor128_global();
            static_cast<void>(RandomUnit());
            if (k == 0) static_cast<void>(dunvel::xor128_global().next());
            static_cast<void>(RandomUnit());
            u_size = RandomUnit();
            dunvel::xor128_global() = saved;
        }
        // The clock before the update, which is the only one that can still be read after the last
        // flash.
        const double before = live<CCriticalHit>()[0]->elapsed;
        mark_pieces();
        UpdateAllEffects(1.0 / 60.0);
        if (fresh(5, "circle_01") == 0) continue;
        flashes.push_back(before);
        // The first flash is between 40.5 and 49.5 in size. A draw of 0.5 gives exactly 45, or 54
        // for the second flash, which is 1.2 times larger.
        const float size = (u_size * 0.2f + 0.9f) * 45.0f * (k == 1 ? 1.2f : 1.0f);
        CPrimitive *slash = nullptr, *ring = nullptr;
        // The slash and the flares share a pass and a texture; only the slash is a CPrimitive.
        for (CBillboard* b : pieces(5, "recite_0"))
            if (is_fresh(b) && dynamic_cast<CPrimitive*>(b)) slash = static_cast<CPrimitive*>(b);
        for (CBillboard* b : pieces(5, "circle_01"))
            if (is_fresh(b)) ring = static_cast<CPrimitive*>(b);
        ASSERT_TRUE(slash && ring);
        EXPECT_FLOAT_EQ(slash->tracks[kTrackHalfSize].a[0], size);
        EXPECT_FLOAT_EQ(ring->tracks[kTrackHalfSize].a[0], 0.87f * size);
        EXPECT_EQ(slash->colour, 0x7864B4DCu);
        EXPECT_EQ(slash->up_axis, 1);
        EXPECT_EQ(slash->axis, ring->axis);
        // Seen from the camera on -z, the roll turns the facing axis about z.
        const float roll = std::atan2(-slash->axis.x, slash->axis.y) * 180.0f / 3.1415927f;
        // The first flash is rolled 30 to 60 degrees to either side, the second stays within 15;
        // the extra 0.1 allows for rounding.
        if (k == 0) {
            EXPECT_GE(std::fabs(roll), 29.9f);
            EXPECT_LE(std::fabs(roll), 60.1f);
        } else {
            EXPECT_LE(std::fabs(roll), 15.1f);
        }
        // The fresh pieces of this texture that are not the slash.
        int flares = 0;
        for (CBillboard* b : pieces(5, "recite_0")) flares += is_fresh(b) && !dynamic_cast<CPrimitive*>(b);
        EXPECT_EQ(flares, 2);
        EXPECT_EQ(fresh(6, "recite_0"), 1);
        EXPECT_EQ(fresh(5, "ball_03"), 24);
    }
    ASSERT_EQ(flashes.size(), 2u);
    // Each in the first frame at or after its time.
    for (size_t i = 0; i < 2; ++i) {
        // Flashes are due at 0.01 and 0.15 s, and each recorded clock must lie within one frame
        // before its time. Since 0.15 s is exactly nine frames of 1/60 s, the 1e-9 absorbs the
        // rounding there.
        const double at = i == 0 ? 0.01 : 0.15;
        EXPECT_LT(flashes[i], at);
        EXPECT_GE(flashes[i] + 1.0 / 60.0 + 1e-9, at);
    }
    EXPECT_TRUE(live<CCriticalHit>().empty()) << "deleted in the frame of the second flash";
}

TEST_F(CriticalHit, TheSparkSprayIgnoresItsColoursAlpha) {
    std::vector<std::vector<D3DCOLOR>> runs;
    // The same colour with alpha 0 and with alpha 255, each from the same seed, so that the two
    // runs can differ only through that alpha.
    for (D3DCOLOR colour : {0x00C86432u, 0xFFC86432u}) {
        seed(5);
        efEffect::SpawnSparkSpray(D3DXVECTOR3(1, 2, 3), colour, 8.0f);
        std::vector<D3DCOLOR> colours;
        for (CBillboard* spark : pieces(5, "ball_03")) {
            EXPECT_EQ(spark->colour, 0x00C86432u) << "nothing shows before the first update";
            // The alpha each spark will show is drawn at random from 128 to 254 and kept in param,
            // while the colour it starts with has alpha 0.
            const D3DCOLOR alpha = spark->param.colour >> 24;
            EXPECT_GE(alpha, 128u);
            EXPECT_LE(alpha, 254u);
            EXPECT_EQ(spark->param.colour & 0x00FFFFFFu, 0x00C86432u);
            EXPECT_EQ(spark->z_enable, 0);
            colours.push_back(spark->param.colour);
        }
        EXPECT_EQ(colours.size(), 24u);
        runs.push_back(colours);
        ReleaseAllEffects();
    }
    // Compares the sparks one by one, so both their order and their random alphas must agree.
    EXPECT_EQ(runs[0], runs[1]);
}

}  // namespace
}  // namespace effecttest
