// The demo's binding net hitting a slime on the demo floor, in the program's
// composition: the net's capture record runs through the action executor on
// the slime, as when the thrown net hits it. The capture table lets it join as the
// valet 50 by its third attempt at the latest, the captured list names the
// player's cell, and once the valet is active it enters beside the player
// on the next floor.
#include "battle/exec/rule_executor.h"
#include "battle/floor/floor_setup.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/stratum_geometry.h"
#include "battle/floor/valet_unit.h"
#include "battle/system/system_units.h"
#include "data/item.h"
#include "data/run_records.h"
#include "data/sections.h"
#include "data/unit_table.h"
#include "data/valets.h"
#include "demo_floor_fixture.h"
#include "interface/battle_showcase.h"
#include "support/data_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace capture_demo_test {

using namespace dunvel;

constexpr int32_t kNet = 0x2000314, kNetCapture = 0x2800314, kSlime = 100, kSlimeValet = 50;

class ProgramCapture : public programtest::demo_floor_fixture {
protected:
    // The player's net hits the target; the executor's result.
    static int32_t throw_net(const std::shared_ptr<battle::unit::unit_t>& player,
                             const std::shared_ptr<battle::unit::unit_t>& target) {
        const info::skillinf_t capture = info::find_skillinf(kNetCapture);
        EXPECT_EQ(capture.action_kind(), 11);
        auto item = std::make_shared<data::item_t>(info::find_unitinf(kNet), 1);
        battle::logic::use_t use(item, capture, info::skillinf_t{}, nullptr);
        battle::logic::orders_t orders;
        battle::logic::act_ptr act;
        const uint8_t mode = 3;
        return battle::logic::execute_actions(orders, act, *player, false, use, nullptr, 1, 0, nullptr, &mode, nullptr,
                                              &target, nullptr, 0, 0);
    }
    testsupport::data_folder folder;  // empty: everything comes from the archive
};

TEST_F(ProgramCapture, TheNetTakesASlimeThatJoinsOnTheNextFloor) {
    ASSERT_TRUE(data::captureinf_find(kSlime));
    Interface::advance_battle_showcase(1.0 / 60.0);
    battle::system_t* system = battle::running_system();
    ASSERT_NE(system, nullptr);
    const std::shared_ptr<battle::unit::unit_t> player = battle::party_of(*system).current_player_unit();
    ASSERT_NE(player, nullptr);
    const battle::unit::rect_t at = player->cell_area();
    const auto slime =
        battle::spawner_of(*system)
            .add_enemy(info::find_unitinf(kSlime), {at.x0 + 1, at.z0}, 6, 0, 1, false, false, true, {}, false, 0)
            .unit;
    ASSERT_NE(slime, nullptr);
    (void)slime->set_hp(1.0, false);

    int32_t throws = 0;
    while (!data::valet_exists(kSlimeValet) && throws < 3) {
        EXPECT_NE(throw_net(player, slime), 0);
        ++throws;
    }
    ASSERT_TRUE(data::valet_exists(kSlimeValet)) << "the third attempt is sure";
    const auto& captured = data::dungeon2_data().pairs;
    ASSERT_EQ(captured.size(), 1u);
    EXPECT_EQ(captured[0].first, kSlimeValet);
    // The cell of the player's centre (its rounding is the capture rules' test's).
    const auto width = static_cast<int32_t>(stratum::floor_width);
    const auto cell = static_cast<int32_t>(captured[0].second);
    EXPECT_LE(std::abs(cell % width - at.x0), 1);
    EXPECT_LE(std::abs(cell / width - at.z0), 1);

    // The capture's answer makes the valet active; the next floor brings it in.
    Interface::release_battle_showcase();
    data::set_valet_active(kSlimeValet, true);
    Interface::advance_battle_showcase(1.0 / 60.0);
    system = battle::running_system();
    ASSERT_NE(system, nullptr);
    const auto valet = std::dynamic_pointer_cast<battle::unit::valet_unit_t>(
        battle::party_of(*system).find_party_member(kSlimeValet, false));
    ASSERT_NE(valet, nullptr);
    EXPECT_EQ(valet->valet_id(), kSlimeValet);
}

}  // namespace capture_demo_test
