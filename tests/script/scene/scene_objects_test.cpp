// The scene object list: names and prefixes, the clear rules, replacement
// across kinds, the drawing order, captures and "#" clones, over a device
// manager with the null backend.
#include "../../tools/sprite_text.h"
#include "app/start/startup.h"
#include "engine/path.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "script/scene/scene_objects.h"
#include "support/d3d_app_fixture.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace {

// Builds small scenes out of layers, sprites and captures and compares the records that remain.
// SetUp computes the content rectangle for 1280 x 720, where sizes come through unscaled; a test
// that needs another size computes it again. Records enter through layer(), InsertSceneObject() or
// the commands under test, and names() then gives them in list order, which SortSceneObjects()
// makes the drawing order. The list is global, so TearDown empties it, and does so before the base
// fixture's own teardown.
class SceneObjects_ : public dunvel::testing_support::d3d_app_test {
protected:
    void SetUp() override {
        d3d_app_test::SetUp();
        auto& state = dunvel::startup::AppState();
        dunvel::startup::ComputeContentRect(1280, 720, state.content_scale, state.content_rect, state.content_aspect);
    }
    void TearDown() override {
        CmdClear(nullptr);
        dunvel::startup::AppState().content_rect = RECT{};
        dunvel::startup::AppState().content_scale = 0.0;
        d3d_app_test::TearDown();
    }
    static std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const SceneObject& r : SceneObjects()) out.push_back(r.name);
        return out;
    }
    static void layer(const char* name, int32_t priority = 0) {
        ASSERT_EQ(CreateLayer(name, 0xff102030, priority, 64, 32), S_OK) << name;
    }
};

TEST_F(SceneObjects_, ClearRules) {
    struct Case {
        const char* clear;
        std::vector<std::string> left;
    };
    // A plain name removes the whole-name match whatever its case, so "bg" takes BG and leaves
    // BG2. A star in front turns the rule round: "*BG" removes all but BG.
    const Case cases[] = {
        {"bg", {"BG2", "ch", "Other"}},
        {"*BG", {"BG"}},
        {"*", {}},  // every record whose name is not empty
        {"none", {"BG", "BG2", "ch", "Other"}},
    };
    for (const Case& c : cases) {
        CmdClear(nullptr);
        for (const char* n : {"BG", "BG2", "ch", "Other"}) layer(n);
        CmdClear(c.clear);
        EXPECT_EQ(names(), c.left) << c.clear;
    }
    CmdClear(nullptr);
    EXPECT_TRUE(SceneObjects().empty());
}

TEST_F(SceneObjects_, FindersByPrefixAndByWholeName) {
    layer("bright");
    layer("B");
    // FindSceneObject matches by prefix, so "B" finds "bright", inserted earlier, although a
    // record named exactly B exists. FindSceneLayer needs the whole name, in either case; the
    // sprite and model finders give null because both records hold layers.
    ASSERT_NE(FindSceneObject("B"), nullptr);
    EXPECT_EQ(FindSceneObject("B")->name, "bright");  // first record starting with b or B
    EXPECT_EQ(FindSceneLayer("b"), SceneObjects().back().layer);
    EXPECT_EQ(FindSceneLayer("brigh"), nullptr);
    EXPECT_EQ(FindSceneSprite("B"), nullptr);
    EXPECT_EQ(FindSceneModel("B"), nullptr);
}

TEST_F(SceneObjects_, ANameReusedReplacesTheRecordWhateverItsKind) {
    layer("ch", 5);
    SceneObject other;
    other.kind = kSceneSprite;
    other.name = "ch";
    other.priority = 110;
    other.sprite = new CSprite;
    // Inserting does not replace a record of the same name, so two "ch" stand side by side.
    // CreateLayer does replace: "CH" removes both, the sprite included.
    InsertSceneObject(other);
    ASSERT_EQ(SceneObjects().size(), 2u);
    layer("CH", 7);
    ASSERT_EQ(SceneObjects().size(), 1u);
    EXPECT_EQ(SceneObjects().front().priority, 7);
    EXPECT_NE(SceneObjects().front().layer, nullptr);
    EXPECT_EQ(FindSceneSprite("ch"), nullptr);
}

