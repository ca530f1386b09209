// The demo's first floor as the screen shows it, by the screen's own record:
// once the player may act, every unit (the player, the slimes) and every
// floor object (the stairs, the pressure plate, the items) has an actor in
// the screen's actor map, standing on the object's cell, with a figure whose
// picture was found; the player and the slimes are figures of their own; the
// play's log holds no fault.
#include "demo_program.h"
#include "demo_steps.h"
#include "play_driver.h"
#include "play_log.h"

#include "battle/floor/lower.h"
#include "battle/floor/lower_index.h"
#include "battle/floor/player_unit.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_presentation.h"
#include "battle/system/system_units.h"
#include "interface/actors/actor.h"
#include "interface/implement.h"
#include "interface/screen.h"

#include <gtest/gtest.h>

#include <string>

namespace demo_floor_shown_test {

using namespace playtest;
using namespace demo_steps;
namespace battle = dunvel::battle;

dunvel::Interface::implement_t* screen_implement() {
    battle::system_t* system = battle::running_system();
    auto* screen =
        system ? dynamic_cast<dunvel::Interface::screen_t*>(battle::presentation_of(*system).screen.get()) : nullptr;
    return screen ? screen->facade().implement_raw : nullptr;
}

// What is wrong with the actor of `unit` standing at `cell`; empty when it
// is shown there.
std::string actor_fault(uint32_t unit, cell_t cell, const char* what) {
    const auto actor = screen_implement()->find_actor(static_cast<dunvel::gameid::UNIT_ID>(unit));
    if (!actor) return std::string(what) + ": no actor";
    if (!actor->puppet || !actor->puppet->has_body()) return std::string(what) + ": no figure";
    if (actor->marker.cell.x != cell.x || actor->marker.cell.y != cell.z)
        return std::string(what) + ": drawn at " + std::to_string(actor->marker.cell.x) + "," +
               std::to_string(actor->marker.cell.y) + ", not at its cell " + std::to_string(cell.x) + "," +
               std::to_string(cell.z);
    return {};
}

play_t look_at_the_floor(driver_t& d) {
    TAKE_THE_RIGHT_ROAD(d);
    PLAY_UNTIL(d, floor_with_player() != nullptr && player_may_act(), 900);
    for (int i = 0; i < 30; ++i) co_await d.frame();
    battle::system_t& system = *battle::running_system();
    PLAY_ASSERT(screen_implement() != nullptr);

    int stairs = 0, items = 0, traps = 0, enemies = 0;
    for (const auto& entry : battle::lowers_of(system).entries()) {
        if (!entry.object) continue;
        const auto& object = *entry.object;
        const int32_t type = object.info() ? object.info().type() : -1;
        stairs += object.info_id() == kStairs;
        traps += type == 4;
        items += type >= 6 && type <= 11;
        const std::string fault =
            actor_fault(object.id(), {object.x, object.z}, ("floor object " + std::to_string(object.info_id())).c_str());
        EXPECT_TRUE(fault.empty()) << fault;
    }
    const dunvel::Interface::actor_t* player_actor = nullptr;
    const dunvel::Interface::actor_t* slime_actor = nullptr;
    for (const auto& [id, unit] : battle::units_of(system)) {
        if (!unit) continue;
        enemies += unit->enemy_byte() != 0;
        const std::string fault =
            actor_fault(static_cast<uint32_t>(id), cell_of(*unit), ("unit " + std::to_string(unit->info_id())).c_str());
        EXPECT_TRUE(fault.empty()) << fault;
        const auto actor = screen_implement()->find_actor(static_cast<dunvel::gameid::UNIT_ID>(id));
        if (unit->is_player()) player_actor = actor.get();
        if (unit->info_id() == 100) slime_actor = actor.get();
    }
    EXPECT_EQ(stairs, 1);
    EXPECT_GE(traps, 1);
    EXPECT_GE(items, 1);
    EXPECT_GE(enemies, 1);
    PLAY_ASSERT(player_actor && slime_actor);
    EXPECT_NE(player_actor->record.figure_number(), slime_actor->record.figure_number())
        << "the player and the slime share a figure";
}

class DemoFloorShown : public demo_program_test {};

TEST_F(DemoFloorShown, EveryUnitAndFloorObjectHasItsActorAtItsCell) {
    play_log_t log;
    driver_t driver(&look_at_the_floor);
    run(driver, 60 * 60 * 2);
    EXPECT_TRUE(driver.finished());
    EXPECT_NO_LOG_FAULTS(log);
}

}  // namespace demo_floor_shown_test
