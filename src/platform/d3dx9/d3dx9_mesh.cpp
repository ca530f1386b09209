// Meshes and skin information: vertices and indices in buffers of the
// device layer, the attribute buffer and table in memory.
#include "platform/d3dx9/d3dx9_mesh.h"

#include "platform/com/com_object.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// Bytes taken by one element of a declaration type. Types not listed count as 0 and so add nothing
// to a vertex's size.
UINT decl_type_size(BYTE type) {
    switch (type) {
    case D3DDECLTYPE_FLOAT1: case D3DDECLTYPE_D3DCOLOR: case D3DDECLTYPE_UBYTE4: case D3DDECLTYPE_SHORT2:
    case D3DDECLTYPE_UBYTE4N: case D3DDECLTYPE_SHORT2N: case D3DDECLTYPE_USHORT2N: case D3DDECLTYPE_UDEC3:
    case D3DDECLTYPE_DEC3N: case D3DDECLTYPE_FLOAT16_2:
        return 4;
    case D3DDECLTYPE_FLOAT2: case D3DDECLTYPE_SHORT4: case D3DDECLTYPE_SHORT4N: case D3DDECLTYPE_USHORT4N:
    case D3DDECLTYPE_FLOAT16_4:
        return 8;
    case D3DDECLTYPE_FLOAT3: return 12;
    case D3DDECLTYPE_FLOAT4: return 16;
    default: return 0;
    }
}

// D3DDECL_END() is marked by stream 0xFF; the other fields of the end element are not looked at.
bool is_end(const D3DVERTEXELEMENT9& e) { return e.Stream == 0xFF; }

// Returns 0 for an FVF that cannot be turned into a declaration, which the skin functions use as
// their validity test.
UINT fvf_size(DWORD fvf) {
    D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
    if (FAILED(D3DXDeclaratorFromFVF(fvf, decl))) return 0;
    return D3DXGetDeclVertexSize(decl, 0);
}

// A vertex layout as a list of elements ending in D3DDECL_END(); empty
// when the FVF has none.
using layout_t = std::vector<D3DVERTEXELEMENT9>;

// Copies up to the end mark, reading at most MAX_FVF_DECL_SIZE elements, and appends its own mark.
// A non-null input therefore gives a list that loops may walk with is_end alone.
layout_t layout_of(const D3DVERTEXELEMENT9* decl) {
    layout_t out;
    if (!decl) return out;
    for (size_t i = 0; i < MAX_FVF_DECL_SIZE && !is_end(decl[i]); ++i) out.push_back(decl[i]);
    out.push_back(D3DDECL_END());
    return out;
}

layout_t layout_of_fvf(DWORD fvf) {
    D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
    if (FAILED(D3DXDeclaratorFromFVF(fvf, decl))) return {};
    return layout_of(decl);
}

// The FVF of a layout, or 0 when it has none (tangent frames, say).
DWORD fvf_of(const layout_t& layout) {
    DWORD fvf = 0;
    if (layout.empty() || FAILED(D3DXFVFFromDeclarator(layout.data(), &fvf))) return 0;
    return fvf;
}

// An empty layout has size 0, and that is how Mesh::create and UpdateSkinnedMesh recognise an
// unusable one.
UINT layout_size(const layout_t& layout) {
    return layout.empty() ? 0 : D3DXGetDeclVertexSize(layout.data(), 0);
}

// Where the element of `usage` sits in the vertex, or -1.
int layout_offset(const layout_t& layout, BYTE usage) {
    // Only stream 0 and usage index 0 are considered, so a second set of normals, for example, is
    // not found.
    for (const D3DVERTEXELEMENT9& e : layout) {
        if (is_end(e)) break;
        if (e.Stream == 0 && e.Usage == usage && e.UsageIndex == 0) return e.Offset;
    }
    return -1;
}

// System memory wins when both flags are set; with neither, the buffer goes to the default pool.
D3DPOOL pool_of(DWORD options, DWORD systemmem, DWORD managed) {
    if (options & systemmem) return D3DPOOL_SYSTEMMEM;
    if (options & managed) return D3DPOOL_MANAGED;
    return D3DPOOL_DEFAULT;
}

