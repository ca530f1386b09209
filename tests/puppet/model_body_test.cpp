/*
 * Checks the figure body that shows an animated mesh: loading, starting and repeating motions,
 * turning, cross-fading, placement and points on its frames. Most tests drive the one body built
 * by the fixture from a small model file written beforehand. Motions move on only through advance,
 * while update places the mesh and refreshes its subsets when something changed. Each start enters
 * a history, from which blend_time works out how long the next fade may be. The last test takes
 * its table and mesh from the demo archive instead.
 */
#include "puppet/model_body.h"

#include "device/d3d_object.h"
#include "device/texture.h"
#include "field/field_map.h"
#include "field/model.h"
#include "platform/xfile_fixture.h"
#include "puppet/figure_table.h"
#include "puppet/implement.h"
#include "support/d3d_app_fixture.h"
#include "support/data_folder.h"
#include "support/demo_archive.h"
#include "engine/archive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

namespace {

using namespace dunvel;
using namespace dunvel::puppet;

// The two-bone model at 3200 ticks a second: Walk lasts 1.5 s, Idle 0.75 s.
std::string slow_two_bones() {
    std::string text = kTwoBoneModel;
    const std::string from = "AnimTicksPerSecond { 4800; }";
    // The keys keep their tick numbers, so every length grows by 4800 / 3200 = 1.5. If the model
    // text no longer held the line, find would give npos and replace would throw.
    text.replace(text.find(from), from.size(), "AnimTicksPerSecond { 3200; }");
    return text;
}

// Never set back to 0, so a test should compare it with an earlier reading.
int refreshes = 0;
int count_refresh(field::CModel*, D3DFrame*, D3DMesh*, field::SSubsetDraw*, void*, double) {
    ++refreshes;
    return 1;
}
// Visitor that hangs the counter on each subset with a record; a null record is passed over.
int count_on_update(field::CModel*, D3DFrame*, D3DMesh*, field::SSubsetDraw* record, void*) {
    if (record) record->update = count_refresh;
    return 1;
}

class ModelBody : public testing_support::d3d_app_test {
protected:
    void SetUp() override {
        d3d_app_test::SetUp();
        content_.folder().write("mesh/hero.x", slow_two_bones());
        body_ = create_holder('M', string_t("hero"), false, 0, 0, nullptr);
        // This and the mesh pointer below look into what body_ owns and are dead once it is reset.
        model_ = dynamic_cast<model_t*>(body_.get());
        ASSERT_NE(model_, nullptr);
        ASSERT_NE(model_->model(), nullptr);
        mesh_ = model_->model()->mesh;
        ASSERT_NE(mesh_, nullptr);
    }
    void TearDown() override {
        // The body lets go of its model and mesh before the base class takes the device away.
        body_.reset();
        d3d_app_test::TearDown();
    }
    // Only the colour and x vary, so a refresh between two calls can be put down to one of them.
    void place(D3DCOLOR colour, float x = 0.0f) {
        const float position[3] = {x, 0.0f, 0.0f};
        const float scale[2] = {1.0f, 1.0f};
        body_->update(nullptr, position, scale, 0, 0, std::numeric_limits<float>::quiet_NaN(), colour);
    }

