// The battle screen's unit state in the program's composition on the demo
// floor: the completed markers through a battle save and load (a slime's
// marker is completed, the battle writes its document, and the restored
// battle completes the restored slime's marker again), and the footers under
// a new enemy, whose texts the info key reveals; the leader's place-time
// refresh on a fresh and on a restored floor, and a leader placed shrunk.
#include "demo_floor_fixture.h"

#include "battle/floor/unit_controllers.h"
#include "battle/system/battle_system.h"
#include "battle/floor/party_setup.h"
#include "battle/floor/player_unit.h"
#include "battle/orders/act_orders.h"
#include "battle/floor/floor_setup.h"
#include "battle/floor/unit.h"
#include "data/game_data.h"
#include "data/passives.h"
#include "interface/hud/footer.h"
#include "interface/screen.h"
#include "engine/input_services.h"
#include "klib/kdl_node.h"
#include "klib/kdl_reader.h"
#include "klib/kdl_writer.h"
#include "platform/win32.h"
#include "support/data_folder.h"
#include "ui/image_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace marker_save_demo_test {

using namespace dunvel;

constexpr int32_t kSlime = 100;

class MarkerSaveDemo : public programtest::demo_floor_fixture {
protected:
    void SetUp() override {
        demo_floor_fixture::SetUp();
        widget::reload_image_tables();
        Interface::advance_battle_showcase(1.0 / 60.0);
        ASSERT_NE(battle::running_system(), nullptr);
        frames(60);
    }
    void TearDown() override {
        battle::release_battle();
        demo_floor_fixture::TearDown();
        widget::reload_image_tables();
    }
    static void frames(int n) {
        for (int i = 0; i < n; ++i) Interface::advance_battle_showcase(1.0 / 60.0);
    }
    static Interface::screen_t* screen_of(battle::system_t& system) {
        return dynamic_cast<Interface::screen_t*>(system.presentation.screen.get());
    }

    testsupport::data_folder folder;  // empty: everything comes from the archive
};

TEST_F(MarkerSaveDemo, ACompletedMarkerComesBackAfterSaveAndLoad) {
    battle::system_t* system = battle::running_system();
    const auto player = system->party.current_player_unit();
    ASSERT_NE(player, nullptr);
    const battle::unit::rect_t at = player->cell_area();
    const std::shared_ptr<battle::unit::unit_t> slime =
        system->spawner
            .add_enemy(info::find_unitinf(kSlime), {at.x0 + 1, at.z0}, 6, 0, 1, false, false, false, {}, false, 0)
            .unit;
    ASSERT_NE(slime, nullptr);
    frames(30);
    Interface::screen_t* screen = screen_of(*system);
    ASSERT_NE(screen, nullptr);
    screen->insert_marker(slime->id());
    const std::vector<uint8_t> record = screen->marker_record();
    ASSERT_FALSE(record.empty());

    // The battle's document carries the record byte for byte.
    kdl::writer_t root = kdl::writer_t::new_map_document();
    ASSERT_TRUE(system->save(root));
    std::vector<uint8_t> document;
    root.finish(document);
    const kdl::node_t saved = kdl::deserialize(document.data(), document.data() + document.size());
    const kdl::node_t* marker = kdl::map_find(saved, string_t("marker"));
    ASSERT_NE(marker, nullptr);
    const auto [bytes, ok] = marker->as_binary();
    ASSERT_TRUE(ok);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), record);

    // Loaded into a new battle: the restored slime is completed again.
    data::battle_blob() = document;
    ASSERT_TRUE(battle::restore_data());
    battle::system_t* restored = battle::running_system();
    ASSERT_NE(restored, nullptr);
    Interface::screen_t* restored_screen = screen_of(*restored);
    ASSERT_NE(restored_screen, nullptr);
    Interface::implement_t& implement = *restored_screen->facade().implement_raw;
    const std::set<uint32_t>& completed = implement.decoded_completed();
    ASSERT_EQ(completed.size(), 1u);
    const auto it = restored->units.find(static_cast<int32_t>(*completed.begin()));
    ASSERT_NE(it, restored->units.end());
    ASSERT_NE(it->second, nullptr);
    EXPECT_NE(it->second, restored->party.current_player_unit());
    // Its actor, made by the restored battle's chains, shows the marker done.
    frames(30);
    const auto actor = implement.find_actor(*completed.begin());
    ASSERT_NE(actor, nullptr);
    EXPECT_TRUE(actor->marker.marked);
}

