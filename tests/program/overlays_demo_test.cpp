// The battle screen's overlays on the demo floor, in the program's
// composition: the alarm plate switches the alert overlay on with its first
// sound, and the hush silences the sound effects while its overlay holds the
// mute. (The radar the floor's entry switches on is checked on the player's
// own way to the floor, with the floor's objects in view.)
#include "battle/exec/command_entry.h"
#include "battle/exec/rule_executor.h"
#include "battle/floor/floor_setup.h"
#include "battle/floor/player_unit.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_presentation.h"
#include "battle/system/system_units.h"
#include "battle/orders/act_runner.h"
#include "data/skill_tables.h"
#include "data/unit_table.h"
#include "demo_floor_fixture.h"
#include "engine/sound_volume.h"
#include "interface/battle_showcase.h"
#include "interface/hud/cockpit.h"
#include "interface/hud/radar.h"
#include "interface/screen.h"
#include "interface/hud/sound_release.h"
#include "support/data_folder.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace overlays_demo_test {

using namespace dunvel;

constexpr int32_t kAlarmPlate = 0x1000B18, kGuardian = 101, kHush = 0x22000163;

class ProgramOverlays : public programtest::demo_floor_fixture {
protected:
    void TearDown() override {
        Interface::reset_deferred_sounds();
        demo_floor_fixture::TearDown();
        reset_volume_limits();
    }
    static Interface::cockpit_t* cockpit(battle::system_t& system) {
        auto* screen = dynamic_cast<Interface::screen_t*>(battle::presentation_of(system).screen.get());
        return screen ? screen->facade().implement_raw->cockpit_raw : nullptr;
    }
    static void play(battle::system_t& system, const battle::logic::orders_t& orders, const battle::logic::act_ptr& act) {
        battle::act::order_list_t list(orders.begin(), orders.end());
        if (act) list.push_back(act);
        battle::act::play_orders(*battle::presentation_of(system).screen, list);
    }
    static void frames(int n) {
        for (int i = 0; i < n; ++i) Interface::advance_battle_showcase(1.0 / 60.0);
    }
    testsupport::data_folder folder;  // empty: everything comes from the archive
};

TEST_F(ProgramOverlays, AlertAndHushOnTheDemoFloor) {
    frames(1);
    battle::system_t* system = battle::running_system();
    ASSERT_NE(system, nullptr);
    const std::shared_ptr<battle::unit::unit_t> player = battle::party_of(*system).current_player_unit();
    ASSERT_NE(player, nullptr);
    frames(120);
    Interface::cockpit_t* hud = cockpit(*system);
    ASSERT_NE(hud, nullptr);

    // The alarm plate fires under the player: the alert shows and sounds.
    const info::unitinf_t plate = info::find_unitinf(kAlarmPlate);
    ASSERT_TRUE(plate);
    battle::logic::use_t use(info::find_skillinf(kAlarmPlate), 1, 0, true);
    use.user_info = plate;
    battle::logic::orders_t orders;
    battle::logic::act_ptr act;
    ASSERT_NE(battle::logic::execute_command(orders, *player, use, nullptr, nullptr, false), 0);
    play(*system, orders, act);
    frames(30);
    const auto alert = hud->alert.lock();
    ASSERT_NE(alert, nullptr) << "the alert overlay is on";
    EXPECT_TRUE(alert->pulse);
    EXPECT_EQ(alert->first_sound, std::numeric_limits<double>::max()) << "\"ef026\" has played";
    EXPECT_GT(alert->opacity, 0.0);

    // The hush, used by the hall's guardian on the player: silence.
    const battle::unit::rect_t at = player->cell_area();
    const auto guardian =
        battle::spawner_of(*system)
            .add_enemy(info::find_unitinf(kGuardian), {at.x0 + 1, at.z0}, 6, 0, 1, false, false, true, {}, false, 0)
            .unit;
    ASSERT_NE(guardian, nullptr);
    ASSERT_EQ(info::find_skillinf(kHush).action_kind(), 81);
    battle::logic::use_t hush(info::find_skillinf(kHush), 0, 0, {}, false);
    battle::logic::orders_t hush_orders;
    battle::logic::act_ptr hush_act;
    const uint8_t mode = 3;
    const std::shared_ptr<battle::unit::unit_t> target = player;
    EXPECT_NE(battle::logic::execute_actions(hush_orders, hush_act, *guardian, false, hush, nullptr, 1, 0, nullptr,
                                             &mode, nullptr, &target, nullptr, 0, 0),
              0);
    ASSERT_NE(battle::field_state_of(*system).silence, nullptr);
    play(*system, hush_orders, hush_act);
    frames(60);
    const auto silence = hud->anacoustic.lock();
    ASSERT_NE(silence, nullptr) << "the silence overlay is on";
    EXPECT_TRUE(silence->token) << "it holds the mute";
    (void)UpdateVolumeLimits();
    EXPECT_EQ(ApplyVolumeLimitSE(10000), 0) << "sound effects are silent";
}

}  // namespace overlays_demo_test
