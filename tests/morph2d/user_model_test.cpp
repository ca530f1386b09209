/*
 * Drives a user model through loading, hit tests, rendering without a model, and motion events,
 * with model and Json files built in memory. Each test allocates its user model into the fixture,
 * which deletes it at tear-down and then compares the live block count with the one taken in
 * SetUp. The loaders for models, poses, physics and user data return nothing, so their outcome is
 * read back through the getters. Motions and expressions are returned to the caller, who deletes
 * them or hands them to a manager.
 */
#include "render_support.h"

#include "mdl3write/morph_files.h"
#include "morph2d/framework/morph_expression_motion.h"
#include "morph2d/framework/morph_math.h"
#include "morph2d/framework/morph_matrix.h"
#include "morph2d/framework/morph_model_user_data.h"
#include "morph2d/framework/morph_motion.h"
#include "morph2d/framework/morph_motion_queue.h"
#include "morph2d/framework/morph_physics.h"
#include "morph2d/framework/morph_pose.h"
#include "morph2d/framework/morph_renderer.h"
#include "morph2d/framework/morph_user_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using morph2d_test::bytes_of;
using morph2d_test::drawable_spec;
using morph2d_test::size_of;

// Keeps the events handed to it instead of logging them.
class EventKeepingModel : public MorphUserModel {
public:
    // The text is copied into a std::string, so the kept events do not depend on the motion that
    // sent them.
    void OnMotionEvent(const mphString& eventValue) override { events.emplace_back(eventValue.GetText()); }
    std::vector<std::string> events;
};

// Owns one user model through a base pointer. A test that deletes it itself must set the pointer
// to null, or tear-down would delete it twice.
class UserModelTest : public morph2d_test::FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        // Ids stay registered until Dispose; made first so that only the
        // user model's own blocks are counted.
        for (const char* text : {"ParamOrder", "PartRoot", "Quad", "Empty", "Absent", "ParamA", "PartA", "EyeBlink",
                                 "LipSync", "Opacity", "MotionTestMesh", "NullValue", "ArtMesh"}) {
            id(text);
        }
        live_at_start = morph2d_test::test_allocator().live;
    }
    void TearDown() override {
        // Comes before the count, which covers everything the user model holds: its model,
        // renderer, pose, physics, user data and queued motions.
        MorphDelete(user);
        EXPECT_EQ(blocks_since_start(live_at_start), 0);
        FrameworkTest::TearDown();
    }
    static MorphId* id(const char* text) { return MorphFramework::GetIdRegistry()->GetId(text); }
    static std::vector<uint8_t> image_of(const std::vector<drawable_spec>& drawables) {
        return mdl3w::write(morph2d_test::model_of(drawables), 4, false).bytes;
    }
    // Many callers pass a temporary image that is gone once this returns, and then go on using the
    // model, so the tests depend on the user model not reading the caller's bytes later.
    void load(MorphUserModel& into, const std::vector<uint8_t>& image, bool check = true) {
        into.LoadModel(image.data(), static_cast<uint32_t>(image.size()), check);
    }

    MorphUserModel* user = nullptr;
};

TEST_F(UserModelTest, ANewUserModelOwnsOnlyItsManagersAndDragPoint) {
    // Cleared right before the allocation, so the list holds just the blocks of this constructor.
    morph2d_test::test_allocator().sizes.clear();
    user = MorphNew<MorphUserModel>();
    // Compares the sizes in order: the object itself, its two motion managers, then the drag
    // point. An added, dropped or reordered allocation in the constructor fails here.
    EXPECT_EQ(morph2d_test::test_allocator().sizes,
              (std::vector<uint32_t>{sizeof(MorphUserModel), sizeof(MorphMotionManager), sizeof(MorphMotionManager),
                                     sizeof(MorphTargetPoint)}));
    EXPECT_EQ(blocks_since_start(live_at_start), 4);
    EXPECT_NE(user->GetMotionManager(), user->GetExpressionManager());
    EXPECT_EQ(user->GetModel(), nullptr);
    EXPECT_EQ(user->GetModelMatrix(), nullptr);
    EXPECT_EQ(user->GetOpacity(), 1.0f);
    EXPECT_TRUE(user->IsLipSync());
    EXPECT_FALSE(user->IsInitialized());
    EXPECT_FALSE(user->IsUpdating());
    user->SetOpacity(0.25f);
    user->SetDragging(0.5f, -1.0f);
    // Ten steps of 0.1 bring the drag point some way towards (0.5, -1). Only the signs are
    // checked, so the speed of the approach may change.
    for (int i = 0; i < 10; ++i) user->GetDragManager()->Advance(0.1f);
    EXPECT_EQ(user->GetOpacity(), 0.25f);
    EXPECT_GT(user->GetDragManager()->GetX(), 0.0f);
    EXPECT_LT(user->GetDragManager()->GetY(), 0.0f);
    // Without a model a hit test answers false.
    EXPECT_FALSE(user->IsHit(id("Quad"), 0.0f, 0.0f));
    MorphDelete(user);
    // Keeps TearDown from deleting the object again.
    user = nullptr;
    EXPECT_EQ(blocks_since_start(live_at_start), 0);
}

