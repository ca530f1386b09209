// The binding net thrown in a play of the demo: on the hall's floor the
// traveller throws nets from the bag (through the item interface the battle
// hands its menus) at a weakened stone imp in front of it until the net takes
// it: the party owns the imp's valet kind, the battle log says it joins, and
// the battle hands the capture to the story, which hears the valet's id in
// "BtlArg0". A second imp, of the kind the party now keeps, taken by the
// next nets sinks down and leaves the floor with no line and no new valet:
// the battle asks the story "seize" with 0 for it (1 for the first).
#include "demo_program.h"
#include "demo_steps.h"
#include "play_driver.h"
#include "battle/floor/player_unit.h"
#include "battle/system/system_presentation.h"
#include "battle/system/system_units.h"
#include "battle/main/battle_main.h"
#include "battle/main/dungeon_io.h"
#include "camp/facilities.h"
#include "data/item.h"
#include "data/item_list.h"
#include "data/run_records.h"
#include "data/sections.h"
#include "data/unit_table.h"
#include "data/valets.h"
#include "interface/hud/cockpit.h"
#include "interface/implement.h"
#include "interface/screen.h"
#include "script/host/script_vars.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

namespace net_capture_play_test {

using namespace playtest;
using namespace demo_steps;
namespace data = dunvel::data;
namespace info = dunvel::info;

constexpr int32_t kNet = 0x2000314, kImp = 103, kImpValet = 51;

// The item interface the battle gives the camp's menus now.
std::shared_ptr<battle::io_t> menus_io() {
    const dunvel::camp::dungeon_io_source_t source = dunvel::camp::set_dungeon_io_source(nullptr);
    (void)dunvel::camp::set_dungeon_io_source(source);
    return source ? std::dynamic_pointer_cast<battle::io_t>(source()) : nullptr;
}

size_t joins_in(const std::string& log) {
    size_t n = 0;
    for (size_t at = log.find("joins the party"); at != std::string::npos; at = log.find("joins the party", at + 1)) ++n;
    return n;
}

int32_t nets_in_bag() {
    for (size_t i = 0; i < data::items().value.records.size(); ++i)
        if (data::items().value.records[i].id == kNet) return static_cast<int32_t>(i);
    return -1;
}

// A free cell beside the player and the direction toward it.
bool free_neighbour(cell_t& cell, int32_t& dir) {
    for (int32_t d = 0; d < 8; ++d) {
        const cell_t c = after(kArrows[d]);
        if (free_cell(c)) {
            cell = c;
            dir = d;
            return true;
        }
    }
    return false;
}

play_t play_net_capture(driver_t& d) {
    TAKE_THE_RIGHT_ROAD(d);
    PLAY_UNTIL(d, floor_with_player() != nullptr && player_may_act(), 900);
    PLAY_ASSERT(!data::valet_exists(kImpValet));

    // Two nets: the capture table makes the imp's second attempt sure.
    data::item_t nets(info::find_unitinf(kNet), 2);
    nets.flags = (nets.flags & ~0x18u) | 0x10u;
    nets.count_or_owner = 2;
    data::items_mut().records.push_back(nets);

    cell_t at{};
    int32_t dir = -1;
    PLAY_ASSERT(free_neighbour(at, dir));
    battle::system_t* system = floor_with_player();
    const auto imp = battle::spawner_of(*system)
                         .add_enemy(info::find_unitinf(kImp), {at.x, at.z}, 6, 0, 1, false, false, true, {}, false, 0)
                         .unit;
    PLAY_ASSERT(imp != nullptr);
    (void)imp->set_hp(1.0, false);
    player()->set_dir(dir);

    int32_t throws = 0;
    while (!data::valet_exists(kImpValet) && throws < 2) {
        PLAY_UNTIL(d, player_may_act(), 600);
        const std::shared_ptr<battle::io_t> io = menus_io();
        PLAY_ASSERT(io != nullptr);
        const int32_t index = nets_in_bag();
        PLAY_ASSERT(index >= 0);
        PLAY_ASSERT(io->can_throw_item(index, 0));
        player()->set_dir(dir);
        PLAY_ASSERT(io->throw_item(index, 0, 0) == battle::io_t::handed_to_turn);
        ++throws;
        co_await d.frame();
    }
    EXPECT_TRUE(data::valet_exists(kImpValet)) << "the second net is sure";

    // The story hears the capture once the battle waits again.
    PLAY_UNTIL(d, GetScriptVar("BtlArg0") == kImpValet, 600);
    EXPECT_TRUE(data::dungeon2_data().pairs.empty()) << "the capture event took the list";
    PLAY_UNTIL(d, battle_log().find("joins the party") != std::string::npos, 600);
    PLAY_UNTIL(d, player_may_act(), 600);
    EXPECT_EQ(GetScriptVar("BtlParam"), kImp) << "the fall of the first imp asked the story";
    EXPECT_EQ(GetScriptVar("BtlResult"), 1) << "a kind new to the party";

    // A second imp, of the kind the party keeps now.
    const size_t valets = data::valets().value.size();
    const std::string log_before = battle_log();
    data::item_t more(info::find_unitinf(kNet), 2);
    more.flags = (more.flags & ~0x18u) | 0x10u;
    more.count_or_owner = 2;
    data::items_mut().records.push_back(more);
    PLAY_ASSERT(free_neighbour(at, dir));
    const auto second = battle::spawner_of(*system)
                            .add_enemy(info::find_unitinf(kImp), {at.x, at.z}, 6, 0, 1, false, false, true, {}, false, 0)
                            .unit;
    PLAY_ASSERT(second != nullptr);
    (void)second->set_hp(1.0, false);
    SetScriptVar("BtlParam", -1);
    SetScriptVar("BtlResult", -1);
    const uint32_t second_id = second->id();
    const auto on_floor = [&] { return battle::units_of(*system).count(static_cast<int32_t>(second_id)) != 0; };
    throws = 0;
    while (on_floor() && throws < 2) {
        PLAY_UNTIL(d, player_may_act(), 600);
        const std::shared_ptr<battle::io_t> io = menus_io();
        PLAY_ASSERT(io != nullptr);
        const int32_t index = nets_in_bag();
        PLAY_ASSERT(index >= 0);
        player()->set_dir(dir);
        PLAY_ASSERT(io->throw_item(index, 0, 0) == battle::io_t::handed_to_turn);
        ++throws;
        co_await d.frame();
    }
    EXPECT_FALSE(on_floor()) << "the second net is sure";
    PLAY_UNTIL(d, GetScriptVar("BtlParam") == kImp, 600);
    EXPECT_EQ(GetScriptVar("BtlResult"), 0) << "the story hears a capture of a kind the party keeps";
    PLAY_UNTIL(d, player_may_act(), 600);
    EXPECT_EQ(data::valets().value.size(), valets) << "no new valet";
    EXPECT_LE(joins_in(battle_log()), joins_in(log_before)) << "no line says it joins";
}

class NetCapturePlay : public demo_program_test {};

TEST_F(NetCapturePlay, AThrownNetTakesAWeakenedImpThatJoinsTheParty) {
    driver_t driver(&play_net_capture);
    run(driver, 60 * 60 * 10);
    EXPECT_TRUE(driver.finished());
}

}  // namespace net_capture_play_test
