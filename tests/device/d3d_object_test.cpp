/*
 * Covers loading a model and working with the result: mesh option rewriting, the frame, mesh, skin
 * and key data of a good file, the kept material names, and clean-up after bad files. Further
 * tests take single parts alone, such as splitting material names from texture names and adding
 * vertex elements. The LoadedModel fixture then serves tests that change a loaded object, its
 * alpha and its placement. Object and mesh counts are compared before and after a load, so an
 * object left in the lists shows up.
 */
#include "device/d3d_object.h"

#include "platform/xfile_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include "device/skinning.h"
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

// Tests run in parallel processes: each writes files of its own name.
std::string write_temp(const std::string& name, const std::string& bytes) {
    // There is a current test only while one is running, so this may be called from a test body or
    // a fixture's SetUp, not from static initialisation.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string path = ::testing::TempDir() + test->test_suite_name() + "." + test->name() + "." + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

TEST(D3DObjectLoad, MeshOptionsNeverAskForTheManagedPool) {
    const struct {
        DWORD in, out;
    } cases[] = {
        {D3DXMESH_MANAGED, D3DXMESH_SYSTEMMEM},
        {D3DXMESH_MANAGED | D3DXMESH_WRITEONLY, D3DXMESH_WRITEONLY},
        {D3DXMESH_VB_MANAGED | D3DXMESH_VB_DYNAMIC | D3DXMESH_IB_MANAGED, D3DXMESH_VB_DYNAMIC | D3DXMESH_IB_SYSTEMMEM},
        {D3DXMESH_32BIT, D3DXMESH_32BIT},
    };
    // The vertex and index buffer flags are handled apart: in the third case the dynamic vertex
    // buffer just loses its managed flag, while the index buffer's turns into system memory.
    // Write-only likewise loses the flag with no system memory in its place.
    for (const auto& c : cases) EXPECT_EQ(RewriteMeshOptions(c.in), c.out) << std::hex << c.in;
}

TEST(D3DObjectLoad, LoadsFramesSkinNamesTransformAndKeyLists) {
    const std::string path = write_temp("two_bones.x", kTwoBoneModel);
    // The lists are shared by the whole process, so the checks compare with the counts from before
    // the load, not with zero.
    const size_t objects = D3DObject::List().size();
    const size_t meshes = D3DMesh::List().size();
    D3DObject* object = nullptr;
    ASSERT_EQ(D3DObject::Create(&object, path.c_str(), D3DXMESH_MANAGED), S_OK);
    EXPECT_EQ(D3DObject::List().size(), objects + 1);
    EXPECT_EQ(D3DMesh::List().size(), meshes + 1);
    EXPECT_EQ(object->name, path.substr(path.find_last_of('/') + 1));
    EXPECT_EQ(object->path, path);

    // Scale 2, 90 degrees about y, then the translation.
    D3DXVECTOR3 p(1, 0, 0), out;
    // The point (1, 0, 0) scales to (2, 0, 0), turns to (0, 0, -2) and moves by (1, 2, 3) to (1,
    // 2, 1).
    D3DXVec3TransformCoord(&out, &p, &object->base_transform);
    EXPECT_NEAR(out.x, 1.0f, 1e-5f);
    EXPECT_NEAR(out.y, 2.0f, 1e-5f);
    EXPECT_NEAR(out.z, 1.0f, 1e-5f);

    ASSERT_NE(object->root, nullptr);
    EXPECT_STREQ(object->root->Name, "Root");
    auto* mesh = static_cast<D3DMesh*>(object->root->pMeshContainer);
    ASSERT_NE(mesh, nullptr);
    EXPECT_STREQ(mesh->Name, "Body");
    // The file names three materials for a mesh of two: the surplus is dropped.
    ASSERT_EQ(mesh->material_names.size(), 2u);
    EXPECT_EQ(mesh->material_names[0], "skin");
    EXPECT_EQ(mesh->material_names[1], "face");
    EXPECT_EQ(mesh->pMaterials[0].pTextureFilename, nullptr);
    // The ambient colour is taken from the diffuse one.
    EXPECT_EQ(mesh->pMaterials[0].MatD3D.Ambient.r, mesh->pMaterials[0].MatD3D.Diffuse.r);
    // The drawn mesh of a skinned container is a copy of the bind pose.
    ASSERT_NE(mesh->unskinned_mesh, nullptr);
    EXPECT_NE(mesh->MeshData.pMesh, mesh->unskinned_mesh);
    EXPECT_EQ(mesh->attribute_table.size(), 2u);
    ASSERT_EQ(mesh->bone_matrices.size(), 2u);
    auto* bone2 = static_cast<D3DFrame*>(D3DXFrameFind(object->root, "Bone2"));
    // The mesh holds pointers to the frames' combined matrices, not copies, so skinning sees the
    // current pose. The frames must therefore outlive these pointers.
    EXPECT_EQ(mesh->bone_matrices[1], &bone2->combined);

    ASSERT_NE(object->key_lists, nullptr);
    const D3DAnimationKeyBlock& walk = object->key_lists->at("Walk");
    EXPECT_EQ(walk.mode, 1u);
    ASSERT_EQ(walk.keys.size(), 2u);
    EXPECT_EQ(walk.keys[0].kind, 0u);
    EXPECT_EQ(walk.keys[0].value, 7u);  // the number stays; the sound is beside it
    EXPECT_EQ(walk.keys[1].time, 80u);
    // Sounds run parallel to the keys, one slot for each, so an index into one is good for the
    // other.
    EXPECT_EQ(walk.sounds.size(), 2u);

    // Release returns the references left. At 0 the object and its mesh are gone from their lists.
    EXPECT_EQ(object->Release(), 0);
    EXPECT_EQ(D3DObject::List().size(), objects);
    EXPECT_EQ(D3DMesh::List().size(), meshes);
    std::remove(path.c_str());
}

// The material names of a file read before come from memory, by the file's
// whole bytes: a file changed in any byte is parsed anew, and what is kept
// stays within its byte bound.
TEST(D3DObjectLoad, MaterialNamesOfTheSameBytesAreParsedOnce) {
    using Names = std::vector<std::optional<std::string>>;
    // Each call uses a fresh allocator, so only the names kept between allocators can carry over
    // from one call to the next.
    auto names_of = [](const std::string& bytes) {
        AllocateHierarchy alloc(nullptr);
        alloc.LoadMaterialNames(bytes.data(), bytes.size());
        return alloc.records;
    };
    std::string renamed = kTwoBoneModel;
    // Both texts are 13 characters long, so the changed file has the same size and only its
    // contents tell the two apart.
    renamed.replace(renamed.find("Material Skin"), 13, "Material Bone");
    const AllocateHierarchy::Record body{"Body", Names{"Skin", std::nullopt}};

    const size_t kept = AllocateHierarchy::KeptMaterialNameFiles();
    const auto first = names_of(kTwoBoneModel);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[1], body);
    const size_t after_first = AllocateHierarchy::KeptMaterialNameFiles();
    // At most one more: an earlier test in the same process may already have left these bytes in
    // memory.
    EXPECT_LE(after_first, kept + 1);
    EXPECT_EQ(names_of(kTwoBoneModel), first);
    // Reading the same bytes again adds no second entry.
    EXPECT_EQ(AllocateHierarchy::KeptMaterialNameFiles(), after_first);
    const auto changed = names_of(renamed);
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(changed[1].second, (Names{"Bone", std::nullopt}));
    // Reading the changed file must not disturb the answer for the first one.
    EXPECT_EQ(names_of(kTwoBoneModel), first);

    // Three files of 3 MiB pass the 8 MiB bound: the set starts again.
    std::string padded = std::string(kTwoBoneModel) + std::string(3u << 20, ' ');
    for (char c : {'1', '2', '3'}) {
        // Writes "//1", "//2" or "//3" and one closing character at the very end. In the text
        // format that is a comment, so the files differ in their bytes but give the same names.
        padded.back() = c == '1' ? ' ' : '\n';
        padded[padded.size() - 2] = c;
        padded[padded.size() - 3] = '/';
        padded[padded.size() - 4] = '/';
        EXPECT_EQ(names_of(padded)[1], body) << c;
    }
    // Two padded files come to a little over 6 MiB; the third would make more than 9, so the set
    // is emptied and holds just that one.
    EXPECT_EQ(AllocateHierarchy::KeptMaterialNameFiles(), 1u);
    // A file larger than the bound is parsed each time, never kept.
    const std::string huge = std::string(kTwoBoneModel) + std::string(9u << 20, ' ');
    EXPECT_EQ(names_of(huge)[1], body);
    // The count is unchanged: the file of over 9 MiB neither went in nor pushed out the one
    // already kept.
    EXPECT_EQ(AllocateHierarchy::KeptMaterialNameFiles(), 1u);
}

