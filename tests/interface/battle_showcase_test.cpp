// The showcase's battle entry on the packed demo content: the demo floor is
// set up with the real screen, the run callback makes the main object once
// the entry presentation has played, and releasing ends the battle.
#include "battle/main/battle_main.h"
#include "battle/floor/floor_setup.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/stratum_records.h"
#include "battle/system/system_presentation.h"
#include "battle/system/system_run.h"
#include "battle/system/system_run.h"
#include "battle/system/system_units.h"
#include "data/bt_config.h"
#include "data/bt_text.h"
#include "data/passives.h"
#include "data/floor_tables.h"
#include "data/game_data.h"
#include "data/unit_table.h"
#include "data/valets.h"
#include "engine/archive.h"
#include "engine/core.h"
#include "engine/core_test_support.h"
#include "engine/scene_services.h"
#include "interface/actors/actor_table.h"
#include "interface/battle_showcase.h"
#include "interface/hud/drawers.h"
#include "interface/hud/hud_panels.h"
#include "interface/boxes/msgbox.h"
#include "interface/screen.h"
#include "support/data_folder.h"
#include "support/demo_archive.h"

#include <gtest/gtest.h>

namespace {

using namespace dunvel;

class battle_showcase_test : public core_testing::core_fixture {
protected:
    void SetUp() override {
        core_fixture::SetUp();
        data::reset_game_data();
        data::register_passive_hooks();
        data::register_valet_section();
        previous_ = Interface::register_battle_services();
        ASSERT_TRUE(testing_support::mount_demo_archive());
        reload();
        data::reset_game_data();
    }
    void TearDown() override {
        Interface::release_battle_showcase();
        (void)battle::set_services(previous_);
        ResetArchives();
        reload();
        data::reset_game_data();
        core_fixture::TearDown();
    }
    static void reload() {
        btConfig::unload();
        btText::reset();
        info::unit_table().request_reload();
        info::floor_table().request_reload();
        Interface::reload_actor_table();
        stratum::reload_floor_tables();
    }
    battle::services_i* previous_ = nullptr;
    testsupport::data_folder folder;  // empty: everything comes from the archive
};

TEST_F(battle_showcase_test, TheDemoFloorRunsOnTheRealScreenUntilTheRunCallbackMadeTheMainObject) {
    const auto field_stages = scene_services::render_callback();
    Interface::advance_battle_showcase(1.0 / 60.0);
    battle::system_t* system = battle::running_system();
    ASSERT_NE(system, nullptr);
    EXPECT_NE(dynamic_cast<Interface::screen_t*>(battle::presentation_of(*system).screen.get()), nullptr);
    EXPECT_NE(battle::party_of(*system).current_player_unit(), nullptr);
    // The floor's layer does not take over the field renderer's stages.
    EXPECT_EQ(scene_services::render_callback(), field_stages);
    for (int frame = 0; frame < 60 && battle::driver_of(*system).expired(); ++frame)
        Interface::advance_battle_showcase(1.0 / 60.0);
    EXPECT_FALSE(battle::driver_of(*system).expired());
    // The party's actors came from the demo's actor table; the first one ran
    // a cell and flew back.
    auto* screen = dynamic_cast<Interface::screen_t*>(battle::presentation_of(*system).screen.get());
    ASSERT_FALSE(screen->facade().implement_raw->actors.empty()) << folder.take_log();
    for (int frame = 0; frame < 120; ++frame) Interface::advance_battle_showcase(1.0 / 60.0);
    const std::string log = folder.take_log();
    EXPECT_NE(log.find(" ran to cell"), std::string::npos) << log;
    EXPECT_NE(log.find(" flew back to cell"), std::string::npos) << log;
    // The HUD band slid in from the left and stands at its place.
    const Interface::movable_widgets_drawer_t* band = nullptr;
    battle::core_of(*system).draw_nodes().walk([&](draw::node_t& node) {
        // The showcase's band; the valet panel and the DP gauge slide in too.
        const auto* drawer = dynamic_cast<const Interface::movable_widgets_drawer_t*>(&node);
        if (drawer && !dynamic_cast<const Interface::vl_drawer_t*>(drawer) &&
            !dynamic_cast<const Interface::dp_drawer_t*>(drawer))
            band = drawer;
    });
    ASSERT_NE(band, nullptr);
    EXPECT_FALSE(band->slide);
    EXPECT_EQ(band->transform->_41, 24.0f);
    EXPECT_EQ(band->transform->_42, 24.0f);
    // The monster floor greets with its notice, which a decide closes.
    std::shared_ptr<Interface::notice_msgbox_t> notice;
    for (const auto& entry : battle::core_of(*system).keep_alive().entries)
        if (auto box = std::dynamic_pointer_cast<Interface::notice_msgbox_t>(entry)) notice = box;
    ASSERT_TRUE(notice) << log;
    std::vector<std::string> rows;
    notice->menu->for_each_row([&](const any::CAny&, menu2::CMenu2Item& label, menu2::CMenu2Item*) {
        rows.push_back(label.text);
        return true;
    });
    EXPECT_EQ(rows, std::vector<std::string>{"  Monsters lurk on this floor!"});
    const std::weak_ptr<Interface::notice_msgbox_t> open = notice;
    notice->menu->refresh();
    notice->menu->inputs.push_back({menu2::INPUT_DECIDE, false, false});
    advance_info info;
    info.accept_input = 1;
    notice->menu->input(info);
    notice.reset();
    EXPECT_TRUE(open.expired());
    Interface::release_battle_showcase();
    EXPECT_EQ(battle::running_system(), nullptr);
}

TEST_F(battle_showcase_test, AnAttachmentJoinsTheKeepListOfItsObjectsActor) {
    Interface::advance_battle_showcase(1.0 / 60.0);
    battle::system_t* system = battle::running_system();
    ASSERT_NE(system, nullptr);
    const auto player = battle::party_of(*system).current_player_unit();
    ASSERT_NE(player, nullptr);
    auto* screen = dynamic_cast<Interface::screen_t*>(battle::presentation_of(*system).screen.get());
    ASSERT_NE(screen, nullptr);
    std::shared_ptr<Interface::actor_t> actor;
    for (int frame = 0; frame < 60 && !actor; ++frame) {
        actor = screen->facade().implement_raw->find_actor(static_cast<gameid::UNIT_ID>(player->id()));
        if (!actor) Interface::advance_battle_showcase(1.0 / 60.0);
    }
    ASSERT_NE(actor, nullptr);
    const size_t kept = actor->keep_list.size();
    const auto attachment = std::make_shared<int32_t>(7);
    Interface::attach_to_actor(system, player->id(), attachment);
    ASSERT_EQ(actor->keep_list.size(), kept + 1);
    EXPECT_EQ(actor->keep_list.back(), attachment);
    // No actor of that id, or no battle: the attachment stays with its object alone.
    Interface::attach_to_actor(system, 0x20FFFFFFu, attachment);
    Interface::attach_to_actor(nullptr, player->id(), attachment);
    EXPECT_EQ(actor->keep_list.size(), kept + 1);
    EXPECT_EQ(attachment.use_count(), 2);
    Interface::release_battle_showcase();
}

}  // namespace
