/*
 * Checks how field figures turn their heading, motion, colour and placement into a drawn sprite or
 * an animated model. The free functions come first: an angle is snapped, the snapped angle picks a
 * direction index and a mirror flag, and the index completes the motion name. The sprite and model
 * fixtures then create real objects through CreateFieldObject and drive them with setters followed
 * by Update, which passes the values on to the sprite or the model. Both fixtures empty the global
 * object lists and drop their handle before the base TearDown runs.
 */
#include "field/figure_objects.h"

#include "../../tools/sprite_text.h"
#include "device/d3d_helpers.h"
#include "device/d3d_object.h"
#include "device/skinning.h"
#include "device/sprite.h"
#include "device/sprite_data.h"
#include "device/texture.h"
#include "engine/graphic_services.h"
#include "field/camera_object.h"
#include "field/material_draw.h"
#include "field/model_fixtures.h"
#include "field/object_timeline.h"
#include "platform/d3d9/d3d9_backend.h"
#include "support/d3d_app_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>

namespace figure_objects_test {

using namespace dunvel;
using namespace dunvel::field;

// SnapDirection and the headings work in radians while the tables are written in degrees;
// DirectionIndex is the exception and takes degrees.
constexpr float kDeg = std::numbers::pi_v<float> / 180.0f;

// The test figure: WALK in the variants 0 to 4 (0.8 s each), IDLE without
// directions (0.5 s). Frame 1 has one cell in each blend mode 0, 1 and 2.
constexpr char kFigure[] = R"(magic SPA4
texture m0.png 0
texture m1.png 1
texture m2.png 2
cell 0 1 0 0 32 32 -16 -32
cell 1 1 0 0 32 32 -16 -32
cell 2 1 0 0 32 32 -16 -32
animation WALK0 s100p1-8
animation WALK1 s100p1-8
animation WALK2 s100p1-8
animation WALK3 s100p1-8
animation WALK4 s100p1-8
animation IDLE s100p1-5
)";

// Snapping depends on the previous angle, so a figure close to a boundary does not flicker between
// two pictures. The result lies one degree to the side the previous angle was on: 30 after 100
// gives 46, but 30 after 300 gives 44, because 300 counts as -60 and lies below 45. Angles such as
// 67, 22, 202 and 337 fall in the gaps between the snap ranges and come back unchanged.
TEST(FigureDirections, SnapTable) {
    struct snap_case {
        float r, previous, snapped;
    };
    const snap_case cases[] = {
        {90, 0, 91},     {270, 0, 269},   {10, 0, 1},      {10, 200, 359},  {345, 100, 1},   {30, 100, 46},
        {30, 300, 44},   {120, 140, 136}, {120, 10, 134},  {170, 0, 179},   {200, 179, 179}, {185, 181, 181},
        {230, 100, 224}, {230, 300, 226}, {300, 200, 314}, {300, 350, 316}, {67, 0, 67},     {22, 0, 22},
        {202, 0, 202},   {337, 0, 337},
    };
    for (const snap_case& c : cases)
        EXPECT_NEAR(SnapDirection(c.r * kDeg, c.previous * kDeg), c.snapped * kDeg, 1e-5f) << c.r << " " << c.previous;
}

// A positive count shares pictures between the two sides: with 8 directions, 46 and 314 both use
// index 3 and 46 is mirrored. A negative count gives the sides pictures of their own, so 46
// becomes index 5 and nothing is mirrored. Counts outside the known set, such as 0 and 3, give
// index 0 unmirrored.
TEST(FigureDirections, IndexAndMirrorTable) {
    struct index_case {
        int directions;
        float degrees;
        int index;
        bool mirrored;
    };
    const index_case cases[] = {
        {1, 91, 1, false},  {2, 91, 1, true},   {2, 269, 1, false}, {4, 46, 3, true},   {4, 91, 1, true},
        {4, 226, 1, false}, {4, 314, 3, false}, {8, 1, 4, false},   {8, 46, 3, true},   {8, 91, 2, true},
        {8, 136, 1, true},  {8, 179, 0, false}, {8, 226, 1, false}, {8, 269, 2, false}, {8, 314, 3, false},
        {8, 359, 4, false}, {-8, 1, 4, false},  {-8, 46, 5, false}, {-8, 136, 7, false}, {-8, 226, 1, false},
        {-4, 46, 5, false}, {-4, 91, 7, false}, {-4, 181, 1, false}, {-4, 269, 1, false}, {-4, 314, 3, false}, {-2, 91, 1, false},
        {-2, 181, 7, false}, {-1, 91, 0, false}, {0, 91, 0, false}, {3, 91, 0, false},
    };
    for (const index_case& c : cases) {
        // Starting from the opposite of the expected value makes the test fail if DirectionIndex
        // leaves the flag unwritten.
        bool mirrored = !c.mirrored;
        EXPECT_EQ(DirectionIndex(c.directions, c.degrees, &mirrored), c.index) << c.directions << " " << c.degrees;
        EXPECT_EQ(mirrored, c.mirrored) << c.directions << " " << c.degrees;
    }
}

