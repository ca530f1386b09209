// The frame hierarchy loader: walks an X file through the X-file object
// API and builds frames, meshes, materials and skin information with the
// caller's allocator.
#include "platform/d3dx9/d3dx9_mesh.h"

#include "platform/d3dx9/d3dx9_anim.h"
#include "platform/d3dx9/d3dx9_effect.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// Reads a locked data object field by field; every read checks the length.
class Fields {
public:
    // The lock is held for this object's lifetime and given back in the destructor. When Lock
    // fails, `p_` stays null and the length becomes zero, so later reads fail their length check
    // and ok() is false; a constructor has no result to report it with.
    explicit Fields(ID3DXFileData* d) : d_(d) {
        const void* p = nullptr;
        if (SUCCEEDED(d_->Lock(&n_, &p))) p_ = static_cast<const uint8_t*>(p);
        else n_ = 0;
    }
    ~Fields() {
        if (p_) d_->Unlock();
    }
    // A copy would unlock the same data a second time.
    Fields(const Fields&) = delete;
    Fields& operator=(const Fields&) = delete;

    // Puts the bytes together lowest first, whatever the host's byte order: 01 02 00 00 gives 1 +
    // 2 * 256 = 513. The position does not pass the length, so the subtraction cannot wrap. A
    // short read leaves `*v` and the position alone and clears `ok_`, which nothing sets again.
    bool dword(uint32_t* v) {
        if (n_ - i_ < 4) return ok_ = false;
        *v = uint32_t{p_[i_]} | uint32_t{p_[i_ + 1]} << 8 | uint32_t{p_[i_ + 2]} << 16 | uint32_t{p_[i_ + 3]} << 24;
        i_ += 4;
        return true;
    }
    bool word(uint32_t* v) {
        if (n_ - i_ < 2) return ok_ = false;
        *v = uint32_t{p_[i_]} | uint32_t{p_[i_ + 1]} << 8;
        i_ += 2;
        return true;
    }
    // The bits go over by memcpy, which avoids reading an integer through a float pointer. After a
    // short read `*f` keeps its old value.
    bool flt(float* f) {
        uint32_t bits;
        if (!dword(&bits)) return false;
        std::memcpy(f, &bits, 4);
        return true;
    }
    // The search for the terminator stops at the end of the data, so an unterminated string fails
    // instead of running on. "abc" yields three characters and moves the position by four.
    bool str(std::string* s) {
        const void* z = p_ ? std::memchr(p_ + i_, 0, n_ - i_) : nullptr;
        if (!z) return ok_ = false;
        const size_t len = static_cast<size_t>(static_cast<const uint8_t*>(z) - (p_ + i_));
        s->assign(reinterpret_cast<const char*>(p_ + i_), len);
        i_ += len + 1;
        return true;
    }
    bool matrix(D3DXMATRIX* m) {
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                if (!flt(&m->m[r][c])) return false;
            }
        }
        return true;
    }
    // A count of items of at least `item_bytes` each that the data can hold.
    bool count(uint32_t* v, size_t item_bytes) {
        if (!dword(v)) return false;
        // Dividing instead of multiplying keeps a huge count from overflowing. With 40 bytes left
        // and items of 12 bytes, 3 is accepted and 4 is refused. Callers size their vectors from
        // the count straight away, so this check also ties those allocations to the size of the
        // data.
        if (item_bytes && *v > (n_ - i_) / item_bytes) return ok_ = false;
        return true;
    }
    // Lets callers chain reads without testing them one by one: a single failure, or a lock that
    // was not obtained, shows here at the end.
    bool ok() const { return ok_ && p_; }

private:
    ID3DXFileData* d_;
    const uint8_t* p_ = nullptr;
    SIZE_T n_ = 0;
    size_t i_ = 0;
    bool ok_ = true;
};

GUID type_of(ID3DXFileData* d) {
    GUID g{};
    d->GetType(&g);
    return g;
}

// Asks for the size first, then for the text. Failure and a missing name both give an empty
// string, which callers treat as unnamed. The final resize cuts at the first zero, so the
// terminator does not count as part of the name.
std::string name_of(ID3DXFileData* d) {
    SIZE_T n = 0;
    if (FAILED(d->GetName(nullptr, &n)) || n == 0) return {};
    std::string s(n, '\0');
    if (FAILED(d->GetName(s.data(), &n))) return {};
    s.resize(std::strlen(s.c_str()));
    return s;
}

// Children of an object, each released when the list goes.
class ChildList {
public:
    // A child that cannot be fetched is left out rather than reported. The pointers in items() are
    // borrowed: they are valid while this list lives, so it must outlast whoever stores them.
    explicit ChildList(ID3DXFileData* d) {
        SIZE_T n = 0;
        d->GetChildren(&n);
        for (SIZE_T i = 0; i < n; ++i) {
            ID3DXFileData* c = nullptr;
            if (SUCCEEDED(d->GetChild(i, &c))) items_.push_back(c);
        }
    }
    ~ChildList() {
        for (auto* c : items_) c->Release();
    }
    ChildList(const ChildList&) = delete;
    ChildList& operator=(const ChildList&) = delete;
    const std::vector<ID3DXFileData*>& items() const { return items_; }

private:
    std::vector<ID3DXFileData*> items_;
};

// `has_texture` tells a texture name that is present but empty from none at all; create() passes a
// null pointer for the latter.
struct Material {
    D3DMATERIAL9 mat{};
    std::string texture;
    bool has_texture = false;
};

// One mesh object of a file as plain data, ready to be copied into a new
// device mesh; the layout of `vertices` is the mesh's FVF, packed.
struct built_mesh {
    // `vertices` and `weights` run in parallel. The numbers are those of built vertices, after
    // splitting, not the file's position numbers.
    struct bone {
        std::string name;
        D3DXMATRIX offset;
        std::vector<DWORD> vertices;
        std::vector<float> weights;
    };
    DWORD fvf = 0;
    DWORD vertex_count = 0;
    size_t stride = 0;
    std::vector<uint8_t> vertices;
    std::vector<uint32_t> indices;
    std::vector<DWORD> attributes;
    std::vector<D3DXATTRIBUTERANGE> table;
    std::vector<DWORD> adjacency;
    std::vector<bone> bones;
    std::vector<Material> materials;