// A mesh owns one reference to each of its buffers, to its device if it has one, and to the
// declaration it may make while drawing. Geometry lives in the buffers, whereas the per-face
// attributes and the attribute table are plain vectors. Drawing goes by the table alone, so a new
// mesh draws nothing until set_table or a clone has filled it.
class Mesh final : public platform::com::object<ID3DXMesh> {
public:
    static HRESULT create(DWORD faces, DWORD vertices, DWORD options, DWORD fvf, IDirect3DDevice9* device,
                          Mesh** out) {
        return create(faces, vertices, options, layout_of_fvf(fvf), device, out);
    }
    static HRESULT create(DWORD faces, DWORD vertices, DWORD options, const layout_t& layout,
                          IDirect3DDevice9* device, Mesh** out) {
        *out = nullptr;
        // Stays 0 for a layout that no FVF describes; DrawSubset takes that as the sign to use a
        // declaration.
        const DWORD fvf = fvf_of(layout);
        const UINT stride = layout_size(layout);
        if (stride == 0 || faces == 0 || vertices == 0) return E_INVALIDARG;
        // From 65536 vertices on, 32-bit indices are forced whatever the caller asked for, and the
        // stored options show it.
        if (vertices > 0xFFFF) options |= D3DXMESH_32BIT;
        const UINT index_size = (options & D3DXMESH_32BIT) ? 4 : 2;
        const uint64_t vb_bytes = uint64_t{vertices} * stride;
        const uint64_t ib_bytes = uint64_t{faces} * 3 * index_size;
        // The products are 64-bit so that they cannot wrap before this test. For instance, 200
        // million faces with 4-byte indices need 2.4 billion bytes, above the limit of 2147483647,
        // and are refused.
        if (vb_bytes > 0x7FFFFFFF || ib_bytes > 0x7FFFFFFF) return E_OUTOFMEMORY;
        DWORD vb_usage = 0, ib_usage = 0;
        if (options & D3DXMESH_VB_WRITEONLY) vb_usage |= D3DUSAGE_WRITEONLY;
        if (options & D3DXMESH_VB_DYNAMIC) vb_usage |= D3DUSAGE_DYNAMIC;
        if (options & D3DXMESH_IB_WRITEONLY) ib_usage |= D3DUSAGE_WRITEONLY;
        if (options & D3DXMESH_IB_DYNAMIC) ib_usage |= D3DUSAGE_DYNAMIC;
        // The vertex and index buffers have separate flags and may end up in different pools.
        const D3DPOOL vb_pool = pool_of(options, D3DXMESH_VB_SYSTEMMEM, D3DXMESH_VB_MANAGED);
        const D3DPOOL ib_pool = pool_of(options, D3DXMESH_IB_SYSTEMMEM, D3DXMESH_IB_MANAGED);
        const D3DFORMAT format = index_size == 4 ? D3DFMT_INDEX32 : D3DFMT_INDEX16;
        IDirect3DVertexBuffer9* vb = nullptr;
        IDirect3DIndexBuffer9* ib = nullptr;
        // Without a device the buffers are constructed directly; such a mesh can be locked and
        // cloned, but DrawSubset refuses it.
        if (device) {
            HRESULT hr = device->CreateVertexBuffer(static_cast<UINT>(vb_bytes), vb_usage, fvf, vb_pool, &vb, nullptr);
            if (FAILED(hr)) return hr;
            hr = device->CreateIndexBuffer(static_cast<UINT>(ib_bytes), ib_usage, format, ib_pool, &ib, nullptr);
            if (FAILED(hr)) {
                // No mesh exists yet to own the vertex buffer, so it has to be released here.
                vb->Release();
                return hr;
            }
        } else {
            vb = new IDirect3DVertexBuffer9(static_cast<UINT>(vb_bytes), vb_usage, fvf, vb_pool);
            ib = new IDirect3DIndexBuffer9(static_cast<UINT>(ib_bytes), ib_usage, format, ib_pool);
        }
        // Made only once both buffers exist, so the destructor can release them without a null
        // test. The mesh takes over the references the buffers were created with; only the device
        // needs an AddRef.
        auto* m = new Mesh();
        m->faces_ = faces;
        m->vertices_ = vertices;
        m->options_ = options;
        m->fvf_ = fvf;
        m->layout_ = layout;
        m->stride_ = stride;
        m->device_ = device;
        if (device) device->AddRef();
        m->vb_ = vb;
        m->ib_ = ib;
        m->attributes_.assign(faces, 0);
        void* p = nullptr;
        // Clears the vertices so that elements a clone cannot fill from its source read as 0. A
        // failed lock only skips the clearing.
        if (SUCCEEDED(vb->Lock(0, 0, &p, 0))) {
            std::memset(p, 0, static_cast<size_t>(vb_bytes));
            vb->Unlock();
        }
        if (SUCCEEDED(ib->Lock(0, 0, &p, 0))) {
            std::memset(p, 0, static_cast<size_t>(ib_bytes));
            ib->Unlock();
        }
        *out = m;
        return S_OK;
    }

