// Whole X files loaded as one mesh, and face adjacency worked out from
// vertex positions.
#include "platform/d3dx9.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace d3dx9_meshfile_test {

// Two frames with a triangle each; the second frame lies 10 along x and its
// triangle has a red material.
constexpr char kTwoFrames[] = R"(xof 0303txt 0032
Frame A {
  FrameTransformMatrix { 1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, 0.0,0.0,0.0,1.0;; }
  Mesh One { 3; 0.0;0.0;0.0;, 0.0;0.0;1.0;, 1.0;0.0;0.0;; 1; 3; 0, 1, 2;; }
}
Frame B {
  FrameTransformMatrix { 1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, 10.0,0.0,0.0,1.0;; }
  Mesh Two {
    4; 0.0;0.0;0.0;, 0.0;0.0;1.0;, 1.0;0.0;1.0;, 1.0;0.0;0.0;;
    1; 4; 0, 1, 2, 3;;
    MeshMaterialList { 1; 1; 0;;
      Material { 1.0; 0.0; 0.0; 1.0;; 0.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;; TextureFilename { "red.png"; } }
    }
  }
}
)";

// Copies the first 12 bytes of each vertex, stepping by the mesh's own vertex size, so it works
// for a vertex layout that starts with the position, whatever follows. The result is a copy and
// stays valid after the unlock.
std::vector<D3DXVECTOR3> positions(ID3DXMesh* mesh) {
    std::vector<D3DXVECTOR3> out(mesh->GetNumVertices());
    void* p = nullptr;
    mesh->LockVertexBuffer(D3DLOCK_READONLY, &p);
    for (size_t v = 0; v < out.size(); ++v)
        std::memcpy(&out[v], static_cast<uint8_t*>(p) + v * mesh->GetNumBytesPerVertex(), 12);
    mesh->UnlockVertexBuffer();
    return out;
}