TEST(FigureDirections, NamesReplaceOnlyThePlaceholderAndColoursRound) {
    EXPECT_EQ(DirectionName("WALK%d", 2), "WALK2");
    // The name is not treated as a printf format: a percent sign elsewhere stays as it is, and
    // just the trailing %d becomes the number.
    EXPECT_EQ(DirectionName("50%WALK%d", 3), "50%WALK3");
    EXPECT_EQ(DirectionName("%s%n%d", 7), "%s%n7");
    // The finished name is cut to 31 characters, so with 40 letters in front the number is lost
    // entirely.
    EXPECT_EQ(DirectionName(std::string(40, 'A') + "%d", 1), std::string(31, 'A'));
    struct colour_case {
        float c;
        int byte;
    };
    // Values are clamped to 0..1, scaled by 255 and rounded: 0.5 gives 127.5 and so 128, 0.25
    // gives 63.75 and so 64. NaN becomes 0.
    for (const colour_case c : {colour_case{0.5f, 128}, {1.0f, 255}, {2.0f, 255}, {0.0f, 0}, {-1.0f, 0},
                                {0.25f, 64}, {std::nanf(""), 0}})
        EXPECT_EQ(ColorByte(c.c), c.byte) << c.c;
}

class SpriteFigures : public testing_support::d3d_app_test {
protected:
    void SetUp() override {
        d3d_app_test::SetUp();
        FieldView().Reset();
        // With the camera's yaw at 0, the heading a test sets is also the angle relative to the
        // camera.
        FieldView().camera.yaw = 0.0f;
        data_ = SpriteData::Create("figure");
        device::sprite_loader_t loader;
        // Accepts any texture without opening a file, since the image names in the figure text do
        // not exist on disk.
        loader.texture = [](const std::string&, int) { return true; };
        ASSERT_TRUE(device::parse_sprite_file(sprite_text::build(kFigure), "figure.spr", *data_, loader));
        object = CreateFieldObject(2, "figure");
        ASSERT_NE(object, nullptr);
        // A borrowed pointer into the object, valid as long as the handle is held. The cast relies
        // on kind 2 creating a CSpriteObj.
        figure = static_cast<CSpriteObj*>(object.get());
    }
    // The lists and the handle let go of the figure before the sprite data is released. The data
    // pointer is checked because SetUp may have stopped before it was set.
    void TearDown() override {
        ObjectTimelineList().clear();
        FieldObjectList().clear();
        object.reset();
        if (data_) data_->Release();
        FieldView().Reset();
        platform::testing::record_null_draws(true);  // the test binaries' default (test_home.cpp)
        d3d_app_test::TearDown();
    }
    ISprite& s() const { return *figure->sprite; }
    bool mirrored() const { return (s().play_flags & ISprite::flag_mirror_x) != 0; }
    // Faces the figure r degrees from the camera's yaw and updates it by dt.
    void face(float r, double dt = 0.0) {
        // The heading takes effect only in Update, where the direction is chosen. A dt of 0
        // refreshes the direction without moving the animation on.
        figure->SetHeading(r * kDeg);
        figure->Update(dt);
    }
    static platform::d3d9::null_backend_t& backend() {
        return static_cast<platform::d3d9::null_backend_t&>(platform::d3d9::backend_of(device()));
    }

    SpriteData* data_ = nullptr;
    ObjectHandle object;
    CSpriteObj* figure = nullptr;
};

TEST_F(SpriteFigures, LoadSetsWorldSizeAndLayer) {
    EXPECT_EQ(FieldObjectList().size(), 1u);
    EXPECT_EQ(figure->desc.kind, 2);
    EXPECT_EQ(s().pixels_per_unit, 40.0f);
    EXPECT_EQ(s().manual, 1);
    // Motion names are found in any letter case, and a name the figure lacks has length 0 rather
    // than being an error.
    EXPECT_DOUBLE_EQ(figure->GetMotionLength("walk3"), 0.8);
    EXPECT_DOUBLE_EQ(figure->GetMotionLength("RUN"), 0.0);
    EXPECT_DOUBLE_EQ(figure->GetMotionLength(nullptr), 0.0);  // nothing plays yet
    figure->SetMotion("IDLE", true, 0.0);
    EXPECT_DOUBLE_EQ(figure->GetMotionLength(nullptr), 0.5);
}