    // Adds up contents, not the vectors' spare capacity; the factors of 4 are the sizes of the
    // 32-bit elements. The sum is what a file's meshes count against the memo's bound.
    size_t cost() const {
        size_t n = sizeof *this + vertices.size() + indices.size() * 4 + attributes.size() * 4 +
                   table.size() * sizeof(D3DXATTRIBUTERANGE) + adjacency.size() * 4;
        for (const bone& b : bones) n += sizeof b + b.name.size() + b.vertices.size() * 4 + b.weights.size() * 4;
        for (const Material& m : materials) n += sizeof m + m.texture.size();
        return n;
    }
};
using built_meshes = std::vector<built_mesh>;

// The built meshes of files loaded before, by the files' whole bytes: an
// effect that loads the same mesh again and again makes its device objects
// from these instead of reading the file's meshes anew. Only plain data is
// kept, so nothing here outlives a device. Bounded by the bytes kept (the
// files' and their meshes'); past the bound the set is dropped and filled
// again.
struct kept_mesh_file {
    std::string bytes;
    std::shared_ptr<const built_meshes> meshes;
    size_t cost = 0;
};

// `lock` guards the other members. A multimap is needed because different files may share a hash.
// `bytes` must stay equal to the summed costs of `files`, so both change together under the lock.
struct mesh_file_memo {
    std::mutex lock;
    std::unordered_multimap<size_t, kept_mesh_file> files;
    size_t bytes = 0;
    size_t bound = platform::d3dx9_detail::kKeptMeshFileBytes;
    size_t builds = 0;
};

// A function-local static is built once, on first use, even when several threads arrive together.
mesh_file_memo& mesh_files() {
    static mesh_file_memo memo;
    return memo;
}

std::shared_ptr<const built_meshes> find_mesh_file(size_t hash, std::string_view whole) {
    mesh_file_memo& memo = mesh_files();
    std::lock_guard guard(memo.lock);
    const auto [first, last] = memo.files.equal_range(hash);
    for (auto it = first; it != last; ++it) {
        // The hash merely narrows the search; comparing the whole bytes decides. The shared
        // pointer returned keeps the meshes alive after the lock is dropped, even if another load
        // empties the set meanwhile.
        if (it->second.bytes == whole) return it->second.meshes;
    }
    return nullptr;
}

void keep_mesh_file(size_t hash, std::string_view whole, built_meshes meshes) {
    // The cost is worked out before taking the lock, which keeps the locked stretch short, and
    // before `meshes` is moved from.
    size_t cost = whole.size();
    for (const built_mesh& m : meshes) cost += m.cost();
    mesh_file_memo& memo = mesh_files();
    std::lock_guard guard(memo.lock);
    // A file that could not fit even into an empty set is turned away before the clearing below,
    // so it does not push out the others.
    if (cost > memo.bound) return;
    // With a bound of 8,388,608, 6,000,000 bytes kept and 3,000,000 new ones, the sum passes the
    // bound: the set is emptied and holds just the new file afterwards. Loads still using dropped
    // meshes keep them through their shared pointers.
    if (memo.bytes + cost > memo.bound) {
        memo.files.clear();
        memo.bytes = 0;
    }
    memo.files.emplace(hash, kept_mesh_file{std::string(whole), std::make_shared<const built_meshes>(std::move(meshes)), cost});
    memo.bytes += cost;
}

HRESULT read_material(ID3DXFileData* d, Material* out) {
    Fields f(d);
    D3DMATERIAL9& m = out->mat;
    // The reads follow the order in the file: diffuse with alpha, power, then specular and
    // emissive without alpha, which is why those two get 1 below. Their results are ignored here
    // because the ok() test catches any short read.
    f.flt(&m.Diffuse.r), f.flt(&m.Diffuse.g), f.flt(&m.Diffuse.b), f.flt(&m.Diffuse.a);
    f.flt(&m.Power);
    f.flt(&m.Specular.r), f.flt(&m.Specular.g), f.flt(&m.Specular.b);
    f.flt(&m.Emissive.r), f.flt(&m.Emissive.g), f.flt(&m.Emissive.b);
    m.Specular.a = 1.0f;
    m.Emissive.a = 1.0f;
    if (!f.ok()) return D3DXFERR_BADVALUE;
    ChildList children(d);
    for (ID3DXFileData* c : children.items()) {
        // Children of other types are passed over. If several texture names are present, the last
        // one stays.
        if (type_of(c) != TID_D3DRMTextureFilename) continue;
        Fields t(c);
        if (!t.str(&out->texture)) return D3DXFERR_BADVALUE;
        out->has_texture = true;
    }
    return S_OK;
}

