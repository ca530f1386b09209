// A circle trap, a trap glow with its domes and the yin-yang circle, each
// held for 2 s at 60 frames a second, drawn on a headless OpenGL device
// against golden images, with the demo's textures (and a soft white glow
// for the names the demo makes at build time). Skips where no headless
// OpenGL context can be made.
#include "effect_pixels.h"
#include "effect_probe.h"

#include "device/d3d_app.h"
#include "device/d3d_helpers.h"
#include "effect/effect_step.h"
#include "effect/skills/emitters.h"
#include "effect/skills/ground_marks.h"
#include "engine/graphic.h"
#include "engine/graphic_services.h"
#include "engine/xorshift.h"
#include "platform/testing.h"
#include "support/data_folder.h"
#include "support/golden_image.h"
#include "support/pixel_device.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace effecttest {
namespace emitter_pixels_test {

constexpr UINT width = 256, height = 192;

IDirect3DDevice9* device() { return D3DApp::instance()->device; }

class EmitterPixels : public effect_pixel_test {
protected:
    void SetUp() override {
        if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        open_scene(width, height);
        if (HasFatalFailure()) return;
        for (const char* name : {"ball_02", "ball_03", "circle_04", "cross_00", "effect06"}) copy_demo(name);
        for (const char* name : {"circle_02", "s_ring0", "yinyang"}) write_glow(name);
        RefreshEffectView();
    }
    static void run(int frames) { effect_pixel_test::run(frames, {2, 5, 6}); }
};

// Registered and kept, as a figure's effect body holds it.
void hold(CEffect* effect) {
    if (!(effect->flags & CEffect::flag_registered)) effect->Register(1);
    effect->flags |= CEffect::flag_keep;
}

TEST_F(EmitterPixels, ACircleTrapAtTwoSeconds) {
    hold(new efEffect::CCircleTrap(D3DXVECTOR3(0, 0, 0), 3.0f));
    run(121);
    dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(device()),
                                                "circle_trap_two_seconds.png");
}

TEST_F(EmitterPixels, ATrapGlowWithDomesAtTwoSeconds) {
    hold(new efEffect::CTrap(D3DXVECTOR3(0, 0, 0), 3.0f, 0x64FFFFFFu, false, true));
    run(121);
    dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(device()),
                                                "trap_glow_domes_two_seconds.png");
}

TEST_F(EmitterPixels, TheYinYangCircleAtTwoSeconds) {
    EffectParam record;
    record.position = D3DXVECTOR3(0, 0, 0);
    record.scale = D3DXVECTOR3(3, 3, 3);
    hold(new efEffect::CYinyang(record));
    run(121);
    dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(device()),
                                                "yinyang_two_seconds.png");
}

}  // namespace emitter_pixels_test
}  // namespace effecttest