    testsupport::data_folder content_;
    std::unique_ptr<holder_t> body_;
    model_t* model_ = nullptr;
    D3DObject* mesh_ = nullptr;
};

TEST_F(ModelBody, LoadTakesOneReferenceClearsTheFlagsAndRestoresTheTextureMode) {
    field::CModel* model = model_->model();
    EXPECT_EQ(model->refCount, 1);
    EXPECT_EQ(model->flags & (field::CModel::kDrawable | field::CModel::kAnimating), 0);
    EXPECT_TRUE(field::FieldMapList().empty());
    EXPECT_FLOAT_EQ(model_->turning_rate, 5.0f);
    EXPECT_TRUE(body_->is_3d());

    // An odd value on purpose: a load that left its own mode behind would show. It is global, so
    // it goes back to 0 below.
    TextureLoadMode = 7;
    field::CModel* again = load_figure_model(string_t("hero"), 0);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(TextureLoadMode, 7);
    // load_figure_model hands its reference to the caller, who has to release it.
    again->Release();
    TextureLoadMode = 0;
    EXPECT_EQ(load_figure_model(string_t("nobody"), 0), nullptr);

    // A failed load: an inert body that is still 3D.
    auto empty = create_holder('M', string_t("nobody"), true, 0, 0, nullptr);
    EXPECT_TRUE(empty->is_3d());
    EXPECT_FALSE(empty->play(string_t("walk"), false));
    EXPECT_EQ(empty->motion_length(string_t("walk")), 0.0);
    // The third argument of create_holder chooses the rate: true gives 10 here, false gave the
    // fixture's body 5.
    EXPECT_FLOAT_EQ(dynamic_cast<model_t&>(*empty).turning_rate, 10.0f);
}

TEST_F(ModelBody, MotionsAreAnimationSetsAndAnAbsentOneAnswersTheDefaultPeriod) {
    EXPECT_DOUBLE_EQ(body_->motion_length(string_t("Walk")), 1.5);
    // The model spells it Idle: names are matched without regard to case.
    EXPECT_DOUBLE_EQ(body_->directional_length(string_t("idle")), 0.75);
    EXPECT_DOUBLE_EQ(body_->motion_length(string_t("run")), 0.0);  // nothing started yet
    EXPECT_EQ(model_->find_motion(string_t("run")).set, -1);
    ASSERT_TRUE(body_->play(string_t("walk"), true));
    // An unknown name answers the period of the motion now running, 1.5 for the walk, where it was
    // 0 before any start. A length above 0 is therefore no proof that the motion exists.
    EXPECT_DOUBLE_EQ(body_->motion_length(string_t("run")), 1.5);
    EXPECT_TRUE(body_->playing);

    // play keeps the running motion on an unknown name; play_at stops.
    EXPECT_FALSE(body_->play(string_t("run"), false));
    EXPECT_FALSE(body_->play_repeat(string_t("run"), 0.0, 2));
    EXPECT_TRUE(body_->playing);
    EXPECT_FALSE(body_->play_at(string_t("run"), 0.0));
    EXPECT_FALSE(body_->playing);
    EXPECT_EQ(mesh_->flags & model_t::mode_mask, model_t::mode_once);

    ASSERT_TRUE(body_->play_at(string_t("walk"), 3.4));
    // The start time wraps round the period: 3.4 - 2 x 1.5 = 0.4.
    EXPECT_NEAR(mesh_->local_time, 0.4, 1e-9);
    EXPECT_EQ(mesh_->flags & model_t::mode_mask, model_t::mode_loop);
}

TEST_F(ModelBody, RepeatsCountDownOnTheEndOfTheCycle) {
    ASSERT_TRUE(body_->play_repeat(string_t("idle"), 0.0, 2));
    EXPECT_EQ(model_->repeats_left, 2);
    EXPECT_NE(mesh_->callback, nullptr);
    // Called by hand as the mesh would, with the body as user pointer; only the end of a cycle may
    // count a repeat down.
    model_t::on_repeat_end(1, model_);  // a key of the set: nothing
    EXPECT_EQ(model_->repeats_left, 2);
    // Exactly one Idle cycle. The first takes the count from 2 to 1, the second ends the motion
    // and takes the callback off the mesh.
    body_->advance(0.75);
    EXPECT_EQ(model_->repeats_left, 1);
    EXPECT_TRUE(body_->playing);
    body_->advance(0.75);
    EXPECT_FALSE(body_->playing);
    EXPECT_EQ(mesh_->callback, nullptr);

    // Count 0: played once from just past its end, held, and the body stops.
    ASSERT_TRUE(body_->play_repeat(string_t("idle"), 0.0, 0));
    EXPECT_EQ(mesh_->flags & model_t::mode_mask, model_t::mode_once);
    body_->advance(0.02);
    EXPECT_FALSE(body_->playing);
}

TEST_F(ModelBody, TurnsTheShortWayAndTakesTheFacingAfterReset) {
    body_->facing = 3.0f;
    model_->current_yaw = -3.0f;
    body_->advance(0.01);
    // d = -0.2832: through pi, not back through 0.
    EXPECT_NEAR(model_->current_yaw, -3.0f - 0.28318531f * 0.01f * 5.0f, 1e-5f);

    // After a reset the next advance, or the next placement, takes the facing at once instead of
    // turning towards it.
    body_->reset();
    body_->advance(0.01);
    EXPECT_EQ(model_->current_yaw, 3.0f);
    body_->reset();
    place(0xFF000000u);
    EXPECT_EQ(model_->current_yaw, 3.0f);

    // Within 0.1 degree it snaps onto the facing.
    model_->current_yaw = 3.0f - 0.0015f;
    body_->advance(0.001);
    EXPECT_EQ(model_->current_yaw, 3.0f);
}

TEST_F(ModelBody, CrossFadeStartsFromTheLastMotionThatRanLongEnough) {
    const model_t::motion_t walk = model_->find_motion(string_t("walk"));
    const model_t::motion_t idle = model_->find_motion(string_t("idle"));
    ASSERT_TRUE(body_->play(string_t("walk"), false));
    body_->advance(1.3);
    // 0.9 x 0.75 = 0.675, cut down to the limit of 0.25.
    EXPECT_DOUBLE_EQ(model_->blend_time(idle), 0.25);  // 0.9 x min(0.75, 1.3), at most 0.25
    EXPECT_NEAR(model_->history().front().elapsed, 1.3, 1e-9);
    ASSERT_TRUE(model_->start_motion(idle, model_t::mode_loop, nullptr, 0.25, 0.0));
    body_->advance(0.05);

    // Replaced after 0.05 s: the walk comes back where it got to.
    EXPECT_NEAR(model_->blend_time(idle), 0.9 * (1.5 - 1.3), 1e-9);
    EXPECT_EQ(mesh_->current_set, walk.set);
    EXPECT_NEAR(mesh_->local_time, 1.3, 1e-9);
    EXPECT_NEAR(model_->history().front().elapsed, 0.05, 1e-9);

    // A set without a usable period gives no fade and no number-less time.
    mesh_->current_period = 0.0;
    EXPECT_EQ(model_->blend_time(idle), 0.0);
    EXPECT_FALSE(std::isnan(model_->history().front().elapsed));
}

TEST_F(ModelBody, HistoryKeepsTheTenNewestAndAFailedStartStopsKeepingIt) {
    // Eleven starts, the last of them idle as i is 10, so the very first entry has to drop out and
    // the front is the newest.
    for (int i = 0; i < 11; ++i) ASSERT_TRUE(body_->play(string_t(i % 2 ? "walk" : "idle"), false));
    ASSERT_EQ(model_->history().size(), 10u);
    EXPECT_EQ(model_->history().front().set, mesh_->FindAnimationSet("idle"));

    // A copy, so that the failed start below can't change what it is compared with.
    const auto before = model_->history();
    // The model has no set 7. The callback passed in must not stay on the mesh, or it would fire
    // for a motion that never began.
    EXPECT_FALSE(model_->start_motion({7, 1.0}, model_t::mode_loop, &model_t::on_motion_end, 0.0, 0.0));
    EXPECT_FALSE(body_->playing);
    EXPECT_EQ(mesh_->callback, nullptr);
    ASSERT_EQ(model_->history().size(), before.size());
    EXPECT_EQ(model_->history().front().set, before.front().set);
}

TEST_F(ModelBody, PlacementRefreshesOnlyOnChangeAndDrawSetsVisibility) {
    // Hooked up before the first placement, so that its refresh is counted as well.
    model_->model()->VisitSubsets(count_on_update, nullptr);
    place(0xFFFFFFFFu);
    const int first = refreshes;
    EXPECT_GT(first, 0);
    place(0xFFFFFFFFu);
    EXPECT_EQ(refreshes, first);  // nothing changed
    place(0x80FFFFFFu);
    EXPECT_GT(refreshes, first);
    // The top byte of the colour ends up as the alpha of the mesh under the Root frame.
    EXPECT_EQ(static_cast<D3DMesh*>(
                  static_cast<D3DFrame*>(D3DXFrameFind(mesh_->root, "Root"))->pMeshContainer)
                  ->alpha,
              0x80u);
    const int after_alpha = refreshes;
    place(0x80FFFFFFu, 2.0f);
    EXPECT_GT(refreshes, after_alpha);
    EXPECT_NEAR(model_->model()->world._41, 2.0f, 1e-6f);
    // Yaw 0 turns the mesh by pi: x mirrored.
    EXPECT_NEAR(model_->model()->world._11, -1.0f, 1e-6f);

    const render::pass_info_t pass{nullptr, 1, 1, false, false};
    const struct : render_param_t {
        bool has_second() const override { return false; }
        void second(D3DXVECTOR3*, float*, float*) const override {}
    } param;
    // draw only switches the model's drawable flag here: a value of 128 raises it and 0 takes it
    // away again.
    body_->draw(pass, 128, param);
    EXPECT_TRUE(model_->model()->flags & field::CModel::kDrawable);
    body_->draw(pass, 0, param);
    EXPECT_FALSE(model_->model()->flags & field::CModel::kDrawable);
}

TEST_F(ModelBody, LocaterFollowsItsFrame) {
    static const auto table = std::make_shared<implement_t::shared_t>();
    implement_t::shared_t::remember(table);
    // Not the owner of body_; it serves only as the figure whose life the point watches.
    auto figure = std::make_shared<implement_t>(nullptr, nullptr, nullptr, 'X', string_t("HERO"), 1.0f, false);
    EXPECT_EQ(body_->locater(figure, string_t("Nothing")), nullptr);
    const std::unique_ptr<locater_t> point = body_->locater(figure, string_t("Bone2"));
    ASSERT_NE(point, nullptr);
    // Placed once before the first reading, so that both readings come from up-to-date frames and
    // differ by the move alone.
    place(0xFFFFFFFFu);
    const D3DXVECTOR3 before = *point->position();
    place(0xFFFFFFFFu, 3.0f);
    const D3DXVECTOR3 after = *point->position();
    EXPECT_NEAR(after.x - before.x, 3.0f, 1e-4f);
}

TEST_F(ModelBody, FactoryHangsTheFigureRenderCallbackOnTheMesh) {
    static const auto table = std::make_shared<implement_t::shared_t>();
    implement_t::shared_t::remember(table);
    auto figure = std::make_shared<implement_t>(nullptr, nullptr, nullptr, 'M', string_t("hero"), 1.0f, false);
    auto* body = dynamic_cast<model_t*>(figure->body.get());
    ASSERT_NE(body, nullptr);
    ASSERT_NE(body->model(), nullptr);
    EXPECT_NE(body->model()->part_callback, nullptr);
    // The mesh keeps a bare pointer to the figure, so the figure has to outlive any drawing of
    // this model.
    EXPECT_EQ(body->model()->part_user, figure.get());
    // No owner: the figure's callback asks nothing and lets the part draw.
    EXPECT_EQ(body->model()->part_callback(true, 1, body->model()->part_user), 0);
}

}  // namespace