    // Draws the first non-empty table range with the given attribute. An attribute that is not in
    // the table is no error: nothing is drawn and S_OK comes back.
    HRESULT DrawSubset(DWORD attribute) override {
        if (!device_) return D3DERR_INVALIDCALL;
        for (const D3DXATTRIBUTERANGE& r : table_) {
            if (r.AttribId != attribute || r.FaceCount == 0) continue;
            if (fvf_) {
                device_->SetFVF(fvf_);
            } else {
                // A layout no FVF describes goes to the device as a declaration.
                if (!declaration_) {
                    // Made once and kept until the destructor, so later draws reuse it. Nothing
                    // has been drawn yet if this fails.
                    const HRESULT hr = device_->CreateVertexDeclaration(layout_.data(), &declaration_);
                    if (FAILED(hr)) return hr;
                }
                device_->SetVertexDeclaration(declaration_);
            }
            device_->SetStreamSource(0, vb_, 0, stride_);
            device_->SetIndices(ib_);
            // The table counts faces while the device counts indices: a range starting at face 10
            // starts at index 30. Returning here means a second range with the same attribute is
            // not reached.
            return device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, r.VertexStart, r.VertexCount,
                                                 r.FaceStart * 3, r.FaceCount);
        }
        return S_OK;
    }
    DWORD GetNumFaces() override { return faces_; }
    DWORD GetNumVertices() override { return vertices_; }
    DWORD GetFVF() override { return fvf_; }
    HRESULT GetDeclaration(D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE]) override {
        if (!decl) return D3DERR_INVALIDCALL;
        // The end mark is copied too, so the caller can walk the result without knowing its
        // length.
        std::copy(layout_.begin(), layout_.end(), decl);
        return S_OK;
    }
    DWORD GetNumBytesPerVertex() override { return stride_; }
    DWORD GetOptions() override { return options_; }
    // Hands out a reference the caller must release. A mesh without a device stores null and
    // reports D3DERR_INVALIDCALL.
    HRESULT GetDevice(IDirect3DDevice9** device) override {
        if (!device) return E_POINTER;
        *device = device_;
        if (device_) device_->AddRef();
        return device_ ? S_OK : D3DERR_INVALIDCALL;
    }
    HRESULT CloneMeshFVF(DWORD options, DWORD fvf, IDirect3DDevice9* device, ID3DXMesh** out) override {
        return clone(options, layout_of_fvf(fvf), device, out);
    }
    // Makes a mesh of the same counts in another layout, then copies vertices, indices, attributes
    // and table. The new device may differ from this mesh's or be null. An empty layout, as from
    // an FVF that cannot be converted, is refused by create.
    HRESULT clone(DWORD options, const layout_t& layout, IDirect3DDevice9* device, ID3DXMesh** out) {
        if (!out) return E_POINTER;
        *out = nullptr;
        Mesh* m = nullptr;
        // 32-bit indices are carried over even when not asked for, as the source's values might
        // not fit in 16 bits.
        const HRESULT hr = create(faces_, vertices_, options | (options_ & D3DXMESH_32BIT), layout, device, &m);
        if (FAILED(hr)) return hr;
        // Vertices element by element: what both layouts have is copied.
        const D3DVERTEXELEMENT9* from = layout_.data();
        const D3DVERTEXELEMENT9* to = layout.data();
        void* src_p = nullptr;
        vb_->Lock(0, 0, &src_p, 0);
        const auto* src = static_cast<const uint8_t*>(src_p);
        void* dst_p = nullptr;
        m->vb_->Lock(0, 0, &dst_p, 0);
        auto* dst = static_cast<uint8_t*>(dst_p);
        for (const D3DVERTEXELEMENT9* t = to; !is_end(*t); ++t) {
            for (const D3DVERTEXELEMENT9* f = from; !is_end(*f); ++f) {
                // Elements are paired by usage and usage index, so their order and offsets may
                // differ between the layouts.
                if (f->Usage != t->Usage || f->UsageIndex != t->UsageIndex) continue;
                // Raw bytes are copied without converting types. FLOAT3 to FLOAT2 copies 8 bytes
                // and drops z; FLOAT2 to FLOAT3 also copies 8 and leaves the third float at the 0
                // written by create.
                const UINT n = std::min(decl_type_size(f->Type), decl_type_size(t->Type));
                for (DWORD v = 0; v < vertices_; ++v) {
                    std::memcpy(dst + size_t{v} * m->stride_ + t->Offset, src + size_t{v} * stride_ + f->Offset, n);
                }
                // The first matching source element wins, and later duplicates are ignored.
                break;
            }
        }
        m->vb_->Unlock();
        vb_->Unlock();
        copy_indices(m);
        m->attributes_ = attributes_;
        m->table_ = table_;
        *out = m;
        return S_OK;
    }
    HRESULT CloneMesh(DWORD options, const D3DVERTEXELEMENT9* decl, IDirect3DDevice9* device,
                      ID3DXMesh** out) override {
        if (!decl) return E_POINTER;
        const layout_t layout = layout_of(decl);
        // Asks for an untransformed position in stream 0. A layout with only POSITIONT is turned
        // away here.
        if (layout_offset(layout, D3DDECLUSAGE_POSITION) < 0) return D3DERR_INVALIDCALL;
        return clone(options, layout, device, out);
    }
    HRESULT GetVertexBuffer(IDirect3DVertexBuffer9** vb) override {
        if (!vb) return E_POINTER;
        *vb = vb_;
        // The returned pointer carries its own reference, so the buffer can outlive the mesh.
        vb_->AddRef();
        return S_OK;
    }
    HRESULT GetIndexBuffer(IDirect3DIndexBuffer9** ib) override {
        if (!ib) return E_POINTER;
        *ib = ib_;
        ib_->AddRef();
        return S_OK;
    }
    // Offset and size 0 lock the whole buffer.
    HRESULT LockVertexBuffer(DWORD flags, void** data) override { return vb_->Lock(0, 0, data, flags); }
    HRESULT UnlockVertexBuffer() override { return vb_->Unlock(); }
    HRESULT LockIndexBuffer(DWORD flags, void** data) override { return ib_->Lock(0, 0, data, flags); }
    HRESULT UnlockIndexBuffer() override { return ib_->Unlock(); }
    // Can be called first with a null table to learn the number of ranges. The incoming value of
    // size is not read, so the table passed must have room for every range.
    HRESULT GetAttributeTable(D3DXATTRIBUTERANGE* table, DWORD* size) override {
        if (!size) return E_POINTER;
        if (table) std::copy(table_.begin(), table_.end(), table);
        *size = static_cast<DWORD>(table_.size());
        return S_OK;
    }
    HRESULT LockAttributeBuffer(DWORD, DWORD** data) override {
        if (!data) return E_POINTER;
        *data = attributes_.data();
        return S_OK;
    }
    HRESULT UnlockAttributeBuffer() override { return S_OK; }
    // Finds, for each edge of each face, a face on its other side. Vertices at nearly the same
    // place are first merged under one number, so seams with duplicated vertices still connect;
    // then directed edges are sorted and each is looked up in reverse. The output needs three
    // DWORDs per face, and 0xFFFFFFFF means no neighbour.
    HRESULT GenerateAdjacency(float epsilon, DWORD* adjacency) override {
        if (!adjacency) return D3DERR_INVALIDCALL;
        const int at = layout_offset(layout_, D3DDECLUSAGE_POSITION);
        // Written as a negated comparison so that a NaN epsilon is refused along with negative
        // ones.
        if (at < 0 || !(epsilon >= 0.0f)) return D3DERR_INVALIDCALL;
        // Every vertex is named by the first vertex at (nearly) its place.
        std::vector<D3DXVECTOR3> pos(vertices_);
        void* vp = nullptr;
        vb_->Lock(0, 0, &vp, D3DLOCK_READONLY);
        for (DWORD v = 0; v < vertices_; ++v)
            std::memcpy(&pos[v], static_cast<const uint8_t*>(vp) + size_t{v} * stride_ + at, sizeof(D3DXVECTOR3));
        vb_->Unlock();
        std::vector<DWORD> order(vertices_);
        for (DWORD v = 0; v < vertices_; ++v) order[v] = v;
        // Sorting by x means that only a short run of vertices after each one can lie within
        // epsilon. Ties go by index, so the lowest of several vertices with equal x comes first
        // and names the others.
        std::sort(order.begin(), order.end(), [&](DWORD a, DWORD b) {
            return pos[a].x < pos[b].x || (pos[a].x == pos[b].x && a < b);
        });
        std::vector<DWORD> point(vertices_);
        for (DWORD v = 0; v < vertices_; ++v) point[v] = v;
        for (size_t i = 0; i < order.size(); ++i) {
            const DWORD a = order[i];
            // A vertex already merged does not gather others, so merging does not chain. With
            // epsilon 1 and x at 0, 0.8 and 1.6, the second joins the first, but the third keeps
            // its own number, being 1.6 from the first.
            if (point[a] != a) continue;
            for (size_t j = i + 1; j < order.size() && pos[order[j]].x - pos[a].x <= epsilon; ++j) {
                const DWORD b = order[j];
                if (point[b] == b && std::fabs(pos[b].y - pos[a].y) <= epsilon &&
                    std::fabs(pos[b].z - pos[a].z) <= epsilon)
                    point[b] = a;
            }
        }
        std::vector<DWORD> corners(size_t{faces_} * 3);
        void* ip = nullptr;
        ib_->Lock(0, 0, &ip, D3DLOCK_READONLY);
        for (size_t i = 0; i < corners.size(); ++i) {
            DWORD v = 0;
            if (options_ & D3DXMESH_32BIT) std::memcpy(&v, static_cast<const uint8_t*>(ip) + i * 4, 4);
            else {
                uint16_t s = 0;
                std::memcpy(&s, static_cast<const uint8_t*>(ip) + i * 2, 2);
                v = s;
            }
            // An index beyond the vertex count has no entry in point and is kept as it is.
            corners[i] = v < vertices_ ? point[v] : v;
        }
        ib_->Unlock();
        // Directed edges by their points; a neighbour runs the edge the other way.
        std::vector<std::pair<uint64_t, DWORD>> edges;
        edges.reserve(corners.size());
        // Packs an edge into one sortable number, start point in the high half: 2 to 5 becomes
        // 0x0000000200000005.
        auto key = [](DWORD a, DWORD b) { return (uint64_t{a} << 32) | b; };
        for (DWORD f = 0; f < faces_; ++f) {
            for (int k = 0; k < 3; ++k)
                edges.emplace_back(key(corners[f * 3 + k], corners[f * 3 + (k + 1) % 3]), f);
        }
        // Edges were added by ascending face, and a stable sort keeps that order among equal keys.
        // When more than two faces share an edge, the lowest-numbered other face is chosen.
        std::stable_sort(edges.begin(), edges.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (DWORD f = 0; f < faces_; ++f) {
            for (int k = 0; k < 3; ++k) {
                const DWORD a = corners[f * 3 + k], b = corners[f * 3 + (k + 1) % 3];
                DWORD found = 0xFFFFFFFFu;
                // An edge whose ends were merged into one point has no length and gets no
                // neighbour.
                if (a != b) {
                    // Two faces wound the same way run their shared edge in opposite directions,
                    // so the neighbour's entry is stored under b to a.
                    const uint64_t want = key(b, a);
                    auto it = std::lower_bound(edges.begin(), edges.end(), want,
                                               [](const auto& e, uint64_t v) { return e.first < v; });
                    for (; it != edges.end() && it->first == want; ++it) {
                        // A face that uses two points back and forth also holds the reversed edge;
                        // it must not become its own neighbour.
                        if (it->second != f) {
                            found = it->second;
                            break;
                        }
                    }
                }
                adjacency[f * 3 + k] = found;
            }
        }
        return S_OK;
    }

    // Replaces the whole table without comparing it with the attribute buffer, so the caller keeps
    // the two in step.
    void set_table(std::vector<D3DXATTRIBUTERANGE> table) { table_ = std::move(table); }

protected:
    bool answers(REFIID iid) const override { return iid == IID_ID3DXMesh; }

private:
    ~Mesh() override {
        if (declaration_) declaration_->Release();
        vb_->Release();
        ib_->Release();
        if (device_) device_->Release();
    }
    // Copies index by index because the two meshes may differ in index width. Both hold the same
    // number of faces, since clone creates the target from this mesh's own count.
    void copy_indices(Mesh* m) {
        void* src = nullptr;
        void* dst = nullptr;
        ib_->Lock(0, 0, &src, 0);
        m->ib_->Lock(0, 0, &dst, 0);
        const bool from32 = options_ & D3DXMESH_32BIT, to32 = m->options_ & D3DXMESH_32BIT;
        for (size_t i = 0; i < size_t{faces_} * 3; ++i) {
            uint32_t v;
            if (from32) std::memcpy(&v, static_cast<uint8_t*>(src) + i * 4, 4);
            else {
                uint16_t s;
                std::memcpy(&s, static_cast<uint8_t*>(src) + i * 2, 2);
                v = s;
            }
            if (to32) std::memcpy(static_cast<uint8_t*>(dst) + i * 4, &v, 4);
            else {
                // Does not lose bits here: clone passes D3DXMESH_32BIT on, so a 16-bit target has
                // a 16-bit source.
                const uint16_t s = static_cast<uint16_t>(v);
                std::memcpy(static_cast<uint8_t*>(dst) + i * 2, &s, 2);
            }
        }
        m->ib_->Unlock();
        ib_->Unlock();
    }

    DWORD faces_ = 0, vertices_ = 0, options_ = 0, fvf_ = 0, stride_ = 0;
    // Never empty once create has succeeded, and it ends in the end mark that clone's loops stop
    // at.
    layout_t layout_;
    IDirect3DVertexDeclaration9* declaration_ = nullptr;  // made at the first draw of a layout without FVF
    // Null for a mesh made without a device; otherwise a counted reference.
    IDirect3DDevice9* device_ = nullptr;
    IDirect3DVertexBuffer9* vb_ = nullptr;
    IDirect3DIndexBuffer9* ib_ = nullptr;
    // One attribute number per face, all 0 in a new mesh.
    std::vector<DWORD> attributes_;
    std::vector<D3DXATTRIBUTERANGE> table_;
};

