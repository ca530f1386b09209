// The demo's trapper on the demo floor, in the program's composition: its
// ring of plates goes down beside it, hidden, through the action executor;
// a detection lights the plates, which is what the radar shows them by; its
// motion leaves the web of a set trap under it on the battle screen; its
// leech bite heals it by half the damage it deals.
#include "battle/exec/command_entry.h"
#include "battle/exec/npc_helpers.h"
#include "battle/exec/rule_executor.h"
#include "battle/floor/floor_setup.h"
#include "battle/floor/lower.h"
#include "battle/floor/lower_index.h"
#include "battle/floor/player_unit.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_presentation.h"
#include "battle/system/system_units.h"
#include "battle/orders/act_runner.h"
#include "battle/orders/act_suborders.h"
#include "battle/rules/floor_search_rules.h"
#include "data/skill_tables.h"
#include "data/unit_table.h"
#include "demo_floor_fixture.h"
#include "effect/effect.h"
#include "effect/skills/set_trap.h"
#include "interface/battle_showcase.h"
#include "support/data_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace trap_ring_demo_test {

using namespace dunvel;

constexpr int32_t kTrapper = 120, kRing = 0x22000119, kLeech = 0x22000120, kPlate = 0x1000A28;

class ProgramTrapRing : public programtest::demo_floor_fixture {
protected:
    static int32_t use_skill(battle::unit::unit_t& user, int32_t skill,
                             const std::shared_ptr<battle::unit::unit_t>& target, battle::logic::act_ptr& act) {
        battle::logic::use_t use(info::find_skillinf(skill), 0, 0, {}, false);
        battle::logic::orders_t orders;
        const uint8_t mode = 3;
        return battle::logic::execute_actions(orders, act, user, false, use, nullptr, 1, 0, nullptr, &mode, nullptr,
                                              &target, nullptr, 0, 0);
    }
    static int webs() {
        int n = 0;
        for (CEffect* e : GetEffectTable().entries) n += dynamic_cast<efEffect::CSetTrap*>(e) != nullptr;
        return n;
    }
    static std::vector<std::shared_ptr<battle::unit::ltrap_t>> plates(battle::system_t& system) {
        std::vector<std::shared_ptr<battle::unit::ltrap_t>> out;
        battle::lowers_of(system).refresh();
        for (const auto& e : battle::lowers_of(system).entries())
            if (auto t = std::dynamic_pointer_cast<battle::unit::ltrap_t>(e.object); t && t->info_id() == kPlate)
                out.push_back(t);
        return out;
    }
    testsupport::data_folder folder;  // empty: everything comes from the archive
};

TEST_F(ProgramTrapRing, TheTrapperRingsItselfWithHiddenPlatesThatADetectionLights) {
    Interface::advance_battle_showcase(1.0 / 60.0);
    battle::system_t* system = battle::running_system();
    ASSERT_NE(system, nullptr);
    const std::shared_ptr<battle::unit::unit_t> player = battle::party_of(*system).current_player_unit();
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(info::find_skillinf(kRing).action_kind(), 59);

    const battle::unit::rect_t at = player->cell_area();
    const auto trapper =
        battle::spawner_of(*system)
            .add_enemy(info::find_unitinf(kTrapper), {at.x0 + 1, at.z0}, 6, 0, 1, false, false, true, {}, false, 0)
            .unit;
    ASSERT_NE(trapper, nullptr);
    ASSERT_TRUE(battle::logic::is_npc(*trapper));
    const size_t before = plates(*system).size();

    battle::logic::act_ptr act;
    EXPECT_NE(use_skill(*trapper, kRing, player, act), 0);
    const auto laid = plates(*system);
    ASSERT_GT(laid.size(), before);
    EXPECT_LE(laid.size(), before + 2);
    const battle::unit::rect_t home = trapper->cell_area();
    size_t beside = 0;
    for (const auto& plate : laid) {
        const battle::unit::rect_t p = plate->area();
        if (std::max(std::abs(p.x0 - home.x0), std::abs(p.z0 - home.z0)) == 1) {
            ++beside;
            EXPECT_TRUE(plate->extended) << "the plate starts hidden";
        }
    }
    EXPECT_EQ(beside, laid.size() - before);
    ASSERT_NE(act, nullptr);
    EXPECT_TRUE(std::any_of(act->suborders.begin(), act->suborders.end(), [](const auto& so) {
        return dynamic_cast<const battle::act::discard_object_t<4>*>(so.get()) != nullptr;
    }));

    // Its motion shows the web of a set trap, which stays on the floor.
    const int webs_before = webs();
    ASSERT_NE(battle::presentation_of(*system).screen, nullptr);
    battle::act::play_orders(*battle::presentation_of(*system).screen, {act});
    // The showcase's own HUD requests run first in the lane the motion waits in.
    for (int i = 0; i < 720 && webs() == webs_before; ++i) Interface::advance_battle_showcase(1.0 / 60.0);
    EXPECT_EQ(webs(), webs_before + 1);
    for (int i = 0; i < 120; ++i) Interface::advance_battle_showcase(1.0 / 60.0);
    EXPECT_EQ(webs(), webs_before + 1) << "the web never ends by itself";

    // A detection of traps lights every hidden plate for the radar.
    std::array<uint8_t, info::skillinf_t::size> detect{};
    const int32_t kind = 16, flags = 0x08, turns = 3, range = INT32_MIN;
    std::memcpy(detect.data() + 28, &kind, 4);
    std::memcpy(detect.data() + 32, &flags, 4);
    std::memcpy(detect.data() + 36, &turns, 4);
    std::memcpy(detect.data() + 40, &range, 4);
    battle::act::action_t record(system);
    battle::logic::actor_state_t actor(player);
    battle::logic::use_t use(info::skillinf_t{}, 0, 0, {}, false);
    battle::logic::shared_ids_t ids;
    battle::logic::detector_t detector(&record, &actor, &ids, &use, info::skillinf_t(detect.data()), {});
    battle::logic::exec_locals_t locals;
    EXPECT_TRUE(detector.before_compute(locals));
    for (const auto& plate : plates(*system)) EXPECT_FALSE(plate->extended);
    EXPECT_GE(std::count_if(record.suborders.begin(), record.suborders.end(),
                            [](const auto& so) { return dynamic_cast<const battle::act::ignite_actor_t*>(so.get()); }),
              static_cast<long>(laid.size() - before));

    // The leech bite heals the trapper by half the damage it deals.
    (void)trapper->set_hp(1.0, false);
    for (int tries = 0; tries < 20 && trapper->hp() <= 1.0; ++tries) {
        battle::logic::act_ptr bite;
        (void)use_skill(*trapper, kLeech, player, bite);
        if (player->hp() < 1.0) (void)player->set_hp(player->max_hp(), false);
    }
    EXPECT_GT(trapper->hp(), 1.0);
}

}  // namespace trap_ring_demo_test
