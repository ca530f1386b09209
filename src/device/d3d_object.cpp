/*
 * Loads X files into frame trees with meshes, materials, skinning data and animation key lists,
 * and keeps the meshes usable across a device reset. D3DObject::Create leads to LoadObject, which
 * reads the file and collects its material names before the D3DX loader runs. The loader then
 * calls back into AllocateHierarchy for frames and mesh containers and into D3DObjLoadUserData for
 * the extra data blocks, and LinkBoneMatrices ties skinned meshes to the finished tree. Meshes and
 * objects enter themselves in shared lists under MeshLock, and ResetDefaultPoolMeshes walks the
 * mesh list under the same lock.
 */
#include "device/d3d_object.h"

#include "device/dsound_device.h"
#include "device/skinning.h"
#include "device/texture.h"
#include "engine/archive.h"
#include "engine/graphic_services.h"
#include "engine/log.h"
#include "engine/path.h"
#include "engine/system.h"
#include "platform/win32.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <strings.h>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <algorithm>

namespace {

// Holds MeshLock for a scope. Nesting on one thread is relied on: D3DObject::Release holds the
// lock while the tree is destroyed, and D3DMesh::Destroy enters it again. A critical section
// allows that for its owning thread.
class mesh_lock {
public:
    mesh_lock() { EnterCriticalSection(MeshLock()); }
    ~mesh_lock() { LeaveCriticalSection(MeshLock()); }
    mesh_lock(const mesh_lock&) = delete;
    mesh_lock& operator=(const mesh_lock&) = delete;
};

// The returned iterator stays valid while other entries come and go, so an object can later take
// itself off the list without searching for its own pointer.
template <class T> typename std::list<T>::iterator push_listed(std::list<T>& list, T item) {
    if (list.size() >= list.max_size()) throw std::length_error("list too long");
    list.push_back(item);
    return std::prev(list.end());
}

// The copy is made with new[] and belongs to the caller; frame and mesh names made here are freed
// with delete[] in DestroyFrame and D3DMesh::Destroy.
char* copy_text(const char* text) {
    if (!text) return nullptr;
    const size_t n = std::strlen(text) + 1;
    char* out = new char[n];
    std::memcpy(out, text, n);
    return out;
}

// The file-name part of a path (after its last separator).
const char* file_part(const char* path) {
    // The result points into the given string, which lets SetMaterials get the folder's length by
    // subtracting the two pointers. A path that ends in a separator gives an empty name.
    const char* part = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '\\' || *p == '/') part = p + 1;
    }
    return part;
}

// Reads byte by byte, so the data may start at an unaligned address, as the words after a text of
// arbitrary length do. The bytes 01 02 00 00 give 513.
uint32_t le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

GUID type_of(ID3DXFileData* d) {
    GUID g{};
    d->GetType(&g);
    return g;
}

// The first call asks for the length and the second fetches the text; the final resize cuts the
// string at its terminator. An unnamed object and a failed call both give an empty string.
std::string name_of(ID3DXFileData* d) {
    SIZE_T n = 0;
    if (FAILED(d->GetName(nullptr, &n)) || n == 0) return {};
    std::string s(n, '\0');
    if (FAILED(d->GetName(s.data(), &n))) return {};
    s.resize(std::strlen(s.c_str()));
    return s;
}

}  // namespace

// The section is made on first use and never deleted, so objects released during program exit can
// still enter it.
CRITICAL_SECTION* MeshLock() {
    static CRITICAL_SECTION* section = [] {
        auto* s = new CRITICAL_SECTION;
        InitializeCriticalSection(s);
        return s;
    }();
    return section;
}

