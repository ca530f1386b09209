/*
 * Prepares what a 3D field frame draws with (render targets, images, shadow context, material
 * shader) and then draws the field's models in a fixed order of passes. Both halves meet in
 * FieldState(): the setup clears the feature flags that the device, the settings or a failed load
 * rule out, and the scene draws by the flags that are left, so the setup has to run first. The
 * scene goes from the clip stencil through the opaque and blended passes to the see-through
 * occluders. A scene_pass_t travels along and records what is open, so that a render callback
 * returning 0 can end the scene early.
 */
#include "field/field_scene.h"

#include "device/d3d_app.h"
#include "device/effect.h"
#include "device/shader_checks.h"
#include "device/texture.h"
#include "engine/graphic_services.h"
#include "engine/path.h"
#include "engine/scene_services.h"
#include "field/draw_pass.h"
#include "field/field_map.h"
#include "field/material_draw.h"
#include "field/material_extension.h"
#include "field/shadow_map.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>

namespace dunvel::field {

namespace {

IDirect3DDevice9* device() { return graphic_services::d3d().device; }

void set_state(D3DRENDERSTATETYPE state, DWORD value) {
    if (device()) device()->SetRenderState(state, value);
}

// The value starts at 0, so that is the result without a device or when the query fails.
DWORD get_state(D3DRENDERSTATETYPE state) {
    DWORD value = 0;
    if (device()) (void)device()->GetRenderState(state, &value);
    return value;
}

// Gives up the slot's reference and empties it through the reference t, so a second call does
// nothing. The slots filled by keep_or_make are in D3DPOOL_DEFAULT and have to be released before
// the device can be reset; the images of load_image are managed and survive that.
void release_slot(FieldTarget slot) {
    D3DTexture*& t = FieldState().targets[slot];
    if (t) t->Release();
    t = nullptr;
}

// Keeps the target of that slot when it has this size, else makes a new one.
bool keep_or_make(FieldTarget slot, UINT width, UINT height, const char* name) {
    // A reduction beyond the side leaves one texel, not a texture of the
    // default size that a side of 0 would ask for.
    width = std::max(width, 1u);
    height = std::max(height, 1u);
    D3DTexture*& t = FieldState().targets[slot];
    if (t && t->texture_width == width && t->texture_height == height) return true;
    // The old target goes before the new one is made, so the two never take video memory together.
    // It also means that a failed creation leaves the slot null and not holding a target of the
    // wrong size.
    release_slot(slot);
    D3DTexture* made = nullptr;
    if (FAILED(D3DTexture::CreateEmpty(width, height, D3DUSAGE_RENDERTARGET, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT, &made)))
        return false;
    (void)made->SetName(name);
    t = made;
    return true;
}

// An image of the field folder into an empty slot; false when it cannot be loaded.
bool load_image(FieldTarget slot, const std::string& name) {
    // A filled slot counts as loaded whatever name is asked for: another image comes in only after
    // release_slot has emptied the slot.
    D3DTexture*& t = FieldState().targets[slot];
    if (t) return true;
    D3DTexture* loaded = nullptr;
    if (FAILED(D3DTexture::CreateFromFile(MakePathA(21, name.c_str()), 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, &loaded)))
        return false;
    t = loaded;
    return true;
}

// One stencil bit, as in D15S1, is enough: raise_clip_stencil only ever raises pixels from 0 to 1,
// and the Poket draws compare with 1.
bool has_stencil(D3DFORMAT format) {
    return format == D3DFMT_D15S1 || format == D3DFMT_D24S8 || format == D3DFMT_D24X4S4;
}

// The record belongs to the field state, but its effect may be shared with other users found by
// path, so the effect is released by reference count and only the record is deleted.
void release_material_effect() {
    FieldMaterialEffect*& record = FieldState().materialEffect;
    if (!record) return;
    if (record->effect) record->effect->Release();
    delete record;
    record = nullptr;
}

// The filters of sampler stages 0 and 1.
struct filters_t {
    DWORD min[2] = {}, mag[2] = {}, anisotropy[2] = {};

