// Collision meshes loaded from X files (loading, outline data, searches) and
// bodies moved over them (walls, corners, falling, steps).
#include "field/collision_body.h"
#include "field/collision_mesh.h"

#include "engine/archive.h"
#include "platform/testing.h"
#include "support/temp_folder.h"
#include "walk_meshes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace collision_test {

using dunvel::field::CollisionBody;
using dunvel::field::CollisionMesh;

// Narrows the captured debug output to ASCII for searching; a character from 0x80 up becomes a
// question mark, so a path outside ASCII would not match.
std::string take_log() {
    const std::u16string wide = platform::testing::take_debug_output();
    std::string out;
    for (char16_t c : wide) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

float xz_distance(const D3DXVECTOR3& a, float x, float z) { return std::hypot(a.x - x, a.z - z); }

// A real mesh that reports no faces.
class faceless_mesh final : public ID3DXMesh {
public:
    // Borrows the inner mesh without taking a reference, so the inner mesh must outlive the
    // wrapper.
    explicit faceless_mesh(ID3DXMesh* inner) : inner_(inner) {}
    HRESULT QueryInterface(REFIID iid, void** out) override { return inner_->QueryInterface(iid, out); }
    // The wrapper lives on the stack, so it does no reference counting: a Release must not delete
    // it.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT DrawSubset(DWORD a) override { return inner_->DrawSubset(a); }
    // Apart from the reference counts, the one answer that differs from the inner mesh. Vertices
    // and buffers stay real, so a refusal must come from the face count.
    DWORD GetNumFaces() override { return 0; }
    DWORD GetNumVertices() override { return inner_->GetNumVertices(); }
    DWORD GetFVF() override { return inner_->GetFVF(); }
    HRESULT GetDeclaration(D3DVERTEXELEMENT9 d[MAX_FVF_DECL_SIZE]) override { return inner_->GetDeclaration(d); }
    DWORD GetNumBytesPerVertex() override { return inner_->GetNumBytesPerVertex(); }
    DWORD GetOptions() override { return inner_->GetOptions(); }
    HRESULT GetDevice(IDirect3DDevice9** d) override { return inner_->GetDevice(d); }
    HRESULT CloneMeshFVF(DWORD o, DWORD f, IDirect3DDevice9* d, ID3DXMesh** out) override {
        return inner_->CloneMeshFVF(o, f, d, out);
    }
    HRESULT CloneMesh(DWORD o, const D3DVERTEXELEMENT9* decl, IDirect3DDevice9* d, ID3DXMesh** out) override {
        return inner_->CloneMesh(o, decl, d, out);
    }
    HRESULT GetVertexBuffer(IDirect3DVertexBuffer9** vb) override { return inner_->GetVertexBuffer(vb); }
    HRESULT GetIndexBuffer(IDirect3DIndexBuffer9** ib) override { return inner_->GetIndexBuffer(ib); }
    HRESULT LockVertexBuffer(DWORD f, void** p) override { return inner_->LockVertexBuffer(f, p); }
    HRESULT UnlockVertexBuffer() override { return inner_->UnlockVertexBuffer(); }
    HRESULT LockIndexBuffer(DWORD f, void** p) override { return inner_->LockIndexBuffer(f, p); }
    HRESULT UnlockIndexBuffer() override { return inner_->UnlockIndexBuffer(); }
    HRESULT GetAttributeTable(D3DXATTRIBUTERANGE* t, DWORD* n) override { return inner_->GetAttributeTable(t, n); }
    HRESULT LockAttributeBuffer(DWORD f, DWORD** p) override { return inner_->LockAttributeBuffer(f, p); }
    HRESULT UnlockAttributeBuffer() override { return inner_->UnlockAttributeBuffer(); }
    HRESULT GenerateAdjacency(float e, DWORD* a) override { return inner_->GenerateAdjacency(e, a); }

private:
    ID3DXMesh* inner_;
};

// A square of side 4 in a mesh of its own, indices of either width.
ID3DXMesh* square_mesh(DWORD options) {
    // The caller owns the result and must release it; null means creation failed.
    ID3DXMesh* mesh = nullptr;
    if (FAILED(D3DXCreateMeshFVF(2, 4, D3DXMESH_SYSTEMMEM | options, D3DFVF_XYZ, nullptr, &mesh))) return nullptr;
    const float xyz[] = {0, 0, 0, 4, 0, 0, 4, 0, 4, 0, 0, 4};
    void* p = nullptr;
    mesh->LockVertexBuffer(0, &p);
    std::memcpy(p, xyz, sizeof xyz);
    mesh->UnlockVertexBuffer();
    // Corner order decides which way a face points. For 0, 3, 2 the edges (0, 0, 4) and (4, 0, 4)
    // have the cross product (0, 16, 0), so the face looks up and counts as floor.
    const uint32_t tri[] = {0, 3, 2, 0, 2, 1};
    mesh->LockIndexBuffer(0, &p);
    for (int i = 0; i < 6; ++i) {
        if (options & D3DXMESH_32BIT) static_cast<uint32_t*>(p)[i] = tri[i];
        else static_cast<uint16_t*>(p)[i] = static_cast<uint16_t>(tri[i]);
    }
    mesh->UnlockIndexBuffer();
    return mesh;
}

class Collision : public ::testing::Test {
protected:
    void SetUp() override {
        // Capture starts and earlier output is thrown away, so a search of the log sees only what
        // this test caused.
        platform::testing::capture_debug_output(true);
        (void)take_log();
    }
    // Deletes what a test left loaded. The loop can end only because deleting a mesh takes it off
    // the list; meshes that a test released itself are already gone from it.
    void TearDown() override {
        while (!dunvel::field::CollisionMeshList().empty()) delete dunvel::field::CollisionMeshList().back();
        platform::testing::capture_debug_output(false);
    }

    // The mesh stays on the process-wide list, and a test that doesn't release it leaves it to
    // TearDown. A failed load is reported but still returns, with null, so callers check the
    // pointer.
    CollisionMesh* load(const std::string& name, const std::string& text) {
        folder_.write(name, text);
        const std::string path = (folder_.path() / name).string();
        CollisionMesh* mesh = nullptr;
        // gtest evaluates the streamed `take_log()` only on failure, so after a good load the log
        // is still there for the caller to search for warnings.
        EXPECT_EQ(dunvel::field::Collision_Load(&mesh, path.c_str()), S_OK) << take_log();
        return mesh;
    }

    static int outline_points(const CollisionMesh& m) {
        int n = 0;
        for (const auto& p : m.points) n += p.linked;
        return n;
    }

    testsupport::temp_folder folder_;
};

TEST_F(Collision, LoadFailuresAreLoggedAndLeaveNoMesh) {
    // A non-null start value shows that a failed load clears the pointer rather than leaving it as
    // it was.
    CollisionMesh* mesh = reinterpret_cast<CollisionMesh*>(1);
    const std::string missing = (folder_.path() / "nowhere.x").string();
    EXPECT_EQ(dunvel::field::Collision_Load(&mesh, missing.c_str()), E_FAIL);
    EXPECT_EQ(mesh, nullptr);
    EXPECT_NE(take_log().find("Collision: Collision_Load: : loading error. " + missing), std::string::npos);
    EXPECT_TRUE(dunvel::field::CollisionMeshList().empty());

    // Faces that the collision cannot hold, or none at all.
    ID3DXMesh* square = square_mesh(0);
    ASSERT_NE(square, nullptr);
    faceless_mesh faceless(square);
    ID3DXMesh* huge = nullptr;
    // 0x10000 is 65536 faces, one more than the largest 16-bit number. The buffers are never
    // filled, as the face count alone is meant to get the mesh refused.
    ASSERT_EQ(D3DXCreateMeshFVF(0x10000, 3, D3DXMESH_SYSTEMMEM | D3DXMESH_32BIT, D3DFVF_XYZ, nullptr, &huge), S_OK);
    for (ID3DXMesh* bad : {static_cast<ID3DXMesh*>(&faceless), huge}) {
        CollisionMesh m;
        EXPECT_EQ(m.SetCollisionFromMesh(bad, nullptr, 0), E_FAIL);
        EXPECT_NE(take_log().find("Collision: SetCollisionFromMesh: : invalid mesh-data."), std::string::npos);
        EXPECT_TRUE(m.faces.empty());
    }
    huge->Release();
    square->Release();
}

TEST_F(Collision, SquareHasFourConvexOutlineCornersAndNoWarning) {
    CollisionMesh* m = load("square.x", walk_meshes::square());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(dunvel::field::CurrentCollision(), m);
    EXPECT_EQ(take_log().find("warning"), std::string::npos);
    ASSERT_EQ(m->FaceCount(), 2u);
    EXPECT_EQ(outline_points(*m), 4);
    for (const auto& p : m->points) EXPECT_FLOAT_EQ(p.cornerValue, 1.0f);
    // Both faces are floor faces; they meet across the diagonal.
    EXPECT_EQ(m->floorFaces[0].size(), 2u);
    // Edge 2 of face 0 and edge 0 of face 1 are the one diagonal seen from either side, so each
    // has to name the other face.
    EXPECT_EQ(m->adjacency[0][2], 1u);
    EXPECT_EQ(m->adjacency[1][0], 0u);
    EXPECT_GT(m->faceInfo[0].normal.y, 0.99f);
}

TEST_F(Collision, IndexWidthsAndMissingMaterials) {
    // A 32-bit index buffer reads like a 16-bit one; a mesh given no
    // materials still gets its faces sorted into a floor list.
    for (DWORD options : {DWORD{0}, D3DXMESH_32BIT}) {
        ID3DXMesh* mesh = square_mesh(options);
        ASSERT_NE(mesh, nullptr);
        CollisionMesh m;
        ASSERT_EQ(m.SetCollisionFromMesh(mesh, nullptr, 0), S_OK);
        // The collision keeps its own copy of the geometry: the source mesh is released here, and
        // the checks and the body below still work.
        mesh->Release();
        ASSERT_EQ(m.faces.size(), 2u);
        EXPECT_EQ(m.faces[1][1], 2);
        ASSERT_EQ(m.floorFaces.size(), 1u);
        EXPECT_EQ(m.floorFaces[0].size(), 2u);
        EXPECT_EQ(outline_points(m), 4);
        CollisionBody body;
        body.radius = 0.5f;
        body.height = 2.0f;
        EXPECT_GE(dunvel::field::PlaceBody(&m, &body, D3DXVECTOR3(2, 1, 2)), 0);
        EXPECT_NEAR(body.position.y, 0.0f, 1e-5f);
    }
}

TEST_F(Collision, LFloorInnerCornerIsConcaveAndRoundsAMove) {
    CollisionMesh* m = load("l.x", walk_meshes::l_floor());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(take_log().find("warning"), std::string::npos);
    EXPECT_EQ(outline_points(*m), 8);
    // The outline's corners by place: convex 1, the inner corner -1, and the
    // two points where a cell's edge continues straight on 0.
    struct Corner {
        float x, z, value;
    };
    // The values match the sine of the outline's turn: 1 for 90 degrees, -1 for 90 degrees the
    // other way, 0 for none. The eight points are the corners of the three 2 by 2 cells that make
    // up the L.
    const Corner corners[] = {{0, 0, 1},  {4, 0, 1}, {4, 2, 1}, {2, 2, -1},
                              {2, 4, 1},  {0, 4, 1}, {2, 0, 0}, {0, 2, 0}};
    for (const Corner& c : corners) {
        int found = -1;
        for (size_t v = 0; v < m->positions.size(); ++v)
            if (m->positions[v].x == c.x && m->positions[v].z == c.z) found = static_cast<int>(v);
        ASSERT_GE(found, 0) << c.x << " " << c.z;
        EXPECT_EQ(m->points[found].linked, 1);
        EXPECT_FLOAT_EQ(m->points[found].cornerValue, c.value) << c.x << " " << c.z;
    }

    // Heading into the corner, the body stops a radius away from it.
    CollisionBody body;
    body.radius = 0.5f;
    body.height = 2.0f;
    ASSERT_GE(dunvel::field::PlaceBody(m, &body, D3DXVECTOR3(1.2f, 0, 1.2f)), 0);
    // The move aims at (1.8, 1.8), about 0.28 from the inner corner at (2, 2) and so within the
    // radius of 0.5; the body has to be pushed back out.
    ASSERT_GE(dunvel::field::MoveBody(m, &body, D3DXVECTOR3(0.6f, 0, 0.6f)), 0);
    EXPECT_NEAR(xz_distance(body.position, 2, 2), 0.5f, 1e-4f);
    // The distance alone would also hold on the far side of the corner.
    EXPECT_LT(body.position.x, 2.0f);
    EXPECT_LT(body.position.z, 2.0f);
    // Touching a corner point is not recorded as a wall hit.
    EXPECT_EQ(body.hitFace, -1);
}

TEST_F(Collision, WallsStopAtTheRadiusAndSlide) {
    CollisionMesh* m = load("room.x", walk_meshes::room());
    ASSERT_NE(m, nullptr);
    CollisionBody body;
    body.radius = 0.5f;
    body.height = 2.0f;
    ASSERT_GE(dunvel::field::PlaceBody(m, &body, D3DXVECTOR3(4.2f, 0, 4.2f)), 0);
    // Straight into the wall at x = 8.
    dunvel::field::MoveBodyStepped(m, &body, D3DXVECTOR3(5, 0, 0));
    // Eleven steps of 0.45 (0.9 of the radius) and a rest of 0.05 add up to the move of 5; the
    // wall holds the centre at 8 - 0.5 = 7.5.
    EXPECT_NEAR(body.position.x, 7.5f, 1e-4f);
    EXPECT_NEAR(body.position.z, 4.2f, 1e-4f);
    ASSERT_TRUE(m->ValidFace(body.hitFace));
    ASSERT_GE(body.hitEdge, 0);
    // The hit edge runs from corner `hitEdge` to the next, so both ends lying at x = 8 identify
    // the wall that was met.
    EXPECT_EQ(m->Corner(body.hitFace, body.hitEdge).x, 8.0f);
    EXPECT_EQ(m->Corner(body.hitFace, body.hitEdge + 1).x, 8.0f);
    // A grazing move keeps the distance and carries on along the wall.
    ASSERT_GE(dunvel::field::MoveBody(m, &body, D3DXVECTOR3(0.3f, 0, 0.3f)), 0);
    EXPECT_NEAR(body.position.x, 7.5f, 1e-4f);
    EXPECT_NEAR(body.position.z, 4.5f, 1e-4f);
    // Moving away meets nothing.
    ASSERT_GE(dunvel::field::MoveBody(m, &body, D3DXVECTOR3(-0.3f, 0, 0)), 0);
    // A move sets the hit face anew, so the wall met earlier does not linger.
    EXPECT_EQ(body.hitFace, -1);
    EXPECT_NEAR(body.position.x, 7.2f, 1e-4f);
    // Into the corner: both walls hold.
    dunvel::field::MoveBodyStepped(m, &body, D3DXVECTOR3(3, 0, 5));
    EXPECT_NEAR(body.position.x, 7.5f, 1e-3f);
    EXPECT_NEAR(body.position.z, 7.5f, 1e-3f);
}

TEST_F(Collision, AirborneBodyFallsThroughRedAndLandsOnGrey) {
    CollisionMesh* m = load("red.x", walk_meshes::red_over_grey());
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->materials.size(), 2u);
    CollisionBody body;
    body.radius = 0.3f;
    body.height = 1.8f;
    body.position = D3DXVECTOR3(1.5f, 5.0f, 1.5f);
    body.face = 0;
    // Bit 0 marks a body in the air; landing clears it.
    body.flags = 1;
    bool below_red_in_air = false;
    // Twenty steps of 0.5 cover 10 units, twice the starting height, so a body that misses the
    // grey floor leaves the loop still in the air and fails the check on the flag.
    for (int i = 0; i < 20 && (body.flags & 1); ++i) {
        dunvel::field::MoveBody(m, &body, D3DXVECTOR3(0, -0.5f, 0));
        if ((body.flags & 1) && body.position.y < 2.0f) below_red_in_air = true;
    }
    EXPECT_TRUE(below_red_in_air);
    EXPECT_EQ(body.flags & 1, 0u);
    EXPECT_NEAR(body.position.y, 0.0f, 1e-5f);
    ASSERT_TRUE(m->ValidFace(body.face));
    EXPECT_EQ(m->faceMaterial[body.face], 1u);
    EXPECT_FALSE(m->IsPureRed(body.face));
}

