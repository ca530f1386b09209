// Screen fade, field fade and effect lights: the fade's alpha curve and the
// device states it leaves, the field fade's life, light levels and ranges,
// and how effect lights share the device's light indices.
#include "skill_harness.h"

#include "effect/effect_light.h"

#include <cfloat>

namespace effecttest {
namespace {

using EffectLights = skill_harness;
using efEffect::CLight;

// A failed query reads as 0, since v keeps its starting value.
DWORD state(IDirect3DDevice9* d, D3DRENDERSTATETYPE s) {
    DWORD v = 0;
    d->GetRenderState(s, &v);
    return v;
}

// A failed query counts as off, so an index the device rejects never passes for a lit one.
bool enabled(IDirect3DDevice9* d, DWORD index) {
    BOOL on = FALSE;
    return SUCCEEDED(d->GetLightEnable(index, &on)) && on;
}

// The two fractions scale the 1.5 s life: 0.333 × 1.5 = 0.4995 and 0.666 × 1.5 = 0.999. The colour
// is therefore already full at 0.5 and still full at 0.999, and only the alpha byte moves.
TEST_F(EffectLights, AScreenFadeRisesHoldsFallsAndRestoresTheDevice) {
    auto* fade = efEffect::CScreenFade::Create(0xFF102030u, 1.5, 0.333, 0.666);
    EXPECT_EQ(fade->pass, 8);
    const struct {
        double t;
        D3DCOLOR colour;
    } rows[] = {{0.0, 0x00102030u}, {0.5, 0xFF102030u}, {0.999, 0xFF102030u}, {1.5, 0x00102030u}};
    for (const auto& row : rows) {
        fade->elapsed = row.t;
        EXPECT_EQ(fade->FillColour(), row.colour) << row.t;
    }
    IDirect3DDevice9* d = device();
    // Known values go in before the draw, so a state that Draw left changed shows up in the
    // comparisons after it.
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    fade->elapsed = 0.7;
    EXPECT_TRUE(fade->Draw());
    EXPECT_EQ(state(d, D3DRS_ZENABLE), static_cast<DWORD>(D3DZB_TRUE));
    EXPECT_EQ(state(d, D3DRS_ZWRITEENABLE), static_cast<DWORD>(TRUE));
    EXPECT_EQ(state(d, D3DRS_SRCBLEND), static_cast<DWORD>(D3DBLEND_ONE));
    EXPECT_EQ(state(d, D3DRS_DESTBLEND), static_cast<DWORD>(D3DBLEND_ZERO));

    // The hand-set times above would otherwise count towards the life. The very first step adds no
    // time, so 90 steps make 89/60 s and two more make 91/60 = 1.517 s, past the end at 1.5.
    fade->elapsed = 0.0;
    run(60, 90);  // 1.483 s
    EXPECT_EQ(effect_count(), 1);
    run(60, 2);
    EXPECT_EQ(effect_count(), 0);
}

TEST_F(EffectLights, AFieldFadeIsATimerOfWaitAndDuration) {
    // With neither a wait nor a duration there is nothing to time: no fade is made and none is
    // registered.
    EXPECT_EQ(efEffect::CFieldFade::Create(0.0, 1.0f, 0.0), nullptr);
    EXPECT_EQ(effect_count(), 0);
    // The wait of 1.0 and the duration of 0.5 add up to a life of 1.5 s: 149 steps of 0.01 s leave
    // it alive, two more end it.
    auto* fade = efEffect::CFieldFade::Create(1.0, 0.0f, 0.5);
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->pass, 16);
    // The 0.0f passed in is not the level the fade starts from.
    EXPECT_EQ(fade->start_level, 1.0f);
    run(100, 149);
    EXPECT_EQ(effect_count(), 1);
    run(100, 2);
    EXPECT_EQ(effect_count(), 0);
    // Waiting alone, then ending at once.
    ASSERT_NE(efEffect::CFieldFade::Create(0.0, 1.0f, 0.2), nullptr);
    run(100, 20);
    EXPECT_EQ(effect_count(), 1);
    run(100, 2);
    EXPECT_EQ(effect_count(), 0);
}

TEST_F(EffectLights, AnAutoLightFadesInHoldsAndDimsAway) {
    efEffect::CreateAutoLight(D3DXVECTOR3(1, 2, 3), 0.5f, 0.25f, 1.0f, 1.0f, 2.0f, 0.05, 0.3, 0.2);
    ASSERT_EQ(efEffect::EffectLights().size(), 1u);
    CLight* light = efEffect::EffectLights()[0];
    EXPECT_EQ(light->device_light.light.Type, D3DLIGHT_POINT);
    EXPECT_EQ(light->device_light.light.Diffuse.b, 1.0f);
    EXPECT_EQ(light->device_light.light.Range, 0.0f);
    // An index of -1 means the light holds no device light yet; ApplyEffectLights hands the
    // indices out.
    EXPECT_EQ(light->device_light.index, -1);
    run(100, 3);  // 0.02 s
    // 0.02 s of a 0.05 s fade-in gives 0.4. The effective radius is then 0.4 × 2.0 = 0.8, from
    // which both the range (0.8 × π²) and the linear attenuation (2π / 0.8²) follow.
    EXPECT_NEAR(light->level, 0.4f, 1e-4f);
    EXPECT_NEAR(light->device_light.light.Range, 0.8f * 9.869605f, 1e-4f);
    EXPECT_NEAR(light->device_light.light.Attenuation1, 6.2831855f / 0.64f, 1e-3f);
    EXPECT_EQ(light->device_light.light.Attenuation0, 1.0f);
    run(100, 3);  // 0.05 s
    EXPECT_EQ(light->level, 1.0f);
    run(100, 29);  // 0.34 s: still held
    EXPECT_EQ(light->level, 1.0f);
    // The count covers the light and a second effect, which is gone once the hold ends at 0.05 +
    // 0.3 = 0.35 s.
    EXPECT_EQ(effect_count(), 2);
    run(100, 11);  // 0.45 s: halfway down
    EXPECT_EQ(effect_count(), 1);
    EXPECT_NEAR(light->level, 0.5f, 0.1f);
    run(100, 11);  // 0.56 s
    EXPECT_TRUE(efEffect::EffectLights().empty());
    EXPECT_EQ(effect_count(), 0);
}

TEST_F(EffectLights, ALightWithoutFadeInStaysDarkUntilItsFadeOut) {
    auto* light = new CLight(D3DXVECTOR3(0, 0, 0), D3DCOLORVALUE{1, 1, 1, 1}, 3.0f, 0.0);
    run(60, 10);
    EXPECT_EQ(light->device_light.light.Range, 0.0f);
    // At level 0 the radius is 0 too, and the attenuation is the largest finite float rather than
    // a division by zero.
    EXPECT_EQ(light->device_light.light.Attenuation1, FLT_MAX);
    light->fade_out = 1.0;
    // One more step of 1/60 s gives 1 - 0.517 = 0.483, which is inside the tolerance of 0.02.
    light->elapsed = 0.5;
    run(60, 1);
    EXPECT_NEAR(light->level, 0.5f, 0.02f);
    EXPECT_GT(light->device_light.light.Range, 0.0f);
    // Not dying: past its fade-out it stays, keeping its last settings.
    run(60, 40);
    EXPECT_EQ(effect_count(), 1);
}

// Four active lights mean indices 0 to 3. Index 0 is left alone and 2 is already on, so three
// effect lights compete for 1 and 3, in order of creation.
TEST_F(EffectLights, LightsShareTheFreeIndicesAboveZero) {
    IDirect3DDevice9* d = device();
    app().caps.MaxActiveLights = 4;
    d->LightEnable(2, TRUE);  // held by the scene
    CLight* lights[3];
    for (CLight*& l : lights) l = new CLight(D3DXVECTOR3(0, 0, 0), D3DCOLORVALUE{1, 1, 1, 1}, 3.0f, 0.1);
    run(60, 5);
    efEffect::ApplyEffectLights();
    EXPECT_EQ(lights[0]->device_light.index, 1);
    EXPECT_EQ(lights[1]->device_light.index, 3);
    EXPECT_EQ(lights[2]->device_light.index, -1);
    EXPECT_FALSE(enabled(d, 0));
    D3DLIGHT9 set{};
    ASSERT_TRUE(SUCCEEDED(d->GetLight(3, &set)));
    EXPECT_EQ(set.Range, lights[1]->device_light.light.Range);

    // A deleted light switches its index off; the waiting one takes it.
    delete lights[0];
    EXPECT_FALSE(enabled(d, 1));
    efEffect::ApplyEffectLights();
    EXPECT_EQ(lights[2]->device_light.index, 1);
    EXPECT_TRUE(enabled(d, 1));
    EXPECT_TRUE(enabled(d, 2));
    EXPECT_EQ(efEffect::EffectLights().size(), 2u);
}

}  // namespace
}  // namespace effecttest
