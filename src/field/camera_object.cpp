/*
 * Keeps an orbit camera as a field object and turns input into camera movement. The setters store
 * target, angles, distance and follow speeds in the properties inherited from CObject, and Update
 * hands them as a goal to ApproachCamera, which works on the shared settings behind FieldView().
 * State flows back from those settings through SaveState with RestoreState, or through AdoptView
 * at once. MouseOrbit and KeyOrbit bypass the object and write FieldView().camera directly, so the
 * object's properties know nothing of an orbit until AdoptView copies it in.
 */
#include "field/camera_object.h"

#include "engine/core_services.h"
#include "engine/input_services.h"
#include "platform/win32/win32_window.h"

#include <algorithm>
#include <cmath>

namespace dunvel::field {

namespace {

constexpr float kOrbitDegree = 0.017453292f;
constexpr BYTE kOrbitPageUp = 0x21, kOrbitPageDown = 0x22, kOrbitLeft = 0x25, kOrbitUp = 0x26, kOrbitRight = 0x27,
               kOrbitDown = 0x28;

bool orbit_held(BYTE state) { return (state & 0x80) != 0; }

}  // namespace

FieldViewSettings& FieldView() {
    static FieldViewSettings view;
    return view;
}

CCameraObj::CCameraObj() { className = "CCameraObj"; }

const float* CCameraObj::GetPosition() const {
    const D3DXVECTOR3 eye = GetEye();
    eye_[0] = eye.x;
    eye_[1] = eye.y;
    eye_[2] = eye.z;
    return eye_;
}

void CCameraObj::SetEye(float x, float y, float z) {
    const float v[3] = {x, y, z};
    SetEyeV(v);
}

// Keeps the target and derives the rest from it, so the target has to be set first. With the
// target at the origin and v = (0, 3, -4), dy is -3 and dz is 4: distance 5, pitch asin(0.6), yaw
// 0.
void CCameraObj::SetEyeV(const float v[3]) {
    const float* target = GetTarget();
    const float dx = target[0] - v[0], dy = target[1] - v[1], dz = target[2] - v[2];
    SetDistance(std::sqrt(dx * dx + dy * dy + dz * dz));
    const float pitch = std::asin(-dy / GetDistanceRef());
    const float yaw = std::atan2(dx, dz);
    SetAngles(yaw, pitch, 0.0f);
}

void CCameraObj::SetTarget(float x, float y, float z) {
    const float v[3] = {x, y, z};
    SetTargetV(v);
}

void CCameraObj::SetFollowSpeeds(float target, float yaw, float pitch, float distance) {
    const float v[4] = {target, yaw, pitch, distance};
    SetFollowSpeedsV(v);
}

// Works from the bare target; targetOffset enters in Update alone, so the eye given here leaves it
// out.
D3DXVECTOR3 CCameraObj::GetEye() const {
    const float* target = GetTarget();
    const FieldCamera view{target[0], target[1], target[2], angles[1], angles[0], scale[2]};
    D3DXVECTOR3 eye;
    CameraEye(view, &eye);
    return eye;
}

void CCameraObj::SetTargetOffset(float x, float y, float z) {
    const float v[3] = {x, y, z};
    SetTargetOffsetV(v);
}

void CCameraObj::SetTargetOffsetV(const float v[3]) { std::copy(v, v + 3, targetOffset); }

void CCameraObj::Update(double dt) {
    if (!(flags & kActive)) return;
    StepTimeline(dt);
    const float* target = GetTarget();
    const float* shift = GetTargetOffset();
    const FieldCamera view{target[0] + shift[0], target[1] + shift[1], target[2] + shift[2],
                           angles[1],           angles[0],           GetDistanceRef()};
    const float* s = GetFollowSpeeds();
    FieldViewSettings& field = FieldView();
    // The first follow speed serves x, y and z: speeds (1, 2, 3, 4) become {1, 1, 1, 2, 3, 4}.
    field.cameraSpeed = {s[0], s[0], s[0], s[1], s[2], s[3]};
    (void)ApproachCamera(field, view, dt, 1.0 / 60.0);
}

// Saves where the shared view stands now, not this object's properties, which may still be ahead
// of it while the follow catches up.
void CCameraObj::SaveState() {
    savedView = FieldView().camera;
    savedSpeeds = FieldView().cameraSpeed;
}

void CCameraObj::take_view(const FieldCamera& view, const FieldCamera& speeds) {
    const float target[3] = {view.targetX, view.targetY, view.targetZ};
    SetTargetV(target);
    SetAngles(view.yaw, view.pitch, 0.0f);
    SetDistance(view.distance);
    SetFollowSpeeds(speeds.targetX, speeds.yaw, speeds.pitch, speeds.distance);
}

void CCameraObj::RestoreState() { take_view(savedView, savedSpeeds); }

void CCameraObj::AdoptView() { take_view(FieldView().camera, FieldView().cameraSpeed); }

std::shared_ptr<CCameraObj> CreateCameraObject() {
    auto camera = std::make_shared<CCameraObj>();
    ObjectDesc desc;
    desc.kind = 6;
    camera->SetDesc(desc);
    FieldObjectList().push_back(camera);
    return camera;
}

bool MouseOrbit(OrbitState& state, double dt) {
    const DIApplication& input = input_services::devices();
    const auto cursor = input_services::shell().cursor_client_position();
    // Stays empty if GetClientRect fails; then no cursor position is inside and no drag can start.
    RECT client{0, 0, 0, 0};
    (void)GetClientRect(core_services::shell().main_window(), &client);
    const bool inside =
        cursor.x >= client.left && cursor.x < client.right && cursor.y >= client.top && cursor.y < client.bottom;

    bool now[3], before[3];
    for (int b = 0; b < 3; ++b) {
        now[b] = orbit_held(input.mouse_buttons[b]);
        before[b] = orbit_held(input.mouse_buttons_previous[b]);
    }
    const bool left = now[0], right = now[1], middle = now[2];

    FieldCamera& camera = FieldView().camera;
    const FieldCamera start = camera;
    // A fresh press inside also rebases lastX and lastY in mid-drag, so adding a second button
    // causes no jump.
    if (((now[0] && !before[0]) || (now[1] && !before[1]) || (now[2] && !before[2])) && inside) {
        state.dragging = true;
        state.lastX = cursor.x;
        state.lastY = cursor.y;
    }
    // Releasing the right button ends the drag even with others held; releasing the left or middle
    // one ends it only when none is left down.
    if ((before[1] && !right) || (!left && !right && !middle)) state.dragging = false;
    if (state.dragging) {
        if (right && !left) {
            camera.yaw += static_cast<float>(cursor.x - state.lastX) * kOrbitDegree * 0.25f;
            camera.pitch += static_cast<float>(cursor.y - state.lastY) * kOrbitDegree * 0.125f;
            state.lastX = cursor.x;
            state.lastY = cursor.y;
        }
        // A right and middle drag without the left one changes no distance: the turn above has
        // already set lastY to the cursor.
        if (middle || (left && right)) {
            camera.distance += static_cast<float>(cursor.y - state.lastY) * kOrbitDegree * 64.0f;
            state.lastX = cursor.x;
            state.lastY = cursor.y;
        }
    }
    if (input.wheel_delta < 0) state.wheel += 5.0f;
    if (input.wheel_delta > 0) state.wheel -= 5.0f;
    // Pays the wheel distance out over several calls. With dt 0.02 a step is 2, so a wheel of 5
    // goes 5, 3, 1, 0; the last call moves just the rest and does not overshoot.
    if (state.wheel != 0.0f) {
        const auto step = static_cast<float>(dt * 100.0);
        if (step > std::fabs(state.wheel)) {
            camera.distance += state.wheel;
            state.wheel = 0.0f;
        } else {
            const float move = state.wheel > 0.0f ? step : -step;
            camera.distance += move;
            state.wheel -= move;
        }
    }
    return camera.targetX != start.targetX || camera.targetY != start.targetY || camera.targetZ != start.targetZ ||
           camera.yaw != start.yaw || camera.pitch != start.pitch || camera.distance != start.distance;
}

bool KeyOrbit(bool rotate, bool zoom, double dt) {
    const DIApplication& input = input_services::devices();
    FieldCamera& camera = FieldView().camera;
    const FieldCamera start = camera;
    const auto t = static_cast<float>(dt);
    // With dt 0.5 an arrow changes pitch by 12.5 degrees or yaw by 45; opposite keys held together
    // cancel out apart from rounding.
    if (rotate) {
        if (orbit_held(input.keys[kOrbitDown])) camera.pitch -= t * 0.4363323f;
        if (orbit_held(input.keys[kOrbitUp])) camera.pitch += t * 0.4363323f;
        if (orbit_held(input.keys[kOrbitRight])) camera.yaw -= t * 1.5707964f;
        if (orbit_held(input.keys[kOrbitLeft])) camera.yaw += t * 1.5707964f;
    }
    if (zoom) {
        if (orbit_held(input.keys[kOrbitPageUp])) camera.distance -= t * 100.0f;
        if (orbit_held(input.keys[kOrbitPageDown])) camera.distance += t * 100.0f;
    }
    return camera.yaw != start.yaw || camera.pitch != start.pitch || camera.distance != start.distance;
}

}  // namespace dunvel::field
