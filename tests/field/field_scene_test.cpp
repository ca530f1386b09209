/*
 * Sets up the field's render targets and shadow map, draws the scene, and checks the sizes,
 * feature flags, recorded draws and callback stages that result. SetupFieldTargets and
 * RenderFieldScene meet in the shared FieldState(): setup fills or empties its target slots and
 * clears feature bits it cannot serve, and rendering works from what is left. A test therefore
 * changes options, flags or formats first, calls setup next and renders last. That state outlives
 * a single call, so several steps put flags, formats or stop settings back.
 */
#include "field/field_scene.h"

#include "device/plane.h"
#include "device/texture.h"
#include "field/material_draw.h"
#include "field/shadow_map.h"
#include "field/field_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace dunvel::field;

class FieldScene : public dunvel::testing_support::field_fixture {
protected:
    // Clears the pass flags here rather than at the end of a test, because TearDown also runs
    // after a failed ASSERT has left the test early.
    void TearDown() override {
        FieldState().passFlags = 0;
        field_fixture::TearDown();
    }
    // Empties the target slots so that the next SetupFieldTargets has no earlier target to keep.
    // The loop variable is a reference, so the null is written into the slot itself and no
    // released pointer stays behind.
    static void release_targets() {
        for (D3DTexture*& t : FieldState().targets) {
            if (t) t->Release();
            t = nullptr;
        }
    }
    // An empty slot counts as width 0, so a missing target fails the size comparison instead of
    // being dereferenced.
    static UINT side(FieldTarget slot) {
        D3DTexture* t = FieldState().targets[slot];
        return t ? t->texture_width : 0;
    }
    // A shadow density of 0 keeps the shadow map and its extra passes out, so tests using these
    // settings see just the glare and view targets.
    FieldViewSettings settings_with_glare() {
        FieldViewSettings s;
        s.glareRays = 4;
        s.glareSteps = 2;
        s.shadowMapDensity = 0.0f;
        return s;
    }
};

TEST_F(FieldScene, TargetsAreSizedFromTheBackBufferAndTheSettings) {
    auto& options = dunvel::graphic_services::settings();
    struct Case {
        // With S = 1024, levels 1, 2 and 3 give reflection sides of S/4, S/2 and S. The
        // under-water side is twice that, and both are shifted right by field_reduce. Level 2 with
        // a reduction of 2 gives 512 >> 2 = 128 and 1024 >> 2 = 256.
        int reflect_level, field_reduce;
        UINT reflect, under, glare;
    } cases[] = {
        {1, 0, 256, 512, 128}, {1, 1, 128, 256, 64},
        {3, 0, 1024, 2048, 128},  // S and 2 S
        {1, 40, 1, 2, 1},         // the reduction stops at 2^8
        {2, 2, 128, 256, 32},
    };
    for (const Case& c : cases) {
        options.reflect_level = c.reflect_level;
        options.field_reduce = c.field_reduce;
        SetupFieldTargets(settings_with_glare(), map);
        EXPECT_EQ(FieldState().targetSide, 1024);  // 1280 x 720
        EXPECT_EQ(side(kReflectTarget), c.reflect) << c.reflect_level << " " << c.field_reduce;
        EXPECT_EQ(side(kUnderTarget), c.under) << c.reflect_level << " " << c.field_reduce;
        // The glare side is S/8 = 128 before the reduction and does not depend on reflect_level.
        // At the largest reduction 128 >> 8 would be 0, so the side is held at 1 and the sum
        // target still gets 2.
        EXPECT_EQ(side(kGlareTarget), c.glare) << c.reflect_level << " " << c.field_reduce;
        EXPECT_EQ(side(kGlareSumTarget), 2 * c.glare) << c.reflect_level << " " << c.field_reduce;
        EXPECT_EQ(side(kSceneTarget), 1280u);
        EXPECT_EQ(FieldState().targets[kReflectTarget]->name, "REFLECT");
    }
    // The field's texture reduction must not leak into textures loaded later, so the global
    // divisor has to be 1 again after setup.
    EXPECT_EQ(D3D_TextureDivisor, 1u);

    // Off switches release what they no longer need.
    options.reflect_level = 0;
    // The settings passed below still ask for four glare rays; the user's option alone is enough
    // to drop the glare targets and the scene target with them.
    options.glare_enable = 0;
    SetupFieldTargets(settings_with_glare(), map);
    EXPECT_EQ(FieldState().targets[kReflectTarget], nullptr);
    EXPECT_EQ(FieldState().targets[kUnderTarget], nullptr);
    EXPECT_EQ(FieldState().targets[kGlareTarget], nullptr);
    EXPECT_EQ(FieldState().targets[kGlareSumTarget], nullptr);
    EXPECT_EQ(FieldState().targets[kSceneTarget], nullptr);

    // The side is a power of two that may lie below or above the back buffer's width: 1280 gives
    // 1024, 1920 gives 2048. A tall buffer gains nothing from its height, as 256 x 1024 stays at
    // 256.
    EXPECT_EQ(FieldTargetSide(200, 150), 256);
    EXPECT_EQ(FieldTargetSide(1280, 720), 1024);
    EXPECT_EQ(FieldTargetSide(256, 1024), 256);
    EXPECT_EQ(FieldTargetSide(1920, 1080), 2048);
}

