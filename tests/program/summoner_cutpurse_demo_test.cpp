// The demo's summoner (121) and cutpurse (122), enemies of the rooms below
// the hall, in the program's composition: the summoner's call brings two
// slimes onto the floor round the leader, the cutpurse lifts the salve from
// the bag and carries it, and the leader's blows that fell it get the salve
// back onto the floor.
#include "battle/exec/command_entry.h"
#include "battle/exec/rule_executor.h"
#include "battle/floor/enemy_unit.h"
#include "battle/floor/floor_setup.h"
#include "battle/floor/lower.h"
#include "battle/floor/lower_index.h"
#include "battle/floor/placement.h"
#include "battle/floor/player_unit.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_units.h"
#include "battle/main/battle_main.h"
#include "data/item.h"
#include "data/item_list.h"
#include "data/sections.h"
#include "data/unit_table.h"
#include "demo_floor_fixture.h"
#include "interface/battle_showcase.h"
#include "support/data_folder.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <utility>

namespace summoner_cutpurse_demo_test {

using namespace dunvel;

constexpr int32_t kSummoner = 121, kCutpurse = 122, kSlime = 100, kSalve = 0x2000304;
constexpr int32_t kCall = 0x22000141, kPilfer = 0x22000137, kPlainAttack = 0x22000001;
constexpr int32_t kSteps[8][2] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}};

class ProgramSummonerCutpurse : public programtest::running_floor_fixture {
protected:
    bool free_cell(int32_t x, int32_t z) {
        if (!battle::logic::can_place(system, {x, z}, 0, 1, 1, false)) return false;
        for (const auto& [id, u] : battle::units_of(*system))
            if (u && u->cell_area().x0 == x && u->cell_area().z0 == z) return false;
        return true;
    }
    // An enemy of the kind on a free cell beside the leader, the leader facing it.
    std::shared_ptr<battle::unit::unit_t> beside_leader(int32_t kind) {
        const battle::unit::rect_t at = player->cell_area();
        for (int32_t d = 0; d < 8; ++d) {
            const int32_t x = at.x0 + kSteps[d][0], z = at.z0 + kSteps[d][1];
            if (!free_cell(x, z)) continue;
            player->set_dir(d);
            return battle::spawner_of(*system)
                .add_enemy(info::find_unitinf(kind), {x, z}, (d + 4) % 8, 0, 1, false, false, true, {}, false, 0)
                .unit;
        }
        return nullptr;
    }
    // The enemy's skill run through the executor at the leader, as its turn runs it.
    int32_t use_on_leader(battle::unit::unit_t& user, int32_t skill) {
        battle::logic::use_t use(info::find_skillinf(skill), 0, 0, {}, false);
        battle::logic::orders_t orders;
        battle::logic::act_ptr act;
        const uint8_t mode = 3;
        const std::shared_ptr<battle::unit::unit_t> target = player;
        return battle::logic::execute_actions(orders, act, user, false, use, nullptr, 1, 0, nullptr, &mode, nullptr,
                                              &target, nullptr, 0, 0);
    }
    int count_of(int32_t kind) const {
        int n = 0;
        for (const auto& [id, u] : battle::units_of(*system)) n += u && u->alive() && u->info_id() == kind ? 1 : 0;
        return n;
    }
    bool salve_on_floor() const {
        for (const auto& entry : battle::lowers_of(*system).entries())
            if (const auto* item = dynamic_cast<const battle::unit::litem_t*>(entry.object.get());
                item && item->item.id == kSalve)
                return true;
        return false;
    }

    testsupport::data_folder folder;  // empty: everything comes from the archive
};

TEST_F(ProgramSummonerCutpurse, TheSummonerCallsTwoSlimesRoundTheLeader) {
    ASSERT_EQ(info::find_skillinf(kCall).action_kind(), 41);
    const auto summoner = beside_leader(kSummoner);
    ASSERT_NE(summoner, nullptr);
    const int slimes = count_of(kSlime);
    EXPECT_NE(use_on_leader(*summoner, kCall), 0);
    EXPECT_EQ(count_of(kSlime), slimes + 2);
    const battle::unit::rect_t at = player->cell_area();
    for (const auto& [id, u] : battle::units_of(*system))
        if (u && u->info_id() == kSlime) {
            EXPECT_LE(std::abs(u->cell_area().x0 - at.x0), 4) << "near the leader";
            EXPECT_LE(std::abs(u->cell_area().z0 - at.z0), 4);
        }
}

