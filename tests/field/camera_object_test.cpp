/*
 * Tests the field camera object and the mouse and keyboard controls that move the view directly. A
 * camera keeps a pivot, angles and a distance, derives the eye from them, and on update passes
 * them to the shared field view; it can also save, adopt and restore that view. The controls
 * change the same view without a camera object. Both fixtures reset the view before and after a
 * test, since it outlives them.
 */
#include "field/camera_object.h"

#include "field/object_timeline.h"
#include "platform/win32.h"
#include "support/fake_core_services.h"
#include "support/fake_input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace camera_object_test {

using namespace dunvel;
using namespace dunvel::field;

constexpr float kPi = std::numbers::pi_v<float>;

class CameraObjects : public ::testing::Test {
protected:
    void SetUp() override {
        FieldView().Reset();
        camera = CreateCameraObject();
    }
    void TearDown() override {
        // The object lists outlive a test too; left filled, they would show the next one more than
        // its own single camera.
        ObjectTimelineList().clear();
        FieldObjectList().clear();
        FieldView().Reset();
    }
    std::shared_ptr<CCameraObj> camera;
};

TEST_F(CameraObjects, CreatedListedAndEmpty) {
    ASSERT_EQ(FieldObjectList().size(), 1u);
    EXPECT_EQ(FieldObjectList()[0], camera);
    EXPECT_EQ(camera->desc.kind, 6);
    EXPECT_EQ(camera->desc.sizeFactor, 1.0f);
    EXPECT_EQ(camera->GetTargetId(), 0);
    camera->SetTargetId(4);
    EXPECT_EQ(camera->values, (std::vector<int32_t>{4}));
    EXPECT_EQ(camera->GetTargetId(), 4);
}

TEST_F(CameraObjects, EyeRoundTripsThroughAnglesAndDistance) {
    camera->SetTarget(1, 2, 3);
    const float eyes[][3] = {{1, 2, -7}, {5, 6, 7}, {-3, -1, 0}, {1.5f, 40, 3.25f}, {100, 2, 3}};
    for (const auto& e : eyes) {
        camera->SetEyeV(e);
        const D3DXVECTOR3 eye = camera->GetEye();
        EXPECT_NEAR(eye.x, e[0], 1e-4f);
        EXPECT_NEAR(eye.y, e[1], 1e-4f);
        EXPECT_NEAR(eye.z, e[2], 1e-4f);
        EXPECT_NEAR(camera->GetDistanceRef(), std::hypot(e[0] - 1, e[1] - 2, e[2] - 3), 1e-4f);
    }
    // The position is the eye, both ways.
    camera->SetPosition(1, 2, 13);
    EXPECT_NEAR(camera->GetPosition()[2], 13.0f, 1e-4f);
    EXPECT_FLOAT_EQ(camera->GetHeading(), kPi);  // atan2(0, -10): looking down -z
    EXPECT_EQ(camera->GetPivot()[2], 3.0f);

    // With the eye 10 above the pivot there is no horizontal direction to take a heading from; it
    // must come out as 0, with the pitch at a quarter turn.
    camera->SetEye(1, 12, 3);  // straight above
    EXPECT_FLOAT_EQ(camera->angles[0], kPi / 2);
    EXPECT_EQ(camera->angles[1], 0.0f);
    EXPECT_EQ(camera->angles[2], 0.0f);
    EXPECT_FLOAT_EQ(camera->GetDistanceRef(), 10.0f);
    EXPECT_EQ(camera->scale[0], 1.0f);
}

