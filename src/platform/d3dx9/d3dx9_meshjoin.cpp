// The one-mesh loader: loads an X file's hierarchy through the frame loader
// and joins its meshes, each moved by its frames, into one mesh with one
// material list; and the frame hierarchy's search and destruction.
#include "platform/d3dx9/d3dx9_mesh.h"

#include "platform/d3dx9/d3dx9_effect.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// Turns the frame tree of an X file into one mesh, and searches and tears down such trees. The
// joining load has the hierarchy loader build the tree through a local allocator, whose containers
// hold a mesh reference with copies of its materials and adjacency. A walk down the tree pairs
// these parts with their accumulated matrices, and their totals size the joined mesh. Parts are
// then copied in walk order, with running face, vertex and material bases added to their numbers;
// the tree must live until that copying ends.
D3DXFRAME* D3DXFrameFind(const D3DXFRAME* root, const char* name) {
    for (const D3DXFRAME* f = root; f; f = f->pFrameSibling) {
        if (f->Name && name && std::strcmp(f->Name, name) == 0) return const_cast<D3DXFRAME*>(f);
        if (!f->Name && !name) return const_cast<D3DXFRAME*>(f);
        if (D3DXFRAME* found = D3DXFrameFind(f->pFrameFirstChild, name)) return found;
    }
    return nullptr;
}

// Covers the root's siblings by looping and the levels below by calling itself. Links are read
// before the allocator frees the node holding them: `next` before DestroyFrame, `after` before
// DestroyMeshContainer. The allocator's results are ignored, so a node that reports failure does
// not stop the rest.
HRESULT D3DXFrameDestroy(D3DXFRAME* root, ID3DXAllocateHierarchy* alloc) {
    if (!root || !alloc) return D3DERR_INVALIDCALL;
    D3DXFRAME* f = root;
    while (f) {
        D3DXFRAME* next = f->pFrameSibling;
        D3DXMESHCONTAINER* c = f->pMeshContainer;
        while (c) {
            D3DXMESHCONTAINER* after = c->pNextMeshContainer;
            alloc->DestroyMeshContainer(c);
            c = after;
        }
        // Children go before their frame, since DestroyFrame may free the memory that
        // pFrameFirstChild is read from.
        if (f->pFrameFirstChild) D3DXFrameDestroy(f->pFrameFirstChild, alloc);
        alloc->DestroyFrame(f);
        f = next;
    }
    return S_OK;
}

namespace {

// Collects the meshes of a hierarchy load, with their materials and adjacency.
class JoinAllocator final : public ID3DXAllocateHierarchy {
public:
    // `textures` runs parallel to `materials` and holds real copies of the names: the pointers
    // inside the copied records belong to the loader and are not used after CreateMeshContainer
    // returns.
    struct Part {
        ID3DXMesh* mesh = nullptr;
        std::vector<D3DXMATERIAL> materials;
        std::vector<std::string> textures;  // "" with no texture
        std::vector<DWORD> adjacency;
    };
    // The loader links containers through the base struct, and the part rides along behind it.
    // Casting back to Container holds because this allocator made the containers of its tree.
    struct Container : D3DXMESHCONTAINER {
        Part part;
    };