// This is 32-bit FNV-1a: xor first, then multiply, wrapping at 32 bits even where size_t is wider.
// The unsigned char keeps bytes above 127 from being sign-extended into the upper bits. The text
// "a" gives 0xE40C292C.
size_t FnvHash::operator()(const std::string& s) const {
    uint32_t h = 2166136261u;
    for (unsigned char c : s) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

// ---- D3DMesh ----

std::list<D3DMesh*>& D3DMesh::List() {
    // Never destroyed: what is released at exit still leaves it.
    static auto* const list = new std::list<D3DMesh*>;
    return *list;
}

namespace {

// Direct3D has no flag for the default pool: a buffer is there when neither its system-memory nor
// its managed flag is set. One such buffer, vertex or index, is enough for true.
bool in_default_pool(ID3DXMesh* mesh) {
    const DWORD options = mesh->GetOptions();
    return !(options & (D3DXMESH_VB_SYSTEMMEM | D3DXMESH_VB_MANAGED)) ||
           !(options & (D3DXMESH_IB_SYSTEMMEM | D3DXMESH_IB_MANAGED));
}

// A copy of `mesh` with its own layout and the given options; null on failure.
ID3DXMesh* copy_mesh(ID3DXMesh* mesh, DWORD options) {
    D3DVERTEXELEMENT9 layout[MAX_FVF_DECL_SIZE];
    IDirect3DDevice9* device = nullptr;
    ID3DXMesh* copy = nullptr;
    // The 32-bit index flag is carried over whatever options are asked for, since 16-bit indices
    // cannot address a mesh of more than 65536 vertices. GetDevice adds a reference, which is
    // dropped below on both outcomes.
    if (SUCCEEDED(mesh->GetDeclaration(layout)) && SUCCEEDED(mesh->GetDevice(&device)) &&
        FAILED(mesh->CloneMesh(options | (mesh->GetOptions() & D3DXMESH_32BIT), layout, device, &copy)))
        copy = nullptr;
    if (device) device->Release();
    return copy;
}

}  // namespace

// Runs in two passes around a device reset. With lost set it saves a system-memory copy of each
// default-pool mesh; without it, it rebuilds the meshes from those copies and drops them. The wait
// for the skinning workers comes before the lock, so the lock is not held while waiting.
void ResetDefaultPoolMeshes(bool lost) {
    if (SkinningPending) WaitForSkinningWorkers();
    EnterCriticalSection(MeshLock());
    for (D3DMesh* c : D3DMesh::List()) {
        ID3DXMesh** meshes[2] = {&c->MeshData.pMesh, &c->unskinned_mesh};
        for (int i = 0; i < 2; ++i) {
            ID3DXMesh*& mesh = *meshes[i];
            ID3DXMesh*& saved = c->reset_copies[i];
            if (lost) {
                // An existing copy is kept, so a second lost pass before the rebuild does not
                // replace or leak the first one.
                if (mesh && !saved && in_default_pool(mesh)) saved = copy_mesh(mesh, D3DXMESH_SYSTEMMEM);
                continue;
            }
            if (!saved) continue;
            if (mesh) {
                // The old mesh is released after the new one is made, because the new one takes
                // its options: the saved copy itself carries only system-memory options.
                if (ID3DXMesh* made = copy_mesh(saved, mesh->GetOptions())) {
                    mesh->Release();
                    mesh = made;
                }
            }
            saved->Release();
            saved = nullptr;
        }
    }
    LeaveCriticalSection(MeshLock());
}

// The base is zeroed, so Destroy can run on a container that was filled only in part, as happens
// when CreateMeshContainer fails midway.
D3DMesh::D3DMesh() : D3DXMESHCONTAINER{} {
    MeshData.Type = D3DXMESHTYPE_MESH;
    mesh_lock lock;
    listed_ = push_listed(List(), this);
}

D3DMesh::~D3DMesh() { Destroy(); }

int32_t D3DMesh::Release() {
    const int32_t left = --refs;
    if (left == 0) delete this;
    return left;
}

// Frees what the container owns and takes it off the list. The flag makes a second call do
// nothing, which matters because the destructor calls this as well and the list iterator may be
// erased only once.
void D3DMesh::Destroy() {
    if (destroyed_) return;
    destroyed_ = true;
    delete[] Name;
    Name = nullptr;
    if (MeshData.pMesh) MeshData.pMesh->Release();
    MeshData.pMesh = nullptr;
    if (unskinned_mesh) unskinned_mesh->Release();
    unskinned_mesh = nullptr;
    for (ID3DXMesh*& copy : reset_copies) {
        if (copy) copy->Release();
        copy = nullptr;
    }
    if (pSkinInfo) pSkinInfo->Release();
    pSkinInfo = nullptr;
    if (pMaterials) {
        // The loop trusts NumMaterials to be the length pMaterials was allocated with, so the
        // count must not change after SetMaterials.
        for (DWORD i = 0; i < NumMaterials; ++i) delete[] pMaterials[i].pTextureFilename;
    }
    delete[] pMaterials;
    pMaterials = nullptr;
    delete[] pAdjacency;
    pAdjacency = nullptr;
    for (D3DTexture* t : textures) {
        if (t) t->Release();
    }
    for (D3DTexture* t : second_textures) {
        if (t) t->Release();
    }
    textures.clear();
    second_textures.clear();
    material_names.clear();
    material_flags.clear();
    extra_block.clear();
    bone_matrices.clear();
    attribute_table.clear();
    mesh_lock lock;
    List().erase(listed_);
}

// Builds the per-material arrays, all NumMaterials long and sharing one index, so NumMaterials
// must be set first. Pictures are looked for in the folder of the object file, or of source_path
// when no object path is given; a folder inside the material's own file name is dropped. A picture
// that cannot be loaded leaves a null slot and does not fail the call.
HRESULT D3DMesh::SetMaterials(const char* object_path, const D3DXMATERIAL* source) {
    const DWORD count = NumMaterials;
    pMaterials = new (std::nothrow) D3DXMATERIAL[count]();
    if (!pMaterials) return E_OUTOFMEMORY;
    material_names.assign(count, std::nullopt);
    textures.assign(count, nullptr);
    second_textures.assign(count, nullptr);
    material_flags.assign(count, 0);
    const char* base = object_path ? object_path : (source_path ? source_path->c_str() : nullptr);
    for (DWORD i = 0; i < count; ++i) {
        pMaterials[i].MatD3D = source[i].MatD3D;
        // X file materials carry no ambient colour, so the diffuse colour stands in for it.
        pMaterials[i].MatD3D.Ambient = pMaterials[i].MatD3D.Diffuse;
        pMaterials[i].pTextureFilename = nullptr;
        if (!source[i].pTextureFilename) continue;
        std::string texture = file_part(source[i].pTextureFilename);
        // A file name may carry a material name after '#'. For "skin#face.png" the name becomes
        // "face" and the picture "skin.png", as the extension is moved back to the front part. For
        // "#face.png" the name is again "face" and there is no picture.
        const size_t hash = texture.find('#');
        if (hash != std::string::npos) {
            const std::string after = texture.substr(hash + 1);
            const size_t dot = after.rfind('.');
            const std::string ext = dot == std::string::npos ? std::string() : after.substr(dot);
            material_names[i] = after.substr(0, dot);
            texture = hash == 0 ? std::string() : texture.substr(0, hash) + ext;
        }
        if (texture.empty()) continue;
        std::string path = base ? std::string(base, static_cast<size_t>(file_part(base) - base)) : std::string();
        path += texture;
        // Meshes only draw from their pictures: a floor's scenery loaded
        // again takes back the textures the last one let go.
        D3DTexture* loaded = nullptr;
        if (SUCCEEDED(D3DTexture::CreateFromFile(path.c_str(), D3DTexture::flag_keep, 0, D3DFMT_UNKNOWN,
                                                 D3DPOOL_MANAGED, &loaded)) &&
            loaded) {
            // The slot keeps the reference that the load returned, and Destroy releases it. A
            // picture whose file name begins with '@' sets its material's flag to 1.
            textures[i] = loaded;
            if (file_part(loaded->path.c_str())[0] == '@') material_flags[i] = 1;
        }
    }
    return S_OK;
}

HRESULT D3DMesh::SetMaterialNames(const std::vector<std::optional<std::string>>& names) {
    // A list that is empty or of another length is refused, and the names SetMaterials found stay
    // in place.
    if (names.empty() || names.size() != NumMaterials) return E_OUTOFMEMORY;
    material_names = names;
    return S_OK;
}

// ---- key blocks ----

D3DAnimationKeyBlock::~D3DAnimationKeyBlock() {
    for (DSSound* s : sounds) {
        if (s) s->Release();
    }
}

// The data is a zero-terminated set name, a mode word, a count word and then 12 bytes per key. For
// the name "walk" the mode is at byte 5, the count at 9 and the keys start at 13, so two keys need
// 37 bytes. On false the name and the mode may already have been written.
bool ReadAnimationKeyList(const void* data, size_t size, std::string* set_name, D3DAnimationKeyBlock* block) {
    const auto* p = static_cast<const uint8_t*>(data);
    const void* zero = p ? std::memchr(p, 0, size) : nullptr;
    if (!zero) return false;
    const size_t at = static_cast<size_t>(static_cast<const uint8_t*>(zero) - p) + 1;
    set_name->assign(reinterpret_cast<const char*>(p), at - 1);
    if (size - at < 8) return false;
    block->mode = le32(p + at);
    const uint32_t count = le32(p + at + 4);
    // Dividing the remaining bytes instead of multiplying the count avoids overflow and bounds the
    // resize below by the size of the data. The subtraction cannot wrap, because at least 8 bytes
    // were found after the name.
    if (count > (size - at - 8) / 12) return false;
    block->keys.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* k = p + at + 8 + size_t{i} * 12;
        block->keys[i] = D3DAnimationKey{le32(k), le32(k + 4), le32(k + 8)};
    }
    // Each key gets a sound slot with the same index; LoadTopLevelData fills those of the sound
    // keys.
    block->sounds.assign(count, nullptr);
    return true;
}

