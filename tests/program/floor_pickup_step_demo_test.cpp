// The pick-up of the leader's move on the demo floor, in the program's
// composition: the step itself asks the dungeon's item interface what lies
// on the cell the leader stepped onto. An item goes into the bag within the
// step (before any frame of the after-step work), with its pop among the
// step's orders, and the world takes its turn; a floor object that is not an
// item (the stairs) stops the step before the world's turn and nothing is
// taken.
#include "battle/floor/floor_setup.h"
#include "battle/floor/lower.h"
#include "battle/floor/lower_index.h"
#include "battle/floor/player_unit.h"
#include "battle/main/battle_main.h"
#include "battle/orders/act_orders.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_items.h"
#include "battle/system/system_run.h"
#include "battle/system/system_turn.h"
#include "data/item_list.h"
#include "data/sections.h"
#include "demo_floor_fixture.h"
#include "support/data_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace floor_pickup_step_demo_test {

using namespace dunvel;

constexpr int32_t kSalve = 0x2000304, kStairs = 0x1000A01;
constexpr int32_t kSteps[8][2] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}};

class ProgramFloorPickupStep : public programtest::running_floor_fixture {
protected:
    void SetUp() override {
        running_floor_fixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        main = dynamic_cast<battle::main_t*>(battle::driver_of(*system).lock().get());
        ASSERT_NE(main, nullptr);
        data::items_mut().records.clear();
        dir = free_direction();
        ASSERT_GE(dir, 0);
        const battle::unit::rect_t at = player->cell_area();
        target = {at.x0 + kSteps[dir][0], at.z0 + kSteps[dir][1]};
    }
    // A direction whose neighbour cell of the leader is free of units and objects.
    int32_t free_direction() {
        const battle::unit::rect_t at = player->cell_area();
        for (int32_t d = 0; d < 8; ++d) {
            const int32_t x = at.x0 + kSteps[d][0], z = at.z0 + kSteps[d][1];
            if (free_cell(*system, x, z) &&
                !battle::lowers_of(*system).any_in_rect2(battle::unit::cell_square(x, z, 1)))
                return d;
        }
        return -1;
    }
    bool on_floor(uint32_t id) const {
        return std::any_of(battle::lowers_of(*system).entries().begin(), battle::lowers_of(*system).entries().end(),
                           [id](const auto& entry) { return entry.object && entry.object->id() == id; });
    }
    static int32_t count_of(int32_t id) {
        int32_t n = 0;
        for (const data::item_t& r : data::items().value.records)
            if (r.id == id) n += r.count_or_owner;
        return n;
    }
    // The leader's move onto the target cell, as the main object runs it.
    battle::act::order_list_t step() {
        battle::act::order_list_t orders;
        main->run_command(orders, *player, false, nullptr, dir);
        return orders;
    }

    testsupport::data_folder folder;  // empty: everything comes from the archive
    battle::main_t* main = nullptr;
    int32_t dir = -1;
    horizontal_t<int> target{};
};

TEST_F(ProgramFloorPickupStep, AnItemIsTakenWithinTheStepAndTheWorldMovesOn) {
    data::item_t salve(info::find_unitinf(kSalve), 2);
    salve.count_or_owner = 1;
    const auto spawned = battle::items_of(*system).add_floor_item(salve.info, target, 1, salve, {});
    ASSERT_NE(spawned.item, nullptr);
    const uint32_t enemy_turn = battle::turn_of(*system).enemy;

    const battle::act::order_list_t orders = step();
    ASSERT_EQ(player->cell_area().x0, target.x);
    ASSERT_EQ(player->cell_area().z0, target.y);
    EXPECT_EQ(count_of(kSalve), 1) << "in the bag as soon as the step ran";
    EXPECT_FALSE(on_floor(spawned.item->id()));
    EXPECT_TRUE(std::any_of(orders.begin(), orders.end(),
                            [](const auto& o) { return dynamic_cast<const battle::act::pop_item_t*>(o.get()) != nullptr; }))
        << "the step shows the item popping";
    EXPECT_EQ(battle::turn_of(*system).enemy, enemy_turn + 1);
}

TEST_F(ProgramFloorPickupStep, TheStairsStopTheStepBeforeTheWorldsTurn) {
    const auto stairs =
        battle::played_floor_of(*system).add_lower_object(info::find_unitinf(kStairs), target, 0, 1, nullptr, 0).object;
    ASSERT_NE(stairs, nullptr);
    const uint32_t enemy_turn = battle::turn_of(*system).enemy, player_turn = battle::turn_of(*system).player;

    (void)step();
    ASSERT_EQ(player->cell_area().x0, target.x);
    EXPECT_EQ(battle::turn_of(*system).player, player_turn + 1);
    EXPECT_EQ(battle::turn_of(*system).enemy, enemy_turn) << "the world waits while the stairs act";
    EXPECT_TRUE(on_floor(stairs->id()));
    EXPECT_TRUE(data::items().value.records.empty());
}

}  // namespace floor_pickup_step_demo_test