D3DCOLOR to_color(float r, float g, float b, float a) {
    // Values outside 0 to 1 are clamped first, so they cannot spill into a neighbouring channel.
    // Adding one half rounds to the nearest step: 0.5 gives 127.5 + 0.5, so 128.
    auto byte = [](float v) { return static_cast<DWORD>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return byte(a) << 24 | byte(r) << 16 | byte(g) << 8 | byte(b);
}

struct AnimationKeys {
    std::string name;
    std::vector<D3DXKEY_VECTOR3> scale;
    std::vector<D3DXKEY_QUATERNION> rotation;
    std::vector<D3DXKEY_VECTOR3> translation;
};

struct AnimationSetKeys {
    std::string name;
    std::vector<AnimationKeys> animations;
};

// One AnimationKey object: rotation (w, x, y, z), scale, position or
// matrix keys, the last taken apart into the other three.
HRESULT read_animation_key(ID3DXFileData* d, AnimationKeys* out) {
    Fields f(d);
    uint32_t type = 0, count = 0;
    // A key takes at least 8 bytes, its time and its value count, which bounds `count` before the
    // loop. The values themselves are checked key by key.
    if (!f.dword(&type) || !f.count(&count, 8)) return D3DXFERR_BADVALUE;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t time = 0, n = 0;
        if (!f.dword(&time) || !f.count(&n, 4)) return D3DXFERR_BADVALUE;
        std::vector<float> v(n);
        for (float& x : v) f.flt(&x);
        if (!f.ok()) return D3DXFERR_BADVALUE;
        const float t = static_cast<float>(time);
        if (type == 0 && n == 4) {
            // The file stores w first and D3DXQUATERNION takes it last, so the values 1, 0, 0, 0
            // become (0, 0, 0, 1), no rotation.
            out->rotation.push_back(D3DXKEY_QUATERNION{t, D3DXQUATERNION(v[1], v[2], v[3], v[0])});
        } else if (type == 1 && n == 3) {
            out->scale.push_back(D3DXKEY_VECTOR3{t, D3DXVECTOR3(v[0], v[1], v[2])});
        } else if (type == 2 && n == 3) {
            out->translation.push_back(D3DXKEY_VECTOR3{t, D3DXVECTOR3(v[0], v[1], v[2])});
        } else if ((type == 3 || type == 4) && n == 16) {
            D3DXMATRIX m;
            std::memcpy(&m.m[0][0], v.data(), 64);
            D3DXVECTOR3 sc, tr;
            D3DXQUATERNION q;
            // A matrix key feeds the three lists at the same time `t`. A matrix that cannot be
            // split into scale, rotation and translation fails the load instead of leaving a gap
            // in the lists.
            if (FAILED(D3DXMatrixDecompose(&sc, &q, &tr, &m))) return D3DXFERR_BADVALUE;
            out->scale.push_back(D3DXKEY_VECTOR3{t, sc});
            out->rotation.push_back(D3DXKEY_QUATERNION{t, q});
            out->translation.push_back(D3DXKEY_VECTOR3{t, tr});
        } else {
            // Reached for an unknown key type and for a known one with the wrong number of values,
            // such as a rotation with three.
            return D3DXFERR_BADVALUE;
        }
    }
    return S_OK;
}

HRESULT read_animation_set(ID3DXFileData* d, AnimationSetKeys* out) {
    out->name = name_of(d);
    ChildList animations(d);
    for (ID3DXFileData* a : animations.items()) {
        if (type_of(a) != TID_D3DRMAnimation) continue;
        AnimationKeys keys;
        ChildList parts(a);
        for (ID3DXFileData* c : parts.items()) {
            // The reference child names the frame that the animation moves. It may stand before or
            // after the keys, since both are gathered in `keys` until the children run out.
            if (c->IsReference()) {
                keys.name = name_of(c);
            } else if (type_of(c) == TID_D3DRMAnimationKey) {
                const HRESULT hr = read_animation_key(c, &keys);
                if (FAILED(hr)) return hr;
            }
        }
        // Keys without a target name could not be tied to a frame; they are dropped and the load
        // still succeeds.
        if (!keys.name.empty()) out->animations.push_back(std::move(keys));
    }
    return S_OK;
}

// Counts the frame, its later siblings and everything below them; null counts as zero. The sum
// sizes the controller's outputs, as named frames are the ones registered with it.
UINT count_named(const D3DXFRAME* f) {
    UINT n = 0;
    for (; f; f = f->pFrameSibling) n += (f->Name ? 1 : 0) + count_named(f->pFrameFirstChild);
    return n;
}

HRESULT make_controller(D3DXFRAME* root, double ticks, const std::vector<AnimationSetKeys>& sets,
                        ID3DXAnimationController** out) {
    ID3DXAnimationController* c = nullptr;
    // At least one output is requested, even when no frame has a name. The set limit is exactly
    // the number of sets registered in the loop below.
    HRESULT hr = D3DXCreateAnimationController(std::max<UINT>(count_named(root), 1),
                                               static_cast<UINT>(sets.size()), 2, 30, &c);
    if (FAILED(hr)) return hr;
    D3DXFrameRegisterNamedMatrices(root, c);
    for (const AnimationSetKeys& s : sets) {
        // These records borrow the names and key arrays of `s`, which must stay unchanged until
        // the set has been created from them.
        std::vector<D3DXANIMATION_KEYS> keys;
        for (const AnimationKeys& a : s.animations) {
            keys.push_back(D3DXANIMATION_KEYS{a.name.c_str(), static_cast<UINT>(a.scale.size()), a.scale.data(),
                                              static_cast<UINT>(a.rotation.size()), a.rotation.data(),
                                              static_cast<UINT>(a.translation.size()), a.translation.data()});
        }
        ID3DXKeyframedAnimationSet* set = nullptr;
        hr = D3DXCreateKeyframedAnimationSet(s.name.c_str(), ticks, D3DXPLAY_LOOP, static_cast<UINT>(keys.size()),
                                             keys.data(), 0, nullptr, &set);
        if (SUCCEEDED(hr)) {
            hr = c->RegisterAnimationSet(set);
            // Gives up the local reference whether or not registering worked; a registered set is
            // held by the controller from then on.
            set->Release();
        }
        if (FAILED(hr)) {
            c->Release();
            return hr;
        }
    }
    ID3DXAnimationSet* first = nullptr;
    // The first set goes on track 0, switched on, so that the controller plays it without further
    // setup. The reference from GetAnimationSet is released after use.
    if (SUCCEEDED(c->GetAnimationSet(0, &first))) {
        c->SetTrackAnimationSet(0, first);
        c->SetTrackEnable(0, TRUE);
        first->Release();
    }
    *out = c;
    return S_OK;
}

// A list of vectors and a list of faces indexing it, as a mesh stores its
// positions and its normals; false when a count or an index is out of range.
bool read_vectors_and_faces(Fields& f, std::vector<D3DXVECTOR3>& vectors, std::vector<std::vector<uint32_t>>& faces) {
    uint32_t n = 0, nf = 0;
    if (!f.count(&n, 12)) return false;
    vectors.resize(n);
    // The results can be ignored: the count above has made sure that 12 bytes are there for each
    // vector.
    for (auto& v : vectors) f.flt(&v.x), f.flt(&v.y), f.flt(&v.z);
    if (!f.count(&nf, 4)) return false;
    faces.resize(nf);
    for (auto& face : faces) {
        uint32_t k = 0;
        if (!f.count(&k, 4)) return false;
        face.resize(k);
        for (auto& i : face) {
            // `n` is the length of the list just read, positions or normals. Refusing larger
            // indices here is what lets the later steps index these vectors without checks of
            // their own.
            if (!f.dword(&i) || i >= n) return false;
        }
    }
    return true;
}

