/*
 * Checks the field renderer from its arithmetic up to whole frames. The first tests call the
 * helpers for mirror cameras, background coordinates, glare rectangles and fog, and compare them
 * with values worked out by hand. The FieldRender tests draw on a null backend and judge the
 * result from its log of clears and draws, the device state kept with them, and the stages
 * reported to a render callback. Field state and graphics settings are shared across tests, and
 * the log keeps growing until it is taken, so tests discard it before the call they measure.
 */
#include "field/field_render.h"

#include "device/d3d_helpers.h"
#include "device/texture.h"
#include "field/field_fixture.h"
#include "field/field_scene.h"
#include "field/field_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

using namespace dunvel::field;
using platform::d3d9::draw_record_t;
using platform::d3d9::state_of;

// Gives the signed distance from the plane when the normal has unit length, as the normals in the
// cases below do; the sign tells the side.
float side_of(const D3DXPLANE& p, const D3DXVECTOR3& v) { return p.a * v.x + p.b * v.y + p.c * v.z + p.d; }

constexpr float kPi = std::numbers::pi_v<float>;

// The mirrored up vector is the reflection of (0, 1, 0) in the water plane,
// turned over: the negated projection turns the image back upright.
TEST(FieldMirror, UpVectorAndPointsFollowTheWaterPlane) {
    struct Case {
        D3DXVECTOR3 normal;
    } cases[] = {{{0, 1, 0}}, {{0, -1, 0}}, {{0.6f, 0.8f, 0}}, {{0.6f, -0.8f, 0}}, {{0, 0.8f, -0.6f}}};
    for (const Case& c : cases) {
        const D3DXVECTOR3& n = c.normal;
        D3DXPLANE plane;
        const D3DXVECTOR3 on(0, 1, 0);
        D3DXPlaneFromPointNormal(&plane, &on, &n);
        MirrorView m{};
        ASSERT_TRUE(MirrorCamera(plane, n, D3DXVECTOR3(2, 5, 3), D3DXVECTOR3(0, 1, 0), m));
        const float dot = n.y;  // (0, 1, 0) · n
        // The reflection of (0, 1, 0) is (0, 1, 0) - 2 · dot · n, and turning it over swaps the
        // signs. For n = (0.6, 0.8, 0), dot is 0.8 and the result is (0.96, 0.28, 0). Negating n
        // also negates dot, so both faces of a plane give the same up vector.
        const D3DXVECTOR3 expected(2 * dot * n.x, -(1 - 2 * dot * n.y), 2 * dot * n.z);
        EXPECT_NEAR(m.up.x, expected.x, 1e-5f) << n.x << " " << n.y << " " << n.z;
        EXPECT_NEAR(m.up.y, expected.y, 1e-5f) << n.x << " " << n.y << " " << n.z;
        EXPECT_NEAR(m.up.z, expected.z, 1e-5f) << n.x << " " << n.y << " " << n.z;
        // A mirrored point lies as far behind the plane as its original lies in front of it.
        const D3DXVECTOR3 eye(2, 5, 3);
        EXPECT_NEAR(side_of(plane, m.eye), -side_of(plane, eye), 1e-4f);
    }
    // A level plane at y = 1: the eye drops below it, the up vector stays.
    MirrorView level{};
    ASSERT_TRUE(MirrorCamera(D3DXPLANE(0, 1, 0, -1), D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(2, 5, 3),
                             D3DXVECTOR3(0, 0, 0), level));
    // Heights mirror as 2 · 1 - y: the eye goes from 5 to -3 and the target from 0 to 2, while x
    // and z stay.
    EXPECT_EQ(level.eye, D3DXVECTOR3(2, -3, 3));
    EXPECT_EQ(level.at, D3DXVECTOR3(0, 2, 0));
    EXPECT_NEAR(level.up.y, 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(level.angle, 0.0f);
    // Facing down: the angle is π − asin(|axis|).
    MirrorView down{};
    ASSERT_TRUE(MirrorCamera(D3DXPLANE(0.6f, -0.8f, 0, 0), D3DXVECTOR3(0.6f, -0.8f, 0), D3DXVECTOR3(0, 5, 0),
                             D3DXVECTOR3(0, 0, 1), down));
    // The axis length is the sine of the angle between the normal and the vertical, 0.6 here. The
    // arcsine alone stops at 90 degrees and would give 36.87, so a normal facing down needs the
    // supplement, 143.13 degrees.
    EXPECT_NEAR(down.angle, kPi - std::asin(0.6f), 1e-5f);

    // No normal, no mirror.
    MirrorView none{};
    EXPECT_FALSE(MirrorCamera(D3DXPLANE(0, 0, 0, 0), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 5, 0),
                              D3DXVECTOR3(0, 0, 0), none));
}