TEST_F(Collision, LongMovesAreSplitIntoSteps) {
    struct Case {
        float length, radius;
        uint64_t count;
        float step, last;
    };
    // With radius 1 a step is 0.9: a move of 2.5 holds two of them, 1.8 together, and leaves 0.7.
    const Case cases[] = {
        {2.5f, 1.0f, 2, 0.9f, 0.7f},  // two steps of 0.9 r and the rest
        {0.5f, 1.0f, 0, 0.5f, 0.5f},  // shorter than a step: one move
        {3.0f, 0.0f, 0, 3.0f, 3.0f},  // no radius: one move, not a division by zero
        {3.0f, -1.0f, 0, 3.0f, 3.0f},
    };
    for (const Case& c : cases) {
        const auto s = dunvel::field::BodyMoveSteps(D3DXVECTOR3(c.length, 0, 0), c.radius);
        EXPECT_EQ(s.count, c.count) << c.length << " " << c.radius;
        if (c.count) {
            EXPECT_NEAR(s.step.x, c.step, 1e-5f);
        }
        EXPECT_NEAR(s.last.x, c.last, 1e-5f);
    }
    // With no radius the stepped move makes its one move.
    CollisionMesh* m = load("room.x", walk_meshes::room());
    ASSERT_NE(m, nullptr);
    CollisionBody body;
    body.height = 2.0f;
    ASSERT_GE(dunvel::field::PlaceBody(m, &body, D3DXVECTOR3(2, 0, 2)), 0);
    // A null mesh stands for the current one, here the room just loaded, and the body goes from 2
    // to 5 on it.
    dunvel::field::MoveBodyStepped(nullptr, &body, D3DXVECTOR3(3, 0, 0));
    EXPECT_NEAR(body.position.x, 5.0f, 1e-4f);
}