TEST(D3DObjectLoad, BadFilesFailAndLeaveNothingBehind) {
    std::string model = kTwoBoneModel;
    // A key list whose count runs past its keys.
    std::string short_keys = model;
    // The template changes together with the data. With the original one, a count of 9 would make
    // the parser itself look for 27 numbers; with a fixed array of three the file parses, and the
    // wrong count is left for the key list loader to find. The lengths 27 and 34 must match the
    // texts they replace.
    short_keys.replace(short_keys.find("array DWORD keys[nKeys][3];"), 27, "array DWORD keys[3];");
    short_keys.replace(short_keys.find("\"Walk\"; 1; 2; 0, 0, 7, 80, 3, 42;;"), 34, "\"Walk\"; 1; 9; 0, 0, 7;;");
    // A skin bone with no frame of its name.
    std::string no_bone = model;
    // The search includes the quotes, so it finds the bone's name as a string in the skin data and
    // not the frame's own unquoted name.
    no_bone.replace(no_bone.find("\"Bone2\""), 7, "\"Bone9\"");
    const struct {
        const char* what;
        std::string bytes;
        HRESULT hr;
    } cases[] = {
        {"key count past the data", short_keys, E_FAIL},
        {"missing bone frame", no_bone, E_FAIL},
        {"not an X file", "hello", D3DXFERR_BADFILE},
    };
    const size_t objects = D3DObject::List().size();
    const size_t meshes = D3DMesh::List().size();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = write_temp("bad.x", c.bytes);
        // Starts as a non-null junk pointer, so the null check below proves that Create clears it
        // on failure.
        D3DObject* object = reinterpret_cast<D3DObject*>(1);
        EXPECT_EQ(D3DObject::Create(&object, path.c_str(), 0), c.hr);
        EXPECT_EQ(object, nullptr);
        // A load that fails after some frames or meshes were built must take them down again, so
        // both counts return to where they were.
        EXPECT_EQ(D3DObject::List().size(), objects);
        EXPECT_EQ(D3DMesh::List().size(), meshes);
        std::remove(path.c_str());
    }
    D3DObject* object = nullptr;
    EXPECT_EQ(D3DObject::Create(&object, "no/such/file.x", 0), E_FAIL);
}

