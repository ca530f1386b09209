// A conditional passive set on the demo's first floor, through the program's
// own turns: a slime holding a row of kind 87 that adds its attack to its
// controller's id set (the row asks that the slime hold no id 11, which it
// never does) hits the traveller once and then passes the attack over,
// while a plain slime beside the traveller keeps hitting every turn. The
// demo's passive table with the one row, written beside the archive; the
// slime takes the row as a held condition of its own source.
#include "demo_tables.h"
#include "demo_floor_fixture.h"

#include "battle/floor/player_unit.h"
#include "battle/floor/stratum_geometry.h"
#include "battle/system/system_presentation.h"
#include "battle/system/system_run.h"
#include "battle/system/system_units.h"
#include "battle/system/battle_screen.h"
#include "battle/orders/act_orders.h"
#include "klib/fld_writer.h"
#include "support/data_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace conditional_passives_demo_test {

using programtest::demo_table;
using programtest::table_file;

using namespace dunvel;

constexpr int32_t kSlime = 100;
constexpr int32_t kSlimeAttack = 0x22000004;
// The source of the test's row: no unit, item or condition of the demo uses it.
constexpr int32_t kSetSource = 0x24000f87;

class ConditionalPassivesDemo : public programtest::running_floor_fixture {
protected:
    void SetUp() override {
        running_floor_fixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Kind 87: while the holder holds no id 11 (flag E clear), the slime's
        // attack joins the added set (the exclude flag clear).
        folder.write("btPassive", table_file(demo_table("btPassive") + "\n" + std::to_string(kSetSource) +
                                             " 0 0 87 11 " + std::to_string(kSlimeAttack) + " 0 0 0 0 0\n"));
        info::passive_inf_table().request_reload();
        main = std::dynamic_pointer_cast<battle::main_t>(battle::driver_of(*system).lock());
        ASSERT_NE(main, nullptr);
        settle();
    }
    void TearDown() override {
        folder.remove("btPassive");
        info::passive_inf_table().request_reload();
        running_floor_fixture::TearDown();
    }

    void settle() {
        for (int frame = 0; frame < 900 && (frame < 30 || !battle::presentation_of(*system).screen->main_driver_idle());
             ++frame)
            Interface::advance_battle_showcase(1.0 / 60.0);
    }
    void clear_enemies() {
        std::vector<int32_t> gone;
        for (const auto& [id, unit] : battle::units_of(*system))
            if (unit->enemy_byte() != 0) gone.push_back(id);
        for (const int32_t id : gone) (void)battle::units_of(*system).erase(id);
    }
    // A direction whose next cell from the traveller is free.
    std::optional<int32_t> open_direction() {
        const battle::unit::rect_t at = player->cell_area();
        for (int32_t d = 0; d < 8; d += 2) {
            const horizontal_t<int> s = stratum::dir_offset(d);
            if (free_cell(*system, at.x0 + s.x, at.z0 + s.y)) return d;
        }
        return std::nullopt;
    }
    // The turns of four in which a slime beside the traveller hit it; the
    // slime is put back beside it, facing it, before each turn.
    std::vector<bool> hits_by_turn(bool holding_the_set) {
        clear_enemies();
        const std::optional<int32_t> facing = open_direction();
        EXPECT_TRUE(facing.has_value());
        if (!facing) return {};
        const battle::unit::rect_t at = player->cell_area();
        const horizontal_t<int> s = stratum::dir_offset(*facing);
        const auto slime = battle::spawner_of(*system)
                               .add_enemy(info::find_unitinf(kSlime), {at.x0 + s.x, at.z0 + s.y}, (*facing + 4) % 8, 1,
                                          static_cast<int32_t>(0x80000000u), false, false, true, {}, false, 0)
                               .unit;
        EXPECT_NE(slime, nullptr);
        if (!slime) return {};
        if (holding_the_set) {
            (void)slime->table_passive_query(static_cast<uint32_t>(kSetSource), 1000.0);
            EXPECT_TRUE(slime->has_passive(info::passive{87})) << "the row read from the written table";
        }
        std::vector<bool> hits;
        for (int turn = 0; turn < 4; ++turn) {
            std::vector<int32_t> others;
            for (const auto& [id, unit] : battle::units_of(*system))
                if (unit->enemy_byte() != 0 && unit != slime) others.push_back(id);
            for (const int32_t id : others) (void)battle::units_of(*system).erase(id);
            slime->move_to(at.x0 + s.x, at.z0 + s.y);
            slime->set_dir((*facing + 4) % 8);
            (void)slime->set_hp(slime->max_hp(), false);
            (void)player->set_hp(player->max_hp(), false);
            const double before = player->hp();
            advance_info info;
            info.accept_input = 1;
            battle::act::order_list_t orders;
            main->run_stay_command(orders, *player, false, &info, -1);
            settle();
            hits.push_back(player->hp() < before);
        }
        clear_enemies();
        return hits;
    }

    testsupport::data_folder folder;
    std::shared_ptr<battle::main_t> main;
};

TEST_F(ConditionalPassivesDemo, TheAddedAttackLeavesTheSlimesChoiceOnceItHasActed) {
    const std::vector<bool> plain = hits_by_turn(false);
    const std::vector<bool> holding = hits_by_turn(true);
    ASSERT_EQ(plain.size(), 4u);
    ASSERT_EQ(holding.size(), 4u);
    int plain_later = 0, holding_later = 0;
    for (size_t turn = 1; turn < 4; ++turn) {
        plain_later += plain[turn] ? 1 : 0;
        holding_later += holding[turn] ? 1 : 0;
    }
    EXPECT_GE(plain_later, 2) << "a plain slime keeps hitting from the next cell";
    EXPECT_TRUE(holding[0]) << "before it has acted, the attack is still the slime's to choose";
    EXPECT_EQ(holding_later, 0) << "once it has acted, its controller holds the added attack and passes it over";
}

}  // namespace conditional_passives_demo_test
