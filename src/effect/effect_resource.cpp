#include "effect/effect_resource.h"

#include "field/field_map.h"
#include "field/model.h"

#include "device/d3d_app.h"
#include "device/d3d_object.h"
#include "device/texture.h"
#include "device/texture_names.h"
#include "engine/archive.h"
#include "engine/path.h"
#include "engine/scene_services.h"
#include "engine/system.h"
#include "field/material_extension.h"
#include "platform/win32.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace {

int32_t g_reduce_level = 0;

// The divisor is put back to 1 whatever way the load ends.
struct divisor_scope {
    divisor_scope() { D3D_TextureDivisor = EffectTextureDivisor(); }
    ~divisor_scope() { D3D_TextureDivisor = 1; }
    divisor_scope(const divisor_scope&) = delete;
    divisor_scope& operator=(const divisor_scope&) = delete;
};

bool is_literal_path(const char* name) { return name[0] == '\\' || (name[0] != '\0' && name[1] == ':'); }

// The image format of the bytes, 0 when they are no image.
D3DFORMAT image_format(const void* bytes, DWORD size) {
    D3DXIMAGE_INFO info{};
    if (!bytes || FAILED(D3DXGetImageInfoFromFileInMemory(bytes, size, &info))) return D3DFMT_UNKNOWN;
    return info.Format;
}

// What effect loads work out again and again from the same few names: the
// path of an effect texture name (pieces ask for a handful of names
// thousands of times a floor), the image format of a file, and the path of
// an effect mesh and whether it has a material extension file (a strike
// loads its mesh afresh each time). All are kept while the path tables
// stay; the mesh answers and the image formats are forgotten with the
// effects (ForgetEffectFileFacts), as the files they were read from may
// change between floors. Bounded: a flood of new names starts the lists
// afresh.
struct string_hash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};
template <class Value> using name_map = std::unordered_map<std::string, Value, string_hash, std::equal_to<>>;
using name_set = std::unordered_set<std::string, string_hash, std::equal_to<>>;

constexpr size_t kMostRemembered = 512;

struct texture_path_t {
    std::string path;
    uint32_t hash = 0;  // HashTexturePath(path)
};

struct remembered_t {
    uint32_t path_version = 0;
    name_map<texture_path_t> texture_paths;
    name_map<D3DFORMAT> image_formats;
    name_set meshes_without_extension;
    name_map<std::string> mesh_paths;  // by kind and name; a kind may fall back when a file is missing

    void check_version() {
        const uint32_t now = PathTablesVersion();
        if (now == path_version) return;
        path_version = now;
        texture_paths.clear();
        image_formats.clear();
        meshes_without_extension.clear();
        mesh_paths.clear();
    }
};

remembered_t& remembered() {
    thread_local remembered_t memo;
    memo.check_version();
    return memo;
}

// MakePathA(19, name): the effect texture folder has no fallback kind, so
// the path depends on the name and the path tables alone.
const texture_path_t& effect_texture_path(const char* name) {
    remembered_t& memo = remembered();
    const std::string_view key(name);
    if (auto it = memo.texture_paths.find(key); it != memo.texture_paths.end()) return it->second;
    if (memo.texture_paths.size() >= kMostRemembered) memo.texture_paths.clear();
    std::string path(MakePathA(19, name));
    const uint32_t hash = HashTexturePath(path.c_str());
    return memo.texture_paths.emplace(std::string(key), texture_path_t{std::move(path), hash}).first->second;
}

// The textures held by name for the running effect step (main thread).
struct step_hold_t {
    int depth = 0;
    name_map<D3DTexture*> held;
};

step_hold_t& step_hold() {
    static step_hold_t* hold = new step_hold_t();  // empty whenever no step runs
    return *hold;
}

D3DFORMAT read_image_format(const char* path, DWORD limit) {
    const std::u16string wide = MultiByteToWString(path, -1, MultiByteToWideChar, 0);
    DWORD size = 0;
    void* bytes = LoadFile(wide.c_str(), &size, limit);
    const D3DFORMAT format = image_format(bytes, size);
    if (bytes) LocalFree(bytes);
    return format;
}

}  // namespace

