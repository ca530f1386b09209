// The demo's reacting enemies and a thrown item on the demo floor, in the
// program's composition: the stone thrown from the bag with nobody ahead
// flies its five cells and lands there, the imp (119) answers a blow with its counter, the
// dozing bat (219), in the rooms below the hall, falls asleep in a room
// the leader is not in and wakes when the leader stands next to it, and the storm caller (319) calls the rain with
// message 280 once its hit points fall to half. The bat splits into two
// slimes when a blow of the leader's leaves it standing.
#include "battle/exec/command_entry.h"
#include "battle/exec/rule_executor.h"
#include "battle/floor/cell_room.h"
#include "battle/floor/floor_setup.h"
#include "battle/floor/lower.h"
#include "battle/floor/lower_index.h"
#include "battle/floor/placement.h"
#include "battle/floor/party_setup.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/stratum_map.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_turn.h"
#include "battle/system/system_units.h"
#include "battle/main/battle_main.h"
#include "battle/main/dungeon_io.h"
#include "battle/rules/enemy_reactions.h"
#include "battle/rules/summon_rules.h"
#include "battle/step/turn_support.h"
#include "camp/facilities.h"
#include "data/item_list.h"
#include "data/sections.h"
#include "demo_floor_fixture.h"
#include "support/data_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>

namespace reaction_demo_test {

using namespace dunvel;

// All five are ids of the unit table that info::find_unitinf reads, the stone's included; kSlime
// is only compared with the info_id() of the units the bat leaves behind.
constexpr int32_t kStone = 0x2000329, kImp = 119, kDozer = 219, kCaller = 319, kSlime = 100;
constexpr int32_t kPlainAttack = 0x22000001;
constexpr int32_t kRoomsBelow = 3002;
// One {x, z} step for each facing. The index is also what set_dir takes, so the order must match
// the game's own numbering of directions: a cell worked out from row d has to lie where a leader
// turned to d is facing.
constexpr int32_t kSteps[8][2] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}};

// Adds cell searches and enemy placement to the running floor. The helpers read the fixture's
// system and player each time they are called, so a test that changes floors must point both at
// the new one first.
class ProgramReactions : public programtest::running_floor_fixture {
protected:
    // A cell counts as free only if the map lets a unit be placed there, no unit's area starts on
    // it and no floor object lies in it. The last check keeps a thrown item's landing cell clear
    // as well.
    bool free_cell(int32_t x, int32_t z) {
        if (!battle::logic::can_place(system, {x, z}, 0, 1, 1, false)) return false;
        for (const auto& [id, u] : battle::units_of(*system))
            if (u && u->cell_area().x0 == x && u->cell_area().z0 == z) return false;
        return !battle::lowers_of(*system).any_in_rect2(battle::unit::cell_square(x, z, 1));
    }
    // A direction whose next `depth` cells from the leader are free; -1 when none is.
    int32_t free_direction(int32_t depth = 1) {
        const battle::unit::rect_t at = player->cell_area();
        for (int32_t d = 0; d < 8; ++d) {
            // The inner loop stops at the first blocked cell, and the lowest open direction wins.
            // With a depth of 5 and direction 2, the cells from x0 + 1 to x0 + 5 in the leader's
            // row must all be free.
            bool open = true;
            for (int32_t k = 1; k <= depth && open; ++k)
                open = free_cell(at.x0 + k * kSteps[d][0], at.z0 + k * kSteps[d][1]);
            if (open) return d;
        }
        return -1;
    }
    std::shared_ptr<battle::unit::unit_t> enemy_at(int32_t kind, int32_t x, int32_t z) {
        return battle::spawner_of(*system)
            .add_enemy(info::find_unitinf(kind), {x, z}, 6, 0, 1, false, false, true, {}, false, 0)
            .unit;
    }
    // The source can only be read by replacing it, since the setter hands back the previous one.
    // It is therefore swapped for null and put back at once, before it is called. The result is
    // null when no source is set or when it yields another kind of io.
    static std::shared_ptr<battle::io_t> camp_io() {
        const camp::dungeon_io_source_t source = camp::set_dungeon_io_source(nullptr);
        (void)camp::set_dungeon_io_source(source);
        return source ? std::dynamic_pointer_cast<battle::io_t>(source()) : nullptr;
    }

    testsupport::data_folder folder;  // empty: everything comes from the archive
};

