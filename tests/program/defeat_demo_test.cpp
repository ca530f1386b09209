// The defeat of a demo slime on the demo floor, in the program's
// composition: a slime carrying gold and a stone falls to the leader's
// blow, and its defeat shows the experience the leader gains, the gold it
// gives back and the stone it drops, which then lies on the floor.
#include "battle/exec/command_entry.h"
#include "battle/exec/rule_executor.h"
#include "battle/floor/enemy_unit.h"
#include "battle/floor/floor_setup.h"
#include "battle/floor/lower.h"
#include "battle/floor/lower_index.h"
#include "battle/floor/player_unit.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_turn.h"
#include "battle/system/system_units.h"
#include "battle/orders/act_records.h"
#include "battle/orders/act_suborders.h"
#include "data/sections.h"
#include "demo_floor_fixture.h"
#include "support/data_folder.h"
#include "support/golden_trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace defeat_demo_test {

using namespace dunvel;

constexpr int32_t kSlime = 100, kStone = 0x2000329, kPlainAttack = 0x22000001;

class ProgramDefeat : public programtest::demo_floor_fixture {
protected:
    testsupport::data_folder folder;  // empty: everything comes from the archive
};

TEST_F(ProgramDefeat, ASlimeFallsWithItsGoldAndStone) {
    Interface::advance_battle_showcase(1.0 / 60.0);
    battle::system_t* system = battle::running_system();
    ASSERT_NE(system, nullptr);
    const std::shared_ptr<battle::unit::player_unit_t> player = battle::party_of(*system).current_player_unit();
    ASSERT_NE(player, nullptr);
    const battle::unit::rect_t at = player->cell_area();
    const auto added = battle::spawner_of(*system).add_enemy(info::find_unitinf(kSlime), {at.x0 + 1, at.z0}, 6, 0, 1,
                                                             false, false, true, {}, false, 0);
    auto slime = std::dynamic_pointer_cast<battle::unit::enemy_unit_t>(added.unit);
    ASSERT_NE(slime, nullptr);
    (void)slime->set_hp(1.0, false);
    slime->record_mut().amount = 30;
    slime->record_mut().has_amount = 1;
    slime->record_mut().carried.push_back(data::item_t(info::find_unitinf(kStone), 0));
    player->set_dir(2);
    data::set_ivalue(3, 100);
    const int32_t exp = data::player_record().value.exp;

    battle::queues_of(*system).pending_triggers.clear();
    battle::logic::use_t use(info::find_skillinf(kPlainAttack), 0, 0, {}, false);
    battle::logic::orders_t orders;
    (void)battle::logic::execute_command_fresh(orders, *player, use, nullptr, false);

    EXPECT_FALSE(battle::units_of(*system).count(static_cast<int32_t>(slime->id()))) << "the slime fell";
    EXPECT_GT(data::player_record().value.exp, exp) << "the leader gained experience";
    EXPECT_EQ(data::ivalue(3), 130) << "the slime's gold came back";
    bool stone = false;
    for (const auto& entry : battle::lowers_of(*system).entries())
        if (const auto* item = dynamic_cast<const battle::unit::litem_t*>(entry.object.get()); item && item->item.id == kStone)
            stone = std::max(std::abs(item->x - (at.x0 + 1)), std::abs(item->z - at.z0)) <= 2;
    EXPECT_TRUE(stone) << "the stone lies beside where the slime fell";

    // What the action shows of it: the experience and gold lines, and the
    // stone's discard once its actor has settled.
    std::vector<std::string> lines;
    int discards = 0;
    std::string trace;  // every log line of the action in order, and where the stone's discard falls
    for (const auto& act : orders)
        for (const auto& so : act->suborders) {
            if (auto* log = dynamic_cast<battle::act::show_log_t<8>*>(so.get())) {
                lines.push_back(log->text.str());
                trace += "log " + log->text.str() + "\n";
            }
            if (dynamic_cast<battle::act::discard_object_t<7>*>(so.get())) {
                ++discards;
                trace += "discard\n";
            }
        }
    testing_support::expect_golden_trace(trace, "defeat_demo_slime.txt");
    const auto has = [&lines](const char* part) {
        return std::any_of(lines.begin(), lines.end(), [part](const std::string& l) { return l.find(part) != std::string::npos; });
    };
    EXPECT_TRUE(has("experience")) << "an experience line";
    EXPECT_TRUE(has("30")) << "the gold line names the amount";
    EXPECT_GE(discards, 1) << "the stone's discard";
}

}  // namespace defeat_demo_test
