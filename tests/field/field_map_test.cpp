/*
 * Loads small generated meshes as field maps and checks what loading makes of their materials:
 * pass, order, flags, draw callback, animation frames and the shared water and feature state.
 * cube_text() builds the mesh text, write_mesh() stores it beside the images it names, load()
 * turns it into a CFieldMap with or without a parsed extension, and record() picks out one draw
 * record to inspect. Maps join a global list and write into the shared FieldState(), so what a
 * test sees there depends on the maps loaded before, and TearDown releases them all.
 */
#include "field/field_map.h"
#include "field/material_draw.h"

#include "device/d3d_object.h"
#include "device/texture.h"
#include "engine/graphic_services.h"
#include "engine/shader_switch.h"
#include "support/d3d_app_fixture.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace dunvel::field;
using dunvel::field::CFieldMap;
using dunvel::field::CModel;

// A cube whose front face has the material "Front" with the texture
// wall07.png; the other faces "Sides", untextured. A second mesh "Water"
// lies flat at y = 0 with upward normals.
std::string cube_text(float water_y, const std::string& front = "wall07.png") {
    // With one-digit heights the text takes about 370 characters. Anything past 511 would be cut
    // off, leaving the mesh without its closing braces.
    char water[512];
    std::snprintf(water, sizeof water,
                  "  Mesh Water {\n    4;\n    -2.0;%.1f;-2.0;, 2.0;%.1f;-2.0;, 2.0;%.1f;2.0;, -2.0;%.1f;2.0;;\n"
                  "    1;\n    4; 0, 3, 2, 1;;\n"
                  "    MeshNormals { 4; 0.0;1.0;0.0;, 0.0;1.0;0.0;, 0.0;1.0;0.0;, 0.0;1.0;0.0;; 1; 4; 0, 3, 2, 1;; }\n"
                  "    MeshMaterialList { 1; 1; 0;;\n"
                  "      Material Pool { 0.0; 0.0; 1.0; 0.5;; 0.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;; TextureFilename { \"pool.png\"; } }\n"
                  "    }\n  }\n",
                  water_y, water_y, water_y, water_y);
    // The raw text leaves the Box frame open; the water mesh is appended inside it and the last
    // brace closes the frame.
    std::string text = std::string(R"(xof 0303txt 0032
Frame Box {
  FrameTransformMatrix { 1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, 0.0,0.0,0.0,1.0;; }
  Mesh Cube {
    8;
    -1.0;-1.0;-1.0;, 1.0;-1.0;-1.0;, 1.0;1.0;-1.0;, -1.0;1.0;-1.0;,
    -1.0;-1.0;1.0;, 1.0;-1.0;1.0;, 1.0;1.0;1.0;, -1.0;1.0;1.0;;
    6;
    4; 0, 3, 2, 1;,
    4; 4, 5, 6, 7;,
    4; 0, 4, 7, 3;,
    4; 1, 2, 6, 5;,
    4; 3, 7, 6, 2;,
    4; 0, 1, 5, 4;;
    MeshTextureCoords { 8; 0.0;0.0;, 1.0;0.0;, 1.0;1.0;, 0.0;1.0;, 0.0;0.0;, 1.0;0.0;, 1.0;1.0;, 0.0;1.0;; }
    MeshMaterialList {
      2; 6; 0, 1, 1, 1, 1, 1;;
      Material Front { 1.0; 0.0; 0.0; 1.0;; 0.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;; TextureFilename { "@FRONT@"; } }
      Material Sides { 0.0; 1.0; 0.0; 1.0;; 0.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;; }
    }
  }
)") + water + "}\n";
    // 7 is the length of the marker @FRONT@, which occurs once, so only the front face's texture
    // changes.
    text.replace(text.find("@FRONT@"), 7, front);
    return text;
}