// A triangle of a built mesh: its vertices, its material and its face.
struct mesh_triangle {
    // Numbers of built vertices, not of positions; `origin` leads from one to the other.
    uint32_t v[3];
    uint32_t attribute;
    uint32_t face;
};

// Each triangle's neighbours across its three edges, by shared positions
// (`origin` gives each vertex's position); UINT32_MAX where there is none.
std::vector<uint32_t> adjacency_of(const std::vector<mesh_triangle>& tris, const std::vector<uint32_t>& origin) {
    std::vector<uint32_t> adjacency(tris.size() * 3, UINT32_MAX);
    // Maps a directed edge, as a pair of position indices, to the first triangle that has it,
    // since emplace leaves an existing entry alone. Going through `origin` lets triangles meet
    // across an edge whose vertices were split for different normals.
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> edges;
    for (size_t i = 0; i < tris.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            edges.emplace(std::make_pair(origin[tris[i].v[k]], origin[tris[i].v[(k + 1) % 3]]),
                          static_cast<uint32_t>(i));
        }
    }
    for (size_t i = 0; i < tris.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            // A neighbour with the same winding runs the shared edge the other way round. For
            // triangles (0, 1, 2) and (0, 2, 3), edge 2 of the first goes 2 to 0 and the second
            // holds 0 to 2, so entry 2 becomes 1; in turn entry 3 becomes 0.
            auto it = edges.find(std::make_pair(origin[tris[i].v[(k + 1) % 3]], origin[tris[i].v[k]]));
            // A triangle with two corners on one position can find its own reversed edge; it must
            // not be listed as its own neighbour.
            if (it != edges.end() && it->second != i) adjacency[i * 3 + k] = it->second;
        }
    }
    return adjacency;
}

// The vertices of a built mesh, one per position and normal pair (`origin`
// and `normal_of` give each vertex's), with the layout the mesh's data asks
// for: normals (null: none), colours and texture coordinates where given.
void write_vertices(const std::vector<D3DXVECTOR3>& positions, const std::vector<D3DXVECTOR3>* normals,
                    const std::vector<D3DCOLOR>& colors, const std::vector<float>& uv,
                    const std::vector<uint32_t>& origin, const std::vector<uint32_t>& normal_of, built_mesh* out) {
    DWORD fvf = D3DFVF_XYZ;
    if (normals) fvf |= D3DFVF_NORMAL;
    if (!colors.empty()) fvf |= D3DFVF_DIFFUSE;
    if (!uv.empty()) fvf |= D3DFVF_TEX1;
    out->fvf = fvf;
    out->vertex_count = static_cast<DWORD>(origin.size());
    // The sum follows the order in which the fields are written below. With normal, colour and
    // texture coordinates a vertex takes 12 + 12 + 4 + 8 = 36 bytes; with a position alone, 12.
    out->stride = 12 + ((fvf & D3DFVF_NORMAL) ? 12 : 0) + ((fvf & D3DFVF_DIFFUSE) ? 4 : 0) +
                  ((fvf & D3DFVF_TEX1) ? 8 : 0);
    out->vertices.resize(origin.size() * out->stride);
    for (size_t v = 0; v < origin.size(); ++v) {
        uint8_t* at = out->vertices.data() + v * out->stride;
        std::memcpy(at, &positions[origin[v]], 12);
        at += 12;
        if (fvf & D3DFVF_NORMAL) {
            // Corners without a usable normal carry UINT32_MAX, which fails this test and gives a
            // zero vector instead of a read past the list.
            const D3DXVECTOR3 n = normal_of[v] < normals->size() ? (*normals)[normal_of[v]] : D3DXVECTOR3(0, 0, 0);
            std::memcpy(at, &n, 12);
            at += 12;
        }
        if (fvf & D3DFVF_DIFFUSE) {
            // Colours and texture coordinates are given per position, so vertices split from one
            // position share them.
            std::memcpy(at, &colors[origin[v]], 4);
            at += 4;
        }
        if (fvf & D3DFVF_TEX1) std::memcpy(at, &uv[size_t{origin[v]} * 2], 8);
    }
}

// The triangles' indices and materials, and the attribute table of their
// runs of one material.
void write_triangles(const std::vector<mesh_triangle>& tris, built_mesh* out) {
    out->indices.resize(tris.size() * 3);
    out->attributes.resize(tris.size());
    for (size_t i = 0; i < tris.size(); ++i) {
        for (int k = 0; k < 3; ++k) out->indices[i * 3 + k] = tris[i].v[k];
        out->attributes[i] = tris[i].attribute;
        // A change of material opens a new range. The triangles arrive sorted by attribute, so an
        // attribute gets one range. The start of UINT32_MAX with a count of zero marks a range
        // that has no vertices yet.
        if (out->table.empty() || out->table.back().AttribId != tris[i].attribute) {
            out->table.push_back(D3DXATTRIBUTERANGE{tris[i].attribute, static_cast<DWORD>(i), 0, UINT32_MAX, 0});
        }
        D3DXATTRIBUTERANGE& r = out->table.back();
        ++r.FaceCount;
        for (uint32_t v : tris[i].v) {
            // Widens the range to take in `v`. Starting empty, vertex 5 gives start 5, count 1;
            // vertex 3 then gives start 3 and end 6, so count 3. Vertices in between are included
            // even if this range does not use them.
            const DWORD end = r.VertexCount ? r.VertexStart + r.VertexCount : 0;
            const DWORD lo = std::min<DWORD>(r.VertexStart, v);
            const DWORD hi = std::max<DWORD>(end, v + 1);
            r.VertexStart = lo;
            r.VertexCount = hi - lo;
        }
    }
}

// One of a mesh's skin weight lists: a bone's name, the positions it moves
// with their weights, and its offset.
struct skin_weights {
    std::string bone;
    // Position numbers as the file gives them; write_bones() turns them into vertex numbers.
    std::vector<uint32_t> vertices;
    std::vector<float> weights;
    D3DXMATRIX offset;
};