// Entry i of weights belongs to entry i of vertices, so the two lists have equal length. The
// offset matrix is only stored and handed back; skinning uses the matrices passed to it as they
// are, so a caller who wants the offset applied multiplies it in first.
struct Bone {
    std::string name;
    D3DXMATRIX offset;
    std::vector<DWORD> vertices;
    std::vector<float> weights;
};

// Holds which bones move which vertices, entered bone by bone, and skins vertex arrays with them.
// Skinning needs the opposite view, vertex by vertex, so influences() derives a table from the
// bones on first use, and SetBoneInfluence marks it out of date. The layout says where position
// and normal sit; changing it leaves the table valid, as the table holds no offsets.
class SkinInfo final : public platform::com::object<ID3DXSkinInfo> {
public:
    SkinInfo(DWORD vertices, DWORD fvf, DWORD bones)
        : vertices_(vertices), fvf_(fvf), layout_(layout_of_fvf(fvf)), bones_(bones) {
        // An offset that is never set is thus the identity and changes nothing when multiplied in.
        for (Bone& b : bones_) D3DXMatrixIdentity(&b.offset);
    }
    DWORD GetNumBones() override { return static_cast<DWORD>(bones_.size()); }
    const char* GetBoneName(DWORD bone) override {
        // Points into the stored string, so renaming the bone may make it invalid. A bone not yet
        // named gives an empty string, not null.
        return bone < bones_.size() ? bones_[bone].name.c_str() : nullptr;
    }
    HRESULT SetBoneName(DWORD bone, const char* name) override {
        if (bone >= bones_.size() || !name) return D3DERR_INVALIDCALL;
        bones_[bone].name = name;
        return S_OK;
    }
    D3DXMATRIX* GetBoneOffsetMatrix(DWORD bone) override {
        // This is the stored matrix itself, and writing through the pointer changes the bone.
        return bone < bones_.size() ? &bones_[bone].offset : nullptr;
    }
    HRESULT SetBoneOffsetMatrix(DWORD bone, const D3DXMATRIX* m) override {
        if (bone >= bones_.size() || !m) return D3DERR_INVALIDCALL;
        bones_[bone].offset = *m;
        return S_OK;
    }
    DWORD GetNumBoneInfluences(DWORD bone) override {
        return bone < bones_.size() ? static_cast<DWORD>(bones_[bone].vertices.size()) : 0;
    }
    // Both arrays must hold GetNumBoneInfluences(bone) entries, as no size is passed in.
    HRESULT GetBoneInfluence(DWORD bone, DWORD* vertices, float* weights) override {
        if (bone >= bones_.size() || !vertices || !weights) return D3DERR_INVALIDCALL;
        std::copy(bones_[bone].vertices.begin(), bones_[bone].vertices.end(), vertices);
        std::copy(bones_[bone].weights.begin(), bones_[bone].weights.end(), weights);
        return S_OK;
    }
    HRESULT SetBoneInfluence(DWORD bone, DWORD count, const DWORD* vertices, const float* weights) override {
        if (bone >= bones_.size() || (count && (!vertices || !weights))) return D3DERR_INVALIDCALL;
        // All vertex numbers are checked before anything is replaced, so a refused call leaves the
        // old influences whole. The check also keeps influences() inside its arrays.
        for (DWORD i = 0; i < count; ++i) {
            if (vertices[i] >= vertices_) return D3DERR_INVALIDCALL;
        }
        // Replaces the bone's former influences, and a count of 0 clears them. Weights are stored
        // as given, without being scaled to sum to 1.
        bones_[bone].vertices.assign(vertices, vertices + count);
        bones_[bone].weights.assign(weights, weights + count);
        // The next skinning rebuilds the table. The lists above change without a lock, so this
        // call must not overlap a skinning call on another thread.
        table_ready_ = false;
        return S_OK;
    }
    DWORD GetFVF() override { return fvf_; }
    HRESULT SetFVF(DWORD fvf) override {
        if (fvf_size(fvf) == 0) return D3DERR_INVALIDCALL;
        fvf_ = fvf;
        layout_ = layout_of_fvf(fvf);
        return S_OK;
    }
    HRESULT GetDeclaration(D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE]) override {
        if (!decl || layout_.empty()) return D3DERR_INVALIDCALL;
        std::copy(layout_.begin(), layout_.end(), decl);
        return S_OK;
    }
    // Any layout with a position; its FVF is 0 when none describes it.
    HRESULT SetDeclaration(const D3DVERTEXELEMENT9* decl) override {
        if (!decl) return D3DERR_INVALIDCALL;
        // Built aside and moved in only after the check, so a refused declaration leaves the
        // present layout in place.
        layout_t layout = layout_of(decl);
        if (layout_offset(layout, D3DDECLUSAGE_POSITION) < 0) return D3DERR_INVALIDCALL;
        fvf_ = fvf_of(layout);
        layout_ = std::move(layout);
        return S_OK;
    }
    // Skins all vertices from source to dest, both holding the vertex count times the layout's
    // size in bytes. transforms needs one matrix per bone; inverse_transposes may be null, in
    // which case normals use transforms. Vertices without influences come through unchanged.
    HRESULT UpdateSkinnedMesh(const D3DXMATRIX* transforms, const D3DXMATRIX* inverse_transposes,
                              const void* source, void* dest) override {
        if (!transforms || !source || !dest) return D3DERR_INVALIDCALL;
        const UINT stride = layout_size(layout_);
        const int pos = layout_offset(layout_, D3DDECLUSAGE_POSITION);
        const int nrm = layout_offset(layout_, D3DDECLUSAGE_NORMAL);
        if (stride == 0 || pos < 0) return D3DERR_INVALIDCALL;
        const influence_table& table = influences();
        // Every byte goes across first; positions and normals are then
        // skinned in place, so a destination that overlaps the source still
        // reads the source's vertices.
        auto* dst = static_cast<uint8_t*>(dest);
        // memmove and not memcpy, since the two ranges may overlap.
        if (source != dest) std::memmove(dst, source, size_t{vertices_} * stride);
        // With affine bone matrices the weighted sum of the transformed
        // vertices is the vertex transformed by the weighted sum of the
        // matrices: one blend and one transform per vertex. A projective
        // matrix divides by its own w, so each bone is applied on its own.
        bool affine = true;
        // The comparison is exact and covers every bone, even one without influences, so a single
        // projective matrix sends all vertices down the slower path.
        for (size_t b = 0; b < bones_.size() && affine; ++b) {
            const D3DXMATRIX& m = transforms[b];
            affine = m._14 == 0 && m._24 == 0 && m._34 == 0 && m._44 == 1;
        }
        // Without normals in the layout the second set of matrices is dropped, which saves
        // blending rows nobody would read.
        if (affine) skin_affine(table, transforms, nrm >= 0 ? inverse_transposes : nullptr, dst, stride, pos, nrm);
        else skin_projective(table, transforms, inverse_transposes, dst, stride, pos, nrm);
        return S_OK;
    }
    HRESULT Clone(ID3DXSkinInfo** out) override {
        if (!out) return E_POINTER;
        // Starts with no bones and then copies them. The layout is copied separately because the
        // FVF may be 0 and could not recreate it. The table is left behind; the clone builds its
        // own when first used.
        auto* s = new SkinInfo(vertices_, fvf_, 0);
        s->layout_ = layout_;
        s->bones_ = bones_;
        *out = s;
        return S_OK;
    }

