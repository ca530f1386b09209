// Meshes, skin information and frame hierarchies loaded from X files.
//
// Promises:
//   - A loaded mesh has faces triangulated (fans), sorted by attribute and
//     described by its attribute table; a vertex is split where its faces
//     give it different normals, and skin weights follow every copy.
//   - The vertex layout is an FVF: position, normal when the file has
//     normals, diffuse when it has colours, one texture coordinate set when
//     it has them; 16-bit indices unless D3DXMESH_32BIT or more than 65,535
//     vertices.
//   - The hierarchy loader calls the allocator and the user-data loader in
//     file order and destroys everything it made when it fails.
#pragma once

#include "platform/d3d9.h"
#include "platform/d3dx9/d3dx9_math.h"
#include "platform/d3dx9/d3dx9_xfile.h"

#include <cstddef>
#include <vector>

constexpr DWORD D3DXMESH_32BIT = 0x001;
constexpr DWORD D3DXMESH_VB_SYSTEMMEM = 0x010;
constexpr DWORD D3DXMESH_VB_MANAGED = 0x020;
constexpr DWORD D3DXMESH_VB_WRITEONLY = 0x040;
constexpr DWORD D3DXMESH_VB_DYNAMIC = 0x080;
constexpr DWORD D3DXMESH_IB_SYSTEMMEM = 0x100;
constexpr DWORD D3DXMESH_IB_MANAGED = 0x200;
constexpr DWORD D3DXMESH_IB_WRITEONLY = 0x400;
constexpr DWORD D3DXMESH_IB_DYNAMIC = 0x800;
constexpr DWORD D3DXMESH_SYSTEMMEM = 0x110;
constexpr DWORD D3DXMESH_MANAGED = 0x220;
constexpr DWORD D3DXMESH_WRITEONLY = 0x440;
constexpr DWORD D3DXMESH_DYNAMIC = 0x880;

// ---- vertex declarations ----

// The element types live with the device (platform/d3d9/d3d9_types.h).

// Bytes of one vertex of the declaration (stream 0), up to its end element.
UINT D3DXGetDeclVertexSize(const D3DVERTEXELEMENT9* decl, DWORD stream);
// The declaration of an FVF (position, blend weights, normal, point size,
// diffuse, specular, texture coordinates), ended; E_INVALIDARG for none.
HRESULT D3DXDeclaratorFromFVF(DWORD fvf, D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE]);
// The FVF that describes the declaration exactly; D3DERR_INVALIDCALL when
// none does.
HRESULT D3DXFVFFromDeclarator(const D3DVERTEXELEMENT9* decl, DWORD* fvf);

// ---- meshes ----

struct D3DXATTRIBUTERANGE {
    DWORD AttribId;
    DWORD FaceStart;
    DWORD FaceCount;
    DWORD VertexStart;
    DWORD VertexCount;
};

struct D3DXMATERIAL {
    D3DMATERIAL9 MatD3D;
    char* pTextureFilename;
};

struct D3DXEFFECTINSTANCE;

inline constexpr IID IID_ID3DXMesh = platform::com::layer_guid(0x00000d3e, 1);
inline constexpr IID IID_ID3DXSkinInfo = platform::com::layer_guid(0x00000d3e, 2);

class ID3DXMesh : public IUnknown {
public:
    virtual HRESULT DrawSubset(DWORD attribute) = 0;
    virtual DWORD GetNumFaces() = 0;
    virtual DWORD GetNumVertices() = 0;
    virtual DWORD GetFVF() = 0;
    virtual HRESULT GetDeclaration(D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE]) = 0;
    virtual DWORD GetNumBytesPerVertex() = 0;
    virtual DWORD GetOptions() = 0;
    virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
    virtual HRESULT CloneMeshFVF(DWORD options, DWORD fvf, IDirect3DDevice9* device, ID3DXMesh** out) = 0;
    virtual HRESULT CloneMesh(DWORD options, const D3DVERTEXELEMENT9* decl, IDirect3DDevice9* device,
                              ID3DXMesh** out) = 0;
    virtual HRESULT GetVertexBuffer(IDirect3DVertexBuffer9** vb) = 0;
    virtual HRESULT GetIndexBuffer(IDirect3DIndexBuffer9** ib) = 0;
    virtual HRESULT LockVertexBuffer(DWORD flags, void** data) = 0;
    virtual HRESULT UnlockVertexBuffer() = 0;
    virtual HRESULT LockIndexBuffer(DWORD flags, void** data) = 0;
    virtual HRESULT UnlockIndexBuffer() = 0;
    // `table` null: the entry count only.
    virtual HRESULT GetAttributeTable(D3DXATTRIBUTERANGE* table, DWORD* size) = 0;
    virtual HRESULT LockAttributeBuffer(DWORD flags, DWORD** data) = 0;
    virtual HRESULT UnlockAttributeBuffer() = 0;
    // Three entries per face: the face across edge i (corner i to corner
    // i + 1), or 0xFFFFFFFF for none. Corners whose positions lie within
    // `epsilon` of each other in every axis count as one point (0: equal
    // positions); of several faces across one edge the first in face order
    // is taken.
    virtual HRESULT GenerateAdjacency(float epsilon, DWORD* adjacency) = 0;
};

