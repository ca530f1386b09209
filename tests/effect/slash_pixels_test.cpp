// The morning shot's impact a frame after the pan lands, the knife ring full of
// its strikes and the tornado a second in, drawn on a headless OpenGL device
// against golden images at 60 frames a second, with the demo's textures
// (and soft white glows for the pictures the demo makes at build time).
// Skips where no headless OpenGL context can be made.
#include "effect_pixels.h"

#include "effect/skills/curling_sprites.h"
#include "effect/skills/maple_storm.h"
#include "effect/skills/morning_shot.h"
#include "support/golden_image.h"

namespace effecttest {
namespace slash_pixels_test {

constexpr UINT width = 256, height = 192;

IDirect3DDevice9* device() { return D3DApp::instance()->device; }

class SlashPixels : public effect_pixel_test {
protected:
    void SetUp() override {
        if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        open_scene(width, height);
        if (HasFatalFailure()) return;
        for (const char* name : {"ball_02", "ball_03", "circle_04", "circle_11", "effect06", "smoke_00"})
            copy_demo(name);
        for (const char* name : {"frypan", "hit1", "hit2", "circle_30", "shine_00", "sakura", "kyper0", "wind_00",
                                 "spark_ball", "circle_02"})
            write_glow(name);
        RefreshEffectView();
    }
};

TEST_F(SlashPixels, TheMorningShotJustAfterItLands) {
    new efEffect::CMorningShot(D3DXVECTOR3(0, -1, 0), 0.4f);  // the table owns it
    run(33, {0, 2, 5});  // 0.53 s: the impact at 0.5 s, grown for a frame
    dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(device()),
                                                "morning_shot_impact.png");
}

TEST_F(SlashPixels, TheKnifeRingFullOfItsStrikes) {
    efEffect::SpawnKnifeSakuraRing(D3DXVECTOR3(0, -4, 12));
    run(43);  // 0.7 s: the last strike at 0.69 s
    dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(device()),
                                                "knife_sakura_ring.png");
}

TEST_F(SlashPixels, TheTornadoASecondIn) {
    efEffect::SpawnTornado(D3DXVECTOR3(0, -2, 0), 1.0f);
    run(61);  // 1 s
    dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(device()),
                                                "tornado_one_second.png");
}

}  // namespace slash_pixels_test
}  // namespace effecttest