// ---- AllocateHierarchy ----

HRESULT AllocateHierarchy::CreateFrame(const char* name, D3DXFRAME** out) {
    // Every frame of a tree is made here as a D3DFrame, which is what makes the casts from
    // D3DXFRAME in DestroyFrame and LinkBoneMatrices valid.
    auto* f = new (std::nothrow) D3DFrame();
    if (!f) return E_OUTOFMEMORY;
    f->Name = copy_text(name);
    D3DXMatrixIdentity(&f->TransformationMatrix);
    D3DXMatrixIdentity(&f->combined);
    f->pMeshContainer = nullptr;
    f->pFrameSibling = nullptr;
    f->pFrameFirstChild = nullptr;
    *out = f;
    return S_OK;
}

HRESULT AllocateHierarchy::DestroyFrame(D3DXFRAME* frame) {
    auto* f = static_cast<D3DFrame*>(frame);
    delete[] f->Name;
    delete f;
    return S_OK;
}

// Only the tree's reference is dropped, so a mesh that someone else still holds outlives its tree.
HRESULT AllocateHierarchy::DestroyMeshContainer(D3DXMESHCONTAINER* container) {
    static_cast<D3DMesh*>(container)->Release();
    return S_OK;
}

// Only plain meshes are taken, not progressive or patch meshes. Materials come first, then the
// names collected from the file, then the geometry, and on failure releasing the container frees
// whatever was set so far.
HRESULT AllocateHierarchy::CreateMeshContainer(const char* name, const D3DXMESHDATA* mesh,
                                               const D3DXMATERIAL* materials, const D3DXEFFECTINSTANCE*,
                                               DWORD count, const DWORD* adjacency, ID3DXSkinInfo* skin,
                                               D3DXMESHCONTAINER** out) {
    *out = nullptr;
    HRESULT hr = S_OK;
    D3DMesh* c = nullptr;
    if (!mesh || mesh->Type != D3DXMESHTYPE_MESH) {
        hr = E_FAIL;
    } else {
        c = new D3DMesh();
        c->Name = copy_text(name ? name : "");
        c->NumMaterials = count;
        hr = c->SetMaterials(owner_ && owner_->path ? owner_->path->c_str() : nullptr, materials);
    }
    if (SUCCEEDED(hr) && !records.empty()) {
        // The record whose mesh name matches, ignoring case, supplies the names. Without a match
        // the front record does, which holds the materials met before the first mesh.
        const Record* chosen = &records.front();
        for (const Record& r : records) {
            if (strcasecmp(r.first.c_str(), c->Name) == 0) {
                chosen = &r;
                break;
            }
        }
        c->SetMaterialNames(chosen->second);  // a list of the wrong length is ignored
    }
    if (SUCCEEDED(hr)) {
        ID3DXMesh* m = mesh->pMesh;
        const DWORD faces = m->GetNumFaces();
        // Adjacency has three entries per face, one for each edge, so 100 faces take 300 DWORDs.
        c->pAdjacency = new DWORD[size_t{faces} * 3];
        std::memcpy(c->pAdjacency, adjacency, size_t{faces} * 3 * sizeof(DWORD));
        m->AddRef();
        c->MeshData.pMesh = m;
        if (skin) {
            skin->AddRef();
            c->pSkinInfo = skin;
            // For a skinned mesh the reference added above passes to unskinned_mesh, the untouched
            // source, and MeshData.pMesh gets a clone of its own.
            c->unskinned_mesh = m;
            ID3DXMesh* copy = nullptr;
            IDirect3DDevice9* device = nullptr;
            m->GetDevice(&device);
            hr = m->CloneMeshFVF(m->GetOptions(), m->GetFVF(), device, &copy);
            if (device) device->Release();
            if (SUCCEEDED(hr)) {
                c->MeshData.pMesh = copy;
                DWORD n = 0;
                // The first call gives the number of entries and the second fills them. The bone
                // slots below stay null until LinkBoneMatrices has the whole tree to search.
                copy->GetAttributeTable(nullptr, &n);
                c->attribute_table.resize(n);
                copy->GetAttributeTable(c->attribute_table.data(), &n);
                c->bone_matrices.assign(skin->GetNumBones(), nullptr);
            } else {
                // Both fields point at the same mesh here but only one reference was added, so one
                // is cleared to keep Destroy from releasing it twice.
                c->MeshData.pMesh = nullptr;
            }
        }
    }
    if (FAILED(hr)) {
        DebugPrintA("%s: %s", "AllocateHierarchy::CreateMeshContainer", GetErrorText(static_cast<DWORD>(hr)));
        if (c) c->Release();
        return hr;
    }
    *out = c;
    return S_OK;
}