TEST_F(SpriteFigures, EightDirectionsSnapAndMirrorAroundTheCamera) {
    figure->desc.directions = 8;
    figure->SetMotion("WALK%d", true, 0.0);
    face(90);
    EXPECT_NEAR(figure->snappedAngle, 91 * kDeg, 1e-5f);
    EXPECT_EQ(figure->currentMotion, "WALK2");
    EXPECT_EQ(s().animation_name, "WALK2");
    // Both sides play WALK2, so the mirror flag is all that tells 91 from 269.
    EXPECT_TRUE(mirrored());
    face(270);
    EXPECT_NEAR(figure->snappedAngle, 269 * kDeg, 1e-5f);
    EXPECT_EQ(figure->currentMotion, "WALK2");
    EXPECT_FALSE(mirrored());
    // The camera turning counts the same as the figure turning.
    FieldView().camera.yaw = 180 * kDeg;
    // The relative angle is heading minus camera yaw, 0 - 180, which faces the opposite way from
    // heading 0 under the unturned camera and so selects WALK0.
    face(0);
    EXPECT_EQ(figure->currentMotion, "WALK0");
    face(67 + 180);  // a gap of the snap table keeps the angle
    EXPECT_NEAR(figure->snappedAngle, 67 * kDeg, 1e-4f);
}

TEST_F(SpriteFigures, TwoDirectionsHoldTheirSideAcrossTheMirrorLine) {
    figure->desc.directions = 2;
    figure->SetMotion("WALK%d", true, 0.0);
    // The headings cross 180 on the way, yet the snapped angle stays at 179 because each step
    // finds the previous angle below the line.
    for (float r = 170; r <= 200; r += 1) {
        face(r);
        EXPECT_NEAR(figure->snappedAngle, 179 * kDeg, 1e-5f) << r;
        EXPECT_TRUE(mirrored()) << r;
        EXPECT_EQ(figure->currentMotion, "WALK1");
    }
    // 210 lies outside the range that snaps to the line, so the figure really changes sides. After
    // that 190 snaps to 181, and even 165 is held there.
    face(210);
    face(190);
    EXPECT_NEAR(figure->snappedAngle, 181 * kDeg, 1e-5f);
    EXPECT_FALSE(mirrored());
    face(165);
    EXPECT_NEAR(figure->snappedAngle, 181 * kDeg, 1e-5f);
}

TEST_F(SpriteFigures, PlainNamesPlayAsTheyAreAndMirrorOnTheLeft) {
    figure->desc.directions = 8;
    figure->SetMotion("IDLE", false, 0.0);
    for (const float r : {10.0f, 179.0f, 181.0f, 300.0f}) {
        face(r);
        EXPECT_EQ(s().animation_name, "IDLE");
        // A name without the placeholder is mirrored by side alone. At 10 degrees the snapped
        // angle is 1 and IDLE is mirrored, although the direction table leaves that angle
        // unmirrored for eight directions.
        EXPECT_EQ(mirrored(), r < 180.0f) << r;
    }
    // Only the trailing placeholder is replaced; any other '%' is kept.
    figure->SetMotion("50%WALK%d", false, 0.0);
    face(90);
    EXPECT_EQ(figure->currentMotion, "50%WALK2");
}

TEST_F(SpriteFigures, MotionsStartAtTheirStartAndDirectionChangesKeepThePhase) {
    figure->desc.directions = 8;
    figure->SetHeading(90 * kDeg);
    figure->SetMotion("WALK%d", true, 0.5);
    EXPECT_EQ(s().animation_name, "WALK2");
    EXPECT_DOUBLE_EQ(s().total_time, 0.5);
    // The mirror bit is masked out because the figure faces 91 degrees here and is mirrored.
    EXPECT_EQ(s().play_flags & ~ISprite::flag_mirror_x, 9u + 16u);
    face(90, 0.2);
    EXPECT_DOUBLE_EQ(s().total_time, 0.7);
    // WALK1 replaces WALK2 with the time still at 0.7, so a turning figure does not restart its
    // step.
    face(136, 0.0);  // only the direction changed
    EXPECT_EQ(s().animation_name, "WALK1");
    EXPECT_NEAR(s().total_time, 0.7, 1e-9);
    // The scale applies to later time steps alone: 0.7 + 0.2 * 0.25 = 0.75.
    figure->SetTimeScale(0.25);
    face(136, 0.2);
    EXPECT_NEAR(s().total_time, 0.75, 1e-9);
}

