// The story's scene particles and scene camera: the info setters, the
// manager's pre-runs, spawns by crossing and reuse, the particles' paths,
// the camera's swing, the transforms it puts back, and a firefly and a
// streak scene drawn on the headless device against golden images.
#include "effect_pixels.h"
#include "effect_probe.h"

#include "device/d3d_app.h"
#include "effect/scene_particles.h"
#include "engine/graphic.h"
#include "engine/graphic_services.h"
#include "engine/xorshift.h"
#include "platform/testing.h"
#include "support/data_folder.h"
#include "support/golden_image.h"
#include "support/pixel_device.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace scene_particles_test {

class SceneParticles : public effecttest::effect_test {
protected:
    void SetUp() override {
        effect_test::SetUp();
        dunvel::graphic_services::reset();
        reset_scene();
        saved_random = dunvel::xor128_global();
        dunvel::xor128_global() = {11u, 362436069u, 521288629u, 88675123u};
    }
    void TearDown() override {
        effect_test::TearDown();
        reset_scene();
        dunvel::graphic_services::reset();
        dunvel::xor128_global() = saved_random;
    }
    static void reset_scene() {
        GetSceneInfo() = SceneInfo{};
        GetSceneCamera() = SceneCamera{};
        SceneFieldOfView() = 0.0f;
    }
    // One frame's step as the frame step makes it: the time, then the scene.
    static void step(CSceneMgr* mgr, double dt) {
        mgr->elapsed += dt;
        mgr->Update(dt);
    }

    dunvel::xor128_engine saved_random;
};

TEST_F(SceneParticles, InfoStartsEmptyAndItsSetterPicksTheBoxAndTexture) {
    const SceneInfo first;
    EXPECT_EQ(first.type, 5);
    EXPECT_EQ(first.speed, 0.0f);
    EXPECT_EQ(first.rate, 0.0);
    EXPECT_TRUE(first.texture.empty());
    EXPECT_EQ(first.unread, 0.75f);
    struct Case {
        int32_t type;
        const char* texture;
        D3DXVECTOR3 box;
        float floor;
        const char* chosen;
    };
    const D3DXVECTOR3 kept(7, 8, 9);
    const Case cases[] = {{1, "", {50, 20, 50}, -20, "firefly"},   {1, "*", {50, 20, 50}, -20, "firefly"},
                          {0, "*", {50, 50, 50}, -50, "ball_02"},  {3, "snow", {50, 50, 50}, -50, "snow"},
                          {4, nullptr, {50, 50, 50}, -50, "ball_02"}, {7, "", kept, -3, "ball_02"}};
    for (const Case& c : cases) {
        GetSceneInfo().box = kept;
        GetSceneInfo().floor = -3.0f;
        SetSceneInfo(c.type, 2.0f, 1.5f, 0.5, c.texture);
        const SceneInfo& info = GetSceneInfo();
        EXPECT_EQ(info.type, c.type);
        EXPECT_EQ(info.speed, 2.0f);
        EXPECT_EQ(info.size, 1.5f);
        EXPECT_EQ(info.rate, 0.5);
        EXPECT_EQ(info.box, c.box) << c.type;
        EXPECT_EQ(info.floor, c.floor) << c.type;
        EXPECT_EQ(info.texture, c.chosen) << c.type;
    }
    SetSceneArea(4, 5, 6);
    EXPECT_EQ(GetSceneInfo().box, D3DXVECTOR3(4, 5, 6));
}

