/*
 * Checks the field view settings and the functions that push them to the device. The first tests
 * work on plain values: the reset, the placement of the eye, the stepwise approach to a target and
 * the shared random draw. The later ones run on a null device, apply camera, lights, ambient or
 * fog from a settings object, and read back what the device recorded. The random generator is
 * shared state, so the tests save it or compare it with a copy taken beforehand.
 */
#include "engine/field_view.h"

#include "engine/graphic_services.h"
#include "engine/xorshift.h"
#include "support/fake_core_services.h"
#include "support/null_device.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>

namespace dunvel {
namespace {

using FieldView = testing_support::null_device_test;

// Fills all six camera fields with one value, so that a table row can drive the whole struct and a
// check of its first and last fields covers both ends.
FieldCamera camera_at(float v) { return {v, v, v, v, v, v}; }

TEST(FieldViewSettingsTest, ResetGivesTheFieldDefaults) {
    testing::fake_core_shell shell;
    // The aspect ratio is derived from the shell's screen size, so the size must be in place
    // before Reset runs: 1024 / 768 is about 1.333.
    shell.screen = {1024, 768};
    FieldViewSettings s;
    // Dirty a number, an array entry and a string first, so that the checks below prove Reset
    // overwrites old values.
    s.camera.distance = 5.0f;
    s.lightEnabled[3] = 1;
    s.bgImage = "sky";
    s.Reset();
    EXPECT_TRUE(s.bgImage.empty());
    EXPECT_FLOAT_EQ(s.perspective.fov, 3.14159265f / 16.0f);
    EXPECT_FLOAT_EQ(s.perspective.aspect, 1024.0f / 768.0f);
    EXPECT_EQ(s.perspective.farZ, 2000.0f);
    EXPECT_FLOAT_EQ(s.camera.pitch, 0.34906584f);  // 20 degrees
    EXPECT_EQ(s.camera.distance, 80.0f);
    EXPECT_FLOAT_EQ(s.cameraMax.yaw, 6.2831853f);
    EXPECT_EQ(s.cameraMax.distance, 240.0f);
    EXPECT_EQ(s.cameraSpeed.distance, 1.0f);
    EXPECT_EQ(s.lightEnabled[3], 0);
    EXPECT_EQ(s.lights[0].Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_EQ(s.lights[0].Diffuse.g, 0.7f);
    // Light 1 stays zeroed. Zero is not one of Direct3D's light types, so a light like this needs
    // a type before it is enabled.
    EXPECT_EQ(s.lights[1].Type, D3DLIGHTTYPE{});
    EXPECT_EQ(s.ambientColor, 0xFF000000u);
    EXPECT_EQ(s.shadowValue3, 0.1f);
    EXPECT_EQ(s.skyTiling, 9.0f);
    EXPECT_EQ(s.lightScale, 1.0f);
}

TEST(FieldViewSettingsTest, CameraEyeRotatesTheDistanceAboutXThenY) {
    // The initializers run target x, y, z, yaw, pitch, distance. The eye is the target minus the
    // view direction times the distance. At yaw 90 degrees the direction is +x, so x is 1 - 10 =
    // -9; at pitch 90 degrees it points straight down, so the eye sits 10 above.
    D3DXVECTOR3 eye;
    // Looking along +x from 10 units behind, then from straight above.
    CameraEye({1.0f, 2.0f, 3.0f, 1.5707964f, 0.0f, 10.0f}, &eye);
    EXPECT_NEAR(eye.x, -9.0f, 1e-5f);
    EXPECT_NEAR(eye.y, 2.0f, 1e-5f);
    EXPECT_NEAR(eye.z, 3.0f, 1e-5f);
    CameraEye({0.0f, 0.0f, 0.0f, 0.0f, 1.5707964f, 10.0f}, &eye);
    EXPECT_NEAR(eye.y, 10.0f, 1e-5f);
    EXPECT_NEAR(eye.z, 0.0f, 1e-5f);
}

TEST(FieldViewSettingsTest, ApproachRules) {
    struct Case {
        const char* what;
        float speed, from, to;
        double dt, unit;
        float expected;
        bool moving;
    };
    // With n = dt / unit, the expected values fit a step of n / (speed + n) of the gap: 10 * 1/10
    // = 1, 12 * 1/12 = 1, 11 * 2/11 = 2, and nothing for n = 0. Speeds up to 1 and a unit of 0
    // copy the target instead. In the last row the value still takes its step, 9.995 + 0.005/12 =
    // 9.9954166, and counts as arrived without being snapped to 10.
    const Case cases[] = {
        {"speed 1 jumps", 1.0f, 0.0f, 10.0f, 1.0 / 60, 1.0 / 60, 10.0f, false},
        {"speed below 1 jumps", 0.5f, 0.0f, 10.0f, 1.0 / 60, 1.0 / 60, 10.0f, false},
        {"speed 9, one frame: a tenth", 9.0f, 0.0f, 10.0f, 1.0 / 60, 1.0 / 60, 1.0f, true},
        {"speed 11, one frame: a twelfth", 11.0f, 0.0f, 12.0f, 1.0 / 60, 1.0 / 60, 1.0f, true},
        {"speed 9, two frames: a sixth", 9.0f, 0.0f, 11.0f, 2.0 / 60, 1.0 / 60, 2.0f, true},
        {"unit 0 copies", 9.0f, 0.0f, 10.0f, 1.0 / 60, 0.0, 10.0f, false},
        {"no time: stays, still moving", 9.0f, 0.0f, 10.0f, 0.0, 1.0 / 60, 0.0f, true},
        {"within 0.01: arrived", 11.0f, 9.995f, 10.0f, 1.0 / 60, 1.0 / 60, 9.9954166f, false},
    };
    for (const Case& c : cases) {
        FieldViewSettings s;
        s.camera = camera_at(c.from);
        s.cameraSpeed = camera_at(c.speed);
        EXPECT_EQ(ApproachCamera(s, camera_at(c.to), c.dt, c.unit), c.moving) << c.what;
        EXPECT_FLOAT_EQ(s.camera.targetX, c.expected) << c.what;
        EXPECT_FLOAT_EQ(s.camera.distance, c.expected) << c.what;

        s.perspective = {c.from, c.from, c.from, c.from};
        s.perspectiveSpeed = {c.speed, c.speed, c.speed, c.speed};
        // The target is the last argument here but the second in ApproachCamera. Each row runs
        // through both functions because they must keep the same rules.
        EXPECT_EQ(ApproachPerspective(s, c.dt, c.unit, {c.to, c.to, c.to, c.to}), c.moving) << c.what;
        EXPECT_FLOAT_EQ(s.perspective.farZ, c.expected) << c.what;
    }
}

TEST(FieldViewSettingsTest, OneValueStillMovingKeepsTheApproachMoving) {
    FieldViewSettings s;
    s.camera = camera_at(0.0f);
    s.cameraSpeed = camera_at(1.0f);
    // Pitch alone is slow: it covers 12 * 1/12 = 1 while the other fields jump to 12. The result
    // must be true as long as one field is still on its way.
    s.cameraSpeed.pitch = 11.0f;
    EXPECT_TRUE(ApproachCamera(s, camera_at(12.0f), 1.0 / 60, 1.0 / 60));
    EXPECT_EQ(s.camera.yaw, 12.0f);
    EXPECT_FLOAT_EQ(s.camera.pitch, 1.0f);
}

TEST(RandomFloatRange, ScalesOneDrawOfTheSharedState) {
    xor128_engine& global = xor128_global();
    // A copy of the whole engine, put back at the end so that later tests don't inherit the forged
    // state.
    const xor128_engine saved = global;
    // With x = 0 the next output is w ^ (w >> 19).
    global = xor128_engine{0, 1, 2, 0x80001000u};  // next output 2^31
    // 0x80001000 >> 19 is 0x1000, and the xor leaves 0x80000000. That is half of 2^32, so the
    // result is 2 + 0.5 * (4 - 2) = 3.
    EXPECT_EQ(random_float_range(2.0f, 4.0f), 3.0f);
    global = xor128_engine{0, 1, 2, 0xFFFFE000u};  // next output 0xFFFFFFFF, rounded up to 2^32
    // The upper bound can be reached: the largest draw becomes 2^32 as a float, the fraction
    // becomes 1, and callers must not assume a half-open range.
    EXPECT_EQ(random_float_range(2.0f, 4.0f), 4.0f);
    global = saved;
}

TEST_F(FieldView, CameraWithoutShakeDrawsNothing) {
    FieldViewSettings s;
    s.camera = {1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 10.0f};
    s.cameraOffset[1] = 5.0f;
    const xor128_engine before = xor128_global();
    ApplyFieldCamera(s);
    // Equal state means that no draw was taken, so a still camera does not shift the sequence for
    // other users of the generator.
    EXPECT_EQ(xor128_global(), before);
    const D3DApplication& app = graphic_services::d3d();
    EXPECT_EQ(app.at.x, 1.0f);
    // The offset is added to the look-at point: 2 + 5 = 7.
    EXPECT_EQ(app.at.y, 7.0f);
    EXPECT_EQ(app.at.z, 3.0f);
    EXPECT_EQ(app.eye.z, -7.0f);
    EXPECT_EQ(app.up.y, 1.0f);
    // The view went to the device and to the cached copy.
    EXPECT_EQ(std::memcmp(&now().transform[D3DTS_VIEW], &app.view, sizeof(D3DMATRIX)), 0);
}

TEST_F(FieldView, ShakeMovesTheLookAtPointByThreeDraws) {
    FieldViewSettings s;
    s.camera = {1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 10.0f};
    s.shakeAmplitude = -0.5f;  // the sign does not matter
    // Advancing a copy by three and comparing whole states catches a missing draw as well as an
    // extra one. There is one draw for each axis.
    xor128_engine expected = xor128_global();
    expected.next();
    expected.next();
    expected.next();
    ApplyFieldCamera(s);
    EXPECT_EQ(xor128_global(), expected);
    const D3DApplication& app = graphic_services::d3d();
    EXPECT_LE(std::fabs(app.at.x - 1.0f), 0.5f);
    EXPECT_LE(std::fabs(app.at.y - 2.0f), 0.5f);
    EXPECT_LE(std::fabs(app.at.z - 3.0f), 0.5f);
    EXPECT_NE(app.at.x, 1.0f);
    // The eye does not shake.
    EXPECT_EQ(app.eye.z, -7.0f);
}

TEST_F(FieldView, AllLightsOffSwitchesLightingOffAndSetsNoLight) {
    FieldViewSettings s;
    // Start from lighting on; otherwise the 0 read below could be the old value and not a write.
    device->SetRenderState(D3DRS_LIGHTING, 1);
    ApplyFieldLights(s);
    EXPECT_EQ(render(D3DRS_LIGHTING), 0u);
    // The light map gains an entry even for a light that is merely disabled, as the next test
    // shows, so an empty map means that no single light was touched.
    EXPECT_TRUE(now().lights.empty());
}

TEST_F(FieldView, LightScaleScalesDiffuseAndAmbientButNotSpecular) {
    FieldViewSettings s;
    s.lightEnabled[2] = 1;
    s.lights[2].Type = D3DLIGHT_POINT;
    s.lights[2].Diffuse = {0.8f, 0.6f, 0.4f, 1.0f};
    s.lights[2].Ambient = {0.2f, 0.2f, 0.2f, 1.0f};
    s.lights[2].Specular = {1.0f, 1.0f, 1.0f, 1.0f};
    s.lightScale = 0.5f;
    s.ambientColor = 0xFF804020u;
    ApplyFieldLights(s);
    ApplyAmbient(s);
    EXPECT_EQ(render(D3DRS_LIGHTING), 1u);
    ASSERT_TRUE(now().lights.count(2));
    const auto& light = now().lights.at(2);
    EXPECT_TRUE(light.enabled);
    EXPECT_EQ(light.light.Diffuse.r, 0.4f);
    // Alpha is scaled along with the colour channels: 1.0 * 0.5.
    EXPECT_EQ(light.light.Diffuse.a, 0.5f);
    EXPECT_EQ(light.light.Ambient.g, 0.1f);
    EXPECT_EQ(light.light.Specular.r, 1.0f);
    // Disabled lights are switched off without being set.
    ASSERT_TRUE(now().lights.count(0));
    EXPECT_FALSE(now().lights.at(0).enabled);
    EXPECT_NE(now().lights.at(0).light.Diffuse.r, 0.7f);
    // 255 -> 128, 128 -> 64, 64 -> 32, 32 -> 16, alpha included.
    EXPECT_EQ(render(D3DRS_AMBIENT), 0x80402010u);

    s.lightScale = 1.0f;
    ApplyAmbient(s);
    EXPECT_EQ(render(D3DRS_AMBIENT), 0xFF804020u);
    s.lightScale = 3.0f;
    ApplyAmbient(s);
    // Channels saturate at 255 instead of wrapping: 255 and 128 times 3 both become FF, 64 * 3 =
    // 192 is C0, and 32 * 3 = 96 is 60.
    EXPECT_EQ(render(D3DRS_AMBIENT), 0xFFFFC060u);
}

TEST_F(FieldView, FogDistancesFollowTheReference) {
    struct Case {
        float reference, start, end;
        float expected_start, expected_end;
    };
    // A reference of 0 leaves the distances alone. Any other reference here shifts both by camera
    // distance minus reference: 80 - 50 = 30 gives 40 and 330, while 80 - 100 = -20 gives 280 for
    // the end and stops the start at 0 instead of -10.
    const Case cases[] = {{0.0f, 10.0f, 300.0f, 10.0f, 300.0f}, {100.0f, 10.0f, 300.0f, 0.0f, 280.0f},
                          {50.0f, 10.0f, 300.0f, 40.0f, 330.0f}};
    for (const Case& c : cases) {
        FieldViewSettings s;
        s.fogEnable = 1;
        s.fogColor = 0xFF112233u;
        s.camera.distance = 80.0f;
        s.fogReference = c.reference;
        s.fogStart = c.start;
        s.fogEnd = c.end;
        ApplyFog(s);
        EXPECT_EQ(render(D3DRS_FOGENABLE), 1u);
        EXPECT_EQ(render(D3DRS_FOGVERTEXMODE), static_cast<DWORD>(D3DFOG_LINEAR));
        EXPECT_EQ(render(D3DRS_FOGTABLEMODE), static_cast<DWORD>(D3DFOG_NONE));
        EXPECT_EQ(render(D3DRS_FOGCOLOR), 0xFF112233u);
        EXPECT_EQ(render(D3DRS_RANGEFOGENABLE), 1u);
        // Direct3D takes the fog distances as the bits of a float inside a DWORD, so they are cast
        // back bit for bit and not converted.
        EXPECT_EQ(std::bit_cast<float>(render(D3DRS_FOGSTART)), c.expected_start) << c.reference;
        EXPECT_EQ(std::bit_cast<float>(render(D3DRS_FOGEND)), c.expected_end) << c.reference;
    }
    // Fog off touches nothing else.
    const auto before = dump();
    FieldViewSettings off;
    // A start value that would show up in the dump if the disabled path still wrote the distances.
    off.fogStart = 99.0f;
    ApplyFog(off);
    auto expected = before;
    expected.render[D3DRS_FOGENABLE] = 0;
    EXPECT_EQ(dump(), expected) << platform::d3d9::describe_difference(expected, dump());
}

}  // namespace
}  // namespace dunvel
