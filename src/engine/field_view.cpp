/*
 * Eases a camera and a perspective towards targets and turns the settings record into Direct3D 9
 * render state. The two approach functions write only into the settings they are given; the Apply
 * functions only read them and pass the result on. ApplyFieldCamera and ApplyFog both read the
 * eased camera, so an approach made after them shows a frame late. The perspective is eased here
 * but not handed to the device.
 */
#include "engine/field_view.h"

#include "engine/core_services.h"
#include "engine/graphic_services.h"
#include "engine/xorshift.h"

#include <bit>
#include <cfloat>
#include <cmath>

namespace {

// Radians per degree: 20.0f * degree is about 0.349.
constexpr float degree = 0.017453292f;

IDirect3DDevice9* device() { return dunvel::graphic_services::d3d().device; }

// One value of an approach; true while it is still moving.
bool approach(float& value, float target, float speed, double dt, double frames) {
    // The speeds of 1 that Reset sets land here, so a default record jumps straight to its
    // targets.
    if (speed <= 1.0f) {
        value = target;
        return false;
    }
    // With positive frames the divisor stays above 1, so the value never overshoots. Speed 10 over
    // one frame covers 1/11 of the gap: from 0 towards 110 it moves to 10. The dt test also keeps
    // out negative steps, where speed 10 and frames -10 would divide by zero.
    if (dt > 0.0) value = static_cast<float>(value + (target - value) / (speed / frames + 1.0));
    // The value is not snapped once it is this close; a later call keeps closing the rest of the
    // gap.
    return std::fabs(target - value) > 0.01f;
}

// N is deduced from all three arrays, so lists of different lengths do not compile; entry i of
// each must describe the same value.
template <size_t N>
bool approach_all(float* const (&values)[N], const float (&targets)[N], const float (&speeds)[N], double dt,
                  double unit) {
    if (unit == 0.0) {
        for (size_t i = 0; i < N; ++i) *values[i] = targets[i];
        return false;
    }
    const double frames = dt / unit;
    bool moving = false;
    // The |= does not short-circuit, so values after the first moving one are still stepped in
    // this call.
    for (size_t i = 0; i < N; ++i) moving |= approach(*values[i], targets[i], speeds[i], dt, frames);
    return moving;
}

D3DCOLORVALUE scaled(D3DCOLORVALUE c, float factor) {
    return {c.r * factor, c.g * factor, c.b * factor, c.a * factor};
}

}  // namespace

// Runs from the constructor too, so creating a settings record already needs the shell to answer
// for its screen size.
void FieldViewSettings::Reset() {
    const dunvel::core_services::screen_size_t screen = dunvel::core_services::shell().screen_size();
    bgImage.clear();
    bgImageValue1 = bgImageValue2 = 1.0f;
    bgColor = 0;
    bgForm = 0;
    bgFormValue = 0.0f;
    skyImage.clear();
    skySizeX = 1000.0f;
    skyHeight = 100.0f;
    skySizeZ = 1000.0f;
    skyTiling = 9.0f;
    skyScrollU = skyScrollV = 0.0f;
    glareRays = glareSteps = 0;
    glareLength = glareIntensity = glareValue5 = 0.0f;
    shakeAmplitude = 0.0f;
    // The limits are only stored: ApproachCamera does not clamp to them. The target position is
    // left unbounded.
    cameraMin = {-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f, 20.0f * degree, 80.0f};
    cameraMax = {FLT_MAX, FLT_MAX, FLT_MAX, 6.2831855f, 40.0f * degree, 240.0f};
    cameraSpeed = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    cameraOffset[0] = cameraOffset[1] = cameraOffset[2] = 0.0f;
    perspectiveSpeed = {1.0f, 1.0f, 1.0f, 1.0f};
    camera = {0.0f, 0.0f, 0.0f, 0.0f, 20.0f * degree, 80.0f};
    // The casts keep the aspect fractional: 1280 by 720 gives 1.78, where integer division would
    // give 1.
    perspective = {0.19634955f, static_cast<float>(screen.width) / static_cast<float>(screen.height), 1.0f, 2000.0f};
    for (int i = 0; i < 8; ++i) {
        lightEnabled[i] = 0;
        // A zeroed light has no valid Direct3D type, so a slot needs its Type filled in before its
        // flag is set.
        lights[i] = D3DLIGHT9{};
    }
    // Light 0 is prepared but its flag stays 0, so a default record is drawn with lighting off.
    lights[0].Type = D3DLIGHT_DIRECTIONAL;
    lights[0].Diffuse = {0.7f, 0.7f, 0.7f, 1.0f};
    lights[0].Direction = {1.0f, 1.0f, 1.0f};
    ambientColor = 0xFF000000u;
    specularEnable = 0;
    fogEnable = 0;
    fogColor = 0;
    fogStart = fogEnd = 0.0f;
    fogReference = 0.0f;
    shadowValue1 = shadowValue2 = 0.0f;
    shadowValue3 = 0.1f;
    shadowMapDensity = shadowMapBias = 0.0f;
    lightScale = 1.0f;
}

D3DXVECTOR3* CameraEye(const FieldCamera& c, D3DXVECTOR3* eye) {
    // The share of the distance that lies in the horizontal plane. At pitch 20 degrees and
    // distance 80 the eye is about 27.4 above the target and 75.2 away horizontally.
    const float cp = std::cos(c.pitch);
    *eye = D3DXVECTOR3(c.targetX - c.distance * cp * std::sin(c.yaw), c.targetY + c.distance * std::sin(c.pitch),
                       c.targetZ - c.distance * cp * std::cos(c.yaw));
    return eye;
}

