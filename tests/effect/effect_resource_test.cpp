// Effect textures, meshes and resources on the null device with a content
// folder of their own: name-to-path rules, sharing, the reduce divisor, the
// texture format choice, mesh sharing by name and the effect mesh's box and
// vertex alphas over a small field map of the test's own.
#include "effect_probe.h"

#include "device/d3d_object.h"
#include "effect/effect_resource.h"
#include "engine/path.h"
#include "field/field_map.h"
#include "field/material_extension.h"
#include "support/d3d_app_fixture.h"
#include "support/data_folder.h"
#include "support/fake_scene_services.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace effecttest {
namespace {

std::string png(unsigned width, unsigned height) {
    platform::testing::rgba_image image;
    image.width = width;
    image.height = height;
    image.pixels.assign(size_t{width} * height * 4, 0x80);
    // Tests run side by side: a file of this test's own.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string path = ::testing::TempDir() + "effect_resource." + test->name() + ".png";
    EXPECT_TRUE(platform::testing::save_png(path, image));
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A 2 x 2 bitmap of 24 bits a pixel: an image without alpha.
std::string rgb_bitmap() {
    std::string b(54 + 16, '\0');
    auto put = [&b](size_t at, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    b[0] = 'B', b[1] = 'M';
    put(2, static_cast<uint32_t>(b.size()), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, 2, 4);
    put(22, 2, 4);
    put(26, 1, 2);
    put(28, 24, 2);
    put(34, 16, 4);
    return b;
}

// Five vertices from height 0 to 2.
constexpr char kTower[] = R"(xof 0303txt 0032
Frame Root {
  FrameTransformMatrix { 1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, 0.0,0.0,0.0,1.0;; }
  Mesh Tower {
    5;
    0.0; 0.0; 0.0;, 1.0; 0.0; 0.0;, 0.0; 2.0; 0.0;, 1.0; 2.0; 0.0;, 0.5; 1.0; 0.0;;
    3;
    3; 0, 4, 1;,
    3; 0, 2, 4;,
    3; 2, 3, 4;;
  }
}
)";

// Three vertices at height 0.
constexpr char kFloor[] = R"(xof 0303txt 0032
Frame Root {
  FrameTransformMatrix { 1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, 0.0,0.0,0.0,1.0;; }
  Mesh Floor {
    3;
    0.0; 0.0; 0.0;, 1.0; 0.0; 0.0;, 0.0; 0.0; 1.0;;
    1;
    3; 0, 1, 2;;
  }
}
)";

// A field map of the tests: one D3DObject, listed by its path while it lives.
class test_field_map final : public CFieldMap {
public:
    test_field_map() { maps().push_back(this); }
    ULONG AddRef() override { return static_cast<ULONG>(++count); }
    ULONG Release() override {
        const int left = --count;
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }
    static std::vector<test_field_map*>& maps() {
        static std::vector<test_field_map*> list;
        return list;
    }
    static void install() {
        dunvel::effect_mesh_services::field_maps_t& m = dunvel::effect_mesh_services::field_maps();
        m.find = [](const char* path) -> CFieldMap* {
            for (test_field_map* map : maps())
                if (map->path == path) return map;
            return nullptr;
        };
        m.create = []() -> CFieldMap* { return new test_field_map(); };
        m.load = [](CFieldMap* map, const char* path, dunvel::field::CXFileExtend* extension, int options) {
            auto* own = static_cast<test_field_map*>(map);
            own->path = path;
            own->had_extension = extension != nullptr;
            own->options = options;
            return SUCCEEDED(D3DObject::Create(&own->object, path, D3DXMESH_MANAGED));
        };
        m.frame_tree = [](CFieldMap* map) { return static_cast<test_field_map*>(map)->object->root; };
    }