// The box is taken from the vertices the model reports, not from the numbers of the spec, because
// the edge cases need the exact floats. The spec's y range -0.25 to 0.75 comes back as -0.75 to
// 0.25.
TEST_F(UserModelTest, HitTestIsTheDrawablesBoxEdgesIncluded) {
    user = MorphNew<MorphUserModel>();
    // Canvas 2 x 2 units: the model matrix maps model units one to one.
    load(*user, image_of({morph2d_test::quad("Quad", -0.5f, -0.25f, 0.5f, 0.75f)}));
    ASSERT_NE(user->GetModel(), nullptr);
    ASSERT_NE(user->GetModelMatrix(), nullptr);
    user->GetModel()->Update();
    // The box of the current vertices, as the core placed them.
    const MorphModel& model = *user->GetModel();
    const int32_t index = model.GetDrawableIndex(id("Quad"));
    ASSERT_EQ(model.GetDrawableVertexCount(index), 4);
    const float* v = model.GetDrawableVertexPositions(index);
    // Positions are x, y pairs, so even entries are x and odd ones y.
    const float left = std::min({v[0], v[2], v[4], v[6]}), right = std::max({v[0], v[2], v[4], v[6]});
    const float bottom = std::min({v[1], v[3], v[5], v[7]}), top = std::max({v[1], v[3], v[5], v[7]});
    // Model units run up where the canvas runs down.
    ASSERT_NEAR(left, -0.5f, 1e-5f);
    ASSERT_NEAR(top, 0.25f, 1e-5f);
    ASSERT_NEAR(bottom, -0.75f, 1e-5f);
    struct Case {
        float x, y;
        bool hit;
    };
    // Points on the left edge, the bottom edge and the top right corner are hits. std::nextafter
    // then gives the closest float outside an edge, which must miss, so a tolerance in the
    // comparison would fail.
    const Case cases[] = {{0.0f, 0.0f, true},
                          {left, 0.0f, true},
                          {right, top, true},
                          {0.0f, bottom, true},
                          {std::nextafter(right, 1.0f), 0.0f, false},
                          {0.0f, std::nextafter(top, 1.0f), false},
                          {std::nextafter(left, -1.0f), bottom, false},
                          {-0.6f, -0.3f, false}};
    for (const Case& c : cases) EXPECT_EQ(user->IsHit(id("Quad"), c.x, c.y), c.hit) << c.x << ", " << c.y;
    EXPECT_FALSE(user->IsHit(id("Absent"), 0.0f, 0.0f));
    // The point is taken back through the model matrix.
    user->GetModelMatrix()->SetScale(2.0f, 2.0f);
    user->GetModelMatrix()->SetTranslateX(1.0f);
    // The matrix now maps x to 2x + 1 and y to 2y. Taken back, (1.9, -1.4) is (0.45, -0.7), inside
    // the box; 2.01 becomes 0.505, just past the right edge at 0.5.
    EXPECT_TRUE(user->IsHit(id("Quad"), 1.9f, -1.4f));
    EXPECT_FALSE(user->IsHit(id("Quad"), 2.01f, 0.0f));
}

TEST_F(UserModelTest, ADrawableWithoutVerticesIsNeverHit) {
    user = MorphNew<MorphUserModel>();
    drawable_spec empty;
    empty.id = "Empty";
    // The one load here that passes false for the check.
    load(*user, image_of({morph2d_test::quad("Quad", -0.5f, -0.5f, 0.5f, 0.5f), empty}), false);
    ASSERT_NE(user->GetModel(), nullptr) << (morph2d_test::log_lines().empty() ? "" : morph2d_test::log_lines()[0]);
    user->GetModel()->Update();
    const int32_t index = user->GetModel()->GetDrawableIndex(id("Empty"));
    // The drawable must be found, otherwise the miss below would come from an unknown id and not
    // from the missing vertices.
    ASSERT_GE(index, 0);
    ASSERT_EQ(user->GetModel()->GetDrawableVertexCount(index), 0);
    EXPECT_FALSE(user->IsHit(id("Empty"), 0.0f, 0.0f));
    // The origin lies inside the neighbouring quad, so the miss above belongs to the empty
    // drawable and not to the point.
    EXPECT_TRUE(user->IsHit(id("Quad"), 0.0f, 0.0f));
}