TEST_F(CameraObjects, UpdateHandsTheViewToTheFieldView) {
    camera->SetTarget(1, 2, 3);
    camera->SetTargetOffset(0, 1, 0);
    // Heading comes first here and pitch second, the reverse of `angles`, where index 0 is the
    // pitch and index 1 the heading.
    camera->SetAngles(0.5f, 0.25f, 0);
    camera->SetDistance(30);
    camera->SetFollowSpeeds(1, 2, 3, 9);
    FieldView().camera = {0, 0, 0, 0, 0, 20};
    camera->Update(1.0 / 60.0);
    const FieldViewSettings& view = FieldView();
    const float speeds[6] = {1, 1, 1, 2, 3, 9};
    // Reads six consecutive floats from `targetX`, so it relies on the field order target x, y, z,
    // yaw, pitch, distance. The first of the four follow speeds serves for the three target axes.
    const float* got = &view.cameraSpeed.targetX;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(got[i], speeds[i]) << i;
    // The target, pivot plus offset, arrives in full on the first update. The rest cover 1 /
    // (speed + 1) of the gap: distance goes from 20 towards 30 at speed 9, so 20 + 10 / 10 = 21.
    EXPECT_EQ(view.camera.targetX, 1.0f);
    EXPECT_EQ(view.camera.targetY, 3.0f);
    EXPECT_EQ(view.camera.targetZ, 3.0f);
    EXPECT_FLOAT_EQ(view.camera.yaw, 0.5f / 3.0f);     // speed 2: a third of the way per frame
    EXPECT_FLOAT_EQ(view.camera.pitch, 0.25f / 4.0f);  // speed 3: a quarter
    EXPECT_FLOAT_EQ(view.camera.distance, 21.0f);      // speed 9: a tenth

    camera->flags = CObject::kVisible;  // inactive: nothing handed over
    FieldView().camera.targetX = -1;
    camera->Update(1.0 / 60.0);
    EXPECT_EQ(FieldView().camera.targetX, -1.0f);
}

TEST_F(CameraObjects, SaveRestoreAndAdoptTheFieldView) {
    camera->SetTarget(4, 4, 4);
    camera->SetAngles(1, 1, 0);
    camera->SetDistance(9);
    camera->RestoreState();  // nothing saved: all zero
    EXPECT_EQ(camera->pivot[0], 0.0f);
    EXPECT_EQ(camera->angles[1], 0.0f);
    EXPECT_EQ(camera->GetDistanceRef(), 0.0f);
    EXPECT_EQ(camera->color[3], 0.0f);

    FieldView().camera = {1, 2, 3, 0.5f, 0.25f, 40};
    FieldView().cameraSpeed = {5, 6, 7, 8, 9, 10};
    // Saving takes the field view's values, not the camera's own, whose pivot and distance are
    // zero at this point.
    camera->SaveState();
    FieldView().camera = {7, 7, 7, 0.1f, 0.2f, 70};
    FieldView().cameraSpeed = {1, 1, 1, 1, 1, 1};
    camera->AdoptView();
    EXPECT_EQ(camera->pivot[1], 7.0f);
    EXPECT_EQ(camera->GetDistanceRef(), 70.0f);
    camera->RestoreState();
    EXPECT_EQ(camera->pivot[2], 3.0f);
    EXPECT_EQ(camera->angles[0], 0.25f);
    EXPECT_EQ(camera->angles[1], 0.5f);
    EXPECT_EQ(camera->GetDistanceRef(), 40.0f);
    // The camera has one speed for the target, so of the view's 5, 6 and 7 only the x value comes
    // back.
    const float speeds[4] = {5, 8, 9, 10};  // target x, yaw, pitch, distance
    for (int i = 0; i < 4; ++i) EXPECT_EQ(camera->GetFollowSpeeds()[i], speeds[i]) << i;
}