    int count = 1;
    std::string path;
    bool had_extension = false;
    int options = 0;
    D3DObject* object = nullptr;

private:
    ~test_field_map() override {
        if (object) object->Release();
        std::erase(maps(), this);
    }
};

class effect_resource_test : public dunvel::testing_support::d3d_app_test {
protected:
    void SetUp() override {
        d3d_app_test::SetUp();
        effect_test::reset_framework();
        EffectTextureReduce() = 0;
        test_field_map::install();
    }
    void TearDown() override {
        effect_test::reset_framework();
        EffectTextureReduce() = 0;
        dunvel::effect_mesh_services::reset();
        d3d_app_test::TearDown();
    }
    void write(const std::string& relative, const std::string& bytes) { content.folder().write(relative, bytes); }

    testsupport::data_folder content;
};

// The alphas of the first container's vertices, lowest vertex first (the
// loader may order vertices its own way).
std::vector<uint32_t> vertex_alphas(D3DFrame* root) {
    auto* container = static_cast<D3DMesh*>(root->pMeshContainer);
    ID3DXMesh* mesh = container->MeshData.pMesh;
    const int at = FindVertexElementOffset(mesh, D3DDECLUSAGE_COLOR, 0);
    const int position_at = FindVertexElementOffset(mesh, D3DDECLUSAGE_POSITION, 0);
    std::vector<std::pair<float, uint32_t>> found;
    if (at < 0 || position_at < 0) return {};
    void* p = nullptr;
    if (FAILED(mesh->LockVertexBuffer(D3DLOCK_READONLY, &p))) return {};
    for (DWORD v = 0; v < mesh->GetNumVertices(); ++v) {
        const uint8_t* vertex = static_cast<uint8_t*>(p) + size_t{v} * mesh->GetNumBytesPerVertex();
        D3DCOLOR c;
        std::memcpy(&c, vertex + at, 4);
        D3DXVECTOR3 position;
        std::memcpy(&position, vertex + position_at, sizeof position);
        found.emplace_back(position.y, c >> 24);
    }
    mesh->UnlockVertexBuffer();
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<uint32_t> out;
    for (const auto& f : found) out.push_back(f.second);
    return out;
}

// ---- textures ----

TEST_F(effect_resource_test, NamesResolveInTheEffectFolderAndPathsStayAsGiven) {
    write("bmp/effect/ball_02.png", png(16, 8));
    D3DTexture *a = nullptr, *b = nullptr;
    ASSERT_TRUE(LoadEffectTexture(&a, "ball_02"));
    EXPECT_EQ(a->path, std::string(MakePathA(19, "ball_02")));
    EXPECT_NE(a->path.find("bmp\\effect\\ball_02.png"), std::string::npos) << a->path;
    ASSERT_TRUE(LoadEffectTexture(&b, "BALL_02"));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->refcount, 2);
    EXPECT_EQ(a->Release(), 1);
    EXPECT_EQ(b->Release(), 0);
    EXPECT_TRUE(D3DTexture::List().empty());

    // A backslash in front or a drive colon: the name is the path.
    take_log();
    for (const char* name : {"\\x", "C:x"}) {
        D3DTexture* t = reinterpret_cast<D3DTexture*>(1);
        EXPECT_FALSE(LoadEffectTexture(&t, name)) << name;
        EXPECT_EQ(t, nullptr) << name;
        const std::string log = take_log();
        EXPECT_NE(log.find(std::string("\"") + name + "\""), std::string::npos) << log;
        EXPECT_EQ(log.find("effect"), std::string::npos) << log;
    }
    D3DTexture* absent = nullptr;
    EXPECT_FALSE(LoadEffectTexture(&absent, "smoke_99"));
    EXPECT_EQ(absent, nullptr);
}