// The expected numbers follow from the two meshes: 1 + 2 faces, because the quad is split into two
// triangles, and 3 + 4 vertices, kept in frame order with no merging.
TEST(D3DXMeshFile, MeshesOfAllFramesJoinIntoOne) {
    ID3DXBuffer* adjacency = nullptr;
    ID3DXBuffer* materials = nullptr;
    // A non-null start value, so the check after the load proves that the loader itself writes
    // null for a file without effects.
    ID3DXBuffer* effects = reinterpret_cast<ID3DXBuffer*>(1);
    DWORD count = 0;
    ID3DXMesh* mesh = nullptr;
    // The size leaves out the string literal's closing zero, which is not part of the file.
    ASSERT_EQ(D3DXLoadMeshFromXInMemory(kTwoFrames, sizeof kTwoFrames - 1, D3DXMESH_SYSTEMMEM, nullptr, &adjacency,
                                        &materials, &effects, &count, &mesh),
              S_OK);
    EXPECT_EQ(effects, nullptr);
    ASSERT_EQ(mesh->GetNumFaces(), 3u);
    ASSERT_EQ(mesh->GetNumVertices(), 7u);
    // Seven vertices fit 16-bit indices, so the 32-bit option must stay off. `load` below counts
    // on this when it takes two bytes for an index.
    EXPECT_FALSE(mesh->GetOptions() & D3DXMESH_32BIT);
    const auto p = positions(mesh);
    // Vertices 0 to 2 belong to the first mesh, so p[3] is the quad's (0,0,0) moved to x = 10 and
    // p[5] its (1,0,1) moved to x = 11.
    EXPECT_EQ(p[3].x, 10.0f);  // the second mesh moved by its frame
    EXPECT_EQ(p[5].x, 11.0f);
    // One material each, the second mesh's attributes moved past the first's.
    ASSERT_EQ(count, 2u);
    // The first mesh lists no material but still gets a record, here with a null texture name.
    // That is why the count is 2 and the red material sits at index 1.
    const auto* m = static_cast<const D3DXMATERIAL*>(materials->GetBufferPointer());
    EXPECT_EQ(m[0].pTextureFilename, nullptr);
    EXPECT_EQ(m[1].MatD3D.Diffuse.r, 1.0f);
    EXPECT_EQ(m[1].MatD3D.Diffuse.g, 0.0f);
    EXPECT_STREQ(m[1].pTextureFilename, "red.png");
    DWORD ranges = 0;
    // With a null table the call reports just the number of ranges; the second call fills a table
    // of that size.
    mesh->GetAttributeTable(nullptr, &ranges);
    ASSERT_EQ(ranges, 2u);
    std::vector<D3DXATTRIBUTERANGE> table(ranges);
    mesh->GetAttributeTable(table.data(), &ranges);
    // The second range starts after the first mesh's one face and three vertices, and covers the
    // quad's two triangles.
    EXPECT_EQ(table[1].AttribId, 1u);
    EXPECT_EQ(table[1].FaceStart, 1u);
    EXPECT_EQ(table[1].FaceCount, 2u);
    EXPECT_EQ(table[1].VertexStart, 3u);
    // The quad's two triangles are neighbours; the lone triangle has none.
    ASSERT_EQ(adjacency->GetBufferSize(), 9 * sizeof(DWORD));
    // Three entries per face, so nine for three faces: entries 0 to 2 are the lone triangle, 3 to
    // 5 and 6 to 8 the halves of the quad. 0xFFFFFFFF marks an edge without a neighbour.
    const auto* a = static_cast<const DWORD*>(adjacency->GetBufferPointer());
    EXPECT_EQ(std::vector<DWORD>(a, a + 3), std::vector<DWORD>(3, 0xFFFFFFFFu));
    // Counting leaves open which edge of the quad is the shared one, but demands that each half
    // names the other exactly once.
    EXPECT_EQ(std::count(a + 3, a + 6, 2u), 1);
    EXPECT_EQ(std::count(a + 6, a + 9, 1u), 1);
    std::vector<DWORD> generated(9);
    // Working adjacency out from the finished mesh with no tolerance must agree with what the
    // loader returned, entry for entry.
    ASSERT_EQ(mesh->GenerateAdjacency(0.0f, generated.data()), S_OK);
    EXPECT_EQ(generated, std::vector<DWORD>(a, a + 9));
    adjacency->Release();
    materials->Release();
    mesh->Release();

    // Not an X file: nothing comes back.
    mesh = reinterpret_cast<ID3DXMesh*>(1);
    // The length of 22 ends just before the opening brace. `mesh` holds a dummy pointer and
    // `count` still holds 2 from the load above, so the checks below prove that a failed load
    // resets both.
    EXPECT_TRUE(FAILED(D3DXLoadMeshFromXInMemory("xof 0303txt 0032\nMesh {", 22, D3DXMESH_SYSTEMMEM, nullptr, nullptr,
                                                 nullptr, nullptr, &count, &mesh)));
    EXPECT_EQ(mesh, nullptr);
    EXPECT_EQ(count, 0u);
}

// The six corners share no index, so the two triangles can be found to be neighbours from their
// positions alone.
TEST(D3DXMeshFile, AdjacencyJoinsCornersThatShareAPlace) {
    // Two triangles of a square with corners of their own: (0,0) (0,1) (1,1)
    // and (0,0) (1,1) (1,0), the second's first corner off by `gap` in x.
    struct Case {
        float gap, epsilon;
        bool joined;
    };
    // A gap of 0.01 is too wide for an epsilon of 0 but lies within 0.05, so the last two cases
    // differ in the epsilon alone.
    const Case cases[] = {{0.0f, 0.0f, true}, {0.01f, 0.0f, false}, {0.01f, 0.05f, true}};
    for (const Case& c : cases) {
        ID3DXMesh* mesh = nullptr;
        ASSERT_EQ(D3DXCreateMeshFVF(2, 6, D3DXMESH_SYSTEMMEM | D3DXMESH_32BIT, D3DFVF_XYZ, nullptr, &mesh), S_OK);
        const float xyz[] = {0, 0, 0, 0, 0, 1, 1, 0, 1, c.gap, 0, 0, 1, 0, 1, 1, 0, 0};
        void* p = nullptr;
        mesh->LockVertexBuffer(0, &p);
        std::memcpy(p, xyz, sizeof xyz);
        mesh->UnlockVertexBuffer();
        mesh->LockIndexBuffer(0, &p);
        // The mesh was created with 32-bit indices, hence the uint32_t writes. Index i names
        // vertex i, which keeps the corners of the two faces apart.
        for (uint32_t i = 0; i < 6; ++i) static_cast<uint32_t*>(p)[i] = i;
        mesh->UnlockIndexBuffer();
        // Filled with 7, which is no valid answer here, so an entry left unwritten shows up in the
        // comparison.
        std::vector<DWORD> adjacency(6, 7);
        ASSERT_EQ(mesh->GenerateAdjacency(c.epsilon, adjacency.data()), S_OK);
        // Entry 3 * face + edge holds the face across the edge from that corner to the next. The
        // diagonal is edge 2 of face 0 and edge 0 of face 1, so entry 2 is 1 and entry 3 is 0.
        const std::vector<DWORD> want = c.joined ? std::vector<DWORD>{0xFFFFFFFFu, 0xFFFFFFFFu, 1, 0, 0xFFFFFFFFu,
                                                                       0xFFFFFFFFu}
                                                 : std::vector<DWORD>(6, 0xFFFFFFFFu);
        EXPECT_EQ(adjacency, want) << c.gap << " " << c.epsilon;
        EXPECT_EQ(mesh->GenerateAdjacency(0.0f, nullptr), D3DERR_INVALIDCALL);
        mesh->Release();
    }
}