TEST_F(SceneParticles, ExecScenePreRunsFifteenSecondsOfFallingFlakes) {
    SetSceneInfo(0, 0.01f, 1.0f, 1.0, "");
    ASSERT_EQ(ExecScene(true), 0);
    CSceneMgr* mgr = GetSceneMgr();
    ASSERT_NE(mgr, nullptr);
    ASSERT_EQ(entries().size(), 1u);
    EXPECT_EQ(entries()[0], mgr);
    EXPECT_EQ(mgr->pass, 5);
    EXPECT_EQ(mgr->layer_mask, kSceneLayerBit);
    EXPECT_EQ(mgr->draw_mask, kSceneLayerBit);
    EXPECT_NEAR(mgr->elapsed, 15.0, 1e-9) << "150 steps of 0.1 s";
    // A flake every 0.05 s, none ended yet (they take 1250 s to fall).
    EXPECT_GE(mgr->LiveCount(), 299u);
    EXPECT_LE(mgr->LiveCount(), 300u);
    // A second call keeps the one manager and runs it on.
    ASSERT_EQ(ExecScene(false), 0);
    EXPECT_EQ(GetSceneMgr(), mgr);
    EXPECT_EQ(entries().size(), 1u);
    // The table's release ends the manager and its particles.
    ReleaseAllEffects();
    EXPECT_EQ(GetSceneMgr(), nullptr);
}

TEST_F(SceneParticles, PreRunsByType) {
    struct Case {
        int32_t type;
        double seconds;
    };
    for (const Case& c : {Case{1, 5.0}, Case{2, 15.0}, Case{3, 1.0}, Case{4, 1.0}, Case{5, 0.0}}) {
        SetSceneInfo(c.type, 0.01f, 1.0f, 1.0, "");
        ExecScene(true);
        EXPECT_NEAR(GetSceneMgr()->elapsed, c.seconds, 1e-9) << c.type;
        ReleaseAllEffects();
    }
}

TEST_F(SceneParticles, FirefliesAtRateTwoComeEveryTwentiethOfASecond) {
    SetSceneInfo(1, 1.0f, 1.0f, 2.0, "");
    ExecScene(false);
    CSceneMgr* mgr = GetSceneMgr();
    std::vector<double> spawned_at;
    for (int i = 0; i < 100; ++i) {
        const size_t before = mgr->LiveCount();
        step(mgr, 0.01);
        if (mgr->LiveCount() > before) spawned_at.push_back(mgr->elapsed);
    }
    ASSERT_GE(spawned_at.size(), 19u);
    ASSERT_LE(spawned_at.size(), 20u);
    for (size_t i = 1; i < spawned_at.size(); ++i) EXPECT_NEAR(spawned_at[i] - spawned_at[i - 1], 0.05, 0.0101) << i;
    // Each lives (2·R + 2) / speed: 2 to 5 s at speed 0.8 to 1.
    for (const CBillboard* b : mgr->particles) {
        EXPECT_GE(b->lifetime, 2.0);
        EXPECT_LE(b->lifetime, 5.0);
        EXPECT_EQ(b->pass, 5);
    }
}

TEST_F(SceneParticles, NoSpeedOrNoRateSpawnsNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float speed;
        double rate;
    };
    for (const Case& c : {Case{0.0f, 2.0}, Case{-1.0f, 2.0}, Case{nan, 2.0}, Case{1.0f, 0.0}, Case{1.0f, -3.0},
                          Case{std::numeric_limits<float>::infinity(), 2.0}}) {
        SetSceneInfo(1, c.speed, 1.0f, c.rate, "");
        ExecScene(true);
        CSceneMgr* mgr = GetSceneMgr();
        for (int i = 0; i < 100; ++i) step(mgr, 0.1);
        EXPECT_TRUE(mgr->particles.empty()) << c.speed << " " << c.rate;
        ReleaseAllEffects();
    }
    // Type 5 spawns and pre-runs nothing.
    SetSceneInfo(5, 1.0f, 1.0f, 2.0, "");
    ExecScene(true);
    for (int i = 0; i < 100; ++i) step(GetSceneMgr(), 0.1);
    EXPECT_TRUE(GetSceneMgr()->particles.empty());
    EXPECT_EQ(GetSceneMgr()->SpawnSceneParticle(), nullptr);
}