TEST_F(effect_resource_test, FieldReduceHalvesNewTexturesOnly) {
    write("bmp/effect/ball_02.png", png(16, 8));
    write("bmp/effect/smoke_00.png", png(16, 16));
    D3DTexture *full = nullptr, *shared = nullptr, *reduced = nullptr;
    ASSERT_TRUE(LoadEffectTexture(&full, "ball_02"));
    EffectTextureReduce() = 1;
    EXPECT_EQ(EffectTextureDivisor(), 2u);
    ASSERT_TRUE(LoadEffectTexture(&shared, "ball_02"));
    ASSERT_TRUE(LoadEffectTexture(&reduced, "smoke_00"));
    EXPECT_EQ(D3D_TextureDivisor, 1u);
    EXPECT_EQ(shared, full);
    EXPECT_EQ(shared->image_width, 16u);
    EXPECT_EQ(reduced->image_width, 8u);
    EXPECT_EQ(reduced->file_width, 16u);
    for (const int32_t level : {-3, 0}) {
        EffectTextureReduce() = level;
        EXPECT_EQ(EffectTextureDivisor(), 1u) << level;
    }
    IDirect3DBaseTexture9* const half = reduced->texture;
    full->Release();
    shared->Release();
    reduced->Release();

    // Let go of by every piece, a texture waits for the next piece of the
    // same picture at the same reduction, and only for that one.
    D3DTexture* back = nullptr;
    ASSERT_TRUE(LoadEffectTexture(&back, "smoke_00"));
    EXPECT_NE(back->texture, half);
    EXPECT_EQ(back->image_width, 16u);
    back->Release();
    EffectTextureReduce() = 1;
    ASSERT_TRUE(LoadEffectTexture(&back, "smoke_00"));
    EffectTextureReduce() = 0;
    EXPECT_EQ(back->texture, half);
    EXPECT_EQ(back->image_width, 8u);
    back->Release();
}

TEST_F(effect_resource_test, TextureFormatsFollowTheDisplay) {
    const struct {
        int display, image, chosen;
    } cases[] = {
        {22, 22, 22}, {22, 21, 21}, {21, 40, 21}, {22, 41, 21}, {33, 31, 21},  // 24 and 32 bits
        {23, 22, 23}, {23, 20, 23}, {25, 21, 26}, {30, 40, 26}, {26, 41, 25}, {23, 50, 50},  // 16 bits
        {0, 40, 21},  {0, 22, 22},  {51, 41, 21},  // any other display
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChooseTextureFormatFor(static_cast<D3DFORMAT>(c.display), static_cast<D3DFORMAT>(c.image)),
                  static_cast<D3DFORMAT>(c.chosen))
            << c.display << " " << c.image;
    }
    write("alpha.png", png(4, 4));
    write("opaque.bmp", rgb_bitmap());
    const std::string folder = content.folder().path().string();
    const std::string alpha = folder + "/alpha.png", opaque = folder + "/opaque.bmp";
    app().present_parameters.BackBufferFormat = D3DFMT_R5G6B5;
    EXPECT_EQ(ChooseTextureFormat(alpha.c_str()), D3DFMT_A4R4G4B4);
    EXPECT_EQ(ChooseTextureFormat(opaque.c_str()), D3DFMT_R5G6B5);
    app().present_parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    EXPECT_EQ(ChooseTextureFormat(alpha.c_str()), D3DFMT_A8R8G8B8);
    EXPECT_EQ(ChooseTextureFormat((folder + "/missing.png").c_str()), D3DFMT_UNKNOWN);
}

// Paths and image formats are remembered between loads: a new program
// folder must give new paths, and a file replaced between floors (after the
// effects are released) or one that was missing must be read again.
TEST_F(effect_resource_test, RememberedPathsAndFormatsFollowTheFoldersAndTheFloors) {
    write("bmp/effect/ball_02.png", png(16, 8));
    D3DTexture* first = nullptr;
    ASSERT_TRUE(LoadEffectTexture(&first, "ball_02"));
    const std::string first_path = first->path;
    first->Release();
    {
        testsupport::data_folder other;
        other.folder().write("bmp/effect/ball_02.png", png(8, 8));
        D3DTexture* second = nullptr;
        ASSERT_TRUE(LoadEffectTexture(&second, "ball_02"));
        EXPECT_EQ(second->path, std::string(MakePathA(19, "ball_02")));
        EXPECT_NE(second->path, first_path);
        EXPECT_EQ(second->image_width, 8u);
        second->Release();
    }

    const std::string folder = content.folder().path().string();
    const std::string image = folder + "/image.png";
    app().present_parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    EXPECT_EQ(ChooseTextureFormat(image.c_str()), D3DFMT_UNKNOWN);
    write("image.png", png(4, 4));
    EXPECT_EQ(ChooseTextureFormat(image.c_str()), D3DFMT_A8R8G8B8);
    write("image.png", rgb_bitmap());
    ReleaseAllEffects();
    EXPECT_EQ(ChooseTextureFormat(image.c_str()), D3DFMT_R8G8B8);
}

