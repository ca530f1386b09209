// The companion's ride on the demo floor in the program's composition: the
// player uses the ride (0x10000056, Ctrl and Shift with the first skill key)
// on the slime valet in front; the valet takes the carrying condition and
// holds the player, and the battle screen shows the player's actor carried
// by the valet's actor.
#include "demo_floor_fixture.h"

#include "battle/exec/rule_executor.h"
#include "battle/floor/floor_setup.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/stratum_geometry.h"
#include "battle/floor/unit.h"
#include "battle/floor/unit_hug.h"
#include "battle/orders/act_runner.h"
#include "battle/system/system_presentation.h"
#include "battle/system/system_units.h"
#include "data/skill_tables.h"
#include "data/unit_table.h"
#include "interface/actors/actor.h"
#include "interface/actors/hug.h"
#include "interface/screen.h"
#include "support/data_folder.h"
#include "ui/image_table.h"

#include <gtest/gtest.h>

#include <memory>

namespace carrying_valet_demo_test {

using namespace dunvel;

constexpr int32_t kRide = 0x10000056, kValet = 50;
constexpr uint32_t kCarrying = 0x24000007;

class ProgramCarryingValet : public programtest::demo_floor_fixture {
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
    static Interface::implement_t& implement_of(battle::system_t& system) {
        return *dynamic_cast<Interface::screen_t&>(*battle::presentation_of(system).screen).facade().implement_raw;
    }

    testsupport::data_folder folder;  // empty: everything comes from the archive
};

TEST_F(ProgramCarryingValet, TheValetInFrontLiftsThePlayer) {
    ASSERT_EQ(info::find_skillinf(kRide).action_kind(), 4);
    battle::system_t* system = battle::running_system();
    const std::shared_ptr<battle::unit::player_unit_t> player = battle::party_of(*system).current_player_unit();
    ASSERT_NE(player, nullptr);
    const std::shared_ptr<battle::unit::unit_t> valet =
        battle::party_of(*system).add_valet_unit(kValet, 0, false, {}, nullptr, {}, nullptr, 0).unit;
    ASSERT_NE(valet, nullptr);
    // The player turns to the valet beside it.
    const battle::unit::rect_t p = player->cell_area(), v = valet->cell_area();
    int32_t facing = -1;
    for (int32_t d = 0; d < 8; ++d) {
        const horizontal_t<int> s = stratum::dir_offset(d);
        if (p.x0 + s.x == v.x0 && p.z0 + s.y == v.z0) facing = d;
    }
    ASSERT_NE(facing, -1) << "the valet comes in next to the player";
    player->set_dir(facing);
    frames(30);

    battle::logic::use_t use(info::find_skillinf(kRide), 0, 0, {}, false);
    battle::logic::orders_t orders;
    battle::logic::act_ptr act;
    const uint8_t mode = 3;
    (void)battle::logic::execute_actions(orders, act, *player, false, use, nullptr, 1, 0, nullptr, &mode, nullptr,
                                         &valet, nullptr, 0, 0);
    ASSERT_NE(act, nullptr);

    // The rules: the valet holds the carrying condition and the player.
    EXPECT_TRUE(valet->kind_has_id(kCarrying));
    ASSERT_NE(valet->own_hug(), nullptr);
    EXPECT_EQ(valet->own_hug()->held.unit.lock(), player);
    EXPECT_EQ(battle::unit::hug_partner_unit(*player), valet);

    // The screen: the player's actor is carried by the valet's actor.
    battle::act::order_list_t list(orders.begin(), orders.end());
    if (list.empty()) list.push_back(act);
    battle::act::play_orders(*battle::presentation_of(*system).screen, list);
    frames(120);
    Interface::implement_t& implement = implement_of(*system);
    const auto carried = implement.find_actor(static_cast<uint32_t>(player->id()));
    const auto carrier = implement.find_actor(static_cast<uint32_t>(valet->id()));
    ASSERT_NE(carried, nullptr);
    ASSERT_NE(carrier, nullptr);
    ASSERT_TRUE(carried->is_carried());
    const auto hug = carried->live_hug();
    ASSERT_NE(hug, nullptr);
    EXPECT_EQ(hug->carrier_raw, carrier.get());
}

}  // namespace carrying_valet_demo_test