class FieldMaps : public dunvel::testing_support::d3d_app_test {
protected:
    void SetUp() override {
        d3d_app_test::SetUp();
        ResetModels();
        const std::string stem = ::testing::TempDir() + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        folder_ = stem + "/";
        std::filesystem::create_directories(folder_);
        // The meshes name only wall07.png and pool.png by default; wall08, wall09, pool0 and pool1
        // are there for the animation frames that are counted on from those names.
        for (const char* name : {"wall07.png", "wall08.png", "wall09.png", "pool.png", "pool0.png", "pool1.png"}) {
            write_image(folder_ + name);
        }
        write_mesh("a.x", 0.0f);
    }
    // The maps are released before their folder is removed. The shader switch is a global setting
    // that some tests turn on, so it goes back to 0 here for the next test.
    void TearDown() override {
        while (!FieldMapList().empty()) FieldMapList().front()->Release();
        std::filesystem::remove_all(folder_);
        dunvel::graphic_services::settings().shader_enable = 0;
        ResetModels();
        d3d_app_test::TearDown();
    }
    void write_image(const std::string& path) {
        platform::testing::rgba_image image;
        image.width = image.height = 4;
        // Four bytes per pixel, 4 * 4 * 4 = 64 in all, giving an opaque white square.
        image.pixels.assign(4 * 4 * 4, 0xFF);
        ASSERT_TRUE(platform::testing::save_png(path, image));
        files_.push_back(path);
    }
    std::string write_mesh(const std::string& name, float water_y, const std::string& front = "wall07.png") {
        const std::string path = folder_ + name;
        std::ofstream(path, std::ios::binary) << cube_text(water_y, front);
        files_.push_back(path);
        return path;
    }
    std::unique_ptr<CXFileExtend> extension(const char* text) {
        auto x = std::make_unique<CXFileExtend>();
        EXPECT_TRUE(x->LoadFromMemory(text, std::strlen(text))) << text;
        return x;
    }
    // A new map loaded from `name` in the test folder.
    CFieldMap* load(const std::string& name, CXFileExtend* x) {
        auto* map = new CFieldMap();
        EXPECT_NE(map->Load((folder_ + name).c_str(), x, 0, nullptr, false, D3DXMESH_SYSTEMMEM), nullptr);
        return map;
    }
    // The record of material `index` of the container named `mesh`.
    static SSubsetDraw& record(CFieldMap* map, const char* mesh, int index) {
        // The visitor is a lambda without captures, so the wanted name and index travel through
        // its void pointer and the result comes back the same way.
        struct want_t {
            const char* mesh;
            int index;
            SSubsetDraw* found;
        } want{mesh, index, nullptr};
        map->model->VisitSubsets(
            [](CModel*, D3DFrame*, D3DMesh* c, SSubsetDraw* r, void* argument) {
                auto* w = static_cast<want_t*>(argument);
                if (r && c->Name && std::string(c->Name) == w->mesh && r->subset == w->index) w->found = r;
                return 1;
            },
            &want);
        if (want.found) return *want.found;
        ADD_FAILURE() << "no record " << mesh << " " << index;
        // The function returns a reference, so after a failed search it still needs a record to
        // refer to; the test is already marked as failed by then.
        static SSubsetDraw none;
        return none;
    }
    // The cast holds only for records set up by a field map's load, and extend must not be null.
    static SFieldMaterialExtend& extend(SSubsetDraw& r) { return *static_cast<SFieldMaterialExtend*>(r.extend.get()); }

    std::string folder_;
    std::vector<std::string> files_;
};

TEST_F(FieldMaps, WithoutExtensionEveryMaterialIsOpaqueCasterAndReceiverDrawnTheOrdinaryWay) {
    CFieldMap* map = load("a.x", nullptr);
    ASSERT_NE(map->model, nullptr);
    for (auto [mesh, index] : {std::pair{"Cube", 0}, {"Cube", 1}, {"Water", 0}}) {
        SSubsetDraw& r = record(map, mesh, index);
        EXPECT_EQ(r.pass, 1) << mesh << index;
        EXPECT_EQ(r.order, 0);
        EXPECT_EQ(r.flags, 0x3001u);
        EXPECT_EQ(r.draw, &DrawFieldMaterial);
        ASSERT_NE(r.extend, nullptr);
        EXPECT_EQ(extend(r).savedPass, 1);
    }
    // This is the value the shared flags have after a load that brings no feature of its own;
    // feature bits of later materials are added to it.
    EXPECT_EQ(FieldState().featureFlags, 0x3B000000u);
    // The lookup ignores case: the file was loaded as a.x and is found as A.X.
    EXPECT_EQ(FindFieldMap((folder_ + "A.X").c_str()), map);
    EXPECT_EQ(FindFieldMap("elsewhere.x"), nullptr);
}

// Front is matched twice, once by its texture and once by its name. The entry for the name wins as
// a whole: pass 13 comes from its blend add and order 3 from its layer, with nothing left of alpha
// and layer 2.
TEST_F(FieldMaps, AMaterialEntryBeatsATextureEntry) {
    auto x = extension("@texture WALL07.png @blend alpha @layer 2\n@material Front @blend add @layer 3\n");
    CFieldMap* map = load("a.x", x.get());
    SSubsetDraw& front = record(map, "Cube", 0);
    EXPECT_EQ(front.pass, 13);
    EXPECT_EQ(front.order, 3);
    EXPECT_EQ(extend(front).savedPass, 13);
    EXPECT_EQ(record(map, "Cube", 1).pass, 1);  // no entry of its own
    EXPECT_EQ(x->entries.size(), 2u);  // the caller's entries come back
}

