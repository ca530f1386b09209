/*
 * Advances the effects of the shared table once a frame and draws them pass by pass.
 * UpdateAllEffects publishes the frame's dt in g_frame_step, and step_effect derives an effect's
 * own dt from it, minding layer, start delay, first run and deletion. DrawEffectPass refreshes the
 * view record and stores the pass and draw mask in globals, which draw_effect compares with each
 * entry. Drawing depends on an earlier update: an effect that has not run once is skipped.
 */
#include "effect/effect_step.h"

#include "effect/effect_camera.h"
#include "effect/effect_light.h"
#include "effect/effect_resource.h"
#include "effect/effect_sound.h"

#include "engine/graphic_services.h"
#include "engine/render_state.h"
#include "engine/scene_services.h"

#include <cmath>
#include <cstring>

namespace {

// Nonzero only inside UpdateAllEffects, so an update_effect call made at another time runs Update
// with dt 0.
double g_frame_step = 0.0;
int32_t g_current_pass = 0;
uint32_t g_current_draw_mask = 0;

IDirect3DDevice9* device() { return dunvel::graphic_services::d3d().device; }

CEffect* entry(size_t index) {
    const std::vector<CEffect*>& entries = GetEffectTable().entries;
    return index < entries.size() ? entries[index] : nullptr;
}

// Passes 2 and 5 also draw the pass 3 effects, so they count as empty only when pass 3 has none
// either.
bool pass_is_empty(int32_t pass) {
    const EffectTable& table = GetEffectTable();
    if (pass == 2 || pass == 5) {
        if (EffectPassCount(pass) == 0 && EffectPassCount(3) == 0) return true;
    } else if (EffectPassCount(pass) == 0) {
        return true;
    }
    return table.entries.empty() || table.entries.size() == table.free_slots.size();
}

// draw_effect matches an effect's pass against g_current_pass, so drawing another pass's effects
// means changing that global and putting it back. The second walks read the table size anew.
void draw_pass(int32_t pass) {
    using dunvel::graphic::render_state_guard;
    using dunvel::graphic::texture_stage_state_guard;
    const int32_t count = static_cast<int32_t>(GetEffectTable().entries.size());
    switch (pass) {
        case 0: {
            render_state_guard ref(D3DRS_ALPHAREF, 8);
            render_state_guard func(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
            render_state_guard test(D3DRS_ALPHATESTENABLE, TRUE);
            render_state_guard blend(D3DRS_ALPHABLENDENABLE, TRUE);
            render_state_guard src(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
            render_state_guard dest(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
            DrawAllEffects(count);
            break;
        }
        case 1:
            DrawAllEffects(count);
            DrawAllEffects(static_cast<int32_t>(GetEffectTable().entries.size()));
            break;
        case 2:
            DrawAllEffects(count);
            g_current_pass = 3;
            DrawAllEffects(static_cast<int32_t>(GetEffectTable().entries.size()));
            g_current_pass = 2;
            break;
        case 4:
        case 5: {
            {
                // The guard's block ends before the second walk, so the doubled colour applies to
                // the first alone. Pass 4 effects are then drawn again without it; for pass 5 the
                // second walk draws pass 3 instead.
                texture_stage_state_guard colour(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
                DrawAllEffects(count);
            }
            if (pass == 5) g_current_pass = 3;
            DrawAllEffects(static_cast<int32_t>(GetEffectTable().entries.size()));
            g_current_pass = pass;
            break;
        }
        case 7: {
            render_state_guard specular(D3DRS_SPECULARENABLE, FALSE);
            render_state_guard fog(D3DRS_FOGENABLE, FALSE);
            render_state_guard lighting(D3DRS_LIGHTING, FALSE);
            DrawAllEffects(count);
            break;
        }
        default:
            DrawAllEffects(count);
            break;
    }
}

void step_camera_animation(double dt) {
    EffectCameraAnim& anim = GetEffectCameraAnim();
    // A duration of 0 means no animation is running; Apply is still called. The end is judged on
    // the eased t, so an easing has to reach 1 for the animation to stop.
    if (anim.duration != 0.0) {
        anim.elapsed += dt;
        double t = anim.elapsed / anim.duration;
        if (anim.easing) t = anim.easing(t);
        anim.Interpolate(anim.current, t);
        if (t >= 1.0) anim.duration = 0.0;
    }
    anim.Apply();
}

// The framework as the scene sees it.
class effect_scene_t final : public dunvel::scene_services::effects_i {
public:
    // The leading :: picks the free function; without it the method would call itself.
    void RefreshEffectView() override { ::RefreshEffectView(); }
    void ApplyEffectLights() override { efEffect::ApplyEffectLights(); }
    void UpdateAllEffects() override { ::UpdateAllEffects(dunvel::scene_services::effect_state().frame_step); }
    void DrawEffectPass(int pass, uint32_t mask) override { ::DrawEffectPass(pass, mask); }
};

}  // namespace

// ---- globals ----

double EffectFrameStep() { return g_frame_step; }
uint32_t ActiveLayerMask() { return dunvel::scene_services::effect_state().update_mask; }
void SetActiveLayerMask(uint32_t mask) { dunvel::scene_services::effect_state().update_mask = mask; }
int32_t CurrentEffectPass() { return g_current_pass; }
uint32_t CurrentDrawMask() { return g_current_draw_mask; }

EffectView& GetEffectView() {
    static EffectView view;
    return view;
}

bool EffectViewValid() {
    const uint8_t* flags = dunvel::scene_services::effect_state().frame_flags;
    return flags[0] != 0 || flags[1] != 0;
}

void SetEffectViewValid(bool valid) {
    uint8_t* flags = dunvel::scene_services::effect_state().frame_flags;
    flags[0] = valid ? 1 : 0;
    flags[1] = 0;
}

// ---- the frame step ----

namespace {

// One effect's step with the shared values looked up once by the caller.
inline bool step_effect(CEffect* effect, dunvel::scene_services::effect_state_t& state, int32_t& current_percent) {
    if (!effect) return false;
    // An effect on an inactive layer gets dt 0, but once its delay is over it is still updated.
    double dt = (effect->layer_mask & state.update_mask) ? g_frame_step : 0.0;
    // A negative elapsed is the remaining delay. From -0.05 with steps of 0.03 it goes to -0.02,
    // then to 0.01, which is set back to 0 so that the effect starts at 0 whatever the frame
    // length.
    if (effect->elapsed < 0.0) {
        effect->elapsed += dt;
        if (effect->elapsed < 0.0) return true;
        effect->elapsed = 0.0;
    }
    if (!(effect->flags & CEffect::flag_ran_once)) dt = 0.0;

    // Effects created inside Update take over these shared values, so they are set just before the
    // call and the percent is put back after it.
    const int32_t saved_percent = current_percent;
    if (effect->layer_mask & 2u) state.layer_flag = 1;
    current_percent = effect->volume_percent;

    effect->elapsed += dt;
    const bool alive = effect->Update(dt);
    if (alive) {
        effect->flags |= CEffect::flag_ran_once;
    } else if (effect->flags & CEffect::flag_keep) {
        // A kept effect leaves the table but is not deleted here. Without that flag the object is
        // gone when this returns false, so a caller must not touch the pointer again.
        effect->Unregister();
        effect->flags |= CEffect::flag_ran_once;
    } else {
        delete effect;
    }
    state.layer_flag = 0;
    current_percent = saved_percent;
    return alive;
}

}  // namespace

bool update_effect(CEffect* effect) {
    return step_effect(effect, dunvel::scene_services::effect_state(), CurrentVolumePercent());
}

bool UpdateAllEffects(double dt) {
    step_camera_animation(dt);
    g_frame_step = dt;
    // Effects append to the table while it is walked: index it afresh each time.
    std::vector<CEffect*>& entries = GetEffectTable().entries;
    const EffectTextureStepHold textures;  // pieces of one step share a name's texture
    // The count is fixed before the walk, so an effect appended during it waits for the next
    // frame; the second loop test covers a table that shrank meanwhile.
    const size_t count = entries.size();
    for (size_t i = 0; i < count && i < entries.size(); ++i)
        static_cast<void>(update_effect(entries[i]));  // a finished effect is gone already
    if (g_frame_step != 0.0) CountDownRecentSounds(dt);
    g_frame_step = 0.0;
    return true;
}

// ---- drawing ----

void draw_effect(CEffect* effect) {
    if (!effect) return;
    if (effect->elapsed >= 0.0 && (effect->draw_mask & g_current_draw_mask) && effect->pass == g_current_pass &&
        (effect->flags & CEffect::flag_ran_once))
        effect->Draw();
}

void DrawAllEffects(int32_t count) {
    for (int32_t i = 0; i < count; ++i) draw_effect(entry(static_cast<size_t>(i)));
}

bool DrawEffectPass(int32_t pass, uint32_t draw_mask) {
    if (pass_is_empty(pass)) return true;
    RefreshEffectView();
    {
        dunvel::graphic::world_transform_guard world;
        g_current_pass = pass;
        g_current_draw_mask = draw_mask;
        draw_pass(pass);
    }
    if (EffectViewValid()) SetEffectViewValid(false);
    return true;
}

void ReleaseAllEffects() {
    // A destructor may start an effect (the large spells leave a field fade),
    // which can take a slot the walk has passed: walk again until a walk
    // deletes nothing, so that none is cleared from the table undeleted. A
    // few walks bound effects that always leave another behind.
    for (int walk = 0; walk < 8; ++walk) {
        bool deleted = false;
        for (size_t i = 0; i < GetEffectTable().entries.size(); ++i) {
            if (CEffect* effect = entry(i)) {
                delete effect;
                deleted = true;
            }
        }
        if (!deleted) break;
    }
    // The effects go first because their destructors may still release textures, as a bolt's does;
    // the shared resources and remembered names follow.
    ClearEffectTable();
    GetEffectResources().Release();
    ForgetEffectFileFacts();
    RecentSoundNames().clear();
    ForgetEffectSoundPaths();
    CurrentVolumePercent() = 100;
    GetEffectCameraAnim().Reset();
}

// ---- the effect view ----

void CaptureFogState() { CaptureFogState(GetEffectView().fog); }

void ComputeEffectViewBasis() {
    EffectView& v = GetEffectView();
    const D3DApplication& app = dunvel::graphic_services::d3d();
    // Eye and target must differ, as pitch and direction divide by their distance. Pitch is
    // positive looking down: d = (0, -1, 1) gives yaw 0 and pitch asin(0.707), about 0.785.
    const D3DXVECTOR3 d(app.at.x - app.eye.x, app.at.y - app.eye.y, app.at.z - app.eye.z);
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    v.yaw = std::atan2(d.x, d.z);
    v.pitch = std::asin(-d.y / length);
    v.roll = 0.0f;
    v.direction = D3DXVECTOR3(d.x / length, d.y / length, d.z / length);
    const D3DXVECTOR3& u = app.up;
    const D3DXVECTOR3& n = v.direction;
    v.right = D3DXVECTOR3(u.y * n.z - u.z * n.y, u.z * n.x - u.x * n.z, u.x * n.y - u.y * n.x);
    v.distance = length;
    v.view_projection = D3DXMATRIX(app.view) * D3DXMATRIX(app.projection);
    const D3DXMATRIX& p = app.projection;
    // half_width must already be set, as RefreshEffectView does. With _11 = 1.5, _34 = 1, the
    // other terms 0 and a half width of 320 this gives 480 pixels; dividing by a point's w gives
    // the scale at its depth.
    v.pixel_scale = (p._11 + p._21 + p._31 / p._34 + p._41) / (p._14 + p._24 + 1.0f + p._44) * v.half_width;
}

void RefreshEffectView() {
    CaptureFogState();
    EffectView& v = GetEffectView();
    D3DVIEWPORT9 viewport{};
    if (IDirect3DDevice9* d = device()) static_cast<void>(d->GetViewport(&viewport));  // a failed read leaves zeros
    v.half_width = static_cast<float>(viewport.Width) / 2.0f;
    v.half_height = static_cast<float>(viewport.Height) / 2.0f;
    // The offsets let a projected x of -1 .. 1 become pixels as (x + x_offset) × half_width. A
    // viewport at X 100, 800 wide, gives 1.25, so x = -1 lands on 0.25 × 400 = 100, its left edge.
    v.x_offset = static_cast<float>(viewport.X) / v.half_width + 1.0f;
    v.y_offset = static_cast<float>(viewport.Y) / v.half_height + 1.0f;
    ComputeEffectViewBasis();
    SetEffectViewValid(true);
}

D3DCOLOR FogFactorColor(const FogRecord& fog, float w, D3DCOLOR colour) {
    float f;
    switch (fog.mode) {
        case D3DFOG_EXP: f = std::exp(-(w * fog.density)); break;
        case D3DFOG_EXP2: {
            const float a = w * fog.density;
            f = std::exp(-(a * a));
            break;
        }
        // In linear mode density holds the fog start. With start 10, end 110 and w 60 the factor
        // is 0.5, stored as alpha 127.
        case D3DFOG_LINEAR: f = (fog.end - w) / (fog.end - fog.density); break;
        default: return colour;
    }
    // A fog with start equal to end gives 0/0 at the end itself: no light gets through there.
    if (std::isnan(f)) f = 0.0f;
    f = std::fmin(std::fmax(f, 0.0f), 1.0f);
    return (colour & 0x00FFFFFFu) | (static_cast<DWORD>(f * 255.0f) << 24);
}

void DisableEffectLight(EffectLight& light) {
    if (light.index == -1) return;
    if (IDirect3DDevice9* d = device()) d->LightEnable(static_cast<DWORD>(light.index), FALSE);
    light.index = -1;
}

void RegisterEffectScene() {
    // Static, so that the pointer handed over stays valid after this returns.
    static effect_scene_t scene;
    dunvel::scene_services::set_effects(&scene);
}
