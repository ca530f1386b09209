// The healing spiral a second in, the byako rain half way through its
// strikes and the resonance rings at 0.4 s, drawn on a headless OpenGL
// device against golden images at 60 frames a second. The resonance's
// growing rings come from a plain stand-in in their creator slot, so the
// picture does not depend on who fills it. Skips where no headless OpenGL
// context can be made.
#include "effect_pixels.h"

#include "effect/catalogue/catalogue_effects.h"
#include "effect/catalogue/effect_creators.h"
#include "effect/skill_effect.h"
#include "effect/skills/byako.h"
#include "effect/skills/spell_circles.h"
#include "effect/tracks.h"
#include "support/golden_image.h"

#include <string>

namespace effecttest {
namespace spell_pixels_test {

constexpr UINT width = 256, height = 192;

IDirect3DDevice9* device() { return D3DApp::instance()->device; }

// A flat "circle_18" ring growing from the slot's start size to its target,
// fading out, its colour heading for colours[1].
CEffect* plain_ring(EffectCreator, const EffectParam& record, const EffectCreatorArgs& args) {
    BillboardParam param;
    const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    const float s = args.values[0], target = args.values[1];
    SetBillboardParam(&param, record.position, D3DXVECTOR2(s, s), args.colours[0], whole, 0.0f);
    const D3DCOLOR to = args.colours[1];
    const auto unit = [](D3DCOLOR c, int shift) { return static_cast<float>((c >> shift) & 0xFFu) / 255.0f; };
    static_cast<void>(efEffect::AddPiece(
        new CPrimitive(param, args.ints[0], false, D3DXVECTOR3(0.0f, 1.0f, 0.0f), args.values[2]), "circle_18",
        {{kTrackHalfSize, TrackLerp2, EaseLinear, {target, target}},
         {kTrackColour, TrackLerp4, EaseLinear, {unit(to, 16), unit(to, 8), unit(to, 0), unit(to, 24)}},
         {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.0f}, {0.7f}}},
        true));
    return nullptr;
}

class SpellPixels : public effect_pixel_test {
protected:
    void SetUp() override {
        if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        open_scene(width, height);
        if (HasFatalFailure()) return;
        for (const char* name : {"ball_02", "ball_03", "circle_11", "circle_04", "circle_18", "cross_00"})
            copy_demo(name);
        for (const char* name : {"ball_05", "wind_00", "beam_00", "par01", "effect01", "effect06", "circle_02"})
            write_glow(name);
        RefreshEffectView();
        saved_ring_ = SetEffectCreator(EffectCreator::CreateGrowingCircle, plain_ring);
    }
    void release_scene_services() override {
        static_cast<void>(SetEffectCreator(EffectCreator::CreateGrowingCircle, saved_ring_));
    }

    EffectCreatorFunction saved_ring_ = nullptr;
};

TEST_F(SpellPixels, TheHealingSpiralASecondIn) {
    efEffect::SpawnHealingSpiral(D3DXVECTOR3(0, -8, 0), 0.25f);
    run(61);  // 1 s
    dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(device()),
                                                "healing_spiral.png");
}

TEST_F(SpellPixels, TheByakoRainHalfWayThroughItsStrikes) {
    efEffect::SpawnByakoRain(D3DXVECTOR3(0, -8, 0), 0.5f);
    run(91);  // 1.5 s
    dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(device()),
                                                "byako_rain.png");
}

TEST_F(SpellPixels, TheResonanceRingsAtFourTenths) {
    EffectParam record;
    record.number = 584;
    record.position = D3DXVECTOR3(0, -2, 0);
    record.scale = D3DXVECTOR3(2, 2, 2);
    static_cast<void>(efEffect::BuildResonance(record));
    run(25);  // 0.4 s
    dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(device()),
                                                "resonance_rings.png");
}

}  // namespace spell_pixels_test
}  // namespace effecttest