namespace {

TEST_F(ModelBody, TheDemoEnemyIsTheModelPuppetStandingInItsSway) {
    testsupport::data_folder folder;  // empty: the table and the mesh come from the archive
    ASSERT_TRUE(testing_support::mount_demo_archive());
    // Forgets the table of earlier tests, so that instance() builds a new one while the archive is
    // mounted.
    implement_t::shared_t::remember(nullptr);
    const auto table = implement_t::shared_t::instance();
    auto figure =
        std::make_shared<implement_t>(nullptr, nullptr, nullptr, 'M', string_t("ENEMY\\PUPPET"), 1.0f, false);
    // The archive is needed only for building the table and the figure; from here on everything
    // has to be in memory.
    ResetArchives();
    auto* body = dynamic_cast<model_t*>(figure->body.get());
    ASSERT_NE(body, nullptr);
    ASSERT_NE(body->model(), nullptr);
    EXPECT_EQ(body->mesh_flag, 1);
    EXPECT_TRUE(body->playing);
    EXPECT_EQ(body->current_set, body->model()->mesh->FindAnimationSet("Sway"));
    // The table stands between the two names: the motion asked for is DAMAGE, the set that runs in
    // the mesh is Bow.
    EXPECT_TRUE(figure->play_motion(string_t("DAMAGE"), 0.0).started);
    EXPECT_EQ(body->current_set, body->model()->mesh->FindAnimationSet("Bow"));
    EXPECT_NE(figure->locater(0), nullptr);
    // Otherwise a later test could pick up the demo's table.
    implement_t::shared_t::remember(nullptr);
}

}  // namespace