// Every enemy kind of the demo and every valet is a unit kind (type 1), so
// the floor places it as a unit: never on a cell another unit stands on,
// wherever it comes from (the floor's own enemies, a summon, a bomb, a
// valet's entry, the script's warden).
TEST_F(ProgramSummonerCutpurse, EveryEnemyAndValetKindIsPlacedAsAUnit) {
    const struct {
        int32_t id;
        const char* name;
    } kinds[] = {{100, "slime"},        {101, "hall guardian"}, {102, "fixed-hit-point enemy"},
                 {103, "stone imp"},    {104, "pickpocket"},    {116, "bomber"},
                 {119, "counter imp"},  {120, "trapper"},       {121, "summoner"},
                 {122, "cutpurse"},     {216, "bomb"},          {219, "dozing bat"},
                 {319, "storm caller"}, {50, "valet 50"},       {51, "valet 51, the warden's kind"},
                 {52, "moss sprite"}};
    const battle::unit::rect_t at = player->cell_area();
    for (const auto& k : kinds) {
        const info::unitinf_t record = info::find_unitinf(k.id);
        ASSERT_TRUE(record) << k.name;
        EXPECT_EQ(record.type(), 1) << k.name;
        EXPECT_FALSE(battle::logic::can_place(system, {at.x0, at.z0}, k.id, 1, record.type(), false))
            << k.name << " may be put on the leader's cell";
    }
}

// The summoner's call round a leader hemmed in by enemies: the slimes come
// onto free cells only.
TEST_F(ProgramSummonerCutpurse, TheSummonedSlimesNeverLandOnAUnit) {
    const auto summoner = beside_leader(kSummoner);
    ASSERT_NE(summoner, nullptr);
    const battle::unit::rect_t at = player->cell_area();
    for (int32_t dz = -2; dz <= 2; ++dz)
        for (int32_t dx = -2; dx <= 2; ++dx)
            if ((dx + dz) % 2 == 0 && free_cell(at.x0 + dx, at.z0 + dz))
                (void)battle::spawner_of(*system).add_enemy(info::find_unitinf(104), {at.x0 + dx, at.z0 + dz}, 0, 0, 1,
                                                            false, false, true, {}, false, 0);
    const int slimes = count_of(kSlime);
    (void)use_on_leader(*summoner, kCall);
    EXPECT_GT(count_of(kSlime), slimes) << "no slime came";
    std::map<std::pair<int32_t, int32_t>, int32_t> taken;
    for (const auto& [id, u] : battle::units_of(*system)) {
        if (!u || !u->alive()) continue;
        const battle::unit::rect_t a = u->cell_area();
        for (int32_t z = a.z0; z < a.z1; ++z)
            for (int32_t x = a.x0; x < a.x1; ++x) {
                const auto [other, fresh] = taken.emplace(std::pair{x, z}, u->info_id());
                EXPECT_TRUE(fresh) << "a unit of kind " << u->info_id() << " stands on one of kind "
                                   << other->second << " at " << x << ", " << z;
            }
    }
}

TEST_F(ProgramSummonerCutpurse, TheCutpurseTakesTheSalveAndItsFallGivesItBack) {
    ASSERT_EQ(info::find_skillinf(kPilfer).action_kind(), 37);
    data::item_t salve(info::find_unitinf(kSalve), 2);
    data::items_mut().records = {salve};
    const auto cutpurse = std::dynamic_pointer_cast<battle::unit::enemy_unit_t>(beside_leader(kCutpurse));
    ASSERT_NE(cutpurse, nullptr);
    EXPECT_NE(use_on_leader(*cutpurse, kPilfer), 0);
    EXPECT_TRUE(data::items().value.records.empty()) << "the bag's only item is gone";
    EXPECT_TRUE(cutpurse->any_carried_item([](const data::item_t& i) { return i.id == kSalve; }));

    // The leader's blows fell it; the salve drops where it stood.
    (void)cutpurse->set_hp(1.0, false);
    for (int i = 0; i < 20 && cutpurse->alive(); ++i) {
        battle::logic::use_t use(info::find_skillinf(kPlainAttack), 0, 0, {}, false);
        battle::logic::orders_t orders;
        (void)battle::logic::execute_command_fresh(orders, *player, use, nullptr, false);
    }
    ASSERT_FALSE(cutpurse->alive());
    EXPECT_TRUE(salve_on_floor());
}

}  // namespace summoner_cutpurse_demo_test