TEST_F(ProgramReactions, AThrownStoneFliesItsRangeAndLandsThere) {
    // The plain throw's range: five cells along the leader's facing.
    constexpr int32_t kRange = 5;
    // All five cells must be free, or something on the way could end the flight early.
    const int32_t dir = free_direction(kRange);
    ASSERT_GE(dir, 0);
    player->set_dir(dir);
    const battle::unit::rect_t at = player->cell_area();
    data::item_t stone(info::find_unitinf(kStone), 2);
    // Clears bits 0x08 and 0x10 together, then sets 0x10 alone, leaving the other flags as they
    // were: 0x1F becomes 0x17.
    stone.flags = (stone.flags & ~0x18u) | 0x10u;
    stone.count_or_owner = 2;
    // The stone replaces the whole bag, so it is the record at index 0 that the calls below name.
    data::items_mut().records = {stone};
    const std::shared_ptr<battle::io_t> io = camp_io();
    ASSERT_NE(io, nullptr);
    ASSERT_TRUE(io->can_throw_item(0, 0));
    EXPECT_EQ(io->throw_item(0, 0, 0), battle::io_t::handed_to_turn);
    std::optional<std::pair<int32_t, int32_t>> landed;
    for (const auto& entry : battle::lowers_of(*system).entries())
        if (const auto* item = dynamic_cast<const battle::unit::litem_t*>(entry.object.get()); item && item->item.id == kStone)
            landed = std::pair{item->x, item->z};
    ASSERT_TRUE(landed) << "the stone lies on the floor";
    // From a leader at (10, 10) facing direction 2, the expected cell is (15, 10).
    EXPECT_EQ(*landed, (std::pair{at.x0 + kRange * kSteps[dir][0], at.z0 + kRange * kSteps[dir][1]}));
}

TEST_F(ProgramReactions, TheImpStrikesBack) {
    const int32_t dir = free_direction();
    ASSERT_GE(dir, 0);
    const battle::unit::rect_t at = player->cell_area();
    const auto imp = enemy_at(kImp, at.x0 + kSteps[dir][0], at.z0 + kSteps[dir][1]);
    ASSERT_NE(imp, nullptr);
    player->set_dir(dir);
    // Triggers left from earlier would spoil the count of one below, which must come from this
    // blow alone.
    battle::queues_of(*system).pending_triggers.clear();
    battle::logic::use_t use(info::find_skillinf(kPlainAttack), 0, 0, {}, false);
    battle::logic::orders_t orders;
    (void)battle::logic::execute_command_fresh(orders, *player, use, nullptr, false);
    ASSERT_EQ(battle::queues_of(*system).pending_triggers.size(), 1u);
    EXPECT_EQ(battle::queues_of(*system).pending_triggers.front()->source.lock(), imp);
    EXPECT_EQ(battle::queues_of(*system).pending_triggers.front()->target.lock(), player);
}

TEST_F(ProgramReactions, TheBatDozesOffAloneAndWakesBesideTheLeader) {
    // The rooms below the hall, set up as the story sets up a floor, and
    // let go at the end as the story does.
    Interface::release_battle_showcase();
    // A failed ASSERT returns from the test at once, so the release sits in a destructor. Being
    // declared before the bat and the order list, it also runs after they are destroyed.
    struct release_t {
        ~release_t() { battle::release_battle(); }
    } release;
    ASSERT_NE(battle::init_floor(kRoomsBelow, false, 0, false), 0);
    ASSERT_TRUE(battle::initialize_battle(false, true));
    ASSERT_TRUE(battle::load_stratum(false));
    ASSERT_TRUE(battle::set_player_script(INT32_MIN, INT32_MIN, 4));
    // The fixture's pointers still name the hall's floor; free_cell and the steps below need those
    // of the new one.
    system = battle::running_system();
    ASSERT_NE(system, nullptr);
    player = battle::party_of(*system).current_player_unit();
    ASSERT_NE(player, nullptr);
    const stratum::implement_t* map =
        battle::floor_map_of(*system) ? battle::floor_map_of(*system)->map.get() : nullptr;
    ASSERT_NE(map, nullptr);
    const battle::unit::rect_t at = player->cell_area();
    const int32_t own_room = stratum::cell_room_index(map, {at.x0, at.z0}).room;
    const auto width = static_cast<int32_t>(map->width());
    // A room cell away from the leader's room and from every exit.
    std::optional<std::pair<int32_t, int32_t>> spot;
    for (int32_t z = 0; z < static_cast<int32_t>(map->height()) && !spot; ++z)
        for (int32_t x = 0; x < width && !spot; ++x) {
            const int32_t room = stratum::cell_room_index(map, {x, z}).room;
            // A negative index means the cell belongs to no room.
            if (room < 0 || room == own_room) continue;
            bool near_exit = false;
            // An exit is a single cell number, z * width + x: with a width of 40, exit 125 is x 5,
            // z 3. Cells touching an exit, diagonally too, are passed over.
            for (const int32_t exit : map->room_exits(static_cast<uint32_t>(room)))
                near_exit = near_exit || (std::abs(exit % width - x) <= 1 && std::abs(exit / width - z) <= 1);
            if (!near_exit && free_cell(x, z) && std::max(std::abs(x - at.x0), std::abs(z - at.z0)) > 3)
                spot = std::pair{x, z};
        }
    ASSERT_TRUE(spot) << "the rooms below have a second room";
    const auto bat = enemy_at(kDozer, spot->first, spot->second);
    ASSERT_NE(bat, nullptr);
    battle::act::order_list_t orders;
    // The hook returns true while the bat sleeps. This first call puts the condition on it, and
    // the second must find it still asleep.
    EXPECT_TRUE(battle::logic::turn_hooks().enemy_sleep_check(*bat, orders, nullptr));
    EXPECT_TRUE(bat->kind_has_id(battle::logic::kSleepCondition));
    EXPECT_TRUE(battle::logic::turn_hooks().enemy_sleep_check(*bat, orders, nullptr)) << "it sleeps on alone";

    // The leader beside it wakes it, and its turn end goes on.
    for (int32_t d = 0; d < 8; ++d)
        if (free_cell(spot->first + kSteps[d][0], spot->second + kSteps[d][1])) {
            player->move_to(spot->first + kSteps[d][0], spot->second + kSteps[d][1]);
            break;
        }
    EXPECT_FALSE(battle::logic::turn_hooks().enemy_sleep_check(*bat, orders, nullptr));
    EXPECT_FALSE(bat->kind_has_id(battle::logic::kSleepCondition));
}

