// The party's Shove, Dash and Rally on the demo floor, in the program's
// composition: Shove knocks an enemy back into a wall, which costs it HP
// and shows as a move record and a damage line; Dash carries the player
// ahead; Rally sets the valets' places, and the run's first one remembers
// where they stood.
#include "battle/exec/rule_executor.h"
#include "battle/floor/floor_setup.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/stratum_geometry.h"
#include "battle/floor/stratum_map.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_presentation.h"
#include "battle/system/system_units.h"
#include "battle/orders/act_records.h"
#include "data/dungeon_body.h"
#include "data/run_records.h"
#include "data/skill_tables.h"
#include "data/unit_table.h"
#include "data/valets.h"
#include "demo_floor_fixture.h"
#include "interface/battle_showcase.h"
#include "battle/orders/act_orders.h"
#include "interface/implement.h"
#include "interface/hud/footer.h"
#include "interface/screen.h"
#include "support/data_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace push_demo_test {

using namespace dunvel;

// The three skill ids go to find_skillinf and kEnemy goes to find_unitinf, so they index different
// tables.
constexpr int32_t kShove = 0x10000053, kDash = 0x10000054, kRally = 0x10000055, kEnemy = 100;
constexpr int32_t kPup = 50;  // a valet of the demo's roster

// The helpers are static and take the running system or a unit as a parameter, so they keep no
// state between calls. Both tests search the floor for a line of cells rather than naming
// coordinates.
class ProgramPush : public programtest::demo_floor_fixture {
protected:
    // Runs one skill through the rule executor and hands the resulting act back through `act`. The
    // orders list is local and dropped on return, so nothing is played on the screen; callers
    // check the units and the act's records instead.
    static int32_t use_skill(battle::unit::unit_t& user, int32_t skill,
                             const std::shared_ptr<battle::unit::unit_t>& target, battle::logic::act_ptr& act) {
        battle::logic::use_t use(info::find_skillinf(skill), 0, 0, {}, false);
        battle::logic::orders_t orders;
        const uint8_t mode = 3;
        // An absent target is passed as a null pointer, not as the address of an empty shared_ptr.
        // `mode` and `target` are passed by address and must outlive the call.
        return battle::logic::execute_actions(orders, act, user, false, use, nullptr, 1, 0, nullptr, &mode, nullptr,
                                              target ? &target : nullptr, nullptr, 0, 0);
    }
    static bool wall(battle::system_t& system, int32_t x, int32_t z) {
        const stratum::implement_t& floor = *battle::floor_map_of(system)->map;
        // Outside the grid counts as wall, so a line may end at the floor's edge. This test has to
        // come before the cell lookup, because a negative x or z would otherwise become a bogus
        // cell number.
        if (x < 0 || z < 0 || x >= static_cast<int32_t>(floor.width()) || z >= static_cast<int32_t>(floor.height()))
            return true;
        // Cells are numbered row by row: on a floor 40 wide, x 5 and z 3 is cell 125.
        return floor.cell(static_cast<stratum::grid_no>(x + z * floor.width())).kind == 1;
    }
    // A line of three free cells along direction d ending at a wall: {start, d}.
    static std::optional<std::pair<horizontal_t<int>, int32_t>> line_to_wall(battle::system_t& system) {
        const stratum::implement_t& floor = *battle::floor_map_of(system)->map;
        for (int32_t z = 0; z < static_cast<int32_t>(floor.height()); ++z)
            for (int32_t x = 0; x < static_cast<int32_t>(floor.width()); ++x)
                for (const int32_t d : {0, 2, 4, 6}) {
                    // The offset is a flat pair, so its y is the step along the floor's z.
                    const horizontal_t<int> s = stratum::dir_offset(d);
                    // The three free cells are for the player, the enemy and the knock. With start
                    // 4,2 and step 1,0 the enemy stands on 5,2, can only be pushed to 6,2, and
                    // meets the wall at 7,2.
                    if (free_cell(system, x, z) && free_cell(system, x + s.x, z + s.y) &&
                        free_cell(system, x + 2 * s.x, z + 2 * s.y) && wall(system, x + 3 * s.x, z + 3 * s.y))
                        return std::pair{horizontal_t<int>{x, z}, d};
                }
        return std::nullopt;
    }
    static std::vector<std::string> lines(const battle::act::action_t& act) {
        std::vector<std::string> out;
        // Suborders come in several types; the cast picks out the log lines and passes over the
        // rest, keeping their order.
        for (const auto& so : act.suborders)
            if (const auto* l = dynamic_cast<const battle::act::show_log_t<6>*>(so.get())) out.push_back(l->text.str());
        return out;
    }
    testsupport::data_folder folder;  // empty: everything comes from the archive
};

