/*
 * Runs single materials of a small test map through their draw callbacks and checks the recorded
 * draws: how many there are, the device states they used and the shader technique chosen. Other
 * tests call the helpers for lights, fog, animation frames, occluder fading and texture scrolling
 * directly and compare their results with worked numbers. The inputs are mostly shared state,
 * namely the pass flags and targets in FieldState, the flags of a material's record and the
 * device's render states. A test therefore sets these before it draws, and puts them back where a
 * later case would be disturbed.
 */
#include "field/material_draw.h"

#include "device/effect.h"
#include "device/texture.h"
#include "engine/graphic_services.h"
#include "engine/render_state.h"
#include "field/field_scene.h"
#include "field/field_fixture.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

namespace material_draw_test {

using namespace dunvel::field;

class Materials : public dunvel::testing_support::field_fixture {
protected:
    void TearDown() override {
        // The pass flags sit in shared state and make materials skip draws, so a pass chosen by
        // one test must not reach the next.
        FieldState().passFlags = 0;
        field_fixture::TearDown();
    }
    // Draws the material through its draw callback; the draws it made.
    std::vector<platform::d3d9::draw_record_t> draw(const char* name) {
        D3DMesh* c = nullptr;
        SSubsetDraw* r = record(name, &c);
        EXPECT_NE(r, nullptr) << name;
        // EXPECT does not stop the function, so an unknown name has to return here before the
        // record is used.
        if (!r) return {};
        // Empties the log first, so that the returned list holds only the draws of this callback.
        take_draws();
        r->draw(map->model, nullptr, c, r, map);
        return take_draws();
    }
    // Reads the state stored with the draw and not the device's present one, because the callback
    // may have put its states back by the time it returns.
    static DWORD state(const platform::d3d9::draw_record_t& draw, D3DRENDERSTATETYPE s) {
        return draw.state->render[s];
    }
};

TEST_F(Materials, MaterialsSkipThePassesTheyDoNotBelongTo) {
    struct Case {
        const char* name;
        // Added to the record's own flags for this one case.
        uint32_t extra_flags;
        uint32_t pass_flags;
        size_t draws;
    } cases[] = {
        {"water", 0, 0, 1},
        {"water", 0, kPassReflection, 0},                  // water never reflects itself
        {"water", 0, kPassUnder, 0},
        {"normal", kMatReflectCasterOff, kPassReflection, 0},
        {"normal", kMatReflectCasterOff, 0, 1},
        {"normal", kMatReflectCasterOn, 0, 0},             // only seen in the reflection
        {"normal", kMatReflectCasterOn, kPassReflection, 1},
        {"normal", 0, kPassShadowDepth, 1},                // a caster
        {"glow", 0, kPassShadowDepth, 1},
    };
    FieldViewSettings settings;
    settings.shadowMapDensity = 0.6f;
    SetupFieldTargets(settings, map);  // the shadow context draws the sub-passes
    ASSERT_NE(FieldState().shadow, nullptr);
    for (const Case& c : cases) {
        SSubsetDraw* r = record(c.name);
        const uint32_t saved = r->flags;
        // The same "normal" record serves several cases. Without putting the saved flags back, the
        // caster-off flag of one case would still be set when a later one adds caster-on.
        r->flags |= c.extra_flags;
        FieldState().passFlags = c.pass_flags;
        EXPECT_EQ(draw(c.name).size(), c.draws) << c.name << " in pass flags " << std::hex << c.pass_flags;
        r->flags = saved;
    }
    // Non-casters are left out of the depth sub-pass, non-receivers out of the receiving one.
    record("glow")->flags &= ~(kMatCaster | kMatReceiver);
    FieldState().passFlags = kPassShadowDepth;
    EXPECT_TRUE(draw("glow").empty());
    FieldState().passFlags = kPassShadowReceive;
    EXPECT_TRUE(draw("glow").empty());
}

TEST_F(Materials, LightsBeyondTheLimitOrOffArePackedAsNoLight) {
    IDirect3DDevice9* d = device();
    D3DLIGHT9 sun{};
    sun.Type = D3DLIGHT_DIRECTIONAL;
    sun.Diffuse = {0.5f, 0.5f, 0.5f, 1.0f};
    sun.Direction = {0.0f, 0.0f, 2.0f};
    D3DLIGHT9 lamp{};
    lamp.Type = D3DLIGHT_POINT;
    lamp.Position = {1.0f, 2.0f, 3.0f};
    lamp.Range = 50.0f;
    lamp.Attenuation1 = 0.5f;
    // Lights 0, 2 and 3 are suns and light 1 is the lamp; light 2 stays disabled. With the limit
    // of 3 set below, light 3 is enabled but lies beyond the last usable index, 2.
    for (DWORD i = 0; i < 4; ++i) {
        d->SetLight(i, i == 1 ? &lamp : &sun);
        d->LightEnable(i, i != 2);
    }
    app().caps.MaxActiveLights = 3;
    D3DXMATRIX world;
    D3DXMatrixRotationY(&world, 1.5707964f);  // x -> -z, z -> x
    // The shift moves the lamp's position but must not affect a direction.
    world._41 = 10.0f;
    SLightObject lights[8];
    PackFieldLights(world, true, lights);
    EXPECT_EQ(lights[0].type, D3DLIGHT_DIRECTIONAL);
    // The inverse turn takes world z to mesh -x, so (0, 0, 2) becomes (-2, 0, 0) and then has
    // length 1.
    EXPECT_NEAR(lights[0].direction[0], -1.0f, 1e-5f);  // into mesh space, normalised
    EXPECT_NEAR(lights[0].direction[2], 0.0f, 1e-5f);
    EXPECT_EQ(lights[0].theta, 1.0f);
    EXPECT_EQ(lights[0].phi, 0.0f);
    EXPECT_EQ(lights[1].type, D3DLIGHT_POINT);
    // Taking off the shift turns (1, 2, 3) into (-9, 2, 3). Turned back, world z goes to mesh -x
    // and world x to mesh z, which gives (-3, 2, -9).
    EXPECT_NEAR(lights[1].position[0], -3.0f, 1e-5f);
    EXPECT_NEAR(lights[1].position[2], -9.0f, 1e-5f);
    // The lamp's Range of 50 is not carried over as it is; the packed value is 1.
    EXPECT_EQ(lights[1].range, 1.0f);
    EXPECT_EQ(lights[1].attenuation[1], 0.5f);
    EXPECT_EQ(lights[2].type, kLightOff);  // switched off
    EXPECT_EQ(lights[3].type, kLightOff);  // at the limit
    EXPECT_EQ(lights[3].diffuse[0], 0.0f);
    // The array has eight entries whatever the device's limit, so the ones without a light must be
    // written too and not left uninitialised.
    for (int i = 4; i < 8; ++i) EXPECT_EQ(lights[i].type, kLightOff);

    // Unlit: whole diffuse, no specular or ambient, the directional light's
    // share carried by phi.
    PackFieldLights(world, false, lights);
    // The sun's diffuse was 0.5, so the 1 shows that the light's own colour is replaced. Theta and
    // phi swap their values compared with the lit case.
    EXPECT_EQ(lights[0].diffuse[0], 1.0f);
    EXPECT_EQ(lights[0].theta, 0.0f);
    EXPECT_EQ(lights[0].phi, 1.0f);
    // Pins the layout at compile time: a field added or resized before phi stops the build.
    static_assert(offsetof(SLightObject, phi) == 100);
}

TEST_F(Materials, TheFogParameterFollowsTheFogStates) {
    // Direct3D takes the fog distances as floats whose bits travel in a DWORD. A plain conversion
    // would pass the whole number 10 instead of the bits of 10.0f.
    auto bits = [](float f) {
        DWORD d;
        std::memcpy(&d, &f, 4);
        return d;
    };
    device()->SetRenderState(D3DRS_FOGSTART, bits(10.0f));
    device()->SetRenderState(D3DRS_FOGEND, bits(110.0f));
    device()->SetRenderState(D3DRS_FOGENABLE, FALSE);
    // The distances are already set here, so the zeros come from the disabled fog alone.
    EXPECT_EQ(FogParameter(), D3DXVECTOR4(0, 0, 0, 0));
    device()->SetRenderState(D3DRS_FOGENABLE, TRUE);
    const D3DXVECTOR4 fog = FogParameter();
    // x is end / (end - start) = 110 / 100 and y is -1 / (end - start) = -1 / 100. Thus x + y *
    // distance gives 1 at distance 10 and 0 at distance 110.
    EXPECT_FLOAT_EQ(fog.x, 1.1f);
    EXPECT_FLOAT_EQ(fog.y, -0.01f);
    EXPECT_EQ(fog.z, 0.0f);
    EXPECT_EQ(fog.w, 0.0f);
}

// The expected frames fit a speed that is the length of a whole cycle: the fraction of time /
// speed, times the frame count, rounded down. For time 5.5 and speed 4 that is 0.375 * 3 = 1.125,
// so frame 1; at time 4 the cycle starts over with frame 0. A negative speed, an infinite or NaN
// time and an empty list also give 0.
TEST_F(Materials, AnimationFramesOfAnyTimeAndSpeed) {
    struct Case {
        size_t frames;
        double time;
        float speed;
        uint32_t frame;
    } cases[] = {
        {3, 0.0, 4.0f, 0},  {3, 2.0, 4.0f, 1},  {3, 4.0, 4.0f, 0},   {3, 5.5, 4.0f, 1},
        {3, 1.0, 0.0f, 0},  // no speed: the first frame, not a division by zero
        {3, 1.0, -2.0f, 0}, {3, std::numeric_limits<double>::infinity(), 4.0f, 0},
        {3, std::nan(""), 4.0f, 0}, {0, 1.0, 1.0f, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AnimeFrameIndex(c.frames, c.time, c.speed), c.frame) << c.time << " / " << c.speed;
    }
}

TEST_F(Materials, AnOccluderFadesToItsLowestOpacityAndBack) {
    D3DMesh* c = nullptr;
    SSubsetDraw* r = record("glass", &c);
    ASSERT_NE(r, nullptr);
    auto* x = dynamic_cast<SFieldMaterialExtend*>(r->extend.get());
    ASSERT_NE(x, nullptr);
    // The glass tile lies at y 0.6 over (3..7, -6..-2).
    const float lo[3] = {3, 0.5f, -6}, hi[3] = {7, 0.7f, -2};
    // The box is written by hand, and the identity world matrix below lets the same numbers hold
    // in world space, where the eye and the look-at point are given.
    std::memcpy(x->boundsMin, lo, sizeof lo);
    std::memcpy(x->boundsMax, hi, sizeof hi);
    x->transMinAlpha = 0.4f;
    x->alphaScale = 1.0f;
    // As an opaque material that fades: it moves into the see-through pass.
    x->savedPass = r->pass = 1;
    const int saved_pass = 1;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    dunvel::graphic::set_world_transform(identity);

    // Reads the alpha that the fade wrote into the mesh, taken from the first vertex of the
    // subset. A D3DCOLOR lies in memory as blue, green, red, alpha, hence the 3 added to the
    // element's offset.
    auto alpha_of_vertex = [&] {
        void* data = nullptr;
        EXPECT_EQ(c->MeshData.pMesh->LockVertexBuffer(D3DLOCK_READONLY, &data), S_OK);
        const int at = FindVertexElementOffset(c->MeshData.pMesh, D3DDECLUSAGE_COLOR, 0);
        const uint8_t a = static_cast<uint8_t*>(data)[size_t{r->vertexIndices[0]} * c->MeshData.pMesh->GetNumBytesPerVertex() + at + 3];
        c->MeshData.pMesh->UnlockVertexBuffer();
        return a;
    };
    // Looking down through the tile at a point under it: (1 - 0.4) / 2 = 0.3 s down.
    dunvel::graphic_services::D3D_SetViewLookAt(D3DXVECTOR3(5, 10, -4), D3DXVECTOR3(5, -1, -4), D3DXVECTOR3(0, 0, 1));
    // Each call passes 0.1 s, a third of the 0.3 s fade, so alpha falls by 0.6 / 3 = 0.2. The
    // fourth call repeats 0.4 to show that the fade stops at the minimum.
    const float down[] = {0.8f, 0.6f, 0.4f, 0.4f};
    for (float expected : down) {
        FadeOccluder(map->model, nullptr, c, r, map, 0.1);
        EXPECT_NEAR(x->currentAlpha, expected, 1e-5f);
        // The move to pass 9 is expected from the first step on, since the material is partly
        // transparent as soon as alpha drops below 1.
        EXPECT_EQ(r->pass, 9);
    }
    EXPECT_EQ(alpha_of_vertex(), static_cast<uint8_t>(0.4f * 255.0f));
    // Looking elsewhere: back in the same time, then in its own pass again.
    dunvel::graphic_services::D3D_SetViewLookAt(D3DXVECTOR3(-5, 10, -4), D3DXVECTOR3(-5, -1, -4), D3DXVECTOR3(0, 0, 1));
    const float up[] = {0.6f, 0.8f, 1.0f};
    for (float expected : up) {
        FadeOccluder(map->model, nullptr, c, r, map, 0.1);
        EXPECT_NEAR(x->currentAlpha, expected, 1e-5f);
    }
    // Checked after the last step, when alpha is back at 1 and the pass kept in savedPass applies
    // again.
    EXPECT_EQ(r->pass, saved_pass);
    EXPECT_EQ(alpha_of_vertex(), 255);
    // A fade target of its own takes the place of the look-at point.
    FieldState().focusPoint = D3DXVECTOR3(5, -1, -4);
    // The camera now looks up, away from the tile, so only the line from the eye to the focus
    // point crosses it. One step from 1 to 0.8 proves that this line was used.
    dunvel::graphic_services::D3D_SetViewLookAt(D3DXVECTOR3(5, 10, -4), D3DXVECTOR3(5, 20, -4), D3DXVECTOR3(0, 0, 1));
    FadeOccluder(map->model, nullptr, c, r, map, 0.1);
    EXPECT_NEAR(x->currentAlpha, 0.8f, 1e-5f);
}

TEST_F(Materials, DepthAndCullSettingsOfTheMaterial) {
    SSubsetDraw* r = record("glass");
    auto* x = dynamic_cast<SFieldMaterialExtend*>(r->extend.get());
    // Known states that differ from those the "only" case needs, so the checks after the draw can
    // tell whether the callback restored them.
    device()->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device()->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device()->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device()->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device()->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);

