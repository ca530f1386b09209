// The conventions every skill effect shares, through a probe effect built
// the way the skill effects are: timing and time crossing at two frame rates,
// layer and volume inheritance, the piece pipeline and the release of
// everything it holds.
#include "skill_harness.h"

#include "effect/effect_camera.h"
#include "effect/skill_effect.h"
#include "effect/tracks.h"

#include <functional>
#include <vector>

namespace effecttest {
namespace {

using efEffect::Crossed;
using efEffect::TicksCrossed;

class skill_probe : public efEffect::CSkillEffect {
public:
    explicit skill_probe(double delay = 0.0, int32_t pass = efEffect::kPassNone) : CSkillEffect(pass, delay) {}
    bool Update(double dt) override {
        runs.push_back({elapsed, dt});
        if (on_update) return on_update(*this, dt);
        return true;
    }
    struct run_t {
        double elapsed, dt;
    };
    std::vector<run_t> runs;
    std::function<bool(skill_probe&, double)> on_update;
};

using SkillEffects = effect_test;

TEST_F(SkillEffects, CreatorFillsTheEffectPart) {
    CurrentVolumePercent() = 70;
    auto* plain = new skill_probe;
    EXPECT_EQ(plain->pass, 16);
    EXPECT_EQ(plain->layer_mask, 1u);
    EXPECT_EQ(plain->draw_mask, 1u);
    EXPECT_EQ(plain->volume_percent, 70);
    EXPECT_EQ(plain->flags, CEffect::flag_registered);
    EXPECT_EQ(plain->slot, 0);
    EXPECT_EQ(EffectPassCount(16), 1);
    SetInheritLayerFlag(true);
    auto* layered = new skill_probe(0.5, 5);
    SetInheritLayerFlag(false);
    EXPECT_EQ(layered->layer_mask, 2u);
    EXPECT_EQ(layered->elapsed, -0.5);
    EXPECT_EQ(EffectPassCount(5), 1);
    CurrentVolumePercent() = 100;
}

TEST_F(SkillEffects, TimelinesRunTheSameAtSixtyAndFifteenFrames) {
    for (const double fps : {60.0, 15.0}) {
        SCOPED_TRACE(fps);
        reset_framework();
        auto* probe = new skill_probe(0.5);
        int at_zero = 0, at_001 = 0, ticks = 0;
        int first_001_run = -1;
        probe->on_update = [&](skill_probe& p, double dt) {
            at_zero += Crossed(p.elapsed, dt, 0.0);
            if (Crossed(p.elapsed, dt, 0.01)) {
                ++at_001;
                first_001_run = static_cast<int>(p.runs.size());
            }
            ticks += TicksCrossed(p.elapsed, dt, 0.03);
            return true;
        };
        // Not run while the delay lasts; the frame the delay runs out is the
        // first run, at elapsed 0 and dt 0, the rest of that step dropped.
        // (Summed steps of 1/fps may fall just short of 0.5: one frame more.)
        int frames = 0;
        while (probe->runs.empty() && frames < 100) {
            UpdateAllEffects(1.0 / fps);
            ++frames;
        }
        EXPECT_GE(frames, static_cast<int>(0.5 * fps));
        EXPECT_LE(frames, static_cast<int>(0.5 * fps) + 1);
        ASSERT_EQ(probe->runs.size(), 1u);
        EXPECT_EQ(probe->runs[0].elapsed, 0.0);
        EXPECT_EQ(probe->runs[0].dt, 0.0);
        // One second on.
        for (int i = 0; i < static_cast<int>(fps); ++i) UpdateAllEffects(1.0 / fps);
        EXPECT_NEAR(probe->elapsed, 1.0, 1e-9);
        EXPECT_EQ(at_zero, 0);
        EXPECT_EQ(at_001, 1);
        EXPECT_EQ(first_001_run, 2);
        EXPECT_EQ(ticks, 33);  // floor(1 / 0.03) whatever the frame rate
    }
    EXPECT_EQ(TicksCrossed(0.5, 0.0, 0.005), 0);
    EXPECT_EQ(TicksCrossed(1.0 / 15, 1.0 / 15, 0.005), 13);
    // A period from a record may be any tiny number: a frame spawns at most
    // kMostTicks pieces, however many ticks it spans.
    EXPECT_EQ(TicksCrossed(0.3, 0.3, 0.3 / 1024), 1024);
    EXPECT_EQ(TicksCrossed(0.3, 0.3, 1e-30), efEffect::kMostTicks);
    EXPECT_EQ(TicksCrossed(1e300, 1e300, 1e-300), efEffect::kMostTicks);
}

TEST_F(SkillEffects, LayerTwoReachesPiecesAndSubEffectsAndAnInactiveLayerStopsIt) {
    SetInheritLayerFlag(true);
    auto* parent = new skill_probe;
    SetInheritLayerFlag(false);
    skill_probe* child = nullptr;
    uint32_t piece_layer = 0;
    parent->on_update = [&](skill_probe&, double) {
        if (!child) {
            child = new skill_probe;
            BillboardParam param{};
            CBillboard piece(1.0, param, 5);
            piece_layer = piece.layer_mask;
        }
        return true;
    };
    UpdateAllEffects(0.1);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->layer_mask, 2u);
    EXPECT_EQ(piece_layer, 2u);
    EXPECT_FALSE(InheritLayerFlag());