TEST_F(FieldMaps, FlagsAreTrimmedToTheDevice) {
    const char* text = "@material Front @reflect @normalmap n.png 0.5 @cubemap c.dds\n"
                       "@material Sides @poket\n@material Pool @clip\n";
    // One extension serves all three loads below. That works because a load trims the flags of its
    // own records and leaves the caller's entries as they were, so the reflect bit dropped for the
    // first map is still there for the last.
    auto x = extension(text);
    // Without pixel shader 2.0 the shader bits go; the stencil keeps poket and clip.
    CFieldMap* map = load("a.x", x.get());
    EXPECT_EQ(record(map, "Cube", 0).flags & (kMatReflect | kMatNormalMap | kMatCubeMap), 0u);
    EXPECT_EQ(record(map, "Cube", 1).flags & kMatPoket, kMatPoket);
    EXPECT_EQ(record(map, "Water", 0).draw, &DrawClipSubset);
    // The shared flags collect the bits that survive trimming: poket and clip are in, while the
    // dropped reflect, normal map and cube map bits are not.
    EXPECT_EQ(FieldState().featureFlags, 0x3B000000u | kMatPoket | kMatClip);

    // A depth buffer without stencil bits: poket and clip become ordinary.
    app().present_parameters.AutoDepthStencilFormat = D3DFMT_D16;
    // Each device setting gets a file name of its own, because a second map of a known path shares
    // the mesh and adds nothing to the shared state.
    write_mesh("b.x", 0.0f);
    CFieldMap* other = load("b.x", x.get());
    EXPECT_EQ(record(other, "Cube", 1).flags & (kMatPoket | kMatClip), 0u);
    EXPECT_EQ(record(other, "Cube", 1).draw, &DrawFieldMaterial);
    EXPECT_EQ(record(other, "Water", 0).draw, &DrawFieldMaterial);
    EXPECT_EQ(record(other, "Water", 0).pass, 1);

    // With pixel shader 2.0 the reflect bit stays.
    app().present_parameters.AutoDepthStencilFormat = D3DFMT_D24S8;
    // This switch decides whether the loader counts pixel shader 2.0 as present; the device itself
    // stays the same.
    dunvel::graphic_services::settings().shader_enable = 1;
    write_mesh("c.x", 0.0f);
    CFieldMap* shaded = load("c.x", x.get());
    EXPECT_EQ(record(shaded, "Cube", 0).flags & kMatReflect, kMatReflect);
}

TEST_F(FieldMaps, AnimeFramesCountOnFromTheDigitsOfTheTextureName) {
    // wall07 has the digits 07, so its three frames are 07, 08 and 09 with the width of two kept.
    // pool has no digits, so counting starts at pool0 and its second frame is pool1.
    auto x = extension("@texture wall07.png @anime 3 1.0\n@material Pool @anime 2 1.0\n");
    CFieldMap* map = load("a.x", x.get());
    const SFieldMaterialExtend& wall = extend(record(map, "Cube", 0));
    ASSERT_EQ(wall.animeFrames.size(), 3u);
    const char* want[] = {"wall07.png", "wall08.png", "wall09.png"};
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_NE(wall.animeFrames[i], nullptr) << i;
        const std::string& path = wall.animeFrames[i]->path;
        // The stored path has the folder in front, so only its tail is compared.
        EXPECT_EQ(path.substr(path.size() - std::strlen(want[i])), want[i]);
    }
    const SFieldMaterialExtend& pool = extend(record(map, "Water", 0));
    ASSERT_EQ(pool.animeFrames.size(), 2u);
    ASSERT_NE(pool.animeFrames[1], nullptr);
    EXPECT_EQ(pool.animeFrames[1]->path.substr(pool.animeFrames[1]->path.size() - 9), "pool1.png");
}

// Ten digits are too many for a frame number, so they stay part of the name and counting starts at
// 0 behind them: tile1234567890 gives tile12345678900 and tile12345678901. Read as a number, they
// would have led to tile1234567891 for the second frame.
TEST_F(FieldMaps, MoreThanNineDigitsAreNoFrameNumber) {
    for (const char* name : {"tile1234567890.png", "tile12345678900.png", "tile12345678901.png"}) {
        write_image(folder_ + name);
    }
    write_mesh("long.x", 0.0f, "tile1234567890.png");
    auto x = extension("@material Front @anime 2 1.0\n");
    CFieldMap* map = load("long.x", x.get());
    const SFieldMaterialExtend& front = extend(record(map, "Cube", 0));
    ASSERT_EQ(front.animeFrames.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_NE(front.animeFrames[i], nullptr) << i;
        const std::string& path = front.animeFrames[i]->path;
        // 19 is the length of the expected name: 4 letters, 10 digits, 1 frame digit and the 4
        // characters of the ending.
        EXPECT_EQ(path.substr(path.size() - 19), "tile1234567890" + std::to_string(i) + ".png");
    }
}