    // "only": depth alone, no colour.
    x->zWrite = 2;
    x->cull = D3DCULL_NONE;
    auto draws = draw("glass");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(state(draws[0], D3DRS_ZWRITEENABLE), TRUE);
    // Source times zero plus target times one leaves the colour in the target as it was, while
    // depth is still written.
    EXPECT_EQ(state(draws[0], D3DRS_SRCBLEND), DWORD{D3DBLEND_ZERO});
    EXPECT_EQ(state(draws[0], D3DRS_DESTBLEND), DWORD{D3DBLEND_ONE});
    DWORD after = 0;
    device()->GetRenderState(D3DRS_SRCBLEND, &after);
    EXPECT_EQ(after, DWORD{D3DBLEND_SRCALPHA});
    device()->GetRenderState(D3DRS_ZWRITEENABLE, &after);
    EXPECT_EQ(after, FALSE);

    struct Case {
        int32_t cull;
        bool mirrored;
        bool reflection;
        // The modes in the order of the draws; two entries mean that the material is drawn twice.
        // The order counts for a see-through surface, whose far side has to be in the target
        // before the near side is blended over it.
        std::vector<DWORD> modes;
    } cases[] = {
        {D3DCULL_CW, false, false, {D3DCULL_CW}},
        {D3DCULL_CW, true, false, {D3DCULL_CCW}},  // mirrored "cw" draws counter-clockwise
        {12, false, false, {D3DCULL_CW, D3DCULL_CCW}},
        {13, false, false, {D3DCULL_CCW, D3DCULL_CW}},
        {13, false, true, {D3DCULL_CW, D3DCULL_CCW}},  // the reflection swaps front and back
        {13, true, true, {D3DCULL_CCW, D3DCULL_CW}},   // both swaps cancel
        {kNotGiven, false, false, {D3DCULL_CW, D3DCULL_CCW}},  // pass 9: far side first
    };
    x->zWrite = kNotGiven;
    for (const Case& c : cases) {
        x->cull = c.cull;
        constexpr uint8_t mirrored = dunvel::field::CModel::kMirrored;
        // Sets or clears the mirror bit in each case, because the model is shared by the whole
        // table and would otherwise keep the bit from the case before.
        map->model->flags = static_cast<uint8_t>(c.mirrored ? map->model->flags | mirrored : map->model->flags & ~mirrored);
        FieldState().passFlags = c.reflection ? kPassReflection : 0;
        draws = draw("glass");
        ASSERT_EQ(draws.size(), c.modes.size()) << c.cull;
        for (size_t i = 0; i < draws.size(); ++i) EXPECT_EQ(state(draws[i], D3DRS_CULLMODE), c.modes[i]) << c.cull;
        device()->GetRenderState(D3DRS_CULLMODE, &after);
        // The callback must leave the mode set at the top of the test, however many modes it went
        // through.
        EXPECT_EQ(after, DWORD{D3DCULL_CCW});
    }
}