// Within an effect step the name's texture is held until the step ends, and
// then let go of: nothing stays listed after the pieces are gone.
TEST_F(effect_resource_test, AStepHoldsANamesTextureUntilItEnds) {
    write("bmp/effect/ball_02.png", png(16, 8));
    D3DTexture *a = nullptr, *b = nullptr, *c = nullptr;
    {
        const EffectTextureStepHold outer;
        {
            const EffectTextureStepHold inner;
            ASSERT_TRUE(LoadEffectTexture(&a, "ball_02"));
            EXPECT_EQ(a->refcount, 2);
            EXPECT_EQ(a->Release(), 1);
        }
        EXPECT_EQ(D3DTexture::List().size(), 1u);  // an inner hold lets go of nothing
        ASSERT_TRUE(LoadEffectTexture(&b, "ball_02"));
        EXPECT_EQ(b, a);
        EXPECT_EQ(b->refcount, 2);
        ASSERT_TRUE(LoadEffectTexture(&c, "BALL_02"));  // another name, the same file: found as before
        EXPECT_EQ(c, a);
        EXPECT_EQ(c->refcount, 4);
        EXPECT_FALSE(LoadEffectTexture(&c, "missing"));
        EXPECT_EQ(c, nullptr);
        EXPECT_EQ(b->Release(), 3);
        EXPECT_EQ(a->Release(), 2);
    }
    EXPECT_TRUE(D3DTexture::List().empty());
    ASSERT_TRUE(LoadEffectTexture(&a, "ball_02"));
    EXPECT_EQ(a->refcount, 1);
    EXPECT_EQ(a->Release(), 0);
}

// ---- meshes ----

TEST_F(effect_resource_test, MeshesAreSharedByNameAndFallBackToTheEnemyFolder) {
    write("mesh/obj/rock.x", kTower);
    write("mesh/enemy/slime.x", kFloor);
    EffectTextureReduce() = 2;
    D3DObject *rock = nullptr, *again = nullptr, *slime = nullptr, *plain = nullptr;
    ASSERT_TRUE(LoadEffectMesh(&rock, "rock", "effect_rock"));
    EXPECT_EQ(D3D_TextureDivisor, 1u);
    EXPECT_EQ(rock->name, "effect_rock");
    // The file is gone: the second load reads nothing.
    std::filesystem::remove(content.folder().path() / "mesh/obj/rock.x");
    ASSERT_TRUE(LoadEffectMesh(&again, "rock", "effect_rock"));
    EXPECT_EQ(again, rock);
    EXPECT_EQ(rock->refs, 2);
    EXPECT_FALSE(LoadEffectMesh(&plain, "rock", nullptr));
    EXPECT_EQ(plain, nullptr);

    ASSERT_TRUE(LoadEffectMesh(&slime, "slime", nullptr));
    EXPECT_NE(slime->path->find("mesh\\enemy\\slime.x"), std::string::npos) << *slime->path;
    EXPECT_EQ(D3DObject::Find("effect_rock"), rock);
    rock->Release();
    again->Release();
    slime->Release();
    EXPECT_EQ(D3DObject::Find("effect_rock"), nullptr);
}

