/*
 * Holds the scene as one list of records, each pointing to a layer, sprite or model, and makes,
 * finds, orders and releases them. The creating functions first clear the name they are about to
 * use, then build the object, and insert a record once it is usable, so a failed call can leave
 * the name empty. Records hold raw pointers: copying one copies no object, and the scene owns what
 * its list points to. Removal takes two steps, ReleaseSceneRecordObjects for the objects and
 * EraseSceneRecord for the record.
 */
#include "script/scene/scene_objects.h"

#include "app/start/startup.h"
#include "device/d3d_app.h"
#include "device/d3d_helpers.h"
#include "device/effect.h"
#include "device/texture.h"
#include "engine/path.h"
#include "morph2d/app/mapp_host.h"
#include "platform/win32.h"

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <strings.h>

namespace {

// A linked list, so a reference or pointer to a record stays valid while others are inserted,
// erased or sorted.
SceneList g_scene;

bool same_name(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

IDirect3DDevice9Ex* device() { return D3DApp::current_device(); }

// The model leaves the registry's list for its release queue: nothing else
// can reach it once its record is gone.
void drop_model(CM2DModel* model) {
    if (model && MAppMorph2DManager::HasInstance()) MAppMorph2DManager::GetInstance()->ReleaseSingleModel(model);
}

// Clears the pointers so that it can run twice on one record, as it does when
// ReleaseSceneRecordObjects is followed by EraseSceneRecord. The technique is a handle inside the
// effect and needs no release of its own.
void release_transition(SceneObject& record) {
    if (record.transition_effect) record.transition_effect->Release();
    if (record.rule_texture) record.rule_texture->Release();
    record.transition_effect = nullptr;
    record.transition_technique = nullptr;
    record.rule_texture = nullptr;
}

// Four pre-transformed vertices from (-0.5, -0.5) to (w - 0.5, h - 0.5).
HRESULT make_rectangle(CLayer* layer, float w, float h, float u, float v, D3DCOLOR colour) {
    // The half pixel lines texels up with pixels, as Direct3D 9 needs for pre-transformed
    // vertices: a width of 100 runs from -0.5 to 99.5. The corners go top left, top right, bottom
    // left, bottom right, the order of a two-triangle strip.
    const TVertex quad[4] = {{-0.5f, -0.5f, 0.1f, 1.0f, colour, 0.0f, 0.0f},
                             {w - 0.5f, -0.5f, 0.1f, 1.0f, colour, u, 0.0f},
                             {-0.5f, h - 0.5f, 0.1f, 1.0f, colour, 0.0f, v},
                             {w - 0.5f, h - 0.5f, 0.1f, 1.0f, colour, u, v}};
    return layer->CreateVB(D3DPT_TRIANGLESTRIP, TVertex_FVF, quad, 4, 0, D3DPOOL_MANAGED);
}

// Replaces null only; an empty name stays empty.
const char* or_bg(const char* name) { return name ? name : "BG"; }

}  // namespace

CLayer::~CLayer() {
    commands.clear();
    if (upload_texture) upload_texture->Release();
    upload_texture = nullptr;
}

SceneList& SceneObjects() { return g_scene; }

RECT SceneDrawingArea() { return dunvel::startup::AppState().content_rect; }
double SceneDisplayScale() {
    const double scale = dunvel::startup::AppState().content_scale;
    // A scale that is not positive would collapse sizes and positions to nothing, so 1.0 stands in
    // for it.
    return scale > 0.0 ? scale : 1.0;
}

SceneObject& InsertSceneObject(const SceneObject& record) {
    if (g_scene.size() >= static_cast<size_t>(INT32_MAX)) throw std::length_error("list too long");
    // The list keeps a copy. Later changes must go through the returned reference, not the
    // caller's record.
    g_scene.push_back(record);
    return g_scene.back();
}

// Compares only as many characters as `name` has, ignoring case, so the first record in list order
// whose name begins with it is returned. The typed finders below need the whole name.
SceneObject* FindSceneObject(const char* name) {
    if (!name) return nullptr;
    const size_t length = std::strlen(name);
    for (SceneObject& record : g_scene)
        if (strncasecmp(record.name.c_str(), name, length) == 0) return &record;
    return nullptr;
}

CLayer* FindSceneLayer(const char* name) {
    if (!name) return nullptr;
    for (SceneObject& record : g_scene)
        if (record.layer && same_name(record.name, name)) return record.layer;
    return nullptr;
}

CSprite* FindSceneSprite(const char* name) {
    if (!name) return nullptr;
    for (SceneObject& record : g_scene)
        if (record.sprite && same_name(record.name, name)) return record.sprite;
    return nullptr;
}

CM2DModel* FindSceneModel(const char* name) {
    if (!name) return nullptr;
    for (SceneObject& record : g_scene)
        if (record.model && same_name(record.name, name)) return record.model;
    return nullptr;
}

// The three kinds are given up differently: a layer by reference count, a sprite by delete, a
// model through its registry. The pointers are nulled because the record itself lives on until it
// is erased.
void ReleaseSceneRecordObjects(SceneObject& record) {
    if (record.layer) record.layer->Release();
    delete record.sprite;
    drop_model(record.model);
    record.layer = nullptr;
    record.sprite = nullptr;
    record.model = nullptr;
    release_transition(record);
}

// Does not touch the layer, sprite or model, so those must be released before. Returns the record
// after the erased one, for use in loops.
SceneList::iterator EraseSceneRecord(SceneList::iterator record) {
    release_transition(*record);
    return g_scene.erase(record);
}

// Null clears the whole scene, "*BG" clears everything except "BG", and a plain name clears each
// record of that name. `name` is read again on every pass, so it must not point into a record that
// may be erased here.
void CmdClear(const char* name) {
    for (auto it = g_scene.begin(); it != g_scene.end();) {
        bool goes = true;
        if (name) {
            if (name[0] == '*') goes = !same_name(it->name, name + 1);
            else goes = same_name(it->name, name);
        }
        if (!goes) {
            ++it;
            continue;
        }
        ReleaseSceneRecordObjects(*it);
        it = EraseSceneRecord(it);
    }
}

// Lower priority is drawn first. Between two layers of equal priority the one further right comes
// first, so x 300 is drawn before x 200 and lies beneath it. Ties that involve a sprite or model
// are left undecided.
bool SceneDrawsBefore(const SceneObject& a, const SceneObject& b) {
    if (a.priority != b.priority) return a.priority < b.priority;
    return a.layer && b.layer && a.layer->x > b.layer->x;
}

void SortSceneObjects() {
    // std::list::sort is a stable merge sort: records the order does not
    // separate keep their list order.
    g_scene.sort([](const SceneObject& a, const SceneObject& b) { return SceneDrawsBefore(a, b); });
}

// Files a made layer in the scene under its name ("BG" when none).
static SceneObject insert_layer(CLayer* layer, int32_t priority, const char* name) {
    SceneObject record;
    record.kind = kSceneLayer;
    record.priority = priority;
    record.name = or_bg(name);
    record.layer = layer;
    InsertSceneObject(record);
    // The copy gives the caller the name actually used, with "BG" already filled in.
    return record;
}

HRESULT CreateLayer(const char* name, D3DCOLOR colour, int32_t priority, float width, float height) {
    auto* layer = new CLayer;
    // The old record goes before the new vertices are made, so a failure below leaves the scene
    // without this name.
    CmdClear(or_bg(name));
    const float s = static_cast<float>(SceneDisplayScale());
    layer->colour = colour;
    layer->flags |= D3DPlane::flag_colour_dirty;
    if (const HRESULT hr = make_rectangle(layer, width * s, height * s, 0.0f, 0.0f, colour); FAILED(hr)) {
        layer->Release();
        return hr;
    }
    const SceneObject record = insert_layer(layer, priority, name);
    (void)layer->SetName(record.name.c_str());
    const RECT area = SceneDrawingArea();
    layer->x = static_cast<float>(area.left);
    layer->y = static_cast<float>(area.top);
    layer->base_x = layer->x;
    layer->base_y = layer->y;
    layer->flags |= D3DPlane::flag_position_dirty;
    layer->drawn_width = width * s;
    // Stored with the display scale applied: width 200 at scale 1.5 gives 300.
    layer->drawn_height = height * s;
    return S_OK;
}

namespace {

// The clone of a layer found by name: its texture shared, its placement,
// look and command list copied, its vertices its own.
HRESULT clone_layer(CLayer* layer, const CLayer* source) {
    layer->texture = source->texture;
    // The clone holds its own reference, so the texture outlives whichever of the two layers goes
    // first.
    if (layer->texture) layer->texture->AddRef();
    layer->flags |= D3DPlane::flag_borrowed_texture;
    layer->surface_width = source->surface_width;
    layer->surface_height = source->surface_height;
    layer->pivot_x = source->pivot_x;
    layer->pivot_y = source->pivot_y;
    layer->x = source->x;
    layer->y = source->y;
    layer->z = 0.0f;
    layer->scale_x = source->scale_x;
    layer->scale_y = source->scale_y;
    layer->angle = source->angle;
    layer->colour = source->colour;
    layer->filter = source->filter;
    layer->source_blend = source->source_blend;
    layer->dest_blend = source->dest_blend;
    // A copy, so the clone works through its commands independently of the source.
    layer->commands = source->commands;
    layer->picture_scale_x = source->picture_scale_x;
    layer->picture_scale_y = source->picture_scale_y;
    layer->shake_x = source->shake_x;
    layer->shake_y = source->shake_y;
    layer->base_x = source->base_x;
    layer->base_y = source->base_y;
    layer->shake_clock = source->shake_clock;
    layer->scroll_u = source->scroll_u;
    layer->scroll_v = source->scroll_v;
    layer->transition_state = source->transition_state;
    layer->mosaic_size = source->mosaic_size;
    layer->drawn_width = source->drawn_width;
    layer->drawn_height = source->drawn_height;
    layer->moved = source->moved;
    layer->base_scale = source->base_scale;
    // The clone's buffer is built from the vertices the source keeps in memory; without them there
    // is nothing to copy.
    if (source->vertices.empty() || source->vertex_count == 0) return E_FAIL;
    return layer->CreateVB(source->primitive_type, source->fvf, source->vertices.data(), source->vertex_count, 0,
                           D3DPOOL_MANAGED);
}

// The picture file as a texture of its own, copied into the layer's texture
// by the draw (and again after a reset). False: the layer was released and
// a fresh one stands in its place.
bool load_for_upload(CLayer*& layer, const char* path) {
    D3DTexture* file = nullptr;
    // Loaded unshared, because CmdPatch writes into this texture and other users of the same file
    // must not see that. When this load fails the layer is returned unchanged.
    if (FAILED(D3DTexture::CreateFromFile(path, D3DTexture::flag_unshared, 0, D3DFMT_UNKNOWN, D3DPOOL_SYSTEMMEM,
                                          &file)) ||
        !file)
        return false;
    D3DTexture* own = nullptr;
    if (FAILED(D3DTexture::CreateEmpty(file->image_width, file->image_height, 0, file->format, D3DPOOL_DEFAULT,
                                       &own)) ||
        !own) {
        // The layer is passed by reference, so the caller goes on with the fresh one and can try
        // the ordinary load.
        file->Release();
        layer->Release();
        layer = new CLayer;
        return false;
    }
    (void)own->SetName(file->name.c_str());
    const std::string tmp = file->name + "(Tmp)";
    (void)file->SetName(tmp.c_str());
    // UpdateTexture copies just the dirty parts of its source, so the whole picture is marked for
    // the first copy.
    if (auto* t = static_cast<IDirect3DTexture9*>(file->texture)) (void)t->AddDirtyRect(nullptr);
    // The layer takes over both textures. The system memory one is kept because a default pool
    // texture loses its content in a device reset.
    layer->texture = own;
    layer->flags |= D3DPlane::flag_own_texture;
    layer->surface_width = own->image_width;
    layer->surface_height = own->image_height;
    layer->upload_texture = file;
    layer->upload_pending = 1;
    return true;
}

}  // namespace

HRESULT LoadLayerPicture(int32_t kind, const char* name, const char* picture, int32_t priority, float scale_x,
                         float scale_y, bool upload) {
    auto* layer = new CLayer;
    // Clearing comes before the "#" lookup, so a layer cannot be cloned onto its own name: "#BG"
    // loaded as "BG" finds no source and returns E_FAIL.
    CmdClear(or_bg(name));
    if (picture && picture[0] == '#') {
        const CLayer* source = FindSceneLayer(picture + 1);
        const HRESULT hr = source ? clone_layer(layer, source) : E_FAIL;
        if (FAILED(hr)) {
            layer->Release();
            return hr;
        }
    } else {
        const char* path = MakePathA(17, picture ? picture : "");
        const std::string file = path ? path : "";
        const bool uploaded = upload && load_for_upload(layer, file.c_str());
        // A failed upload load is not an error yet; the picture is then loaded as a managed
        // texture.
        if (!uploaded) {
            if (const HRESULT hr = layer->LoadTexture(file.c_str(), 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED);
                FAILED(hr)) {
                layer->Release();
                return hr;
            }
        }
        const D3DTexture* t = layer->texture;
        const UINT w = t->image_width, h = t->image_height;
        layer->pivot_x = static_cast<float>(w / 2);
        layer->pivot_y = static_cast<float>(h / 2);
        const RECT area = SceneDrawingArea();
        // x is the centre, placed so that the picture's corner meets the area's. With left 100 and
        // width 201, x is 200 and the pivot 100, so the left edge is at 100.
        layer->x = layer->base_x = static_cast<float>(area.left + static_cast<LONG>(w / 2));
        layer->y = layer->base_y = static_cast<float>(area.top + static_cast<LONG>(h / 2));
        // Stand pictures keep their size in pixels; other kinds follow the display scale.
        const float s = kind == kSceneStandPicture ? 1.0f : static_cast<float>(SceneDisplayScale());
        // The texture can be larger than the picture: 800 of 1024 pixels gives 0.78125, and
        // scale_x 2 gives 1.5625. Quad and coordinates grow together, so scale_x changes how much
        // of the texture is covered, not how far it is stretched.
        const float u = t->texture_width ? static_cast<float>(w) / static_cast<float>(t->texture_width) * scale_x : 0;
        const float v = t->texture_height ? static_cast<float>(h) / static_cast<float>(t->texture_height) * scale_y : 0;
        if (const HRESULT hr = make_rectangle(layer, static_cast<float>(w) * scale_x * s,
                                              static_cast<float>(h) * scale_y * s, u, v, layer->colour);
            FAILED(hr)) {
            layer->Release();
            return hr;
        }
        layer->picture_scale_x = scale_x;
        layer->picture_scale_y = scale_y;
        layer->flags |= D3DPlane::flag_position_dirty;
    }
    // Inserted last, so the failures above have no record to take back.
    SceneObject record;
    record.kind = kind;
    record.priority = priority;
    record.name = or_bg(name);
    record.layer = layer;
    InsertSceneObject(record);
    (void)layer->SetName(record.name.c_str());
    return S_OK;
}

HRESULT CaptureToLayer(const char* name, const char* source, float scale, int32_t priority) {
    // A size made from a scale that is not a positive number would be
    // garbage or a wrapped huge count.
    if (!std::isfinite(scale) || !(scale > 0.0f)) return E_INVALIDARG;
    // Comes after the scale check, so a bad scale leaves the scene alone. The name is passed on as
    // it is: null clears the whole scene, and the new layer is then filed as "BG".
    CmdClear(name);
    IDirect3DDevice9Ex* d = device();
    IDirect3DSurface9* from = nullptr;
    if (source) {
        CLayer* layer = FindSceneLayer(source);
        // S_FALSE passes a FAILED test, so a caller who needs the layer has to look for it or
        // compare with S_OK.
        if (!layer) return S_FALSE;
        if (!layer->texture || !layer->texture->texture) return E_FAIL;
        if (FAILED(static_cast<IDirect3DTexture9*>(layer->texture->texture)->GetSurfaceLevel(0, &from)))
            return E_FAIL;
    } else {
        if (!d) return E_FAIL;
        if (const HRESULT hr = d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &from); FAILED(hr)) return hr;
    }
    D3DSURFACE_DESC desc{};
    (void)from->GetDesc(&desc);
    const double width = std::trunc(static_cast<double>(desc.Width) * scale);
    const double height = std::trunc(static_cast<double>(desc.Height) * scale);
    if (width < 1.0 || height < 1.0 || width > 16384.0 || height > 16384.0) {
        from->Release();
        return E_INVALIDARG;
    }
    auto* layer = new CLayer;
    const UINT w = static_cast<UINT>(width), h = static_cast<UINT>(height);
    // StretchRect can write to this texture only if it is a render target.
    HRESULT hr = layer->CreateTexture(w, h, D3DUSAGE_RENDERTARGET, D3DFMT_UNKNOWN, true);
    IDirect3DSurface9* to = nullptr;
    if (SUCCEEDED(hr)) hr = static_cast<IDirect3DTexture9*>(layer->texture->texture)->GetSurfaceLevel(0, &to);
    // At scale 1 source and target match pixel for pixel, and point sampling keeps them exact.
    // Other sizes are smoothed.
    if (SUCCEEDED(hr) && d) hr = d->StretchRect(from, nullptr, to, nullptr, scale == 1.0f ? D3DTEXF_POINT : D3DTEXF_LINEAR);
    else if (SUCCEEDED(hr)) hr = E_FAIL;
    if (to) to->Release();
    from->Release();
    if (FAILED(hr)) {
        layer->Release();
        return hr;
    }
    const SceneObject record = insert_layer(layer, priority, name);
    layer->surface_width = w;
    layer->surface_height = h;
    (void)layer->SetName(record.name.c_str());
    (void)layer->texture->SetName(record.name.c_str());
    // Half of the exact size, not a whole number as for loaded pictures: width 101 gives 50.5.
    layer->pivot_x = static_cast<float>(w) / 2.0f;
    layer->pivot_y = static_cast<float>(h) / 2.0f;
    const RECT area = SceneDrawingArea();
    // The centre of the drawing area, rounded: left 0 and right 1365 give 682.5, which becomes
    // 683.
    layer->x = layer->base_x = std::trunc(static_cast<float>(area.left + area.right) / 2.0f + 0.5f);
    layer->y = layer->base_y = std::trunc(static_cast<float>(area.top + area.bottom) / 2.0f + 0.5f);
    layer->flags |= D3DPlane::flag_position_dirty;
    return S_OK;
}