class OrbitControls : public ::testing::Test {
protected:
    void SetUp() override {
        platform::set_headless_windows(true);
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "OrbitTestWindow";
        ASSERT_TRUE(RegisterClassExA(&wc));
        core.window = CreateWindowExA(0, "OrbitTestWindow", "", 0, 0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(core.window, nullptr);
        FieldView().Reset();
        FieldView().camera = {0, 0, 0, 0, 0, 100};
    }
    void TearDown() override {
        DestroyWindow(core.window);
        UnregisterClassA("OrbitTestWindow", nullptr);
        FieldView().Reset();
    }
    // One poll: the buttons held now (left, right, middle), the cursor and the wheel.
    bool frame(bool left, bool right, bool middle, int x, int y, int wheel = 0, double dt = 1.0 / 60.0) {
        input.next_frame();
        input.mouse_buttons[0] = left ? 0x80 : 0;
        input.mouse_buttons[1] = right ? 0x80 : 0;
        input.mouse_buttons[2] = middle ? 0x80 : 0;
        input.wheel_delta = wheel;
        shell.mouse = {x, y};
        // `state` carries the drag and the unspent wheel from one call to the next, so the order
        // of the frames matters.
        return MouseOrbit(state, dt);
    }
    const FieldCamera& view() const { return FieldView().camera; }

    dunvel::testing::fake_core_shell core;
    dunvel::testing::fake_input_devices input;
    dunvel::testing::fake_shell shell;
    OrbitState state;
};

TEST_F(OrbitControls, RightDragTurnsMiddleDragMovesAway) {
    EXPECT_FALSE(frame(false, true, false, 100, 100));  // the press starts the drag
    EXPECT_TRUE(state.dragging);
    EXPECT_TRUE(frame(false, true, false, 140, 108));
    // 40 pixels at a quarter of a degree each make 10 degrees of yaw; 8 pixels at an eighth make 1
    // degree of pitch.
    EXPECT_FLOAT_EQ(view().yaw, 40 * 0.017453292f * 0.25f);
    EXPECT_FLOAT_EQ(view().pitch, 8 * 0.017453292f * 0.125f);
    EXPECT_EQ(view().distance, 100.0f);
    EXPECT_FALSE(frame(false, false, false, 150, 150));  // released: the drag ends
    EXPECT_FALSE(state.dragging);

    EXPECT_FALSE(frame(false, false, true, 150, 150));
    EXPECT_TRUE(frame(false, false, true, 170, 160));
    // Only the 10 pixels down count, adding about 11.17; the 20 pixels across leave the yaw alone.
    EXPECT_FLOAT_EQ(view().distance, 100.0f + 10 * 0.017453292f * 64.0f);
    EXPECT_FLOAT_EQ(view().yaw, 40 * 0.017453292f * 0.25f);
}

TEST_F(OrbitControls, APressOutsideTheClientAreaStartsNoDrag) {
    for (const auto& at : {std::pair{-5, 10}, std::pair{640, 10}, std::pair{10, 480}}) {
        EXPECT_FALSE(frame(false, true, false, at.first, at.second));
        EXPECT_FALSE(state.dragging);
        // From (-5, 10) this moves to (25, 40), inside the 640 by 480 window, with the button
        // still held: a drag needs a press inside, not just a held button.
        EXPECT_FALSE(frame(false, true, false, at.first + 30, at.second + 30));
        EXPECT_FALSE(frame(false, false, false, 0, 0));
    }
    EXPECT_EQ(view().yaw, 0.0f);
    EXPECT_EQ(view().pitch, 0.0f);
}

TEST_F(OrbitControls, AWheelNotchMovesFiveInStepsOfAtMostDtTimes100) {
    for (double dt : {1.0 / 60.0, 0.01, 0.02}) {
        const float start = view().distance;
        float before = start;
        int frames = 0;
        // A notch of -120 is worth 5 units, spent at up to dt * 100 a frame: at 0.02 that is 2, 2
        // and 1. The wheel is fed in on the first frame only, and the loop runs until nothing is
        // left to spend.
        for (bool moved = frame(false, false, false, 0, 0, -120, dt); moved;
             moved = frame(false, false, false, 0, 0, 0, dt)) {
            EXPECT_LE(view().distance - before, dt * 100.0 + 1e-4) << dt;
            before = view().distance;
            ++frames;
        }
        EXPECT_NEAR(view().distance - start, 5.0f, 1e-4f) << dt;
        EXPECT_GE(frames, static_cast<int>(5.0 / (dt * 100.0))) << dt;
        EXPECT_EQ(state.wheel, 0.0f);
    }

    // A notch the other way while one is being spent cancels what is left.
    const float start = view().distance;
    // The first frame spends about 1.67 of the 5; the opposite notch turns the remaining 3.33 into
    // -1.67, which brings the view back to its start.
    frame(false, false, false, 0, 0, -120);
    frame(false, false, false, 0, 0, 120);
    while (frame(false, false, false, 0, 0)) {
    }
    EXPECT_NEAR(view().distance, start, 1e-4f);
}

TEST_F(OrbitControls, KeysTurnAndZoomOnlyWhenAsked) {
    for (int key : {0x21, 0x22, 0x25, 0x26, 0x27, 0x28}) input.press(key);
    EXPECT_FALSE(KeyOrbit(false, false, 0.5));
    EXPECT_EQ(view().distance, 100.0f);

    input.release_all();
    input.press(0x26);  // up
    input.press(0x25);  // left
    input.press(0x22);  // page down
    EXPECT_TRUE(KeyOrbit(true, false, 0.5));
    // Half a second gives 12.5 degrees of pitch and 45 of yaw, so 25 and 90 degrees a second; page
    // down is held too but waits for the zoom flag.
    EXPECT_FLOAT_EQ(view().pitch, 0.21816615f);
    EXPECT_FLOAT_EQ(view().yaw, kPi / 4);
    EXPECT_EQ(view().distance, 100.0f);
    EXPECT_TRUE(KeyOrbit(false, true, 2.0));
    EXPECT_EQ(view().distance, 300.0f);  // never clamped
}

}  // namespace camera_object_test