// A mesh of `faces` triangles and `vertices` vertices of the FVF, zeroed,
// its attribute table empty.
HRESULT D3DXCreateMeshFVF(DWORD faces, DWORD vertices, DWORD options, DWORD fvf, IDirect3DDevice9* device,
                          ID3DXMesh** out);

class ID3DXSkinInfo : public IUnknown {
public:
    virtual DWORD GetNumBones() = 0;
    virtual const char* GetBoneName(DWORD bone) = 0;
    virtual HRESULT SetBoneName(DWORD bone, const char* name) = 0;
    virtual D3DXMATRIX* GetBoneOffsetMatrix(DWORD bone) = 0;
    virtual HRESULT SetBoneOffsetMatrix(DWORD bone, const D3DXMATRIX* matrix) = 0;
    virtual DWORD GetNumBoneInfluences(DWORD bone) = 0;
    // `vertices` and `weights` take GetNumBoneInfluences entries each.
    virtual HRESULT GetBoneInfluence(DWORD bone, DWORD* vertices, float* weights) = 0;
    virtual HRESULT SetBoneInfluence(DWORD bone, DWORD count, const DWORD* vertices, const float* weights) = 0;
    virtual DWORD GetFVF() = 0;
    virtual HRESULT SetFVF(DWORD fvf) = 0;
    virtual HRESULT GetDeclaration(D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE]) = 0;
    virtual HRESULT SetDeclaration(const D3DVERTEXELEMENT9* decl) = 0;
    // Every vertex of `source` (the skin's layout) to `dest`: position and
    // normal are the weighted sums over the bones' transforms (normals
    // through `inverse_transposes` when given, renormalised); the other
    // fields are copied. A vertex no bone moves is copied as it is.
    virtual HRESULT UpdateSkinnedMesh(const D3DXMATRIX* bone_transforms, const D3DXMATRIX* inverse_transposes,
                                      const void* source, void* dest) = 0;
    virtual HRESULT Clone(ID3DXSkinInfo** out) = 0;
};

HRESULT D3DXCreateSkinInfoFVF(DWORD vertices, DWORD fvf, DWORD bones, ID3DXSkinInfo** out);

// ---- frame hierarchies ----


enum D3DXMESHDATATYPE : DWORD {
    D3DXMESHTYPE_MESH = 1,
    D3DXMESHTYPE_PMESH = 2,
    D3DXMESHTYPE_PATCHMESH = 3,
};

struct D3DXMESHDATA {
    D3DXMESHDATATYPE Type;
    ID3DXMesh* pMesh;
};

struct D3DXMESHCONTAINER {
    char* Name;
    D3DXMESHDATA MeshData;
    D3DXMATERIAL* pMaterials;
    D3DXEFFECTINSTANCE* pEffects;
    DWORD NumMaterials;
    DWORD* pAdjacency;
    ID3DXSkinInfo* pSkinInfo;
    D3DXMESHCONTAINER* pNextMeshContainer;
};

struct D3DXFRAME {
    char* Name;
    D3DXMATRIX TransformationMatrix;
    D3DXMESHCONTAINER* pMeshContainer;
    D3DXFRAME* pFrameSibling;
    D3DXFRAME* pFrameFirstChild;
};

class ID3DXAllocateHierarchy {
public:
    virtual HRESULT CreateFrame(const char* name, D3DXFRAME** out) = 0;
    virtual HRESULT CreateMeshContainer(const char* name, const D3DXMESHDATA* mesh, const D3DXMATERIAL* materials,
                                        const D3DXEFFECTINSTANCE* effects, DWORD material_count,
                                        const DWORD* adjacency, ID3DXSkinInfo* skin,
                                        D3DXMESHCONTAINER** out) = 0;
    virtual HRESULT DestroyFrame(D3DXFRAME* frame) = 0;
    virtual HRESULT DestroyMeshContainer(D3DXMESHCONTAINER* container) = 0;

protected:
    ~ID3DXAllocateHierarchy() = default;
};