int32_t& EffectTextureReduce() { return g_reduce_level; }

void ForgetEffectFileFacts() {
    remembered_t& memo = remembered();
    memo.image_formats.clear();
    memo.meshes_without_extension.clear();
    memo.mesh_paths.clear();
}

UINT EffectTextureDivisor() {
    const int32_t level = g_reduce_level;
    if (level <= 0) return 1;
    return 1u << std::min(level, 30);
}

// ---- textures ----

EffectTextureStepHold::EffectTextureStepHold() { ++step_hold().depth; }

EffectTextureStepHold::~EffectTextureStepHold() {
    step_hold_t& hold = step_hold();
    if (--hold.depth > 0) return;
    for (auto& [name, texture] : hold.held) texture->Release();
    hold.held.clear();
}

namespace {

bool load_effect_texture(D3DTexture** slot, const char* name) {
    const texture_path_t* known = is_literal_path(name) ? nullptr : &effect_texture_path(name);
    const char* path = known ? known->path.c_str() : name;
    const uint32_t hash = known ? known->hash : HashTexturePath(path);
    if (D3DTexture* found = D3DTexture::Find(path, hash, true, D3DFMT_UNKNOWN)) {
        *slot = found;
        found->AddRef();
        return true;
    }
    // Effects only draw their textures: one let go of by the last piece that
    // held it waits to be taken back by the next piece of the same picture.
    // The shared look-up was just made above, so the load skips its own.
    divisor_scope divisor;
    constexpr DWORD flags = D3DTexture::flag_keep | D3DTexture::flag_unshared;
    return SUCCEEDED(D3DTexture::CreateFromFile(path, flags, 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT, slot)) &&
           *slot != nullptr;
}

}  // namespace

bool LoadEffectTexture(D3DTexture** slot, const char* name) {
    if (!slot) return false;
    *slot = nullptr;
    if (!name) return false;
    step_hold_t& hold = step_hold();
    if (hold.depth == 0) return load_effect_texture(slot, name);
    const std::string_view key(name);
    if (auto it = hold.held.find(key); it != hold.held.end()) {
        *slot = it->second;
        it->second->AddRef();
        return true;
    }
    if (!load_effect_texture(slot, name)) return false;
    (*slot)->AddRef();
    hold.held.emplace(std::string(key), *slot);
    return true;
}

bool EffectResources::AddTexture(const char* name) {
    if (!name) return false;
    const std::string path = PathIsRelativeA(name) ? effect_texture_path(name).path : std::string(name);
    const D3DFORMAT format = ChooseTextureFormat(path.c_str());
    D3DTexture* texture = nullptr;
    {
        divisor_scope divisor;
        if (FAILED(D3DTexture::CreateFromFile(path.c_str(), D3DTexture::flag_keep, 0, format, D3DPOOL_DEFAULT,
                                              &texture)) ||
            !texture)
            return false;
    }
    textures.push_back(texture);
    return true;
}

D3DFORMAT ChooseTextureFormatFor(D3DFORMAT display, D3DFORMAT image) {
    auto in = [](D3DFORMAT f, std::initializer_list<int> set) {
        return std::find(set.begin(), set.end(), static_cast<int>(f)) != set.end();
    };
    if (in(display, {20, 21, 22, 32, 33})) {
        if (in(image, {31, 35, 36, 40, 41})) return D3DFMT_A8R8G8B8;
    } else if (in(display, {23, 24, 25, 26, 30})) {
        if (in(image, {20, 22, 33})) return D3DFMT_R5G6B5;
        if (in(image, {21, 31, 32, 35, 36, 40})) return D3DFMT_A4R4G4B4;
        if (in(image, {41})) return D3DFMT_A1R5G5B5;
    } else if (in(image, {40, 41})) {
        return D3DFMT_A8R8G8B8;
    }
    return image;
}