TEST_F(Collision, BodyOffTheMeshStaysUnchanged) {
    CollisionMesh* m = load("square.x", walk_meshes::square());
    ASSERT_NE(m, nullptr);
    CollisionBody body;
    body.radius = 0.5f;
    body.height = 2.0f;
    body.position = D3DXVECTOR3(20, 0, 20);
    // Marker values: a failed move that touched the owner or reset the hit face would show up in
    // the byte comparison.
    body.owner[1] = 77;
    body.hitFace = 3;
    const CollisionBody before = body;
    EXPECT_EQ(dunvel::field::MoveBody(m, &body, D3DXVECTOR3(1, 0, 0)), -1);
    EXPECT_EQ(std::memcmp(&before, &body, sizeof body), 0);
    // A body on the square that walks off its edge keeps its place.
    ASSERT_GE(dunvel::field::PlaceBody(m, &body, D3DXVECTOR3(2, 0, 2)), 0);
    EXPECT_EQ(body.owner[1], 77u);
    body.flags = 1;  // in the air above nothing
    body.position = D3DXVECTOR3(2, 3, 2);
    EXPECT_GE(dunvel::field::MoveBody(m, &body, D3DXVECTOR3(0, -1, 0)), 0);
    EXPECT_NEAR(body.position.y, 2.0f, 1e-5f);
}

TEST_F(Collision, ReleaseCountsDownAndTheCurrentMeshPassesOn) {
    CollisionMesh* a = load("a.x", walk_meshes::square());
    CollisionMesh* b = load("b.x", walk_meshes::square());
    ASSERT_TRUE(a && b);
    EXPECT_EQ(dunvel::field::CurrentCollision(), b);
    // A mesh starts with one reference, so this makes two, and the first release leaves the mesh
    // alive and current.
    b->AddRef();
    b->Release();
    EXPECT_EQ(dunvel::field::CurrentCollision(), b);
    // With the last reference gone the mesh leaves the list, and the one loaded before it becomes
    // current again. Once both are released, TearDown finds nothing to delete.
    b->Release();
    EXPECT_EQ(dunvel::field::CurrentCollision(), a);
    a->Release();
    EXPECT_EQ(dunvel::field::CurrentCollision(), nullptr);
}

}  // namespace collision_test