TEST_F(SceneParticles, TheListStaysBoundedOverTenThousandFrames) {
    SetSceneInfo(1, 1.0f, 1.0f, 2.0, "");
    ExecScene(true);
    CSceneMgr* mgr = GetSceneMgr();
    for (int i = 0; i < 10000; ++i) step(mgr, 1.0 / 60.0);
    // At most 5 s of lives at 20 spawns a second: the dead are reused.
    EXPECT_LE(mgr->particles.size(), 101u);
    EXPECT_GT(mgr->LiveCount(), 30u);
    // A huge step spawns no more than one step's worth.
    SetSceneInfo(3, 1.0f, 1.0f, 1e9, "");
    step(mgr, 1.0);
    EXPECT_LE(mgr->particles.size(), 101u + static_cast<size_t>(kMaxSceneSpawns));
}

TEST_F(SceneParticles, EmbersRiseFromBelowTheFloorToTheTopAndStreaksFallWhollyBelowIt) {
    SetSceneInfo(2, 1.0f, 5.0f, 1.0, "");
    dunvel::graphic_services::D3D_SetViewLookAt(D3DXVECTOR3(0, 0, -10), D3DXVECTOR3(3, 4, 5),
                                                D3DXVECTOR3(0, 1, 0));
    const float floor_y = 4.0f - 50.0f, top_y = 4.0f + 50.0f;
    for (int i = 0; i < 20; ++i) {
        std::unique_ptr<CBillboard> ember(SpawnSceneParticleDrift(nullptr));
        // The half height R lies 1 more below the floor: h 1 and R 1.5 start 2.5 below.
        EXPECT_FLOAT_EQ(ember->position.y, floor_y - (ember->half_size.y + 1.0f));
        EXPECT_GE(ember->half_size.y, 1.3f * ember->half_size.x - 1e-5f);
        EXPECT_LE(ember->half_size.y, 1.7f * ember->half_size.x + 1e-5f);
        EXPECT_EQ(ember->tracks[kTrackPosition].callback, &TrackFallSwing);
        EXPECT_EQ(ember->tracks[kTrackPosition].a[1], top_y);
        EXPECT_EQ(ember->colour & 0x00FFFFFFu, 0x00C86428u);
    }
    SetSceneInfo(3, 1.0f, 5.0f, 1.0, "");
    for (int i = 0; i < 20; ++i) {
        std::unique_ptr<CBillboard> streak(SpawnSceneParticleStreak(nullptr, 3));
        EXPECT_EQ(streak->position.y, top_y);
        // J 60 ends 61 below the floor.
        EXPECT_FLOAT_EQ(streak->tracks[kTrackPosition].a[1], floor_y - (streak->half_size.y + 1.0f));
        EXPECT_EQ(streak->colour & 0x00FFFFFFu, 0x006464C8u);
        // The streak falls the whole way in its life.
        streak->elapsed = streak->lifetime * 0.999999;
        EXPECT_TRUE(streak->Update(0.0));
        EXPECT_NEAR(streak->position.y, floor_y - (streak->half_size.y + 1.0f), 0.01f);
    }
    std::unique_ptr<CBillboard> green(SpawnSceneParticleStreak(nullptr, 4));
    EXPECT_EQ(green->colour & 0x00FFFFFFu, 0x0064C832u);
}