TEST(FieldBackground, PipeSphereAndSkyCoordinates) {
    const float fov = kPi / 4;
    struct Case {
        D3DXVECTOR3 d;
        // u0 is the heading as a fraction of a full turn, so +x gives 0.25 and -x gives -0.25, not
        // wrapped to 0.75. vc runs from 0 straight up to 1 straight down, which puts 45 degrees
        // down at 0.5 + 45/180 = 0.75.
        float u0, vc;
    } cases[] = {
        {{0, 0, 1}, 0.0f, 0.5f},
        {{1, 0, 0}, 0.25f, 0.5f},
        {{0, -1, 1}, 0.0f, 0.75f},  // looking 45° down: the lower half of the sphere image
        {{-1, 1, 0}, -0.25f, 0.25f},
    };
    for (const Case& c : cases) {
        const BackgroundUV pipe = PipeUV(c.d, 2.0f, fov);
        EXPECT_NEAR(pipe.u0, c.u0 * 2.0f, 1e-5f);
        // A field of view of π/4 is an eighth of a turn, and the factor 2 scales both the start
        // and this width. The pipe range begins at the heading.
        EXPECT_NEAR(pipe.u1, c.u0 * 2.0f + 2.0f / 8.0f, 1e-5f);
        EXPECT_EQ(pipe.v0, 0.0f);
        EXPECT_EQ(pipe.v1, 1.0f);
        const BackgroundUV sphere = SphereUV(c.d, 1.0f, 0.5f, fov, 1.5f);
        // Unlike the pipe, the sphere range is centred on the view direction, so the middle of the
        // range is compared and not its start.
        EXPECT_NEAR((sphere.u0 + sphere.u1) / 2, c.u0, 1e-5f);
        EXPECT_NEAR(sphere.u1 - sphere.u0, 2.0f / 8.0f, 1e-5f);
        EXPECT_NEAR((sphere.v0 + sphere.v1) / 2, c.vc * 0.5f, 1e-5f);
        // The height is the width times the 1.5 argument and the vertical factor 0.5: 0.25 × 1.5 ×
        // 0.5 = 0.1875.
        EXPECT_NEAR(sphere.v1 - sphere.v0, 2.0f / 8.0f * 1.5f * 0.5f, 1e-5f);
    }
    FieldViewSettings s;
    s.skyScrollU = 0.01f;
    s.skyScrollV = -0.02f;
    // The scroll settings are rates multiplied by the time: 0.01 × 10 = 0.1 and -0.02 × 10 = -0.2,
    // and time 0 gives no offset.
    const D3DXVECTOR2 o = SkyOrigin(s, 10.0);
    EXPECT_NEAR(o.x, 0.1f, 1e-6f);
    EXPECT_NEAR(o.y, -0.2f, 1e-6f);
    EXPECT_EQ(SkyOrigin(s, 0.0).x, 0.0f);
}