TEST(AnimeFrameName, DigitsArePaddedAndNeverFormatted) {
    struct Case {
        const char* base;
        // The least number of digits, filled with zeros: 7 at width 2 gives 07, while 100 is wider
        // and is written in full. Width 0 pads nothing.
        int width;
        uint64_t number;
        const char* want;
    } cases[] = {
        {"wall", 2, 7, "wall07.png"},
        {"wall", 2, 100, "wall100.png"},
        {"pool", 0, 1, "pool1.png"},
        {"100%s%n", 0, 3, "100%s%n3.png"},  // a base name with format characters stays text
    };
    for (const Case& c : cases) EXPECT_EQ(AnimeFrameName(c.base, c.width, c.number, ".png"), c.want) << c.base;
    // The full name would have 300 + 5 = 305 characters; the result is limited to 255.
    EXPECT_EQ(AnimeFrameName(std::string(300, 'a'), 0, 1, ".png").size(), 255u);
}

TEST_F(FieldMaps, WaterOfTwoMapsIsAveragedAndASecondMapOfAPathAddsNothing) {
    // Without shaders the reflect bit would be trimmed from Pool, and the test relies on it
    // reaching the shared flags.
    dunvel::graphic_services::settings().shader_enable = 1;
    auto x = extension("@material Pool @reflect\n");
    load("a.x", x.get());
    EXPECT_EQ(FieldState().featureFlags & kMatReflect, kMatReflect);
    EXPECT_FLOAT_EQ(FieldState().waterPointA.y, 0.0f);
    EXPECT_FLOAT_EQ(FieldState().waterPlaneNormal.y, 1.0f);

    // Cleared by hand so that the next load shows whether it adds anything: the bits stay 0
    // because the path is already loaded.
    FieldState().featureFlags = 0;
    load("a.x", x.get());  // the same mesh again
    EXPECT_EQ(FieldState().featureFlags, 0u);
    EXPECT_FLOAT_EQ(FieldState().waterPointB.y, 0.0f);

    write_mesh("high.x", 4.0f);
    load("high.x", x.get());
    // The repeated a.x does not count twice: the heights 0 and 4 average to 2, where three maps
    // would give 4 / 3. With the normal pointing up, a plane through y = 2 has d = -2.
    EXPECT_FLOAT_EQ(FieldState().waterPointA.y, 2.0f);
    EXPECT_FLOAT_EQ(FieldState().waterPointB.y, 2.0f);
    EXPECT_FLOAT_EQ(FieldState().waterPlane.d, -2.0f);
}

TEST_F(FieldMaps, TheLastMapReleasesTheSharedStateAndTheNextStartsReset) {
    CFieldMap* map = load("a.x", nullptr);
    D3DTexture* target = nullptr;
    ASSERT_EQ(D3DTexture::CreateEmpty(8, 8, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target), S_OK);
    // The count is now 2. Storing the pointer in the shared state hands over the reference from
    // creation, so when the last map goes exactly one, the test's own, must remain.
    target->AddRef();  // the test's own
    FieldState().targets[2] = target;
    FieldState().passFlags = 0x20;
    map->Release();
    EXPECT_EQ(target->refcount, 1);
    EXPECT_EQ(FieldState().targets[2], nullptr);
    target->Release();

    // Constructing the first map after the last one went is enough to reset the shared state; no
    // load is needed. The feature flags are therefore 0 here and not yet the value seen after a
    // load.
    auto* next = new CFieldMap();
    EXPECT_EQ(FieldState().passFlags, 0u);
    EXPECT_EQ(FieldState().featureFlags, 0u);
    EXPECT_EQ(FieldState().focusPoint.x, FLT_MAX);
    next->Release();
}

// The folder written in the file name is dropped, and both kinds of slash count as separators in
// it. A base without a folder leaves the bare name.
TEST(CombinePath, TakesTheFolderOfTheBaseAndTheNameOfTheFile) {
    char out[4096];
    EXPECT_STREQ(CombinePath(out, "mesh\\map\\floor.x", "tex/dir\\wall.png"), "mesh\\map\\wall.png");
    EXPECT_STREQ(CombinePath(out, "floor.x", "wall.png"), "wall.png");
}

}  // namespace
