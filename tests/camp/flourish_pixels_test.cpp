// Golden image on a headless OpenGL device: a frame of the camp's flourish,
// its two rising columns at the figure's place in the lower right under the
// camp's own effect camera, drawn from the camp's draw list (the effect
// layer; the white flash belongs to the top-level list) at the design size
// with the demo's effect textures. Skips, saying why, where no headless
// OpenGL exists.
#include "camp/camp_effects.h"
#include "camp/camp_system.h"
#include "data/bt_config.h"
#include "data/game_data.h"
#include "device/d3d_app.h"
#include "effect/catalogue/effect_creators.h"
#include "effect/effect.h"
#include "effect/effect_step.h"
#include "effect/skills/column_creators.h"
#include "effect/skills/upper.h"
#include "engine/graphic.h"
#include "engine/graphic_services.h"
#include "engine/scene_services.h"
#include "engine/xorshift.h"
#include "platform/testing.h"
#include "support/data_folder.h"
#include "support/golden_image.h"
#include "support/pixel_device.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>
#include <string>

namespace dunvel::camp::testing {
namespace flourish_pixels_test {

// Sizes the array of saved creators and bounds both loops, so saving and restoring cover the same
// slots. It relies on count standing after the real enumerators, numbered from zero.
constexpr size_t creator_count = static_cast<size_t>(EffectCreator::count);

// Leaves the viewer pointers as they were passed, so no status, money or balloon view from the
// facility gets into the picture.
class quiet_facility_t final : public facilitator_t {
public:
    void make_status_viewer(std::shared_ptr<status_view_t>&, system_t&) override {}
    void make_money_viewer(std::shared_ptr<void>&, system_t&) override {}
    void make_balloon_viewer(std::shared_ptr<balloon_view_t>&, system_t&) override {}
    void open(system_t&) override {}
};

class flourish_pixels : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip comes before the globals are changed. GoogleTest still runs TearDown
        // afterwards, which is why that one begins by looking for a device.
        if (const std::string why = testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        platform::testing::use_null_d3d9(false);
        graphic_services::reset();
        graphic::reset_defaults();
        ASSERT_TRUE(testing_support::make_pixel_device(1280, 720, false));
        ReleaseAllEffects();
        // The random engine is shared by the whole process. It is saved and given a fixed state,
        // because effects that draw from it must come out the same in each run to match the stored
        // image.
        saved_random = xor128_global();
        xor128_global() = {7u, 362436069u, 521288629u, 88675123u};
        // Each slot is emptied and its old creator remembered. Registering the column creators has
        // to follow this loop, which would otherwise wipe them again.
        for (size_t i = 0; i < creator_count; ++i) saved_creators[i] = SetEffectCreator(EffectCreator(i), nullptr);
        efEffect::RegisterColumnCreators();
        for (const char* name : {"ball_02", "effect09"}) copy_demo_texture(name);
        RefreshEffectView();
        btConfig::unload();
        data::reset_game_data();
    }
    void TearDown() override {
        // Without a device SetUp stopped before it saved anything, and going on would write
        // default values over the real random state and creators.
        if (!D3DApp::instance()) return;
        // The objects the system keeps alive go first, then the system, then the effects, all
        // while the device they were made with still exists.
        if (system) suicider::clear(system->keep_alive());
        system.reset();
        ReleaseAllEffects();
        efEffect::GetUpperCycle() = {};
        for (size_t i = 0; i < creator_count; ++i) (void)SetEffectCreator(EffectCreator(i), saved_creators[i]);
        scene_services::reset();
        xor128_global() = saved_random;
        data::reset_game_data();
        D3DApp::Destroy();
        graphic_services::reset();
        graphic::reset_defaults();
    }

    void copy_demo_texture(const std::string& name) {
        const std::string path = "bmp/effect/" + name + ".png";
        std::ifstream in(std::string(DV_FIXTURES) + "/../../content/demo/" + path, std::ios::binary);
        ASSERT_TRUE(in) << name;
        // The stream is opened in binary mode and copied byte by byte, since any newline
        // translation would corrupt a PNG.
        content.folder().write(path, std::string(std::istreambuf_iterator<char>(in), {}));
    }

    testsupport::data_folder content;
    std::shared_ptr<system_t> system;
    xor128_engine saved_random;
    std::array<EffectCreatorFunction, creator_count> saved_creators{};
};

TEST_F(flourish_pixels, TwoRisingColumnsAtTheFigureUnderTheFadingFlash) {
    system = make_system(std::make_shared<quiet_facility_t>(), make_camp_io());
    ASSERT_TRUE(system);
    play_flourish(*system);
    // A fifth of a second in, while the columns rise.
    for (int frame = 0; frame <= 12; ++frame) {
        advance_info step;
        // The first step takes no time, so thirteen steps add up to 12/60 = 0.2 seconds.
        step.dt = frame == 0 ? 0.0 : 1.0 / 60.0;
        step.running = 1;
        system->advancers().advance_all(step);
    }
    // Stops here when the flourish made no effects, which is easier to understand than a failed
    // comparison with a bare background.
    ASSERT_FALSE(GetEffectTable().entries.empty());

    IDirect3DDevice9* d = D3DApp::instance()->device;
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF182030, 1.0f, 0);
    d->BeginScene();
    {
        // The inner block ends the snapshot's life before EndScene, after the last draw call.
        graphic::device_state_snapshot snapshot;
        draw::draw_context root;
        root.transform = std::make_shared<D3DXMATRIXA16>();
        // With an identity matrix at the root the nodes land where their own transforms put them.
        D3DXMatrixIdentity(root.transform.get());
        system->draw_nodes().sort();
        system->draw_nodes().prepare_all(root);
        system->draw_nodes().draw_all(root);
    }
    d->EndScene();
    testing_support::expect_like_golden(platform::testing::d3d9_read_render_target(d), "camp_flourish.png");
}

}  // namespace flourish_pixels_test
}  // namespace dunvel::camp::testing
