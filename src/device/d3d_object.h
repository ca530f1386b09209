// Animated 3D models loaded from X files: D3DObject owns one model (a frame
// hierarchy of D3DFrame with D3DMesh containers, an optional animation
// controller and the program's own additions: material names, an object
// transform and animation key lists read from three data templates).
//
// Promises:
//   - Loading never asks for the managed pool: managed vertex or index
//     buffers become system-memory ones, or plain when write-only or
//     dynamic is also asked for; a load short of memory is tried once more
//     in system memory.
//   - Every live object is on D3DObjectList and every live container on
//     D3DMeshList; MeshLock guards both lists and destruction.
//   - A key block whose count runs past its data is refused (E_FAIL); a
//     kind-0 key's sound is kept beside the key, never in its value.
//   - Failures are logged "%s: %s" (operation, error text), the load with
//     "%s: %s \"%s\"" and the path.
#pragma once

#include "platform/d3dx9.h"
#include "platform/win32/win32_thread.h"

#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class D3DTexture;
class DSSound;
class D3DObject;

namespace dunvel::field {
struct SSubsetDraw;
}

// The lock over D3DObjectList, D3DMeshList and object destruction.
[[nodiscard]] CRITICAL_SECTION* MeshLock();

// A frame: the D3DX fields, its count and the combined transform.
struct alignas(16) D3DFrame : D3DXFRAME {
    int32_t refs = 1;
    D3DXMATRIXA16 combined;
};

class D3DMesh : public D3DXMESHCONTAINER {
public:
    D3DMesh();
    ~D3DMesh();
    D3DMesh(const D3DMesh&) = delete;
    D3DMesh& operator=(const D3DMesh&) = delete;

    // The live containers, in creation order.
    static std::list<D3DMesh*>& List();

    // Materials from `source` (NumMaterials of them): ambient from diffuse,
    // "#" texture names split into texture and material name, textures
    // loaded beside `object_path` (or the source path).
    HRESULT SetMaterials(const char* object_path, const D3DXMATERIAL* source);
    // E_OUTOFMEMORY (names kept) for an empty list or one of another length.
    HRESULT SetMaterialNames(const std::vector<std::optional<std::string>>& names);
    // Drops everything the container owns and unlinks it.
    void Destroy();
    // Vertex alpha 0-255 over the source colours; a mesh without vertex
    // colours gets white ones first.
    HRESULT SetAlpha(uint32_t alpha);
    // Draws every container of the frame, then its sibling and child
    // subtrees; the first failure ends the drawing and is returned.
    static HRESULT Draw(D3DFrame* frame);
    // A copy: meshes and skin info cloned, textures shared, bone pointers
    // cleared; null on failure.
    D3DMesh* Clone();
    int32_t AddRef() { return ++refs; }
    int32_t Release();

    int32_t refs = 1;
    std::optional<std::string> source_path;
    uint32_t alpha = 255;
    std::vector<D3DCOLOR> source_colours;
    std::vector<std::optional<std::string>> material_names;
    std::vector<D3DTexture*> textures;
    std::vector<D3DTexture*> second_textures;
    std::vector<int32_t> material_flags;
    std::vector<uint8_t> extra_block;
    uint32_t extra_value = 0;
    ID3DXMesh* unskinned_mesh = nullptr;
    std::vector<D3DXATTRIBUTERANGE> attribute_table;
    std::vector<D3DXMATRIX*> bone_matrices;
    // The field scene's: one draw record per material (NumMaterials of
    // them) and how many models set them up. It frees them through the
    // object's destroy callback; a copy starts without them.
    dunvel::field::SSubsetDraw* subset_draws = nullptr;
    int32_t subset_draw_uses = 0;
    // System-memory copies of the drawn and the unskinned mesh whose buffers
    // live in the default pool, kept across a device reset.
    ID3DXMesh* reset_copies[2] = {nullptr, nullptr};

private:
    std::list<D3DMesh*>::iterator listed_;
    bool destroyed_ = false;
};

// The listed meshes around a device reset, which takes the contents of
// buffers in the default pool: before it (`lost`), each such mesh of a
// container is copied to system memory; after it, the copy is cloned back
// with the mesh's own options and takes the old mesh's place (a mesh that
// cannot be made again keeps the old one, which draws nothing).
void ResetDefaultPoolMeshes(bool lost);