// Everything a loaded mesh gives its caller, as bytes.
struct loaded_mesh {
    std::vector<uint8_t> vertices, indices, attributes, adjacency, materials;
    DWORD fvf = 0, options = 0, material_count = 0;
    // Compares all the members, so one EXPECT_EQ on two loads covers geometry, format, options,
    // adjacency and materials together.
    bool operator==(const loaded_mesh&) const = default;
};

// Returns a copy, so the bytes outlive the release of the buffer.
std::vector<uint8_t> buffer_bytes(ID3DXBuffer* b) {
    const auto* p = static_cast<const uint8_t*>(b->GetBufferPointer());
    return {p, p + b->GetBufferSize()};
}

// Loads `file` and copies out what came back. With `kept` the mesh's reference passes to the
// caller, who must release it; without it the mesh is released here. If no mesh comes back, the
// result is empty and `kept` is not written.
loaded_mesh load(const std::string& file, ID3DXMesh** kept = nullptr) {
    loaded_mesh out;
    ID3DXBuffer* adjacency = nullptr;
    ID3DXBuffer* materials = nullptr;
    ID3DXMesh* mesh = nullptr;
    EXPECT_EQ(D3DXLoadMeshFromXInMemory(file.data(), static_cast<DWORD>(file.size()), D3DXMESH_SYSTEMMEM, nullptr,
                                        &adjacency, &materials, nullptr, &out.material_count, &mesh),
              S_OK);
    if (!mesh) return out;
    out.fvf = mesh->GetFVF();
    out.options = mesh->GetOptions();
    void* p = nullptr;
    mesh->LockVertexBuffer(D3DLOCK_READONLY, &p);
    out.vertices.assign(static_cast<uint8_t*>(p),
                        static_cast<uint8_t*>(p) + size_t{mesh->GetNumVertices()} * mesh->GetNumBytesPerVertex());
    mesh->UnlockVertexBuffer();
    mesh->LockIndexBuffer(D3DLOCK_READONLY, &p);
    // Three indices of two bytes for each face, which holds for meshes with 16-bit indices.
    out.indices.assign(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + size_t{mesh->GetNumFaces()} * 3 * 2);
    mesh->UnlockIndexBuffer();
    DWORD* a = nullptr;
    mesh->LockAttributeBuffer(D3DLOCK_READONLY, &a);
    out.attributes.assign(reinterpret_cast<uint8_t*>(a), reinterpret_cast<uint8_t*>(a + mesh->GetNumFaces()));
    mesh->UnlockAttributeBuffer();
    out.adjacency = buffer_bytes(adjacency);
    // The records' texture names point into their own buffer: compare what they say.
    const auto* records = static_cast<const D3DXMATERIAL*>(materials->GetBufferPointer());
    // For each record the plain material values are appended, then the texture name with its
    // closing zero, so neighbouring names cannot run together. A missing name is written as
    // "(none)".
    for (DWORD i = 0; i < out.material_count; ++i) {
        const auto* m = reinterpret_cast<const uint8_t*>(&records[i].MatD3D);
        out.materials.insert(out.materials.end(), m, m + sizeof records[i].MatD3D);
        const char* name = records[i].pTextureFilename ? records[i].pTextureFilename : "(none)";
        out.materials.insert(out.materials.end(), name, name + std::strlen(name) + 1);
    }
    adjacency->Release();
    materials->Release();
    if (kept) *kept = mesh;
    else mesh->Release();
    return out;
}