TEST_F(effect_resource_test, ResourcesReleaseWhatTheyHold) {
    write("bmp/effect/ball_02.png", png(8, 8));
    int destroyed = 0;
    EffectResources& cache = GetEffectResources();
    D3DTexture* t = nullptr;
    ASSERT_TRUE(LoadEffectTexture(&t, "ball_02"));
    cache.textures.push_back(t);
    auto* model = new dunvel::testing::fake_model(&destroyed);
    model->AddRef();
    cache.meshes.push_back(model);
    {
        EffectResources own;
        model->AddRef();
        own.meshes.push_back(model);
    }
    EXPECT_EQ(model->count, 2);
    ReleaseAllEffects();
    EXPECT_TRUE(cache.textures.empty());
    EXPECT_TRUE(cache.meshes.empty());
    EXPECT_TRUE(D3DTexture::List().empty());
    EXPECT_EQ(destroyed, 0);
    CModel* slot = model;
    ReleaseModelRef(&slot);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(destroyed, 1);
    ReleaseModelRef(&slot);  // an empty slot stays empty
}

TEST_F(effect_resource_test, EffectMeshesShareMapsAndKeepTheirBox) {
    write("mesh/obj/tower.x", kTower);
    write("mesh/obj/tower.txt", "@texture a.png\n");
    {
        EffectMesh first, second, own;
        ASSERT_TRUE(first.Load("tower", 24, false));
        auto* map = static_cast<test_field_map*>(first.model);
        EXPECT_TRUE(map->had_extension);
        EXPECT_EQ(map->options, 16);
        EXPECT_EQ(first.box_min, D3DXVECTOR3(0, 0, 0));
        EXPECT_EQ(first.box_max, D3DXVECTOR3(1, 2, 0));
        ASSERT_TRUE(second.Load("tower", 24, false));
        EXPECT_EQ(second.model, first.model);
        EXPECT_EQ(map->count, 2);
        ASSERT_TRUE(own.Load("tower", 24, true));
        EXPECT_NE(own.model, first.model);
        EXPECT_EQ(test_field_map::maps().size(), 2u);
        EXPECT_FALSE(second.Load("nothing", 24, false));
        EXPECT_EQ(second.model, nullptr);
        EXPECT_EQ(map->count, 1);
    }
    EXPECT_TRUE(test_field_map::maps().empty());
}

// A mesh found without a material extension file loads without one until
// the effects are released, even once the file is there; a mesh that has
// one reads it at every load, so its going is seen at once.
TEST_F(effect_resource_test, AMeshWithoutAnExtensionIsNotAskedAgainUntilTheEffectsAreReleased) {
    write("mesh/obj/tower.x", kTower);
    auto had_extension = [] {
        EffectMesh own;
        EXPECT_TRUE(own.Load("tower", 24, true));
        return own.model && static_cast<test_field_map*>(own.model)->had_extension;
    };
    EXPECT_FALSE(had_extension());
    write("mesh/obj/tower.txt", "@texture a.png\n");
    EXPECT_FALSE(had_extension());
    ReleaseAllEffects();
    EXPECT_TRUE(had_extension());
    std::filesystem::remove(content.folder().path() / "mesh/obj/tower.txt");
    EXPECT_FALSE(had_extension());
    write("mesh/obj/tower.txt", "@texture a.png\n");
    EXPECT_FALSE(had_extension());
    // Another program folder makes other paths: asked afresh.
    testsupport::data_folder other;
    other.folder().write("mesh/obj/tower.x", kTower);
    other.folder().write("mesh/obj/tower.txt", "@texture a.png\n");
    EXPECT_TRUE(had_extension());
}

TEST_F(effect_resource_test, AlphasAreWalkedOnlyWhenTheyChangeAndGradeOverTheBox) {
    write("mesh/obj/tower.x", kTower);
    EffectMesh mesh;
    ASSERT_TRUE(mesh.Load("tower", 24, false));
    D3DFrame* root = static_cast<test_field_map*>(mesh.model)->object->root;
    auto* container = static_cast<D3DMesh*>(root->pMeshContainer);
    mesh.SetAlpha(0.5f);
    EXPECT_EQ(vertex_alphas(root), (std::vector<uint32_t>{127, 127, 127, 127, 127}));
    // A second walk would put the container's alpha back to 127.
    container->alpha = 0;
    mesh.SetAlpha(0.5f);
    EXPECT_EQ(container->alpha, 0u);
    mesh.SetAlpha(2.0f);
    EXPECT_EQ(container->alpha, 255u);

    // b at the bottom (height 0), a at the top (height 2).
    mesh.SetAlphaGradient(1.0f, 0.2f);
    EXPECT_EQ(mesh.gradient_axis, 1);
    EXPECT_EQ(vertex_alphas(root), (std::vector<uint32_t>{51, 51, 153, 255, 255}));
    mesh.SetAlpha(1.0f);
    EXPECT_EQ(vertex_alphas(root), (std::vector<uint32_t>{255, 255, 255, 255, 255}));
}