// One key of an animation key list: time in ticks, kind, value.
struct D3DAnimationKey {
    uint32_t time;
    uint32_t kind;
    uint32_t value;
};

// The key list of one animation set. `sounds` runs beside `keys`: the sound
// of a kind-0 key (null when none could be made).
struct D3DAnimationKeyBlock {
    uint32_t mode = 0;  // 1: hold the last pose at the end
    std::vector<D3DAnimationKey> keys;
    std::vector<DSSound*> sounds;
    D3DAnimationKeyBlock() = default;
    D3DAnimationKeyBlock(const D3DAnimationKeyBlock&) = delete;
    D3DAnimationKeyBlock& operator=(const D3DAnimationKeyBlock&) = delete;
    ~D3DAnimationKeyBlock();
};

// Reads the key block layout: zero-terminated set name, mode, count, keys.
// False when the count runs past the data.
bool ReadAnimationKeyList(const void* data, size_t size, std::string* set_name, D3DAnimationKeyBlock* block);

class AllocateHierarchy final : public ID3DXAllocateHierarchy {
public:
    explicit AllocateHierarchy(D3DObject* owner) : owner_(owner) {}
    HRESULT CreateFrame(const char* name, D3DXFRAME** out) override;
    HRESULT CreateMeshContainer(const char* name, const D3DXMESHDATA* mesh, const D3DXMATERIAL* materials,
                                const D3DXEFFECTINSTANCE* effects, DWORD count, const DWORD* adjacency,
                                ID3DXSkinInfo* skin, D3DXMESHCONTAINER** out) override;
    HRESULT DestroyFrame(D3DXFRAME* frame) override;
    HRESULT DestroyMeshContainer(D3DXMESHCONTAINER* container) override;
    // The material names of every mesh of the file, by mesh name; the first
    // record (empty name) holds those before any mesh.
    // Files of the same bytes as one read before take its names without a
    // parse.
    void LoadMaterialNames(const void* bytes, size_t size);
    // How many files' names are kept (tests).
    static size_t KeptMaterialNameFiles();

    using Record = std::pair<std::string, std::vector<std::optional<std::string>>>;
    std::vector<Record> records;

private:
    // The parse itself; false (names logged as missing) when the file cannot be read.
    bool ParseMaterialNames(const void* bytes, size_t size);

    D3DObject* owner_;
};

class D3DObjLoadUserData final : public ID3DXLoadUserData {
public:
    explicit D3DObjLoadUserData(D3DObject* owner) : owner_(owner) {}
    HRESULT LoadTopLevelData(ID3DXFileData* data) override;
    HRESULT LoadFrameChildData(D3DXFRAME*, ID3DXFileData*) override { return S_OK; }
    HRESULT LoadMeshChildData(D3DXMESHCONTAINER* container, ID3DXFileData* data) override;

private:
    D3DObject* owner_;
};

// The program's data templates.
inline constexpr GUID DXFILEOBJ_MeshMaterialName{0xDC475F64, 0xB932, 0x4F21,
                                                 {0x95, 0xD2, 0x92, 0x54, 0xB8, 0xD0, 0x15, 0x7D}};
inline constexpr GUID DXFILEOBJ_ObjectTransform{0xDC2BED6E, 0x02A4, 0x41C5,
                                                {0x98, 0xE9, 0xA3, 0x82, 0x69, 0xDE, 0x04, 0x59}};
inline constexpr GUID DXFILEOBJ_AnimationKeyList{0x46787183, 0xA277, 0x4CCB,
                                                 {0xB4, 0xFB, 0xFA, 0x4E, 0xCA, 0x56, 0x76, 0xF6}};

struct FnvHash {
    size_t operator()(const std::string& s) const;
};

// Forwards the controller's callback keys to its object.
class D3DObjectHandler final : public ID3DXAnimationCallbackHandler {
public:
    explicit D3DObjectHandler(D3DObject* object) : object_(object) {}
    HRESULT HandleCallback(UINT track, void* data) override;

private:
    D3DObject* object_;
};

class D3DObject {
public:
    using Callback = void (*)(D3DObject* object, const char* set_name, const D3DAnimationKey* key, void* user);
    using DestroyCallback = void (*)(D3DObject* object, void* context);

    D3DObject();
    D3DObject(const D3DObject&) = delete;
    D3DObject& operator=(const D3DObject&) = delete;

    // The live objects.
    static std::list<D3DObject*>& List();