// The steps share one line of cells and build on each other: Shove needs the enemy on it, Dash
// needs the enemy gone, and Rally starts from where Dash left the player.
TEST_F(ProgramPush, ShoveKnocksAnEnemyIntoAWallAndDashCarriesThePlayer) {
    Interface::advance_battle_showcase(1.0 / 60.0);
    battle::system_t* system = battle::running_system();
    ASSERT_NE(system, nullptr);
    const std::shared_ptr<battle::unit::player_unit_t> player = battle::party_of(*system).current_player_unit();
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(info::find_skillinf(0x10800053).action_kind(), 21);

    const auto line = line_to_wall(*system);
    ASSERT_TRUE(line.has_value());
    const auto [start, d] = *line;
    const horizontal_t<int> s = stratum::dir_offset(d);
    player->move_to(start.x, start.y);
    player->set_dir(d);
    // The enemy goes on the next cell of the line, turned to face the player: half of the eight
    // directions is 4, so with d 6 it faces 10 % 8 = 2.
    const auto enemy = battle::spawner_of(*system)
                           .add_enemy(info::find_unitinf(kEnemy), {start.x + s.x, start.y + s.y}, (d + 4) % 8, 0, 30,
                                      false, false, true, {}, false, 0)
                           .unit;
    ASSERT_NE(enemy, nullptr);

    bool knocked = false;
    // A single use may displace nobody, so the Shove is repeated up to 20 times until one does.
    for (int tries = 0; tries < 20 && !knocked; ++tries) {
        (void)enemy->set_hp(enemy->max_hp(), false);
        // Each try starts with full hit points and the enemy back on its cell, so losses do not
        // add up and the expected end cell stays the same.
        enemy->move_to(start.x + s.x, start.y + s.y);
        battle::logic::act_ptr act;
        (void)use_skill(*player, kShove, enemy, act);
        ASSERT_NE(act, nullptr);
        for (const battle::act::subject_t& subject : act->subjects) {
            if (subject.unit_id != enemy->id() || !subject.displacement) continue;
            knocked = true;
            EXPECT_EQ(enemy->cell_area().x0, start.x + 2 * s.x) << "one cell, then the wall";
            EXPECT_EQ(enemy->cell_area().z0, start.y + 2 * s.y);
            // The record must agree with the unit itself, since the area in it is what describes
            // the move.
            EXPECT_EQ(subject.new_area, enemy->cell_area());
            const std::vector<std::string> shown = lines(*act);
            bool walled = false, damaged = false;
            for (const std::string& text : shown) {
                // The flags gather over all lines, so the two texts may come in either order or
                // among others.
                walled = walled || text.find("slammed into the wall") != std::string::npos;
                damaged = damaged || text.find("took") != std::string::npos;
            }
            EXPECT_TRUE(walled);
            EXPECT_TRUE(damaged) << "the collision's damage line";
        }
    }
    EXPECT_TRUE(knocked);

    // Dash: the player runs up to the enemy.
    battle::units_of(*system).erase(static_cast<int32_t>(enemy->id()));
    // The enemy is off the unit list by now and the player is back at the start, so two free cells
    // lie ahead and the dash ends on the last one before the wall.
    player->move_to(start.x, start.y);
    player->set_dir(d);
    battle::logic::act_ptr dash;
    (void)use_skill(*player, kDash, nullptr, dash);
    EXPECT_EQ(player->cell_area().x0, start.x + 2 * s.x);
    EXPECT_EQ(player->cell_area().z0, start.y + 2 * s.y);
    EXPECT_EQ(player->dir(), d);

    // Rally runs with no valet on the floor and moves nobody.
    battle::logic::act_ptr rally;
    (void)use_skill(*player, kRally, nullptr, rally);
    EXPECT_EQ(player->cell_area().x0, start.x + 2 * s.x);

    // With a valet in, the run's first formation remembers where it stood.
    data::dungeon_body_t* body = data::dungeon_data().parsed();
    ASSERT_NE(body, nullptr);
    // Any place already remembered would keep this from being the first formation, so the list is
    // emptied before the valet comes in.
    body->valet_places.clear();
    data::valet_t record;
    record.id = kPup;
    record.level = 1;
    data::valets_mut()[kPup] = record;
    // The start cell is free again, because the dash took the player two cells along the line.
    const horizontal_t<int> beside{start.x, start.y};
    const std::shared_ptr<battle::unit::unit_t> pup =
        battle::party_of(*system).add_valet_unit(kPup, 0, false, {}, nullptr, {}, &beside, 0).unit;
    ASSERT_NE(pup, nullptr);
    // Place and facing are copied before Rally, which moves the valet; read afterwards they would
    // give the new place.
    const battle::unit::rect_t stood = pup->cell_area();
    const int32_t facing = pup->dir();
    battle::logic::act_ptr gather;
    (void)use_skill(*player, kRally, nullptr, gather);
    const int32_t width = static_cast<int32_t>(battle::floor_map_of(*system)->map->width());
    const auto remembered = data::dungeon_data().parsed()->valet_places;
    ASSERT_EQ(remembered.count(pup->info().id()), 1u);
    // The place is remembered as a cell number, z times the floor's width plus x, paired with the
    // facing.
    EXPECT_EQ(remembered.at(pup->info().id()), std::make_pair(stood.x0 + stood.z0 * width, facing));
    const battle::unit::rect_t p = player->cell_area(), v = pup->cell_area();
    // The larger of the two axis distances counts, so a diagonal neighbour passes. The valet began
    // two cells away, so this holds only if it or the player moved.
    EXPECT_LE(std::max(std::abs(v.x0 - p.x0), std::abs(v.z0 - p.z0)), 1) << "formed up beside the player";
    battle::units_of(*system).erase(static_cast<int32_t>(pup->id()));
    // The roster is global data, so the record added above is taken out again.
    data::valets_mut().erase(kPup);
}

