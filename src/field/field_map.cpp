/*
 * Loads field maps and turns the material entries given with them into draw set-ups for the
 * subsets. `CFieldMap::Load` installs `LoadFieldMaterials` for the time of one model load; that
 * function chooses a record's entry, draw function, textures and vertex format, and gathers water
 * and feature data in the load context. `Load` then merges the context into the shared
 * `field_state`, which is reset when the first map is created and gives up its resources when the
 * last one goes. Helpers for paths, vertex declarations, tangents and samplers support this, and
 * an adapter offers the field to `scene_services`.
 */
#include "field/field_map.h"
#include "field/field_render.h"

#include "device/d3d_app.h"
#include "device/d3d_object.h"
#include "device/effect.h"
#include "device/shader_checks.h"
#include "device/skinning.h"
#include "device/texture.h"
#include "engine/graphic_services.h"
#include "engine/log.h"
#include "engine/scene_services.h"
#include "field/geometry.h"
#include "field/material_draw.h"
#include "field/shadow_map.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

namespace dunvel::field {

namespace {

FieldRenderState field_state;

// Returns a pointer into `path` just behind its last slash of either kind, so it lives only as
// long as `path`. "a\b/c.x" gives "c.x", a path without slashes comes back whole, and one ending
// in a slash gives an empty string.
const char* file_part(const char* path) {
    const char* part = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '\\' || *p == '/') part = p + 1;
    }
    return part;
}

bool same_path(const char* a, const char* b) {
    // Paths that match mostly match byte for byte: the letter-case lookup
    // only for the bytes that differ (a floor's tiles compare against every
    // map loaded before them, most often against their own path).
    if (std::strcmp(a, b) == 0) return true;
    for (; *a && *b; ++a, ++b) {
        if (*a == *b) continue;
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    }
    // At least one string has ended here, so this is true only when both ended together: "map" and
    // "map1" differ. The two kinds of slash count as different characters.
    return *a == *b;
}

// Overwrites the pointers without releasing them, so `release_state` must have run on whatever the
// state held before.
void reset_state() {
    field_state = FieldRenderState();
    field_state.focusPoint = D3DXVECTOR3(FLT_MAX, FLT_MAX, FLT_MAX);
}

// Each pointer is set to null after its release, so a second call releases nothing twice.
// `glareProgramDevice` is only cleared, as no reference is given back for it.
void release_state() {
    for (D3DTexture*& target : field_state.targets) {
        if (target) target->Release();
        target = nullptr;
    }
    if (field_state.shadow) ReleaseShadowMapContext(field_state.shadow);
    field_state.shadow = nullptr;
    if (FieldMaterialEffect* record = field_state.materialEffect) {
        if (record->effect) record->effect->Release();
        delete record;
    }
    field_state.materialEffect = nullptr;
    if (field_state.glareProgram) field_state.glareProgram->Release();
    field_state.glareProgram = nullptr;
    field_state.glareProgramDevice = nullptr;
}

bool has_stencil(D3DFORMAT format) {
    return format == D3DFMT_D15S1 || format == D3DFMT_D24S8 || format == D3DFMT_D24X4S4;
}

// `GetDevice` adds a reference, which is given back at once. The caller gets a borrowed pointer,
// must not release it, and may use it only while the mesh lives.
IDirect3DDevice9* mesh_device(ID3DXMesh* mesh) {
    IDirect3DDevice9* device = nullptr;
    if (mesh) mesh->GetDevice(&device);
    if (device) device->Release();  // the mesh keeps it alive
    return device;
}

// `decl` must end with the `D3DDECL_END` marker, whose stream is 0xFF; the loop has no other
// bound.
bool has_element(const D3DVERTEXELEMENT9* decl, BYTE usage, BYTE index) {
    for (const D3DVERTEXELEMENT9* e = decl; e->Stream != 0xFF; ++e) {
        if (e->Usage == usage && e->UsageIndex == index) return true;
    }
    return false;
}

size_t decl_length(const D3DVERTEXELEMENT9* decl) {
    size_t n = 0;
    while (decl[n].Stream != 0xFF) ++n;
    return n;
}

