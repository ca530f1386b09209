/*
 * Runs the screen fade, the field fade timer and the point lights of effects, each timed by its
 * elapsed value and not by the step passed to Update. A CLight joins a shared list when built and
 * leaves it when destroyed; its Update turns the fade level into range and attenuation, and
 * ApplyEffectLights copies the listed lights to the device. CAutoLight waits out a light's on time
 * and then starts its fade-out.
 */
#include "effect/effect_light.h"

#include "device/d3d_app.h"
#include "device/d3d_helpers.h"
#include "effect/tracks.h"
#include "engine/graphic_services.h"
#include "engine/render_state.h"

#include <algorithm>
#include <cfloat>

namespace efEffect {
namespace {

IDirect3DDevice9* device() { return dunvel::graphic_services::d3d().device; }

std::vector<CLight*>& light_list() {
    // Never destroyed: what is released at exit still leaves it.
    static auto* const lights = new std::vector<CLight*>;
    return *lights;
}

constexpr float kPiSquared = 9.869605f;
constexpr float kTwoPi = 6.2831855f;

void SetDark(D3DLIGHT9& light) {
    light.Range = 0.0f;
    light.Attenuation0 = light.Attenuation1 = light.Attenuation2 = FLT_MAX;
}

// Sets the light at its index and enables it; false when either fails.
bool SetAt(IDirect3DDevice9* d, const D3DLIGHT9& light, DWORD index) {
    return SUCCEEDED(d->SetLight(index, &light)) && SUCCEEDED(d->LightEnable(index, TRUE));
}

bool IndexFree(IDirect3DDevice9* d, DWORD index) {
    BOOL on = FALSE;
    const HRESULT hr = d->GetLightEnable(index, &on);
    // D3DERR_INVALIDCALL is the answer for an index where no light was ever set, so it counts as
    // free; after another failure the index counts as taken.
    if (hr == D3DERR_INVALIDCALL) return true;
    return SUCCEEDED(hr) && !on;
}

}  // namespace

// ---- screen fade ----

CScreenFade::CScreenFade(D3DCOLOR colour, double duration, double fade_in_end, double fade_out_start)
    : CSkillEffect(8), duration(duration), colour(colour), alpha(static_cast<int>(colour >> 24)) {
    alpha_track.callback = TrackFadeInOut;
    alpha_track.ease = EaseLinear;
    alpha_track.a[0] = static_cast<float>(fade_in_end);
    alpha_track.b[0] = static_cast<float>(fade_out_start);
}

CScreenFade* CScreenFade::Create(D3DCOLOR colour, double duration, double fade_in_end, double fade_out_start) {
    return new CScreenFade(colour, duration, fade_in_end, fade_out_start);
}

bool CScreenFade::Update(double) { return elapsed < duration; }

D3DCOLOR CScreenFade::FillColour() const {
    const float one = 1.0f;
    float factor = 1.0f;
    static_cast<void>(alpha_track.callback(&factor, &one, elapsed, duration, alpha_track.ease, alpha_track.a,
                                           alpha_track.b));  // the envelope always answers true
    // An alpha of 200 at factor 0.5 becomes 100; the clamp keeps an out-of-range product from
    // wrapping when it is shifted into the top byte.
    const int a = std::clamp(static_cast<int>(static_cast<float>(alpha) * factor), 0, 255);
    return (colour & 0x00FFFFFFu) | (static_cast<D3DCOLOR>(a) << 24);
}

bool CScreenFade::Draw() {
    using namespace dunvel::graphic;
    const texture_stage_state_guard colour_op(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    const render_state_guard source(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    const render_state_guard destination(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    const render_state_guard depth(D3DRS_ZENABLE, D3DZB_FALSE);
    const render_state_guard depth_write(D3DRS_ZWRITEENABLE, FALSE);
    static_cast<void>(D3D_ColorFill(nullptr, FillColour()));  // a lost fill only misses one frame's tint
    return true;
}

// ---- field fade ----

CFieldFade::CFieldFade(double duration, float end_level, double wait)
    : CSkillEffect(kPassNone), wait(wait), duration(duration), end_level(end_level) {}

CFieldFade* CFieldFade::Create(double duration, float end_level, double wait) {
    if (duration == 0.0 && wait == 0.0) return nullptr;
    return new CFieldFade(duration, end_level, wait);
}

bool CFieldFade::Update(double) {
    if (elapsed < wait) return true;
    // Returning here keeps the division below away from 0. With wait 1 and duration 2, the effect
    // lives until elapsed reaches 3.
    if (duration == 0.0) return false;
    return std::min(1.0, (elapsed - wait) / duration) < 1.0;
}

// ---- lights ----

CLight::CLight(const D3DXVECTOR3& position, const D3DCOLORVALUE& colour, float radius, double fade_in)
    : CSkillEffect(kPassNone), radius(radius), fade_in(fade_in) {
    D3DLIGHT9& l = device_light.light;
    l = D3DLIGHT9{};
    l.Type = D3DLIGHT_POINT;
    l.Falloff = 1.0f;
    l.Attenuation0 = l.Attenuation1 = l.Attenuation2 = FLT_MAX;
    l.Position = position;
    l.Diffuse = l.Specular = l.Ambient = colour;
    // The light is on the list at once, but range 0 and the huge attenuation keep it dark until an
    // Update raises its level.
    light_list().push_back(this);
}

CLight::~CLight() {
    auto& lights = light_list();
    // ApplyEffectLights follows the raw pointers in this list, so a destroyed light must not stay
    // on it.
    lights.erase(std::remove(lights.begin(), lights.end(), this), lights.end());
    DisableEffectLight(device_light);
}

bool CLight::Update(double) {
    level = 0.0f;
    if (fade_out != 0.0) {
        if (fade_out < elapsed) return !dying;
        level = static_cast<float>(1.0 - std::min(1.0, elapsed / fade_out));
    } else {
        if (fade_in == 0.0) return true;
        level = static_cast<float>(std::min(1.0, elapsed / fade_in));
    }
    // The level changes the light's reach while its colour stays fixed. At r = 2 the range is
    // about 19.7 and Attenuation1 about 1.57; r = 0 would divide by zero, so it takes the dark
    // branch.
    const float r = ease(level) * radius;
    D3DLIGHT9& l = device_light.light;
    if (r != 0.0f) {
        l.Attenuation0 = 1.0f;
        l.Range = r * kPiSquared;
        l.Attenuation1 = kTwoPi / (r * r);
        l.Attenuation2 = l.Attenuation1 * attenuation2_factor;
    } else {
        SetDark(l);
    }
    return true;
}

CAutoLight::CAutoLight(CLight* light, double on_time, double fade_out)
    : CSkillEffect(kPassNone), light(light), on_time(on_time), fade_out(fade_out) {}

bool CAutoLight::Update(double) {
    if (on_time > elapsed) return true;
    light->fade_out = fade_out;
    light->dying = true;
    // Starts the fade-out at the point that matches the current level, so there is no jump: level
    // 0.75 with fade_out 2 gives elapsed 0.5, from which CLight::Update computes 0.75 again. The
    // pointer relies on that Update returning false only once dying is set.
    light->elapsed = (1.0 - light->level) * fade_out;
    return false;
}

CAutoLight* CreateAutoLight(const D3DXVECTOR3& position, float r, float g, float b, float a, float radius,
                            double fade_in, double hold, double fade_out) {
    auto* light = new CLight(position, D3DCOLORVALUE{r, g, b, a}, radius, fade_in);
    // With fade_in 0.5 and hold 2 the fade-out starts at 2.5 seconds.
    return new CAutoLight(light, fade_in + hold, fade_out);
}

const std::vector<CLight*>& EffectLights() { return light_list(); }

void ApplyEffectLights() {
    IDirect3DDevice9* d = device();
    if (!d) return;
    const D3DApp* app = D3DApp::instance();
    const DWORD limit = app ? app->caps.MaxActiveLights : 0;
    for (CLight* light : light_list()) {
        EffectLight& l = light->device_light;
        if (l.index != -1) {
            // A light keeps its index between calls; when the device refuses it, the index is
            // dropped and the next call searches again.
            if (!SetAt(d, l.light, static_cast<DWORD>(l.index))) l.index = -1;
            continue;
        }
        // The search starts at 1, so index 0 is not handed out here. SetAt enables the index it
        // takes, so the next light in this pass finds it occupied; a light that gets no index
        // stays at -1 and is tried again on the next call.
        for (DWORD i = 1; i < limit; ++i) {
            if (!IndexFree(d, i)) continue;
            if (SetAt(d, l.light, i)) l.index = static_cast<int32_t>(i);
            break;
        }
    }
}

}  // namespace efEffect