TEST(D3DMeshMaterials, HashNamesSplitIntoTextureAndMaterialName) {
    // What follows the '#', without the extension, is the material name: "dir\\body#skin.png"
    // gives "skin". A name without '#' and a null name both give no material name.
    const char* const files[] = {"dir\\body#skin.png", "#face.png", "plain.png", nullptr};
    D3DXMATERIAL source[4] = {};
    for (int i = 0; i < 4; ++i) {
        source[i].MatD3D.Diffuse = {0.25f, 0.5f, 0.75f, 1.0f};
        // The field is a plain char pointer, hence the cast; the strings are literals and must not
        // be written to.
        source[i].pTextureFilename = const_cast<char*>(files[i]);
    }
    // Made with new because the last Release, at the end of the test, frees it.
    auto* mesh = new D3DMesh();
    // SetMaterials is given no count of its own, so the number of materials has to be in the mesh
    // beforehand.
    mesh->NumMaterials = 4;
    ASSERT_EQ(mesh->SetMaterials("models/x.x", source), S_OK);
    EXPECT_EQ(mesh->material_names[0], "skin");
    EXPECT_EQ(mesh->material_names[1], "face");
    EXPECT_EQ(mesh->material_names[2], std::nullopt);
    EXPECT_EQ(mesh->material_names[3], std::nullopt);
    // "#face.png" has nothing before the '#', so there is no texture to load.
    EXPECT_EQ(mesh->textures[1], nullptr);
    EXPECT_EQ(mesh->pMaterials[2].MatD3D.Ambient.b, 0.75f);

    const std::vector<std::optional<std::string>> three{"a", "b", "c"};
    // The list must have exactly as many names as the mesh has materials. Three or none for a mesh
    // of four is refused, and the earlier names stay.
    EXPECT_EQ(mesh->SetMaterialNames(three), E_OUTOFMEMORY);
    EXPECT_EQ(mesh->SetMaterialNames({}), E_OUTOFMEMORY);
    EXPECT_EQ(mesh->material_names[0], "skin");
    const std::vector<std::optional<std::string>> four{"a", std::nullopt, "c", "d"};
    EXPECT_EQ(mesh->SetMaterialNames(four), S_OK);
    EXPECT_EQ(mesh->material_names[3], "d");
    EXPECT_EQ(mesh->Release(), 0);
}