TEST_F(SceneObjects_, EqualPrioritiesDrawLayersRightToLeftAndKeepOthersInOrder) {
    layer("left", 3);
    layer("right", 3);
    FindSceneLayer("left")->x = 10;
    FindSceneLayer("right")->x = 500;
    SceneObject a;
    a.name = "sprite";
    a.priority = 3;
    a.sprite = new CSprite;
    InsertSceneObject(a);
    layer("low", -2);
    // x was changed after the layers went in, so the order is worked out again: -2 comes first,
    // then of the two layers at 3 the one at x 500 before the one at 10. The sprite, inserted
    // after them, stays behind them.
    SortSceneObjects();
    EXPECT_EQ(names(), (std::vector<std::string>{"low", "right", "left", "sprite"}));
}

TEST_F(SceneObjects_, LayersSitAtTheDrawingAreaWithTheirSize) {
    layer(nullptr, 4);  // a null name is BG
    CLayer* bg = FindSceneLayer("BG");
    ASSERT_NE(bg, nullptr);
    EXPECT_EQ(bg->drawn_width, 64.0f);
    EXPECT_EQ(bg->drawn_height, 32.0f);
    EXPECT_EQ(bg->colour, 0xff102030u);
    EXPECT_EQ(bg->vertex_count, 4u);
    EXPECT_STREQ(bg->name, "BG");
}

TEST_F(SceneObjects_, CapturesAndClones) {
    // A missing source creates nothing and is S_FALSE.
    EXPECT_EQ(CaptureToLayer("copy", "nothing", 1.0f, 2), S_FALSE);
    EXPECT_EQ(FindSceneObject("copy"), nullptr);
    // A null name empties the scene and captures the back buffer into BG.
    layer("a");
    layer("b");
    // The capture is half of 1280 x 720, so 640 x 360 pixels, and sits at the middle of the area.
    // A capture of that layer scales the layer's own surface, not the screen: 640 * 0.5 = 320.
    ASSERT_EQ(CaptureToLayer(nullptr, nullptr, 0.5f, 2), S_OK);
    ASSERT_EQ(names(), (std::vector<std::string>{"BG"}));
    CLayer* bg = FindSceneLayer("BG");
    EXPECT_EQ(bg->surface_width, 640u);
    EXPECT_EQ(bg->surface_height, 360u);
    EXPECT_EQ(bg->x, 640.0f);
    EXPECT_EQ(bg->y, 360.0f);
    // From another layer.
    ASSERT_EQ(CaptureToLayer("half", "BG", 0.5f, 3), S_OK);
    EXPECT_EQ(FindSceneLayer("half")->surface_width, 320u);
    // Missing "#" sources.
    EXPECT_EQ(LoadLayerPicture(0, "clone", "#none", 1, 1, 1, false), E_FAIL);
    EXPECT_EQ(CreateSceneSprite("s", "#none"), nullptr);
    EXPECT_EQ(CreateSceneModel("m", kSceneModel, "#none", 1), nullptr);
    EXPECT_EQ(FindSceneObject("clone"), nullptr);
    // A present one shares the texture.
    ASSERT_EQ(LoadLayerPicture(0, "clone", "#BG", 1, 1, 1, false), S_OK);
    EXPECT_EQ(FindSceneLayer("clone")->texture, bg->texture);
}

TEST_F(SceneObjects_, CaptureScalesThatAreNotPositiveAndFiniteAreRefused) {
    layer("keep");
    // NaN fails every ordered comparison, so a check written as scale <= 0 would let it pass. A
    // refused call has to leave the list as it was.
    for (float scale : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        EXPECT_EQ(CaptureToLayer("cap", nullptr, scale, 1), E_INVALIDARG) << scale;
        EXPECT_EQ(names(), (std::vector<std::string>{"keep"})) << scale;
    }
}

}  // namespace