// A Shove into open ground moves the enemy without harm: on the screen its
// footer still reads its hit points, never 0 (as it did until a reload).
TEST_F(ProgramPush, AnEnemyShovedWithoutHarmKeepsItsHitPointsOnItsFooter) {
    Interface::advance_battle_showcase(1.0 / 60.0);
    battle::system_t* system = battle::running_system();
    ASSERT_NE(system, nullptr);
    const std::shared_ptr<battle::unit::player_unit_t> player = battle::party_of(*system).current_player_unit();
    ASSERT_NE(player, nullptr);
    // A line of four free cells: the player, the enemy and two behind it.
    std::optional<std::pair<horizontal_t<int>, int32_t>> line;
    const stratum::implement_t& floor = *battle::floor_map_of(*system)->map;
    for (int32_t z = 0; z < static_cast<int32_t>(floor.height()) && !line; ++z)
        for (int32_t x = 0; x < static_cast<int32_t>(floor.width()) && !line; ++x)
            for (const int32_t d : {0, 2, 4, 6}) {
                const horizontal_t<int> s = stratum::dir_offset(d);
                bool open = true;
                // Cells 0 to 3 are tried in turn and the check stops at the first that is not
                // free.
                for (int32_t k = 0; k < 4 && open; ++k) open = free_cell(*system, x + k * s.x, z + k * s.y);
                if (open) {
                    line = std::pair{horizontal_t<int>{x, z}, d};
                    // This leaves only the loop over directions; the two outer loops end through
                    // their own `!line` condition.
                    break;
                }
            }
    ASSERT_TRUE(line.has_value());
    const auto [start, d] = *line;
    const horizontal_t<int> s = stratum::dir_offset(d);
    player->move_to(start.x, start.y);
    player->set_dir(d);
    const auto enemy = battle::spawner_of(*system)
                           .add_enemy(info::find_unitinf(kEnemy), {start.x + s.x, start.y + s.y}, (d + 4) % 8, 0, 30,
                                      false, false, false, {}, false, 0)
                           .unit;
    ASSERT_NE(enemy, nullptr);
    // Half a second of frames runs before the enemy's actor is looked up on the screen.
    for (int i = 0; i < 30; ++i) Interface::advance_battle_showcase(1.0 / 60.0);
    auto* screen = dynamic_cast<Interface::screen_t*>(battle::presentation_of(*system).screen.get());
    ASSERT_NE(screen, nullptr);
    const auto actor = screen->facade().implement_raw->find_actor(static_cast<uint32_t>(enemy->id()));
    ASSERT_NE(actor, nullptr);
    ASSERT_TRUE(actor->footer && actor->footer->text);
    const std::string before = actor->footer->text->text.str();
    // Checking the footer before the Shove shows that a wrong number afterwards comes from the
    // Shove and not from the start.
    EXPECT_EQ(before, std::to_string(static_cast<int>(enemy->hp())));

    bool moved = false;
    // The call is written out here instead of using use_skill, because the orders are needed
    // afterwards to play them on the screen.
    for (int tries = 0; tries < 20 && !moved; ++tries) {
        battle::logic::act_ptr act;
        battle::logic::use_t use(info::find_skillinf(kShove), 0, 0, {}, false);
        battle::logic::orders_t orders;
        const uint8_t mode = 3;
        // The executor takes the address of a pointer to the base unit type, so the enemy needs a
        // named copy of that type.
        const std::shared_ptr<battle::unit::unit_t> target = enemy;
        (void)battle::logic::execute_actions(orders, act, *player, false, use, nullptr, 1, 0, nullptr, &mode, nullptr,
                                             &target, nullptr, 0, 0);
        ASSERT_NE(act, nullptr);
        for (const battle::act::subject_t& subject : act->subjects)
            moved = moved || (subject.unit_id == enemy->id() && subject.displacement);
        battle::act::order_list_t list(orders.begin(), orders.end());
        // When the executor leaves no orders, the act itself is played, so the screen always has
        // something to show.
        if (list.empty()) list.push_back(act);
        battle::act::play_orders(*battle::presentation_of(*system).screen, list);
        // Three seconds of frames let the played orders run before the footer is read.
        for (int i = 0; i < 180; ++i) Interface::advance_battle_showcase(1.0 / 60.0);
        // Only a miss puts the enemy back; after a hit it stays where the Shove left it.
        if (!moved) enemy->move_to(start.x + s.x, start.y + s.y);
    }
    ASSERT_TRUE(moved) << "the Shove moved the enemy";
    ASSERT_TRUE(enemy->alive());
    ASSERT_TRUE(actor->footer && actor->footer->text);
    // The footer is compared with the hit points the enemy has now, not with the text read
    // earlier.
    EXPECT_EQ(actor->footer->text->text.str(), std::to_string(static_cast<int>(enemy->hp())));
    battle::units_of(*system).erase(static_cast<int32_t>(enemy->id()));
}

}  // namespace push_demo_test