HRESULT CopyBackBufferToLayer(CLayer* layer) {
    IDirect3DDevice9Ex* d = device();
    if (!d || !layer || !layer->texture || !layer->texture->texture) return E_FAIL;
    IDirect3DSurface9* from = nullptr;
    IDirect3DSurface9* to = nullptr;
    // Both surfaces start as null, so the shared release below also holds when this call or the
    // next one fails. The copy is stretched to the size of the layer's texture.
    HRESULT hr = d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &from);
    if (SUCCEEDED(hr)) hr = static_cast<IDirect3DTexture9*>(layer->texture->texture)->GetSurfaceLevel(0, &to);
    if (SUCCEEDED(hr)) hr = d->StretchRect(from, nullptr, to, nullptr, D3DTEXF_LINEAR);
    if (to) to->Release();
    if (from) from->Release();
    return hr;
}

CSprite* CreateSceneSprite(const char* name, const char* sprite) {
    auto* made = new CSprite;
    made->base_x = made->x;
    made->base_y = made->y;
    CmdClear(name);
    bool loaded = false;
    if (sprite && sprite[0] == '#') {
        if (const CSprite* source = FindSceneSprite(sprite + 1)) {
            made->CopyFrom(*source);
            // The clone counts as loaded only if the source had data to pass on.
            loaded = made->data != nullptr;
        }
    } else if (sprite) {
        loaded = made->Load(sprite, 1);
    }
    if (!loaded) {
        delete made;
        return nullptr;
    }
    const float s = static_cast<float>(SceneDisplayScale());
    made->scale_x = s;
    made->scale_y = s;
    made->depth_factor = 1.0f;
    // Asked after the scale is set. Point sampling keeps an untransformed sprite sharp.
    made->filter = made->HasTransform() ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    made->name = name ? name : "";
    SceneObject record;
    record.kind = kSceneSprite;
    // Fixed, so sprites are drawn over records with a priority below 110, whatever the order of
    // creation.
    record.priority = 110;
    record.name = made->name;
    record.sprite = made;
    InsertSceneObject(record);
    return made;
}