namespace {

// The material names of files read before, by their whole bytes: a mesh
// loaded again (a floor's scenery after a floor change) is not parsed a
// second time for them. Bounded by the bytes kept; past the bound the set is
// dropped and filled again.
constexpr size_t kMaterialNameBytes = 8u << 20;

// The whole file is kept beside its records so that a lookup can compare the bytes and not rely on
// the hash alone.
struct kept_material_names {
    std::string bytes;
    std::vector<AllocateHierarchy::Record> records;
};

// The lock guards both other fields. The byte count is the sum of the kept files' sizes; the
// records are not counted.
struct material_name_memo {
    std::mutex lock;
    std::unordered_multimap<size_t, kept_material_names> files;
    size_t bytes = 0;
};

material_name_memo& material_names() {
    static material_name_memo memo;
    return memo;
}

size_t bytes_hash(std::string_view bytes) { return std::hash<std::string_view>{}(bytes); }

}  // namespace

size_t AllocateHierarchy::KeptMaterialNameFiles() {
    material_name_memo& memo = material_names();
    std::lock_guard guard(memo.lock);
    return memo.files.size();
}

// Looks the file up, and parses it only on a miss. The lock is not held during parsing, so two
// threads may parse the same file and each add an entry; a lookup takes the first whose bytes
// match.
void AllocateHierarchy::LoadMaterialNames(const void* bytes, size_t size) {
    const std::string_view whole(static_cast<const char*>(bytes), bytes ? size : 0);
    const size_t hash = bytes_hash(whole);
    {
        material_name_memo& memo = material_names();
        std::lock_guard guard(memo.lock);
        const auto [first, last] = memo.files.equal_range(hash);
        for (auto it = first; it != last; ++it) {
            if (it->second.bytes == whole) {
                records = it->second.records;
                return;
            }
        }
    }
    // A failed parse is not remembered, nor is a file that is larger than the whole bound.
    if (ParseMaterialNames(bytes, size) && size <= kMaterialNameBytes) {
        material_name_memo& memo = material_names();
        std::lock_guard guard(memo.lock);
        // With 7 MB kept, a 2 MB file would pass the 8 MB bound, so everything is dropped and the
        // count starts again at 2 MB.
        if (memo.bytes + size > kMaterialNameBytes) {
            memo.files.clear();
            memo.bytes = 0;
        }
        memo.files.emplace(hash, kept_material_names{std::string(whole), records});
        memo.bytes += size;
    }
}