TEST(D3DXMeshFile, MeshesOfTheSameBytesAreReadOnceAndMadeAnewEachLoad) {
    namespace detail = platform::d3dx9_detail;
    // The bound and the kept files are shared by the whole process. The counts below need an empty
    // store here, as another test loads the same bytes.
    detail::set_kept_mesh_file_bound(detail::kKeptMeshFileBytes);
    const std::string file(kTwoFrames, sizeof kTwoFrames - 1);
    // Builds are compared as differences from this count, since loads made earlier in the process
    // count too.
    const size_t builds = detail::mesh_file_builds();
    ID3DXMesh* first_mesh = nullptr;
    ID3DXMesh* second_mesh = nullptr;
    const loaded_mesh first = load(file, &first_mesh);
    const loaded_mesh second = load(file, &second_mesh);
    EXPECT_EQ(detail::mesh_file_builds(), builds + 1);
    EXPECT_EQ(detail::kept_mesh_files(), 1u);
    EXPECT_EQ(second, first);
    ASSERT_EQ(first.material_count, 2u);
    // Each load owns its device objects: writing one mesh leaves the other.
    ASSERT_NE(first_mesh, second_mesh);
    // Zeroing the first mesh's vertices would show in the later load of the same file if the kept
    // data shared memory with a mesh.
    void* p = nullptr;
    first_mesh->LockVertexBuffer(0, &p);
    std::memset(p, 0, first.vertices.size());
    first_mesh->UnlockVertexBuffer();
    first_mesh->Release();
    second_mesh->Release();
    EXPECT_EQ(load(file), first);
    EXPECT_EQ(detail::mesh_file_builds(), builds + 1);

    // A changed file is read anew, and its own change shows.
    std::string moved = file;
    // Both strings are 16 characters long, so the file keeps its length and differs in content
    // alone.
    moved.replace(moved.find("10.0,0.0,0.0,1.0"), 16, "12.0,0.0,0.0,1.0");
    const loaded_mesh other = load(moved);
    EXPECT_EQ(detail::mesh_file_builds(), builds + 2);
    EXPECT_NE(other.vertices, first.vertices);
    EXPECT_EQ(load(moved), other);
    EXPECT_EQ(detail::mesh_file_builds(), builds + 2);
    EXPECT_EQ(detail::kept_mesh_files(), 2u);

    // Past the bound nothing is kept and every load reads the file.
    detail::set_kept_mesh_file_bound(file.size());
    // A kept file costs more than its own bytes, as the check on `one` below shows, so a bound of
    // the file's size holds none. Both loads build, taking the count from 2 to 4.
    EXPECT_EQ(load(file), first);
    EXPECT_EQ(load(file), first);
    EXPECT_EQ(detail::mesh_file_builds(), builds + 4);
    EXPECT_EQ(detail::kept_mesh_files(), 0u);
    // A bound that holds one file drops the first when the second comes.
    detail::set_kept_mesh_file_bound(detail::kKeptMeshFileBytes);
    load(file);
    const size_t one = detail::kept_mesh_file_bytes();
    EXPECT_GT(one, file.size());
    // Room for one and a half files of this size: one fits, and the second, of the same length,
    // pushes the first out.
    detail::set_kept_mesh_file_bound(one * 3 / 2);
    load(file);
    EXPECT_EQ(detail::kept_mesh_files(), 1u);
    load(moved);
    EXPECT_EQ(detail::kept_mesh_files(), 1u);
    // Three builds since the count of 4: the load that measured `one`, the load after the bound
    // was set, and the moved file. The second is a build because setting the bound drops what was
    // kept.
    EXPECT_EQ(detail::mesh_file_builds(), builds + 7);
    EXPECT_EQ(load(moved), other);
    EXPECT_EQ(detail::mesh_file_builds(), builds + 7);
    // Puts the default bound back for tests that run later in the same process.
    detail::set_kept_mesh_file_bound(detail::kKeptMeshFileBytes);
}

}  // namespace d3dx9_meshfile_test