TEST_F(effect_resource_test, AFlatMeshTakesTheBottomAlphaEverywhere) {
    write("mesh/obj/floor.x", kFloor);
    EffectMesh mesh;
    ASSERT_TRUE(mesh.Load("floor", 24, false));
    D3DFrame* root = static_cast<test_field_map*>(mesh.model)->object->root;
    mesh.SetAlphaGradient(1.0f, 0.5f);
    EXPECT_EQ(vertex_alphas(root), (std::vector<uint32_t>{127, 127, 127}));
    // A box that was never grown has no extent either.
    mesh.box_min = D3DXVECTOR3(FLT_MAX, FLT_MAX, FLT_MAX);
    mesh.box_max = D3DXVECTOR3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    mesh.SetAlphaGradient(0.0f, 0.25f);
    EXPECT_EQ(vertex_alphas(root), (std::vector<uint32_t>{63, 63, 63}));
}

TEST_F(effect_resource_test, WithoutTheFieldSceneNoMeshLoads) {
    write("mesh/obj/tower.x", kTower);
    dunvel::effect_mesh_services::reset();
    EffectMesh mesh;
    EXPECT_FALSE(mesh.Load("tower", 24, false));
    EXPECT_EQ(mesh.model, nullptr);
    mesh.SetAlpha(0.5f);  // nothing to walk
}

// With the field scene's own maps behind the seam, an effect mesh is a
// shared field map of the field scene, with its frame tree and box.
TEST_F(effect_resource_test, TheFieldScenesMapsServeEffectMeshes) {
    write("mesh/obj/tower.x", kTower);
    dunvel::effect_mesh_services::use_field_scene();
    {
        EffectMesh first, second;
        ASSERT_TRUE(first.Load("tower", 24, false));
        EXPECT_NE(dunvel::field::FindFieldMap(std::string(MakePathA(24, "tower")).c_str()), nullptr);
        EXPECT_EQ(first.box_max, D3DXVECTOR3(1, 2, 0));
        ASSERT_TRUE(second.Load("tower", 24, false));
        EXPECT_EQ(second.model, first.model);
        EXPECT_FALSE(second.Load("nothing", 24, false));
    }
    EXPECT_TRUE(dunvel::field::FieldMapList().empty());
}

}  // namespace
}  // namespace effecttest

namespace effecttest {
namespace {

TEST_F(effect_resource_test, KeptTexturesCloseUpOverAFailedLoad) {
    write("bmp/effect/ball_02.png", png(16, 8));
    {
        EffectResources kept;
        EXPECT_FALSE(kept.AddTexture("missing_01"));
        ASSERT_TRUE(kept.AddTexture("ball_02"));
        ASSERT_EQ(kept.textures.size(), 1u);
        EXPECT_NE(kept.textures[0]->path.find("bmp\\effect\\ball_02.png"), std::string::npos);
        // A second load of the same path shares the texture.
        ASSERT_TRUE(kept.AddTexture("ball_02"));
        EXPECT_EQ(kept.textures[1], kept.textures[0]);
        EXPECT_EQ(kept.textures[0]->refcount, 2);
        // A rooted name is the path itself: not looked up in the folder.
        EXPECT_FALSE(kept.AddTexture("\\ball_02"));
        EXPECT_EQ(kept.textures.size(), 2u);
    }
    EXPECT_TRUE(D3DTexture::List().empty());
}

}  // namespace
}  // namespace effecttest