// Fills the records by walking the file's objects in file order. Order matters, because a material
// is added to the most recently opened record.
bool AllocateHierarchy::ParseMaterialNames(const void* bytes, size_t size) {
    records.clear();
    // The front record has no mesh name and takes the materials that precede the first mesh. It
    // also guarantees that front and back are valid in the walk below.
    records.emplace_back(std::string(), std::vector<std::optional<std::string>>());
    ID3DXFile* file = nullptr;
    HRESULT hr = D3DXFileCreate(&file);
    ID3DXFileEnumObject* e = nullptr;
    if (SUCCEEDED(hr)) hr = file->RegisterTemplates(D3DRM_XTEMPLATES, D3DRM_XTEMPLATE_BYTES);
    if (SUCCEEDED(hr)) {
        static const char kTemplate[] =
            "xof 0303txt 0032\ntemplate MeshMaterialName {\n <DC475F64-B932-4f21-95D2-9254B8D0157D>\n DWORD "
            "nMaterials;\n array STRING names[nMaterials];\n}";
        hr = file->RegisterTemplates(kTemplate, sizeof kTemplate - 1);
    }
    if (SUCCEEDED(hr)) {
        D3DXF_FILELOADMEMORY mem{bytes, size};
        hr = file->CreateEnumObject(&mem, D3DXF_FILELOAD_FROMMEMORY, &e);
    }
    if (file) file->Release();
    if (FAILED(hr)) {
        DebugPrintA("%s: %s", "AllocateHierarchy::LoadMaterialNames", GetErrorText(static_cast<DWORD>(hr)));
        return false;
    }
    std::vector<ID3DXFileData*> stack;
    SIZE_T n = 0;
    e->GetChildren(&n);
    // Children are pushed last to first, so the stack hands them back in file order. Each pointer
    // on the stack owns one reference, released after its object has been handled.
    for (SIZE_T i = n; i-- > 0;) {
        ID3DXFileData* d = nullptr;
        if (SUCCEEDED(e->GetChild(i, &d))) stack.push_back(d);
    }
    while (!stack.empty()) {
        ID3DXFileData* d = stack.back();
        stack.pop_back();
        const GUID t = type_of(d);
        if (t == TID_D3DRMMaterial) {
            std::optional<std::string> name = name_of(d);
            auto& list = records.back().second;
            if (name->empty()) {
                // An unnamed material takes the name at the same position in the front record. If
                // that holds "a" and "b", a mesh's second unnamed material becomes "b". Past the
                // end of that list it stays without a name.
                const auto& first = records.front().second;
                name = list.size() < first.size() ? first[list.size()] : std::nullopt;
            }
            list.push_back(name);
        } else if (t == TID_D3DRMMesh) {
            records.emplace_back(name_of(d), std::vector<std::optional<std::string>>());
        }
        if (t == TID_D3DRMFrame || t == TID_D3DRMMesh || t == TID_D3DRMMeshMaterialList) {
            SIZE_T k = 0;
            d->GetChildren(&k);
            for (SIZE_T i = k; i-- > 0;) {
                ID3DXFileData* c = nullptr;
                if (SUCCEEDED(d->GetChild(i, &c))) stack.push_back(c);
            }
        }
        d->Release();
    }
    e->Release();
    return true;
}