// The bones of a built mesh: each position's weight goes to every vertex made
// from that position (`origin` gives each vertex's).
void write_bones(std::vector<skin_weights>& skin, size_t position_count, const std::vector<uint32_t>& origin,
                 built_mesh* out) {
    // Turns `origin` round: for a position, the vertices made from it. A position that no triangle
    // uses has an empty list, so its weights vanish. One split into vertices 4 and 9 passes its
    // full weight to both, which keeps the copies together when the skin moves.
    std::vector<std::vector<uint32_t>> copies(position_count);
    for (size_t v = 0; v < origin.size(); ++v) copies[origin[v]].push_back(static_cast<uint32_t>(v));
    for (size_t b = 0; b < skin.size(); ++b) {
        built_mesh::bone bone;
        // The name is moved out, so `skin` is used up by this call.
        bone.name = std::move(skin[b].bone);
        bone.offset = skin[b].offset;
        for (size_t i = 0; i < skin[b].vertices.size(); ++i) {
            for (uint32_t v : copies[skin[b].vertices[i]]) {
                bone.vertices.push_back(v);
                bone.weights.push_back(skin[b].weights[i]);
            }
        }
        out->bones.push_back(std::move(bone));
    }
}

class Loader {
public:
    Loader(DWORD options, IDirect3DDevice9* device, ID3DXAllocateHierarchy* alloc, ID3DXLoadUserData* user,
           const built_meshes* replay, built_meshes* record)
        : options_(options), device_(device), alloc_(alloc), user_(user), replay_(replay), record_(record) {}

    // Ticks per second for the key times, used unless the file gives its own: at 4800, a key at
    // 2400 falls at half a second. The controller is made after the whole file has been walked, so
    // the file's value may stand behind its animations.
    double ticks = 4800;
    std::vector<AnimationSetKeys> sets;

    HRESULT top_level(ID3DXFileData* d, D3DXFRAME** root) {
        const GUID t = type_of(d);
        if (t == TID_D3DRMFrame) {
            D3DXFRAME* f = nullptr;
            const HRESULT hr = frame(d, &f);
            // The frame is linked in even when loading it failed partway, so that the caller's
            // D3DXFrameDestroy can reach it and what hangs below it.
            if (f) append_sibling(root, f);
            return hr;
        }
        if (t == TID_D3DRMMesh) {
            D3DXFRAME* f = nullptr;
            HRESULT hr = alloc_->CreateFrame(nullptr, &f);
            if (FAILED(hr)) return hr;
            if (!f) return E_FAIL;
            clear(f);
            // Linked before the mesh is read, for the same reason: if mesh() fails, the new frame
            // is already where the clean-up looks.
            append_sibling(root, f);
            return mesh(d, f);
        }
        if (t == TID_D3DRMAnimationSet) {
            AnimationSetKeys set;
            const HRESULT hr = read_animation_set(d, &set);
            if (SUCCEEDED(hr)) sets.push_back(std::move(set));
            return hr;
        }
        if (t == DXFILEOBJ_AnimTicksPerSecond) {
            Fields f(d);
            uint32_t v = 0;
            // A rate of zero is refused, since key times could not be turned into seconds with it.
            if (!f.dword(&v) || v == 0) return D3DXFERR_BADVALUE;
            ticks = v;
            return S_OK;
        }
        if (t == TID_D3DRMHeader) return S_OK;
        return user_ ? user_->LoadTopLevelData(d) : S_OK;
    }

private:
    // Sets the links the loader walks and appends to, so it does not depend on what the allocator
    // left in them. The identity stands when the file gives no transform. The name is left to the
    // allocator.
    static void clear(D3DXFRAME* f) {
        D3DXMatrixIdentity(&f->TransformationMatrix);
        f->pMeshContainer = nullptr;
        f->pFrameSibling = nullptr;
        f->pFrameFirstChild = nullptr;
    }
    // Works on the address of a link, so an empty chain needs no special case: the first frame
    // lands in `*first` itself, later ones in the last sibling link.
    static void append_sibling(D3DXFRAME** first, D3DXFRAME* f) {
        while (*first) first = &(*first)->pFrameSibling;
        *first = f;
    }

    HRESULT frame(ID3DXFileData* d, D3DXFRAME** out) {
        const std::string name = name_of(d);
        // An unnamed frame gets a null name, not an empty string. `*out` is set from here on, even
        // if a later step fails, and the caller must attach it for clean-up.
        HRESULT hr = alloc_->CreateFrame(name.empty() ? nullptr : name.c_str(), out);
        if (FAILED(hr)) return hr;
        D3DXFRAME* f = *out;
        if (!f) return E_FAIL;
        clear(f);
        ChildList children(d);
        for (ID3DXFileData* c : children.items()) {
            // A reference points to an object defined elsewhere; following it would load that
            // object a second time.
            if (c->IsReference()) continue;
            const GUID t = type_of(c);
            if (t == TID_D3DRMFrameTransformMatrix) {
                Fields m(c);
                if (!m.matrix(&f->TransformationMatrix)) return D3DXFERR_BADVALUE;
            } else if (t == TID_D3DRMFrame) {
                D3DXFRAME* child = nullptr;
                hr = frame(c, &child);
                // Attached before `hr` is tested, so that a half-loaded child is destroyed with
                // its parent.
                if (child) append_sibling(&f->pFrameFirstChild, child);
                if (FAILED(hr)) return hr;
            } else if (t == TID_D3DRMMesh) {
                hr = mesh(c, f);
                if (FAILED(hr)) return hr;
            } else if (user_) {
                hr = user_->LoadFrameChildData(f, c);
                if (FAILED(hr)) return hr;
            }
        }
        return S_OK;
    }

