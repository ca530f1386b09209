// The facade's scene operations: where the camera looks and how it follows
// an actor, the override rule of the camera values, scene lights, shakes,
// hand-overs and script requests.
#include "actor_fixture.h"
#include "battle/orders/act_downed.h"
#include "engine/has_3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace scene_ops_test {

using namespace dunvel;
using namespace dunvel::screen_testing;

const char* const rows = "1 \"S\" 9 \"\" \"\" 0 0 1 0 0 0 1 2 0\n";
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();

// Run pushes on the main container and the tests read the result without a step, so the makers
// used here must act during the push itself. Work that takes time, such as following or fading,
// needs step().
struct scene_ops_test : actor_fixture {
    core::has_3d_t::implement_t& layer = *core->has_3d_t::implement_raw;
    scene_ops_test() { load(rows); }
    void run(const std::shared_ptr<driver::node_t>& node) { ui->main_driver()->push(node); }
    // Reads the target the camera is heading for, so the full move shows at once whatever the lags
    // are.
    D3DXVECTOR3 at() const {
        const auto& c = *layer.view->camera_target;
        return {c.at_x, c.at_y, c.at_z};
    }
    // Only the three look-at lags; the angle lags sit in other fields of cameraSpeed, such as yaw.
    std::array<float, 3> lags() const {
        const FieldCamera& l = layer.view->current.cameraSpeed;
        return {l.targetX, l.targetY, l.targetZ};
    }
    // Moves the look-at point behind the follow's back: regard_mode and regard_target stay as they
    // were, so a test can see whether the follow writes the point again.
    void look(const D3DXVECTOR3& p) {
        auto& c = layer.camera_target();
        c.at_x = p.x;
        c.at_y = p.y;
        c.at_z = p.z;
    }
};