TEST_F(UserModelTest, ARefusedMdlLeavesNoModelAndNoMatrix) {
    user = MorphNew<MorphUserModel>();
    std::vector<uint8_t> image = image_of({morph2d_test::quad("Quad", -0.5f, -0.5f, 0.5f, 0.5f)});
    // Changing the first byte is enough for the file to be refused; the rest of the image stays as
    // written.
    image[0] = 'X';
    // Emptied so that the last line checked below comes from this load.
    morph2d_test::log_lines().clear();
    load(*user, image);
    EXPECT_EQ(user->GetMdl(), nullptr);
    EXPECT_EQ(user->GetModel(), nullptr);
    EXPECT_EQ(user->GetModelMatrix(), nullptr);
    ASSERT_FALSE(morph2d_test::log_lines().empty());
    EXPECT_EQ(morph2d_test::log_lines().back(), "[MPH][E]Failed to MorphMdl::Create().\n");
    EXPECT_FALSE(user->IsHit(id("Quad"), 0.0f, 0.0f));
    // A renderer made for it holds no model, so drawing draws nothing.
    user->CreateRenderer(1);
    ASSERT_NE(user->GetRenderer(), nullptr);
    EXPECT_EQ(user->GetRenderer()->GetModel(), nullptr);
    user->GetRenderer()->DrawModel();
    user->DeleteRenderer();
    EXPECT_EQ(user->GetRenderer(), nullptr);

    // A good mdl after a refused one loads; a refused one after a good one
    // releases the good one.
    load(*user, image_of({morph2d_test::quad("Quad", -0.5f, -0.5f, 0.5f, 0.5f)}));
    ASSERT_NE(user->GetModel(), nullptr);
    // The refused load does not fall back to the model loaded before it: model and matrix are both
    // null afterwards.
    load(*user, image);
    EXPECT_EQ(user->GetModel(), nullptr);
    EXPECT_EQ(user->GetModelMatrix(), nullptr);
}

TEST_F(UserModelTest, LoadingAModelAgainReleasesThePreviousOne) {
    user = MorphNew<MorphUserModel>();
    // The blocks of a user model without a model, as the baseline for the next count.
    const long empty = blocks_since_start(live_at_start);
    load(*user, image_of({morph2d_test::quad("Quad", -0.5f, -0.5f, 0.5f, 0.5f)}));
    const long one_model = blocks_since_start(live_at_start);
    ASSERT_GT(one_model, empty);
    const MorphModel* first = user->GetModel();
    load(*user, image_of({morph2d_test::quad("Quad", -0.25f, -0.25f, 0.25f, 0.25f)}));
    ASSERT_NE(user->GetModel(), nullptr);
    // Both images have the same structure and differ only in positions, so an equal count means
    // the first model's blocks were released.
    EXPECT_EQ(blocks_since_start(live_at_start), one_model);
    user->GetModel()->Update();
    // x = 0.4 is inside the first quad, which reaches 0.5, and outside the second, which ends at
    // 0.25. The old pointer is only printed, never followed, since its model is gone.
    EXPECT_FALSE(user->IsHit(id("Quad"), 0.4f, 0.0f)) << "still the first model " << first;
    // The parameters of the new model are saved as its initial ones.
    EXPECT_EQ(user->GetModel()->GetSavedParameterCount(), user->GetModel()->GetParameterCount());
}

// Loads the same bytes under the same name twice; a cache keyed by name would hand out one object
// for both and fail here.
TEST_F(UserModelTest, MotionsAndExpressionsAreNewForEveryLoad) {
    user = MorphNew<MorphUserModel>();
    mdl3w::motion_file motion;
    motion.duration = 1;
    motion.curves = {{"Parameter", "ParamA", std::nullopt, std::nullopt, {0, 0, 0, 1, 1}}};
    const std::string text = mdl3w::to_json(motion);
    AMorphMotion* a = user->LoadMotion(bytes_of(text), size_of(text), "idle_00");
    AMorphMotion* b = user->LoadMotion(bytes_of(text), size_of(text), "idle_00");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    // A setting changed on one motion must not show in the other.
    a->SetFadeInTime(3.0f);
    EXPECT_NE(b->GetFadeInTime(), 3.0f);
    EXPECT_EQ(a->GetDuration(), b->GetDuration());
    AMorphMotion::Delete(a);
    // Read after the first motion is deleted, so the second cannot depend on data owned by it.
    EXPECT_EQ(b->GetDuration(), 1.0f);
    AMorphMotion::Delete(b);

    mdl3w::expression_file expression;
    expression.parameters = {{"ParamA", 1.0f, std::nullopt}};
    const std::string expression_text = mdl3w::to_json(expression);
    // The expression belongs to the caller too, and is deleted here for the block count to come
    // out even.
    AMorphMotion* e = user->LoadExpression(bytes_of(expression_text), size_of(expression_text), "smile");
    ASSERT_NE(e, nullptr);
    AMorphMotion::Delete(e);
}