    HRESULT mesh(ID3DXFileData* d, D3DXFRAME* owner) {
        std::vector<ID3DXFileData*> user_children;
        // Meshes are numbered in the order the walk meets them. The same bytes give the same walk,
        // so the number finds the matching entry in the kept list.
        const size_t ordinal = meshes_seen_++;
        const built_mesh* b = nullptr;
        built_mesh made;
        if (replay_ && ordinal < replay_->size()) {
            b = &(*replay_)[ordinal];
            ChildList children(d);
            for (ID3DXFileData* c : children.items()) {
                if (c->IsReference()) continue;
                const GUID t = type_of(c);
                // Has to name the same types that build() handles itself. A type missing here
                // would reach the user-data loader on a replayed load but not on the first one.
                if (t != TID_D3DRMMeshNormals && t != TID_D3DRMMeshTextureCoords && t != TID_D3DRMMeshVertexColors &&
                    t != TID_D3DRMMeshMaterialList && t != DXFILEOBJ_SkinWeights &&
                    t != DXFILEOBJ_XSkinMeshHeader && t != DXFILEOBJ_VertexDuplicationIndices)
                    user_children.push_back(c);
            }
            // The user children are borrowed from `children`, so create() has to run while that
            // list is in scope; the same holds for the call at the end of this method.
            return create(d, owner, *b, user_children);
        }
        ChildList children(d);
        const HRESULT hr = build(d, children, &made, &user_children);
        if (FAILED(hr)) return hr;
        // Recorded before create() and as a copy, because `made` is still needed for this load.
        // The recording reaches the kept set only if the whole file loads.
        if (record_) record_->push_back(made);
        return create(d, owner, made, user_children);
    }

    // Reads one mesh object into plain data: vertices, triangles, attributes,
    // adjacency, skin weights and materials; nothing touches the device.
    static HRESULT build(ID3DXFileData* d, ChildList& children, built_mesh* out,
                         std::vector<ID3DXFileData*>* user_children_out) {
        std::vector<ID3DXFileData*>& user_children = *user_children_out;
        // Positions and polygons.
        std::vector<D3DXVECTOR3> positions;
        std::vector<std::vector<uint32_t>> faces;
        {
            Fields f(d);
            if (!read_vectors_and_faces(f, positions, faces) || !f.ok() || positions.empty()) return D3DXFERR_BADVALUE;
        }
        std::vector<D3DXVECTOR3> normals;
        std::vector<std::vector<uint32_t>> face_normals;
        std::vector<float> uv;
        std::vector<D3DCOLOR> colors;
        std::vector<uint32_t> face_materials;
        std::vector<Material> materials;
        std::vector<skin_weights> skin;
        for (ID3DXFileData* c : children.items()) {
            const GUID t = type_of(c);
            if (c->IsReference()) continue;
            if (t == TID_D3DRMMeshNormals) {
                Fields f(c);
                if (!read_vectors_and_faces(f, normals, face_normals) || !f.ok()) return D3DXFERR_BADVALUE;
            } else if (t == TID_D3DRMMeshTextureCoords) {
                Fields f(c);
                uint32_t n = 0;
                // Texture coordinates are later looked up by position index, so there must be
                // exactly one pair of floats, 8 bytes, for each position.
                if (!f.count(&n, 8) || n != positions.size()) return D3DXFERR_BADVALUE;
                uv.resize(size_t{n} * 2);
                for (float& v : uv) f.flt(&v);
                if (!f.ok()) return D3DXFERR_BADVALUE;
            } else if (t == TID_D3DRMMeshVertexColors) {
                Fields f(c);
                uint32_t n = 0;
                if (!f.count(&n, 20)) return D3DXFERR_BADVALUE;
                // The list may leave positions out; those stay opaque white. An entry takes 20
                // bytes, an index and four floats, and a repeated index keeps its last colour.
                colors.assign(positions.size(), 0xFFFFFFFF);
                for (uint32_t i = 0; i < n; ++i) {
                    uint32_t at = 0;
                    float r = 0, g = 0, b = 0, a = 0;
                    f.dword(&at), f.flt(&r), f.flt(&g), f.flt(&b), f.flt(&a);
                    if (!f.ok() || at >= positions.size()) return D3DXFERR_BADVALUE;
                    colors[at] = to_color(r, g, b, a);
                }
            } else if (t == TID_D3DRMMeshMaterialList) {
                Fields f(c);
                uint32_t nm = 0, ni = 0;
                // The material count is not tested against the bytes left, because materials are
                // child objects rather than part of this data. The check after they are read
                // limits it instead.
                if (!f.dword(&nm) || !f.count(&ni, 4)) return D3DXFERR_BADVALUE;
                face_materials.resize(ni);
                for (auto& m : face_materials) f.dword(&m);
                if (!f.ok()) return D3DXFERR_BADVALUE;
                ChildList mats(c);
                for (ID3DXFileData* m : mats.items()) {
                    if (type_of(m) != TID_D3DRMMaterial) continue;
                    Material mat;
                    const HRESULT hr = read_material(m, &mat);
                    if (FAILED(hr)) return hr;
                    materials.push_back(std::move(mat));
                }
                if (nm > materials.size() + 0x10000) return D3DXFERR_BADVALUE;
                // Brings the list to the stated length: missing materials are filled with default
                // ones and surplus ones dropped. At least one is kept, so a face with material 0
                // has an entry. The face indices are tested after this, against the final length.
                materials.resize(std::max<size_t>(nm, 1));
                for (uint32_t m : face_materials) {
                    if (m >= materials.size()) return D3DXFERR_BADVALUE;
                }
            } else if (t == DXFILEOBJ_SkinWeights) {
                Fields f(c);
                skin_weights w;
                uint32_t n = 0;
                // An influence takes 8 bytes, but the indices all come before the weights, so they
                // are read in two loops.
                if (!f.str(&w.bone) || !f.count(&n, 8)) return D3DXFERR_BADVALUE;
                w.vertices.resize(n);
                w.weights.resize(n);
                for (auto& v : w.vertices) {
                    if (!f.dword(&v) || v >= positions.size()) return D3DXFERR_BADVALUE;
                }
                for (auto& v : w.weights) f.flt(&v);
                if (!f.matrix(&w.offset) || !f.ok()) return D3DXFERR_BADVALUE;
                skin.push_back(std::move(w));
            } else if (t == DXFILEOBJ_XSkinMeshHeader || t == DXFILEOBJ_VertexDuplicationIndices) {
                // Counts the loader works out itself.
            } else {
                user_children.push_back(c);
            }
        }
        // A mesh without a material list gets one white material, so attribute 0, which its faces
        // then carry, has a record behind it.
        if (materials.empty()) {
            Material m;
            m.mat.Diffuse = {1, 1, 1, 1};
            m.mat.Specular = {0, 0, 0, 1};
            m.mat.Emissive = {0, 0, 0, 1};
            materials.push_back(m);
        }
        // Normals with their own face list are used when that list matches the polygons one for
        // one. Otherwise they serve per position if the counts agree. If neither holds, the mesh
        // is built without normals.
        const bool per_face_normals = !face_normals.empty() && face_normals.size() == faces.size();
        const bool per_vertex_normals = !per_face_normals && normals.size() == positions.size();

        // Corners become vertices: one per position and normal pair.
        std::map<std::pair<uint32_t, uint32_t>, uint32_t> made;
        std::vector<uint32_t> origin;  // position index of each vertex
        std::vector<uint32_t> normal_of;
        std::vector<mesh_triangle> tris;
        for (size_t fi = 0; fi < faces.size(); ++fi) {
            const auto& face = faces[fi];
            // Points and lines make no triangle. `fi` still advances, so normals and materials
            // stay matched to their polygons.
            if (face.size() < 3) continue;
            std::vector<uint32_t> corner(face.size());
            for (size_t k = 0; k < face.size(); ++k) {
                uint32_t n = UINT32_MAX;
                if (per_face_normals && face_normals[fi].size() == face.size()) n = face_normals[fi][k];
                else if (per_vertex_normals) n = face[k];
                // The number offered is the next free one and is taken only if the pair is new;
                // otherwise the existing vertex is reused. A cube with 8 positions and three
                // normals at each corner ends up with 24 vertices. Pairs are compared by index, so
                // equal values under different indices stay apart.
                auto [it, inserted] = made.emplace(std::make_pair(face[k], n), static_cast<uint32_t>(origin.size()));
                if (inserted) {
                    origin.push_back(face[k]);
                    normal_of.push_back(n);
                }
                corner[k] = it->second;
            }
            uint32_t attribute = 0;
            // When the list is shorter than the faces, its last entry covers the rest: one entry
            // for 12 faces gives them all that material.
            if (!face_materials.empty()) attribute = face_materials[std::min(fi, face_materials.size() - 1)];
            // A fan around corner 0: a quad gives (0, 1, 2) and (0, 2, 3), and k corners give k -
            // 2 triangles with the polygon's winding.
            for (size_t k = 1; k + 1 < face.size(); ++k) {
                tris.push_back(mesh_triangle{{corner[0], corner[k], corner[k + 1]}, attribute, static_cast<uint32_t>(fi)});
            }
        }
        if (tris.empty()) return D3DXFERR_BADVALUE;
        // Sorting makes the triangles of a material one run, which the attribute table relies on;
        // the stable sort keeps file order within it. It has to come before the indices and the
        // adjacency, as both number triangles by their place in this list.
        std::stable_sort(tris.begin(), tris.end(),
                         [](const mesh_triangle& a, const mesh_triangle& b) { return a.attribute < b.attribute; });

        const bool with_normals = !normals.empty() && (per_face_normals || per_vertex_normals);
        write_vertices(positions, with_normals ? &normals : nullptr, colors, uv, origin, normal_of, out);
        write_triangles(tris, out);

        out->adjacency = adjacency_of(tris, origin);

        if (!skin.empty()) write_bones(skin, positions.size(), origin, out);
        out->materials = std::move(materials);
        return S_OK;
    }