TEST(VertexElements, AddedAtTheVertexSizeOnceAndFoundByUsage) {
    D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
    ASSERT_EQ(D3DXDeclaratorFromFVF(D3DFVF_XYZ | D3DFVF_NORMAL, decl), S_OK);
    // The offset given here is 0 and is not used as it stands: the element goes behind the
    // position and normal, at 12 + 12 = 24.
    const D3DVERTEXELEMENT9 weights{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_BLENDWEIGHT, 0};
    AddVertexElement(decl, weights);
    AddVertexElement(decl, weights);
    EXPECT_EQ(decl[2].Offset, 24u);
    // Stream 0xFF is the end marker. Finding it at index 3 shows that the second call added
    // nothing, so the vertex is 24 + 16 = 40 bytes.
    EXPECT_EQ(decl[3].Stream, 0xFF);
    EXPECT_EQ(D3DXGetDeclVertexSize(decl, 0), 40u);

    ID3DXMesh* mesh = nullptr;
    ASSERT_EQ(D3DXCreateMeshFVF(1, 3, D3DXMESH_SYSTEMMEM, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, nullptr, &mesh),
              S_OK);
    EXPECT_EQ(FindVertexElementOffset(mesh, D3DDECLUSAGE_NORMAL, 0), 12);
    EXPECT_EQ(FindVertexElementOffset(mesh, D3DDECLUSAGE_TEXCOORD, 0), 24);
    // The format has a single set of texture coordinates, so asking for index 1 gives -1.
    EXPECT_EQ(FindVertexElementOffset(mesh, D3DDECLUSAGE_TEXCOORD, 1), -1);
    mesh->Release();
}

}  // namespace

namespace {

// Holds the two-bone model loaded from a file of its own for each test, with no animation set
// started.
class LoadedModel : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = write_temp("placed.x", kTwoBoneModel);
        ASSERT_EQ(D3DObject::Create(&object_, path_.c_str(), D3DXMESH_SYSTEMMEM), S_OK);
    }
    void TearDown() override {
        if (object_) object_->Release();
        std::remove(path_.c_str());
    }
    // Reads the diffuse colour of each vertex in order. A mesh whose format has no colour element
    // gives an empty vector, which the alpha test uses to tell "no colours" from "white colours".
    static std::vector<D3DCOLOR> colours(ID3DXMesh* mesh) {
        const int at = FindVertexElementOffset(mesh, D3DDECLUSAGE_COLOR, 0);
        std::vector<D3DCOLOR> out;
        if (at < 0) return out;
        void* p = nullptr;
        mesh->LockVertexBuffer(D3DLOCK_READONLY, &p);
        for (DWORD v = 0; v < mesh->GetNumVertices(); ++v) {
            D3DCOLOR c;
            // Vertex v begins at v times the vertex size and its colour lies a further "at" bytes
            // in. The bytes are copied, so the address need not be aligned for a D3DCOLOR.
            std::memcpy(&c, static_cast<uint8_t*>(p) + v * mesh->GetNumBytesPerVertex() + at, 4);
            out.push_back(c);
        }
        mesh->UnlockVertexBuffer();
        return out;
    }
    std::string path_;
    D3DObject* object_ = nullptr;
};

