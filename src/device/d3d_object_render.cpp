// Placing, drawing and fading D3DObject models.
#include "device/d3d_object.h"

#include "device/d3d_app.h"
#include "device/skinning.h"
#include "device/texture.h"
#include "engine/graphic_services.h"
#include "engine/log.h"
#include "engine/render_state.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>

// Lowers single-byte letters and copies double-byte characters whole, taking the Shift-JIS lead
// ranges. A trail byte may equal an ASCII letter: in 0x83 0x41, lowering the 0x41 would turn the
// pair into another character.
std::string LowerSetName(const char* text) {
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        const bool lead = (*p >= 0x81 && *p <= 0x9F) || (*p >= 0xE0 && *p <= 0xFC);
        // A lead byte right before the terminator is treated as a single byte, so the loop can't
        // step past the end of the text.
        if (lead && p[1]) {
            out += static_cast<char>(p[0]);
            out += static_cast<char>(p[1]);
            ++p;
            continue;
        }
        out += static_cast<char>(std::tolower(*p));
    }
    return out;
}

D3DObject* D3DObject::Find(const char* wanted) {
    if (!wanted) return nullptr;
    EnterCriticalSection(MeshLock());
    D3DObject* found = nullptr;
    for (D3DObject* o : List()) {
        if (o->name && strcasecmp(o->name->c_str(), wanted) == 0) {
            found = o;
            break;
        }
    }
    LeaveCriticalSection(MeshLock());
    return found;
}

// The wanted name is lowered first, so a set is found only if its key in name_map is in lower
// case. Both a null name and an unknown one give -1.
int32_t D3DObject::FindAnimationSet(const char* set_name) const {
    if (!set_name) return -1;
    const auto it = name_map.find(LowerSetName(set_name));
    return it == name_map.end() ? -1 : it->second;
}

// A negative index gives current_period; -1.0 means no controller or no such set. GetAnimationSet
// hands out a reference, so it is released once the period is read.
double D3DObject::GetAnimationPeriod(int32_t index) const {
    if (index < 0) return current_period;
    ID3DXAnimationSet* set = nullptr;
    if (!controller || FAILED(controller->GetAnimationSet(static_cast<UINT>(index), &set))) return -1.0;
    const double period = set->GetPeriod();
    set->Release();
    return period;
}

// Siblings share one parent matrix and are looped over; only children recurse, so stack use
// follows the depth of the tree. A frame's combined matrix must be ready before its children are
// visited, since it is their parent.
void UpdateFrameMatrices(D3DFrame* frame, const D3DXMATRIX& parent) {
    for (D3DFrame* f = frame; f; f = static_cast<D3DFrame*>(f->pFrameSibling)) {
        D3DXMatrixMultiply(&f->combined, &f->TransformationMatrix, &parent);
        if (f->pFrameFirstChild) UpdateFrameMatrices(static_cast<D3DFrame*>(f->pFrameFirstChild), f->combined);
    }
}

// Works through the bits of flags: 2 forces an animation step even when no time has passed, 1 asks
// for a new world matrix, and 4 for a walk of the frames. The first two both raise 4, which is
// tested last, so one walk serves both changes.
HRESULT D3DObject::UpdateTransform(double elapsed) {
    if (controller && (elapsed > 0 || (flags & 2))) {
        AdvanceAnimation(elapsed);
        flags = (flags & ~2u) | 4u;
    }
    if (flags & 1) {
        D3DXMATRIX s, ry, rx, rz, t;
        D3DXMatrixScaling(&s, scale.x, scale.y, scale.z);
        D3DXMatrixRotationY(&ry, rotation.y);
        D3DXMatrixRotationX(&rx, rotation.x);
        D3DXMatrixRotationZ(&rz, rotation.z);
        D3DXMatrixTranslation(&t, position.x, position.y, position.z);
        // With row vectors the leftmost matrix acts first, so the position is neither scaled nor
        // rotated. With scale 2, position 10 and no other transform, x = 1 goes to 12; translating
        // before scaling would give 22.
        world_transform = base_transform * s * ry * rx * rz * t;
        flags = (flags & ~1u) | 4u;
    }
    if (flags & 4) {
        if (root) UpdateFrameMatrices(root, world_transform);
        flags &= ~4u;
    }
    return S_OK;
}