    // Makes the device objects of one built mesh and hands them to the
    // allocator, then the mesh's other children to the user data.
    HRESULT create(ID3DXFileData* d, D3DXFRAME* owner, const built_mesh& b,
                   const std::vector<ID3DXFileData*>& user_children) {
        const DWORD faces = static_cast<DWORD>(b.attributes.size());
        ID3DXMesh* m = nullptr;
        HRESULT hr = D3DXCreateMeshFVF(faces, b.vertex_count, options_, b.fvf, device_, &m);
        if (FAILED(hr)) return hr;
        const DWORD stride = m->GetNumBytesPerVertex();
        void* vp = nullptr;
        m->LockVertexBuffer(0, &vp);
        auto* vb = static_cast<uint8_t*>(vp);
        // Copied vertex by vertex, with each side stepping by its own stride.
        for (size_t v = 0; v < b.vertex_count; ++v) std::memcpy(vb + v * stride, b.vertices.data() + v * b.stride, b.stride);
        m->UnlockVertexBuffer();
        void* ip = nullptr;
        m->LockIndexBuffer(0, &ip);
        // Read back from the mesh, since a large vertex count can bring 32-bit indices that
        // `options_` did not ask for.
        const bool wide = m->GetOptions() & D3DXMESH_32BIT;
        for (size_t i = 0; i < b.indices.size(); ++i) {
            if (wide) static_cast<uint32_t*>(ip)[i] = b.indices[i];
            else static_cast<uint16_t*>(ip)[i] = static_cast<uint16_t>(b.indices[i]);
        }
        m->UnlockIndexBuffer();
        DWORD* attributes = nullptr;
        m->LockAttributeBuffer(0, &attributes);
        if (faces) std::memcpy(attributes, b.attributes.data(), faces * sizeof(DWORD));
        m->UnlockAttributeBuffer();
        // Hands over the table built with the triangles, including its vertex ranges, so it need
        // not be derived from the attribute buffer.
        platform::d3dx9_detail::set_attribute_table(m, b.table);

        ID3DXSkinInfo* skin_info = nullptr;
        // A mesh without weights passes a null skin to the allocator, which is how a static mesh
        // is told apart. Bone i here is the file's i-th weight list.
        if (!b.bones.empty()) {
            D3DXCreateSkinInfoFVF(b.vertex_count, b.fvf, static_cast<DWORD>(b.bones.size()), &skin_info);
            for (size_t i = 0; i < b.bones.size(); ++i) {
                const built_mesh::bone& bone = b.bones[i];
                skin_info->SetBoneName(static_cast<DWORD>(i), bone.name.c_str());
                skin_info->SetBoneOffsetMatrix(static_cast<DWORD>(i), &bone.offset);
                skin_info->SetBoneInfluence(static_cast<DWORD>(i), static_cast<DWORD>(bone.vertices.size()),
                                            bone.vertices.data(), bone.weights.data());
            }
        }

        std::vector<D3DXMATERIAL> xmaterials(b.materials.size());
        for (size_t i = 0; i < b.materials.size(); ++i) {
            xmaterials[i].MatD3D = b.materials[i].mat;
            // Points into the texture strings of `b`, so the names hold during the allocator call;
            // an allocator that wants them longer must copy them.
            xmaterials[i].pTextureFilename =
                b.materials[i].has_texture ? const_cast<char*>(b.materials[i].texture.c_str()) : nullptr;
        }
        // The adjacency is the allocator's to read, never to write; it gets its own copy.
        std::vector<DWORD> adjacency = b.adjacency;
        const std::string name = name_of(d);
        D3DXMESHDATA data{D3DXMESHTYPE_MESH, m};
        D3DXMESHCONTAINER* container = nullptr;
        // An unnamed mesh is passed as an empty string, where unnamed frames get null.
        hr = alloc_->CreateMeshContainer(name.c_str(), &data, xmaterials.data(), nullptr,
                                         static_cast<DWORD>(xmaterials.size()), adjacency.data(), skin_info,
                                         &container);
        // The loader lets go of its references whatever the allocator answered. An allocator that
        // keeps the mesh or the skin must have taken its own by now.
        m->Release();
        if (skin_info) skin_info->Release();
        if (FAILED(hr)) return hr;
        // An allocator may decline a mesh by giving no container. With nothing to attach them to,
        // the mesh's user children are skipped too.
        if (!container) return S_OK;
        // Appended at the end, so a frame's containers keep file order. This comes before the
        // user-data calls, so the container is destroyed with the tree if one of them fails.
        D3DXMESHCONTAINER** tail = &owner->pMeshContainer;
        while (*tail) tail = &(*tail)->pNextMeshContainer;
        *tail = container;
        for (ID3DXFileData* c : user_children) {
            if (!user_) break;
            hr = user_->LoadMeshChildData(container, c);
            if (FAILED(hr)) return hr;
        }
        return S_OK;
    }