TEST(FieldGlare, RingsAndRaysSpreadFromTheRect) {
    FieldViewSettings s;
    s.glareRays = 1;
    s.glareSteps = 3;
    s.glareLength = 0.3f;
    s.glareIntensity = 0.6f;
    const RECT rect{10, 20, 1290, 740};
    // A single ray selects rings: each step grows the rect on all four sides and not along one
    // direction.
    GlareCopies rings = GlareLayout(s, rect, 1280, 720);
    ASSERT_EQ(rings.destinations.size(), 3u);
    // The intensity is shared among the copies, so adding all three brings back 0.6 in total: 0.2
    // × 255 = 51.
    EXPECT_EQ(rings.grey, 51u);  // 0.6 / 3
    for (LONG i = 1; i <= 3; ++i) {
        const RECT& d = rings.destinations[static_cast<size_t>(i - 1)];
        EXPECT_EQ(d.left, 10 - 64 * i);  // 1280 × 0.3 × i/3 × 0.5
        EXPECT_EQ(d.top, 20 - 36 * i);
        EXPECT_EQ(d.right, 1290 + 64 * i);
        EXPECT_EQ(d.bottom, 740 + 36 * i);
    }
    // Rays at (r + 0.5)·2π/n: the four diagonals, each lengthening one corner.
    s.glareRays = 4;
    s.glareSteps = 1;
    s.glareLength = 0.1f;
    s.glareIntensity = 2.0f;
    GlareCopies rays = GlareLayout(s, rect, 1280, 720);
    ASSERT_EQ(rays.destinations.size(), 4u);
    // 0.5 × 255 is 127.5, and the fraction is cut off, not rounded.
    EXPECT_EQ(rays.grey, 127u);  // 2 / 4
    // 128 and 72 are 0.1 of the width and height. At 45 degrees they shrink to 90.5 and 50.9, cut
    // to 90 and 50. A ray moves only the two edges it points towards.
    const LONG ox = static_cast<LONG>(128.0f * std::cos(kPi / 4)), oy = static_cast<LONG>(72.0f * std::sin(kPi / 4));
    const RECT expected[4] = {{10, 20, 1290 + ox, 740 + oy},
                              {10 - ox, 20, 1290, 740 + oy},
                              {10 - ox, 20 - oy, 1290, 740},
                              {10, 20 - oy, 1290 + ox, 740}};
    for (size_t i = 0; i < 4; ++i) {
        const RECT& d = rays.destinations[i];
        // One pixel of tolerance allows for a fraction cut off before or after the offset is added
        // to the edge.
        EXPECT_NEAR(d.left, expected[i].left, 1) << i;
        EXPECT_NEAR(d.top, expected[i].top, 1) << i;
        EXPECT_NEAR(d.right, expected[i].right, 1) << i;
        EXPECT_NEAR(d.bottom, expected[i].bottom, 1) << i;
    }
}

TEST(FieldBackground, GroundFogFactors) {
    const float e1 = std::exp(-1.0f);
    // The density field doubles as the start distance in linear mode: (110 - 60) / (110 - 10) =
    // 0.5, with w = 200 clamped to 0 and w = 0 clamped to 1. EXP2 squares the product, so density
    // 0.1 at w = 20 gives exp(-4). Without fog the result is -1, which cannot be confused with a
    // factor between 0 and 1.
    struct Case {
        DWORD mode;
        float density, end, w, f;
    } cases[] = {
        {D3DFOG_EXP, 0.1f, 0, 10, e1},       {D3DFOG_EXP2, 0.1f, 0, 10, e1},
        {D3DFOG_EXP2, 0.1f, 0, 20, std::exp(-4.0f)},
        {D3DFOG_LINEAR, 10, 110, 60, 0.5f},  {D3DFOG_LINEAR, 10, 110, 200, 0.0f},
        {D3DFOG_LINEAR, 10, 110, 0, 1.0f},   {D3DFOG_NONE, 0, 0, 10, -1.0f},
    };
    for (const Case& c : cases) {
        FogRecord fog;
        fog.mode = c.mode;
        fog.density = c.density;
        fog.end = c.end;
        EXPECT_NEAR(GroundFogFactor(fog, c.w), c.f, 1e-6f) << c.mode << " " << c.w;
    }
    // Values outside 0 to 1 are clamped before packing, so they cannot spill into a neighbouring
    // channel of a packed colour.
    EXPECT_EQ(PackChannel(1.5f), 255u);
    EXPECT_EQ(PackChannel(-0.5f), 0u);
    EXPECT_EQ(PackChannel(0.5f), 127u);
}

