// The showcase's battle on the demo floor walks a jointed figure (the figure
// table's kind "a" entry DEMO over the demo SpriteRig project) in a circle
// beside the first actor: it plays the project's walk, moves and turns, and
// the showcase's drawing shows it on the headless OpenGL device.
#include "demo_floor_fixture.h"

#include "battle/floor/floor_setup.h"
#include "device/d3d_app.h"
#include "device/texture_file_cache.h"
#include "engine/graphic.h"
#include "engine/graphic_services.h"
#include "interface/battle_showcase.h"
#include "interface/actors/puppet_figure.h"
#include "platform/d3d9/d3d9_backend.h"
#include "puppet/articulated_body.h"
#include "puppet/implement.h"
#include "support/data_folder.h"
#include "support/pixel_device.h"
#include "ui/frame_appearance.h"

#include <gtest/gtest.h>

#include <optional>

namespace jointed_walker_demo_test {

using namespace dunvel;

class JointedWalkerDemo : public programtest::demo_floor_fixture {
protected:
    testsupport::data_folder folder;  // empty: everything comes from the archive
};

TEST_F(JointedWalkerDemo, WalksTurningBesideTheActors) {
    Interface::advance_battle_showcase(1.0 / 60.0);
    ASSERT_NE(battle::running_system(), nullptr);
    const auto* walker = dynamic_cast<const Interface::puppet_figure_t*>(Interface::battle_showcase_walker());
    ASSERT_NE(walker, nullptr) << folder.take_log();
    auto* body = dynamic_cast<puppet::articulated_t*>(walker->puppet().raw->body.get());
    ASSERT_NE(body, nullptr);
    ASSERT_NE(body->figure(), nullptr);
    ASSERT_NE(body->figure()->currentAnimation, nullptr);
    EXPECT_EQ(body->figure()->currentAnimation->name, "walk");
    EXPECT_TRUE(body->playing);

    const D3DXVECTOR3 from = walker->position;
    const float yaw = walker->yaw;
    const double time = body->figure()->time;
    for (int i = 0; i < 60; ++i) Interface::advance_battle_showcase(1.0 / 60.0);
    EXPECT_FALSE(walker->position == from);
    EXPECT_NEAR(walker->yaw - yaw, 0.8f, 1e-3f);  // a second at 0.8 radians a second
    EXPECT_EQ(body->figure()->currentAnimation->name, "walk");
    EXPECT_TRUE(body->figure()->mode3D);
    EXPECT_NE(body->figure()->time, time) << "the walk plays on";
    EXPECT_TRUE(body->figure()->playing);
}

// The showcase's draw call on a 1280 x 720 device, the program's screen.
class JointedWalkerPixels : public JointedWalkerDemo {
protected:
    void SetUp() override {
        if (const std::string why = testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        JointedWalkerDemo::SetUp();
        // In place of the fixture's null device, before the showcase loads
        // the walker, so that its textures live on this device.
        platform::testing::use_null_d3d9(false);
        ASSERT_TRUE(testing_support::make_pixel_device(1280, 720, true));
    }
    void TearDown() override {
        if (D3DApp::instance()) {
            // Nothing made on the pixel device outlives it.
            Interface::release_battle_showcase();
            articulated::shared::ResetCaches();
            articulated::detail::ResetProcessState();
            TextureFileCache::Clear();
            menu2::ResetFrameImages();
            graphic::reset_defaults();
            D3DApp::Destroy();
        }
        graphic_services::d3d().device = device;
        JointedWalkerDemo::TearDown();
    }

    // The frame the showcase's battle scene draws over black.
    platform::testing::rgba_image draw() {
        IDirect3DDevice9Ex* d = D3DApp::instance()->device;
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 1.0f, 0);
        d->BeginScene();
        Interface::draw_battle_showcase();
        d->EndScene();
        return platform::testing::d3d9_read_render_target(d);
    }

    // The mean column of the lit pixels in the screen's lower-left quarter,
    // where the walker stands; none when nothing is drawn there.
    static std::optional<double> lit_column(const platform::testing::rgba_image& image) {
        double sum = 0.0;
        size_t n = 0;
        for (unsigned y = image.height / 2; y < image.height; ++y)
            for (unsigned x = 0; x < image.width / 2; ++x) {
                const uint8_t* p = &image.pixels[(size_t{y} * image.width + x) * 4];
                if (p[0] + p[1] + p[2] > 96) {
                    sum += x;
                    ++n;
                }
            }
        if (n < 200) return std::nullopt;
        return sum / static_cast<double>(n);
    }
};

TEST_F(JointedWalkerPixels, TheShowcaseDrawsTheWalkerWhereItWalks) {
    Interface::advance_battle_showcase(1.0 / 60.0);
    ASSERT_NE(Interface::battle_showcase_walker(), nullptr) << folder.take_log();
    const auto* walker = dynamic_cast<const Interface::puppet_figure_t*>(Interface::battle_showcase_walker());
    ASSERT_NE(walker, nullptr);
    auto* body = dynamic_cast<puppet::articulated_t*>(walker->puppet().raw->body.get());
    ASSERT_NE(body, nullptr);

    const IDirect3DDevice9* d = D3DApp::instance()->device;
    const auto before = platform::d3d9::state_of(d);
    const std::optional<double> first = lit_column(draw());
    ASSERT_TRUE(first) << "no walker drawn in the showcase's frame" << folder.take_log();
    EXPECT_TRUE(platform::d3d9::state_of(d) == before)
        << platform::d3d9::describe_difference(before, platform::d3d9::state_of(d));
    // The figure keeps its 3D placement for the battle's own layer.
    EXPECT_TRUE(body->figure()->mode3D);
    EXPECT_FALSE(body->figure()->visible);

    // Two seconds on, a quarter of the circle: it has walked to the left.
    for (int i = 0; i < 120; ++i) Interface::advance_battle_showcase(1.0 / 60.0);
    const std::optional<double> later = lit_column(draw());
    ASSERT_TRUE(later) << "the walker left the frame";
    EXPECT_LT(*later, *first - 40.0);
}

}  // namespace jointed_walker_demo_test