D3DFORMAT ChooseTextureFormat(const char* path) {
    remembered_t& memo = remembered();
    D3DFORMAT image = D3DFMT_UNKNOWN;
    if (auto it = memo.image_formats.find(std::string_view(path)); it != memo.image_formats.end()) {
        image = it->second;
    } else {
        image = read_image_format(path, 2048);
        if (image == D3DFMT_UNKNOWN) image = read_image_format(path, 0);
        // A file that is not there (yet) or no image is asked about again.
        if (image != D3DFMT_UNKNOWN) {
            if (memo.image_formats.size() >= kMostRemembered) memo.image_formats.clear();
            memo.image_formats.emplace(path, image);
        }
    }
    const D3DApp* app = D3DApp::instance();
    const D3DFORMAT display = app ? app->present_parameters.BackBufferFormat : D3DFMT_UNKNOWN;
    return ChooseTextureFormatFor(display, image);
}

// ---- meshes ----

bool LoadEffectMesh(D3DObject** slot, const char* name, const char* shared_name) {
    if (!slot) return false;
    *slot = nullptr;
    if (shared_name) {
        if (D3DObject* found = D3DObject::Find(shared_name)) {
            *slot = found;
            found->AddRef();
            return true;
        }
    }
    if (!name) return false;
    std::string path = MakePathA(24, name);
    ArchiveFindDataA found{};
    int where = 0;
    if (!FindFileA(path.c_str(), &found, &where)) path = MakePathA(25, name);
    divisor_scope divisor;
    if (FAILED(D3DObject::Create(slot, path.c_str(), D3DXMESH_MANAGED)) || !*slot) {
        *slot = nullptr;
        return false;
    }
    if (shared_name) (*slot)->name = std::string(shared_name);
    return true;
}

void ReleaseModelRef(CModel** slot) {
    if (!slot || !*slot) return;
    (*slot)->Release();
    *slot = nullptr;
}

void EffectResources::Release() {
    for (D3DTexture* texture : textures) {
        if (texture) texture->Release();
    }
    textures.clear();
    for (CModel* model : meshes) {
        if (model) model->Release();
    }
    meshes.clear();
}

EffectResources::~EffectResources() { Release(); }

EffectResources& GetEffectResources() {
    static EffectResources* resources = new EffectResources();  // outlives every effect released at exit
    return *resources;
}

namespace dunvel::effect_mesh_services {

field_maps_t& field_maps() {
    static field_maps_t maps;
    return maps;
}

void use_field_scene() {
    field_maps_t& m = field_maps();
    // Every map this seam makes or finds is one of the field scene's.
    m.find = [](const char* path) -> CFieldMap* { return dunvel::field::FindFieldMap(path); };
    m.create = []() -> CFieldMap* { return new dunvel::field::CFieldMap(); };
    m.load = [](CFieldMap* map, const char* path, dunvel::field::CXFileExtend* extension, int options) {
        return static_cast<dunvel::field::CFieldMap*>(map)->Load(path, extension, 0, nullptr, false,
                                                               static_cast<DWORD>(options)) != nullptr;
    };
    m.frame_tree = [](CFieldMap* map) -> D3DFrame* {
        const auto* field = static_cast<dunvel::field::CFieldMap*>(map);
        return field->model && field->model->mesh ? field->model->mesh->root : nullptr;
    };
}

void reset() { field_maps() = field_maps_t{}; }

}  // namespace dunvel::effect_mesh_services

// ---- the effect mesh ----