TEST_F(FieldScene, WithoutStencilClipAndPoketMaterialsAreNotDrawn) {
    // A clip and a poket material in the field, and a depth buffer without stencil bits.
    for (auto [name, flag] : {std::pair{"glass", kMatClip}, std::pair{"glow", kMatPoket}}) {
        SSubsetDraw* r = record(name);
        r->flags |= flag;
        r->pass = 1;
    }
    // Passes and flags of the records were changed by hand, so the pass table has to be built
    // again before it is used for drawing.
    RebuildPassTable();
    FieldState().featureFlags |= kMatClip | kMatPoket;
    app().present_parameters.AutoDepthStencilFormat = D3DFMT_D24X8;
    SetupFieldTargets(settings_with_glare(), map);
    EXPECT_EQ(FieldState().featureFlags & (kMatClip | kMatPoket), 0u);
    // Drops draws recorded so far, so that the loop below judges this frame alone.
    take_draws();
    ASSERT_EQ(RenderFieldScene(map), 1);
    for (const auto& d : take_draws()) EXPECT_EQ(d.state->render[D3DRS_STENCILENABLE], FALSE);

    // With stencil the clip regions raise it and the poket materials draw inside.
    app().present_parameters.AutoDepthStencilFormat = D3DFMT_D24S8;
    // The setup without stencil cleared these bits, and they have to be raised again before the
    // setup with stencil can keep them.
    FieldState().featureFlags |= kMatClip | kMatPoket;
    SetupFieldTargets(settings_with_glare(), map);
    ASSERT_EQ(RenderFieldScene(map), 1);
    size_t raising = 0, inside = 0;
    for (const auto& d : take_draws()) {
        if (!d.state->render[D3DRS_STENCILENABLE]) continue;
        // Clip regions are recognised by the increment on pass. Other stencil draws count as
        // inside when they compare against 1, the value left by one increment from 0.
        if (d.state->render[D3DRS_STENCILPASS] == D3DSTENCILOP_INCR) ++raising;
        else if (d.state->render[D3DRS_STENCILREF] == 1) ++inside;
    }
    EXPECT_GT(raising, 0u);
    EXPECT_GT(inside, 0u);
}

TEST_F(FieldScene, ShadowsComeAndGoWithTheirDensityAndAFailedTargetClearsItsBit) {
    FieldViewSettings settings;
    settings.shadowMapDensity = 0.6f;
    settings.shadowMapBias = 0.004f;
    SetupFieldTargets(settings, map);
    ShadowMapContext* shadow = FieldState().shadow;
    ASSERT_NE(shadow, nullptr);
    EXPECT_FLOAT_EQ(shadow->density, 0.6f);
    EXPECT_FLOAT_EQ(shadow->bias, 0.004f);
    // The depth target uses the same side S as the other field targets, 1024 for a 1280 x 720 back
    // buffer.
    EXPECT_EQ(shadow->depth->desc.Width, 1024u);
    EXPECT_FLOAT_EQ(shadow->sceneMin.x, -12.0f);  // the receivers' box
    SetupFieldTargets(settings, map);
    EXPECT_EQ(FieldState().shadow, shadow);  // kept while S stays

    settings.shadowMapDensity = 0.0f;
    SetupFieldTargets(settings, map);
    EXPECT_EQ(FieldState().shadow, nullptr);
    EXPECT_EQ(FieldState().featureFlags & (kFeatureShadowCast | kFeatureShadowReceive), 0u);

    // No shadow map format: shadows off for this field.
    FieldState().featureFlags |= kFeatureShadowCast | kFeatureShadowReceive;
    settings.shadowMapDensity = 0.6f;
    // Both single-channel float formats are refused, so setup cannot fall back from one to the
    // other.
    platform::testing::d3d9_refuse_format(D3DFMT_R16F, true);
    platform::testing::d3d9_refuse_format(D3DFMT_R32F, true);
    SetupFieldTargets(settings, map);
    // The refusals are global to the test platform and are lifted before the checks, so the setup
    // further down is not affected by them.
    platform::testing::d3d9_clear_refused_formats();
    EXPECT_EQ(FieldState().shadow, nullptr);
    EXPECT_EQ(FieldState().featureFlags & (kFeatureShadowCast | kFeatureShadowReceive), 0u);

    // No render target of the back buffer's format: reflection and
    // under-water views off.
    FieldState().featureFlags |= kMatReflect | kFeatureUnder;
    // Without this, targets made by the earlier setups could stay in their slots and hide the
    // failure to create new ones.
    release_targets();
    const D3DFORMAT saved = app().present_parameters.BackBufferFormat;
    app().present_parameters.BackBufferFormat = D3DFMT_D24S8;  // no colour target can have it
    SetupFieldTargets(settings, map);
    app().present_parameters.BackBufferFormat = saved;
    EXPECT_EQ(FieldState().featureFlags & (kMatReflect | kFeatureUnder), 0u);
    EXPECT_EQ(FieldState().targets[kReflectTarget], nullptr);
    EXPECT_EQ(FieldState().targets[kUnderTarget], nullptr);
}