    // A layer-1 effect made outside any update keeps layer 1.
    auto* plain = new skill_probe;
    EXPECT_EQ(plain->layer_mask, 1u);

    // With only layer 1 active, the layer-2 effects stand still.
    UpdateAllEffects(0.1);
    const double before = parent->elapsed;
    SetActiveLayerMask(1u);
    UpdateAllEffects(0.1);
    UpdateAllEffects(0.1);
    EXPECT_EQ(parent->elapsed, before);
    EXPECT_EQ(parent->runs.back().dt, 0.0);
    EXPECT_NEAR(plain->elapsed, 0.2, 1e-12);  // its first run had dt 0
    SetActiveLayerMask(0xFFFFFFFFu);
}

TEST_F(SkillEffects, EndingTheCameraUseStopsAtZeroAndEmptiesOnTheLastUser) {
    EffectCameraAnim& anim = GetEffectCameraAnim();
    anim.Reset();
    anim.keys.resize(2);
    anim.AddUser();
    anim.AddUser();
    efEffect::EndCameraUse();
    EXPECT_EQ(anim.user_count, 1);
    EXPECT_EQ(anim.keys.size(), 2u);
    efEffect::EndCameraUse();
    EXPECT_EQ(anim.user_count, 0);
    EXPECT_TRUE(anim.keys.empty());
    // A further release must not leave the count below 0, or the next spell
    // that takes the camera would hold it at 0.
    efEffect::EndCameraUse();
    EXPECT_EQ(anim.user_count, 0);
    anim.AddUser();
    EXPECT_EQ(anim.user_count, 1);
    anim.Reset();
}

// ---- pieces, on the device ----

using SkillPieces = skill_harness;

BillboardParam piece_param(float x) {
    BillboardParam p;
    const float uv[4] = {0, 0, 1, 1};
    SetBillboardParam(&p, D3DXVECTOR3(x, 0, 0), D3DXVECTOR2(0.5f, 0.5f), 0xFFFFFFFFu, uv, 0.0f);
    return p;
}

TEST_F(SkillPieces, ATakenPieceGetsItsSetupAndARefusedOneNothing) {
    CBillboard* piece = efEffect::AddPiece(new CBillboard(0.5, piece_param(0), 5), "ball_02",
                                           {{kTrackPosition, TrackLerp3, EaseLinear, {1, 2, 3}},
                                            {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.2f}, {0.7f}}},
                                           false, 0.25);
    ASSERT_NE(piece, nullptr);
    EXPECT_NE(piece->texture, nullptr);
    EXPECT_EQ(piece->tracks[kTrackPosition].callback, TrackLerp3);
    EXPECT_EQ(piece->tracks[kTrackPosition].a[2], 3.0f);
    EXPECT_EQ(piece->tracks[kTrackAlpha].b[0], 0.7f);
    EXPECT_EQ(piece->z_enable, 0);
    EXPECT_EQ(piece->elapsed, -0.25);
    EXPECT_EQ(texture_refs(), 1);