    HRESULT CreateFrame(const char*, D3DXFRAME** out) override {
        auto* f = new D3DXFRAME{};
        D3DXMatrixIdentity(&f->TransformationMatrix);
        *out = f;
        return S_OK;
    }
    HRESULT CreateMeshContainer(const char*, const D3DXMESHDATA* mesh, const D3DXMATERIAL* materials,
                                const D3DXEFFECTINSTANCE*, DWORD material_count, const DWORD* adjacency,
                                ID3DXSkinInfo*, D3DXMESHCONTAINER** out) override {
        *out = nullptr;
        // Success with a null container tells the loader there is nothing to attach, and the load
        // goes on.
        if (!mesh || mesh->Type != D3DXMESHTYPE_MESH || !mesh->pMesh) return S_OK;
        auto* c = new Container{};
        c->MeshData = *mesh;
        c->part.mesh = mesh->pMesh;
        // The loader releases its own reference right after this call, so this one keeps the mesh
        // alive until DestroyMeshContainer.
        c->part.mesh->AddRef();
        for (DWORD i = 0; i < material_count; ++i) {
            c->part.materials.push_back(materials[i]);
            c->part.textures.emplace_back(materials[i].pTextureFilename ? materials[i].pTextureFilename : "");
        }
        if (adjacency) c->part.adjacency.assign(adjacency, adjacency + size_t{mesh->pMesh->GetNumFaces()} * 3);
        *out = c;
        return S_OK;
    }
    HRESULT DestroyFrame(D3DXFRAME* frame) override {
        delete frame;
        return S_OK;
    }
    HRESULT DestroyMeshContainer(D3DXMESHCONTAINER* container) override {
        // The delete must go through Container: the base struct has no virtual destructor, and the
        // part's vectors and strings have to be destroyed too.
        auto* c = static_cast<Container*>(container);
        if (c->part.mesh) c->part.mesh->Release();
        delete c;
        return S_OK;
    }
};

void collect_parts(const D3DXFRAME* frame, const D3DXMATRIX& parent,
                   std::vector<std::pair<const JoinAllocator::Part*, D3DXMATRIX>>* out) {
    for (const D3DXFRAME* f = frame; f; f = f->pFrameSibling) {
        D3DXMATRIX m;
        // The frame's own matrix comes first and the parent's second, as row vectors need. A frame
        // moved 1 along x inside a parent moved 10 puts its origin at 11.
        D3DXMatrixMultiply(&m, &f->TransformationMatrix, &parent);
        for (const D3DXMESHCONTAINER* c = f->pMeshContainer; c; c = c->pNextMeshContainer)
            out->emplace_back(&static_cast<const JoinAllocator::Container*>(c)->part, m);
        collect_parts(f->pFrameFirstChild, m, out);
    }
}

// Moves a part's vertices by its frame's matrix, normals turned and made
// unit length again.
void move_vertices(uint8_t* vertices, DWORD count, DWORD stride, bool normals, const D3DXMATRIX& m) {
    // Without blend weights, an FVF vertex has its normal straight after the 12 bytes of position.
    const size_t normal_at = 12;
    for (DWORD v = 0; v < count; ++v) {
        uint8_t* at = vertices + size_t{v} * stride;
        D3DXVECTOR3 p;
        std::memcpy(&p, at, 12);
        D3DXVec3TransformCoord(&p, &p, &m);
        std::memcpy(at, &p, 12);
        if (normals) {
            D3DXVECTOR3 n;
            std::memcpy(&n, at + normal_at, 12);
            // This transform leaves the matrix's translation out, so moving a frame does not bend
            // its normals; scaling changes their length, hence the normalising after it.
            D3DXVec3TransformNormal(&n, &n, &m);
            D3DXVec3Normalize(&n, &n);
            std::memcpy(at + normal_at, &n, 12);
        }
    }
}

// The material records with their texture names after them, in one buffer.
HRESULT material_buffer(const std::vector<D3DXMATERIAL>& all_materials, const std::vector<std::string>& textures,
                        ID3DXBuffer** out) {
    // Names are stored with their terminating zero, and a material without a texture adds nothing.
    // Two materials of which one names "a.png" need two records and 6 bytes. The record pointers
    // lead into the same buffer, so one Release frees records and names together.
    size_t bytes = all_materials.size() * sizeof(D3DXMATERIAL);
    for (const std::string& t : textures) bytes += t.empty() ? 0 : t.size() + 1;
    ID3DXBuffer* buffer = nullptr;
    const HRESULT hr = D3DXCreateBuffer(static_cast<DWORD>(std::max<size_t>(bytes, 1)), &buffer);
    if (FAILED(hr)) return hr;
    auto* records = static_cast<D3DXMATERIAL*>(buffer->GetBufferPointer());
    char* names = reinterpret_cast<char*>(records + all_materials.size());
    for (size_t i = 0; i < all_materials.size(); ++i) {
        records[i].MatD3D = all_materials[i].MatD3D;
        records[i].pTextureFilename = nullptr;
        if (textures[i].empty()) continue;
        std::memcpy(names, textures[i].c_str(), textures[i].size() + 1);
        records[i].pTextureFilename = names;
        names += textures[i].size() + 1;
    }
    *out = buffer;
    return S_OK;
}

}  // namespace