namespace {

// The mesh a container draws from: its unskinned copy when skinned.
ID3DXMesh* vertex_mesh(D3DMesh* container) {
    return container->pSkinInfo && container->unskinned_mesh ? container->unskinned_mesh : container->MeshData.pMesh;
}

bool grow_box(D3DMesh* container, void* context) {
    auto* box = static_cast<D3DXVECTOR3*>(context);
    ID3DXMesh* mesh = vertex_mesh(container);
    if (!mesh) return true;
    const int at = FindVertexElementOffset(mesh, D3DDECLUSAGE_POSITION, 0);
    if (at < 0) return true;
    const DWORD stride = mesh->GetNumBytesPerVertex();
    const DWORD count = mesh->GetNumVertices();
    void* p = nullptr;
    if (FAILED(mesh->LockVertexBuffer(D3DLOCK_READONLY, &p))) return true;
    const auto* bytes = static_cast<const uint8_t*>(p);
    for (DWORD v = 0; v < count; ++v) {
        D3DXVECTOR3 position;
        std::memcpy(&position, bytes + size_t{v} * stride + static_cast<size_t>(at), sizeof position);
        box[0].x = std::min(box[0].x, position.x);
        box[0].y = std::min(box[0].y, position.y);
        box[0].z = std::min(box[0].z, position.z);
        box[1].x = std::max(box[1].x, position.x);
        box[1].y = std::max(box[1].y, position.y);
        box[1].z = std::max(box[1].z, position.z);
    }
    mesh->UnlockVertexBuffer();
    return true;
}

bool vertex_alpha_walk(D3DMesh* container, void* context) {
    static_cast<void>(EffectMeshVertexAlpha(container, false, static_cast<EffectMesh*>(context)));  // every container is visited
    return true;
}

float axis_value(const D3DXVECTOR3& v, int32_t axis) { return axis == 0 ? v.x : axis == 2 ? v.z : v.y; }

// MakePathA(kind, name), kept until the effects are released: a kind that
// falls back to another when its file is missing answers by the files.
std::string effect_mesh_path(int32_t kind, const char* name) {
    if (!name) return MakePathA(kind, name);
    remembered_t& memo = remembered();
    std::string key = std::to_string(kind);
    key += '|';
    key += name;
    if (auto it = memo.mesh_paths.find(key); it != memo.mesh_paths.end()) return it->second;
    if (memo.mesh_paths.size() >= kMostRemembered) memo.mesh_paths.clear();
    return memo.mesh_paths.emplace(std::move(key), std::string(MakePathA(kind, name))).first->second;
}

// The mesh's material extension, read afresh each time (the mesh loader
// fills parts of it); a mesh found to have none is not asked about again
// until the effects are released.
std::unique_ptr<dunvel::field::CXFileExtend> open_material_extension(const std::string& path) {
    remembered_t& memo = remembered();
    if (memo.meshes_without_extension.contains(std::string_view(path))) return nullptr;
    std::unique_ptr<dunvel::field::CXFileExtend> extension = dunvel::field::OpenMaterialExtension(path.c_str());
    if (!extension) {
        if (memo.meshes_without_extension.size() >= kMostRemembered) memo.meshes_without_extension.clear();
        memo.meshes_without_extension.insert(path);
    }
    return extension;
}

}  // namespace

void ComputeBoundingBoxMesh(D3DFrame* frame, D3DXVECTOR3* min, D3DXVECTOR3* max) {
    if (!frame) return;
    D3DXVECTOR3 box[2] = {*min, *max};
    EnumMeshContainers(frame, grow_box, box);
    *min = box[0];
    *max = box[1];
}

EffectMesh::~EffectMesh() { DropModel(); }

void EffectMesh::DropModel() {
    if (model) model->Release();
    model = nullptr;
}

bool EffectMesh::Load(const char* name, int32_t kind, bool no_share) {
    const std::string path = effect_mesh_path(kind, name);
    DropModel();
    const dunvel::effect_mesh_services::field_maps_t& maps = dunvel::effect_mesh_services::field_maps();
    if (!no_share && maps.find) {
        if (CFieldMap* found = maps.find(path.c_str())) {
            found->AddRef();
            model = found;
        }
    }
    if (!model) {
        CFieldMap* map = maps.create ? maps.create() : nullptr;
        if (!map) return false;
        std::unique_ptr<dunvel::field::CXFileExtend> extension = open_material_extension(path);
        const bool loaded = maps.load && maps.load(map, path.c_str(), extension.get(), 16);
        extension.reset();
        if (!loaded) {
            map->Release();
            return false;
        }
        model = map;
    }
    box_min = D3DXVECTOR3(FLT_MAX, FLT_MAX, FLT_MAX);
    box_max = D3DXVECTOR3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    if (maps.frame_tree) ComputeBoundingBoxMesh(maps.frame_tree(model), &box_min, &box_max);
    return model != nullptr;
}