TEST_F(ProgramReactions, TheBatSplitsIntoTwoSlimesWhenTheLeadersBlowLeavesItStanding) {
    const int32_t dir = free_direction();
    ASSERT_GE(dir, 0);
    const battle::unit::rect_t at = player->cell_area();
    const auto bat = enemy_at(kDozer, at.x0 + kSteps[dir][0], at.z0 + kSteps[dir][1]);
    ASSERT_NE(bat, nullptr);
    const auto bat_id = static_cast<int32_t>(bat->id());
    player->set_dir(dir);
    // The list is shared by the whole process, so units added earlier would be counted among the
    // slimes.
    battle::logic::added_units().clear();
    double before = 0.0;
    // One blow may not bring about the split, so up to 20 are struck, each against a bat healed to
    // full so that damage does not add up. The loop ends once the bat's id is gone from the floor,
    // which leaves `before` holding its hit points ahead of the last blow.
    for (int blow = 0; blow < 20 && battle::units_of(*system).count(bat_id) != 0; ++blow) {
        (void)bat->set_hp(bat->max_hp(), false);
        before = bat->hp();
        battle::logic::use_t use(info::find_skillinf(kPlainAttack), 0, 0, {}, false);
        battle::logic::orders_t orders;
        (void)battle::logic::execute_command_fresh(orders, *player, use, nullptr, false);
    }
    EXPECT_EQ(battle::units_of(*system).count(bat_id), 0u) << "the bat left the floor alive";
    std::vector<std::shared_ptr<battle::unit::unit_t>> slimes;
    for (const auto& weak : battle::logic::added_units())
        if (auto unit = weak.lock()) slimes.push_back(unit);
    ASSERT_EQ(slimes.size(), 2u);
    for (const auto& slime : slimes) {
        EXPECT_EQ(slime->info_id(), kSlime);
        EXPECT_GE(slime->hp(), 1.0);
        // The bound rounds a half up: 9 hit points before the blow allow 5 for each slime, and 10
        // also allow 5.
        EXPECT_LE(slime->hp(), std::floor((before + 1.0) * 0.5)) << "half the bat's hit points at most";
        EXPECT_EQ(battle::units_of(*system).count(static_cast<int32_t>(slime->id())), 1u);
    }
    battle::logic::added_units().clear();
}

TEST_F(ProgramReactions, TheStormCallerCallsTheRainAtHalfItsHitPoints) {
    const int32_t dir = free_direction();
    ASSERT_GE(dir, 0);
    const battle::unit::rect_t at = player->cell_area();
    const auto caller = enemy_at(kCaller, at.x0 + kSteps[dir][0], at.z0 + kSteps[dir][1]);
    ASSERT_NE(caller, nullptr);
    caller->set_type(caller->type() | 0x200);  // a reserve-side enemy
    (void)caller->set_hp(caller->max_hp() * 0.4, false);
    battle::act::order_list_t orders;
    // The hook is called directly, so no turn has to run; whatever the caller does in answer is
    // left in the order list.
    battle::logic::turn_hooks().enemy_rain_reaction(*caller, orders);
    // The message sits two levels down: only actions whose user is the caller are opened, and
    // their suborders are searched for a log line with the expected words.
    bool announced = false;
    for (const auto& order : orders)
        if (auto* act = dynamic_cast<battle::act::action_t*>(order.get()); act && act->user.unit_id == caller->id())
            for (const auto& so : act->suborders)
                if (const auto* line = dynamic_cast<const battle::act::show_log_t<3>*>(so.get()))
                    announced = announced || line->text.str().find("calls down the rain") != std::string::npos;
    EXPECT_TRUE(announced) << "message 280 announces the call";
}

}  // namespace reaction_demo_test