HRESULT D3DXLoadMeshFromXInMemory(LPCVOID data, DWORD size, DWORD options, IDirect3DDevice9* device,
                                  ID3DXBuffer** adjacency, ID3DXBuffer** materials, ID3DXBuffer** effects,
                                  DWORD* material_count, ID3DXMesh** mesh) {
    if (adjacency) *adjacency = nullptr;
    if (materials) *materials = nullptr;
    if (effects) *effects = nullptr;
    if (material_count) *material_count = 0;
    if (!mesh) return D3DERR_INVALIDCALL;
    *mesh = nullptr;
    JoinAllocator alloc;
    D3DXFRAME* root = nullptr;
    // Without a user-data loader, objects of unknown templates are skipped, and without a
    // controller output no animation is built. On failure the loader has already destroyed its
    // frames, so there is nothing to free here.
    HRESULT hr = D3DXLoadMeshHierarchyFromXInMemory(data, size, options, device, &alloc, nullptr, &root, nullptr);
    if (FAILED(hr)) return hr;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    std::vector<std::pair<const JoinAllocator::Part*, D3DXMATRIX>> parts;
    collect_parts(root, identity, &parts);
    uint64_t faces = 0, vertices = 0;
    DWORD fvf = D3DFVF_XYZ;
    for (const auto& [part, m] : parts) {
        faces += part->mesh->GetNumFaces();
        vertices += part->mesh->GetNumVertices();
        fvf |= part->mesh->GetFVF() & (D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    }
    // The totals are summed in 64 bits and checked before they are narrowed to DWORD; the face
    // limit also keeps three indices per face below 2^31.
    if (parts.empty() || faces > 0x7FFFFFFF / 3 || vertices > 0x7FFFFFFF) {
        D3DXFrameDestroy(root, &alloc);
        return parts.empty() ? D3DXFERR_NOTFOUND : E_OUTOFMEMORY;
    }
    ID3DXMesh* joined = nullptr;
    hr = D3DXCreateMeshFVF(static_cast<DWORD>(faces), static_cast<DWORD>(vertices), options, fvf, device, &joined);
    if (FAILED(hr)) {
        D3DXFrameDestroy(root, &alloc);
        return hr;
    }
    const DWORD stride = joined->GetNumBytesPerVertex();
    // Asked of the finished mesh, because 32-bit indices can be in use without having been
    // requested in `options`.
    const bool wide = joined->GetOptions() & D3DXMESH_32BIT;
    void* vp = nullptr;
    void* ip = nullptr;
    DWORD* attributes = nullptr;
    joined->LockVertexBuffer(0, &vp);
    joined->LockIndexBuffer(0, &ip);
    joined->LockAttributeBuffer(0, &attributes);
    std::vector<D3DXATTRIBUTERANGE> table;
    std::vector<D3DXMATERIAL> all_materials;
    std::vector<std::string> textures;
    std::vector<DWORD> all_adjacency;
    DWORD face_base = 0, vertex_base = 0;
    for (const auto& [part, m] : parts) {
        ID3DXMesh* same = nullptr;
        // The clone takes the joined mesh's layout and 32-bit indices, so vertices can be copied
        // as one block with `stride` and indices read four bytes at a time, whatever the part
        // looked like.
        hr = part->mesh->CloneMeshFVF(D3DXMESH_SYSTEMMEM | D3DXMESH_32BIT, fvf, nullptr, &same);
        // Leaves the loop instead of returning, so that the locks are undone and the tree
        // destroyed below before `hr` is handed back.
        if (FAILED(hr)) break;
        const DWORD nv = same->GetNumVertices(), nf = same->GetNumFaces();
        void* sv = nullptr;
        same->LockVertexBuffer(D3DLOCK_READONLY, &sv);
        auto* out = static_cast<uint8_t*>(vp) + size_t{vertex_base} * stride;
        std::memcpy(out, sv, size_t{nv} * stride);
        same->UnlockVertexBuffer();
        move_vertices(out, nv, stride, (fvf & D3DFVF_NORMAL) != 0, m);
        void* si = nullptr;
        same->LockIndexBuffer(D3DLOCK_READONLY, &si);
        for (size_t i = 0; i < size_t{nf} * 3; ++i) {
            uint32_t v = 0;
            std::memcpy(&v, static_cast<const uint8_t*>(si) + i * 4, 4);
            // If the parts before have 24 vertices, 12 faces and 2 materials, this part's index 5
            // becomes 29, its face 0 becomes 12 and its attribute 1 becomes 3.
            v += vertex_base;
            const size_t at = size_t{face_base} * 3 + i;
            if (wide) static_cast<uint32_t*>(ip)[at] = v;
            else static_cast<uint16_t*>(ip)[at] = static_cast<uint16_t>(v);
        }
        same->UnlockIndexBuffer();
        const DWORD material_base = static_cast<DWORD>(all_materials.size());
        DWORD* sa = nullptr;
        same->LockAttributeBuffer(D3DLOCK_READONLY, &sa);
        for (DWORD f = 0; f < nf; ++f) attributes[face_base + f] = sa[f] + material_base;
        same->UnlockAttributeBuffer();
        DWORD ranges = 0;
        same->GetAttributeTable(nullptr, &ranges);
        std::vector<D3DXATTRIBUTERANGE> own(ranges);
        if (ranges) same->GetAttributeTable(own.data(), &ranges);
        // Parts bring at least one material each and attributes below their material count, so the
        // shifted ids of different parts do not meet and the ranges stay in ascending order.
        for (D3DXATTRIBUTERANGE r : own) {
            r.AttribId += material_base;
            r.FaceStart += face_base;
            r.VertexStart += vertex_base;
            table.push_back(r);
        }
        same->Release();
        all_materials.insert(all_materials.end(), part->materials.begin(), part->materials.end());
        textures.insert(textures.end(), part->textures.begin(), part->textures.end());
        for (DWORD f = 0; f < nf * 3; ++f) {
            // Missing entries and the marker 0xFFFFFFFF both fail the test against `nf` and stay
            // without a neighbour. Real neighbours lie within the same part, so edges between
            // parts are not connected.
            const DWORD a = f < part->adjacency.size() ? part->adjacency[f] : 0xFFFFFFFFu;
            all_adjacency.push_back(a < nf ? a + face_base : 0xFFFFFFFFu);
        }
        face_base += nf;
        vertex_base += nv;
    }
    joined->UnlockAttributeBuffer();
    joined->UnlockIndexBuffer();
    joined->UnlockVertexBuffer();
    D3DXFrameDestroy(root, &alloc);
    if (FAILED(hr)) {
        joined->Release();
        return hr;
    }
    // The ranges were shifted along with the faces, so they describe the joined buffers without
    // another scan.
    platform::d3dx9_detail::set_attribute_table(joined, std::move(table));
    if (materials) {
        hr = material_buffer(all_materials, textures, materials);
        if (FAILED(hr)) {
            joined->Release();
            return hr;
        }
    }
    if (adjacency) {
        ID3DXBuffer* buffer = nullptr;
        hr = D3DXCreateBuffer(static_cast<DWORD>(all_adjacency.size() * sizeof(DWORD)), &buffer);
        if (FAILED(hr)) {
            // Takes back the materials already handed out, so a failed call leaves the caller no
            // buffer to release.
            if (materials && *materials) (*materials)->Release(), *materials = nullptr;
            joined->Release();
            return hr;
        }
        std::memcpy(buffer->GetBufferPointer(), all_adjacency.data(), all_adjacency.size() * sizeof(DWORD));
        *adjacency = buffer;
    }
    if (material_count) *material_count = static_cast<DWORD>(all_materials.size());
    *mesh = joined;
    return S_OK;
}