HRESULT D3DObject::Render() {
    if (SkinningPending) WaitForSkinningWorkers();
    else PassSkinningLock();
    const HRESULT hr = D3DMesh::Draw(root);
    if (FAILED(hr)) DebugPrintA("%s: %s", "D3DObject::Render", GetErrorText(static_cast<DWORD>(hr)));
    return hr;
}

// Draws a frame, its siblings and all their children, and stops at the first failure, which goes
// back up through the recursion.
HRESULT D3DMesh::Draw(D3DFrame* frame) {
    IDirect3DDevice9* device = dunvel::graphic_services::d3d().device;
    for (D3DFrame* f = frame; f; f = static_cast<D3DFrame*>(f->pFrameSibling)) {
        for (D3DXMESHCONTAINER* c = f->pMeshContainer; c; c = c->pNextMeshContainer) {
            auto* m = static_cast<D3DMesh*>(c);
            const bool skinned = m->pSkinInfo != nullptr;
            D3DXMATRIX world;
            // Identity leaves skinned vertices where SkinMeshContainer put them; the frame's
            // matrix would move them once more.
            if (skinned) D3DXMatrixIdentity(&world);
            else world = f->combined;
            dunvel::graphic::set_world_transform(world);
            HRESULT hr = SkinMeshContainer(m);
            std::vector<DWORD> subsets;
            if (skinned) {
                for (const D3DXATTRIBUTERANGE& r : m->attribute_table) subsets.push_back(r.AttribId);
            } else {
                for (DWORD i = 0; i < m->NumMaterials; ++i) subsets.push_back(i);
            }
            for (size_t k = 0; SUCCEEDED(hr) && k < subsets.size(); ++k) {
                const DWORD i = subsets[k];
                // The id indexes both the materials and the textures, so an id beyond the
                // materials is passed over: with three materials, id 3 is not drawn.
                if (i >= m->NumMaterials) continue;
                if (device) device->SetMaterial(&m->pMaterials[i].MatD3D);
                // A subset without a texture still binds null, or it would be drawn with the
                // texture of the subset before it.
                IDirect3DBaseTexture9* texture = m->textures[i] ? m->textures[i]->texture : nullptr;
                if (device) {
                    hr = device->SetTexture(0, texture);
                    if (FAILED(hr)) DebugPrintA("%s: %s", "D3D_SetTexture", GetErrorText(static_cast<DWORD>(hr)));
                }
                if (SUCCEEDED(hr)) hr = m->MeshData.pMesh->DrawSubset(i);
            }
            if (FAILED(hr)) {
                DebugPrintA("%s: %s", "D3DMesh::Draw", GetErrorText(static_cast<DWORD>(hr)));
                return hr;
            }
        }
        if (f->pFrameFirstChild) {
            const HRESULT hr = Draw(static_cast<D3DFrame*>(f->pFrameFirstChild));
            if (FAILED(hr)) return hr;
        }
    }
    return S_OK;
}