TEST_F(UserModelTest, FilesThatDoNotParseLeaveTheirFieldEmptyAndLoadingGoesOn) {
    user = MorphNew<MorphUserModel>();
    // The text breaks off where a value is due, so no loader can parse it.
    const std::string broken = "{\"Version\": 3, \"Meta\": ";
    EXPECT_EQ(user->LoadMotion(bytes_of(broken), size_of(broken), "m"), nullptr);
    EXPECT_EQ(user->LoadExpression(bytes_of(broken), size_of(broken), "e"), nullptr);
    user->LoadPose(bytes_of(broken), size_of(broken));
    user->LoadPhysics(bytes_of(broken), size_of(broken));
    user->LoadUserData(bytes_of(broken), size_of(broken));
    EXPECT_EQ(user->GetPose(), nullptr);
    EXPECT_EQ(user->GetPhysics(), nullptr);
    EXPECT_EQ(user->GetUserData(), nullptr);

    mdl3w::pose_file pose;
    pose.groups = {{{"PartA", std::nullopt}}};
    const std::string pose_text = mdl3w::to_json(pose);
    const std::string user_data = R"({"Meta":{"UserDataCount":1,"TotalUserDataSize":1},
        "UserData":[{"Target":"ArtMesh","Id":"Quad","Value":"x"}]})";
    mdl3w::physics_file physics;
    const std::string physics_text = mdl3w::to_json(physics);
    // Loading twice replaces the first (the counts at tear-down show it freed).
    for (int i = 0; i < 2; ++i) {
        user->LoadPose(bytes_of(pose_text), size_of(pose_text));
        user->LoadUserData(bytes_of(user_data), size_of(user_data));
        user->LoadPhysics(bytes_of(physics_text), size_of(physics_text));
    }
    EXPECT_NE(user->GetPose(), nullptr);
    EXPECT_NE(user->GetPhysics(), nullptr);
    ASSERT_NE(user->GetUserData(), nullptr);
    EXPECT_EQ(user->GetUserData()->GetUserDatas().GetSize(), 1);
    // A broken file after a good one clears the field; the earlier pose does not stay in place.
    user->LoadPose(bytes_of(broken), size_of(broken));
    EXPECT_EQ(user->GetPose(), nullptr);
}

TEST_F(UserModelTest, MotionEventsReachTheUserModel) {
    mdl3w::motion_file motion;
    motion.duration = 1;
    motion.curves = {{"Parameter", "ParamA", std::nullopt, std::nullopt, {0, 0, 0, 1, 1}}};
    motion.events = {{0.25f, "voice_01"}, {0.5f, "wave"}};
    const std::string text = mdl3w::to_json(motion);

    // The derived pointer is kept to read the events; ownership goes to the fixture through the
    // base pointer.
    auto* keeping = MorphNew<EventKeepingModel>();
    user = keeping;
    load(*user, mdl3w::write(morph2d_test::model_with({{"ParamA"}}, {"PartA"}), 4, false).bytes);
    ASSERT_NE(user->GetModel(), nullptr);
    AMorphMotion* m = user->LoadMotion(bytes_of(text), size_of(text), "tap");
    ASSERT_NE(m, nullptr);
    // The motion is not deleted by this test, so the manager has to free it; the block count at
    // tear-down would show it otherwise.
    user->GetMotionManager()->StartMotion(m, true, 0.0f);
    // Ten steps of 0.1 cover the duration of 1, passing the events at 0.25 and 0.5. The comparison
    // below wants each one once and in time order.
    for (int i = 0; i < 10; ++i) user->GetMotionManager()->Advance(user->GetModel(), 0.1f);
    EXPECT_EQ(keeping->events, (std::vector<std::string>{"voice_01", "wave"}));

    // The base logs the event at the info level; without a user model the
    // callback does nothing.
    morph2d_test::log_lines().clear();
    // Lives on the stack, so its managers and drag point are freed at the end of the test body,
    // before TearDown counts blocks.
    MorphUserModel plain;
    const mphString value("wave");
    DefaultMotionEventCallback(plain.GetMotionManager(), value, &plain);
    DefaultMotionEventCallback(plain.GetMotionManager(), value, nullptr);
    // A single line from two calls: the one with a null user model adds nothing.
    EXPECT_EQ(morph2d_test::log_lines(), (std::vector<std::string>{"[MPH][I]wave\n"}));
}

}  // namespace