    void save() {
        IDirect3DDevice9* d = device();
        for (DWORD s = 0; s < 2 && d; ++s) {
            d->GetSamplerState(s, D3DSAMP_MINFILTER, &min[s]);
            d->GetSamplerState(s, D3DSAMP_MAGFILTER, &mag[s]);
            d->GetSamplerState(s, D3DSAMP_MAXANISOTROPY, &anisotropy[s]);
        }
    }
    void restore() const {
        for (DWORD s = 0; s < 2; ++s) SetSamplerFilters(s, s, min[s], mag[s], anisotropy[s]);
    }
    // Linear at most, no anisotropy.
    void clamp() const {
        // The minimum works because the filter values ascend: point is 1, linear 2, anisotropic 3.
        // Point therefore stays point, while anisotropic becomes linear. Both stages take the
        // filters saved from stage 0; restore() gives each stage its own again.
        SetSamplerFilters(0, 1, std::min<DWORD>(min[0], D3DTEXF_LINEAR), std::min<DWORD>(mag[0], D3DTEXF_LINEAR), 0);
    }
};

// The scene pass's own state, for ending early.
struct scene_pass_t {
    void* context = nullptr;
    DWORD cull = D3DCULL_CCW;
    filters_t filters;
    ShadowMapContext* shadow = nullptr;  // while a shadow map is begun
    int sub_pass = 0;

    // The render callback; false when it asks the pass to end.
    bool stage(int n) const {
        // Without a callback every stage passes. The callback also gets the pass flags, which tell
        // it whether a shadow sub-pass is running when the same stage number comes more than once
        // in a scene.
        const scene_services::render_callback_t callback = scene_services::render_callback();
        return !callback || callback(n, FieldState().passFlags) != 0;
    }