// Scales the alpha of the stored source colours, not of the colours now in the buffer, so repeated
// fades don't compound and 255 brings the source back. A skinned container is changed in its
// unskinned mesh. Pending workers are waited for first because the meshes may be replaced here.
HRESULT D3DMesh::SetAlpha(uint32_t a) {
    if (SkinningPending) WaitForSkinningWorkers();
    const bool skinned = pSkinInfo && unskinned_mesh;
    ID3DXMesh* mesh = skinned ? unskinned_mesh : MeshData.pMesh;
    if (!mesh) return E_FAIL;
    if (FindVertexElementOffset(mesh, D3DDECLUSAGE_COLOR, 0) < 0) {
        // The device draws FVF layouts only, so the colour is added as one.
        ID3DXMesh* coloured = nullptr;
        IDirect3DDevice9* device = nullptr;
        mesh->GetDevice(&device);
        HRESULT hr = mesh->CloneMeshFVF(mesh->GetOptions(), mesh->GetFVF() | D3DFVF_DIFFUSE, device, &coloured);
        if (FAILED(hr)) {
            if (device) device->Release();
            return hr;
        }
        const int at = FindVertexElementOffset(coloured, D3DDECLUSAGE_COLOR, 0);
        const DWORD stride = coloured->GetNumBytesPerVertex();
        void* p = nullptr;
        coloured->LockVertexBuffer(0, &p);
        const D3DCOLOR white = 0xFFFFFFFF;
        for (DWORD v = 0; v < coloured->GetNumVertices(); ++v) {
            std::memcpy(static_cast<uint8_t*>(p) + size_t{v} * stride + at, &white, 4);
        }
        coloured->UnlockVertexBuffer();
        source_colours.assign(coloured->GetNumVertices(), white);
        // A skinned container needs two meshes of one layout, the source and the drawn one, and
        // the skin info must be told of it. The old pair is released only after both clones exist,
        // so a failed clone leaves it in place.
        if (skinned) {
            ID3DXMesh* drawn = nullptr;
            hr = coloured->CloneMeshFVF(coloured->GetOptions(), coloured->GetFVF(), device, &drawn);
            if (FAILED(hr)) {
                coloured->Release();
                if (device) device->Release();
                return hr;
            }
            pSkinInfo->SetFVF(coloured->GetFVF());
            unskinned_mesh->Release();
            unskinned_mesh = coloured;
            MeshData.pMesh->Release();
            MeshData.pMesh = drawn;
        } else {
            MeshData.pMesh->Release();
            MeshData.pMesh = coloured;
        }
        if (device) device->Release();
        mesh = coloured;
    }
    const uint32_t c = std::min<uint32_t>(a, 255);
    const int at = FindVertexElementOffset(mesh, D3DDECLUSAGE_COLOR, 0);
    if (a == alpha || at < 0) {
        alpha = c;
        return S_OK;
    }
    const DWORD stride = mesh->GetNumBytesPerVertex();
    const DWORD count = mesh->GetNumVertices();
    void* p = nullptr;
    const HRESULT hr = mesh->LockVertexBuffer(0, &p);
    if (FAILED(hr)) return hr;
    auto* bytes = static_cast<uint8_t*>(p);
    // The source colours are read from the buffer before it is first scaled; a matching count
    // means they are already held.
    if (source_colours.size() != count) {
        source_colours.resize(count);
        for (DWORD v = 0; v < count; ++v) std::memcpy(&source_colours[v], bytes + size_t{v} * stride + at, 4);
    }
    for (DWORD v = 0; v < count; ++v) {
        const D3DCOLOR s = source_colours[v];
        // Only the top byte changes. A source alpha of 128 with c = 128 gives 128 * 128 / 255 =
        // 64, so 0x80FFFFFF becomes 0x40FFFFFF.
        const D3DCOLOR out = (((s >> 24) * c) / 255) << 24 | (s & 0xFFFFFF);
        std::memcpy(bytes + size_t{v} * stride + at, &out, 4);
    }
    mesh->UnlockVertexBuffer();
    alpha = c;
    // A plain container draws this mesh; a skinned one gets the colours at
    // its next skinning.
    return S_OK;
}

// Visits the frame's own containers, then its siblings, then its children. False means that a
// callback stopped the walk; an empty tree gives true.
bool EnumMeshContainers(D3DFrame* frame, MeshContainerCallback callback, void* context) {
    if (!frame) return true;
    for (D3DXMESHCONTAINER* c = frame->pMeshContainer; c; c = c->pNextMeshContainer) {
        if (!callback(static_cast<D3DMesh*>(c), context)) return false;
    }
    if (!EnumMeshContainers(static_cast<D3DFrame*>(frame->pFrameSibling), callback, context)) return false;
    return EnumMeshContainers(static_cast<D3DFrame*>(frame->pFrameFirstChild), callback, context);
}

// Stops at the first container that can't take the alpha; those visited before it keep the new
// value.
bool SetFrameAlpha(D3DFrame* frame, uint32_t alpha) {
    return EnumMeshContainers(
        frame, [](D3DMesh* m, void* a) { return SUCCEEDED(m->SetAlpha(*static_cast<uint32_t*>(a))); }, &alpha);
}

// Compares the end of each name without regard to case, so "_hand" finds "L_Hand". Siblings are
// searched before children, which decides between several matches.
D3DFrame* FindFrameBySuffix(D3DFrame* frame, const char* suffix) {
    if (!frame || !suffix) return nullptr;
    const char* name = frame->Name ? frame->Name : "";
    const size_t n = std::strlen(name), k = std::strlen(suffix);
    if (n >= k && strcasecmp(name + n - k, suffix) == 0) return frame;
    if (D3DFrame* f = FindFrameBySuffix(static_cast<D3DFrame*>(frame->pFrameSibling), suffix)) return f;
    return FindFrameBySuffix(static_cast<D3DFrame*>(frame->pFrameFirstChild), suffix);
}