// The leader's place-time refresh runs when its chain does, on a fresh floor
// and on a restored one: its floor-object contact is checked again (the
// restore leaves the leader unchecked), as it was when the battle was saved.
TEST_F(MarkerSaveDemo, TheLeaderIsRefreshedWhenPlacedAndWhenRestored) {
    battle::system_t* system = battle::running_system();
    const auto player = system->party.current_player_unit();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->log().object_contact, -1) << "checked at its placement";
    kdl::writer_t root = kdl::writer_t::new_map_document();
    ASSERT_TRUE(system->save(root));
    std::vector<uint8_t> document;
    root.finish(document);

    data::battle_blob() = document;
    ASSERT_TRUE(battle::restore_data());
    battle::system_t* restored = battle::running_system();
    ASSERT_NE(restored, nullptr);
    const auto leader = restored->party.current_player_unit();
    ASSERT_NE(leader, nullptr);
    frames(30);
    EXPECT_EQ(leader->log().object_contact, -1) << "checked when its chain ran";
}

// A leader placed shrunk: the program's change detection reports the form
// as the orders that present it (the new figure), and the placement chain
// plays them.
TEST_F(MarkerSaveDemo, ALeaderPlacedShrunkHasItsFormPresented) {
    constexpr uint32_t kShrunk = 0x24000035, kShrunkShown = 0x24800003;
    battle::system_t* system = battle::running_system();
    const auto player = system->party.current_player_unit();
    ASSERT_NE(player, nullptr);
    const auto changed = battle::party_hooks().on_conditions_changed;
    ASSERT_NE(changed, nullptr);
    const auto report = changed(*player, {}, {kShrunk, kShrunkShown});
    ASSERT_NE(report, nullptr);
    const auto& orders = *std::static_pointer_cast<const battle::act::order_list_t>(report);
    EXPECT_TRUE(std::any_of(orders.begin(), orders.end(), [](const auto& order) {
        return dynamic_cast<const battle::act::modify_actor_t*>(order.get()) != nullptr;
    }));

    auto* table = player->condition_passives_mut();
    ASSERT_NE(table, nullptr);
    data::insert_condition(*table, data::make_held_condition(kShrunk, 1, 5.0));
    const battle::unit::rect_t at = player->cell_area();
    const auto placed = system->party.place_party(player->info_id(), {at.x0, at.z0}, player->dir(), 5);
    ASSERT_NE(placed.unit, nullptr);
    frames(30);
    Interface::screen_t* screen = screen_of(*system);
    ASSERT_NE(screen, nullptr);
    EXPECT_NE(screen->facade().implement_raw->find_actor(placed.unit->id()), nullptr);
}

TEST_F(MarkerSaveDemo, AFootersTextFollowsTheInfoKey) {
    battle::system_t* system = battle::running_system();
    const auto player = system->party.current_player_unit();
    ASSERT_NE(player, nullptr);
    const battle::unit::rect_t at = player->cell_area();
    const std::shared_ptr<battle::unit::unit_t> slime =
        system->spawner
            .add_enemy(info::find_unitinf(kSlime), {at.x0 + 1, at.z0}, 6, 0, 1, false, false, false, {}, false, 0)
            .unit;
    ASSERT_NE(slime, nullptr);
    frames(30);
    Interface::implement_t& implement = *screen_of(*system)->facade().implement_raw;
    const auto enemy = implement.find_actor(static_cast<uint32_t>(slime->id()));
    ASSERT_NE(enemy, nullptr);
    ASSERT_TRUE(enemy->footer);
    ASSERT_TRUE(enemy->footer->text);
    // An enemy's footer text is its hit points.
    EXPECT_EQ(enemy->footer->text->text.str(), std::to_string(static_cast<int>(slime->hp())));

    // The texts follow the info key (the setting off here).
    const auto setting = Interface::set_text_visible_setting(nullptr);
    const auto drawn_frames = [](int n) {
        for (int i = 0; i < n; ++i) {
            frames(1);
            Interface::draw_battle_showcase();
        }
    };
    drawn_frames(2);
    const bool hidden = !enemy->footer->text || !enemy->footer->text->widget;
    DIApplication& devices = input_services::devices();
    devices.keys[VK_LCONTROL] = 0x80;
    drawn_frames(2);
    const bool shown = enemy->footer->text && enemy->footer->text->widget;
    devices.keys[VK_LCONTROL] = 0;
    drawn_frames(2);
    (void)Interface::set_text_visible_setting(setting);
    EXPECT_TRUE(hidden);
    EXPECT_TRUE(shown);
}

}  // namespace marker_save_demo_test