// Objects of templates the loader does not know itself.
class ID3DXLoadUserData {
public:
    virtual HRESULT LoadTopLevelData(ID3DXFileData* data) = 0;
    virtual HRESULT LoadFrameChildData(D3DXFRAME* frame, ID3DXFileData* data) = 0;
    virtual HRESULT LoadMeshChildData(D3DXMESHCONTAINER* container, ID3DXFileData* data) = 0;

protected:
    ~ID3DXLoadUserData() = default;
};

class ID3DXAnimationController;
class ID3DXBuffer;

// The frames of the file (the first top-level frame is the root, the others
// its siblings; a top-level mesh gets an unnamed frame of its own), with
// their transforms and mesh containers. `controller` may be null.
HRESULT D3DXLoadMeshHierarchyFromXInMemory(LPCVOID data, DWORD size, DWORD options, IDirect3DDevice9* device,
                                           ID3DXAllocateHierarchy* alloc, ID3DXLoadUserData* user,
                                           D3DXFRAME** root, ID3DXAnimationController** controller);

// The hierarchy loader keeps the meshes it read from a file as plain data,
// by the file's whole bytes, and makes a later load of the same bytes from
// them: new device objects every time, the file's meshes read once.
namespace platform::d3dx9_detail {
inline constexpr size_t kKeptMeshFileBytes = size_t{8} << 20;
// Loads whose meshes were read from the file (not from kept ones).
size_t mesh_file_builds();
// Files whose meshes are kept.
size_t kept_mesh_files();
// Bytes kept, the files' and their meshes'.
size_t kept_mesh_file_bytes();
// Bounds the bytes kept (files and meshes) and drops what is kept (tests).
void set_kept_mesh_file_bound(size_t bytes);
// Gives a mesh the attribute table its loader worked out, in place of the one
// its attribute buffer would give.
void set_attribute_table(ID3DXMesh* mesh, std::vector<D3DXATTRIBUTERANGE> table);
}  // namespace platform::d3dx9_detail

// The meshes of the file joined into one, in file order: positions and
// normals carried through their frames' transforms, the vertex layout the
// union of theirs (position, normal, diffuse, one texture set), the
// materials appended in order with the attribute ids moved along. The
// materials buffer holds `*material_count` D3DXMATERIAL records followed by
// their texture names; the adjacency buffer three DWORDs a face. Effect
// instances are not made (`effects` gets null). Any output but `mesh` may be
// null.
HRESULT D3DXLoadMeshFromXInMemory(LPCVOID data, DWORD size, DWORD options, IDirect3DDevice9* device,
                                  ID3DXBuffer** adjacency, ID3DXBuffer** materials, ID3DXBuffer** effects,
                                  DWORD* material_count, ID3DXMesh** mesh);

// Depth first, siblings too; null when no frame has the name.
D3DXFRAME* D3DXFrameFind(const D3DXFRAME* root, const char* name);
// Every container, child and sibling, through the allocator.
HRESULT D3DXFrameDestroy(D3DXFRAME* root, ID3DXAllocateHierarchy* alloc);

// ---- normals and tangents ----

// Vertex normals as the normalised sum of the face normals of the faces that
// use each vertex (position and NORMAL 0 read from the declaration; the
// adjacency may be null and is not needed). E_FAIL without a normal element.
HRESULT D3DXComputeNormals(ID3DXMesh* mesh, const DWORD* adjacency);
// Per-vertex tangent (TANGENT `tangent_index`) and binormal (BINORMAL
// `binormal_index`) from the texture coordinates TEXCOORD `stage`, summed
// over the faces and orthogonalised against the normal. `wrap` and the
// adjacency are accepted and not needed. E_FAIL when an element is missing.
HRESULT D3DXComputeTangent(ID3DXMesh* mesh, DWORD stage, DWORD tangent_index, DWORD binormal_index, DWORD wrap,
                           const DWORD* adjacency);

// ---- ray tests ----

class ID3DXBuffer;

// Whether the ray from `origin` along `direction` (not normalised; forward
// only) meets a triangle of the mesh whose attribute is `attribute`. On a
// hit: the nearest such face, its barycentric u and v, and the distance in
// lengths of `direction`. `all_hits` must be null (D3DERR_INVALIDCALL
// otherwise); `hit_count` (may be null) gets the number of faces met.
// Outputs other than `hit` may be null.
HRESULT D3DXIntersectSubset(ID3DXMesh* mesh, DWORD attribute, const D3DXVECTOR3* origin,
                            const D3DXVECTOR3* direction, BOOL* hit, DWORD* face, float* u, float* v,
                            float* distance, ID3DXBuffer** all_hits, DWORD* hit_count);