BYTE type_size(BYTE type) {
    switch (type) {
    case D3DDECLTYPE_FLOAT1: return 4;
    case D3DDECLTYPE_FLOAT2: return 8;
    case D3DDECLTYPE_FLOAT3: return 12;
    case D3DDECLTYPE_FLOAT4: return 16;
    default: return 4;
    }
}

// Appends an element at the end of stream 0's vertex.
void append_element(D3DVERTEXELEMENT9* decl, BYTE type, BYTE usage, BYTE index) {
    const size_t n = decl_length(decl);
    // Two places are needed, one for the element and one for the end marker that moves behind it.
    // A full declaration is left as it is.
    if (n + 1 >= MAX_FVF_DECL_SIZE) return;
    WORD offset = 0;
    for (size_t i = 0; i < n; ++i) {
        // The new offset is the furthest end of a stream 0 element, whatever their order. A float3
        // position at 0, a float3 normal at 12 and a float2 texture coordinate at 24 end at 12, 24
        // and 32, so an added colour goes to 32 and whatever follows it to 36.
        if (decl[i].Stream == 0) offset = std::max<WORD>(offset, static_cast<WORD>(decl[i].Offset + type_size(decl[i].Type)));
    }
    decl[n] = D3DVERTEXELEMENT9{0, offset, type, D3DDECLMETHOD_DEFAULT, usage, index};
    decl[n + 1] = D3DDECL_END();
}

// Overwrites the colour of every vertex, so it is meant for a colour element that a clone has just
// gained. Callers look for the element in the old mesh first, as existing colours would be lost.
// Without the element or the lock nothing is written.
void set_white(ID3DXMesh* mesh) {
    const int at = FindVertexElementOffset(mesh, D3DDECLUSAGE_COLOR, 0);
    if (at < 0) return;
    void* data = nullptr;
    if (FAILED(mesh->LockVertexBuffer(0, &data))) return;
    const DWORD stride = mesh->GetNumBytesPerVertex();
    const D3DCOLOR white = 0xFFFFFFFF;
    for (DWORD v = 0; v < mesh->GetNumVertices(); ++v) {
        std::memcpy(static_cast<uint8_t*>(data) + size_t{v} * stride + at, &white, 4);
    }
    mesh->UnlockVertexBuffer();
}

// The mesh the set-up works on: the skinned copy of a skinned container
// (the one drawn), else the mesh.
ID3DXMesh* working_mesh(D3DMesh* c) { return c->MeshData.pMesh; }

// Puts `clone` in place of the container's mesh; a skinned container's
// base mesh and skin information follow the new layout.
void install_clone(D3DMesh* c, ID3DXMesh* clone, const D3DVERTEXELEMENT9* decl, DWORD fvf) {
    // Takes over the reference to `clone` and releases the mesh it replaces. `decl` decides the
    // route: when it is null, the format is described by `fvf` instead.
    if (c->pSkinInfo && c->unskinned_mesh) {
        if (decl) (void)c->pSkinInfo->SetDeclaration(decl);
        else (void)c->pSkinInfo->SetFVF(fvf);
        ID3DXMesh* base = c->unskinned_mesh;
        ID3DXMesh* base_clone = nullptr;
        const HRESULT hr = decl ? base->CloneMesh(base->GetOptions(), decl, mesh_device(base), &base_clone)
                                : base->CloneMeshFVF(base->GetOptions(), fvf, mesh_device(base), &base_clone);
        if (SUCCEEDED(hr) && base_clone) {
            // The old base is asked for a colour before its release, since the clone has the
            // element in either case. When cloning fails, the old base mesh stays in place.
            if (FindVertexElementOffset(base, D3DDECLUSAGE_COLOR, 0) < 0) set_white(base_clone);
            base->Release();
            c->unskinned_mesh = base_clone;
        }
    }
    c->MeshData.pMesh->Release();
    c->MeshData.pMesh = clone;
}