TEST_F(SceneParticles, TheFallSwingBlendsAndSwings) {
    // An ember of h 1, R 1.5 from 2.5 below a floor at 0 to a top at 50,
    // without a swing, at its start, half way and end.
    const float base[3] = {1, -2.5f, 3};
    const float top[3] = {1, 50, 3};
    const float still[3] = {0, 0, 0};
    float out[3];
    TrackFallSwing(out, base, 0.0, 2.0, EaseLinear, top, still);
    EXPECT_EQ(out[1], -2.5f);
    TrackFallSwing(out, base, 1.0, 2.0, EaseLinear, top, still);
    EXPECT_FLOAT_EQ(out[1], 23.75f);
    TrackFallSwing(out, base, 2.0, 2.0, EaseLinear, top, still);
    EXPECT_FLOAT_EQ(out[1], 50.0f);
    // A swing of radius 2 at phase 0: at s = π/2 it has gone up 2, at s = π
    // out by -2 in x.
    const float swing[3] = {1.5707964f, 2.0f, 0.0f};
    TrackFallSwing(out, base, 1.0, 1e9, EaseLinear, base, swing);
    EXPECT_NEAR(out[0], 1.0f, 1e-5f);
    EXPECT_NEAR(out[1], -0.5f, 1e-5f);
    TrackFallSwing(out, base, 2.0, 1e9, EaseLinear, base, swing);
    EXPECT_NEAR(out[0], -1.0f, 1e-5f);
    EXPECT_NEAR(out[2], 3.0f, 1e-5f);
}

TEST_F(SceneParticles, DeadParticlesAreRebuiltInPlace) {
    SetSceneInfo(0, 1000.0f, 1.0f, 1.0, "");
    ExecScene(false);
    CSceneMgr* mgr = GetSceneMgr();
    CBillboard* first = mgr->SpawnSceneParticle();
    ASSERT_EQ(mgr->particles.size(), 1u);
    step(mgr, 1e-4);  // no spawn yet; the flake (a 0.025 s fall) still lives
    first->flags &= ~kSceneParticleLive;
    EXPECT_EQ(mgr->SpawnSceneParticle(), first);
    EXPECT_TRUE(first->flags & kSceneParticleLive);
    EXPECT_EQ(first->elapsed, 0.0);
    EXPECT_EQ(mgr->particles.size(), 1u);
    mgr->particles.push_back(nullptr);
    CBillboard* second = mgr->SpawnSceneParticle();
    EXPECT_EQ(mgr->particles[1], second);
    EXPECT_EQ(mgr->particles.size(), 2u);
}

TEST_F(SceneParticles, UpdatePutsTheTransformsBack) {
    dunvel::graphic_services::D3D_SetPerspective(0.8f, 2.0f, 0.5f, 100.0f);
    dunvel::graphic_services::D3D_SetViewLookAt(D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(4, 5, 6), D3DXVECTOR3(0, 1, 0));
    const D3DApplication before = dunvel::graphic_services::d3d();
    SetSceneInfo(1, 1.0f, 1.0f, 2.0, "");
    SetSceneCamera(30, 10, 0, 0);
    ExecScene(true);
    CSceneMgr* mgr = GetSceneMgr();
    step(mgr, 0.1);
    mgr->Draw();
    const D3DApplication& after = dunvel::graphic_services::d3d();
    EXPECT_EQ(D3DXMATRIX(after.view), D3DXMATRIX(before.view));
    EXPECT_EQ(D3DXMATRIX(after.projection), D3DXMATRIX(before.projection));
    EXPECT_EQ(D3DXMATRIX(after.world), D3DXMATRIX(before.world));
    EXPECT_EQ(after.eye, before.eye);
    EXPECT_EQ(after.at, before.at);
    EXPECT_EQ(after.perspective[0], 0.8f);
    // The flakes were placed round the scene camera's look-at point, one unit
    // along its heading, not round the device camera's.
    const D3DXVECTOR3 p = mgr->particles[0]->param.position;
    EXPECT_LE(std::fabs(p.x), 51.0f);
    EXPECT_LE(std::fabs(p.z), 51.0f);
}