TEST_F(LoadedModel, AlphaGivesWhiteVertexColoursTheirAlphaAndBack) {
    auto* mesh = static_cast<D3DMesh*>(object_->root->pMeshContainer);
    // Loading alone adds no vertex colours; they come with the first change of alpha.
    EXPECT_TRUE(colours(mesh->unskinned_mesh).empty());
    ASSERT_TRUE(SetFrameAlpha(object_->root, 128));
    EXPECT_EQ(mesh->alpha, 128u);
    // Five vertices, each white with 128 = 0x80 in the top byte. The mesh pointer is read afresh
    // from the container, as adding a colour element changes the vertex format.
    EXPECT_EQ(colours(mesh->unskinned_mesh), std::vector<D3DCOLOR>(5, 0x80FFFFFF));
    // The skinned copy takes the colours with the next skinning.
    object_->flags |= 4;
    object_->UpdateTransform(0);
    // Skinning fills the drawn copy from the unskinned mesh, so until this call the copy need not
    // show the new alpha.
    ASSERT_EQ(SkinMeshContainer(mesh), S_OK);
    EXPECT_EQ(colours(mesh->MeshData.pMesh), std::vector<D3DCOLOR>(5, 0x80FFFFFF));
    ASSERT_EQ(mesh->SetAlpha(255), S_OK);
    // Going back to 255 keeps the colour element and makes it opaque white, rather than removing
    // it.
    EXPECT_EQ(colours(mesh->unskinned_mesh), std::vector<D3DCOLOR>(5, 0xFFFFFFFF));
    // Values above 255 are accepted and held at 255.
    EXPECT_EQ(mesh->SetAlpha(400), S_OK);
    EXPECT_EQ(mesh->alpha, 255u);
}

TEST_F(LoadedModel, TransformMovesTheFramesAndLookupsIgnoreCase) {
    object_->position = D3DXVECTOR3(5, 0, 0);
    // The position was written straight into the field, so the flag for the change has to be
    // raised by hand before the update.
    object_->flags |= 1;
    ASSERT_EQ(object_->UpdateTransform(0), S_OK);
    EXPECT_EQ(object_->flags & 7u, 0u);  // the animation stepped, the frames are up to date
    auto* bone2 = static_cast<D3DFrame*>(D3DXFrameFind(object_->root, "Bone2"));
    // Base transform (scale 2, 90 degrees about y, then (1, 2, 3)), then +5 x:
    // Bone2 sits 2 up from the root, which scales to 4.
    EXPECT_NEAR(bone2->combined.m[3][0], 6.0f, 1e-5f);
    EXPECT_NEAR(bone2->combined.m[3][1], 6.0f, 1e-5f);
    EXPECT_NEAR(bone2->combined.m[3][2], 3.0f, 1e-5f);

    // The name only has to end in the text given, in any case: "ONE2" matches "Bone2".
    EXPECT_EQ(FindFrameBySuffix(object_->root, "ONE2"), bone2);
    EXPECT_EQ(FindFrameBySuffix(object_->root, "oot")->Name, std::string("Root"));
    EXPECT_EQ(FindFrameBySuffix(object_->root, "none"), nullptr);
    // An object is found by its file name without the directory. That name begins with the suite
    // and test names, which write_temp put there.
    EXPECT_EQ(D3DObject::Find((std::string("LOADEDMODEL.TRANSFORMMOVESTHEFRAMESANDLOOKUPSIGNORECASE.") + "PLACED.X").c_str()), object_);
    EXPECT_EQ(D3DObject::Find("other.x"), nullptr);

    EXPECT_EQ(object_->GetAnimationPeriod(-1), 0.0);
    // The map key is in lower case and both spellings below find it, so the name asked for is
    // folded before the lookup.
    object_->name_map.emplace("walk", 0);
    EXPECT_EQ(object_->FindAnimationSet("WALK"), 0);
    EXPECT_EQ(object_->FindAnimationSet("Walk"), 0);
    EXPECT_EQ(object_->FindAnimationSet("Run"), -1);

    int seen = 0;
    // The counter is raised before it is compared, so the callback returns true from its first
    // call on. The count of 1 shows that the tree's single mesh container is visited once.
    EXPECT_TRUE(EnumMeshContainers(object_->root, [](D3DMesh*, void* n) { return ++*static_cast<int*>(n) > 0; }, &seen));
    EXPECT_EQ(seen, 1);
}

}  // namespace