// ---- user data ----

HRESULT D3DObjLoadUserData::LoadMeshChildData(D3DXMESHCONTAINER* container, ID3DXFileData* data) {
    // The block is a count followed by zero-terminated names, and those read here replace the
    // names the container already has. The count is capped at the number of materials, so 3 names
    // for 2 materials give 2. A missing terminator ends the reading, and later materials keep
    // their old names.
    if (type_of(data) != DXFILEOBJ_MeshMaterialName) return S_OK;
    auto* c = static_cast<D3DMesh*>(container);
    const void* p = nullptr;
    SIZE_T size = 0;
    HRESULT hr = data->Lock(&size, &p);
    if (SUCCEEDED(hr)) {
        if (size < 4) {
            hr = E_FAIL;
        } else {
            const auto* b = static_cast<const uint8_t*>(p);
            const uint32_t count = std::min<uint32_t>(le32(b), c->NumMaterials);
            c->material_names.resize(c->NumMaterials);
            size_t at = 4;
            for (uint32_t i = 0; i < count && at < size; ++i) {
                const void* zero = std::memchr(b + at, 0, size - at);
                if (!zero) break;
                const size_t len = static_cast<size_t>(static_cast<const uint8_t*>(zero) - (b + at));
                c->material_names[i] = std::string(reinterpret_cast<const char*>(b + at), len);
                at += len + 1;
            }
        }
        data->Unlock();
    }
    if (FAILED(hr)) {
        DebugPrintA("%s: %s", "D3DObjLoadUserData::LoadMeshChildData", GetErrorText(static_cast<DWORD>(hr)));
    }
    return hr;
}

// Handles the object transform and the animation key lists; other blocks are passed over with
// S_OK. Once the lock succeeds, errors are carried in hr instead of returned at once, so that
// Unlock is reached.
HRESULT D3DObjLoadUserData::LoadTopLevelData(ID3DXFileData* data) {
    const GUID t = type_of(data);
    const bool transform = t == DXFILEOBJ_ObjectTransform;
    if (!transform && t != DXFILEOBJ_AnimationKeyList) return S_OK;
    const void* p = nullptr;
    SIZE_T size = 0;
    HRESULT hr = data->Lock(&size, &p);
    if (FAILED(hr)) return hr;
    if (transform) {
        float v[9];
        // The nine floats are scale, rotation in degrees about x, y and z, and translation.
        if (size < sizeof v) {
            hr = E_FAIL;
        } else {
            const auto* b = static_cast<const uint8_t*>(p);
            for (int i = 0; i < 9; ++i) {
                const uint32_t bits = le32(b + 4 * i);
                std::memcpy(&v[i], &bits, 4);
            }
            constexpr float to_radians = 0.017453292f;
            D3DXMATRIX s, ry, rx, rz, tr;
            D3DXMatrixScaling(&s, v[0], v[1], v[2]);
            D3DXMatrixRotationY(&ry, v[4] * to_radians);
            D3DXMatrixRotationX(&rx, v[3] * to_radians);
            D3DXMatrixRotationZ(&rz, v[5] * to_radians);
            D3DXMatrixTranslation(&tr, v[6], v[7], v[8]);
            // Vectors are rows, so the leftmost matrix applies first: scale, turn about y, x and
            // z, then move. With scale 2, no rotation and a shift of 10, x = 1 becomes 12.
            owner_->base_transform = s * ry * rx * rz * tr;
        }
    } else {
        std::string set_name;
        auto block = std::make_unique<D3DAnimationKeyBlock>();
        if (!ReadAnimationKeyList(p, size, &set_name, block.get())) {
            hr = E_FAIL;
        } else {
            DirectSound* sound = DirectSound::instance();
            for (size_t i = 0; i < block->keys.size(); ++i) {
                // Only keys of kind 0 carry a sound: value 7 asks for "se007". Without a sound
                // device, or when the buffer cannot be made, the slot stays null and loading goes
                // on.
                if (block->keys[i].kind != 0 || !sound) continue;
                char name[32];
                std::snprintf(name, sizeof name, "se%03d", block->keys[i].value);
                DSSound* s = nullptr;
                if (SUCCEEDED(sound->CreateWaveBuffer(MakePathA(8, name), &s, 0x80, 0, 1.0f))) block->sounds[i] = s;
            }
            if (!owner_->key_lists) owner_->key_lists = new std::map<std::string, D3DAnimationKeyBlock>();
            // Erasing an older list of the same name first runs its destructor, which releases its
            // sounds; assigning over the vector would lose those references. The moves below hand
            // the new references to the stored block.
            owner_->key_lists->erase(set_name);
            auto& slot = (*owner_->key_lists)[set_name];
            slot.mode = block->mode;
            slot.keys = std::move(block->keys);
            slot.sounds = std::move(block->sounds);
        }
    }
    data->Unlock();
    return hr;
}