    DWORD options_;
    IDirect3DDevice9* device_;
    ID3DXAllocateHierarchy* alloc_;
    ID3DXLoadUserData* user_;
    const built_meshes* replay_;  // the file's meshes built before, or null
    built_meshes* record_;        // where this load's built meshes go, or null
    size_t meshes_seen_ = 0;
};

}  // namespace

HRESULT D3DXLoadMeshHierarchyFromXInMemory(LPCVOID data, DWORD size, DWORD options, IDirect3DDevice9* device,
                                           ID3DXAllocateHierarchy* alloc, ID3DXLoadUserData* user,
                                           D3DXFRAME** root, ID3DXAnimationController** controller) {
    if (!data || !alloc || !root) return D3DERR_INVALIDCALL;
    *root = nullptr;
    if (controller) *controller = nullptr;
    ID3DXFile* file = nullptr;
    HRESULT hr = D3DXFileCreate(&file);
    if (FAILED(hr)) return hr;
    file->RegisterTemplates(D3DRM_XTEMPLATES, D3DRM_XTEMPLATE_BYTES);
    D3DXF_FILELOADMEMORY mem{data, size};
    ID3DXFileEnumObject* e = nullptr;
    hr = file->CreateEnumObject(&mem, D3DXF_FILELOAD_FROMMEMORY, &e);
    file->Release();
    if (FAILED(hr)) return hr;
    // A view over the caller's bytes, not a copy; they are copied only when the file is kept at
    // the end.
    const std::string_view whole(static_cast<const char*>(data), size);
    const size_t hash = std::hash<std::string_view>{}(whole);
    // Held until the function returns, because the loader works on the plain pointer inside it.
    // Exactly one of replay and record is passed on.
    const std::shared_ptr<const built_meshes> kept = find_mesh_file(hash, whole);
    built_meshes recorded;
    Loader loader(options, device, alloc, user, kept.get(), kept ? nullptr : &recorded);
    D3DXFRAME* first = nullptr;
    SIZE_T n = 0;
    e->GetChildren(&n);
    for (SIZE_T i = 0; i < n && SUCCEEDED(hr); ++i) {
        ID3DXFileData* d = nullptr;
        hr = e->GetChild(i, &d);
        if (FAILED(hr)) break;
        hr = loader.top_level(d, &first);
        d->Release();
    }
    e->Release();
    // A file with nothing but animations or user data has no root to return, so it counts as not
    // found.
    if (SUCCEEDED(hr) && !first) hr = D3DXFERR_NOTFOUND;
    ID3DXAnimationController* made = nullptr;
    // Made when the caller asked for it and the file has animation sets. Otherwise the load
    // succeeds and `*controller` stays null.
    if (SUCCEEDED(hr) && controller && !loader.sets.empty()) hr = make_controller(first, loader.ticks, loader.sets, &made);
    // `first` holds what was linked so far, and the caller's allocator takes it apart. `*root` is
    // still null, and nothing is kept from a failed load.
    if (FAILED(hr)) {
        if (first) D3DXFrameDestroy(first, alloc);
        return hr;
    }
    *root = first;
    if (controller) *controller = made;
    if (!kept) {
        {
            // The inner block ends the lock before keep_mesh_file() takes the same mutex; a
            // std::mutex must not be locked twice by one thread.
            mesh_file_memo& memo = mesh_files();
            std::lock_guard guard(memo.lock);
            ++memo.builds;
        }
        keep_mesh_file(hash, whole, std::move(recorded));
    }
    return S_OK;
}

namespace platform::d3dx9_detail {

// Read under the lock, like the two counts below, since loads on other threads may change them. A
// load served from kept meshes does not raise this number.
size_t mesh_file_builds() {
    mesh_file_memo& memo = mesh_files();
    std::lock_guard guard(memo.lock);
    return memo.builds;
}

size_t kept_mesh_files() {
    mesh_file_memo& memo = mesh_files();
    std::lock_guard guard(memo.lock);
    return memo.files.size();
}

size_t kept_mesh_file_bytes() {
    mesh_file_memo& memo = mesh_files();
    std::lock_guard guard(memo.lock);
    return memo.bytes;
}

// Emptying the set together with the new bound means that what is kept cannot exceed it. The build
// count runs on, so callers should compare differences rather than expect zero.
void set_kept_mesh_file_bound(size_t bytes) {
    mesh_file_memo& memo = mesh_files();
    std::lock_guard guard(memo.lock);
    memo.bound = bytes;
    memo.files.clear();
    memo.bytes = 0;
}

}  // namespace platform::d3dx9_detail