TEST_F(SceneParticles, TheCameraJumpsOrSwingsToItsAngles) {
    auto look = [] {
        ApplySceneCamera();
        return dunvel::graphic_services::d3d().at;
    };
    // A yaw of 90 degrees looks along -x (the third column of the turn).
    SetSceneCamera(90, 0, 0, 0);
    D3DXVECTOR3 at = look();
    EXPECT_NEAR(at.x, -1.0f, 1e-5f);
    EXPECT_NEAR(at.z, 0.0f, 1e-5f);
    EXPECT_EQ(dunvel::graphic_services::d3d().eye, D3DXVECTOR3(0, 0, 0));
    EXPECT_NEAR(dunvel::graphic_services::d3d().up.y, 1.0f, 1e-5f);
    // Back to 0 over 2 s: half way after 1 s, there after 2 s and after.
    SetSceneCamera(0, 0, 0, 2.0);
    EXPECT_NEAR(look().x, -1.0f, 1e-5f) << "starts from the previous target";
    SetSceneInfo(5, 0.0f, 0.0f, 0.0, "");
    ExecScene(false);
    CSceneMgr* mgr = GetSceneMgr();
    step(mgr, 1.0);
    at = look();
    EXPECT_NEAR(at.x, -0.70710677f, 1e-5f);
    EXPECT_NEAR(at.z, 0.70710677f, 1e-5f);
    step(mgr, 1.0);
    EXPECT_NEAR(look().z, 1.0f, 1e-5f);
    step(mgr, 5.0);
    EXPECT_EQ(GetSceneCamera().elapsed, 2.0);
    EXPECT_NEAR(look().z, 1.0f, 1e-5f);
    // Degrees to radians.
    SetSceneCamera(180, 45, -30, 0);
    EXPECT_FLOAT_EQ(GetSceneCamera().target[0], 3.1415927f);
    EXPECT_FLOAT_EQ(GetSceneCamera().target[1], 0.7853982f);
    EXPECT_FLOAT_EQ(GetSceneCamera().current[2], -0.5235988f);
}

// ---- on the headless device ----

class ScenePixels : public SceneParticles {
protected:
    void SetUp() override {
        if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        SceneParticles::SetUp();
        ASSERT_TRUE(effecttest::open_effect_pixel_device(160, 90, true));
        write_glow("bmp/effect/firefly.png");
    }
    void TearDown() override {
        if (!D3DApp::instance()) return;
        SceneParticles::TearDown();
        D3DApp::Destroy();
        dunvel::graphic_services::reset();
        dunvel::graphic::reset_defaults();
    }
    // 16 x 16: a soft white glow.
    void write_glow(const std::string& relative) {
        platform::testing::rgba_image image;
        image.width = image.height = 16;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const float r = std::hypot(x - 7.5f, y - 7.5f) / 8.0f;
                image.pixels.insert(image.pixels.end(), {255, 255, 255, uint8_t(r < 1 ? 255 * (1 - r) : 0)});
            }
        content.folder().write(relative, std::string());
        ASSERT_TRUE(platform::testing::save_png((content.folder().path() / relative).string(), image));
    }
    static platform::testing::rgba_image frame() {
        IDirect3DDevice9* d = D3DApp::instance()->device;
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF101828u, 1.0f, 0);
        UpdateAllEffects(0.0);
        d->BeginScene();
        DrawEffectPass(5, kSceneLayerBit);
        d->EndScene();
        return platform::testing::d3d9_read_render_target(d);
    }

    testsupport::data_folder content;
};

TEST_F(ScenePixels, FirefliesAndStreaks) {
    // A small box round the look-at point, so that many show.
    SetSceneInfo(1, 2.0f, 1.0f, 5.0, "");
    SetSceneArea(8, 4, 8);
    SetSceneCamera(0, 10, 0, 0);
    ExecScene(true);
    dunvel::testing_support::expect_like_golden(frame(), "scene_fireflies.png");
    ReleaseAllEffects();
    // Untextured (no such picture): plain blue lines.
    SetSceneInfo(3, 1.0f, 2.0f, 1.0, "");
    SetSceneArea(8, 8, 8);
    SetSceneCamera(0, 0, 0, 0);
    ExecScene(true);
    dunvel::testing_support::expect_like_golden(frame(), "scene_streaks.png");
}

}  // namespace scene_particles_test