// ---- D3DObject ----

std::list<D3DObject*>& D3DObject::List() {
    // Never destroyed: what is released at exit still leaves it.
    static auto* const list = new std::list<D3DObject*>;
    return *list;
}

D3DObject::D3DObject() {
    D3DXMatrixIdentity(&base_transform);
    D3DXMatrixIdentity(&world_transform);
    mesh_lock lock;
    listed_ = push_listed(List(), this);
}

// The callback runs first, while the tree and controller still exist. The erase at the end takes
// no lock itself and relies on Release, which holds MeshLock around the delete.
D3DObject::~D3DObject() {
    if (destroy_callback) destroy_callback(this, destroy_context);
    if (root) {
        AllocateHierarchy alloc(this);
        D3DXFrameDestroy(root, &alloc);
        root = nullptr;
    }
    if (controller) controller->Release();
    delete key_lists;
    delete handler;
    List().erase(listed_);
}

int32_t D3DObject::Release() {
    const int32_t left = --refs;
    if (left == 0) {
        mesh_lock lock;
        delete this;
    }
    return left;
}

// On success the caller gets the object's reference; on failure the half-loaded object is released
// and the output stays null.
HRESULT D3DObject::Create(D3DObject** out, const char* path, DWORD options) {
    *out = nullptr;
    auto* object = new (std::nothrow) D3DObject();
    if (!object) return E_OUTOFMEMORY;
    const HRESULT hr = object->Load(path, options);
    if (FAILED(hr)) {
        object->Release();
        return hr;
    }
    *out = object;
    return S_OK;
}

HRESULT D3DObject::Load(const char* file, DWORD options) {
    HRESULT hr = LoadObject(file, options);
    if (SUCCEEDED(hr) && controller) hr = AssignEvent();
    if (FAILED(hr)) {
        DebugPrintA("%s: %s \"%s\"", "D3DObject::Load", GetErrorText(static_cast<DWORD>(hr)), file ? file : "(NULL)");
    }
    return hr;
}

// Extended Direct3D 9 devices do not support the managed pool, so its flags are replaced for each
// buffer separately. A plain managed buffer moves to system memory, while a write-only or dynamic
// one just loses the flag and lands in the default pool, where ResetDefaultPoolMeshes looks after
// it.
DWORD RewriteMeshOptions(DWORD options) {
    if (options & D3DXMESH_VB_MANAGED) {
        options &= ~D3DXMESH_VB_MANAGED;
        if (!(options & (D3DXMESH_VB_WRITEONLY | D3DXMESH_VB_DYNAMIC))) options |= D3DXMESH_VB_SYSTEMMEM;
    }
    if (options & D3DXMESH_IB_MANAGED) {
        options &= ~D3DXMESH_IB_MANAGED;
        if (!(options & (D3DXMESH_IB_WRITEONLY | D3DXMESH_IB_DYNAMIC))) options |= D3DXMESH_IB_SYSTEMMEM;
    }
    return options;
}