protected:
    bool answers(REFIID iid) const override { return iid == IID_ID3DXSkinInfo; }

private:
    struct influence {
        DWORD bone;
        float weight;
    };
    static constexpr uint32_t no_group = 0xFFFFFFFFu;
    // The bones' influences regrouped by vertex, bones in ascending order:
    // vertex v's are list[first[v]] up to list[first[v + 1]]. Vertices with
    // the same influences, bone for bone and weight for weight, share a
    // group (no_group: none at all), whose blended matrix is the same for
    // each of them; a group's influences are those of its first vertex.
    struct influence_table {
        std::vector<uint32_t> first;
        std::vector<influence> list;
        std::vector<uint32_t> group;
        std::vector<std::pair<uint32_t, uint32_t>> groups;  // [first, end) in list
        size_t influenced = 0;                              // vertices in a group
    };
    // Four floats that the compiler keeps in one vector register; each lane
    // is rounded as the same operation on a single float would be.
    using lanes = float __attribute__((vector_size(16)));

    static lanes row_of(const D3DXMATRIX& m, int r) {
        lanes v;
        // Copied bytewise because a D3DXMATRIX need not lie on the 16-byte boundary a vector load
        // would expect.
        std::memcpy(&v, m.m[r], sizeof v);
        return v;
    }
    static lanes splat(float f) { return lanes{f, f, f, f}; }

    // The rows of the weighted sum of the bones' matrices, each sum taken in
    // ascending bone order.
    static void blend(const D3DXMATRIX* matrices, const influence* list, uint32_t first, uint32_t end,
                      lanes rows[4]) {
        lanes s0{}, s1{}, s2{}, s3{};
        // Weights of 0.25 and 0.75 on bones with x translations 4 and 8 give a blended translation
        // of 1 + 6 = 7. The sum is not divided by the total weight, so weights are expected to add
        // up to 1.
        for (uint32_t k = first; k < end; ++k) {
            const D3DXMATRIX& b = matrices[list[k].bone];
            const lanes w = splat(list[k].weight);
            s0 += row_of(b, 0) * w;
            s1 += row_of(b, 1) * w;
            s2 += row_of(b, 2) * w;
            s3 += row_of(b, 3) * w;
        }
        rows[0] = s0, rows[1] = s1, rows[2] = s2, rows[3] = s3;
    }

    // Positions by the blended rows, normals by those of `normal_transforms`
    // (the same rows when null) and then made unit length.
    void skin_affine(const influence_table& table, const D3DXMATRIX* transforms, const D3DXMATRIX* normal_transforms,
                     uint8_t* dst, UINT stride, int pos, int nrm) const {
        // Four rows for positions, followed by four more when normals have matrices of their own.
        const size_t per_blend = normal_transforms ? 8 : 4;
        const size_t groups = table.groups.size();
        // Blending each group once pays when vertices share groups; where
        // most have their own, each vertex is blended where it is skinned.
        const bool grouped = groups * 2 <= table.influenced;
        // One scratch buffer per thread, so simultaneous skinning calls do not share it. It grows
        // when needed and is kept between calls to save allocations.
        thread_local std::vector<lanes> blends;
        if (blends.size() < (grouped ? groups : 1) * per_blend) blends.resize((grouped ? groups : 1) * per_blend);
        // With 1000 influenced vertices this path runs for up to 500 groups, that is, when a group
        // serves at least two vertices on average.
        if (grouped) {
            for (size_t g = 0; g < groups; ++g) {
                const auto [first, end] = table.groups[g];
                blend(transforms, table.list.data(), first, end, &blends[g * per_blend]);
                if (normal_transforms) blend(normal_transforms, table.list.data(), first, end, &blends[g * per_blend + 4]);
            }
        }
        for (DWORD v = 0; v < vertices_; ++v) {
            const uint32_t g = table.group[v];
            // The vertex already holds its source bytes from the copy made before skinning.
            if (g == no_group) continue;
            const lanes* m;
            if (grouped) {
                m = &blends[g * per_blend];
            } else {
                const uint32_t first = table.first[v], end = table.first[v + 1];
                blend(transforms, table.list.data(), first, end, &blends[0]);
                if (normal_transforms) blend(normal_transforms, table.list.data(), first, end, &blends[4]);
                m = &blends[0];
            }
            uint8_t* out = dst + size_t{v} * stride;
            float pi[3];
            std::memcpy(pi, out + pos, sizeof pi);
            // Position times matrix with an implied w of 1; m[3] is the translation row. No divide
            // follows, as this path is taken only for affine matrices.
            const lanes p = ((m[0] * splat(pi[0]) + m[1] * splat(pi[1])) + m[2] * splat(pi[2])) + m[3];
            // Only x, y and z are stored; writing the fourth lane would overwrite the element
            // behind the position.
            std::memcpy(out + pos, &p, 12);
            if (nrm < 0) continue;
            const lanes* r = normal_transforms ? m + 4 : m;
            float ni[3];
            std::memcpy(ni, out + nrm, sizeof ni);
            // The fourth row is left out, because a direction must not be translated.
            lanes n = (r[0] * splat(ni[0]) + r[1] * splat(ni[1])) + r[2] * splat(ni[2]);
            const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            // A normal that blends to zero length is stored as it is, which avoids dividing by 0.
            if (len > 0) n /= splat(len);
            std::memcpy(out + nrm, &n, 12);
        }
    }

    // Each bone's transform of the vertex, weighted and summed.
    void skin_projective(const influence_table& table, const D3DXMATRIX* transforms,
                         const D3DXMATRIX* inverse_transposes, uint8_t* dst, UINT stride, int pos, int nrm) const {
        for (DWORD v = 0; v < vertices_; ++v) {
            const uint32_t first = table.first[v], end = table.first[v + 1];
            if (first == end) continue;
            uint8_t* out = dst + size_t{v} * stride;
            D3DXVECTOR3 p(0, 0, 0), n(0, 0, 0), pi, ni;
            std::memcpy(&pi, out + pos, 12);
            if (nrm >= 0) std::memcpy(&ni, out + nrm, 12);
            for (uint32_t k = first; k < end; ++k) {
                const influence& f = table.list[k];
                D3DXVECTOR3 t;
                // Divides by this bone's own w before weighting. Blending the matrices first would
                // divide by a mixed w and give another point.
                D3DXVec3TransformCoord(&t, &pi, &transforms[f.bone]);
                p += t * f.weight;
                if (nrm >= 0) {
                    D3DXVec3TransformNormal(&t, &ni, inverse_transposes ? &inverse_transposes[f.bone]
                                                                        : &transforms[f.bone]);
                    n += t * f.weight;
                }
            }
            std::memcpy(out + pos, &p, 12);
            if (nrm >= 0) {
                const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
                if (len > 0) n /= len;
                std::memcpy(out + nrm, &n, 12);
            }
        }
    }

    // Compares position by position, which works because both runs are in ascending bone order.
    // Weights are compared by their bits, in line with the hash, so 0 and -0 count as different.
    static bool same_influences(const influence_table& t, uint32_t a, uint32_t a_end, uint32_t b, uint32_t b_end) {
        if (a_end - a != b_end - b) return false;
        for (; a < a_end; ++a, ++b) {
            if (t.list[a].bone != t.list[b].bone ||
                std::memcmp(&t.list[a].weight, &t.list[b].weight, sizeof(float)) != 0)
                return false;
        }
        return true;
    }

    // Built on the first skinning after the influences change; skinning may
    // run on several threads at once, changing the influences may not.
    const influence_table& influences() {
        // The usual path takes no lock: the acquire here pairs with the release store after
        // building, so a thread that sees true also sees the finished table.
        if (table_ready_.load(std::memory_order_acquire)) return table_;
        std::lock_guard lock(table_mutex_);
        // Asked again under the lock, as another thread may have built the table while this one
        // waited.
        if (!table_ready_.load(std::memory_order_relaxed)) {
            // Step one of a counting sort: the influences of vertex v are counted one place up, in
            // first[v + 1].
            table_.first.assign(size_t{vertices_} + 1, 0);
            for (const Bone& bone : bones_)
                for (DWORD v : bone.vertices) ++table_.first[v + 1];
            // Running sums turn counts into start positions. Counts of 2, 0 and 1 become 0, 2, 2,
            // 3: vertex 1 has an empty run and vertex 2 owns entry 2.
            for (DWORD v = 0; v < vertices_; ++v) table_.first[v + 1] += table_.first[v];
            table_.list.resize(table_.first[vertices_]);
            // Separate write positions, so that first keeps the starts while the runs are being
            // filled.
            std::vector<uint32_t> next(table_.first.begin(), table_.first.end() - 1);
            // Going through bones in ascending order leaves each vertex's run sorted by bone, as
            // blend and same_influences rely on.
            for (size_t b = 0; b < bones_.size(); ++b) {
                for (size_t i = 0; i < bones_[b].vertices.size(); ++i)
                    table_.list[next[bones_[b].vertices[i]]++] = {static_cast<DWORD>(b), bones_[b].weights[i]};
            }
            table_.group.assign(vertices_, no_group);
            table_.groups.clear();
            table_.influenced = 0;
            // Maps a hash to group numbers. Several groups may share one hash, hence the multimap.
            std::unordered_multimap<uint64_t, uint32_t> by_hash;
            for (DWORD v = 0; v < vertices_; ++v) {
                const uint32_t first = table_.first[v], end = table_.first[v + 1];
                if (first == end) continue;
                ++table_.influenced;
                uint64_t h = 14695981039346656037ull;
                // Mixes in bone numbers and the bits of the weights, so equal runs hash equally.
                for (uint32_t k = first; k < end; ++k) {
                    uint32_t bits;
                    std::memcpy(&bits, &table_.list[k].weight, sizeof bits);
                    h = (h ^ table_.list[k].bone) * 1099511628211ull;
                    h = (h ^ bits) * 1099511628211ull;
                }
                const auto [from, to] = by_hash.equal_range(h);
                for (auto it = from; it != to; ++it) {
                    const auto [gf, ge] = table_.groups[it->second];
                    // The hash only narrows the search; a full comparison decides, so two
                    // different runs are not joined by a collision.
                    if (same_influences(table_, first, end, gf, ge)) {
                        table_.group[v] = it->second;
                        break;
                    }
                }
                if (table_.group[v] != no_group) continue;
                // The first vertex with a new combination opens the group, and its run in list
                // serves as the group's influences.
                table_.group[v] = static_cast<uint32_t>(table_.groups.size());
                by_hash.emplace(h, table_.group[v]);
                table_.groups.emplace_back(first, end);
            }
            // Must stay the last step, as other threads read the table without the lock once this
            // is true.
            table_ready_.store(true, std::memory_order_release);
        }
        return table_;
    }

    DWORD vertices_;
    DWORD fvf_;
    layout_t layout_;
    std::vector<Bone> bones_;
    // Guards the building of the table only; the bones themselves are not protected by it.
    std::mutex table_mutex_;
    std::atomic<bool> table_ready_{false};
    influence_table table_;
};

}  // namespace