class FieldRender : public dunvel::testing_support::field_fixture {
protected:
    void SetUp() override {
        field_fixture::SetUp();
        D3D_SetPerspective(0.8f, 16.0f / 9.0f, 1.0f, 200.0f);
        D3D_SetViewLookAt(D3DXVECTOR3(0, 11, -13), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 1, 0));
        // The list is static and outlives a test, so it is emptied here before the callback starts
        // filling it.
        stages.clear();
        dunvel::scene_services::set_render_callback([](int stage, unsigned flags) {
            stages.emplace_back(stage, flags);
            return 1;
        });
    }
    void TearDown() override {
        // The pass flags live in the shared field state, so a test that stops early must not hand
        // them to the next one.
        FieldState().passFlags = 0;
        field_fixture::TearDown();
    }
    // A background image of its own, set where the targets would keep it.
    static D3DTexture* give_background() {
        // A reference to the pointer inside the field state, so the new texture lands in the state
        // itself. An image already in the slot is kept.
        D3DTexture*& slot = FieldState().targets[kBackgroundImage];
        if (!slot) {
            EXPECT_EQ(D3DTexture::CreateEmpty(64, 64, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &slot), S_OK);
        }
        return slot;
    }
    static std::vector<draw_record_t> take_log() {
        std::vector<draw_record_t> log = std::move(backend().log);
        // A vector that has been moved from is valid but has unspecified contents, so it is
        // cleared explicitly before recording goes on.
        backend().log.clear();
        return log;
    }
    static inline std::vector<std::pair<int, unsigned>> stages;
};

TEST_F(FieldRender, WithoutSettingsNothingIsSetUpOrCleared) {
    // A precondition: with a target left over, the same check after the call could not tell
    // whether RenderField had made it.
    for (D3DTexture* t : FieldState().targets) {
        ASSERT_EQ(t, nullptr);
    }
    take_log();
    EXPECT_EQ(RenderField(nullptr, nullptr, nullptr, nullptr), 0);
    for (D3DTexture* t : FieldState().targets) {
        EXPECT_EQ(t, nullptr);
    }
    const auto log = take_log();
    EXPECT_FALSE(log.empty());  // the scene is drawn over what was there
    for (const draw_record_t& r : log) {
        EXPECT_NE(r.kind, draw_record_t::kind_t::clear);
    }
    ASSERT_FALSE(stages.empty());
    // Stage 32 is the first one reported and stage 15 the last; the full-frame test below uses
    // stage 32 to tell its passes apart.
    EXPECT_EQ(stages.back(), std::make_pair(15, 0u));
    EXPECT_EQ(stages.front(), std::make_pair(32, 0u));

    // With settings and no image the rect is cleared to the background colour, scaled.
    FieldViewSettings s;
    s.bgColor = 0xFF204080u;
    s.lightScale = 0.5f;
    s.glareRays = 0;
    const RECT rect{100, 50, 500, 350};
    EXPECT_EQ(RenderField(nullptr, &s, &rect, map), 0);
    std::vector<draw_record_t> clears;
    for (draw_record_t& r : take_log())
        if (r.kind == draw_record_t::kind_t::clear) clears.push_back(std::move(r));
    ASSERT_FALSE(clears.empty());
    // The last clear is taken, as clears made for other targets earlier in the frame may come
    // before it.
    const draw_record_t& frame = clears.back();
    // All four channels are halved, alpha included: FF becomes 7F with the fraction cut off, and
    // 20, 40, 80 become 10, 20, 40.
    EXPECT_EQ(frame.color, 0x7F102040u);
    ASSERT_EQ(frame.rects.size(), 1u);
    EXPECT_EQ(frame.rects[0].x1, 100);
    EXPECT_EQ(frame.rects[0].y2, 350);
}