void EffectMesh::Walk() {
    const dunvel::effect_mesh_services::field_maps_t& maps = dunvel::effect_mesh_services::field_maps();
    if (!model || !maps.frame_tree) return;
    if (D3DFrame* root = maps.frame_tree(model)) EnumMeshContainers(root, vertex_alpha_walk, this);
}

void EffectMesh::SetAlpha(float alpha) {
    if (alpha == alpha_a && alpha_a == alpha_b) return;
    alpha_a = alpha_b = alpha;
    ease = nullptr;
    Walk();
}

void EffectMesh::SetAlphaGradient(float a, float b) {
    if (a == alpha_a && b == alpha_b) return;
    alpha_a = a;
    alpha_b = b;
    ease = EaseLinear;
    gradient_axis = 1;
    Walk();
}

bool EffectMeshVertexAlpha(D3DMesh* container, bool skip, EffectMesh* record) {
    if (!container || skip || !record) return true;
    if (!record->ease) {
        const float scaled = record->alpha_a * 255.0f;
        const uint32_t alpha = scaled > 0.0f ? static_cast<uint32_t>(std::min(scaled, 255.0f)) : 0u;
        return SUCCEEDED(container->SetAlpha(alpha));
    }
    // Gives the mesh its vertex colours when it has none.
    if (FAILED(container->SetAlpha(container->alpha))) return false;
    ID3DXMesh* mesh = vertex_mesh(container);
    const int colour_at = FindVertexElementOffset(mesh, D3DDECLUSAGE_COLOR, 0);
    const int position_at = FindVertexElementOffset(mesh, D3DDECLUSAGE_POSITION, 0);
    if (colour_at < 0 || position_at < 0) return false;
    const DWORD stride = mesh->GetNumBytesPerVertex();
    const DWORD count = mesh->GetNumVertices();
    void* p = nullptr;
    if (FAILED(mesh->LockVertexBuffer(0, &p))) return false;
    auto* bytes = static_cast<uint8_t*>(p);
    if (container->source_colours.size() != count) {
        container->source_colours.resize(count);
        for (DWORD v = 0; v < count; ++v)
            std::memcpy(&container->source_colours[v], bytes + size_t{v} * stride + static_cast<size_t>(colour_at), 4);
    }
    const int32_t axis = record->gradient_axis;
    const float low = axis_value(record->box_min, axis);
    const float extent = axis_value(record->box_max, axis) - low;
    // A flat or empty box has no height to spread the gradient over.
    const bool spread = std::isfinite(extent) && extent > 0.0f;
    for (DWORD v = 0; v < count; ++v) {
        uint8_t* vertex = bytes + size_t{v} * stride;
        D3DXVECTOR3 position;
        std::memcpy(&position, vertex + position_at, sizeof position);
        const float f = spread ? (axis_value(position, axis) - low) / extent : 0.0f;
        float factor = record->ease(f) * (record->alpha_a - record->alpha_b) + record->alpha_b;
        factor = std::clamp(factor, 0.0f, 1.0f);
        const D3DCOLOR saved = container->source_colours[v];
        const float scaled = static_cast<float>(saved >> 24) * factor;
        const uint32_t alpha = scaled > 0.0f ? static_cast<uint32_t>(std::min(scaled, 255.0f)) : 0u;
        const D3DCOLOR c = (saved & 0x00FFFFFFu) | (alpha << 24);
        std::memcpy(vertex + colour_at, &c, 4);
    }
    mesh->UnlockVertexBuffer();
    // No single alpha describes the mesh now: the next uniform alpha rewrites it.
    container->alpha = 0xFFFFFFFFu;
    return true;
}