    // A pass no batcher takes: the piece is deleted, nothing is loaded.
    EXPECT_EQ(efEffect::AddPiece(new CBillboard(0.5, piece_param(0), 40), "ball_02",
                                 {{kTrackPosition, TrackLerp3, EaseLinear, {1, 2, 3}}}, false, 0.25),
              nullptr);
    EXPECT_EQ(texture_refs(), 1);
    EXPECT_EQ(billboard_count(), 1);
}

TEST_F(SkillPieces, AModelWhoseMeshFailsRunsOutUntextured) {
    ModelParam param{};
    param.scale = D3DXVECTOR3(1, 1, 1);
    CEffectModel* failed = efEffect::AddModelPiece(0.3, param, 5, "ball_02", [](C3DModel&) { return false; });
    EXPECT_EQ(failed, nullptr);
    EXPECT_EQ(model_count(), 1);
    EXPECT_EQ(texture_refs(), 0);
    CEffectModel* built = efEffect::AddModelPiece(0.3, param, 5, "ball_02",
                                                  [](C3DModel& m) { return m.CreateCylinder(12, 1.5f, 1.0f); });
    ASSERT_NE(built, nullptr);
    EXPECT_NE(built->texture, nullptr);
    EXPECT_EQ(model_count(), 2);
    run(60, 30);
    EXPECT_EQ(model_count(), 0);
    EXPECT_EQ(texture_refs(), 0);
}

// A spawner effect as the skill effects write them: a piece every 0.02 s at
// a random place, ending with the 25th (the rest of that frame's ticks
// dropped).
class spawner : public efEffect::CSkillEffect {
public:
    bool Update(double dt) override {
        for (int i = TicksCrossed(elapsed, dt, 0.02); i > 0; --i) {
            if (++count == 25) return false;
            const float x = RandomUnit() * 10.0f;
            if (efEffect::AddPiece(new CBillboard(2.0, piece_param(x), 5), "ball_02",
                                   {{kTrackPosition, TrackArc3, nullptr, {x, 0, 0}, {0, 2, 0}}}, false)) {
                spawned.push_back(x);
            }
        }
        return true;
    }
    int count = 0;
    static std::vector<float> spawned;
};
std::vector<float> spawner::spawned;

TEST_F(SkillPieces, OneSeedOneListAndNothingHeldAfterRelease) {
    std::vector<float> lists[3];
    const double rates[3] = {60, 60, 15};
    for (int i = 0; i < 3; ++i) {
        effect_test::reset_framework();
        seed(42);
        spawner::spawned.clear();
        new spawner;
        run(rates[i], static_cast<int>(rates[i] / 4));
        EXPECT_GT(billboard_count(), 0);
        EXPECT_EQ(effect_count(), 1);
        EXPECT_EQ(texture_refs(), billboard_count());
        run(rates[i], static_cast<int>(rates[i] / 2));
        lists[i] = spawner::spawned;
        ReleaseAllEffects();
        EXPECT_EQ(effect_count(), 0);
        EXPECT_EQ(billboard_count(), 0);
        EXPECT_EQ(texture_refs(), 0);
        EXPECT_EQ(model_count(), 0);
    }
    EXPECT_EQ(lists[0], lists[1]);
    // The count does not depend on the frame rate.
    EXPECT_EQ(lists[0].size(), 24u);
    EXPECT_EQ(lists[2].size(), 24u);
    EXPECT_EQ(lists[0], lists[2]);
}

}  // namespace
}  // namespace effecttest