// Runs for one record at a time, so a mesh shared by several subsets may be cloned again when a
// later one needs more elements. `had_colour` is read before cloning so that colours from the
// file, or from an earlier run, are not painted white.
void extend_vertex_format(D3DMesh* c, uint32_t flags) {
    ID3DXMesh* mesh = working_mesh(c);
    if (!mesh) return;
    const bool had_colour = FindVertexElementOffset(mesh, D3DDECLUSAGE_COLOR, 0) >= 0;
    if (IsPixelShader2Enabled()) {
        D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
        if (FAILED(mesh->GetDeclaration(decl))) return;
        const bool had_normal = has_element(decl, D3DDECLUSAGE_NORMAL, 0);
        const size_t before = decl_length(decl);
        if (!has_element(decl, D3DDECLUSAGE_COLOR, 0)) append_element(decl, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0);
        if ((flags & kMatMulti) && !has_element(decl, D3DDECLUSAGE_TEXCOORD, 1)) {
            append_element(decl, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 1);
        }
        if (flags & kMatNormalMap) {
            if (!had_normal) append_element(decl, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0);
            if (!has_element(decl, D3DDECLUSAGE_TANGENT, 0)) append_element(decl, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_TANGENT, 0);
            if (!has_element(decl, D3DDECLUSAGE_BINORMAL, 0)) {
                append_element(decl, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_BINORMAL, 0);
            }
        }
        // Nothing was missing, so the mesh stays. This also keeps `AdjustTangentFrame` from
        // running a second time on tangents it has already turned.
        if (decl_length(decl) == before) return;
        ID3DXMesh* clone = nullptr;
        if (FAILED(mesh->CloneMesh(mesh->GetOptions(), decl, mesh_device(mesh), &clone)) || !clone) return;
        if (flags & kMatNormalMap) {
            // Normals are computed only if the mesh came without them, and before the tangents,
            // which are built on them. A failure is logged and the clone is installed all the
            // same.
            if (!had_normal && FAILED(D3DXComputeNormals(clone, c->pAdjacency))) {
                DebugPrintA("D3DXComputeNormals: error.");
            }
            if (FAILED(D3DXComputeTangent(clone, 0, 0, 0, TRUE, c->pAdjacency))) {
                DebugPrintA("D3DXComputeTangent: error.");
            } else {
                (void)AdjustTangentFrame(clone);  // a mesh without the elements keeps its tangents
            }
        }
        if (!had_colour) set_white(clone);
        install_clone(c, clone, decl, 0);
        return;
    }
    // Without 2.0 pixel shaders the format is handled as an FVF code. If the code does not change,
    // no clone is made.
    DWORD fvf = mesh->GetFVF() | D3DFVF_DIFFUSE;
    if (flags & kMatMulti) fvf |= D3DFVF_TEX1;
    if (fvf == mesh->GetFVF()) return;
    ID3DXMesh* clone = nullptr;
    if (FAILED(mesh->CloneMeshFVF(mesh->GetOptions(), fvf, mesh_device(mesh), &clone)) || !clone) return;
    if (!had_colour) set_white(clone);
    install_clone(c, clone, nullptr, fvf);
}

// Reads the float pair or triple of element (usage, index) of vertex v.
bool read_element(const uint8_t* vertex, int offset, float* out, int count) {
    if (offset < 0) return false;
    std::memcpy(out, vertex + offset, sizeof(float) * static_cast<size_t>(count));
    return true;
}

// Splits a trailing number off the file name and counts on from it. "fire08.dds" with three frames
// gives base "fire", width 2 and first 8, so fire08.dds, fire09.dds and fire10.dds are loaded from
// the texture's folder. Without a number, "fire.dds" gives fire0.dds, fire1.dds and so on.
void load_anime_frames(SFieldMaterialExtend& x, const char* texture_path) {
    const std::string file = file_part(texture_path);
    const size_t dot = file.rfind('.');
    std::string base = dot == std::string::npos ? file : file.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : file.substr(dot);
    size_t digits = 0;
    while (digits < base.size() && std::isdigit(static_cast<unsigned char>(base[base.size() - 1 - digits]))) ++digits;
    uint64_t first = 0;
    int width = 0;
    // At most nine digits are read, which keeps `std::stoull` far from overflow.
    if (digits > 0 && digits <= 9) {
        first = std::stoull(base.substr(base.size() - digits));
        width = static_cast<int>(digits);
        base.resize(base.size() - digits);
    }
    // A longer digit run is no frame number: the name is taken as it is.
    for (size_t i = 0; i < x.animeFrames.size(); ++i) {
        const std::string frame = AnimeFrameName(base, width, first + i, extension);
        char path[4096];
        CombinePath(path, texture_path, frame.c_str());
        D3DTexture* loaded = nullptr;
        // A frame that fails to load leaves its slot as it was, and the others are still tried.
        if (SUCCEEDED(D3DTexture::CreateFromFile(path, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, &loaded))) {
            if (x.animeFrames[i]) x.animeFrames[i]->Release();
            x.animeFrames[i] = loaded;
        }
    }
}

