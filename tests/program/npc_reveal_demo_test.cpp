// Revealing an NPC on the demo's first floor, through the visibility steps
// the program registers: a grabber brought back into view shows its hug
// again, as the hug condition it and its held unit carry.
#include "demo_floor_fixture.h"

#include "battle/events/outcome_orders.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/stratum_geometry.h"
#include "battle/system/system_units.h"
#include "battle/orders/act_orders.h"
#include "battle/floor/unit_hug.h"
#include "data/passives.h"
#include "support/data_folder.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace npc_reveal_demo_test {

using namespace dunvel;

constexpr int32_t kSlime = 100;

class NpcRevealDemo : public programtest::running_floor_fixture {
protected:
    testsupport::data_folder folder;  // empty: everything comes from the archive
};

TEST_F(NpcRevealDemo, ARevealedGrabberShowsItsHugAgain) {
    // Two of the demo's slimes beside the traveller.
    std::vector<std::shared_ptr<battle::unit::unit_t>> enemies;
    const battle::unit::rect_t at = player->cell_area();
    for (int32_t d = 0; d < 8 && enemies.size() < 2; ++d) {
        const horizontal_t<int> s = stratum::dir_offset(d);
        if (!free_cell(*system, at.x0 + s.x, at.z0 + s.y)) continue;
        auto slime = battle::spawner_of(*system)
                         .add_enemy(info::find_unitinf(kSlime), {at.x0 + s.x, at.z0 + s.y}, (d + 4) % 8, 0, 30, false,
                                    false, true, {}, false, 0)
                         .unit;
        if (slime) enemies.push_back(slime);
    }
    ASSERT_EQ(enemies.size(), 2u);
    battle::unit::unit_t& grabber = *enemies[0];
    battle::unit::unit_t& held = *enemies[1];

    // Without a hug, a revealed NPC brings no mark with it.
    battle::act::order_list_t alone;
    battle::logic::reveal_npc(alone, grabber);
    for (const auto& o : alone) EXPECT_EQ(dynamic_cast<const battle::act::marker_t*>(o.get()), nullptr);

    const auto hug = battle::unit::make_hug(held, grabber);
    ASSERT_NE(hug, nullptr);
    for (battle::unit::unit_t* u : {&grabber, &held})
        data::insert_condition(*u->condition_passives_mut(), data::make_held_condition(0x24000007, 1, 5.0));

    battle::act::order_list_t hugging;
    battle::logic::reveal_npc(hugging, grabber);
    std::set<uint32_t> marked;
    for (const auto& o : hugging)
        if (const auto* m = dynamic_cast<const battle::act::marker_t*>(o.get())) marked.insert(m->units.begin(), m->units.end());
    EXPECT_TRUE(marked.contains(held.id())) << "the held unit is marked when its grabber comes back into view";
}

}  // namespace npc_reveal_demo_test