TEST_F(FieldRender, AFullFrameDrawsReflectionUnderWaterSceneAndGlareAndLeavesItsState) {
    FieldViewSettings s;
    ASSERT_TRUE(LoadFieldSettings(&s, "mesh\\map\\field02\\field02_env.txt"));
    // These replace the glare values read from the file, so the number of copies counted below is
    // known: one ray in three steps.
    s.glareRays = 1;
    s.glareSteps = 3;
    s.glareLength = 0.06f;
    s.glareIntensity = 0.3f;
    s.glareValue5 = 0.5f;
    auto& options = dunvel::graphic_services::settings();
    options.reflect_level = 1;
    options.bump_enable = 1;
    options.glare_enable = 1;
    IDirect3DSurface9* before = nullptr;
    // GetRenderTarget adds a reference to the surface it returns, which is paid back by the
    // Release after the comparison below.
    ASSERT_EQ(device()->GetRenderTarget(0, &before), S_OK);
    const D3DXMATRIX view = dunvel::graphic_services::d3d().view;
    // Must be a copy: a reference would follow the device and show the state after the frame,
    // making the comparison below pass for anything.
    const platform::d3d9::device_state_t dump_before = state_of(device());
    take_log();
    ASSERT_EQ(RenderField(nullptr, &s, nullptr, map), 0);
    FieldRenderState& state = FieldState();

    ASSERT_NE(state.targets[kReflectTarget], nullptr);
    ASSERT_NE(state.targets[kSceneTarget], nullptr);
    EXPECT_NE(state.targets[kSkyImage], nullptr);  // the demo's sky and background images
    EXPECT_NE(state.targets[kBackgroundImage], nullptr);

    // The passes in order: reflection, below the water, the frame, then the end.
    std::vector<unsigned> first_flags;
    for (const auto& [stage, flags] : stages)
        if (stage == 32) first_flags.push_back(flags);
    // The target below the water is optional, so its pass is expected only if the frame made one.
    const bool under = state.targets[kUnderTarget] != nullptr;
    std::vector<unsigned> expected{kPassReflection};
    if (under) expected.push_back(kPassUnder);
    expected.push_back(0);
    EXPECT_EQ(first_flags, expected);
    EXPECT_EQ(stages.back(), std::make_pair(15, 0u));

    // Reflection draws are clipped at the water and seen through a flipped projection.
    const auto log = take_log();
    size_t clipped = 0, glare_copies = 0, half_opaque = 0;
    for (const draw_record_t& r : log) {
        if (r.kind != draw_record_t::kind_t::draw) continue;
        if (r.state->render[D3DRS_CLIPPLANEENABLE] == 1) {
            ++clipped;
            // The clip plane must be the water plane itself, or the mirrored image would show
            // parts from the wrong side of the surface.
            EXPECT_EQ(r.state->clip_planes[0][1], state.waterPlane.b);
            EXPECT_EQ(r.state->transform[D3DTS_PROJECTION].m[1][1],
                      -dunvel::graphic_services::d3d().projection.m[1][1]);
        }
        // Source and destination factors of ONE add a copy to what is there, and the 28-byte
        // stride tells these quads from other added geometry.
        if (r.state->render[D3DRS_SRCBLEND] == D3DBLEND_ONE && r.state->render[D3DRS_DESTBLEND] == D3DBLEND_ONE &&
            r.state->render[D3DRS_ALPHABLENDENABLE] && r.stride == 28)
            ++glare_copies;
        // The composition over the frame in one pass: the scene's grey in
        // the diffuse colour, its half-opaque blend in the specular.
        if (r.stride == 40 && r.vertices.size() >= 24 && !r.state->render[D3DRS_ALPHABLENDENABLE]) {
            // A 40-byte vertex starts with four floats of position, so the diffuse colour is at
            // byte 16 and the specular at byte 20. An alpha of 0x7F is one half.
            D3DCOLOR grey, blend;
            std::memcpy(&grey, r.vertices.data() + 16, sizeof grey);
            std::memcpy(&blend, r.vertices.data() + 20, sizeof blend);
            if (grey == 0xFFD9D9D9u && blend == 0x7FFFFFFFu) ++half_opaque;
        }
    }
    EXPECT_GT(clipped, 0u);
    // The three copies are added up in the small sum target, and the sum is
    // drawn over the frame once, with the scene, by the composition.
    EXPECT_EQ(glare_copies, 3u);
    EXPECT_EQ(half_opaque, 1u);

    // What the frame leaves: the saved target, the camera, the stage defaults.
    const auto& now = state_of(device());
    // Every render state is as before except those the frame sets for its
    // passes and its glare composition and leaves.
    const std::pair<D3DRENDERSTATETYPE, DWORD> left[] = {
        {D3DRS_ZENABLE, 0},           {D3DRS_ZWRITEENABLE, 0},
        {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA}, {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
        {D3DRS_ALPHAREF, 0x60},       {D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL},
        {D3DRS_ALPHABLENDENABLE, 1},  {D3DRS_ALPHATESTENABLE, 0},
        {D3DRS_LIGHTING, 0},          {D3DRS_FOGENABLE, 0},
        {D3DRS_SPECULARENABLE, 0},    {D3DRS_CLIPPLANEENABLE, 0},
        {D3DRS_CULLMODE, now.render[D3DRS_CULLMODE]},
    };
    // A state must equal its value from before the frame unless the table names another. The cull
    // mode entry is filled from the current state, so it matches itself and is in effect left
    // unchecked.
    for (size_t i = 0; i < now.render.size(); ++i) {
        DWORD expected_value = dump_before.render[i];
        for (const auto& [state_type, value] : left) {
            if (static_cast<size_t>(state_type) == i) expected_value = value;
        }
        EXPECT_EQ(now.render[i], expected_value) << "render state " << i;
    }
    EXPECT_EQ(now.render_target, before);
    before->Release();
    EXPECT_EQ(now.render[D3DRS_CLIPPLANEENABLE], 0u);
    EXPECT_EQ(std::memcmp(&now.transform[D3DTS_VIEW], &view, sizeof view), 0);
    EXPECT_EQ(now.sampler[0][D3DSAMP_ADDRESSU], DWORD(D3DTADDRESS_WRAP));
    EXPECT_EQ(now.sampler[0][D3DSAMP_ADDRESSV], DWORD(D3DTADDRESS_WRAP));
    // Turning stage 1 off ends the texture cascade there, so a later draw with one texture does
    // not pick up a second.
    EXPECT_EQ(now.stage[1][D3DTSS_COLOROP], DWORD(D3DTOP_DISABLE));
    EXPECT_EQ(now.render[D3DRS_ALPHAREF], 0x60u);
    EXPECT_EQ(now.render[D3DRS_ALPHAFUNC], DWORD(D3DCMP_GREATEREQUAL));
    // Direct3D 9 resets the viewport when the render target changes, so the full width shows that
    // the small targets used during the frame left nothing behind.
    EXPECT_EQ(now.viewport.Width, 1280u);
    EXPECT_EQ(state.passFlags, 0u);
}

TEST_F(FieldRender, AZeroWaterNormalSkipsTheReflection) {
    FieldViewSettings s;
    ASSERT_TRUE(LoadFieldSettings(&s, "mesh\\map\\field02\\field02_env.txt"));
    auto& options = dunvel::graphic_services::settings();
    options.reflect_level = 1;
    options.bump_enable = 1;
    // The targets are made first, so that the reflection target exists and the missing pass can be
    // due only to the zero normal set afterwards.
    SetupFieldTargets(s, map);
    ASSERT_NE(FieldState().targets[kReflectTarget], nullptr);
    FieldState().waterPlaneNormal = D3DXVECTOR3(0, 0, 0);
    FieldState().waterPlane = D3DXPLANE(0, 0, 0, 0);
    ASSERT_EQ(RenderField(nullptr, &s, nullptr, map), 0);
    for (const auto& [stage, flags] : stages) {
        EXPECT_NE(flags, kPassReflection);
    }
}

TEST_F(FieldRender, LandscapeGroundReachesTheHorizonAndStaysFiniteWithoutFog) {
    D3DTexture* image = give_background();
    ASSERT_NE(image, nullptr);
    FieldViewSettings s;
    s.bgForm = 3;
    s.bgFormValue = 0.0f;
    s.fogEnable = 0;
    const RECT rect{0, 0, 1280, 720};
    // Picks the ground quads out of the log by their 32-byte stride and takes the log with it, so
    // it can be called once per draw.
    auto ground_draws = [&] {
        std::vector<draw_record_t> out;
        for (draw_record_t& r : take_log())
            if (r.kind == draw_record_t::kind_t::draw && r.stride == 32) out.push_back(std::move(r));
        return out;
    };
    struct Case {
        D3DXVECTOR3 eye, at;
        bool drawn;
        // When whole is set, the ground reaches the top edge of the rect; otherwise it starts at a
        // horizon further down.
        bool whole;
    } cases[] = {
        {{0, 5, -10}, {0, 4, 0}, true, false},   // looking a little down: the horizon cuts the rect
        {{0, 5, 0}, {0, 15, 10}, false, false},  // looking up: the horizon is below the rect
        {{0, 50, 0}, {0, 0, 1}, true, true},     // looking down: all ground
    };
    for (const Case& c : cases) {
        D3D_SetViewLookAt(c.eye, c.at, D3DXVECTOR3(0, 1, 0));
        take_log();
        LandscapeGround(rect, 0xFFFFFFFFu, s);
        const auto draws = ground_draws();
        ASSERT_EQ(draws.size(), c.drawn ? 1u : 0u) << c.at.y;
        if (!c.drawn) continue;
        float v[8];
        // Eight floats are exactly one 32-byte vertex, the first one, which lies on the top edge
        // of the quad.
        std::memcpy(v, draws[0].vertices.data(), sizeof v);
        for (size_t i = 0; i < 4; ++i) {
            float x[4];
            std::memcpy(x, draws[0].vertices.data() + 32 * i, sizeof x);
            for (float f : x) {
                // A view ray along the horizon never meets the ground, and without fog no end
                // distance limits it, so position and 1/w could become infinite or NaN.
                EXPECT_TRUE(std::isfinite(f)) << i;
            }
        }
        if (c.whole) {
            // The top of the rect is 0, moved up by the half pixel that lines texels up with
            // pixels in Direct3D 9.
            EXPECT_EQ(v[1], -0.5f);
        } else {
            EXPECT_GT(v[1], 0.0f);
        }
    }

    // With fog the horizon is at the fog's end and the ground carries fog in
    // its specular alpha.
    D3D_SetViewLookAt(D3DXVECTOR3(0, 5, -10), D3DXVECTOR3(0, 4, 0), D3DXVECTOR3(0, 1, 0));
    s.fogEnable = 1;
    s.fogEnd = 100.0f;
    device()->SetRenderState(D3DRS_FOGENABLE, 1);
    device()->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
    const float start = 0.0f, end = 100.0f;
    DWORD bits;
    // SetRenderState takes a DWORD, so a float state is passed as its bit pattern; a plain
    // conversion would send the integer 100 instead of 100.0f.
    std::memcpy(&bits, &start, 4);
    device()->SetRenderState(D3DRS_FOGSTART, bits);
    std::memcpy(&bits, &end, 4);
    device()->SetRenderState(D3DRS_FOGEND, bits);
    take_log();
    LandscapeGround(rect, 0xFFFFFFFFu, s);
    const auto fogged = ground_draws();
    ASSERT_EQ(fogged.size(), 1u);
    D3DCOLOR near_specular, far_specular;
    std::memcpy(&far_specular, fogged[0].vertices.data() + 20, 4);        // top: far away
    // 96 is three vertices of 32 bytes, so this is the fourth one. The specular alpha is the fog
    // factor, 255 for no fog and 0 for full fog, so the near edge must have the larger value.
    std::memcpy(&near_specular, fogged[0].vertices.data() + 96 + 20, 4);  // bottom: near
    EXPECT_GT(near_specular >> 24, far_specular >> 24);
    device()->SetRenderState(D3DRS_FOGENABLE, 0);
}

TEST_F(FieldRender, BackgroundFormsDrawOneImageQuad) {
    give_background();
    FieldViewSettings s;
    // Glare is turned off so that its copies cannot add to the draws being counted.
    s.glareRays = 0;
    for (int form : {0, 1, 2, 3}) {
        s.bgForm = form;
        // The flag is kept in the shared field state and not in the settings, so it is set again
        // before each frame.
        FieldState().featureFlags |= kFeatureBackground;
        take_log();
        ASSERT_EQ(RenderField(nullptr, &s, nullptr, map), 0);
        size_t image_draws = 0;
        for (const draw_record_t& r : take_log()) {
            if (r.kind != draw_record_t::kind_t::draw) continue;
            // A draw is recognised by the texture bound to stage 0, not by its stride, so the
            // count does not depend on the vertex layout a form uses.
            if (r.state->textures[0] == FieldState().targets[kBackgroundImage]->texture) ++image_draws;
        }
        EXPECT_EQ(image_draws, 1u) << form;
    }
}

}  // namespace