HRESULT D3DObject::LoadObject(const char* file, DWORD options) {
    if (SkinningPending) WaitForSkinningWorkers();
    if (!file) return E_FAIL;
    DWORD size = 0;
    const std::u16string wide = MultiByteToWString(file, -1, MultiByteToWideChar, 0);
    void* bytes = LoadFile(wide.c_str(), &size, 0);
    if (!bytes) return E_FAIL;
    // The path must be set before the hierarchy is loaded, because CreateMeshContainer takes the
    // texture folder from it. The material names must be ready by then too.
    path = file;
    AllocateHierarchy alloc(this);
    D3DObjLoadUserData user(this);
    alloc.LoadMaterialNames(bytes, size);
    options = RewriteMeshOptions(options);
    IDirect3DDevice9* device = dunvel::graphic_services::d3d().device;
    D3DXFRAME* frame = nullptr;
    HRESULT hr = D3DXLoadMeshHierarchyFromXInMemory(bytes, size, options, device, &alloc, &user, &frame, &controller);
    // When memory runs out, buffers still meant for the default pool are tried once more in system
    // memory. If the options already name a pool for both buffers nothing would change, and the
    // failure stands.
    if (hr == D3DERR_OUTOFVIDEOMEMORY || hr == E_OUTOFMEMORY) {
        DWORD retry = options;
        if (!(retry & (D3DXMESH_VB_SYSTEMMEM | D3DXMESH_VB_MANAGED))) retry |= D3DXMESH_VB_SYSTEMMEM;
        if (!(retry & (D3DXMESH_IB_SYSTEMMEM | D3DXMESH_IB_MANAGED))) retry |= D3DXMESH_IB_SYSTEMMEM;
        if (retry != options) {
            hr = D3DXLoadMeshHierarchyFromXInMemory(bytes, size, retry, device, &alloc, &user, &frame, &controller);
        }
    }
    if (SUCCEEDED(hr)) {
        // The root is stored before linking, so if a bone is missing the destructor still frees
        // the tree.
        root = static_cast<D3DFrame*>(frame);
        hr = LinkBoneMatrices(root, root);
        if (!name) name = std::string(file_part(file));
    }
    if (SUCCEEDED(hr) && controller && name_map.empty()) {
        for (UINT i = 0; i < controller->GetNumAnimationSets(); ++i) {
            ID3DXAnimationSet* set = nullptr;
            if (FAILED(controller->GetAnimationSet(i, &set))) continue;
            // Of sets whose lower-case names are equal the first keeps its index, as emplace does
            // not overwrite. The set count below is therefore the number of distinct names.
            name_map.emplace(LowerSetName(set->GetName()), static_cast<int32_t>(i));
            set->Release();
        }
        set_count = static_cast<int32_t>(name_map.size());
    }
    LocalFree(bytes);
    return hr;
}

// Walks siblings in a loop and children by recursion, but looks each bone up from the root, since
// a bone may sit in another branch than its mesh. The stored pointers lead into the frames, so
// later changes to a combined matrix are seen without linking again. A bone without a frame fails
// the load.
HRESULT LinkBoneMatrices(D3DFrame* root, D3DFrame* frame) {
    for (D3DFrame* f = frame; f; f = static_cast<D3DFrame*>(f->pFrameSibling)) {
        for (D3DXMESHCONTAINER* c = f->pMeshContainer; c; c = c->pNextMeshContainer) {
            auto* m = static_cast<D3DMesh*>(c);
            if (!m->pSkinInfo) continue;
            const DWORD bones = m->pSkinInfo->GetNumBones();
            m->bone_matrices.assign(bones, nullptr);
            for (DWORD b = 0; b < bones; ++b) {
                auto* found = static_cast<D3DFrame*>(D3DXFrameFind(root, m->pSkinInfo->GetBoneName(b)));
                if (!found) return E_FAIL;
                m->bone_matrices[b] = &found->combined;
            }
        }
        if (f->pFrameFirstChild) {
            const HRESULT hr = LinkBoneMatrices(root, static_cast<D3DFrame*>(f->pFrameFirstChild));
            if (FAILED(hr)) return hr;
        }
    }
    return S_OK;
}

// Gives the byte offset of an element within its vertex, or -1 for no mesh or no match. With a
// position followed by a normal, the normal is found at 12.
int FindVertexElementOffset(ID3DXMesh* mesh, BYTE usage, BYTE index) {
    D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
    if (!mesh || FAILED(mesh->GetDeclaration(decl))) return -1;
    for (const D3DVERTEXELEMENT9* e = decl; e->Stream != 0xFF; ++e) {
        if (e->Usage == usage && e->UsageIndex == index) return e->Offset;
    }
    return -1;
}

// Appends an element at the end of stream 0. The result is 0 whether or not it was added: a usage
// and index already present, or a full array, leaves the declaration unchanged. The array must
// have room for MAX_FVF_DECL_SIZE entries.
int AddVertexElement(D3DVERTEXELEMENT9* decl, const D3DVERTEXELEMENT9& element) {
    int n = 0;
    for (; decl[n].Stream != 0xFF; ++n) {
        if (decl[n].Usage == element.Usage && decl[n].UsageIndex == element.UsageIndex) return 0;
    }
    if (n + 1 >= static_cast<int>(MAX_FVF_DECL_SIZE)) return 0;
    // The size is measured while the old end marker is still in place. A position and a normal
    // take 24 bytes, so the new element starts at 24, and the marker moves one entry on.
    const UINT size = D3DXGetDeclVertexSize(decl, 0);
    decl[n] = element;
    decl[n].Offset = static_cast<WORD>(size);
    decl[n + 1] = D3DDECL_END();
    return 0;
}