TEST_F(Materials, ASecondLayerStaysForItsSecondFrame) {
    D3DMesh* c = nullptr;
    SSubsetDraw* r = record("multi", &c);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(c->second_textures[static_cast<size_t>(r->subset)], nullptr);
    // One draw would not do: a second layer that the first draw released or dropped from the
    // container would only be missed on the next frame.
    for (int frame = 0; frame < 2; ++frame) {
        const auto draws = draw("multi");
        ASSERT_EQ(draws.size(), 1u) << frame;
        EXPECT_NE(draws[0].state->textures[1], nullptr) << "frame " << frame;
        EXPECT_EQ(draws[0].state->stage[1][D3DTSS_COLOROP], DWORD{D3DTOP_MODULATE});
    }
    // The layer is gone from the device afterwards.
    IDirect3DBaseTexture9* left = nullptr;
    // GetTexture adds a reference to a texture it returns; the expected null leaves nothing to
    // release.
    device()->GetTexture(1, &left);
    EXPECT_EQ(left, nullptr);
}

// The technique each kind of material draws with, with the shader on.
TEST_F(Materials, TechniquesFollowTheMaterialFlags) {
    FieldViewSettings settings;
    // Density 0 keeps shadows out of this test, which looks only at the choice of technique.
    settings.shadowMapDensity = 0.0f;
    SetupFieldTargets(settings, map);
    FieldMaterialEffect* effect = FieldState().materialEffect;
    ASSERT_NE(effect, nullptr);
    ASSERT_NE(FieldState().targets[kReflectTarget], nullptr);
    ASSERT_NE(FieldState().targets[kUnderTarget], nullptr);
    struct Case {
        const char* name;
        int technique;
    } cases[] = {
        {"normal", 2}, {"parallax", 3}, {"reflect", 4},  // by its cube
        {"water", 5},  {"under", 6},    {"waterunder", 7}, {"scroll2", 1}, {"multi", 0},
    };
    for (const Case& c : cases) {
        // No case expects -1, so a draw that never picks a technique cannot pass on the value left
        // by the case before.
        effect->technique = -1;
        EXPECT_EQ(draw(c.name).size(), 1u) << c.name;
        EXPECT_EQ(effect->technique, c.technique) << c.name;
        EXPECT_EQ(D3DEffect::Current(), nullptr) << c.name;  // ended after the draw
    }
    // Without the "REFLECT" target the reflecting water is plain water over
    // its under-water view.
    FieldState().targets[kReflectTarget]->Release();
    // The slot is cleared along with the release, so the draw finds no target instead of a
    // dangling pointer. "waterunder" then falls from technique 7 to 6, the one "under" uses.
    FieldState().targets[kReflectTarget] = nullptr;
    draw("waterunder");
    EXPECT_EQ(effect->technique, 6);
    // The reflection pass draws without the shader.
    effect->technique = -1;
    FieldState().passFlags = kPassReflection;
    draw("normal");
    // Still the -1 set above, so the draw did not choose a technique.
    EXPECT_EQ(effect->technique, -1);
    // A normal map that cannot be loaded turns the flag off for good.
    FieldState().passFlags = 0;
    D3DMesh* container = nullptr;
    SSubsetDraw* r = record("parallax", &container);
    auto* x = dynamic_cast<SFieldMaterialExtend*>(r->extend.get());
    // The subset's loaded texture has to go first; with the slot empty, the draw must load the map
    // by its name, and that name does not exist.
    container->second_textures[static_cast<size_t>(r->subset)]->Release();
    container->second_textures[static_cast<size_t>(r->subset)] = nullptr;
    x->normalMap = "missing_n.png";
    draw("parallax");
    EXPECT_EQ(r->flags & kMatNormalMap, 0u);
    // With the flag gone the material drops from technique 3 to 0.
    EXPECT_EQ(effect->technique, 0);
}

