// Pop-ups and display puppets in the program's composition on the demo
// floor: a picked-up item's order pops the item's picture over its cell, the
// battle's exclamation over a noticing enemy's cell shows the mark, and the
// camp opened over the battle shows a valet's standing figure as a display
// puppet through its figure viewer.
#include "battle/floor/floor_setup.h"
#include "battle/main/dungeon_io.h"
#include "battle/floor/player_unit.h"
#include "battle/system/system_presentation.h"
#include "battle/system/system_run.h"
#include "battle/system/system_units.h"
#include "battle/orders/act_orders.h"
#include "battle/orders/act_runner.h"
#include "camp/camp_system.h"
#include "camp/facilities.h"
#include "camp/viewers/figure_display.h"
#include "data/unit_table.h"
#include "demo_floor_fixture.h"
#include "device/sprite.h"
#include "device/d3d_app.h"
#include "device/texture_file_cache.h"
#include "engine/core.h"
#include "engine/graphic_services.h"
#include "engine/view_snapshot.h"
#include "platform/testing.h"
#include "support/present_parameters.h"
#include "interface/battle_showcase.h"
#include "interface/hud/cockpit.h"
#include "interface/actors/display_puppet.h"
#include "interface/effects/pop_any.h"
#include "interface/screen.h"
#include "support/data_folder.h"

#include "ui/frame_appearance.h"

#include <gtest/gtest.h>

#include <memory>

namespace screen_pops_demo_test {

using namespace dunvel;

constexpr int32_t kPotion = 0x2000301, kValet = 50;

class ProgramPops : public programtest::demo_floor_fixture {
protected:
    // A device over the null backend, so that figures load their textures,
    // and the view it starts with, as the 3D layer captures it each frame.
    void SetUp() override {
        demo_floor_fixture::SetUp();
        platform::testing::use_null_d3d9(true);
        graphic_services::reset();
        ASSERT_TRUE(D3DApp::Create(false));
        D3DPRESENT_PARAMETERS pp = testing_support::windowed_parameters();
        ASSERT_EQ(D3DApp::instance()->SetDevice(&pp, D3DDEVTYPE_HAL), S_OK);
        (void)graphic::refresh_view_snapshot(graphic::shared_view_snapshot());
    }
    void TearDown() override {
        camp::camp_process().release_body();
        demo_floor_fixture::TearDown();
        // The frame images hold textures of the device: they go first.
        menu2::ResetFrameImages();
        D3DApp::Destroy();
        TextureFileCache::Clear();
        platform::testing::use_null_d3d9(false);
        graphic_services::reset();
    }
    static void frames(int n) {
        for (int i = 0; i < n; ++i) Interface::advance_battle_showcase(1.0 / 60.0);
    }
    template <class T> static std::shared_ptr<T> newest(core::core_t& core) {
        const auto& entries = core.keep_alive().entries;
        for (auto it = entries.rbegin(); it != entries.rend(); ++it)
            if (auto found = std::dynamic_pointer_cast<T>(*it)) return found;
        return nullptr;
    }
    testsupport::data_folder folder;  // empty: everything comes from the archive
};

TEST_F(ProgramPops, ItemPopExclamationAndTheCampsValetPuppet) {
    frames(1);
    battle::system_t* system = battle::running_system();
    ASSERT_NE(system, nullptr);
    const std::shared_ptr<battle::unit::unit_t> player = battle::party_of(*system).current_player_unit();
    ASSERT_NE(player, nullptr);
    frames(60);
    const battle::unit::rect_t at = player->cell_area();

    // The item's order pops its picture over the cell where it was picked up.
    ASSERT_TRUE(info::find_unitinf(kPotion));
    auto pop = std::make_shared<battle::act::pop_item_t>();
    pop->item = kPotion;
    pop->cell = {at.x0, at.z0};
    battle::act::play_orders(*battle::presentation_of(*system).screen, {pop});
    frames(40);
    const auto item = newest<Interface::POP_ANY::pop_any_t>(battle::core_of(*system));
    ASSERT_NE(item, nullptr) << "the item pops";
    EXPECT_EQ(item->curve, &Interface::POP_ANY::quick_curve);
    const auto shape = std::dynamic_pointer_cast<Interface::POP_ANY::image_shape_t>(item->shape);
    ASSERT_NE(shape, nullptr);
    EXPECT_TRUE(shape->box->texture) << "the demo's item picture";
    EXPECT_GT(shape->box->alpha, 0.9);
    frames(60);
    EXPECT_EQ(newest<Interface::POP_ANY::pop_any_t>(battle::core_of(*system)), nullptr) << "gone after 1.25 s";

    // The exclamation the battle pushes when an enemy notices the player.
    battle::presentation_of(*system).screen->push_exclamation(at.x0 + 1, at.z0);
    frames(9);
    const auto mark = newest<Interface::pop_exclamation_t>(battle::core_of(*system));
    ASSERT_NE(mark, nullptr) << "the exclamation shows";
    EXPECT_TRUE(mark->box->texture);
    EXPECT_NEAR(mark->box->scale.y, 0.25f, 1e-3) << "at full height at 0.15 s";
    frames(60);
    EXPECT_EQ(newest<Interface::pop_exclamation_t>(battle::core_of(*system)), nullptr) << "gone after 1 s";

    // The camp over the battle: a valet's figure in the viewer's corner.
    ASSERT_FALSE(camp::open_facility(battle::make_io(), 1, 0).expired());
    const std::shared_ptr<camp::system_t> camp_system = camp::running_camp().lock();
    ASSERT_NE(camp_system, nullptr);
    auto token = camp::show_figure(*camp_system, kValet);
    auto holder = std::static_pointer_cast<camp::figure_holder_t>(token);
    advance_info info;
    info.dt = info.game_dt = 1.0;
    info.running = info.enabled = info.active = info.on_top = 1;
    holder->advance(info);
    ASSERT_TRUE(holder->done);
    ASSERT_NE(holder->figure, nullptr) << "the registered maker made the valet's puppet";
    auto* puppet = static_cast<Interface::display_puppet::sprite_t*>(
        std::static_pointer_cast<Interface::puppet_t>(holder->figure).get());
    ASSERT_NE(puppet->sprite, nullptr) << "the valet's figure file loaded";
    EXPECT_EQ(puppet->sprite->animation_name, "STAND_1");
    EXPECT_EQ(puppet->sprite->colour >> 24, 255u);
    EXPECT_EQ(static_cast<const draw::node_t&>(*puppet).priority(), 0x7FFF8011);
}

}  // namespace screen_pops_demo_test