CM2DModel* CreateSceneModel(const char* name, int32_t kind, const char* model, int32_t priority) {
    // Returns before CmdClear, so without the clock an existing object of this name stays.
    if (!GetMorph2DClock()) return nullptr;
    // The default name is given to kSceneModel alone; another kind without a name is refused
    // below.
    if (!name && kind == kSceneModel) name = "BG";
    if (!name || !model) return nullptr;
    CmdClear(name);
    auto* made = new CM2DModel;
    bool loaded = false;
    if (model[0] == '#') {
        if (CM2DModel* source = FindSceneModel(model + 1)) loaded = source->CloneModel(made);
    } else {
        const char* path = MakePathA(16, model);
        loaded = made->LoadAssets(path ? path : "", kind == kSceneModel ? 1 : 3);
    }
    if (!loaded) {
        // A model that reached the registry before failing is the registry's.
        bool listed = false;
        // The list is searched because a plain delete of a registered model would leave the
        // registry with a dangling pointer.
        if (MAppMorph2DManager::HasInstance()) {
            auto* registry = MAppMorph2DManager::GetInstance();
            for (int32_t i = 0; i < registry->GetModelCount(); ++i) listed = listed || registry->GetModel(i) == made;
            if (listed) registry->ReleaseSingleModel(made);
        }
        if (!listed) delete made;
        return nullptr;
    }
    if (kind == kSceneModel) {
        const RECT area = SceneDrawingArea();
        made->SetPosition(static_cast<float>(area.left), static_cast<float>(area.top));
    }
    // Read back after SetPosition, so that the base matches where the model really stands.
    made->base_x = made->GetPositionX();
    made->base_y = made->GetPositionY();
    made->name = name;
    SceneObject record;
    record.kind = kind;
    record.priority = priority;
    record.name = name;
    record.model = made;
    InsertSceneObject(record);
    return made;
}

void ReuploadLayerTextures(int32_t phase) {
    if (phase == 0) return;
    IDirect3DDevice9Ex* d = device();
    for (SceneObject& record : g_scene) {
        CLayer* layer = record.layer;
        if (!layer || !layer->upload_texture) continue;
        // Cleared before the attempt and set again if the copy does not succeed, so the upload
        // stays due. Without a device that happens to each layer that has an upload copy.
        layer->upload_pending = 0;
        D3DTexture* from = layer->upload_texture;
        // Bit 1 keeps the picture's dirty area as it is.
        if (!(from->flags & (1u << 1)) && from->texture)
            (void)static_cast<IDirect3DTexture9*>(from->texture)->AddDirtyRect(nullptr);
        const bool copied = d && layer->texture && layer->texture->texture && from->texture &&
                            SUCCEEDED(d->UpdateTexture(from->texture, layer->texture->texture));
        if (!copied) layer->upload_pending = 1;
    }
}
