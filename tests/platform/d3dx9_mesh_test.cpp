/*
 * Exercises the D3DX mesh, skinning, animation, bounding-volume and ray calls on small inputs
 * whose results can be worked out by hand. The hierarchy tests load a two-bone text model through
 * a recording allocator: its log shows the order of creation, and its live count must be back at
 * zero after D3DXFrameDestroy or a failed load. Skinning is checked against hand-worked values
 * and, byte for byte, against a scalar reference. The animation tests advance a controller and
 * read the pose from the matrices it writes into. The tests share nothing but the constant model
 * text, so they can run in any order.
 */
#include "platform/d3dx9.h"

#include "xfile_fixture.h"
#include "xfwrite/xfile_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Records what the loader asks for and owns what it makes.
class RecordingAllocator final : public ID3DXAllocateHierarchy {
public:
    HRESULT CreateFrame(const char* name, D3DXFRAME** out) override {
        auto* f = new D3DXFRAME{};
        // Duplicated with strdup because DestroyFrame gives it back with std::free. A frame
        // without a name keeps a null pointer, which free accepts, and is logged as "frame -".
        f->Name = name ? strdup(name) : nullptr;
        log.push_back(std::string("frame ") + (name ? name : "-"));
        ++live;
        *out = f;
        return S_OK;
    }
    // Takes its own copy of the materials, texture names and adjacency, and its own reference to
    // the mesh and skin, so the container doesn't depend on how long the loader keeps its
    // arguments. DestroyMeshContainer undoes these one for one. Unlike a frame, a mesh must arrive
    // with a name.
    HRESULT CreateMeshContainer(const char* name, const D3DXMESHDATA* mesh, const D3DXMATERIAL* materials,
                                const D3DXEFFECTINSTANCE*, DWORD count, const DWORD* adjacency, ID3DXSkinInfo* skin,
                                D3DXMESHCONTAINER** out) override {
        auto* c = new D3DXMESHCONTAINER{};
        c->Name = strdup(name);
        c->MeshData = *mesh;
        mesh->pMesh->AddRef();
        c->NumMaterials = count;
        c->pMaterials = new D3DXMATERIAL[count];
        for (DWORD i = 0; i < count; ++i) {
            // The struct copy also copies the texture name pointer, so the next statement replaces
            // it with a duplicate this container owns and later frees.
            c->pMaterials[i] = materials[i];
            c->pMaterials[i].pTextureFilename =
                materials[i].pTextureFilename ? strdup(materials[i].pTextureFilename) : nullptr;
        }
        // Adjacency holds three entries for each face, one per edge, so a mesh of 3 faces needs 9
        // DWORDs.
        const DWORD faces = mesh->pMesh->GetNumFaces();
        c->pAdjacency = new DWORD[faces * 3];
        std::memcpy(c->pAdjacency, adjacency, faces * 3 * sizeof(DWORD));
        c->pSkinInfo = skin;
        // An unskinned mesh comes with a null skin; DestroyMeshContainer makes the same test
        // before its Release.
        if (skin) skin->AddRef();
        log.push_back(std::string("mesh ") + name);
        ++live;
        *out = c;
        return S_OK;
    }
    // Frees this one frame and doesn't follow its links; walking the children and siblings is left
    // to D3DXFrameDestroy.
    HRESULT DestroyFrame(D3DXFRAME* f) override {
        std::free(f->Name);
        delete f;
        --live;
        return S_OK;
    }
    HRESULT DestroyMeshContainer(D3DXMESHCONTAINER* c) override {
        std::free(c->Name);
        // The names must go before the array that holds their pointers, and the array before the
        // container that holds NumMaterials.
        for (DWORD i = 0; i < c->NumMaterials; ++i) std::free(c->pMaterials[i].pTextureFilename);
        delete[] c->pMaterials;
        delete[] c->pAdjacency;
        c->MeshData.pMesh->Release();
        if (c->pSkinInfo) c->pSkinInfo->Release();
        delete c;
        --live;
        return S_OK;
    }
    // One entry per object in order of creation, so a test can compare the whole sequence at once.
    std::vector<std::string> log;
    // Objects made and not yet destroyed, frames and containers together. Above zero at the end
    // means a leak, below zero something destroyed twice.
    int live = 0;
};

// Logs each data object the loader hands over as user data, with the place it was found and its
// type. The three callbacks all go through note() and return S_OK so that loading carries on.
class RecordingUserData final : public ID3DXLoadUserData {
public:
    HRESULT LoadTopLevelData(ID3DXFileData* d) override { return note("top", d); }
    HRESULT LoadFrameChildData(D3DXFRAME*, ID3DXFileData* d) override { return note("frame child", d); }
    // Reads the container's name, so the container must already have been built by the allocator
    // when its child data is reported.
    HRESULT LoadMeshChildData(D3DXMESHCONTAINER* c, ID3DXFileData* d) override {
        return note(std::string("mesh child of ") + c->Name, d);
    }
    std::vector<std::string> log;

private:
    // Writes just the first 32 bits of the type GUID, as eight hex digits padded with zeros; with
    // the terminator that takes 9 of the 16 chars. The GUID starts zeroed so that the log line
    // never depends on uninitialised memory.
    HRESULT note(const std::string& where, ID3DXFileData* d) {
        GUID t{};
        d->GetType(&t);
        char id[16];
        std::snprintf(id, sizeof id, "%08X", t.Data1);
        log.push_back(where + " " + id);
        return S_OK;
    }
};

// Stops at the terminator and leaves it out, so this suits text models only; a binary file may
// hold zero bytes and has to travel as a vector.
std::vector<uint8_t> bytes_of(const char* text) { return std::vector<uint8_t>(text, text + std::strlen(text)); }

