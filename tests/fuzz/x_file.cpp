// Any bytes as an X file (text, binary or compressed): enumerated from
// memory with the standard templates, every object's name, type and data
// read and every child (references too) walked; then the same bytes through
// the frame hierarchy loader, everything it makes destroyed again.
#include "platform/d3dx9.h"

#include <cstddef>
#include <cstdint>

namespace {

// Reads one object and then its children, depth first. A reference is read but not entered,
// because it points to an object held elsewhere in the file and could lead back to one of its own
// ancestors. Top objects start at depth 0, so the deepest object read is at depth 33, and its
// children are left alone.
void walk(ID3DXFileData* d, int depth) {
    GUID type;
    d->GetType(&type);
    SIZE_T n = 0;
    char name[256];
    // GetName takes the buffer's size in n and writes the name's length back to it, so n must be
    // set before the call.
    n = sizeof name;
    d->GetName(name, &n);
    const void* data = nullptr;
    SIZE_T size = 0;
    if (SUCCEEDED(d->Lock(&size, &data))) {
        // The volatile sum keeps the compiler from dropping the loop, so each locked byte is
        // really read.
        volatile uint8_t sum = 0;
        for (SIZE_T i = 0; i < size; ++i) sum = static_cast<uint8_t>(sum + static_cast<const uint8_t*>(data)[i]);
        d->Unlock();
    }
    if (d->IsReference() || depth > 32) return;
    SIZE_T children = 0;
    d->GetChildren(&children);
    for (SIZE_T i = 0; i < children; ++i) {
        ID3DXFileData* c = nullptr;
        if (SUCCEEDED(d->GetChild(i, &c))) {
            walk(c, depth + 1);
            c->Release();
        }
    }
}

class Allocator final : public ID3DXAllocateHierarchy {
public:
    HRESULT CreateFrame(const char*, D3DXFRAME** out) override {
        *out = new D3DXFRAME{};
        return S_OK;
    }
    HRESULT CreateMeshContainer(const char*, const D3DXMESHDATA* mesh, const D3DXMATERIAL*,
                                const D3DXEFFECTINSTANCE*, DWORD, const DWORD*, ID3DXSkinInfo* skin,
                                D3DXMESHCONTAINER** out) override {
        auto* c = new D3DXMESHCONTAINER{};
        c->MeshData = *mesh;
        // The container keeps its own copy of the mesh pointer, so it takes a reference that
        // DestroyMeshContainer gives back. The skin info is handled alike, but is null for a mesh
        // without skinning.
        mesh->pMesh->AddRef();
        c->pSkinInfo = skin;
        if (skin) skin->AddRef();
        *out = c;
        return S_OK;
    }
    HRESULT DestroyFrame(D3DXFRAME* f) override {
        delete f;
        return S_OK;
    }
    HRESULT DestroyMeshContainer(D3DXMESHCONTAINER* c) override {
        c->MeshData.pMesh->Release();
        if (c->pSkinInfo) c->pSkinInfo->Release();
        delete c;
        return S_OK;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ID3DXFile* xf = nullptr;
    if (FAILED(D3DXFileCreate(&xf))) return 0;
    // Data objects are parsed by their templates, so these are registered before the enumeration
    // starts.
    xf->RegisterTemplates(D3DRM_XTEMPLATES, D3DRM_XTEMPLATE_BYTES);
    D3DXF_FILELOADMEMORY mem{data, size};
    ID3DXFileEnumObject* e = nullptr;
    if (SUCCEEDED(xf->CreateEnumObject(&mem, D3DXF_FILELOAD_FROMMEMORY, &e))) {
        SIZE_T n = 0;
        e->GetChildren(&n);
        for (SIZE_T i = 0; i < n; ++i) {
            ID3DXFileData* d = nullptr;
            if (SUCCEEDED(e->GetChild(i, &d))) {
                walk(d, 0);
                d->Release();
            }
        }
        e->Release();
    }
    xf->Release();
    Allocator alloc;
    D3DXFRAME* root = nullptr;
    // No device is given, and no animation controller is asked for, so the frame tree is the only
    // result to destroy.
    if (SUCCEEDED(D3DXLoadMeshHierarchyFromXInMemory(data, static_cast<DWORD>(size), D3DXMESH_SYSTEMMEM, nullptr,
                                                     &alloc, nullptr, &root, nullptr))) {
        D3DXFrameDestroy(root, &alloc);
    }
    return 0;
}