    // Ends what an early end leaves open: the shadow sub-pass and map.
    int stop() {
        FieldRenderState& state = FieldState();
        // The sub-pass has to end before the map that contains it. blended_passes nulls the
        // pointer once it has ended the map itself, so a later stop does not end it twice.
        if (shadow) {
            if (sub_pass == 1) (void)EndShadowDepthPass(shadow);
            if (sub_pass == 2) (void)EndShadowReceivePass(shadow);
            (void)EndShadowMap(shadow);
        }
        state.passFlags &= ~(kPassShadowDepth | kPassShadowReceive);
        filters.restore();
        return 0;
    }
};

void draw_pass(int pass, uint32_t mask, void* context) { (void)DrawModelsPass(pass, kAllOrders, mask, context); }
void draw_sorted(int pass, uint32_t mask, void* context) {
    (void)DrawModelsSorted(true, pass, kAllOrders, mask, context);
}
// A highest order of -1 means that the pass holds nothing to draw.
bool pass_used(int pass) { return GetPassMaxOrder(pass) != -1; }

void blend(DWORD src, DWORD dest) {
    set_state(D3DRS_SRCBLEND, src);
    set_state(D3DRS_DESTBLEND, dest);
}

}  // namespace

// The smallest power of two from 256 up that is not below the smaller side: 1920 × 1080 gives
// 2048, 1024 × 768 gives 1024, 640 × 480 gives 512. The limit of 1 << 30 keeps the doubling from
// overflowing an int.
int FieldTargetSide(UINT width, UINT height) {
    const UINT smaller = std::min(width, height);
    int side = 256;
    while (static_cast<UINT>(side) < smaller && side < (1 << 30)) side *= 2;
    return side;
}

// Can be called again for the same field: targets of the right size, loaded images and a shadow
// context of the same side are kept, and what is no longer wanted is released. It only clears
// feature flags and never sets one, so a feature dropped here stays off until the flags are filled
// anew elsewhere.
void SetupFieldTargets(const FieldViewSettings& settings, CFieldMap* map) {
    FieldRenderState& state = FieldState();
    const graphic_services::settings_t& options = graphic_services::settings();
    D3DApp* app = D3DApp::instance();
    // 1. Field images load reduced.
    const UINT d = FieldTextureDivisor();
    D3D_TextureDivisor = d;
    // 2. The side of the targets.
    const UINT width = graphic_services::d3d().back_buffer_width, height = graphic_services::d3d().back_buffer_height;
    const int side = FieldTargetSide(width, height);
    const bool side_changed = side != state.targetSide;
    state.targetSide = side;
    const UINT s = static_cast<UINT>(side);
    // 3. What the device cannot do.
    uint32_t& f = state.featureFlags;
    // Both masks clear bits 5, 8, 11 and 26; a device without pixel shader 2 also loses bits 28
    // and 29.
    if (!IsPixelShader2Enabled()) f &= 0xCBFFF6DFu;
    if (!IsVertexShader2Enabled()) f &= 0xFBFFF6DFu;
    if (!app || !has_stencil(app->present_parameters.AutoDepthStencilFormat)) f &= ~(kMatPoket | kMatClip);

    const bool bump = options.bump_enable != 0;
    const int level = std::clamp(options.reflect_level, 0, 3);
    // Levels 1, 2 and 3 give 1, 2 and 4; level 0 gives 0, which is not used, since both users ask
    // for level 1 or more. For a side of 1024, level 2 and divisor 1, the reflection gets 2 × 256
    // = 512 texels a side and the under-water view 2 × 512 = 1024.
    const UINT scale = level >= 1 ? 1u << (level - 1) : 0u;
    // 4. The reflection.
    if (bump && level >= 1 && (f & kMatReflect)) {
        if ((f & kFeatureSky) && !settings.skyImage.empty() && !load_image(kSkyImage, settings.skyImage))
            f &= ~kFeatureSky;
        const UINT reflect = scale * (s / 4) / d;
        if (!keep_or_make(kReflectTarget, reflect, reflect, "REFLECT")) f &= ~kMatReflect;
    }
    // Tested after the attempt above, so a reflection target that could not be made also frees the
    // sky image, which serves only the reflection.
    if (!bump || level == 0 || !(f & kMatReflect)) {
        release_slot(kSkyImage);
        release_slot(kReflectTarget);
    }
    // 5. The view below the water.
    if (bump && level >= 1 && (f & kFeatureUnder)) {
        const UINT under = scale * (s / 2) / d;
        if (!keep_or_make(kUnderTarget, under, under, "UNDER")) f &= ~kFeatureUnder;
    } else {
        release_slot(kUnderTarget);
    }
    // 6. Glare.
    if (settings.glareRays != 0 && settings.glareSteps != 0 && options.glare_enable) {
        // The scene copy has the back buffer's full size and ignores the divisor, unlike the two
        // blurred targets. For a side of 1024 and divisor 2 those get 64 and 128 texels a side.
        const bool scene = keep_or_make(kSceneTarget, width, height, "SCENE");
        const UINT glare = std::max((s / 8) / d, 1u);
        const bool made = scene && keep_or_make(kGlareTarget, glare, glare, "GLARE") &&
                          keep_or_make(kGlareSumTarget, 2 * glare, 2 * glare, "GLARE SUM");
        // One missing target drops the whole effect; the release below then frees those that were
        // made.
        if (!made) f &= ~kFeatureGlare;
    }
    if (settings.glareRays == 0 || settings.glareSteps == 0) f &= ~kFeatureGlare;
    if (!options.glare_enable || !(f & kFeatureGlare)) {
        release_slot(kSceneTarget);
        release_slot(kGlareTarget);
        release_slot(kGlareSumTarget);
    }
    // 7. The background image.
    if ((f & kFeatureBackground) && !settings.bgImage.empty() && !load_image(kBackgroundImage, settings.bgImage))
        f &= ~kFeatureBackground;
    // 8. Shadows.
    constexpr uint32_t shadow_bits = kFeatureShadowCast | kFeatureShadowReceive;
    // A density of 0 turns shadows off for this field, and the release further down then also
    // frees a context left from before.
    if (settings.shadowMapDensity == 0.0f) f &= ~shadow_bits;
    if (options.shadow_enable && (f & shadow_bits)) {
        // The shadow targets are s / d texels a side, so a new side calls for a new context. If
        // the allocation fails, the pointer stays null and RenderFieldScene draws without shadows.
        if (!state.shadow || side_changed) {
            if (state.shadow) ReleaseShadowMapContext(state.shadow);
            state.shadow = new (std::nothrow) ShadowMapContext();
            ShadowMapContext* made = state.shadow;
            if (made && (FAILED(D3DEffect::CreateFromFile(MakePathA(12, "ShadowMap"), &made->effect)) ||
                         FAILED(CreateShadowTargets(made, s / d, s / d)))) {
                f &= ~shadow_bits;
                ReleaseShadowMapContext(made);
                state.shadow = nullptr;
            } else if (made) {
                // The box starts inside out, with its minimum at the largest float, so that any
                // point can replace both corners. Without a map or model it stays that way.
                D3DXVECTOR3 box[2] = {D3DXVECTOR3(FLT_MAX, FLT_MAX, FLT_MAX),
                                      D3DXVECTOR3(-FLT_MAX, -FLT_MAX, -FLT_MAX)};
                if (map && map->model) map->model->VisitSubsets(ShadowSceneBounds, box);
                made->sceneMin = box[0];
                made->sceneMax = box[1];
            }
        }
        if (state.shadow) {
            // Written on every call, so changed settings reach a kept context without rebuilding
            // it.
            state.shadow->density = settings.shadowMapDensity;
            state.shadow->bias = settings.shadowMapBias;
        }
    }
    if ((!options.shadow_enable || !(f & shadow_bits)) && state.shadow) {
        ReleaseShadowMapContext(state.shadow);
        state.shadow = nullptr;
    }
    // The divisor is global and would also shrink textures loaded later by others. Nothing between
    // its setting and this line returns, so it is put back on every path.
    D3D_TextureDivisor = 1;
    // 9. The material shader.
    if (((bump && (f & kMatNormalMap)) || state.shadow) && !state.materialEffect) {
        auto* record = new (std::nothrow) FieldMaterialEffect();
        if (record) {
            const char* path = MakePathA(12, "NormalMap");
            if (D3DEffect* shared = D3DEffect::Find(path)) {
                // The record releases its effect when it goes, so a shared one needs a reference
                // of its own here.
                shared->AddRef();
                record->effect = shared;
            } else if (FAILED(D3DEffect::CreateFromFile(path, &record->effect))) {
                record->effect = nullptr;
            }
        }
        // Shadows may still be on without the shader, so the code that follows tests
        // materialEffect before using it.
        if (!record || !record->effect) {
            f &= ~kMatNormalMap;
            delete record;
        } else {
            state.materialEffect = record;
        }
    }
    // Normal maps and shadows share this shader, so it goes only when neither needs it.
    if (!state.shadow && (!bump || !(f & kMatNormalMap))) {
        release_material_effect();
        return;
    }
    // 10. The projection the shader draws with.
    if (state.materialEffect && state.materialEffect->effect && state.materialEffect->effect->effect && device()) {
        D3DXMATRIX projection;
        // The projection is read from the device at this moment, so the camera's projection has to
        // be set before this function runs.
        device()->GetTransform(D3DTS_PROJECTION, &projection);
        (void)state.materialEffect->effect->effect->SetMatrix("mP", &projection);
    }
}

namespace {

// The clip regions raise the stencil where they cover the screen.
void raise_clip_stencil(scene_pass_t& pass, void* context) {
    const DWORD shade = get_state(D3DRS_SHADEMODE), z = get_state(D3DRS_ZENABLE),
                z_write = get_state(D3DRS_ZWRITEENABLE);
    set_state(D3DRS_SHADEMODE, 1);  // flat
    set_state(D3DRS_ZENABLE, FALSE);
    set_state(D3DRS_ZWRITEENABLE, FALSE);
    // Only pixels still at 0 pass and rise to 1; where a second region overlaps, the test fails
    // and the value is kept, so every covered pixel ends at exactly 1. The stencil is not cleared
    // here and has to be 0 when the scene begins. With the depth test off, a region counts
    // whatever lies in front of it, and it writes no depth that would hide models behind it.
    set_state(D3DRS_STENCILENABLE, TRUE);
    set_state(D3DRS_STENCILREF, 0);
    set_state(D3DRS_STENCILMASK, 0xFFFFFFFFu);
    set_state(D3DRS_STENCILWRITEMASK, 0xFFFFFFFFu);
    set_state(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    set_state(D3DRS_STENCILPASS, D3DSTENCILOP_INCR);
    set_state(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
    set_state(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
    pass.filters.clamp();
    blend(D3DBLEND_ZERO, D3DBLEND_ONE);
    draw_pass(1, kMatClip, context);
    pass.filters.restore();
    set_state(D3DRS_SHADEMODE, shade);
    set_state(D3DRS_ZENABLE, z);
    set_state(D3DRS_ZWRITEENABLE, z_write);
    set_state(D3DRS_STENCILENABLE, FALSE);
}

// One of the opaque passes: 0 the plain one; with shadows also 1, the shadow
// map's depth, and 2, the shadows received, with the frame's shadow map.
// False when the callback ended it.
bool opaque_pass(scene_pass_t& pass, int s, ShadowMapContext* shadow, void* context) {
    FieldRenderState& state = FieldState();
    // Used without a null test: RenderFieldScene returns before this when there is no device.
    IDirect3DDevice9* d = device();
    const uint32_t f = state.featureFlags;
    d->SetRenderState(D3DRS_CULLMODE, pass.cull);
    set_state(D3DRS_ALPHABLENDENABLE, FALSE);
    set_state(D3DRS_ALPHATESTENABLE, FALSE);
    blend(D3DBLEND_ONE, D3DBLEND_ZERO);
    pass.sub_pass = s;
    if (s == 1) {
        // The filters stay clamped from here through the receiving sub-pass. That is why the clamp
        // and restore pairs below run only in sub-pass 0: a restore in the others would bring the
        // full filters back too early.
        pass.filters.clamp();
        (void)RenderShadowMap(shadow);
        pass.shadow = shadow;
        (void)BeginShadowDepthPass(shadow);
        state.passFlags |= kPassShadowDepth;
    } else if (s == 2) {
        (void)BeginShadowReceivePass(shadow);
        state.passFlags |= kPassShadowReceive;
    }
    // Poket materials: only inside the clip regions.
    if (f & kMatPoket) {
        // The stencil marks where the clip regions cover the screen, which says nothing about the
        // shadow map's own view, so the depth sub-pass draws these materials without it.
        if (s == 1) {
            draw_pass(1, kMatPoket, context);
        } else {
            set_state(D3DRS_STENCILENABLE, TRUE);
            set_state(D3DRS_STENCILREF, 1);
            set_state(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
            set_state(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
            if (s == 2) {
                draw_pass(1, kMatPoket, context);
            } else {
                set_state(D3DRS_ALPHABLENDENABLE, TRUE);
                blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
                draw_pass(1, kMatPoket, context);
                set_state(D3DRS_ALPHABLENDENABLE, FALSE);
                blend(D3DBLEND_ONE, D3DBLEND_ZERO);
            }
            set_state(D3DRS_STENCILENABLE, FALSE);
        }
    }
    draw_pass(1, 9, context);
    set_state(D3DRS_CULLMODE, D3DCULL_NONE);
    set_state(D3DRS_ALPHATESTENABLE, TRUE);
    if (pass_used(4)) {
        if (s == 0) pass.filters.clamp();
        draw_pass(4, 9, context);
        if (s == 0) pass.filters.restore();
    }
    // With the alpha test on, only the texels that pass it are drawn here; blended_passes draws
    // the others of this pass later with the test reversed.
    draw_pass(7, 9, context);
    d->SetRenderState(D3DRS_CULLMODE, pass.cull);
    // Called once in each sub-pass, so three times with shadows. Shadow depth or receiving may
    // still be open here, and sub_pass tells stop() which one to end.
    if (!pass.stage(1)) return false;
    // The shadow sub-passes keep the blend factors that are set once they have begun; only the
    // plain one chooses its own.
    if (s == 0) blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    set_state(D3DRS_ALPHABLENDENABLE, TRUE);
    set_state(D3DRS_ALPHATESTENABLE, FALSE);
    draw_sorted(2, 9, context);
    set_state(D3DRS_CULLMODE, D3DCULL_NONE);
    if (pass_used(3)) {
        set_state(D3DRS_ALPHATESTENABLE, TRUE);
        if (s == 0) pass.filters.clamp();
        draw_pass(3, 9, context);
        if (s == 0) pass.filters.restore();
        set_state(D3DRS_ALPHATESTENABLE, FALSE);
    }
    // The see-through occluders are drawn in colour only at the end of the scene, but their depth
    // has to be in the shadow map now, or they would cast no shadow on what sub-pass 2 draws.
    if (s == 1 && (f & kMatTrans)) {
        d->SetRenderState(D3DRS_CULLMODE, pass.cull);
        set_state(D3DRS_ALPHATESTENABLE, TRUE);
        draw_sorted(9, kMatTrans, context);
        set_state(D3DRS_ALPHATESTENABLE, FALSE);
    }
    if (s == 1) {
        state.passFlags &= ~kPassShadowDepth;
        (void)EndShadowDepthPass(shadow);
    } else if (s == 2) {
        state.passFlags &= ~kPassShadowReceive;
        (void)EndShadowReceivePass(shadow);
    }
    return true;
}

// The blended passes, after the opaque ones; `shadow` is the map the opaque
// passes began, or null. False when the callback ended them.
bool blended_passes(scene_pass_t& pass, ShadowMapContext* shadow, void* context) {
    if (shadow) {
        (void)EndShadowMap(shadow);
        pass.shadow = nullptr;
        // Sub-pass 0 leaves exactly this state behind; after the shadow sub-passes it has to be
        // set again for pass 5.
        set_state(D3DRS_CULLMODE, D3DCULL_NONE);
        set_state(D3DRS_ALPHABLENDENABLE, TRUE);
        set_state(D3DRS_ALPHATESTENABLE, FALSE);
        blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    }
    draw_pass(5, 9, context);
    if (!pass.stage(5)) return false;
    pass.filters.clamp();
    set_state(D3DRS_CULLMODE, D3DCULL_NONE);
    blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    // From here to the end of the scene nothing writes depth: blended surfaces are still hidden by
    // opaque ones but do not hide each other. RenderFieldScene turns the writes on again when it
    // next starts.
    set_state(D3DRS_ZWRITEENABLE, FALSE);
    draw_sorted(8, 9, context);
    set_state(D3DRS_CULLMODE, D3DCULL_NONE);
    if (!pass.stage(8)) return false;

    const DWORD fog = get_state(D3DRS_FOGENABLE), specular = get_state(D3DRS_SPECULARENABLE),
                lighting = get_state(D3DRS_LIGHTING);
    auto unlit = [&] {
        set_state(D3DRS_FOGENABLE, FALSE);
        set_state(D3DRS_SPECULARENABLE, FALSE);
        set_state(D3DRS_LIGHTING, FALSE);
    };
    // Also has to run before each early return between a change and its undoing, since stop() puts
    // back only the filters and the shadow state.
    auto lit_again = [&] {
        set_state(D3DRS_FOGENABLE, fog);
        set_state(D3DRS_SPECULARENABLE, specular);
        set_state(D3DRS_LIGHTING, lighting);
    };
    set_state(D3DRS_SPECULARENABLE, FALSE);
    set_state(D3DRS_LIGHTING, FALSE);
    // Additive: the source times its alpha is added to the target, so this pass can only brighten.
    // Fog stays as it was for pass 12, while passes 13 and 14 turn it off.
    blend(D3DBLEND_SRCALPHA, D3DBLEND_ONE);
    draw_pass(12, 9, context);
    if (!pass.stage(12)) {
        lit_again();
        return false;
    }
    lit_again();
    set_state(D3DRS_CULLMODE, D3DCULL_NONE);
    set_state(D3DRS_ZWRITEENABLE, FALSE);
    // Multiplies the target by the source colour: white changes nothing, and half grey turns a
    // channel of 200 into about 100.
    blend(D3DBLEND_ZERO, D3DBLEND_SRCCOLOR);
    if (pass_used(6)) draw_pass(6, 9, context);
    if (!pass.stage(6)) return false;
    unlit();
    // Multiplies the target by one minus the source colour: black changes nothing, and a source of
    // 0.25 turns 200 into 150. Fog is mixed into the source before blending, so leaving it on
    // would make far surfaces darken the scene by the fog colour.
    blend(D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR);
    draw_pass(14, 9, context);
    if (!pass.stage(14)) {
        lit_again();
        return false;
    }
    lit_again();
    set_state(D3DRS_CULLMODE, D3DCULL_NONE);
    blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    set_state(D3DRS_ZWRITEENABLE, FALSE);
    // Only the opaque part of pass 9; its kMatTrans part waits for see_through_occluders, after
    // all the other passes.
    draw_sorted(9, kMatOpaque, context);
    set_state(D3DRS_CULLMODE, D3DCULL_NONE);
    if (!pass.stage(9)) return false;
    if (pass_used(7)) {
        set_state(D3DRS_ALPHATESTENABLE, TRUE);
        // Takes the texels of pass 7 that the opaque passes rejected, now blended. With a
        // reference of 128, a texel of alpha 200 was drawn there and one of alpha 100 is drawn
        // here. The function is put back to GREATEREQUAL, which the other alpha-tested passes rely
        // on.
        set_state(D3DRS_ALPHAFUNC, D3DCMP_LESS);
        draw_pass(7, 9, context);
        set_state(D3DRS_ALPHATESTENABLE, FALSE);
        set_state(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    }
    draw_sorted(10, 9, context);
    set_state(D3DRS_CULLMODE, D3DCULL_NONE);
    if (!pass.stage(10)) return false;
    unlit();
    blend(D3DBLEND_SRCALPHA, D3DBLEND_ONE);
    draw_pass(13, 9, context);
    if (!pass.stage(13)) {
        lit_again();
        return false;
    }
    lit_again();
    blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    draw_sorted(11, 9, context);
    set_state(D3DRS_CULLMODE, D3DCULL_NONE);
    if (!pass.stage(11)) return false;
    return true;
}

// The see-through occluders, and with shadows their shadows.
void see_through_occluders(scene_pass_t& pass, ShadowMapContext* shadow, bool shadows, void* context) {
    FieldRenderState& state = FieldState();
    IDirect3DDevice9* d = device();
    // Run 0 blends the occluders into the scene; run 1 draws the same ones again to receive
    // shadows. blended_passes has already ended the shadow map, so run 1 begins and ends it once
    // more, without another depth sub-pass.
    for (int run = 0; run < (shadows ? 2 : 1); ++run) {
        if (run == 1) {
            (void)RenderShadowMap(shadow);
            pass.shadow = shadow;
            pass.sub_pass = 2;
            (void)BeginShadowReceivePass(shadow);
            state.passFlags |= kPassShadowReceive;
        }
        d->SetRenderState(D3DRS_CULLMODE, pass.cull);
        if (run == 0) blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
        draw_sorted(9, kMatTrans, context);
        set_state(D3DRS_ALPHATESTENABLE, FALSE);
        if (run == 1) {
            state.passFlags &= ~kPassShadowReceive;
            (void)EndShadowReceivePass(shadow);
            (void)EndShadowMap(shadow);
            pass.shadow = nullptr;
            pass.sub_pass = 0;
        }
    }
}

}  // namespace

// Returns 1 when the scene was drawn to its end, and also when there is no device; 0 when the
// callback ended it early.
int RenderFieldScene(void* context) {
    FieldRenderState& state = FieldState();
    IDirect3DDevice9* d = device();
    if (!d) return 1;
    scene_pass_t pass;
    pass.context = context;
    const uint32_t f = state.featureFlags;
    // Phase 1.
    pass.cull = (state.passFlags & kPassReflection) ? D3DCULL_CW : D3DCULL_CCW;
    d->SetRenderState(D3DRS_CULLMODE, pass.cull);
    // Has to come before the first stage: stop() restores the filters, and without this it would
    // write the zeros they start with.
    pass.filters.save();
    if (!pass.stage(32)) return pass.stop();
    set_state(D3DRS_ZWRITEENABLE, TRUE);
    set_state(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    set_state(D3DRS_ALPHABLENDENABLE, FALSE);
    set_state(D3DRS_ALPHATESTENABLE, FALSE);

    // Phase 2.
    if (f & kMatClip) raise_clip_stencil(pass, context);

    // Phase 3: shadows only in the frame's own pass.
    ShadowMapContext* shadow = state.shadow;
    const bool shadows = shadow && (f & (kFeatureShadowCast | kFeatureShadowReceive)) &&
                         !(state.passFlags & (kPassReflection | kPassUnder));
    // Light 0 is copied into the shadow context for each scene, so it has to be set on the device
    // before this call.
    if (shadows) {
        BOOL on = FALSE;
        (void)d->GetLightEnable(0, &on);
        (void)d->GetLight(0, &shadow->light);
    }

    // Phase 4: the opaque passes, once or three times.
    for (int s = 0; s < (shadows ? 3 : 1); ++s)
        if (!opaque_pass(pass, s, shadow, context)) return pass.stop();
    // No sub-pass is open any more, so a stop during the blended passes must not try to end one.
    pass.sub_pass = 0;

    // Phase 5.
    if (!blended_passes(pass, shadows ? shadow : nullptr, context)) return pass.stop();
    if (f & kMatTrans) see_through_occluders(pass, shadow, shadows, context);
    pass.filters.restore();
    return 1;
}

}  // namespace dunvel::field