// The binary form is made from the text and the compressed form from the binary, so all three
// describe one model and must pass the same checks. A failure names its encoding through
// SCOPED_TRACE.
TEST(MeshHierarchy, LoadsFramesMeshesMaterialsAndSkinInEveryEncoding) {
    const std::vector<uint8_t> bin = xfwrite::to_binary(kTwoBoneModel);
    const struct {
        const char* form;
        std::vector<uint8_t> file;
    } forms[] = {{"txt", bytes_of(kTwoBoneModel)}, {"bin", bin}, {"bzip", xfwrite::compress(bin)}};
    for (const auto& form : forms) {
        SCOPED_TRACE(form.form);
        // New recorders for each encoding, so the logs and the live count start empty.
        RecordingAllocator alloc;
        RecordingUserData user;
        D3DXFRAME* root = nullptr;
        ASSERT_EQ(D3DXLoadMeshHierarchyFromXInMemory(form.file.data(), static_cast<DWORD>(form.file.size()),
                                                     D3DXMESH_SYSTEMMEM, nullptr, &alloc, &user, &root, nullptr),
                  S_OK);
        // The mesh is created last although it hangs on the root frame, so the order of this log
        // differs from a plain walk down the tree.
        EXPECT_EQ(alloc.log, (std::vector<std::string>{"frame Root", "frame Bone1", "frame Bone2", "mesh Body"}));
        EXPECT_EQ(user.log, (std::vector<std::string>{"top DC2BED6E", "top 46787183", "mesh child of Body DC475F64"}));
        ASSERT_NE(root, nullptr);
        EXPECT_STREQ(root->Name, "Root");
        // The lookup goes by exact name: "Bone2" is found below Bone1, while "bone2" in lower case
        // finds nothing.
        D3DXFRAME* bone1 = D3DXFrameFind(root, "Bone1");
        ASSERT_NE(bone1, nullptr);
        // Row 3 of a D3DX matrix holds the translation, so m[3][1] is the frame's y offset from
        // its parent.
        EXPECT_EQ(bone1->TransformationMatrix.m[3][1], 1.0f);
        EXPECT_EQ(D3DXFrameFind(root, "Bone2"), bone1->pFrameFirstChild);
        EXPECT_EQ(D3DXFrameFind(root, "bone2"), nullptr);

        D3DXMESHCONTAINER* c = root->pMeshContainer;
        ASSERT_NE(c, nullptr);
        ID3DXMesh* mesh = c->MeshData.pMesh;
        // A quad and a triangle: three triangles over the five corners, which
        // share their one normal.
        EXPECT_EQ(mesh->GetNumFaces(), 3u);
        EXPECT_EQ(mesh->GetNumVertices(), 5u);
        EXPECT_EQ(mesh->GetFVF(), D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
        // 12 bytes of position, 12 of normal and 8 of texture coordinates.
        EXPECT_EQ(mesh->GetNumBytesPerVertex(), 32u);
        DWORD n = 0;
        // With a null table the call only reports the number of ranges. Asserting 2 here keeps the
        // second call within the two-element array.
        mesh->GetAttributeTable(nullptr, &n);
        ASSERT_EQ(n, 2u);
        D3DXATTRIBUTERANGE table[2];
        mesh->GetAttributeTable(table, &n);
        // Faces are grouped by attribute: the quad's two triangles fill faces 0 and 1, and the
        // single triangle is face 2. It uses vertices 2 to 4, hence start 2 and count 3.
        EXPECT_EQ(table[0].FaceStart, 0u);
        EXPECT_EQ(table[0].FaceCount, 2u);
        EXPECT_EQ(table[1].AttribId, 1u);
        EXPECT_EQ(table[1].FaceStart, 2u);
        EXPECT_EQ(table[1].VertexStart, 2u);
        EXPECT_EQ(table[1].VertexCount, 3u);
        // The quad's halves meet along the diagonal 0-2.
        EXPECT_EQ(c->pAdjacency[2], 1u);
        ASSERT_EQ(c->NumMaterials, 2u);
        // A # starts a comment in the text format except within a string, so both names must
        // arrive whole, even the one that begins with it.
        EXPECT_STREQ(c->pMaterials[0].pTextureFilename, "body#skin.png");
        EXPECT_STREQ(c->pMaterials[1].pTextureFilename, "#face.png");
        EXPECT_EQ(c->pMaterials[0].MatD3D.Power, 8.0f);
        EXPECT_EQ(c->pMaterials[1].MatD3D.Diffuse.r, 0.5f);

        ID3DXSkinInfo* skin = c->pSkinInfo;
        ASSERT_NE(skin, nullptr);
        ASSERT_EQ(skin->GetNumBones(), 2u);
        EXPECT_STREQ(skin->GetBoneName(1), "Bone2");
        // The offset matrix carries mesh space into the bone's own space, which is why the y
        // translation is negative.
        EXPECT_EQ(skin->GetBoneOffsetMatrix(1)->m[3][1], -2.0f);
        EXPECT_EQ(skin->GetNumBoneInfluences(0), 3u);

        // Must be given the allocator that built the tree, as only that one knows how each part
        // was allocated.
        D3DXFrameDestroy(root, &alloc);
        EXPECT_EQ(alloc.live, 0);
    }
}

TEST(MeshHierarchy, SkinningMovesPositionsAndNormalsByTheWeightedBones) {
    RecordingAllocator alloc;
    D3DXFRAME* root = nullptr;
    // The model is an array, so sizeof counts the terminator as well; minus 1 leaves just the
    // text.
    ASSERT_EQ(D3DXLoadMeshHierarchyFromXInMemory(kTwoBoneModel, sizeof kTwoBoneModel - 1, D3DXMESH_SYSTEMMEM,
                                                 nullptr, &alloc, nullptr, &root, nullptr),
              S_OK);
    D3DXMESHCONTAINER* c = root->pMeshContainer;
    ID3DXMesh* mesh = c->MeshData.pMesh;
    D3DXMATRIX bones[2];
    D3DXMatrixTranslation(&bones[0], 1, 0, 0);
    D3DXMatrixRotationY(&bones[1], D3DX_PI);  // turns the normal (0, 0, -1) to (0, 0, 1)
    void* src = nullptr;
    mesh->LockVertexBuffer(0, &src);
    // Five vertices of eight floats, the same 32-byte layout as the mesh: position at 0, normal at
    // 3, texture coordinates at 6.
    std::vector<float> out(5 * 8);
    // With no second matrix array the normals follow the same bones as the positions. The matrices
    // are used as given: if the skin applied its own offset matrices, the y of -2 in Bone2's would
    // show up in v[17].
    ASSERT_EQ(c->pSkinInfo->UpdateSkinnedMesh(bones, nullptr, src, out.data()), S_OK);
    mesh->UnlockVertexBuffer();
    const float* v = out.data();
    // Vertex 0 (-1, 0, 0) follows bone 1 alone; vertex 2 (1, 2, 0) half each.
    EXPECT_NEAR(v[0], 0.0f, 1e-5f);
    // Vertex 2 starts at float 2 * 8 = 16. The first bone moves its x from 1 to 2 and the second
    // turns it to -1, so the halves add up to 0.5. Its y of 2 is changed by neither bone.
    EXPECT_NEAR(v[16], 0.5f * 2.0f + 0.5f * -1.0f, 1e-5f);
    EXPECT_NEAR(v[17], 2.0f, 1e-5f);
    // Float 5 of a vertex is the normal's z, here turned from -1 to 1 by the half turn about y.
    EXPECT_NEAR(v[4 * 8 + 5], 1.0f, 1e-5f);  // vertex 4's normal, bone 2 only
    EXPECT_EQ(v[4 * 8 + 6], 0.5f);           // texture coordinates copied
    // A clone to positions only keeps them.
    ID3DXMesh* clone = nullptr;
    ASSERT_EQ(mesh->CloneMeshFVF(D3DXMESH_SYSTEMMEM, D3DFVF_XYZ, nullptr, &clone), S_OK);
    void* p = nullptr;
    clone->LockVertexBuffer(0, &p);
    // The clone has three floats per vertex instead of eight, so vertex 2's y is now at 3 * 2 + 1
    // = 7.
    EXPECT_EQ(static_cast<float*>(p)[3 * 2 + 1], 2.0f);
    clone->UnlockVertexBuffer();
    // Dropping vertex elements leaves the faces alone, so the two attribute ranges must survive
    // the cloning.
    DWORD n = 0;
    clone->GetAttributeTable(nullptr, &n);
    EXPECT_EQ(n, 2u);
    clone->Release();
    D3DXFrameDestroy(root, &alloc);
    EXPECT_EQ(alloc.live, 0);
}

TEST(MeshHierarchy, SkinningBlendsAffineAndProjectiveBonesAlikeInPlaceOrNot) {
    // Vertex 0 has no bone, vertex 1 follows bone 0 alone, vertex 2 both at
    // half weight; bone 0 moves by (1, 0, 0), bone 1 as the case says.
    struct Case {
        D3DXMATRIX bone1;
        float x2;  // vertex 2's x
    };
    D3DXMATRIX doubled, projective;
    D3DXMatrixScaling(&doubled, 2, 2, 2);
    D3DXMatrixIdentity(&projective);
    projective._14 = 1;  // w = x + 1: (4, 0, 0) becomes (0.8, 0, 0)
    // The scaled case gives 6.5 and the projective one 2.9. Each bone's result is divided by its
    // own w before weighting: adding the weighted matrices first would give x 4.5 and w 3, thus
    // 1.5 instead of 2.9.
    const Case cases[] = {{doubled, 0.5f * 5 + 0.5f * 8}, {projective, 0.5f * 5 + 0.5f * 0.8f}};
    for (const Case& c : cases) {
        for (bool in_place : {false, true}) {
            ID3DXSkinInfo* skin = nullptr;
            ASSERT_EQ(D3DXCreateSkinInfoFVF(3, D3DFVF_XYZ, 2, &skin), S_OK);
            // Influences are given per bone as vertex numbers with matching weights. Vertex 2 is
            // in both lists at 0.5, and vertex 0 is in neither.
            const DWORD v0[] = {1, 2}, v1[] = {2};
            const float w0[] = {1.0f, 0.5f}, w1[] = {0.5f};
            ASSERT_EQ(skin->SetBoneInfluence(0, 2, v0, w0), S_OK);
            ASSERT_EQ(skin->SetBoneInfluence(1, 1, v1, w1), S_OK);
            D3DXMATRIX bones[2];
            D3DXMatrixTranslation(&bones[0], 1, 0, 0);
            bones[1] = c.bone1;
            // Three packed positions of 12 bytes each, the stride that D3DFVF_XYZ gives the skin.
            std::vector<float> source = {1, 2, 3, 2, 0, 0, 4, 0, 0};
            // Filled with -1 so that a vertex left unwritten shows up. Vertex 0 has no bone, yet
            // it must still be copied to a separate destination.
            std::vector<float> out(9, -1.0f);
            // In place, source and destination are the same memory, so a vertex must be read in
            // full before its result is stored.
            float* dest = in_place ? source.data() : out.data();
            ASSERT_EQ(skin->UpdateSkinnedMesh(bones, nullptr, source.data(), dest), S_OK);
            const std::vector<float> expected = {1, 2, 3, 3, 0, 0, c.x2, 0, 0};
            for (size_t i = 0; i < expected.size(); ++i)
                EXPECT_NEAR(dest[i], expected[i], 1e-5f) << i << (in_place ? " in place" : "");
            skin->Release();
        }
    }
}

// The head puts two good frames before each bad mesh, so the failure comes when there is already
// something to undo. The loader must destroy it through the allocator and leave the root null.
TEST(MeshHierarchy, BadMeshDataFailsAndFreesWhatWasMade) {
    const std::string head = "xof 0303txt 0032\nFrame A { Frame B { } }\n";
    // With three vertices the valid indices are 0 to 2, so 3 is out of range. The second mesh
    // declares one material but its face asks for number 4. The third gives two texture
    // coordinates for three vertices.
    const char* const bad[] = {
        "Frame C { Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0, 1, 3;; } }",                        // index
        "Frame C { Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0, 1, 2;; MeshMaterialList { 1; 1; 4;; } } }",  // material
        "Frame C { Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0, 1, 2;; MeshTextureCoords { 2; 0;0;, 1;1;; } } }",
    };
    for (const char* tail : bad) {
        SCOPED_TRACE(tail);
        const std::string text = head + tail;
        RecordingAllocator alloc;
        D3DXFRAME* root = nullptr;
        EXPECT_EQ(D3DXLoadMeshHierarchyFromXInMemory(text.data(), static_cast<DWORD>(text.size()), 0, nullptr, &alloc,
                                                     nullptr, &root, nullptr),
                  D3DXFERR_BADVALUE);
        EXPECT_EQ(root, nullptr);
        EXPECT_EQ(alloc.live, 0);
    }
}

// Each FVF is turned into a declaration, measured, and turned back, and must come out as the same
// bits.
TEST(VertexDeclarations, FvfAndDeclarationsConvertBothWays) {
    const DWORD fvfs[] = {D3DFVF_XYZ, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1,
                          D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | 0x200, D3DFVF_XYZRHW | D3DFVF_DIFFUSE};
    // In step with the list above: for instance 32 is 12 + 12 + 8, and 20 is a 16-byte transformed
    // position plus a 4-byte colour.
    const UINT sizes[] = {12, 32, 36, 20};
    for (size_t i = 0; i < std::size(fvfs); ++i) {
        // MAX_FVF_DECL_SIZE leaves room for the longest declaration an FVF can produce, end marker
        // included.
        D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
        ASSERT_EQ(D3DXDeclaratorFromFVF(fvfs[i], decl), S_OK);
        EXPECT_EQ(D3DXGetDeclVertexSize(decl, 0), sizes[i]);
        DWORD back = 0;
        EXPECT_EQ(D3DXFVFFromDeclarator(decl, &back), S_OK);
        EXPECT_EQ(back, fvfs[i]);
    }
    // The position ends at byte 12 but the normal starts at 16. An FVF implies packed elements and
    // can't express the 4 unused bytes, so the conversion must fail, while the size is still known
    // as 16 + 12 = 28.
    const D3DVERTEXELEMENT9 gap[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                     {0, 16, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
                                     D3DDECL_END()};
    DWORD fvf = 0;
    EXPECT_EQ(D3DXFVFFromDeclarator(gap, &fvf), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXGetDeclVertexSize(gap, 0), 28u);
}

}  // namespace

namespace {

// Keeps the track and data pointer of each callback in order of arrival. The pointers serve as
// identities to compare and are not followed.
class Recorder final : public ID3DXAnimationCallbackHandler {
public:
    HRESULT HandleCallback(UINT track, void* data) override {
        calls.emplace_back(track, data);
        return S_OK;
    }
    std::vector<std::pair<UINT, void*>> calls;
};

// Runs as one sequence on one controller: pose from the loaded set, swap in a compressed copy with
// callback keys, key the track's weight and enable state, then clone. Each part starts from the
// time and track state the previous one left, so the steps can't be reordered freely.
TEST(AnimationController, LoadedSetsMoveTheirFramesAndCallbackKeysFireInOrder) {
    RecordingAllocator alloc;
    D3DXFRAME* root = nullptr;
    ID3DXAnimationController* c = nullptr;
    ASSERT_EQ(D3DXLoadMeshHierarchyFromXInMemory(kTwoBoneModel, sizeof kTwoBoneModel - 1, D3DXMESH_SYSTEMMEM,
                                                 nullptr, &alloc, nullptr, &root, &c),
              S_OK);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->GetNumAnimationSets(), 2u);
    ID3DXAnimationSet* walk = nullptr;
    // The set comes with a reference for the caller, released at the end of the test; the same
    // goes for the lookup by name.
    ASSERT_EQ(c->GetAnimationSet(0, &walk), S_OK);
    EXPECT_STREQ(walk->GetName(), "Walk");
    EXPECT_DOUBLE_EQ(walk->GetPeriod(), 1.0);  // 4800 ticks at 4800 a second
    ID3DXAnimationSet* idle = nullptr;
    ASSERT_EQ(c->GetAnimationSetByName("Idle", &idle), S_OK);
    EXPECT_DOUBLE_EQ(idle->GetPeriod(), 0.5);

    // Half way: a quarter turn about z slerped to 45 degrees, y lerped to 1.5.
    ASSERT_EQ(c->AdvanceTime(0.5, nullptr), S_OK);
    D3DXFRAME* bone1 = D3DXFrameFind(root, "Bone1");
    // The cosine of 45 degrees is the square root of one half.
    EXPECT_NEAR(bone1->TransformationMatrix.m[0][0], std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(bone1->TransformationMatrix.m[3][1], 1.5f, 1e-5f);

    // Lossless compression with callback keys, the last 1/30 s before the end.
    ID3DXKeyframedAnimationSet* keyed = nullptr;
    // Compress belongs to the keyframed interface, so the set is asked for it. This gives one more
    // reference to the object, released apart from walk.
    ASSERT_EQ(walk->QueryInterface(IID_ID3DXKeyframedAnimationSet, reinterpret_cast<void**>(&keyed)), S_OK);
    ID3DXBuffer* data = nullptr;
    ASSERT_EQ(keyed->Compress(0, 0, nullptr, &data), S_OK);
    int marks[2];
    // The keys are listed out of time order on purpose, as they must fire by time. At 4800 ticks a
    // second, 160 ticks are 1/30 s, and a null pointer is valid data for a key.
    const D3DXKEY_CALLBACK keys[] = {{2400, &marks[1]}, {0, &marks[0]}, {4800 - 160, nullptr}};
    ID3DXCompressedAnimationSet* packed = nullptr;
    ASSERT_EQ(D3DXCreateCompressedAnimationSet("Walk", 4800, D3DXPLAY_LOOP, data, 3, keys, &packed), S_OK);
    EXPECT_DOUBLE_EQ(packed->GetPeriod(), 1.0);
    EXPECT_EQ(packed->GetNumCallbackKeys(), 3u);
    // The compressed set takes the place of the original under the same name. The test still holds
    // its own references to walk, so unregistering doesn't end its life here.
    ASSERT_EQ(c->UnregisterAnimationSet(walk), S_OK);
    ASSERT_EQ(c->RegisterAnimationSet(packed), S_OK);
    c->SetTrackAnimationSet(1, packed);
    // Track 0 is switched off so that the compressed set on track 1 alone decides the pose,
    // starting from position 0.
    c->SetTrackEnable(0, FALSE);
    c->SetTrackEnable(1, TRUE);
    c->SetTrackPosition(1, 0);
    Recorder r;
    for (int step = 0; step < 45; ++step) c->AdvanceTime(1.0 / 30, &r);  // one and a half periods
    // In 1.5 s the keys fall at 0, 0.5 and about 0.967 s, then again at 1.0 and 1.5 s, which makes
    // five calls. The first lies at the very start of the first step and the last at the very end
    // of the final one, so both ends must be covered without any key firing twice.
    const std::vector<std::pair<UINT, void*>> want{
        {1, &marks[0]}, {1, &marks[1]}, {1, nullptr}, {1, &marks[0]}, {1, &marks[1]}};
    EXPECT_EQ(r.calls, want);
    // The compressed set poses like the keyframed one.
    EXPECT_NEAR(bone1->TransformationMatrix.m[3][1], 1.5f, 1e-4f);

    // A weight keyed down over a second is half way after half a second.
    const double now = c->GetTime();
    // A nonzero handle means that the event was accepted. The weight goes in a straight line from
    // 1 to 0 over one second, so 0.5 s later it is 0.5.
    EXPECT_NE(c->KeyTrackWeight(1, 0.0f, now, 1.0, D3DXTRANSITION_LINEAR), 0u);
    c->AdvanceTime(0.5, nullptr);
    D3DXTRACK_DESC desc{};
    c->GetTrackDesc(1, &desc);
    EXPECT_NEAR(desc.Weight, 0.5f, 1e-5f);
    // The event lies 0.1 s ahead and the next advance covers 0.2 s, so it must take effect within
    // that step.
    EXPECT_NE(c->KeyTrackEnable(1, FALSE, c->GetTime() + 0.1), 0u);
    c->AdvanceTime(0.2, nullptr);
    c->GetTrackDesc(1, &desc);
    EXPECT_FALSE(desc.Enable);

    ID3DXAnimationController* copy = nullptr;
    // The arguments are the copy's limits: outputs, sets, tracks and events. Two sets are
    // registered at this point, so a limit of 2 is just enough to carry them over.
    ASSERT_EQ(c->CloneAnimationController(c->GetMaxNumAnimationOutputs(), 2, 2, 30, &copy), S_OK);
    EXPECT_EQ(copy->GetNumAnimationSets(), 2u);
    copy->Release();
    packed->Release();
    data->Release();
    keyed->Release();
    idle->Release();
    walk->Release();
    // The controller writes into the frames' matrices, so it goes before the frames do.
    c->Release();
    D3DXFrameDestroy(root, &alloc);
}

}  // namespace

// The centre is the mean of the points and the radius reaches the farthest one; this is not the
// smallest enclosing sphere in general.
TEST(ComputeBoundingSphere, MeanCentreAndFarthestPoint) {
    // Positions 16 bytes apart, each followed by a 99 that would spoil the result if the stride
    // were ignored.
    const float points[] = {2.5f, 0, 2.5f, 99, 5.5f, 0, 3.5f, 99, 4, 0, 3, 99};
    const auto* first = reinterpret_cast<const D3DXVECTOR3*>(points);
    D3DXVECTOR3 centre;
    FLOAT radius = 0;
    // The mean of (2.5, 0, 2.5) and (5.5, 0, 3.5) is (4, 0, 3). Either point is 1.5 away in x and
    // 0.5 in z, so the squared radius is 2.25 + 0.25 = 2.5.
    ASSERT_EQ(D3DXComputeBoundingSphere(first, 2, 16, &centre, &radius), S_OK);
    EXPECT_EQ(centre, D3DXVECTOR3(4, 0, 3));
    EXPECT_FLOAT_EQ(radius, std::sqrt(2.5f));
    ASSERT_EQ(D3DXComputeBoundingSphere(first + 0, 1, 16, &centre, &radius), S_OK);
    EXPECT_EQ(centre, D3DXVECTOR3(2.5f, 0, 2.5f));
    EXPECT_EQ(radius, 0.0f);

    const D3DXVECTOR3 untouched(7, 7, 7);
    centre = untouched;
    // No points, a stride shorter than the 12 bytes of a position, and a null pointer are each
    // refused.
    EXPECT_EQ(D3DXComputeBoundingSphere(first, 0, 16, &centre, &radius), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXComputeBoundingSphere(first, 2, 8, &centre, &radius), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXComputeBoundingSphere(nullptr, 2, 16, &centre, &radius), D3DERR_INVALIDCALL);
    // The sum 6e38 is beyond the range of a float, but the mean 3e38 is not, so adding up in plain
    // floats would wrongly fail here.
    const float huge[] = {3e38f, 0, 0, 3e38f, 0, 0};
    EXPECT_EQ(D3DXComputeBoundingSphere(reinterpret_cast<const D3DXVECTOR3*>(huge), 2, 12, &centre, &radius), S_OK)
        << "a finite mean";
    const float nan_point[] = {NAN, 0, 0};
    // Set again because the call before succeeded and wrote a centre. A failing call must leave
    // the output as it was.
    centre = untouched;
    EXPECT_EQ(D3DXComputeBoundingSphere(reinterpret_cast<const D3DXVECTOR3*>(nan_point), 1, 12, &centre, &radius),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(centre, untouched);
}

TEST(ComputeBoundingBox, ReadsPositionsAtTheStride) {
    // Positions with a float of something else between them.
    const float points[] = {1, -2, 3, 99, -4, 5, 0.5f, -99, 2, 2, -6, 99};
    D3DXVECTOR3 min, max;
    ASSERT_EQ(D3DXComputeBoundingBox(reinterpret_cast<const D3DXVECTOR3*>(points), 3, 16, &min, &max), S_OK);
    // Taken per axis from (1, -2, 3), (-4, 5, 0.5) and (2, 2, -6), so the corners need not be
    // points of the input. The 99 and -99 between them would show up in either corner if read as
    // positions.
    EXPECT_EQ(min, D3DXVECTOR3(-4, -2, -6));
    EXPECT_EQ(max, D3DXVECTOR3(2, 5, 3));
    ASSERT_EQ(D3DXComputeBoundingBox(reinterpret_cast<const D3DXVECTOR3*>(points), 1, 16, &min, &max), S_OK);
    EXPECT_EQ(min, D3DXVECTOR3(1, -2, 3));
    EXPECT_EQ(max, min);

    const D3DXVECTOR3 untouched(7, 7, 7);
    // Set once and compared after all four failing calls, so none of them may write, not even to
    // max when only min is null.
    min = max = untouched;
    const auto* first = reinterpret_cast<const D3DXVECTOR3*>(points);
    EXPECT_EQ(D3DXComputeBoundingBox(first, 0, 16, &min, &max), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXComputeBoundingBox(first, 3, 8, &min, &max), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXComputeBoundingBox(nullptr, 3, 16, &min, &max), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXComputeBoundingBox(first, 3, 16, nullptr, &max), D3DERR_INVALIDCALL);
    EXPECT_EQ(min, untouched);
    EXPECT_EQ(max, untouched);
}

TEST(ComputeNormals, AveragesTheFaceNormalsAtEachVertex) {
    // Two triangles folded along the edge (0,0,0)-(0,0,1): one flat on the
    // floor, one standing up; the shared vertices get the mean of both.
    struct vertex_t {
        // Six packed floats in the order of the mesh's FVF, position then normal, so whole arrays
        // can be copied to and from the vertex buffer.
        float x, y, z, nx, ny, nz;
    };
    ID3DXMesh* mesh = nullptr;
    ASSERT_EQ(D3DXCreateMeshFVF(2, 4, D3DXMESH_SYSTEMMEM, D3DFVF_XYZ | D3DFVF_NORMAL, nullptr, &mesh), S_OK);
    const vertex_t vertices[] = {{0, 0, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 0}, {1, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0}};
    // The winding decides the sign of the normals: 0, 1, 2 gives (0, 1, 0) for the floor triangle
    // and 0, 3, 1 gives (1, 0, 0) for the standing one. Vertices 0 and 1 are in both.
    const WORD indices[] = {0, 1, 2, 0, 3, 1};
    void* data = nullptr;
    ASSERT_EQ(mesh->LockVertexBuffer(0, &data), S_OK);
    std::memcpy(data, vertices, sizeof vertices);
    mesh->UnlockVertexBuffer();
    ASSERT_EQ(mesh->LockIndexBuffer(0, &data), S_OK);
    std::memcpy(data, indices, sizeof indices);
    mesh->UnlockIndexBuffer();
    ASSERT_EQ(D3DXComputeNormals(mesh, nullptr), S_OK);
    ASSERT_EQ(mesh->LockVertexBuffer(D3DLOCK_READONLY, &data), S_OK);
    vertex_t out[4];
    std::memcpy(out, data, sizeof out);
    mesh->UnlockVertexBuffer();
    // The sum of the two face normals is (1, 1, 0), and at unit length each part is the square
    // root of one half.
    const float h = std::sqrt(0.5f);
    EXPECT_NEAR(out[2].ny, 1.0f, 1e-5f);   // only on the floor triangle
    EXPECT_NEAR(out[3].nx, 1.0f, 1e-5f);  // only on the standing one
    EXPECT_NEAR(out[0].nx, h, 1e-5f);
    EXPECT_NEAR(out[0].ny, h, 1e-5f);
    // Tangents need tangent and binormal elements, which no FVF has.
    EXPECT_EQ(D3DXComputeTangent(mesh, 0, 0, 0, TRUE, nullptr), E_FAIL);
    mesh->Release();
}

// Two unit triangles in the floor (y 0) side by side along x, attributes 0
// and 1; rays from above, as the see-through test of the field casts them.
TEST(RayTests, SubsetsAndBoxesMeetRaysOnlyAhead) {
    ID3DXMesh* mesh = nullptr;
    ASSERT_EQ(D3DXCreateMeshFVF(2, 6, D3DXMESH_SYSTEMMEM, D3DFVF_XYZ, nullptr, &mesh), S_OK);
    const float vertices[] = {0, 0, 0, 0, 0, 1, 1, 0, 0, 2, 0, 0, 2, 0, 1, 3, 0, 0};
    const WORD indices[] = {0, 1, 2, 3, 4, 5};
    void* data = nullptr;
    ASSERT_EQ(mesh->LockVertexBuffer(0, &data), S_OK);
    std::memcpy(data, vertices, sizeof vertices);
    mesh->UnlockVertexBuffer();
    ASSERT_EQ(mesh->LockIndexBuffer(0, &data), S_OK);
    std::memcpy(data, indices, sizeof indices);
    mesh->UnlockIndexBuffer();
    DWORD* attributes = nullptr;
    // One DWORD per face, which puts each triangle in a subset of its own.
    ASSERT_EQ(mesh->LockAttributeBuffer(0, &attributes), S_OK);
    attributes[0] = 0;
    attributes[1] = 1;
    mesh->UnlockAttributeBuffer();

    // The distance counts lengths of the direction vector, which need not be a unit vector: from
    // height 4 with a direction of -2 the floor is 2 away, and with -1 it is 4.
    struct Case {
        DWORD attribute;
        D3DXVECTOR3 origin, direction;
        bool hit;
        float distance;
    } cases[] = {
        {0, {0.25f, 4, 0.25f}, {0, -2, 0}, true, 2.0f},     // in lengths of the direction
        {1, {0.25f, 4, 0.25f}, {0, -2, 0}, false, 0.0f},    // the other subset's triangle
        {1, {2.25f, 4, 0.25f}, {0, -1, 0}, true, 4.0f},
        {0, {0.25f, 4, 0.25f}, {0, 1, 0}, false, 0.0f},     // behind the origin
        {0, {0.25f, -1, 0.25f}, {0, 1, 0}, true, 1.0f},     // from below: either side counts
        {0, {0.9f, 4, 0.9f}, {0, -1, 0}, false, 0.0f},      // beside the triangle, inside its box
    };
    for (const Case& c : cases) {
        // Preset to values that are wrong for a miss, so an output the call forgets to write fails
        // the checks below.
        BOOL hit = TRUE;
        DWORD face = 99, count = 99;
        float u = -1, v = -1, distance = -1;
        ASSERT_EQ(D3DXIntersectSubset(mesh, c.attribute, &c.origin, &c.direction, &hit, &face, &u, &v, &distance,
                                      nullptr, &count),
                  S_OK);
        EXPECT_EQ(hit != FALSE, c.hit) << c.origin.x << " " << c.attribute;
        EXPECT_EQ(count, c.hit ? 1u : 0u);
        if (c.hit) {
            // Face 0 has attribute 0 and face 1 attribute 1, so the two numbers can be compared
            // directly. The face counts within the whole mesh and not within its subset.
            EXPECT_EQ(face, c.attribute);
            EXPECT_FLOAT_EQ(distance, c.distance);
        }
    }
    ID3DXBuffer* all = nullptr;
    BOOL hit = FALSE;
    const D3DXVECTOR3 o(0, 1, 0), d(0, -1, 0);
    // Asking for the buffer of all hits is expected to be refused with an error.
    EXPECT_EQ(D3DXIntersectSubset(mesh, 0, &o, &d, &hit, nullptr, nullptr, nullptr, nullptr, &all, nullptr),
              D3DERR_INVALIDCALL);
    mesh->Release();

    const D3DXVECTOR3 lo(-1, -1, -1), hi(1, 1, 1);
    // In turn: straight at the box, away from it, from inside it, diagonally through it, along a
    // line outside it, and past it at x 2. An origin inside counts as a hit.
    struct Probe {
        D3DXVECTOR3 origin, direction;
        bool hit;
    } probes[] = {
        {{0, 5, 0}, {0, -1, 0}, true},   {{0, 5, 0}, {0, 1, 0}, false},  {{0, 0, 0}, {1, 0, 0}, true},
        {{5, 5, 0}, {-1, -1, 0}, true},  {{5, 0, 0}, {0, 0, 1}, false},  {{2, 5, 0}, {0, -1, 0}, false},
    };
    for (const Probe& p : probes) {
        EXPECT_EQ(D3DXBoxBoundProbe(&lo, &hi, &p.origin, &p.direction) != FALSE, p.hit)
            << p.origin.x << "," << p.origin.y << " towards " << p.direction.x << "," << p.direction.y;
    }
}

namespace {

// The skinned vertex worked one float at a time: each vertex's bone matrices
// weighted and summed in ascending bone order, the position carried by the
// sum, the normal by the sum of the normal matrices (the same bones' when
// none are given) and made unit length. Skinning must match it bit for bit,
// as the pictures drawn from skinned meshes depend on every rounding.
struct SkinCase {
    const char* name;
    std::vector<D3DVERTEXELEMENT9> layout;
    int pos, nrm;  // offsets; nrm -1 for none
    UINT stride;
};

// Starts from a copy of the source, so elements other than position and normal, and vertices
// without a bone, keep their bytes. Only the first three matrix columns are used, which holds for
// affine bones alone.
std::vector<uint8_t> reference_skin(const SkinCase& c, const std::vector<std::vector<std::pair<DWORD, float>>>& by_vertex,
                                    const std::vector<D3DXMATRIX>& bones, const std::vector<D3DXMATRIX>* normal_bones,
                                    const std::vector<uint8_t>& source) {
    std::vector<uint8_t> out = source;
    // The order of the additions is part of the result, since float addition isn't associative.
    // The influences must therefore come in ascending bone order.
    auto blend = [&](const std::vector<D3DXMATRIX>& m, const std::vector<std::pair<DWORD, float>>& inf, float s[4][3]) {
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 3; ++k) s[r][k] = 0;
        for (const auto& [bone, w] : inf)
            for (int r = 0; r < 4; ++r)
                for (int k = 0; k < 3; ++k) s[r][k] += m[bone].m[r][k] * w;
    };
    for (size_t v = 0; v < by_vertex.size(); ++v) {
        // Such a vertex keeps its normal as it is too, without being brought to unit length.
        if (by_vertex[v].empty()) continue;
        uint8_t* at = out.data() + v * c.stride;
        float s[4][3], p[3], q[3];
        std::memcpy(p, at + c.pos, 12);
        blend(bones, by_vertex[v], s);
        float moved[3];
        for (int k = 0; k < 3; ++k) moved[k] = p[0] * s[0][k] + p[1] * s[1][k] + p[2] * s[2][k] + s[3][k];
        std::memcpy(at + c.pos, moved, 12);
        if (c.nrm < 0) continue;
        // Reusing s is fine because the position has already been written. Without separate normal
        // matrices the blend from the position step serves for the normal.
        if (normal_bones) blend(*normal_bones, by_vertex[v], s);
        std::memcpy(q, at + c.nrm, 12);
        float n[3];
        for (int k = 0; k < 3; ++k) n[k] = q[0] * s[0][k] + q[1] * s[1][k] + q[2] * s[2][k];
        const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // A normal that blends to zero stays zero instead of becoming NaN through a division by
        // zero.
        if (len > 0)
            for (float& x : n) x /= len;
        std::memcpy(at + c.nrm, n, 12);
    }
    return out;
}

}  // namespace

// Compares the skin with the reference over three vertex layouts, shared or separate influence
// sets, with and without normal matrices, in place or apart, and on a first and a repeated call.
TEST(MeshHierarchy, SkinningMatchesTheBoneByBoneSumBitForBit) {
    const D3DVERTEXELEMENT9 end = D3DDECL_END();
    const SkinCase cases[] = {
        {"positions only", {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, end}, 0, -1, 12},
        {"position, normal, colour, texture",
         {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
          {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
          {0, 24, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
          {0, 28, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
          end},
         0, 12, 36},
        {"normal first, position between texture and tangent",
         {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
          {0, 12, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
          {0, 20, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
          {0, 32, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_TANGENT, 0},
          end},
         20, 0, 44},
    };
    constexpr DWORD kVertices = 200, kBones = 7;
    // A fixed seed gives the same data on each run, so a mismatch can be reproduced. Adding or
    // moving a call to next() changes all the values after it.
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so the lowest eight are
        // dropped.
        return seed >> 8;
    };
    auto real = [&](float lo, float hi) { return lo + (hi - lo) * static_cast<float>(next() & 0xFFFF) / 65535.0f; };
    auto affine = [&] {
        D3DXMATRIX m;
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 3; ++k) m.m[r][k] = real(-2, 2);
        // The last column stays 0, 0, 0, 1, which makes the matrix affine as the reference
        // requires.
        m._14 = m._24 = m._34 = 0;
        m._44 = 1;
        return m;
    };
    // Few influence sets shared by many vertices, or each vertex its own.
    for (bool shared : {true, false}) {
        std::vector<std::vector<std::pair<DWORD, float>>> sets;
        for (int s = 0; s < (shared ? 5 : static_cast<int>(kVertices)); ++s) {
            std::vector<std::pair<DWORD, float>> set;
            // Each bone is taken about one time in three, so a set may be empty. Going upwards
            // through b gives the ascending order the reference depends on, and the weights need
            // not add up to 1.
            for (DWORD b = 0; b < kBones; ++b)
                if (next() % 3 == 0) set.emplace_back(b, real(0.05f, 1.0f));
            sets.push_back(set);
        }
        std::vector<std::vector<std::pair<DWORD, float>>> by_vertex(kVertices);
        // Vertices 3, 20, 37 and so on get no bone, so untouched vertices are scattered among the
        // skinned ones.
        for (DWORD v = 0; v < kVertices; ++v)
            if (v % 17 != 3) by_vertex[v] = sets[shared ? next() % sets.size() : v];
        std::vector<D3DXMATRIX> bones, normal_bones;
        for (DWORD b = 0; b < kBones; ++b) bones.push_back(affine()), normal_bones.push_back(affine());
        for (const SkinCase& c : cases) {
            ID3DXSkinInfo* skin = nullptr;
            ASSERT_EQ(D3DXCreateSkinInfoFVF(kVertices, D3DFVF_XYZ, kBones, &skin), S_OK);
            // Replaces the positions-only layout from the creation call with that of the case,
            // including its offsets and stride.
            ASSERT_EQ(skin->SetDeclaration(c.layout.data()), S_OK);
            for (DWORD b = 0; b < kBones; ++b) {
                std::vector<DWORD> vs;
                std::vector<float> ws;
                // Turns the lists per vertex into the lists per bone that SetBoneInfluence takes.
                // A bone that no vertex follows passes a count of 0.
                for (DWORD v = 0; v < kVertices; ++v)
                    for (const auto& [bone, w] : by_vertex[v])
                        if (bone == b) vs.push_back(v), ws.push_back(w);
                ASSERT_EQ(skin->SetBoneInfluence(b, static_cast<DWORD>(vs.size()), vs.data(), ws.data()), S_OK);
            }
            std::vector<uint8_t> source(size_t{kVertices} * c.stride);
            // Fills all elements with floats, the colour too, as its bits only have to come
            // through unchanged. The strides 12, 36 and 44 are multiples of 4, so the last write
            // ends with the buffer.
            for (size_t i = 0; i < source.size(); i += 4) {
                const float f = real(-10, 10);
                std::memcpy(&source[i], &f, 4);
            }
            for (bool with_normal_bones : {false, true}) {
                const std::vector<D3DXMATRIX>* nb = with_normal_bones ? &normal_bones : nullptr;
                const std::vector<uint8_t> want = reference_skin(c, by_vertex, bones, nb, source);
                for (bool in_place : {false, true}) {
                    // The 0xCD filling exposes bytes that the call leaves unwritten in a separate
                    // destination.
                    std::vector<uint8_t> buffer = source, apart(source.size(), 0xCD);
                    uint8_t* dest = in_place ? buffer.data() : apart.data();
                    // Twice: the second call runs on what the first one prepared.
                    for (int call = 0; call < 2; ++call) {
                        // The call before has overwritten its own source, so it is restored;
                        // otherwise the second call would skin the vertices twice.
                        if (in_place) buffer = source;
                        ASSERT_EQ(skin->UpdateSkinnedMesh(bones.data(), nb ? nb->data() : nullptr, buffer.data(), dest),
                                  S_OK);
                        // Comparing bytes is stricter than comparing floats: 0 and -0 count as
                        // different here.
                        EXPECT_EQ(std::memcmp(dest, want.data(), want.size()), 0)
                            << c.name << (shared ? ", shared" : ", own") << " influences"
                            << (with_normal_bones ? ", normal bones" : "") << (in_place ? ", in place" : "")
                            << ", call " << call;
                    }
                }
            }
            skin->Release();
        }
    }
}

TEST(AnimationController, OutputsFollowTheTrackSetByNameAcrossSetChanges) {
    // Each set moves an output along x by a distance of its own; "c" is
    // only in the third set, which has neither "a" nor "b".
    auto make = [](const char* name, std::vector<std::pair<const char*, float>> moves) {
        std::vector<D3DXKEY_VECTOR3> keys;
        // All keys are added before any address is taken below, because a growing vector would
        // move them and leave the animations with stale pointers.
        for (const auto& m : moves) keys.push_back({0, D3DXVECTOR3(m.second, 0, 0)});
        std::vector<D3DXANIMATION_KEYS> animations;
        for (size_t i = 0; i < moves.size(); ++i)
            animations.push_back({moves[i].first, 0, nullptr, 0, nullptr, 1, &keys[i]});
        ID3DXKeyframedAnimationSet* set = nullptr;
        EXPECT_EQ(D3DXCreateKeyframedAnimationSet(name, 4800, D3DXPLAY_LOOP, static_cast<UINT>(animations.size()),
                                                  animations.data(), 0, nullptr, &set),
                  S_OK);
        return set;
    };
    ID3DXAnimationController* c = nullptr;
    // Room for three outputs, three sets, one track and four events.
    ASSERT_EQ(D3DXCreateAnimationController(3, 3, 1, 4, &c), S_OK);
    D3DXMATRIX a, b, third;
    D3DXMatrixIdentity(&a), D3DXMatrixIdentity(&b), D3DXMatrixIdentity(&third);
    ASSERT_EQ(c->RegisterAnimationOutput("a", &a, nullptr, nullptr, nullptr), S_OK);
    ASSERT_EQ(c->RegisterAnimationOutput("b", &b, nullptr, nullptr, nullptr), S_OK);
    c->SetTrackEnable(0, TRUE);
    struct Step {
        std::vector<std::pair<const char*, float>> moves;
        bool add_third;  // "c" registered before this step
        float a, b, third;
    };
    // Step two swaps the order of the names, so matching by position would give 3 and 4 instead of
    // 4 and 3. Step three moves only "c", and "a" and "b" keep their last values. Step four puts
    // "c" between the others.
    const Step steps[] = {
        {{{"a", 1}, {"b", 2}}, false, 1, 2, 0},
        {{{"b", 3}, {"a", 4}}, false, 4, 3, 0},
        {{{"c", 5}}, true, 4, 3, 5},
        {{{"a", 6}, {"c", 7}, {"b", 8}}, false, 6, 8, 7},
    };
    for (const Step& s : steps) {
        // Registered only after the track has already played two sets, so the new output must be
        // found by the set assigned next.
        if (s.add_third) {
            ASSERT_EQ(c->RegisterAnimationOutput("c", &third, nullptr, nullptr, nullptr), S_OK);
        }
        ID3DXKeyframedAnimationSet* set = make("set", s.moves);
        ASSERT_EQ(c->SetTrackAnimationSet(0, set), S_OK);
        set->Release();  // the track keeps it; the next step's set may be made where it was
        ASSERT_EQ(c->AdvanceTime(0.1, nullptr), S_OK);
        // _41 is the x translation. The comparison is exact because a single key with a small
        // whole number leaves nothing to round.
        EXPECT_EQ(a._41, s.a) << s.moves.front().first;
        EXPECT_EQ(b._41, s.b) << s.moves.front().first;
        EXPECT_EQ(third._41, s.third) << s.moves.front().first;
    }
    c->Release();
}