// The targets are copied before any value is written. Yaw is eased as a plain number: from 6.2 to
// 0.1 it turns back through 3, not forward across the full circle.
bool ApproachCamera(FieldViewSettings& settings, const FieldCamera& target, double dt, double unit) {
    FieldCamera& c = settings.camera;
    const FieldCamera& s = settings.cameraSpeed;
    float* const values[6] = {&c.targetX, &c.targetY, &c.targetZ, &c.yaw, &c.pitch, &c.distance};
    const float targets[6] = {target.targetX, target.targetY, target.targetZ, target.yaw, target.pitch,
                              target.distance};
    const float speeds[6] = {s.targetX, s.targetY, s.targetZ, s.yaw, s.pitch, s.distance};
    return approach_all(values, targets, speeds, dt, unit);
}

bool ApproachPerspective(FieldViewSettings& settings, double dt, double unit, const FieldPerspective& target) {
    FieldPerspective& p = settings.perspective;
    const FieldPerspective& s = settings.perspectiveSpeed;
    float* const values[4] = {&p.fov, &p.aspect, &p.nearZ, &p.farZ};
    const float targets[4] = {target.fov, target.aspect, target.nearZ, target.farZ};
    const float speeds[4] = {s.fov, s.aspect, s.nearZ, s.farZ};
    return approach_all(values, targets, speeds, dt, unit);
}

void ApplyFieldCamera(const FieldViewSettings& settings) {
    const FieldCamera& c = settings.camera;
    D3DXVECTOR3 eye;
    // The eye comes from the unshifted target, so the offset and the shake below turn the view
    // without moving the eye.
    CameraEye(c, &eye);
    D3DXVECTOR3 at(c.targetX + settings.cameraOffset[0], c.targetY + settings.cameraOffset[1],
                   c.targetZ + settings.cameraOffset[2]);
    // Without a shake no random numbers are drawn, so the generator's sequence does not advance.
    // Separate statements fix the order of the draws.
    if (const float a = settings.shakeAmplitude; a != 0.0f) {
        const float m = std::fabs(a);
        at.x += dunvel::random_float_range(-m, m);
        at.y += dunvel::random_float_range(-m, m);
        at.z += dunvel::random_float_range(-m, m);
    }
    dunvel::graphic_services::D3D_SetViewLookAt(eye, at, D3DXVECTOR3(0.0f, 1.0f, 0.0f));
}

void ApplyFieldLights(const FieldViewSettings& settings) {
    IDirect3DDevice9* d = device();
    if (!d) return;
    bool any = false;
    for (int32_t enabled : settings.lightEnabled) any |= enabled != 0;
    d->SetRenderState(D3DRS_LIGHTING, any ? 1 : 0);
    // The device's own light flags stay as they were; the next call with an enabled light rewrites
    // all eight.
    if (!any) return;
    for (DWORD i = 0; i < 8; ++i) {
        if (settings.lightEnabled[i]) {
            if (settings.lightScale == 1.0f) {
                d->SetLight(i, &settings.lights[i]);
            } else {
                // Scaling works on a copy because the settings must keep the unscaled colours for
                // the next frame; the specular colour is not scaled.
                D3DLIGHT9 light = settings.lights[i];
                light.Diffuse = scaled(light.Diffuse, settings.lightScale);
                light.Ambient = scaled(light.Ambient, settings.lightScale);
                d->SetLight(i, &light);
            }
        }
        d->LightEnable(i, settings.lightEnabled[i] != 0);
    }
}

void ApplyAmbient(const FieldViewSettings& settings) {
    IDirect3DDevice9* d = device();
    if (!d) return;
    uint32_t colour = settings.ambientColor;
    if (settings.lightScale != 1.0f) {
        uint32_t result = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const float c = static_cast<float>((colour >> shift) & 0xFFu) / 255.0f * settings.lightScale;
            // Clamping comes before the conversion, so a bright channel cannot spill into its
            // neighbour when shifted. At scale 1.5, 128 becomes 192 and 192 becomes 255. Alpha is
            // scaled like the colours.
            const uint32_t channel = c >= 1.0f ? 255u : c <= 0.0f ? 0u : static_cast<uint32_t>(c * 255.0f + 0.5f);
            result |= channel << shift;
        }
        colour = result;
    }
    d->SetRenderState(D3DRS_AMBIENT, colour);
}

void ApplyFog(const FieldViewSettings& settings) {
    IDirect3DDevice9* d = device();
    if (!d) return;
    d->SetRenderState(D3DRS_FOGENABLE, static_cast<DWORD>(settings.fogEnable));
    if (settings.fogEnable == 0) return;
    // Whichever mode is accepted, the other is set to none, so vertex and table fog are not both
    // active.
    if (FAILED(d->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR))) {
        d->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
        d->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_NONE);
    } else {
        d->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
    }
    d->SetRenderState(D3DRS_FOGCOLOR, settings.fogColor);
    d->SetRenderState(D3DRS_RANGEFOGENABLE, 1);
    float start = settings.fogStart, end = settings.fogEnd;
    if (settings.fogReference != 0.0f) {
        // Keeps the fog in place around the target as the camera pulls back: reference 100 and
        // distance 160 turn 50 to 200 into 110 to 260. At distance 20 the start would be -30 and
        // is held at 0.
        const float shift = settings.camera.distance - settings.fogReference;
        start = std::fmax(start + shift, 0.0f);
        end = std::fmax(end + shift, 0.0f);
    }
    // Render states are DWORDs, and these two expect the float's bit pattern; a numeric cast would
    // pass a wrong distance.
    d->SetRenderState(D3DRS_FOGSTART, std::bit_cast<DWORD>(start));
    d->SetRenderState(D3DRS_FOGEND, std::bit_cast<DWORD>(end));
}