// The stages the render callback sees, with the pass flags of each call.
std::vector<std::pair<int, unsigned>> stages;
// The callback is a free function, so its stop condition lives in globals. A stop_at of -1 matches
// no stage and lets the frame run through.
int stop_at = -1;
unsigned stop_flags = 0;
// Returning 0 makes RenderFieldScene stop and return 0 itself. Stage and flags must both match,
// because stage 1 comes up several times in a frame with shadows, told apart by its flags.
int record_stage(int stage, unsigned flags) {
    stages.emplace_back(stage, flags);
    return stage == stop_at && flags == stop_flags ? 0 : 1;
}

TEST_F(FieldScene, TheCallbackStagesComeInTheirOrder) {
    SetupFieldTargets(settings_with_glare(), map);
    dunvel::scene_services::set_render_callback(record_stage);
    stages.clear();
    stop_at = -1;
    take_draws();
    ASSERT_EQ(RenderFieldScene(map), 1);
    std::vector<int> order;
    for (const auto& s : stages) order.push_back(s.first);
    // Stage 1 appears once here since the settings have no shadow map; with one, the shadow
    // sub-passes would report it again.
    EXPECT_EQ(order, (std::vector<int>{32, 1, 5, 8, 12, 6, 14, 9, 10, 13, 11}));
    size_t blended = 0;
    for (const auto& d : take_draws()) blended += d.state->render[D3DRS_ALPHABLENDENABLE] != 0;
    EXPECT_GT(blended, 0u);

    // Stopped at stage 1: the opaque passes are drawn, the blended ones not.
    stages.clear();
    stop_at = 1;
    ASSERT_EQ(RenderFieldScene(map), 0);
    EXPECT_EQ(stages.back().first, 1);
    const auto draws = take_draws();
    EXPECT_FALSE(draws.empty());
    for (const auto& d : draws) EXPECT_EQ(d.state->render[D3DRS_ALPHABLENDENABLE], FALSE);
}

TEST_F(FieldScene, ShadowSubPassesRunOnlyInTheFramesOwnPass) {
    FieldViewSettings settings;
    settings.shadowMapDensity = 0.6f;
    SetupFieldTargets(settings, map);
    ASSERT_NE(FieldState().shadow, nullptr);
    D3DLIGHT9 sun{};
    sun.Type = D3DLIGHT_DIRECTIONAL;
    sun.Direction = {0.3f, -1.0f, 0.2f};
    device()->SetLight(0, &sun);
    device()->LightEnable(0, TRUE);
    dunvel::graphic_services::D3D_SetPerspective(0.8f, 16.0f / 9.0f, 1.0f, 100.0f);
    dunvel::graphic_services::D3D_SetViewLookAt(D3DXVECTOR3(0, 20, -25), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 1, 0));
    dunvel::scene_services::set_render_callback(record_stage);
    stop_at = -1;
    struct Case {
        uint32_t pass_flags;
        // The frame's own pass reports stage 1 three times: plain, then for the shadow depth, then
        // for the receivers. The reflection and under-water views report it once with their own
        // flag.
        std::vector<unsigned> stage_one_flags;
    } cases[] = {
        {0, {0, kPassShadowDepth, kPassShadowReceive}},
        {kPassReflection, {kPassReflection}},
        {kPassUnder, {kPassUnder}},
    };
    for (const Case& c : cases) {
        stages.clear();
        FieldState().passFlags = c.pass_flags;
        ASSERT_EQ(RenderFieldScene(map), 1);
        std::vector<unsigned> seen;
        for (const auto& s : stages) {
            if (s.first == 1) seen.push_back(s.second);
        }
        EXPECT_EQ(seen, c.stage_one_flags) << std::hex << c.pass_flags;
        // Sub-passes change the pass flags while they run, so the caller's value must be back when
        // the frame ends.
        EXPECT_EQ(FieldState().passFlags, c.pass_flags);
    }
    // Stopped inside the depth sub-pass: the frame's target and the pass flags come back.
    IDirect3DSurface9* before = nullptr;
    // GetRenderTarget adds a reference to the surface it returns, which is why both pointers are
    // released at the end of the test.
    device()->GetRenderTarget(0, &before);
    FieldState().passFlags = 0;
    stop_at = 1;
    stop_flags = kPassShadowDepth;
    stages.clear();
    ASSERT_EQ(RenderFieldScene(map), 0);
    IDirect3DSurface9* after = nullptr;
    device()->GetRenderTarget(0, &after);
    EXPECT_EQ(after, before);
    EXPECT_EQ(FieldState().passFlags, 0u);
    // The stage order test stops at stage 1 without setting stop_flags, so it relies on finding 0
    // here.
    stop_flags = 0;
    before->Release();
    after->Release();
}

}  // namespace