void load_cube(SFieldMaterialExtend& x, const char* texture_path) {
    char path[4096];
    CombinePath(path, texture_path, x.cubeMap.c_str());
    // The old texture is let go first, so a failure further down leaves `cubeTexture` null.
    if (x.cubeTexture) x.cubeTexture->Release();
    x.cubeTexture = nullptr;
    if (!graphic_services::d3d().device) return;
    if (D3DTexture* found = D3DTexture::Find(path, true, D3DFMT_UNKNOWN)) {
        // A texture found under this path is shared only if it is a cube; otherwise a new one is
        // made. `AddRef` gives the material a reference of its own.
        if (found->flags & D3DTexture::flag_cube) {
            found->AddRef();
            x.cubeTexture = found;
            return;
        }
    }
    D3DTexture* made = D3DTexture::New();
    if (!made) return;
    if (FAILED(made->CreateCubeTex(path))) {
        made->Release();
        return;
    }
    x.cubeTexture = made;
}

// Adapter between the engine's field interface and this namespace. The map handed to `RenderField`
// is cast down without a check, so it must be a `CFieldMap` such as `NewFieldMap` makes.
class field_scene_t final : public scene_services::field_i {
public:
    ::CFieldMap* NewFieldMap() override { return new (std::nothrow) CFieldMap(); }
    void AdvanceAllModels(double dt) override { (void)field::AdvanceAllModels(dt, nullptr); }
    void RenderField(const FieldViewSettings& settings, const scene_services::back_buffer_size_t& size,
                     ::CFieldMap* map) override {
        const RECT rect{0, 0, static_cast<LONG>(size.width), static_cast<LONG>(size.height)};
        (void)field::RenderField(nullptr, &settings, &rect, static_cast<CFieldMap*>(map));
    }
};

}  // namespace

FieldRenderState& FieldState() { return field_state; }

std::list<CFieldMap*>& FieldMapList() {
    // Never destroyed: what is released at exit still leaves it.
    static auto* const list = new std::list<CFieldMap*>;
    return *list;
}

CFieldMap::CFieldMap() {
    // Tested before the map enters the list, so only the first map finds it empty. Later maps join
    // the state that is already there.
    if (FieldMapList().empty()) reset_state();
    FieldMapList().push_back(this);
}

CFieldMap::~CFieldMap() {
    if (model) model->Release();
    model = nullptr;
    FieldMapList().remove(this);
    // The map has left the list by now, so this is true for the last one, and the shared targets,
    // shadow context and effects go with it.
    if (FieldMapList().empty()) release_state();
}

ULONG CFieldMap::AddRef() { return static_cast<ULONG>(++refCount); }