TEST_F(scene_ops_test, RegardLooksAtTheCellsCentreAndNoCellDoesNothing) {
    // Cells (2, 3) to (3, 4) of the 10 x 8 floor: x (2.5 - 5) x 5, z ((7 - 3.5) - 4) x 5.
    run(ui->regard({2, 3, 4, 5}, nan_f));
    // The rectangle's right and bottom are exclusive: columns 2 and 3 have centre 2.5, so x is
    // (2.5 - 5) x 5 = -12.5. A NaN height gives y = 0.
    EXPECT_EQ(at(), D3DXVECTOR3(-12.5f, 0.0f, -2.5f));
    // One cell: x = (2 - 5) x 5 = -15, z = ((7 - 3) - 4) x 5 = 0, and the given height becomes y.
    run(ui->regard({2, 3, 3, 4}, 3.0f));
    EXPECT_EQ(at(), D3DXVECTOR3(-15.0f, 3.0f, 0.0f));
    // Without a cell the look is dropped whole, height included, and the target of the look before
    // stays.
    run(ui->regard({stratum::no_cell_coord, 3, 3, 4}, 3.0f));
    EXPECT_EQ(at(), D3DXVECTOR3(-15.0f, 3.0f, 0.0f));
    // One NaN coordinate discards the entire point: x = 1 and z = 2 are not taken either.
    run(ui->make_regard_callback(D3DXVECTOR3(1.0f, nan_f, 2.0f), 0.0f));
    EXPECT_EQ(at(), D3DXVECTOR3(-15.0f, 3.0f, 0.0f));
    run(ui->make_regard_callback(D3DXVECTOR3(1.0f, 2.0f, 3.0f), 0.0f));
    EXPECT_EQ(at(), D3DXVECTOR3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(lags(), (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
    // The defaults stay for the next look with the default lags.
    run(ui->regard({2, 3, 3, 4}, nan_f));
    EXPECT_EQ(lags(), (std::array<float, 3>{1.0f, 1.0f, 1.0f}));
}

// The lag is the default times sqrt(distance / 5), held between 0.25 and 1. At 20 away sqrt(4) = 2
// is cut to 1, giving 4; at 1.25 the factor 0.5 gives 2; at 0.2 the factor 0.2 is raised to 0.25,
// giving 1. Very near, the lag is 0.
TEST_F(scene_ops_test, FollowingTravelsWithALagThatShrinksNearTheActor) {
    auto actor = add(1, 1);  // at (-15, 0, 0)
    *layer.default_camera_speeds = {4.0f, 4.0f, 4.0f, 4.0f, 4.0f, 4.0f};
    const struct {
        D3DXVECTOR3 camera;
        float lag;
    } cases[] = {
        {{-15.0f, 0.0f, 20.0f}, 4.0f},    // 20 away: the default lags
        {{-15.0f, 0.0f, 1.25f}, 2.0f},    // sqrt(1.25 / 5) = 0.5
        {{-15.0f, 0.0f, 0.2f}, 1.0f},     // sqrt(0.04) = 0.2, at least 0.25
        {{-15.0f, 0.0f, 0.0005f}, 0.0f},  // at once
    };
    for (const auto& c : cases) {
        look(c.camera);
        // Back to travelling; otherwise the mode 1 left by an earlier case would make regard_actor
        // skip the measuring.
        ui->implement->regard_mode = -1;
        run(ui->regard_actor(1));
        // Mode 1 means the camera rests on the actor, -1 that it is still on its way.
        EXPECT_EQ(ui->implement->regard_mode, c.lag == 0.0f ? 1 : -1);
        step();
        EXPECT_EQ(at(), actor->display) << c.lag;
        EXPECT_EQ(lags(), (std::array<float, 3>{c.lag, c.lag, c.lag}));
    }
}

TEST_F(scene_ops_test, RegardingTheRestingActorAgainChangesNothingAndTravellingMeasuresAgain) {
    auto actor = add(1, 1);
    look(actor->display);
    run(ui->regard_actor(1));
    EXPECT_EQ(ui->implement->regard_mode, 1);
    // Moved away without a step, since a step would let the follow pull the camera back and hide
    // that the second regard_actor did nothing.
    look(D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    run(ui->regard_actor(1));
    EXPECT_EQ(ui->implement->regard_mode, 1);
    EXPECT_EQ(at(), D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    // With the mode at -1 the same call measures again, finds distance 0 and goes straight to mode
    // 1.
    ui->implement->regard_mode = -1;
    look(actor->display);
    run(ui->regard_actor(1));
    EXPECT_EQ(ui->implement->regard_mode, 1);
    run(ui->end_regard());
    EXPECT_TRUE(ui->implement->regard_target.expired());
    // An id with no actor must not leave a target behind.
    run(ui->regard_actor(99));
    EXPECT_TRUE(ui->implement->regard_target.expired());
}

TEST_F(scene_ops_test, AHoldKeepsTheCameraUntilItExpires) {
    auto actor = add(1, 1);
    run(ui->regard_actor(1));
    auto hold = std::make_shared<int>(0);
    // The list does not own the hold: once the test drops its pointer the entry expires, and the
    // next step both prunes it and resumes the follow.
    ui->implement->regard_holds.push_back(hold);
    look(D3DXVECTOR3(3.0f, 3.0f, 3.0f));
    step();
    EXPECT_EQ(at(), D3DXVECTOR3(3.0f, 3.0f, 3.0f));
    hold.reset();
    step();
    EXPECT_EQ(at(), actor->display);
    EXPECT_TRUE(ui->implement->regard_holds.empty());
}

TEST_F(scene_ops_test, AMovingActorIsLedByAnOffsetAlongItsWay) {
    auto actor = add(1, 1);
    look(actor->display);
    run(ui->regard_actor(1));
    // A live entry in move_tokens is what counts as moving. The actor went 1 along +x, and the
    // camera aims 2.5 ahead of it on that axis; when the token expires, the next step takes the
    // lead away.
    auto token = std::make_shared<int32_t>(0);
    actor->move_tokens.push_back(token);
    actor->set_position(actor->logical + D3DXVECTOR3(1.0f, 0.0f, 0.0f));
    step();
    EXPECT_EQ(at(), actor->display + D3DXVECTOR3(2.5f, 0.0f, 0.0f));
    token.reset();
    step();
    EXPECT_EQ(at(), actor->display);
}

TEST_F(scene_ops_test, ANaNAngleRestoresTheDefaultOnceAfterAnOverride) {
    const float default_axis = graphic::default_camera()->axis;
    // Only the first angle is given, so only the axis and its lag are overridden.
    run(ui->make_camera_angle_each_callback(D3DXVECTOR3(1.0f, nan_f, nan_f), 0.5f));
    EXPECT_EQ(layer.view->camera_target->axis, 1.0f);
    EXPECT_EQ(layer.view->current.cameraSpeed.yaw, 0.5f);
    // NaN after an override writes the default angle and the default lag back, and ends the
    // override.
    run(ui->make_camera_angle_each_callback(D3DXVECTOR3(nan_f, nan_f, nan_f), nan_f));
    EXPECT_EQ(layer.view->camera_target->axis, default_axis);
    EXPECT_EQ(layer.view->current.cameraSpeed.yaw, layer.default_camera_speeds->axis);
    // Written directly on the layer, this is no override, so the next NaN finds nothing to restore
    // and leaves 7.
    layer.camera_target().axis = 7.0f;
    run(ui->make_camera_angle_each_callback(D3DXVECTOR3(nan_f, nan_f, nan_f), nan_f));
    EXPECT_EQ(layer.view->camera_target->axis, 7.0f);
    run(ui->make_camera_perspective_callback(0.5f, 2.0f, 0.25f));
    EXPECT_EQ(layer.view->perspective_target->fov, 0.5f);
    EXPECT_EQ(layer.view->perspective_target->aspect, 2.0f);
    // The same rule for the perspective: the field of view set just before returns to its default.
    run(ui->make_camera_perspective1_callback(nan_f, nan_f));
    EXPECT_EQ(layer.view->perspective_target->fov, graphic::default_perspective()->fov);
}

TEST_F(scene_ops_test, ALightWithoutFadeInIsFullAtOnceAndFadesOutAfterItsHolder) {
    // Asked before the light is made, because the sequence takes the first free slot and does not
    // report which.
    const int slot = layer.first_free_light();
    ASSERT_GE(slot, 0);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_POINT;
    light.Diffuse = {1.0f, 0.5f, 0.25f, 1.0f};
    // NaN coordinates are filled one by one from the fallback position: x becomes 7 while y keeps
    // its own 2.
    light.Position = {nan_f, 2.0f, nan_f};
    Interface::light_fallback_position() = D3DXVECTOR3(7.0f, 8.0f, 9.0f);
    auto holder = std::make_shared<int>(0);
    run(ui->light_sequence(holder, light, 0.0, 0.5));
    const auto& current = layer.view->current;
    EXPECT_EQ(current.lightEnabled[slot], 1);
    EXPECT_EQ(current.lights[slot].Diffuse.r, 1.0f);
    EXPECT_EQ(current.lights[slot].Position.x, 7.0f);
    EXPECT_EQ(current.lights[slot].Position.y, 2.0f);
    // The sequence must not own the holder, as its expiry starts the fade-out. After 0.25 of 0.5
    // seconds half the colour is left: red 1 to 0.5, green 0.5 to 0.25.
    holder.reset();
    step(0.25);
    EXPECT_FLOAT_EQ(current.lights[slot].Diffuse.r, 0.5f);
    EXPECT_FLOAT_EQ(current.lights[slot].Diffuse.g, 0.25f);
    step(0.25);
    EXPECT_EQ(current.lightEnabled[slot], 0);
    // The fallback is shared beyond this fixture, so it is put back for the tests after this one.
    Interface::light_fallback_position() = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
}

TEST_F(scene_ops_test, ALightFadesInAndANinthGetsNoSlot) {
    auto holder = std::make_shared<int>(0);
    D3DLIGHT9 light{};
    light.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    const int slot = layer.first_free_light();
    run(ui->light_sequence(holder, light, 0.5, 0.5));
    // With a fade-in the light starts black; 0.25 of 0.5 seconds brings it to one half.
    EXPECT_EQ(layer.view->current.lights[slot].Diffuse.r, 0.0f);
    step(0.25);
    EXPECT_FLOAT_EQ(layer.view->current.lights[slot].Diffuse.r, 0.5f);
    while (layer.first_free_light() >= 0) run(ui->light_sequence(holder, light, 0.0, 0.5));
    // All slots are taken here, so one more light must leave no entry in keep_alive either.
    const size_t kept = core->keep_alive().size();
    run(ui->light_sequence(holder, light, 0.0, 0.5));
    EXPECT_EQ(core->keep_alive().size(), kept);
}

TEST_F(scene_ops_test, ShakesRequestsHandOversAndMoveTimes) {
    run(ui->make_shake_callback(2.0f, 0.5));
    ASSERT_EQ(layer.view->shakes.size(), 1u);
    EXPECT_EQ(layer.view->shakes[0].amplitude, 2.0f);
    EXPECT_EQ(layer.view->shakes[0].duration, 0.5);
    int answered = 0;
    run(ui->query(string_t("ask"), [&] { ++answered; }, nullptr));
    ASSERT_EQ(requests.queue.size(), 1u);
    EXPECT_TRUE(requests.queue[0].first.empty());
    EXPECT_EQ(requests.queue[0].second.str(), "ask");
    // The answer is called by whoever serves the queue; pushing the query alone does not run it.
    requests.queue[0].on_first();
    EXPECT_EQ(answered, 1);
    auto token = std::make_shared<int>(0);
    // Counts only entries that lock to this token, so other blockers on the core cannot disturb
    // the result.
    const auto entries_of_token = [&] {
        int n = 0;
        for (const auto& entry : core->state().boost_blockers) n += entry.lock() == token ? 1 : 0;
        return n;
    };
    // With the switch on, take_along adds no blocker. It is turned off again below, which also
    // leaves it off for later tests.
    battle::act::take_along_switch() = true;
    run(ui->take_along(token));
    EXPECT_EQ(entries_of_token(), 0);
    battle::act::take_along_switch() = false;
    run(ui->take_along(token));
    // The two calls with one token together leave a single entry, so the token blocks once.
    run(ui->make_take_along_callback(1, token));
    EXPECT_EQ(entries_of_token(), 1);
    auto actor = add(1, 1);
    actor->carried_time = 0.5;
    run(ui->make_reset_move_time_callback());
    EXPECT_EQ(actor->carried_time, 0.0);
}

}  // namespace scene_ops_test
