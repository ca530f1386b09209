// Any bytes as an X file (text, binary or compressed): enumerated from
// memory with the standard templates, every object's name, type and data
// read and every child (references too) walked.
#include "platform/d3dx9.h"

#include <cstddef>
#include <cstdint>

namespace {

void walk(ID3DXFileData* d, int depth) {
    GUID type;
    d->GetType(&type);
    SIZE_T n = 0;
    char name[256];
    n = sizeof name;
    d->GetName(name, &n);
    const void* data = nullptr;
    SIZE_T size = 0;
    if (SUCCEEDED(d->Lock(&size, &data))) {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ID3DXFile* xf = nullptr;
    if (FAILED(D3DXFileCreate(&xf))) return 0;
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
    return 0;
}