namespace platform::d3dx9_detail {

// The loader's way to give a new mesh its attribute table.
void set_attribute_table(ID3DXMesh* mesh, std::vector<D3DXATTRIBUTERANGE> table) {
    // The cast is unchecked, so the mesh must be one of this file's, made by D3DXCreateMeshFVF or
    // by cloning.
    static_cast<Mesh*>(mesh)->set_table(std::move(table));
}

}  // namespace platform::d3dx9_detail

UINT D3DXGetDeclVertexSize(const D3DVERTEXELEMENT9* decl, DWORD stream) {
    if (!decl) return 0;
    UINT size = 0;
    for (int i = 0; i < static_cast<int>(MAX_FVF_DECL_SIZE) && !is_end(decl[i]); ++i) {
        if (decl[i].Stream != stream) continue;
        // The size is where the furthest element ends, so gaps count but padding after the last
        // element does not: FLOAT3 at 0 and FLOAT2 at 16 give 24.
        size = std::max(size, static_cast<UINT>(decl[i].Offset + decl_type_size(decl[i].Type)));
    }
    return size;
}

// Appends elements in the fixed order in which an FVF vertex is laid out, packed without gaps. A
// position, a normal and one two-float texture set land at 0, 12 and 24, making 32 bytes. After a
// failure decl may be partly written and lack its end mark.
HRESULT D3DXDeclaratorFromFVF(DWORD fvf, D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE]) {
    if (!decl) return E_POINTER;
    int n = 0;
    WORD offset = 0;
    auto add = [&](BYTE type, BYTE usage, BYTE index) {
        decl[n++] = D3DVERTEXELEMENT9{0, offset, type, D3DDECLMETHOD_DEFAULT, usage, index};
        offset = static_cast<WORD>(offset + decl_type_size(type));
    };
    const DWORD position = fvf & D3DFVF_POSITION_MASK;
    if (position == D3DFVF_XYZ) add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0);
    else if (position == D3DFVF_XYZRHW) add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0);
    else if (position >= 0x006 && position <= 0x00E) {  // XYZB1..XYZB5
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0);
        // 0x006 stands for one beta and each step of 2 adds another, so 0x00E gives 8 / 2 + 1 = 5.
        // The fifth does not fit in a FLOAT4 and becomes a separate blend index element.
        const int betas = static_cast<int>((position - 0x006) / 2 + 1);
        static const BYTE types[] = {D3DDECLTYPE_FLOAT1, D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT4};
        if (betas <= 4) add(types[betas - 1], D3DDECLUSAGE_BLENDWEIGHT, 0);
        else {
            add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_BLENDWEIGHT, 0);
            add(D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_BLENDINDICES, 0);
        }
    } else {
        return E_INVALIDARG;
    }
    if (fvf & D3DFVF_NORMAL) add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0);
    if (fvf & D3DFVF_PSIZE) add(D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 0);
    if (fvf & D3DFVF_DIFFUSE) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0);
    if (fvf & D3DFVF_SPECULAR) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1);
    const DWORD textures = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    if (textures > 8) return E_INVALIDARG;
    for (DWORD t = 0; t < textures; ++t) {
        // Bits 16 + 2t give the set's size: 0 two floats, 1 three, 2 four, 3 one.
        static const BYTE types[] = {D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT4, D3DDECLTYPE_FLOAT1};
        add(types[(fvf >> (16 + 2 * t)) & 3], D3DDECLUSAGE_TEXCOORD, static_cast<BYTE>(t));
    }
    decl[n] = D3DDECL_END();
    return S_OK;
}