namespace {

TEST_F(SceneObjects_, SpritesAndTheirClonesAtPriority110) {
    testsupport::temp_folder root;
    platform::set_program_folder(root.wide("program"));
    // The tables are emptied and registered again once the program folder is set, so that the bare
    // name "walk" is looked up in the temporary folder.
    ResetPathTables();
    RegisterPathTables(u"Maker\\trelvash");
    root.write("program/sprite/walk.spr", sprite_text::build("magic SPA4\nanimation STAND s40p0\n"));
    auto& state = dunvel::startup::AppState();
    // A screen 1920 pixels wide gives 1920 / 1280 = 1.5, which a sprite takes as its scale when it
    // is created.
    dunvel::startup::ComputeContentRect(1920, 1080, state.content_scale, state.content_rect, state.content_aspect);
    CSprite* a = CreateSceneSprite("sp", "walk");
    ASSERT_NE(a, nullptr) << take_log();
    EXPECT_EQ(a->scale_x, 1.5f);
    EXPECT_EQ(a->scale_y, 1.5f);
    // "#SP" names the record to clone, whatever the case, and the copy points at the same data as
    // its source.
    CSprite* b = CreateSceneSprite("copy", "#SP");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->data, a->data);
    EXPECT_EQ(CreateSceneSprite("gone", "missing"), nullptr);
    ASSERT_EQ(names(), (std::vector<std::string>{"sp", "copy"}));
    for (const SceneObject& r : SceneObjects()) EXPECT_EQ(r.priority, 110);
    CmdClear(nullptr);
    // The program folder and path tables are global and still point into root, so they are reset
    // before it goes out of scope.
    platform::set_program_folder(u"");
    ResetPathTables();
}

}  // namespace

namespace {

TEST_F(SceneObjects_, PictureLayersPlainAndUploaded) {
    testsupport::temp_folder root;
    platform::set_program_folder(root.wide("program"));
    ResetPathTables();
    RegisterPathTables(u"Maker\\trelvash");
    platform::testing::rgba_image image;
    image.width = 40;
    image.height = 20;
    image.pixels.assign(40 * 20 * 4, 0xc0);
    std::filesystem::create_directories(root.path() / "program" / "bmp");
    ASSERT_TRUE(platform::testing::save_png((root.path() / "program" / "bmp" / "hill.png").string(), image));
    for (bool upload : {false, true}) {
        SCOPED_TRACE(upload);
        ASSERT_EQ(LoadLayerPicture(0, "pic", "hill", 3, 2.0f, 1.0f, upload), S_OK) << take_log();
        CLayer* pic = FindSceneLayer("pic");
        ASSERT_NE(pic, nullptr);
        // The pivot is half of the 40 x 20 picture and takes no account of the scale of 2 passed
        // for x.
        EXPECT_EQ(pic->pivot_x, 20.0f);
        EXPECT_EQ(pic->pivot_y, 10.0f);
        EXPECT_EQ(pic->x, 20.0f);  // the drawing area's origin plus half the picture
        EXPECT_EQ(pic->y, 10.0f);
        EXPECT_EQ(pic->picture_scale_x, 2.0f);
        EXPECT_EQ(pic->upload_pending, upload ? 1 : 0);
        EXPECT_EQ(pic->upload_texture != nullptr, upload);
        if (upload) {
            EXPECT_EQ(pic->upload_texture->name, pic->texture->name + "(Tmp)");
            // Set to 0 by hand as if the upload had been done, so a 1 afterwards could only come
            // from ReuploadLayerTextures.
            pic->upload_pending = 0;
            ReuploadLayerTextures(0);  // before the reset: nothing
            EXPECT_EQ(pic->upload_pending, 0);
            ReuploadLayerTextures(1);
            EXPECT_EQ(pic->upload_pending, 0);  // copied again
        }
    }
    EXPECT_EQ(LoadLayerPicture(0, "pic", "missing", 3, 1.0f, 1.0f, false) < 0, true);
    EXPECT_EQ(FindSceneObject("pic"), nullptr);  // the old one went first
    platform::set_program_folder(u"");
    ResetPathTables();
}

}  // namespace
