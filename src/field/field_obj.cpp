/*
 * Loads a field's meshes, steps them together with the effects, and draws them while answering the
 * field renderer's stage callback. Load and AddMap both go through LoadMap, and the first entry of
 * `maps` is the one Render hands to RenderField. During that call the plain function hook finds
 * its object through PassHookObject and passes each stage on to RunStage, which draws listed
 * objects and effects between the material passes. Update and Render share the global field view,
 * and the trail passes between them as one bit of `renderFlags`: a successful copy sets it, the
 * overlay clears it.
 */
#include "field/field_obj.h"

#include "device/d3d_app.h"
#include "device/d3d_helpers.h"
#include "device/sprite.h"
#include "device/texture.h"
#include "engine/field_view.h"
#include "engine/graphic_services.h"
#include "engine/path.h"
#include "engine/render_state.h"
#include "engine/scene_services.h"
#include "engine/texture_filters.h"
#include "field/camera_object.h"
#include "field/field_render.h"
#include "field/field_settings.h"
#include "field/material_draw.h"
#include "field/material_extension.h"
#include "field/model.h"
#include "platform/win32.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace dunvel::field {

namespace {

constexpr double kTrailRate = 60.0;  // copies a second at most
constexpr DWORD kAlphaCut = 96;      // the alpha test reference of opaque objects
// The two shadow pass bits of field_map.h together: 0x10000000 | 0x20000000.
constexpr uint32_t kShadowPasses = 0x30000000u;
constexpr DWORD kFilteredStages = 7;

// Field textures load reduced; the divisor is 1 again on every way out.
struct field_obj_divisor {
    field_obj_divisor() { D3D_TextureDivisor = FieldTextureDivisor(); }
    // Writes 1 and not the value found before, so an inner guard would end the reduced loading of
    // an outer one.
    ~field_obj_divisor() { D3D_TextureDivisor = 1; }
    // A copy's destructor would set the divisor to 1 while the first guard is still in use.
    field_obj_divisor(const field_obj_divisor&) = delete;
    field_obj_divisor& operator=(const field_obj_divisor&) = delete;
};

// Called after the effects have run, so they still see the flags in that frame. The second flag is
// cleared only along with the first; set on its own it stays.
void field_obj_clear_view_changed() {
    scene_services::effect_state_t& state = scene_services::effect_state();
    if (state.frame_flags[0]) state.frame_flags[0] = state.frame_flags[1] = 0;
}

void field_obj_set_state(D3DRENDERSTATETYPE state, DWORD value) {
    if (IDirect3DDevice9* d = graphic_services::d3d().device) d->SetRenderState(state, value);
}

// Without a device the answer is 0. That is harmless to a save and restore pair, since the setter
// then does nothing either.
DWORD field_obj_get_state(D3DRENDERSTATETYPE state) {
    DWORD value = 0;
    if (IDirect3DDevice9* d = graphic_services::d3d().device) d->GetRenderState(state, &value);
    return value;
}

// The 2D states that follow a field frame and stage 15.
void field_obj_flat_states() {
    field_obj_set_state(D3DRS_ALPHATESTENABLE, FALSE);
    field_obj_set_state(D3DRS_ALPHABLENDENABLE, TRUE);
    field_obj_set_state(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    field_obj_set_state(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    field_obj_set_state(D3DRS_FOGENABLE, FALSE);
    field_obj_set_state(D3DRS_LIGHTING, FALSE);
    field_obj_set_state(D3DRS_SPECULARENABLE, FALSE);
    field_obj_set_state(D3DRS_ZENABLE, FALSE);
    field_obj_set_state(D3DRS_ZWRITEENABLE, FALSE);
}

void field_obj_effect_pass(int pass) { scene_services::effects().DrawEffectPass(pass, 0xFFFFFFFFu); }

void field_obj_objects_pass(int pass) {
    // A copy: drawing may not change the list, but a handle keeps each object alive.
    const std::vector<ObjectHandle> objects = FieldObjectList();
    for (const ObjectHandle& o : objects) o->DrawPass(pass, 1);
}

// The callback slot takes a plain function, so the object comes from PassHookObject. With no
// object it gives 1, the same answer RunStage gives.
int field_obj_pass_hook(int stage, unsigned flags) {
    CFieldObj* object = PassHookObject();
    return object ? object->RunStage(stage, flags) : 1;
}

// True for "maps\a.x" and for an empty string, false for "\a.x", "/a.x" and "C:a.x". The test of
// the first character against the terminator keeps the look at path[1] inside an empty string. The
// path must not be null.
bool field_obj_relative(const char* path) {
    return path[0] != '\\' && path[0] != '/' && !(path[0] != '\0' && path[1] == ':');
}

}  // namespace

double& TrailClock() {
    static double clock = 0.0;
    return clock;
}

// A plain pointer that owns nothing. Render leaves it set after the frame, so the destructor has
// to clear it before the object goes.
CFieldObj*& PassHookObject() {
    static CFieldObj* object = nullptr;
    return object;
}

// For "map\abc.x" the parts are no drive, "map\" and "abc", which join to "map\abc_env.txt". A
// null path, or a part that does not fit its buffer of 1024 characters, gives an empty string.
std::string FieldSettingsPath(const char* path) {
    constexpr size_t kPart = 1024;
    std::string drive(kPart, '\0'), dir(kPart, '\0'), base(kPart, '\0');
    if (!path || _splitpath_s(path, drive.data(), kPart, dir.data(), kPart, base.data(), kPart, nullptr, 0) != 0)
        return {};
    std::string out(4096, '\0');
    // Goes through c_str() to stop at the terminator: `base` is 1024 characters long whatever the
    // name is, and "_env" would otherwise land behind the padding.
    const std::string name = std::string(base.c_str()) + "_env";
    if (_makepath_s(out.data(), out.size(), drive.c_str(), dir.c_str(), name.c_str(), "txt") != 0) return {};
    // Cuts the zero padding off, so that the string's size is the path's length.
    out.resize(std::strlen(out.c_str()));
    return out;
}

bool LoadSettingsForField(const char* path) {
    FieldViewSettings& view = FieldView();
    view.Reset();
    std::string file = FieldSettingsPath(path);
    if (file.empty()) return false;
    // Uses the same folder number as LoadMap, so a relative settings file is looked for beside the
    // relative mesh.
    if (field_obj_relative(file.c_str())) file = MakePathA(20, file.c_str());
    if (!LoadFieldSettings(&view, file.c_str())) {
        // The loader works directly on the shared view, so a second reset removes whatever a
        // failed load may have filled in.
        view.Reset();
        return false;
    }
    return true;
}

CFieldObj::CFieldObj() {
    className = "CFieldObj";
    desc.kind = kKind;
}

CFieldObj::~CFieldObj() {
    DropTrail();
    maps.clear();
    // Gives up the hook only when this object holds it; another field object that rendered later
    // keeps its place.
    if (PassHookObject() == this) PassHookObject() = nullptr;
}

// Clearing the pointer lets Release and the destructor both call this, and makes CaptureTrail
// create a new texture when the trail is next wanted.
void CFieldObj::DropTrail() {
    if (trailTexture) trailTexture->Release();
    trailTexture = nullptr;
}

void CFieldObj::Release() {
    maps.clear();
    DropTrail();
}

// Builds the map, loads its mesh and hands its one reference to a shared pointer. A null source or
// a mesh that does not load gives an empty pointer, and the half-made map is released on the way
// out.
std::shared_ptr<CFieldMap> CFieldObj::LoadMap(const char* source, bool withExtension, const D3DXMATRIX* placement) {
    if (!source) return {};
    // Has to live past the Load call below, because the textures are read inside it.
    field_obj_divisor divisor;
    auto* loaded = new CFieldMap();
    const std::string path = field_obj_relative(source) ? std::string(MakePathA(20, source)) : std::string(source);
    std::unique_ptr<CXFileExtend> extension = withExtension ? OpenMaterialExtension(path.c_str()) : nullptr;
    CModel* model = loaded->Load(path.c_str(), extension.get(), reinterpret_cast<uintptr_t>(&FieldView()), placement,
                                 false, 16);
    // The map worked on a private copy, so the extension can go as soon as Load returns.
    extension.reset();
    if (!model) {
        loaded->Release();
        return {};
    }
    if (model->HasAnimationController()) (void)model->SetAnimation(0);
    // A new map starts with a count of 1. The deleter gives that reference back through Release
    // and does not delete the map directly, so a map referenced elsewhere survives.
    return std::shared_ptr<CFieldMap>(loaded, [](CFieldMap* m) { m->Release(); });
}

// The old maps and the trail go first, so a failed load leaves the object empty and not with the
// previous field. Maps from earlier AddMap calls are lost too; add them after this call.
bool CFieldObj::Load(const char* source) {
    Release();
    std::shared_ptr<CFieldMap> map = LoadMap(source, true, nullptr);
    if (!map) return false;
    maps.push_back(std::move(map));
    return true;
}

// `maps` stays the owner and the caller gets a weak pointer, which expires once Release or a new
// Load empties the list and nobody holds a lock on it. Added to an empty object, the map becomes
// the front one that Render passes on.
std::weak_ptr<CFieldMap> CFieldObj::AddMap(const char* path, const D3DXMATRIX* placement) {
    std::shared_ptr<CFieldMap> map = LoadMap(path, false, placement);
    if (!map) return {};
    maps.push_back(map);
    return map;
}

void CFieldObj::SetTrail(float alpha, float zoom, float pivotX, float pivotY) {
    // Only alpha is limited, because DrawTrail shifts it into the top byte of a colour: 1.5 would
    // become 382 (0x17E) and lose its high bit, leaving 0x7E.
    trailAlpha = std::clamp(alpha, 0.0f, 1.0f);
    trailZoom = zoom;
    trailPivotX = pivotX;
    trailPivotY = pivotY;
}

// An override that returns false drops the stage's work; RunStage still restores the world matrix
// and answers 1.
bool CFieldObj::AcceptStage(int, int, int) { return true; }

void CFieldObj::Update(double dt) {
    if (!(flags & kActive) || maps.empty()) return;
    // `timeScale` acts on the timeline alone; the models, the effects and the trail below get the
    // plain `dt`.
    if (dt * timeScale > 0.0) StepTimeline(dt);
    FieldView().shakeAmplitude = shake;
    (void)AdvanceAllModels(dt, nullptr);
    scene_services::effects_i& effects = scene_services::effects();
    effects.RefreshEffectView();
    effects.ApplyEffectLights();
    // Set before UpdateAllEffects, so the effects find this frame's length there.
    scene_services::effect_state().frame_step = dt;
    effects.UpdateAllEffects();
    field_obj_clear_view_changed();
    if (trailAlpha > 0.0f) CaptureTrail(dt);
}

void CFieldObj::CaptureTrail(double dt) {
    D3DApplication& app = graphic_services::d3d();
    IDirect3DDevice9* device = app.device;
    // Made on first use in the back buffer's size. If that fails, the clock stands still and the
    // next Update tries again.
    if (!trailTexture) {
        if (!device || FAILED(D3DTexture::CreateEmpty(app.back_buffer_width, app.back_buffer_height,
                                                      D3DUSAGE_RENDERTARGET, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT,
                                                      &trailTexture)))
            return;
    }
    // A copy is due when the clock enters a new sixtieth. From 0.010 s with a step of 0.010 s the
    // product goes from 0.6 to 1.2, the floor from 0 to 1, and the frame is copied; a step of
    // 0.005 s gives 0.9 and no copy. A long step still makes just one.
    const double before = std::floor(TrailClock() * kTrailRate);
    TrailClock() += dt;
    if (std::floor(TrailClock() * kTrailRate) == before || !device || !trailTexture->texture) return;
    IDirect3DSurface9* back = nullptr;
    IDirect3DSurface9* copy = nullptr;
    bool copied = false;
    if (SUCCEEDED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) && back &&
        SUCCEEDED(static_cast<IDirect3DTexture9*>(trailTexture->texture)->GetSurfaceLevel(0, &copy)) && copy) {
        copied = SUCCEEDED(device->StretchRect(back, nullptr, copy, nullptr, D3DTEXF_LINEAR));
    }
    // Both getters add a reference, so each surface is released even when the other one or the
    // stretch failed.
    if (copy) copy->Release();
    if (back) back->Release();
    if (copied) renderFlags |= kTrailCopied;
}

void CFieldObj::Render(const RECT* viewport, D3DTexture* target) {
    if (!(flags & kVisible) || maps.empty()) return;
    D3DApp* app = D3DApp::instance();
    D3DApplication& wrapper = graphic_services::d3d();
    IDirect3DDevice9* device = wrapper.device;
    if (!app || !device) return;
    const graphic_services::settings_t& settings = graphic_services::settings();
    graphic::ApplyTextureFilters(device, kFilteredStages, static_cast<DWORD>(settings.texture_filter_min),
                                 static_cast<DWORD>(settings.texture_filter_mag));
    const D3DVIEWPORT9 before = app->viewport;
    D3DVIEWPORT9 vp{0, 0, wrapper.back_buffer_width, wrapper.back_buffer_height, 0.0f, 1.0f};
    if (viewport) {
        vp.X = static_cast<DWORD>(std::max<LONG>(viewport->left, 0));
        vp.Y = static_cast<DWORD>(std::max<LONG>(viewport->top, 0));
        // An inverted rectangle becomes zero wide; a negative LONG cast to DWORD would be huge.
        vp.Width = static_cast<DWORD>(std::max<LONG>(viewport->right - viewport->left, 0));
        vp.Height = static_cast<DWORD>(std::max<LONG>(viewport->bottom - viewport->top, 0));
    }
    app->SetViewport(vp);
    FieldViewSettings& view = FieldView();
    if (!(renderFlags & kSkipView)) ApplyFieldCamera(view);
    if (!(renderFlags & kSkipProjection)) {
        // A viewport of zero height keeps the last aspect ratio and avoids the division.
        if (vp.Height) view.perspective.aspect = static_cast<float>(vp.Width) / static_cast<float>(vp.Height);
        D3D_SetPerspective(view.perspective.fov, view.perspective.aspect, view.perspective.nearZ,
                           view.perspective.farZ);
    }
    if (!(renderFlags & kSkipLights)) ApplyFieldLights(view);
    if (!(renderFlags & kSkipAmbient)) ApplyAmbient(view);
    if (!(renderFlags & kSkipSpecular)) field_obj_set_state(D3DRS_SPECULARENABLE, view.specularEnable ? TRUE : FALSE);
    if (!(renderFlags & kSkipFog)) ApplyFog(view);
    D3D_UpdateScreenTransform();
    for (ISprite* sprite : ISprite::List()) sprite->drawn = 0;
    if (vp.X != 0 || vp.Y != 0) {
        // The whole target, outside the window too: clears stop at the viewport.
        D3DSURFACE_DESC desc{};
        IDirect3DSurface9* surface = nullptr;
        if (SUCCEEDED(device->GetRenderTarget(0, &surface)) && surface) {
            (void)surface->GetDesc(&desc);
            surface->Release();
        }
        // If the target cannot be described, `desc` stays zero and the back buffer's size is used.
        const D3DVIEWPORT9 whole{0, 0, desc.Width ? desc.Width : wrapper.back_buffer_width,
                                 desc.Height ? desc.Height : wrapper.back_buffer_height, 0.0f, 1.0f};
        device->SetViewport(&whole);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        device->SetViewport(&vp);
    }
    if (FieldMapList().empty()) {
        (void)D3D_SetRenderTarget(nullptr);
        app->SetViewport(vp);
        const D3DRECT whole{static_cast<LONG>(vp.X), static_cast<LONG>(vp.Y), static_cast<LONG>(vp.X + vp.Width),
                            static_cast<LONG>(vp.Y + vp.Height)};
        device->Clear(1, &whole, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    } else {
        scene_services::effects().RefreshEffectView();
        scene_services::effects().ApplyEffectLights();
        PassHookObject() = this;
        // The callback slot is shared, so the earlier callback is kept and put back once
        // RenderField returns. The object is set first, as the hook needs it from its first call.
        const scene_services::render_callback_t previous = scene_services::set_render_callback(field_obj_pass_hook);
        const RECT rect{static_cast<LONG>(vp.X), static_cast<LONG>(vp.Y), static_cast<LONG>(vp.X + vp.Width),
                        static_cast<LONG>(vp.Y + vp.Height)};
        (void)RenderField(target, &view, &rect, maps.front().get());
        (void)scene_services::set_render_callback(previous);
        field_obj_clear_view_changed();
    }
    field_obj_flat_states();
    app->SetViewport(before);
    // Comes after the old viewport is back, since the copy shows the whole back buffer and not
    // just the field's window, and after the 2D states, whose source alpha blending makes it
    // translucent.
    if (trailTexture && trailAlpha > 0.0f && (renderFlags & kTrailCopied)) DrawTrail();
}

void CFieldObj::DrawTrail() {
    const RECTF dest = TrailRect(static_cast<float>(trailTexture->texture_width),
                                 static_cast<float>(trailTexture->texture_height), trailZoom, trailPivotX, trailPivotY);
    // An alpha of 0.5 gives 127, so the colour is 0x7FFFFFFF: white that only fades the copy.
    const auto alpha = static_cast<DWORD>(std::trunc(trailAlpha * 255.0f));
    (void)D3DTexture::DrawF(trailTexture, &dest, nullptr, (alpha << 24) | 0x00FFFFFFu, 0.0f);
    // Each copy is laid over one frame only; the next overlay waits for a new copy.
    renderFlags = static_cast<uint8_t>(renderFlags & ~kTrailCopied);
}

// Each side moves by its share of the growth, and the pivot point stays in place. For 800 x 600,
// zoom 1.02 and pivot 0.5 the growth is 16 x 12, giving -8, -6, 808, 606. A zoom of 1 gives the
// frame itself.
RECTF TrailRect(float w, float h, float zoom, float pivotX, float pivotY) {
    const float s = zoom - 1.0f;
    return RECTF{-w * s * pivotX, -h * s * pivotY, w + w * s * (1.0f - pivotX), h + h * s * (1.0f - pivotY)};
}

int CFieldObj::RunStage(int stage, unsigned flags) {
    if (flags & kShadowPasses) return 1;
    // The device draws the stage at the origin; the kept world matrix (which
    // an object's draw may change) comes back afterwards.
    const D3DXMATRIX kept = graphic_services::d3d().world;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    if (IDirect3DDevice9* d = graphic_services::d3d().device) d->SetTransform(D3DTS_WORLD, &identity);
    if (!AcceptStage(stage, static_cast<int>(flags), 0)) {
        // A refused stage has already set the identity matrix, so this way out has to restore too.
        graphic::set_world_transform(kept);
        return 1;
    }
    switch (stage) {
    case 8: field_obj_effect_pass(1); break;
    case 9: {
        const DWORD z = field_obj_get_state(D3DRS_ZENABLE), z_write = field_obj_get_state(D3DRS_ZWRITEENABLE);
        const DWORD alpha_test = field_obj_get_state(D3DRS_ALPHATESTENABLE);
        const DWORD alpha_func = field_obj_get_state(D3DRS_ALPHAFUNC), alpha_ref = field_obj_get_state(D3DRS_ALPHAREF);
        const DWORD fog = field_obj_get_state(D3DRS_FOGENABLE);
        field_obj_set_state(D3DRS_FOGENABLE, FALSE);
        field_obj_set_state(D3DRS_ZENABLE, TRUE);
        field_obj_set_state(D3DRS_ZWRITEENABLE, TRUE);
        field_obj_set_state(D3DRS_ALPHATESTENABLE, FALSE);
        field_obj_effect_pass(0);
        // Depth writes are on here, so texels with alpha below 96 must be rejected or they would
        // hide what is drawn behind them later.
        field_obj_set_state(D3DRS_ALPHATESTENABLE, TRUE);
        field_obj_set_state(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
        field_obj_set_state(D3DRS_ALPHAREF, kAlphaCut);
        field_obj_objects_pass(0);
        field_obj_set_state(D3DRS_ZWRITEENABLE, FALSE);
        field_obj_set_state(D3DRS_ALPHAFUNC, D3DCMP_LESS);
        field_obj_set_state(D3DRS_ZENABLE, z);
        field_obj_set_state(D3DRS_ZWRITEENABLE, z_write);
        field_obj_set_state(D3DRS_ALPHATESTENABLE, alpha_test);
        field_obj_set_state(D3DRS_ALPHAFUNC, alpha_func);
        field_obj_set_state(D3DRS_ALPHAREF, alpha_ref);
        field_obj_objects_pass(1);
        field_obj_effect_pass(2);
        // Fog is the last state to return: objects pass 1 and effect pass 2 still draw without it.
        field_obj_set_state(D3DRS_FOGENABLE, fog);
        break;
    }
    case 12: field_obj_effect_pass(4); break;
    case 13:
        field_obj_objects_pass(2);
        field_obj_effect_pass(5);
        break;
    case 14: {
        const std::vector<ObjectHandle> objects = FieldObjectList();
        // Pass 3 and the shadow alternate object by object, so an object's shadow is drawn before
        // the next object's pass 3.
        for (const ObjectHandle& o : objects) {
            o->DrawPass(3, 1);
            o->DrawShadow();
        }
        field_obj_effect_pass(6);
        break;
    }
    case 15:
        field_obj_flat_states();
        field_obj_effect_pass(8);
        break;
    default: break;
    }
    graphic::set_world_transform(kept);
    return 1;
}

}  // namespace dunvel::field