    static HRESULT Create(D3DObject** out, const char* path, DWORD options);
    HRESULT Load(const char* path, DWORD options);
    HRESULT LoadObject(const char* path, DWORD options);
    int32_t AddRef() { return ++refs; }
    int32_t Release();

    // The first listed object of the name (letter case aside); no reference.
    static D3DObject* Find(const char* name);
    // The set's index by its name, letter case aside, or -1.
    int32_t FindAnimationSet(const char* set_name) const;
    // A negative index: the period of the set last started (0 before any).
    double GetAnimationPeriod(int32_t index) const;
    // Brings the world transform and the frames' combined matrices up to
    // date after a move or an animation step.
    HRESULT UpdateTransform(double elapsed);
    HRESULT Render();
    // Compresses the sets with their key lists as callback keys (and an end
    // key 1/30 s before each period), then rebuilds the name map.
    HRESULT AssignEvent();
    // Starts a set on the other track, cross-fading over `blend` seconds
    // (cut to the set's period; at once for the first set).
    HRESULT SetAnimation(int32_t index, double blend);
    // Advances the controller in 1/30 s steps and the rest.
    void AdvanceAnimation(double elapsed);
    // A callback key of `track`: holds, plays, or tells the owner.
    void HandleCallback(UINT track, void* data);
    // Holds the current track at the end of its set.
    void ResetAnimation();
    // A copy sharing textures and sets that plays nothing until SetAnimation;
    // null on failure.
    D3DObject* Duplicate();

    int32_t refs = 1;
    uint32_t flags = 6;
    std::optional<std::string> name;
    std::optional<std::string> path;
    ID3DXAnimationController* controller = nullptr;
    double local_time = 0;
    int32_t current_track = 0;
    int32_t set_count = 0;
    std::unordered_map<std::string, int32_t, FnvHash> name_map;
    int32_t track_active[2] = {0, 0};
    D3DXVECTOR3 position{0, 0, 0};
    D3DXVECTOR3 scale{1, 1, 1};
    D3DXVECTOR3 rotation{0, 0, 0};
    std::map<std::string, D3DAnimationKeyBlock>* key_lists = nullptr;
    D3DObjectHandler* handler = nullptr;
    Callback callback = nullptr;
    void* user_data = nullptr;
    int32_t current_set = -1;
    double current_period = 0;
    D3DFrame* root = nullptr;
    D3DXMATRIXA16 base_transform;
    D3DXMATRIXA16 world_transform;
    DestroyCallback destroy_callback = nullptr;
    void* destroy_context = nullptr;

private:
    ~D3DObject();
    std::list<D3DObject*>::iterator listed_;
};

// Calls `callback` for every container of the frame, then walks the sibling
// subtree, then the child subtree; false from the callback stops the walk.
using MeshContainerCallback = bool (*)(D3DMesh* container, void* context);
bool EnumMeshContainers(D3DFrame* frame, MeshContainerCallback callback, void* context);
// Sets the alpha of every container under `frame`.
bool SetFrameAlpha(D3DFrame* frame, uint32_t alpha);
// This frame when its name ends with `suffix` (letter case aside), else the
// first such frame of the sibling subtree, else of the child subtree.
D3DFrame* FindFrameBySuffix(D3DFrame* frame, const char* suffix);
// combined = transformation × parent, down the tree.
void UpdateFrameMatrices(D3DFrame* frame, const D3DXMATRIX& parent);

// Lower case for the name map, leaving the second byte of a double-byte
// character alone.
std::string LowerSetName(const char* name);

// The steps AdvanceAnimation gives the controller for `elapsed` seconds:
// whole 1/30 s steps, then the rest.
std::vector<double> AnimationSteps(double elapsed);

// The mesh options a load asks for: managed buffers become system-memory
// ones unless write-only or dynamic is also set.
DWORD RewriteMeshOptions(DWORD options);
// Byte offset of the element of `usage` and `index` in the mesh's vertices,
// or -1.
int FindVertexElementOffset(ID3DXMesh* mesh, BYTE usage, BYTE index);
// Appends `element` at the declaration's vertex size unless one of its usage
// and index is there already; returns 0.
int AddVertexElement(D3DVERTEXELEMENT9* decl, const D3DVERTEXELEMENT9& element);
// One pointer per bone of every skinned container to the combined matrix of
// the bone's frame; E_FAIL when a frame is missing.
HRESULT LinkBoneMatrices(D3DFrame* root, D3DFrame* frame);