// A plain TEST without the fixture, as the matrix is computed from the arguments alone. The shift
// is offset times time with the whole part cut off: 0.25 * 5 = 1.25 leaves 0.25, and -0.5 * 5 =
// -2.5 leaves -0.5, so the sign is kept and the result is not wrapped into 0..1.
TEST(ScrollMatrix, LayersScrollByTheFractionOfTheirOffset) {
    const D3DXMATRIX first = SetScrollMatrix(0, D3DXVECTOR2(0.25f, -0.5f), false, 5.0f);
    EXPECT_FLOAT_EQ(first._31, 0.25f);  // 1.25
    EXPECT_FLOAT_EQ(first._32, -0.5f);  // -2.5
    EXPECT_EQ(first._11, 1.0f);
    const D3DXMATRIX second = SetScrollMatrix(1, D3DXVECTOR2(0.1f, 0.0f), false, 3.0f);
    // Layer 1 is also scaled and turned, by 0.06283185 radians or 3.6 degrees. Its scales are 0.6
    // and 0.5 here; with the animated flag the first one becomes 0.98, as the last check shows.
    EXPECT_NEAR(second._11, 0.6f * std::cos(0.06283185f), 1e-6f);
    EXPECT_NEAR(second._22, 0.5f * std::cos(0.06283185f), 1e-6f);
    EXPECT_NEAR(second._31, 0.3f, 1e-6f);
    const D3DXMATRIX animated = SetScrollMatrix(1, D3DXVECTOR2(0.0f, 0.0f), true, 3.0f);
    EXPECT_NEAR(animated._11, 0.98f * std::cos(0.06283185f), 1e-6f);
}

}  // namespace
