// The camera object: the field object that stands for the view of a field
// scene, an orbit camera around a target. It reuses the object's properties:
//
//   pivot       the target point
//   angles      x pitch, y yaw (z stays 0)
//   scale z     the distance (x and y stay 1)
//   colour      four follow speeds: target (all three axes), yaw, pitch, distance
//   values[0]   the id of the object the scene follows (0: none)
//
// Its position is the eye: setting it turns the camera and sets the distance
// so that the eye lies there; reading it gives the eye of the present angles.
// Each update hands the view (target plus `targetOffset`) to the field view
// of the field objects through the smoothed camera follow, speeds counted in
// sixtieths of a second.
//
// The two orbit controls change the field view's present camera directly,
// from the mouse (a drag that starts inside the main window's client area:
// right button turns, middle or both change the distance; the wheel adds 5 per
// notch towards the user, spent at most dt x 100 per call) and from the
// keyboard (arrows turn 25 and 90 degrees a second, Page Up and Page Down move
// 100 units a second). Neither keeps yaw, pitch or distance in any range.
//
// Main thread only.
#pragma once

#include "engine/field_view.h"
#include "field/field_object.h"

#include <cstdint>
#include <memory>

namespace dunvel::field {

// The field view of the field objects, one for the process.
FieldViewSettings& FieldView();

class CCameraObj : public CObject {
public:
    CCameraObj();

    void SetPosition(float x, float y, float z) override { SetEye(x, y, z); }
    void SetPositionV(const float v[3]) override { SetEyeV(v); }
    // The eye, in a buffer of the camera's own that the next call overwrites.
    const float* GetPosition() const override;
    void Update(double dt) override;
    void SaveState() override;
    void RestoreState() override;

    virtual void SetTargetId(int id) { SetValue(0, id); }
    virtual int GetTargetId() const { return values.empty() ? 0 : values[0]; }
    virtual void SetEye(float x, float y, float z);
    virtual void SetEyeV(const float v[3]);
    virtual void SetTarget(float x, float y, float z);
    virtual void SetTargetV(const float v[3]) { SetPivotV(v); }
    virtual void SetDistance(float d) { SetScale(scale[0], scale[1], d); }
    virtual void SetFollowSpeeds(float target, float yaw, float pitch, float distance);
    virtual void SetFollowSpeedsV(const float v[4]) { SetColorV(v); }
    virtual D3DXVECTOR3 GetEye() const;
    virtual const float* GetTarget() const { return GetPivot(); }
    virtual float& GetDistanceRef() { return scale[2]; }
    virtual const float* GetFollowSpeeds() const { return GetColor(); }
    virtual void SetTargetOffset(float x, float y, float z);
    virtual void SetTargetOffsetV(const float v[3]);
    virtual const float* GetTargetOffset() const { return targetOffset; }
    // RestoreState from the field view's present camera and speeds.
    virtual void AdoptView();

    FieldCamera savedView{};
    FieldCamera savedSpeeds{};
    float targetOffset[3] = {0, 0, 0};

private:
    void take_view(const FieldCamera& view, const FieldCamera& speeds);
    mutable float eye_[3] = {0, 0, 0};
};

// A camera with a kind-6 description, listed; nothing is loaded.
std::shared_ptr<CCameraObj> CreateCameraObject();

// What the mouse orbit keeps between calls (the scene's state).
struct OrbitState {
    bool dragging = false;
    int32_t lastX = 0, lastY = 0;
    float wheel = 0.0f;  // distance still to move
};

// True when a camera value of the field view changed.
bool MouseOrbit(OrbitState& state, double dt);
bool KeyOrbit(bool rotate, bool zoom, double dt);

}  // namespace dunvel::field
