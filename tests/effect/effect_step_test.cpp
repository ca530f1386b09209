/*
 * Steps and draws small probe effects and checks what the frame loop does to them and to the state
 * around them. A probe enters the effect table on construction if its last argument, the placing
 * mode, says so. UpdateAllEffects then walks that table with a time step under the active layer
 * mask, and DrawEffectPass draws the started effects of a pass, so an effect has to be updated
 * before it can be drawn. Layer mask, volume, inherit flag, view, sound guards and camera
 * animation are global, which is why looped cases reset first. The StepOnDevice tests add a null
 * Direct3D device whose render states can be read back.
 */
#include "effect_probe.h"

#include "effect/effect_camera.h"
#include "effect/effect_sound.h"
#include "engine/render_state.h"
#include "support/null_device.h"

#include <cstring>
#include <memory>

namespace effecttest {
namespace {

using Step = effect_test;

TEST_F(Step, ADelayRunsOnlyWhileItsLayerIsActive) {
    auto* e = new probe_effect(16, 2, -1.0, 1);
    // Clears the bit of layer 2, the probe's own. Ten frames of 0.5 s would end a 1 s delay many
    // times over, so an elapsed time still at exactly -1.0 shows that a delay stands still while
    // its layer is off.
    SetActiveLayerMask(~2u);
    for (int i = 0; i < 10; ++i) UpdateAllEffects(0.5);
    EXPECT_EQ(e->elapsed, -1.0);
    EXPECT_TRUE(e->dts.empty());
    SetActiveLayerMask(0xFFFFFFFFu);
    UpdateAllEffects(0.5);
    EXPECT_EQ(e->elapsed, -0.5);
    EXPECT_TRUE(e->dts.empty());
    // The delay ends in this frame: the first update gets dt 0 at elapsed 0.
    UpdateAllEffects(0.75);
    EXPECT_EQ(e->dts, (std::vector<double>{0.0}));
    EXPECT_EQ(e->elapsed_seen, (std::vector<double>{0.0}));
    UpdateAllEffects(0.25);
    EXPECT_EQ(e->dts, (std::vector<double>{0.0, 0.25}));
    // The frame before took the delay from -0.5 past zero by 0.25 s. That excess is dropped, not
    // carried over: with it, elapsed would now be 0.5.
    EXPECT_EQ(e->elapsed, 0.25);
    // An inactive layer advances with dt 0.
    SetActiveLayerMask(1u);
    // Unlike a waiting effect, a started one is still updated while its layer is off. It gets a
    // zero step, and the global frame step reads zero afterwards too.
    UpdateAllEffects(0.25);
    EXPECT_EQ(e->dts.back(), 0.0);
    EXPECT_EQ(EffectFrameStep(), 0.0);
}

TEST_F(Step, FinishedEffectsAreDeletedOrKept) {
    int destroyed = 0;
    auto* plain = new probe_effect(16, 1, 0, 1, &destroyed);
    // Declared after destroyed, because the probe counts its own destruction there and this one
    // lives until the end of the test.
    auto kept = std::make_unique<probe_effect>(16, 1, 0, 1, &destroyed);
    kept->flags |= CEffect::flag_keep;
    plain->alive = false;
    kept->alive = false;
    UpdateAllEffects(0.1);
    EXPECT_EQ(destroyed, 1);
    // Both entries become holes and the table keeps its length, so the slots of other effects
    // would stay valid.
    EXPECT_EQ(entries(), (std::vector<CEffect*>{nullptr, nullptr}));
    // The kept effect leaves the table like the deleted one but stays alive for its owner. It
    // counts as having run, although it finished in its very first update.
    EXPECT_EQ(kept->flags & (CEffect::flag_registered | CEffect::flag_ran_once), CEffect::flag_ran_once);
    // Releasing deletes only what is in the table.
    kept->Register(1);
    kept->Unregister();
    auto* in_table = new probe_effect(16, 1, 0, 1, &destroyed);
    static_cast<void>(in_table);
    ReleaseAllEffects();
    // The two are plain and in_table. The kept effect was out of the table at the release and
    // still belongs to its unique_ptr.
    EXPECT_EQ(destroyed, 2);
    EXPECT_TRUE(entries().empty());
}

TEST_F(Step, ChildrenInheritVolumeAndLayer) {
    auto* parent = new probe_effect(16, 2, 0, 1);
    parent->volume_percent = 30;
    probe_effect* child = nullptr;
    uint32_t sibling_layer = 0;
    parent->on_update = [&](double) {
        // The parent is updated again in the second frame, so the check keeps it from making a
        // second child. The child asks for layer 1 and should end up on the parent's layer 2.
        if (!child) child = new probe_effect(16, 1, 0, 1);
        return true;
    };
    auto* plain = new probe_effect(16, 1, 0, 1);
    plain->on_update = [&](double) {
        // Mode 0 keeps this stack object out of the table, which would otherwise hold a pointer to
        // it after the lambda returns. Its layer stays 1, so what the parent on layer 2 hands down
        // does not reach effects made by the next one in the walk.
        probe_effect sibling(16, 1, 0, 0);
        sibling_layer = sibling.layer_mask;
        return true;
    };
    UpdateAllEffects(0.1);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->volume_percent, 30);
    EXPECT_EQ(child->layer_mask, 2u);
    EXPECT_EQ(sibling_layer, 1u);
    // Volume and inherit flag are set for each effect's update and must be back at their defaults
    // after the walk, or effects made outside it would inherit from the last one updated.
    EXPECT_EQ(CurrentVolumePercent(), 100);
    EXPECT_FALSE(InheritLayerFlag());
    // Appended during the walk: first advanced in the next frame.
    EXPECT_TRUE(child->dts.empty());
    UpdateAllEffects(0.1);
    EXPECT_EQ(child->dts.size(), 1u);
}

TEST_F(Step, DrawsOnlyStartedEffectsOfThePassAndMask) {
    auto* ready = new probe_effect(8, 1, 0, 1);
    auto* delayed = new probe_effect(8, 1, -1.0, 1);
    auto* other_mask = new probe_effect(8, 1, 0, 1);
    other_mask->draw_mask = 4;
    auto* other_pass = new probe_effect(6, 1, 0, 1);
    auto* fresh = new probe_effect(8, 1, 0, 1);
    UpdateAllEffects(0.1);
    // Made after the update, so it has no delay but has not started either. Drawing it would show
    // an effect that never had its first step.
    auto* unstarted = new probe_effect(8, 1, 0, 1);  // not run yet
    static_cast<void>(fresh);
    // Mask 3 has bits 1 and 2, so an effect with draw mask 4 shares none of them (4 & 3 = 0) and
    // is skipped though its pass matches.
    DrawEffectPass(8, 3);
    EXPECT_EQ(ready->draws, 1);
    EXPECT_EQ(fresh->draws, 1);
    EXPECT_EQ(delayed->draws, 0);
    EXPECT_EQ(other_mask->draws, 0);
    EXPECT_EQ(other_pass->draws, 0);
    EXPECT_EQ(unstarted->draws, 0);
    EXPECT_EQ(CurrentEffectPass(), 8);
    EXPECT_EQ(CurrentDrawMask(), 3u);
}

TEST_F(Step, PassesDrawTheirTimes) {
    // Pairs the pass an effect belongs to with the pass being drawn. They differ for effects of
    // pass 3, which are drawn in passes 2 and 5 as well as in a pass 3 of their own, but not in
    // pass 4.
    struct Case {
        const char* what;
        int32_t effect_pass;
        int32_t drawn_pass;
        int draws;
    };
    const Case cases[] = {
        {"pass 1 twice", 1, 1, 2},     {"pass 0 once", 0, 0, 1},
        {"pass 2's pass-3 share", 3, 2, 1}, {"pass 5's pass-3 share", 3, 5, 1},
        {"pass 2 once", 2, 2, 1},      {"pass 4 twice", 4, 4, 2},
        {"pass 5 once", 5, 5, 1},      {"pass 6 once", 6, 6, 1},
        {"pass 7 once", 7, 7, 1},      {"pass 3 alone once", 3, 3, 1},
        {"pass 16 once", 16, 16, 1},   {"not pass 4's", 3, 4, 0},
    };
    for (const Case& c : cases) {
        reset();
        auto* e = new probe_effect(c.effect_pass, 1, 0, 1);
        UpdateAllEffects(0.0);
        // Returns true even in the last case, where nothing is drawn, so the result does not tell
        // whether the pass had effects.
        EXPECT_TRUE(DrawEffectPass(c.drawn_pass, 0xFFFFFFFFu));
        EXPECT_EQ(e->draws, c.draws) << c.what;
        if (c.draws > 0) {
            // The current pass is the one being drawn, not the effect's own: an effect of pass 3
            // drawn by pass 2 sees 2.
            EXPECT_EQ(CurrentEffectPass(), c.drawn_pass) << c.what;
        }
    }
}

TEST_F(Step, AnEmptyPassTouchesNothing) {
    struct Case {
        const char* what;
        std::vector<int32_t> passes;  // effects present, started
        int32_t drawn;
    };
    const Case cases[] = {
        {"no effects", {}, 0},
        {"none of the pass", {16}, 0},
        {"pass 5 without pass 3 or 5", {2, 16}, 5},
    };
    for (const Case& c : cases) {
        reset();
        for (int32_t pass : c.passes) new probe_effect(pass, 1, 0, 1);
        UpdateAllEffects(0.0);
        // Half a viewport's width cannot be negative, so -1 serves as a marker. The view is also
        // marked invalid, which gives a pass that went on to draw a reason to refresh it and
        // overwrite the marker.
        GetEffectView().half_width = -1.0f;
        SetEffectViewValid(false);
        DrawEffectPass(c.drawn, 0xFFFFFFFFu);
        EXPECT_EQ(GetEffectView().half_width, -1.0f) << c.what;
    }
    // Every slot free, though the pass still counts an effect (one that
    // left the table without unregistering, say).
    reset();
    // Registers and deletes at once, which leaves the table with one empty slot instead of no
    // slots. The count is then raised by hand, so a check of the count alone would not find the
    // pass empty.
    delete new probe_effect(0, 1, 0, 1);
    GetEffectTable().pass_counts[0] = 1;
    GetEffectView().half_width = -1.0f;
    DrawEffectPass(0, 0xFFFFFFFFu);
    EXPECT_EQ(GetEffectView().half_width, -1.0f);
}

TEST_F(Step, SoundGuardsCountDownOnlyWithTime) {
    ASSERT_TRUE(SoundRepeatGuard("ef073"));
    UpdateAllEffects(0.0);
    UpdateAllEffects(0.0);
    EXPECT_FALSE(SoundRepeatGuard("ef073"));
    UpdateAllEffects(0.03);
    EXPECT_FALSE(SoundRepeatGuard("ef073"));
    // 0.03 s was too short and 0.06 s in all is enough. The refused calls in between do not start
    // the guard again, or this second 0.03 s would be too short as well.
    UpdateAllEffects(0.03);
    EXPECT_TRUE(SoundRepeatGuard("ef073"));
    ReleaseAllEffects();
    EXPECT_TRUE(RecentSoundNames().empty());
}

TEST_F(Step, ReleaseResetsVolumeAndCameraAnimation) {
    CurrentVolumePercent() = 20;
    EffectCameraAnim& anim = GetEffectCameraAnim();
    anim.keys.resize(2);
    anim.values = {1.0};
    anim.key_times = {0.0, 1.0};
    anim.key_span = 1.0;
    anim.duration = 2.0;
    // A user is still counted here. The release clears the animation all the same.
    anim.user_count = 1;
    ReleaseAllEffects();
    EXPECT_EQ(CurrentVolumePercent(), 100);
    EXPECT_TRUE(anim.keys.empty() && anim.values.empty() && anim.key_times.empty());
    EXPECT_EQ(anim.key_span, 0.0);
    EXPECT_EQ(anim.duration, 0.0);
    EXPECT_EQ(anim.user_count, 0);
}

TEST_F(Step, TheSceneSeamAdvancesByItsFrameStep) {
    RegisterEffectScene();
    auto* e = new probe_effect(16, 1, 0, 1);
    auto& state = dunvel::scene_services::effect_state();
    // Through the scene interface the update takes no arguments: step and layer mask come from
    // this shared state. The first update still gets 0, so 0.5 shows up in the second.
    state.frame_step = 0.5;
    dunvel::scene_services::effects().UpdateAllEffects();
    dunvel::scene_services::effects().UpdateAllEffects();
    EXPECT_EQ(e->dts, (std::vector<double>{0.0, 0.5}));
    state.update_mask = 2;
    dunvel::scene_services::effects().UpdateAllEffects();
    EXPECT_EQ(e->dts.back(), 0.0);
    // Takes the effects out of the global scene services again, so that later tests do not reach
    // them through it.
    dunvel::scene_services::set_effects(nullptr);
}

// ---- on a device ----

class StepOnDevice : public dunvel::testing_support::null_device_test {
protected:
    void SetUp() override {
        null_device_test::SetUp();
        // The reset comes after the device is set up and, in TearDown, before it goes, so effects
        // are released while the device still exists.
        effect_test_reset();
    }
    void TearDown() override {
        effect_test_reset();
        null_device_test::TearDown();
    }
    static void effect_test_reset() { effect_test::reset_framework(); }
};

TEST_F(StepOnDevice, EveryPassSetsItsStatesAndRestoresTheDevice) {
    D3DMATRIX world{};
    // Neither the identity nor the 3 that the probe sets while drawing, so both a world reset to a
    // default and one left moved would be noticed.
    world._11 = world._22 = world._33 = world._44 = 2.0f;
    device->SetTransform(D3DTS_WORLD, &world);
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
    // The states as the effect sees them during its draw. They have to be sampled there because
    // the pass puts them back before it returns.
    struct seen_t {
        DWORD alpha_ref, alpha_func, alpha_test, blend, src, dest, colour_op, lighting, fog, specular;
    };
    for (int32_t pass = 0; pass <= 9; ++pass) {
        effect_test_reset();
        std::vector<seen_t> seen;
        auto* e = new probe_effect(pass, 1, 0, 1);
        e->on_draw = [&] {
            seen.push_back({render(D3DRS_ALPHAREF), render(D3DRS_ALPHAFUNC), render(D3DRS_ALPHATESTENABLE),
                            render(D3DRS_ALPHABLENDENABLE), render(D3DRS_SRCBLEND), render(D3DRS_DESTBLEND),
                            stage(0, D3DTSS_COLOROP), render(D3DRS_LIGHTING), render(D3DRS_FOGENABLE),
                            render(D3DRS_SPECULARENABLE)});
            // An effect that moves the world leaves it to the pass to put back.
            D3DMATRIX moved{};
            moved._11 = moved._22 = moved._33 = moved._44 = 3.0f;
            dunvel::graphic::set_world_transform(moved);
        };
        UpdateAllEffects(0.0);
        const auto before = dump();
        DrawEffectPass(pass, 0xFFFFFFFFu);
        EXPECT_TRUE(before == dump()) << "pass " << pass << ": "
                                      << platform::d3d9::describe_difference(before, dump());
        // The application's own copy of the world matrix has to be restored along with the
        // device's, which the dump covers.
        EXPECT_EQ(dunvel::graphic_services::d3d().world._11, 2.0f) << pass;
        ASSERT_FALSE(seen.empty()) << pass;
        const seen_t& first = seen.front();
        EXPECT_EQ(first.alpha_test, pass == 0 ? 1u : before.render[D3DRS_ALPHATESTENABLE]) << pass;
        if (pass == 0) {
            EXPECT_EQ(first.alpha_ref, 8u);
            EXPECT_EQ(first.alpha_func, static_cast<DWORD>(D3DCMP_GREATEREQUAL));
            EXPECT_EQ(first.blend, 1u);
            EXPECT_EQ(first.src, static_cast<DWORD>(D3DBLEND_SRCALPHA));
            EXPECT_EQ(first.dest, static_cast<DWORD>(D3DBLEND_INVSRCALPHA));
        }
        const bool doubled = pass == 4 || pass == 5;
        EXPECT_EQ(first.colour_op, doubled ? static_cast<DWORD>(D3DTOP_MODULATE2X) : before.stage[0][D3DTSS_COLOROP])
            << pass;
        if (pass == 4) {
            ASSERT_EQ(seen.size(), 2u);
            EXPECT_EQ(seen[1].colour_op, before.stage[0][D3DTSS_COLOROP]);
        }
        // The expected value of the three states: they were switched on above, and pass 7 alone
        // turns them off while it draws.
        const DWORD off = pass == 7 ? 0u : 1u;
        EXPECT_EQ(first.lighting, off) << pass;
        EXPECT_EQ(first.fog, off) << pass;
        EXPECT_EQ(first.specular, off) << pass;
        // A finished pass leaves the view invalid, so a camera moved before the next one is picked
        // up.
        EXPECT_FALSE(EffectViewValid()) << pass;
    }
}

TEST_F(StepOnDevice, TheViewFollowsTheCameraViewportAndFog) {
    D3DApplication& app = dunvel::graphic_services::d3d();
    app.eye = D3DXVECTOR3(0, 10, -10);
    app.at = D3DXVECTOR3(0, 0, 0);
    app.up = D3DXVECTOR3(0, 1, 0);
    D3DXMatrixPerspectiveFovLH(&app.projection, 1.0f, 16.0f / 9.0f, 1.0f, 100.0f);
    D3DVIEWPORT9 viewport{100, 50, 800, 600, 0.0f, 1.0f};
    device->SetViewport(&viewport);
    device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    device->SetRenderState(D3DRS_RANGEFOGENABLE, TRUE);
    device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    const float start = 5.0f, end = 50.0f;
    DWORD bits;
    // Direct3D 9 takes float render states as the raw bits in a DWORD. A plain conversion would
    // store the integer 5 instead.
    std::memcpy(&bits, &start, 4);
    device->SetRenderState(D3DRS_FOGSTART, bits);
    std::memcpy(&bits, &end, 4);
    device->SetRenderState(D3DRS_FOGEND, bits);
    device->SetRenderState(D3DRS_FOGCOLOR, 0xFF336699u);
    RefreshEffectView();
    const EffectView& v = GetEffectView();
    EXPECT_TRUE(EffectViewValid());
    EXPECT_FLOAT_EQ(v.yaw, 0.0f);
    EXPECT_FLOAT_EQ(v.pitch, 0.78539819f);  // looking down at 45 degrees
    EXPECT_FLOAT_EQ(v.distance, 14.142136f);
    EXPECT_FLOAT_EQ(v.direction.y, -0.70710677f);
    // The cross product is not normalised, so its length is the cosine of the pitch and not 1.
    EXPECT_FLOAT_EQ(v.right.x, 0.70710677f);  // up × direction
    EXPECT_EQ(v.half_width, 400.0f);
    EXPECT_EQ(v.half_height, 300.0f);
    // The viewport's centre in units of its half size: (100 + 400) / 400 = 1.25 across and (50 +
    // 300) / 300 = 1.1667 down.
    EXPECT_EQ(v.x_offset, 1.25f);
    EXPECT_FLOAT_EQ(v.y_offset, 1.1666666f);
    // P11 = cot(0.5) / aspect: 1.8304877 / 1.7777778 = 1.0296493; P34 = 1, the rest 0.
    EXPECT_FLOAT_EQ(v.pixel_scale, 1.0296493f * 400.0f);
    EXPECT_EQ(v.fog.enabled, 1);
    EXPECT_EQ(v.fog.mode_state, D3DRS_FOGVERTEXMODE);
    EXPECT_EQ(v.fog.mode, static_cast<DWORD>(D3DFOG_LINEAR));
    // With linear fog the density field holds the fog start. FogFactorColor reads it the same way.
    EXPECT_EQ(v.fog.density, 5.0f);
    EXPECT_EQ(v.fog.end, 50.0f);
    EXPECT_EQ(v.fog.colour, 0xFF336699u);
    device->SetRenderState(D3DRS_FOGENABLE, FALSE);
    CaptureFogState();
    EXPECT_EQ(GetEffectView().fog.enabled, 0);
}

TEST_F(StepOnDevice, DisablingALightSwitchesItOff) {
    EffectLight light;
    light.light.Type = D3DLIGHT_POINT;
    device->SetLight(3, &light.light);
    device->LightEnable(3, TRUE);
    DisableEffectLight(light);  // no index: nothing
    BOOL on = FALSE;
    device->GetLightEnable(3, &on);
    EXPECT_TRUE(on);
    light.index = 3;
    DisableEffectLight(light);
    device->GetLightEnable(3, &on);
    EXPECT_FALSE(on);
    // Without its index, the light can no longer switch off slot 3 should another light have taken
    // it.
    EXPECT_EQ(light.index, -1);
}

// The factor replaces the colour's alpha and leaves the other channels. It is scaled by 255 and
// cut off, not rounded: 0.60653 * 255 = 154.67 gives 154, or 0x9A. Linear results outside 0 to 1
// are clamped, and equal start and end must give 0 instead of a division by zero.
TEST(FogFactor, ModesGiveTheirAlpha) {
    struct Case {
        DWORD mode;
        float density, end, w;
        D3DCOLOR expected;
    };
    // exp(-0.5) = 0.60653, exp(-0.25) = 0.77880; linear (50 - 20) / 45 = 0.6667.
    const Case cases[] = {
        {D3DFOG_EXP, 0.05f, 0, 10, 0x9A123456u},
        {D3DFOG_EXP2, 0.05f, 0, 10, 0xC6123456u},
        {D3DFOG_LINEAR, 5, 50, 20, 0xAA123456u},
        {D3DFOG_LINEAR, 5, 50, 60, 0x00123456u},  // past the end
        {D3DFOG_LINEAR, 5, 50, 1, 0xFF123456u},   // before the start
        {D3DFOG_LINEAR, 5, 5, 5, 0x00123456u},    // start = end at the end
        {D3DFOG_NONE, 5, 50, 20, 0x80123456u},    // unchanged
    };
    for (const Case& c : cases) {
        FogRecord fog;
        fog.mode = c.mode;
        fog.density = c.density;
        fog.end = c.end;
        EXPECT_EQ(FogFactorColor(fog, c.w, 0x80123456u), c.expected) << c.mode << " at " << c.w;
    }
}

}  // namespace
}  // namespace effecttest
