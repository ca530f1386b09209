// The galaxy ball half way through its gathering, the gourai charms
// hanging and crackling, and a fire spear in flight with its smoke trail,
// drawn on a headless OpenGL device against golden images at 60 frames a
// second. The trail's puffs come from a plain stand-in in the smoke cloud
// slot, so the picture does not depend on who fills it. Skips where no
// headless OpenGL context can be made.
#include "effect_pixels.h"

#include "effect/catalogue/effect_creators.h"
#include "effect/skill_effect.h"
#include "effect/skills/fire_spear.h"
#include "effect/skills/galaxy_ball.h"
#include "effect/skills/vorin.h"
#include "effect/tracks.h"
#include "support/golden_image.h"

#include <cmath>
#include <string>

namespace effecttest {
namespace galaxy_pixels_test {

constexpr UINT width = 256, height = 192;

IDirect3DDevice9* device() { return D3DApp::instance()->device; }

// A soft puff of the slot's size, colour and lifetime, aged by the record's start.
CEffect* plain_puff(EffectCreator, const EffectParam& record, const EffectCreatorArgs& args) {
    BillboardParam param;
    const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    const float s = args.values[0];
    SetBillboardParam(&param, record.position, D3DXVECTOR2(s, s), args.colours[0], whole, 0.0f);
    if (CBillboard* puff = efEffect::AddPiece(new CBillboard(args.values[1], param, args.ints[0]), "smoke",
                                              {{kTrackAlpha, TrackFadeInOut, EaseLinear, {0.0f}, {0.5f}}},
                                              args.ints[1] != 0))
        puff->elapsed = record.start;
    return nullptr;
}

class GalaxyPixels : public effect_pixel_test {
protected:
    void SetUp() override {
        if (const std::string why = dunvel::testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        open_scene(width, height);
        if (HasFatalFailure()) return;
        for (const char* name : {"ball_02", "ball_03", "circle_11", "circle_04", "thunder_04"}) copy_demo(name);
        for (const char* name : {"ball_05", "galaxy01", "circle_02", "fuda", "spear_f", "wind_00", "smoke"})
            write_glow(name);
        RefreshEffectView();
        saved_puff_ = SetEffectCreator(EffectCreator::SpawnSmokeCloud, plain_puff);
    }
    void release_scene_services() override {
        static_cast<void>(SetEffectCreator(EffectCreator::SpawnSmokeCloud, saved_puff_));
    }

    EffectCreatorFunction saved_puff_ = nullptr;
};

TEST_F(GalaxyPixels, TheGalaxyBallHalfWayThroughItsGathering) {
    efEffect::CreateGalaxyBall(D3DXVECTOR3(0, -11, 0), true, 0.5f, 3.0);
    run(91);  // 1.5 s
    dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(device()),
                                                "galaxy_ball.png");
}

TEST_F(GalaxyPixels, TheGouraiCharmsHangingAndCrackling) {
    const D3DXVECTOR3 from(-6, -3, 0);
    for (int i = 0; i < 6; ++i) {
        const float a = static_cast<float>(i) * 1.0471976f;
        new efEffect::CVorinGourai(from, D3DXVECTOR3(3.0f * std::cos(a), 2.0f, 3.0f * std::sin(a)), 1.5707964f, 0.3,
                                   1.7, 1.0f);
    }
    new efEffect::CVorinGourai(from, D3DXVECTOR3(0, 2, 0), 1.5707964f, 0.3, 1.7, 1.0f);
    run(49);  // 0.8 s
    dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(device()),
                                                "gourai_charms.png");
}

TEST_F(GalaxyPixels, AFireSpearInFlightWithItsTrail) {
    new efEffect::CFireSpear("spear_f", D3DXVECTOR3(-6, -3, 0), D3DXVECTOR3(-6, 2, 0), D3DXVECTOR3(6, -3, 0), 3.0f,
                             0.0f, 0, 0.3, 0.3, 0.4, 0.0);
    run(49);  // 0.8 s: half way along
    dunvel::testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(device()),
                                                "fire_spear_flight.png");
}

}  // namespace galaxy_pixels_test
}  // namespace effecttest
