// How a 3D field is viewed: the settings record (`FieldViewSettings`) that a
// field's settings file fills and its owners (the 3D layer of a core, the
// field objects) hold by value, and the operations that drive the device's
// view from it: the camera's eye, the smooth approach of the camera and the
// perspective towards targets, and the view, lights, ambient colour and fog.
//
// Each frame an owner calls, in this order: the camera approach, the view
// (ApplyFieldCamera), the lights, the ambient colour, the device's specular
// switch from `specularEnable`, and the fog. Angles are radians, times
// seconds; speeds are follow time constants counted in time units (the
// owners pass 1/60 s), and a speed of 1 or less reaches its target at once.
//
// The operations keep no state of their own. Device calls go to the device
// of the device wrapper (engine/graphic_services.h) and do nothing without
// one; the view goes through the wrapper's D3D_SetViewLookAt. Main thread only.
#pragma once

#include "engine/graphic.h"
#include "platform/d3dx9.h"

#include <cstdint>
#include <string>

// The camera of a field: the point looked at, the azimuth (yaw) about the
// vertical axis, the elevation (pitch, positive with the eye above) and the
// eye's distance. Laid out like `raw_camera_t`.
struct FieldCamera {
    float targetX, targetY, targetZ;
    float yaw;
    float pitch;
    float distance;
};

// Laid out like `_FLDPERS`.
struct FieldPerspective {
    float fov;
    float aspect;
    float nearZ;
    float farZ;
};

struct FieldViewSettings {
    FieldViewSettings() { Reset(); }

    // Every field back to its default; the screen size for the default aspect
    // is the shell's current one.
    void Reset();

    std::string bgImage;
    float bgImageValue1, bgImageValue2;
    uint32_t bgColor;
    int32_t bgForm;  // 0 flat, 1 pipe, 2 sphere, 3 landscape
    float bgFormValue;
    std::string skyImage;
    float skySizeX, skyHeight, skySizeZ;
    float skyTiling;
    float skyScrollU, skyScrollV;
    int32_t glareRays, glareSteps;
    float glareLength, glareIntensity, glareValue5;
    // Written by the owner at run time: the largest running camera shake.
    float shakeAmplitude;
    FieldCamera cameraMin, cameraMax;
    FieldCamera cameraSpeed;  // per camera value
    float cameraOffset[3];    // added to the target to get the look-at point
    FieldPerspective perspectiveSpeed;
    FieldCamera camera;
    FieldPerspective perspective;
    int32_t lightEnabled[8];
    D3DLIGHT9 lights[8];
    uint32_t ambientColor;  // ARGB
    int32_t specularEnable;
    int32_t fogEnable;
    uint32_t fogColor;
    float fogStart, fogEnd;
    // A camera distance the fog distances are meant for; 0: none.
    float fogReference;
    float shadowValue1, shadowValue2, shadowValue3;
    float shadowMapDensity, shadowMapBias;
    // Brightness factor for the lights and the ambient colour.
    float lightScale;
};

namespace dunvel::graphic {
inline FieldCamera to_field_camera(const raw_camera_t& c) { return {c.at_x, c.at_y, c.at_z, c.axis, c.angle, c.distance}; }
inline raw_camera_t to_raw_camera(const FieldCamera& c) {
    return {c.targetX, c.targetY, c.targetZ, c.yaw, c.pitch, c.distance};
}
inline FieldPerspective to_field_perspective(const _FLDPERS& p) { return {p.fov, p.aspect, p.near, p.far}; }
inline _FLDPERS to_fldpers(const FieldPerspective& p) { return {p.fov, p.aspect, p.nearZ, p.farZ}; }
}  // namespace dunvel::graphic

// The eye: target + (-d cos(pitch) sin(yaw), d sin(pitch), -d cos(pitch) cos(yaw)).
D3DXVECTOR3* CameraEye(const FieldCamera& camera, D3DXVECTOR3* eye);

// Moves `camera` towards `target` with `cameraSpeed`, by dt / unit frames: a
// value whose speed is at most 1 takes its target; any other moves by
// (target - value) / (speed / frames + 1) when dt > 0 and counts as moving
// while it is more than 0.01 away. A unit of 0 copies the target. True while
// any value moves. Angles are plain numbers (no wrap-around).
bool ApproachCamera(FieldViewSettings& settings, const FieldCamera& target, double dt, double unit);
// The same for `perspective` with `perspectiveSpeed`.
bool ApproachPerspective(FieldViewSettings& settings, double dt, double unit, const FieldPerspective& target);

// The view from `camera`'s eye to its target plus `cameraOffset`, up (0, 1, 0);
// with a shake amplitude a other than 0 the look-at point moves by three
// draws of random_float_range(-|a|, |a|), x then y then z.
void ApplyFieldCamera(const FieldViewSettings& settings);
// LIGHTING on when any light is enabled; then every enabled light is set
// (diffuse and ambient scaled by a `lightScale` other than 1) and every light
// enabled or disabled by its flag.
void ApplyFieldLights(const FieldViewSettings& settings);
// AMBIENT from `ambientColor`, each channel scaled by a `lightScale` other than 1.
void ApplyAmbient(const FieldViewSettings& settings);
// FOGENABLE; when on: linear vertex fog (linear table fog where the device
// refuses it), the colour, range fog, and the start and end, both moved by
// (camera distance - `fogReference`) when there is a reference and kept at
// 0 or above.
void ApplyFog(const FieldViewSettings& settings);