TEST_F(SpriteFigures, PlacementAndColourFollowTheObject) {
    figure->desc.sizeFactor = 2.0f;
    figure->desc.baseHeight = 0.5f;
    figure->SetPosition(1, 2, 3);
    figure->SetOffset(0.5f, 0, -1);
    figure->SetScale(1.5f, 0.5f, 9);
    figure->SetAngles(0, 0, 0.25f);
    figure->SetColor(1, 0.5f, 0, 0.5f);
    figure->Update(0.0);
    // Position and offset add up, and the base height is added to y without the size factor: 2 + 0
    // + 0.5 = 2.5.
    EXPECT_EQ(s().x, 1.5f);
    EXPECT_EQ(s().y, 2.5f);
    EXPECT_EQ(s().z, 2.0f);
    // The size factor multiplies the object's own scale, 1.5 * 2 = 3 and 0.5 * 2 = 1.
    EXPECT_EQ(s().scale_x, 3.0f);
    EXPECT_EQ(s().scale_y, 1.0f);
    // The colour is packed as alpha, red, green, blue, with 0.5 rounded up to 80 hex.
    EXPECT_EQ(s().colour, 0x80FF8000u);
    EXPECT_EQ(s().angle, 0.25f);
}

TEST_F(SpriteFigures, TranslucentSpritesSkipPassZero) {
    D3D_SetPerspective(std::numbers::pi_v<float> / 4, 16.0f / 9.0f, 1.0f, 1000.0f);
    D3D_SetViewLookAt(D3DXVECTOR3(0, 0, -10), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 1, 0));
    figure->SetMotion("IDLE", true, 0.0);
    platform::testing::record_null_draws(true);
    // Counts the draws of one DrawPass call as the difference of the backend's running total.
    // Recording has to be on for that total to grow.
    auto draws = [&](int pass, int layer = 1) {
        const size_t before = backend().draw_count();
        figure->DrawPass(pass, layer);
        return backend().draw_count() - before;
    };
    EXPECT_EQ(draws(0), 1u);  // opaque: mode = pass
    EXPECT_EQ(draws(1), 1u);
    EXPECT_EQ(draws(2), 1u);
    EXPECT_EQ(draws(0, 0), 0u);  // another layer
    // Once translucent, the mode 0 cell moves from pass 0 to pass 1. The total stays at three
    // draws, split 0, 2 and 1 instead of 1, 1 and 1.
    figure->SetColor(1, 1, 1, 0.5f);
    figure->Update(0.0);
    EXPECT_EQ(draws(0), 0u);
    EXPECT_EQ(draws(1), 2u);  // modes 0 and 1
    EXPECT_EQ(draws(2), 1u);
    // Assigning the whole flag word leaves the active bit alone, so the figure still exists but
    // must not draw.
    figure->flags = CObject::kActive;  // hidden
    EXPECT_EQ(draws(1), 0u);
}

TEST_F(SpriteFigures, FailedLoadsKeepNothingAndPutTheDivisorBack) {
    graphic_services::settings().field_reduce = 40;  // held to 2^8
    // An odd starting value shows that a failed load sets the divisor to 1 and does not merely
    // leave it as it was. It is set again before the model load so that the second check stands on
    // its own.
    D3D_TextureDivisor = 5;
    CSpriteObj lone;
    EXPECT_FALSE(lone.Load("no such figure"));
    EXPECT_EQ(lone.sprite, nullptr);
    EXPECT_EQ(D3D_TextureDivisor, 1u);
    EXPECT_EQ(FieldTextureDivisor(), 256u);
    D3D_TextureDivisor = 5;
    CModelObj model;
    EXPECT_FALSE(model.Load("no such mesh"));
    EXPECT_EQ(model.map, nullptr);
    EXPECT_EQ(D3D_TextureDivisor, 1u);
}

class ModelFigures : public testing_support::d3d_app_test {
protected:
    void SetUp() override {
        d3d_app_test::SetUp();
        ResetModels();
        // The test's name is part of the file name, so tests of this fixture do not overwrite each
        // other's mesh file.
        path_ = ::testing::TempDir() + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_figure.x";
        write_skinned(path_);
        object = CreateFieldObject(3, path_.c_str());
        ASSERT_NE(object, nullptr);
        figure = static_cast<CModelObj*>(object.get());
        ASSERT_NE(figure->map, nullptr);
        model = figure->map->model;
    }
    void TearDown() override {
        ObjectTimelineList().clear();
        FieldObjectList().clear();
        object.reset();
        while (!FieldMapList().empty()) FieldMapList().front()->Release();
        // Skinning work still running may use the meshes, so it has to finish before the models
        // and meshes are released.
        if (SkinningPending) WaitForSkinningWorkers();
        ResetModels();
        ReleaseAllMeshes();
        std::remove(path_.c_str());
        d3d_app_test::TearDown();
    }
    std::string path_;
    ObjectHandle object;
    CModelObj* figure = nullptr;
    field::CModel* model = nullptr;
};

