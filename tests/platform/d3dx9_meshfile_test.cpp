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

std::vector<D3DXVECTOR3> positions(ID3DXMesh* mesh) {
    std::vector<D3DXVECTOR3> out(mesh->GetNumVertices());
    void* p = nullptr;
    mesh->LockVertexBuffer(D3DLOCK_READONLY, &p);
    for (size_t v = 0; v < out.size(); ++v)
        std::memcpy(&out[v], static_cast<uint8_t*>(p) + v * mesh->GetNumBytesPerVertex(), 12);
    mesh->UnlockVertexBuffer();
    return out;
}

TEST(D3DXMeshFile, MeshesOfAllFramesJoinIntoOne) {
    ID3DXBuffer* adjacency = nullptr;
    ID3DXBuffer* materials = nullptr;
    ID3DXBuffer* effects = reinterpret_cast<ID3DXBuffer*>(1);
    DWORD count = 0;
    ID3DXMesh* mesh = nullptr;
    ASSERT_EQ(D3DXLoadMeshFromXInMemory(kTwoFrames, sizeof kTwoFrames - 1, D3DXMESH_SYSTEMMEM, nullptr, &adjacency,
                                        &materials, &effects, &count, &mesh),
              S_OK);
    EXPECT_EQ(effects, nullptr);
    ASSERT_EQ(mesh->GetNumFaces(), 3u);
    ASSERT_EQ(mesh->GetNumVertices(), 7u);
    EXPECT_FALSE(mesh->GetOptions() & D3DXMESH_32BIT);
    const auto p = positions(mesh);
    EXPECT_EQ(p[3].x, 10.0f);  // the second mesh moved by its frame
    EXPECT_EQ(p[5].x, 11.0f);
    // One material each, the second mesh's attributes moved past the first's.
    ASSERT_EQ(count, 2u);
    const auto* m = static_cast<const D3DXMATERIAL*>(materials->GetBufferPointer());
    EXPECT_EQ(m[0].pTextureFilename, nullptr);
    EXPECT_EQ(m[1].MatD3D.Diffuse.r, 1.0f);
    EXPECT_EQ(m[1].MatD3D.Diffuse.g, 0.0f);
    EXPECT_STREQ(m[1].pTextureFilename, "red.png");
    DWORD ranges = 0;
    mesh->GetAttributeTable(nullptr, &ranges);
    ASSERT_EQ(ranges, 2u);
    std::vector<D3DXATTRIBUTERANGE> table(ranges);
    mesh->GetAttributeTable(table.data(), &ranges);
    EXPECT_EQ(table[1].AttribId, 1u);
    EXPECT_EQ(table[1].FaceStart, 1u);
    EXPECT_EQ(table[1].FaceCount, 2u);
    EXPECT_EQ(table[1].VertexStart, 3u);
    // The quad's two triangles are neighbours; the lone triangle has none.
    ASSERT_EQ(adjacency->GetBufferSize(), 9 * sizeof(DWORD));
    const auto* a = static_cast<const DWORD*>(adjacency->GetBufferPointer());
    EXPECT_EQ(std::vector<DWORD>(a, a + 3), std::vector<DWORD>(3, 0xFFFFFFFFu));
    EXPECT_EQ(std::count(a + 3, a + 6, 2u), 1);
    EXPECT_EQ(std::count(a + 6, a + 9, 1u), 1);
    std::vector<DWORD> generated(9);
    ASSERT_EQ(mesh->GenerateAdjacency(0.0f, generated.data()), S_OK);
    EXPECT_EQ(generated, std::vector<DWORD>(a, a + 9));
    adjacency->Release();
    materials->Release();
    mesh->Release();

    // Not an X file: nothing comes back.
    mesh = reinterpret_cast<ID3DXMesh*>(1);
    EXPECT_TRUE(FAILED(D3DXLoadMeshFromXInMemory("xof 0303txt 0032\nMesh {", 22, D3DXMESH_SYSTEMMEM, nullptr, nullptr,
                                                 nullptr, nullptr, &count, &mesh)));
    EXPECT_EQ(mesh, nullptr);
    EXPECT_EQ(count, 0u);
}

TEST(D3DXMeshFile, AdjacencyJoinsCornersThatShareAPlace) {
    // Two triangles of a square with corners of their own: (0,0) (0,1) (1,1)
    // and (0,0) (1,1) (1,0), the second's first corner off by `gap` in x.
    struct Case {
        float gap, epsilon;
        bool joined;
    };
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
        for (uint32_t i = 0; i < 6; ++i) static_cast<uint32_t*>(p)[i] = i;
        mesh->UnlockIndexBuffer();
        std::vector<DWORD> adjacency(6, 7);
        ASSERT_EQ(mesh->GenerateAdjacency(c.epsilon, adjacency.data()), S_OK);
        const std::vector<DWORD> want = c.joined ? std::vector<DWORD>{0xFFFFFFFFu, 0xFFFFFFFFu, 1, 0, 0xFFFFFFFFu,
                                                                       0xFFFFFFFFu}
                                                 : std::vector<DWORD>(6, 0xFFFFFFFFu);
        EXPECT_EQ(adjacency, want) << c.gap << " " << c.epsilon;
        EXPECT_EQ(mesh->GenerateAdjacency(0.0f, nullptr), D3DERR_INVALIDCALL);
        mesh->Release();
    }
}

}  // namespace d3dx9_meshfile_test