// Works by guess and proof: usages are turned into FVF bits, the bits are expanded again by
// D3DXDeclaratorFromFVF, and the result must equal the input. fvf is written only on success.
HRESULT D3DXFVFFromDeclarator(const D3DVERTEXELEMENT9* decl, DWORD* fvf) {
    if (!decl || !fvf) return E_POINTER;
    // Try the FVFs whose declaration could match, by the elements' usages.
    DWORD guess = 0;
    int textures = 0;
    DWORD tex_bits = 0;
    for (int i = 0; i < static_cast<int>(MAX_FVF_DECL_SIZE) && !is_end(decl[i]); ++i) {
        const D3DVERTEXELEMENT9& e = decl[i];
        switch (e.Usage) {
        case D3DDECLUSAGE_POSITION: guess |= D3DFVF_XYZ; break;
        case D3DDECLUSAGE_POSITIONT: guess |= D3DFVF_XYZRHW; break;
        case D3DDECLUSAGE_NORMAL: guess |= D3DFVF_NORMAL; break;
        case D3DDECLUSAGE_PSIZE: guess |= D3DFVF_PSIZE; break;
        case D3DDECLUSAGE_COLOR: guess |= e.UsageIndex == 0 ? D3DFVF_DIFFUSE : D3DFVF_SPECULAR; break;
        case D3DDECLUSAGE_TEXCOORD: {
            // The reverse of the size table in D3DXDeclaratorFromFVF, indexed by type. A FLOAT3 in
            // set 1 has code 1, shifted by 18 to 0x40000.
            static const BYTE codes[] = {3, 0, 1, 2};  // FLOAT1..FLOAT4
            if (e.Type > D3DDECLTYPE_FLOAT4 || e.UsageIndex > 7) return D3DERR_INVALIDCALL;
            tex_bits |= DWORD{codes[e.Type]} << (16 + 2 * e.UsageIndex);
            ++textures;
            break;
        }
        case D3DDECLUSAGE_BLENDWEIGHT: {
            if (e.Type > D3DDECLTYPE_FLOAT4) return D3DERR_INVALIDCALL;
            // Replaces the plain position code set by the POSITION element: FLOAT1 gives 0x006 and
            // FLOAT4 gives 0x00C.
            guess = (guess & ~D3DFVF_POSITION_MASK) | static_cast<DWORD>(0x006 + 2 * e.Type);
            break;
        }
        // Other usages, tangents and blend indices included, end the search. A mesh with such an
        // element reports FVF 0 and draws with a declaration.
        default: return D3DERR_INVALIDCALL;
        }
    }
    guess |= static_cast<DWORD>(textures) << D3DFVF_TEXCOUNT_SHIFT | tex_bits;
    D3DVERTEXELEMENT9 check[MAX_FVF_DECL_SIZE];
    if (FAILED(D3DXDeclaratorFromFVF(guess, check))) return D3DERR_INVALIDCALL;
    // Element by element, so a different order, a gap, another stream or a repeated element is
    // caught here even though the guess could not show it. The method field is not compared.
    for (int i = 0;; ++i) {
        if (i >= static_cast<int>(MAX_FVF_DECL_SIZE)) return D3DERR_INVALIDCALL;
        const D3DVERTEXELEMENT9& a = decl[i];
        const D3DVERTEXELEMENT9& b = check[i];
        if (is_end(a) != is_end(b)) return D3DERR_INVALIDCALL;
        if (is_end(a)) break;
        if (a.Stream != b.Stream || a.Offset != b.Offset || a.Type != b.Type || a.Usage != b.Usage ||
            a.UsageIndex != b.UsageIndex)
            return D3DERR_INVALIDCALL;
    }
    *fvf = guess;
    return S_OK;
}

HRESULT D3DXCreateMeshFVF(DWORD faces, DWORD vertices, DWORD options, DWORD fvf, IDirect3DDevice9* device,
                          ID3DXMesh** out) {
    if (!out) return E_POINTER;
    Mesh* m = nullptr;
    // create sets m to null before its first check, so out receives null on failure.
    const HRESULT hr = Mesh::create(faces, vertices, options, fvf, device, &m);
    *out = m;
    return hr;
}

HRESULT D3DXCreateSkinInfoFVF(DWORD vertices, DWORD fvf, DWORD bones, ID3DXSkinInfo** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // An FVF without a layout is refused here, since the SkinInfo constructor has no way to report
    // it.
    if (fvf_size(fvf) == 0) return D3DERR_INVALIDCALL;
    *out = new SkinInfo(vertices, fvf, bones);
    return S_OK;
}