ULONG CFieldMap::Release() {
    // The count is copied first, because the member no longer exists after `delete this`.
    const int32_t left = --refCount;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

// Returns the first map in list order whose mesh was loaded from this path, or null. No reference
// is added, and maps without a loaded model are passed over.
CFieldMap* FindFieldMap(const char* path) {
    if (!path) return nullptr;
    for (CFieldMap* map : FieldMapList()) {
        if (!map->model || !map->model->mesh || !map->model->mesh->path) continue;
        if (same_path(map->model->mesh->path->c_str(), path)) return map;
    }
    return nullptr;
}

CModel* CFieldMap::Load(const char* path, CXFileExtend* extension, uintptr_t userValue, const D3DXMATRIX* offset,
                        bool privateCopy, DWORD loadArgument) {
    // The set-up works on its own copy of the entries, which the caller's
    // object gets back afterwards.
    std::unique_ptr<CXFileExtend> copy;
    if (extension) {
        copy = std::make_unique<CXFileExtend>();
        for (const auto& e : extension->entries) copy->entries.push_back(std::make_unique<SMaterialExtendEntry>(*e));
    }
    SFieldLoadContext context;
    context.extension = copy.get();
    context.userValue = userValue;
    // Looked up before this map changes its model, or the map would later find itself. Only
    // whether it is null matters below, so releasing the old model does no harm to the test.
    CFieldMap* existing = FindFieldMap(path);
    if (model) model->Release();
    model = nullptr;
    auto* made = new (std::nothrow) CModel();
    if (made) {
        // The set-up function is a global setting, so the previous one is put back right after the
        // load, whether it succeeded or not.
        const SubsetSetup previous = SetSubsetSetup(LoadFieldMaterials);
        const HRESULT hr = made->Load(path, &context, offset, privateCopy, loadArgument);
        SetSubsetSetup(previous);
        if (FAILED(hr)) made->Release();
        else model = made;
    }
    // Only the first map of a path adds its features and water, so further tiles of the same file
    // do not count twice.
    if (!existing && model) {
        field_state.featureFlags |= context.featureFlags | 0x3B000000u;
        // Without a counted water subset the state's plane stays, and the divisions below never
        // see zero.
        if (context.waterCount > 0) {
            const float n = static_cast<float>(context.waterCount);
            const D3DXVECTOR3 a(context.waterSumA.x / n, context.waterSumA.y, context.waterSumA.z / n);
            const D3DXVECTOR3 b(context.waterSumB.x / n, context.waterSumB.y, context.waterSumB.z / n);
            D3DXVECTOR3 normal;
            D3DXVec3Normalize(&normal, &context.waterNormal);
            // A normal of length zero stands for no water so far. Then this map's values are taken
            // as they are, not averaged with zeros.
            if (D3DXVec3Dot(&field_state.waterPlaneNormal, &field_state.waterPlaneNormal) > 0.0f) {
                // The mean is taken of the state and the new map, so the newest map counts for
                // half: x values 10, 20 and 40 give 15 and then 27.5.
                field_state.waterPointA = (field_state.waterPointA + a) * 0.5f;
                field_state.waterPointB = (field_state.waterPointB + b) * 0.5f;
                field_state.waterPlaneNormal = (field_state.waterPlaneNormal + normal) * 0.5f;
            } else {
                field_state.waterPointA = a;
                field_state.waterPointB = b;
                field_state.waterPlaneNormal = normal;
            }
            D3DXPlaneFromPointNormal(&field_state.waterPlane, &field_state.waterPointB, &field_state.waterPlaneNormal);
        }
    }
    // The entries go back to the caller after a failed load too. This comes last because the
    // context pointed into `copy` during the load.
    if (extension && copy) extension->entries = std::move(copy->entries);
    return model;
}

// Called for one subset record of a container during a model load. A record that already has a
// draw callback or extension is left alone, and the answer is 0 in every case. Device support is
// applied to the flags first, then the draw function is chosen, then the mesh is changed and read.
HRESULT LoadFieldMaterials(D3DObject*, D3DFrame*, D3DMesh* c, SSubsetDraw* record, void* context_pointer) {
    if (!c || !record || record->draw || record->extend || c->NumMaterials == 0) return 0;
    auto* context = static_cast<SFieldLoadContext*>(context_pointer);
    const auto index = static_cast<size_t>(record->subset);
    D3DTexture* texture = index < c->textures.size() ? c->textures[index] : nullptr;
    const char* texture_path = texture && !texture->path.empty() ? texture->path.c_str() : nullptr;

    const SMaterialExtendEntry* entry = nullptr;
    if (context && context->extension) {
        // The material's name is tried before the file name of its texture, so an entry for one
        // material wins over an entry for all that share the texture. If neither matches, the
        // default entry applies.
        if (index < c->material_names.size() && c->material_names[index]) {
            entry = context->extension->FindEntry(2, c->material_names[index]->c_str());
        }
        if (!entry && texture_path) entry = context->extension->FindEntry(1, file_part(texture_path));
    }
    static const SMaterialExtendEntry default_entry;
    if (!entry) entry = &default_entry;

    auto extend = std::make_unique<SFieldMaterialExtend>();
    SFieldMaterialExtend& x = *extend;
    static_cast<SCommonMaterialExtend&>(x) = *entry;
    // The object itself stays where it is on the heap, so the reference `x` remains good after the
    // record takes ownership.
    record->extend = std::move(extend);
    record->pass = entry->blend;
    record->order = entry->layer;
    record->flags = entry->flags;

    // Flags the device cannot serve are cleared before `f` is read, so the draw function, the
    // textures and the vertex format below all follow the reduced set.
    if (!IsPixelShader2Enabled()) record->flags &= 0xCBFFF6DFu;
    if (!IsVertexShader2Enabled()) record->flags &= 0xFBFFF6DFu;
    D3DApp* app = D3DApp::instance();
    if (!app || !has_stencil(app->present_parameters.AutoDepthStencilFormat)) record->flags &= ~(kMatPoket | kMatClip);

    uint32_t bits = 0;
    const uint32_t f = record->flags;
    // The first matching flag chooses the draw function: a record with both `kMatTrans` and
    // `kMatWater` is set up as `kMatTrans` only. `kMatPoket` and `kMatClip` also move the record
    // to pass 1, whatever blend its entry asked for. The flags after this chain are handled
    // independently.
    if (f & kMatTrans) {
        bits |= kMatTrans;
        record->update = FadeOccluder;
        record->draw = DrawFadingMaterial;
        x.alphaScale = index < c->NumMaterials && c->pMaterials ? c->pMaterials[index].MatD3D.Diffuse.a : 1.0f;
    } else if (f & kMatPoket) {
        bits |= kMatPoket;
        record->pass = 1;
        record->draw = DrawFieldMaterial;
    } else if (f & kMatClip) {
        bits |= kMatClip;
        record->pass = 1;
        record->draw = DrawClipSubset;
    } else if (f & kMatWater) {
        bits |= kMatWater;
        record->draw = DrawFieldMaterial;
        if ((f & kMatWave) && (f & kMatNormalMap)) bits |= kMatWave;
    } else {
        record->draw = DrawFieldMaterial;
    }
    if (f & kMatReflect) bits |= kMatReflect;
    if (f & kMatMulti) {
        bits |= kMatMulti;
        // The second texture is looked for in the folder of the first. If it cannot be loaded, the
        // container keeps what it had in that slot.
        if (texture_path && index < c->second_textures.size()) {
            char path[4096];
            CombinePath(path, texture_path, x.multiMap.c_str());
            D3DTexture* loaded = nullptr;
            if (SUCCEEDED(D3DTexture::CreateFromFile(path, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, &loaded))) {
                if (c->second_textures[index]) c->second_textures[index]->Release();
                c->second_textures[index] = loaded;
            }
        }
    }
    if (f & kMatBump) bits |= kMatBump;
    if (f & kMatNormalMap) bits |= kMatNormalMap;
    if (f & kMatCubeMap) {
        bits |= kMatCubeMap;
        if (texture_path) load_cube(x, texture_path);
    }
    if (context) context->featureFlags |= bits;

    if (!x.animeFrames.empty() && texture_path) load_anime_frames(x, texture_path);
    // Taken after the chain above, so it holds 1 for a record that was moved to pass 1.
    x.savedPass = record->pass;

    extend_vertex_format(c, record->flags);

    // Fetched only now, because `extend_vertex_format` may have released the old mesh and put a
    // clone in its place.
    ID3DXMesh* mesh = working_mesh(c);
    if (mesh && (record->flags & kMatBump) && x.vertexColors.empty()) {
        const int at = FindVertexElementOffset(mesh, D3DDECLUSAGE_COLOR, 0);
        void* data = nullptr;
        if (at >= 0 && SUCCEEDED(mesh->LockVertexBuffer(D3DLOCK_READONLY, &data))) {
            const DWORD stride = mesh->GetNumBytesPerVertex();
            // Keeps the colours of all vertices of the mesh, not just this subset's, so the array
            // is indexed by the mesh's own vertex numbers.
            x.vertexColors.resize(mesh->GetNumVertices());
            for (DWORD v = 0; v < mesh->GetNumVertices(); ++v) {
                std::memcpy(&x.vertexColors[v], static_cast<uint8_t*>(data) + size_t{v} * stride + at, 4);
            }
            mesh->UnlockVertexBuffer();
        }
    }
    if (mesh && (record->flags & kMatMulti)) {
        const int t0 = FindVertexElementOffset(mesh, D3DDECLUSAGE_TEXCOORD, 0);
        const int t1 = FindVertexElementOffset(mesh, D3DDECLUSAGE_TEXCOORD, 1);
        void* data = nullptr;
        if (t0 >= 0 && t1 >= 0 && SUCCEEDED(mesh->LockVertexBuffer(0, &data))) {
            const DWORD stride = mesh->GetNumBytesPerVertex();
            const DWORD count = mesh->GetNumVertices();
            for (DWORD v : record->vertexIndices) {
                if (v >= count) continue;
                uint8_t* vertex = static_cast<uint8_t*>(data) + size_t{v} * stride;
                float uv[2];
                std::memcpy(uv, vertex + t0, sizeof uv);
                // The second coordinates are the first ones scaled: (0.5, 0.25) with factors 4 and
                // 8 becomes (2, 2). Only this subset's vertices are written, so other subsets of
                // the mesh can have other factors.
                const float scaled[2] = {uv[0] * x.multiValue1, uv[1] * x.multiValue2};
                std::memcpy(vertex + t1, scaled, sizeof scaled);
            }
            mesh->UnlockVertexBuffer();
        }
    }
    if (mesh && context && (record->flags & (kMatReflect | kMatWave))) {
        const bool listed = std::any_of(c->attribute_table.begin(), c->attribute_table.end(),
                                        [&](const D3DXATTRIBUTERANGE& r) { return r.AttribId == index; });
        if (listed) {
            context->waterSumA += record->centre;
            context->waterSumB += record->centre;
            D3DXVECTOR3 lo, hi;
            if (SUCCEEDED(SubsetBoundingBox(c, record->vertexIndices, &lo, &hi))) {
                context->waterSumA.y = std::max(context->waterSumA.y, hi.y);
                context->waterSumB.y = std::min(context->waterSumB.y, lo.y);
            }
            ++context->waterCount;
        }
        const int normal_at = FindVertexElementOffset(mesh, D3DDECLUSAGE_NORMAL, 0);
        void* data = nullptr;
        if (normal_at >= 0 && SUCCEEDED(mesh->LockVertexBuffer(D3DLOCK_READONLY, &data))) {
            const DWORD stride = mesh->GetNumBytesPerVertex();
            for (DWORD v : record->vertexIndices) {
                if (v >= mesh->GetNumVertices()) continue;
                float n[3];
                (void)read_element(static_cast<uint8_t*>(data) + size_t{v} * stride, normal_at, n, 3);
                // Keeps the normal with the largest y over all water records of the load. After
                // 0.2 and 0.9, a later 0.5 changes nothing.
                if (n[1] > context->waterNormal.y) context->waterNormal = D3DXVECTOR3(n[0], n[1], n[2]);
            }
            mesh->UnlockVertexBuffer();
        }
    }
    if (record->flags & kMatTrans) {
        D3DXVECTOR3 lo, hi;
        // Without a bounding box the record falls back to the ordinary field draw, and its update
        // callback is removed along with the flag.
        if (SUCCEEDED(SubsetBoundingBox(c, record->vertexIndices, &lo, &hi))) {
            std::memcpy(x.boundsMin, &lo, sizeof x.boundsMin);
            std::memcpy(x.boundsMax, &hi, sizeof x.boundsMax);
        } else {
            record->flags &= ~kMatTrans;
            record->draw = DrawFieldMaterial;
            record->update = nullptr;
        }
    }
    return 0;
}

// Pads the number with zeros up to `width` but never shortens it: width 2 turns 9 into "09" and
// leaves 100 as "100". Width 0 means no padding. A result over 255 characters is cut at its end,
// extension included.
std::string AnimeFrameName(const std::string& base, int width, uint64_t number, const std::string& extension) {
    std::string digits = std::to_string(number);
    if (width > 0 && digits.size() < static_cast<size_t>(width)) {
        digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
    }
    std::string name = base + digits + extension;
    if (name.size() > 255) name.resize(255);
    return name;
}

// Joins the folder of `base` with the file part of `file`, dropping any folder `file` has:
// "maps/floor.dds" and "x/detail.dds" give "maps/detail.dds". `out` must hold 4096 bytes and must
// not overlap the inputs. Longer results are cut to 4095 characters and still end with a zero.
char* CombinePath(char* out, const char* base, const char* file) {
    const char* base_file = file_part(base);
    const auto folder = static_cast<size_t>(base_file - base);
    const char* name = file_part(file);
    const size_t name_length = std::strlen(name);
    const size_t keep = std::min<size_t>(folder, 4095);
    std::memcpy(out, base, keep);
    const size_t room = 4095 - keep;
    const size_t copied = std::min(room, name_length);
    std::memcpy(out + keep, name, copied);
    out[keep + copied] = '\0';
    return out;
}

// Replaces each vertex's tangent with the cross product of tangent and normal, and its binormal
// with the old tangent turned about the normal. With normal (0, 1, 0) and tangent (1, 0, 0) the
// angle is 0, so the tangent becomes (0, 0, 1) and the binormal (1, 0, 0). Running it again would
// turn the frame further. If one of the three elements is missing, it fails before touching the
// buffer.
HRESULT AdjustTangentFrame(ID3DXMesh* mesh) {
    if (!mesh) return E_FAIL;
    const int n_at = FindVertexElementOffset(mesh, D3DDECLUSAGE_NORMAL, 0);
    const int t_at = FindVertexElementOffset(mesh, D3DDECLUSAGE_TANGENT, 0);
    const int b_at = FindVertexElementOffset(mesh, D3DDECLUSAGE_BINORMAL, 0);
    if (n_at < 0 || t_at < 0 || b_at < 0) return E_FAIL;
    void* data = nullptr;
    const HRESULT hr = mesh->LockVertexBuffer(0, &data);
    if (FAILED(hr)) return hr;
    const DWORD stride = mesh->GetNumBytesPerVertex();
    for (DWORD v = 0; v < mesh->GetNumVertices(); ++v) {
        uint8_t* vertex = static_cast<uint8_t*>(data) + size_t{v} * stride;
        D3DXVECTOR3 n, t;
        std::memcpy(&n, vertex + n_at, sizeof n);
        std::memcpy(&t, vertex + t_at, sizeof t);
        D3DXVECTOR3 b;
        D3DXVec3Cross(&b, &t, &n);
        const float angle = std::atan2(-n.z, n.x);
        D3DXMATRIX turn;
        D3DXMatrixRotationAxis(&turn, &n, angle);
        D3DXVECTOR3 turned;
        D3DXVec3TransformNormal(&turned, &t, &turn);
        std::memcpy(vertex + t_at, &b, sizeof b);
        std::memcpy(vertex + b_at, &turned, sizeof turned);
    }
    mesh->UnlockVertexBuffer();
    return S_OK;
}

// Both ends of the stage range are included, so equal values set one stage. Without a device
// nothing happens.
void SetSamplerFilters(DWORD first, DWORD last, DWORD minFilter, DWORD magFilter, DWORD maxAnisotropy) {
    IDirect3DDevice9* device = graphic_services::d3d().device;
    if (!device) return;
    for (DWORD stage = first; stage <= last; ++stage) {
        device->SetSamplerState(stage, D3DSAMP_MINFILTER, minFilter);
        device->SetSamplerState(stage, D3DSAMP_MAGFILTER, magFilter);
        device->SetSamplerState(stage, D3DSAMP_MAXANISOTROPY, maxAnisotropy);
    }
}

void RegisterFieldScene() {
    // Static, so the pointer handed over stays good after the return, and a repeated call
    // registers the same object.
    static field_scene_t scene;
    (void)scene_services::set_field(&scene);
}

}  // namespace dunvel::field