TEST_F(ModelFigures, LoadedOffTheModelClockAndTheGlobalUpdate) {
    EXPECT_EQ(figure->desc.kind, 3);
    // With both flags clear the global update passes this model by, and just the figure's own
    // Update moves its time. Otherwise it would advance twice per frame.
    EXPECT_EQ(model->flags & (field::CModel::kAnimating | field::CModel::kFollowsClock), 0);
    EXPECT_DOUBLE_EQ(figure->GetMotionLength("Walk"), 1.0);
    EXPECT_DOUBLE_EQ(figure->GetMotionLength("idle"), 0.5);
    EXPECT_DOUBLE_EQ(figure->GetMotionLength("Run"), 0.0);
    (void)AdvanceAllModels(1.0);
    EXPECT_EQ(model->time, 0.0);
}

TEST_F(ModelFigures, SetMotionSwitchesTheSetAndAdvancesByTheStart) {
    figure->SetMotion("Walk", true, 0.5);
    EXPECT_EQ(figure->currentMotion, "Walk");
    EXPECT_EQ(model->mesh->current_set, model->mesh->FindAnimationSet("Walk"));
    // The start time is applied by advancing the model, from 0 to 0.5 here.
    EXPECT_DOUBLE_EQ(model->time, 0.5);
    EXPECT_EQ(model->mesh->flags & 0xF0000000u, 0u);
    EXPECT_DOUBLE_EQ(figure->GetMotionLength(nullptr), 1.0);

    figure->Update(0.25);
    EXPECT_DOUBLE_EQ(model->time, 0.75);
    figure->SetMotion("Idle", false, 0.0);
    // The top four bits of the mesh flags carry the play mode: 0 for a looping motion, 1 for one
    // that plays once.
    EXPECT_EQ(model->mesh->flags & 0xF0000000u, 0x10000000u);
    EXPECT_EQ(model->mesh->current_set, model->mesh->FindAnimationSet("Idle"));
    // Switching sets does not rewind the model's time; a start of 0 simply adds nothing to the
    // 0.75 already reached.
    EXPECT_DOUBLE_EQ(model->time, 0.75);

    // A set the mesh lacks changes nothing and is logged.
    (void)take_log();
    figure->SetMotion("Run", true, 0.0);
    EXPECT_EQ(model->mesh->current_set, model->mesh->FindAnimationSet("Idle"));
    EXPECT_NE(take_log().find("ModelSetAnimation"), std::string::npos);
}

TEST_F(ModelFigures, WorldMatrixAndAlphaFollowTheObject) {
    figure->desc.sizeFactor = 2.0f;
    figure->desc.baseHeight = 0.5f;
    figure->SetPosition(1, 2, 3);
    figure->SetOffset(0, 1, 0);
    // The pivot is taken in scaled coordinates and is not multiplied by the size factor. If it
    // were, it would lie at x = 2 and the point would end at x = 3 instead of 2.
    figure->SetPivot(1, 0, 0);
    figure->SetAngles(std::numbers::pi_v<float> / 2, 0, 0);  // a quarter turn about y
    figure->SetColor(1, 1, 1, 0.5f);
    figure->Update(0.0);
    // The point (1, 0, 0) of the mesh: scaled to (2, 0, 0), turned about the
    // pivot (1, 0, 0) to (1, 0, -1), then moved by (1, 3.5, 3).
    D3DXVECTOR3 p(1, 0, 0), out;
    D3DXVec3TransformCoord(&out, &p, &model->world);
    EXPECT_NEAR(out.x, 2.0f, 1e-5f);
    EXPECT_NEAR(out.y, 3.5f, 1e-5f);
    EXPECT_NEAR(out.z, 2.0f, 1e-5f);
    // Alpha reaches the model through its mesh containers rather than the matrix. Starting at 0
    // makes the check fail if no container is visited.
    uint32_t alpha = 0;
    (void)EnumMeshContainers(
        model->mesh->root,
        [](D3DMesh* c, void* context) {
            *static_cast<uint32_t*>(context) = c->alpha;
            return true;
        },
        &alpha);
    EXPECT_EQ(alpha, 128u);
}

}  // namespace figure_objects_test
