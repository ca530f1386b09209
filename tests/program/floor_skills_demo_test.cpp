// The party's skills, throws and the enemies' reach on the demo floor, as a
// player meets them: each skill key's skill used on a slime in front of the
// traveller shows its line in the battle log and does what it says (the
// attacks hurt, Shove moves the slime away, Dash carries the traveller);
// an item thrown from the belongings leaves them, flies and hits the slime
// or lies on the floor; and each enemy kind of the floors hits from the
// next cell and not from farther away.
#include "battle/floor/floor_setup.h"
#include "battle/floor/lower.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/stratum_geometry.h"
#include "battle/floor/stratum_map.h"
#include "battle/main/battle_main.h"
#include "battle/main/dungeon_io.h"
#include "battle/orders/act_records.h"
#include "battle/system/system_presentation.h"
#include "battle/system/system_run.h"
#include "battle/system/system_units.h"
#include "data/item_list.h"
#include "data/sections.h"
#include "demo_floor_fixture.h"
#include "interface/battle_showcase.h"
#include "interface/hud/cockpit.h"
#include "interface/implement.h"
#include "interface/screen.h"
#include "support/data_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace floor_skills_demo_test {

using namespace dunvel;

constexpr int32_t kSlime = 100;
// Twin Slash's own record: the skill costs 3 MP.
constexpr int32_t kTwinSlashRecord = 0x22000002, kTwinSlashMp = 3;

class ProgramFloorSkills : public programtest::running_floor_fixture {
protected:
    void SetUp() override {
        running_floor_fixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        main = std::dynamic_pointer_cast<battle::main_t>(battle::driver_of(*system).lock());
        ASSERT_NE(main, nullptr);
        settle();
    }

    // Plays the screen until its lanes are idle again.
    void settle() {
        for (int frame = 0; frame < 900 && (frame < 30 || !battle::presentation_of(*system).screen->main_driver_idle());
             ++frame)
            Interface::advance_battle_showcase(1.0 / 60.0);
    }
    std::string log_text() const {
        auto* screen = dynamic_cast<Interface::screen_t*>(battle::presentation_of(*system).screen.get());
        auto* hud = screen ? screen->facade().implement_raw->cockpit_raw : nullptr;
        std::ostringstream out;
        if (hud) hud->compose_log_text(out);
        return out.str();
    }
    // Every enemy leaves the floor, so that only the test's slime acts.
    void clear_enemies() {
        std::vector<std::shared_ptr<battle::unit::unit_t>> gone;
        for (const auto& [id, unit] : battle::units_of(*system))
            if (unit->enemy_byte() != 0) gone.push_back(unit);
        for (const auto& unit : gone) (void)battle::units_of(*system).erase(static_cast<int32_t>(unit->id()));
    }
    // A direction whose next `depth` cells ahead of the player are free.
    std::optional<int32_t> open_direction(int32_t depth) {
        const battle::unit::rect_t at = player->cell_area();
        for (int32_t d = 0; d < 8; d += 2) {
            const horizontal_t<int> s = stratum::dir_offset(d);
            bool open = true;
            for (int32_t k = 1; k <= depth && open; ++k) open = free_cell(*system, at.x0 + k * s.x, at.z0 + k * s.y);
            if (open) return d;
        }
        return std::nullopt;
    }
    std::shared_ptr<battle::unit::unit_t> slime_at(int32_t facing, int32_t distance) {
        const battle::unit::rect_t at = player->cell_area();
        const horizontal_t<int> s = stratum::dir_offset(facing);
        auto slime = battle::spawner_of(*system)
                         .add_enemy(info::find_unitinf(kSlime), {at.x0 + distance * s.x, at.z0 + distance * s.y},
                                    (facing + 4) % 8, 0, 30, false, false, true, {}, false, 0)
                         .unit;
        if (slime) (void)slime->set_hp(slime->max_hp(), false);
        return slime;
    }

    testsupport::data_folder folder;  // empty: everything comes from the archive
    std::shared_ptr<battle::main_t> main;
};

// Each skill key's skill on a slime in front of the traveller: its line in
// the log, and what it does to the slime (or the traveller).
TEST_F(ProgramFloorSkills, EachSkillKeyActsOnTheSlimeInFront) {
    clear_enemies();
    const std::optional<int32_t> facing = open_direction(5);
    ASSERT_TRUE(facing.has_value()) << "four open cells ahead";
    const struct {
        int32_t skill;
        const char* line;
        bool hurts, pushes, moves_player;
    } cases[] = {
        {0x10000050, "Strike", true, false, false},
        {0x10000051, "Twin Slash", true, false, false},
        {0x10000052, "Dark Pact", true, false, false},
        {0x10000053, "Shove", true, true, false},
        {0x10000054, "Dash", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        player->set_dir(*facing);
        const battle::unit::rect_t home = player->cell_area();
        const auto slime = slime_at(*facing, c.moves_player ? 4 : 1);
        ASSERT_NE(slime, nullptr);
        const battle::unit::rect_t stood = slime->cell_area();
        settle();
        const double before = slime->hp();
        const std::string log_before = log_text();
        advance_info info;
        info.accept_input = 1;
        EXPECT_TRUE(main->use_skill_key(info, c.skill));
        settle();
        const std::string log_after = log_text();
        EXPECT_NE(log_after.substr(std::min(log_before.size(), log_after.size())).find(c.line), std::string::npos)
            << log_after;
        if (c.hurts) {
            EXPECT_LT(slime->hp(), before) << "the slime took the blow";
        }
        if (c.pushes) {
            EXPECT_NE(slime->cell_area(), stood) << "and was pushed";
        }
        if (c.moves_player) {
            EXPECT_NE(player->cell_area(), home) << "the traveller dashed";
        }
        (void)battle::units_of(*system).erase(static_cast<int32_t>(slime->id()));
        if (player->cell_area() != home) {
            // Back where the open cells are, for the next skill.
            player->move_to(home.x0, home.z0);
        }
    }
}

// Dash with a slime on the next cell: nothing moves, the turn is spent, and
// the log says why.
TEST_F(ProgramFloorSkills, ADashIntoAnOccupiedCellSaysTheWayIsBlocked) {
    clear_enemies();
    const std::optional<int32_t> facing = open_direction(2);
    ASSERT_TRUE(facing.has_value());
    player->set_dir(*facing);
    const battle::unit::rect_t home = player->cell_area();
    const auto slime = slime_at(*facing, 1);
    ASSERT_NE(slime, nullptr);
    settle();
    const std::string log_before = log_text();
    advance_info info;
    info.accept_input = 1;
    EXPECT_TRUE(main->use_skill_key(info, 0x10000054));
    settle();
    EXPECT_EQ(player->cell_area(), home);
    const std::string log_after = log_text();
    EXPECT_NE(log_after.substr(std::min(log_before.size(), log_after.size())).find("The way ahead is blocked"),
              std::string::npos)
        << log_after;
}

// A skill that costs MP, used on the slime in front: the HUD's MP gauge
// shows what is left against the maximum, and the food gauge stays drawn
// against its cap.
TEST_F(ProgramFloorSkills, TheMpASkillCostsLeavesTheGauge) {
    clear_enemies();
    const std::optional<int32_t> facing = open_direction(1);
    ASSERT_TRUE(facing.has_value());
    player->set_dir(*facing);
    const auto slime = slime_at(*facing, 1);
    ASSERT_NE(slime, nullptr);
    // The traveller starts with an MP limit of 1: raised for the test.
    const int32_t limit = data::ivalue(14);
    const int32_t maximum = 10;
    data::set_ivalue(14, maximum);
    battle::set_player_mp(maximum);
    settle();
    auto* screen = dynamic_cast<Interface::screen_t*>(battle::presentation_of(*system).screen.get());
    Interface::cockpit_t* hud = screen ? screen->facade().implement_raw->cockpit_raw : nullptr;
    ASSERT_TRUE(hud && hud->mp_drawer && hud->tp_drawer);

    advance_info info;
    info.accept_input = 1;
    EXPECT_TRUE(main->use_skill_key(info, kTwinSlashRecord));
    settle();
    EXPECT_EQ(battle::player_mp(), maximum - kTwinSlashMp);
    EXPECT_EQ(hud->mp_drawer->value, maximum - kTwinSlashMp) << "the gauge shows the MP the skill left";
    EXPECT_EQ(hud->mp_drawer->maximum, maximum);
    EXPECT_EQ(hud->tp_drawer->maximum, battle::player_satiety_cap()) << "the food gauge keeps its cap";
    EXPECT_EQ(hud->tp_drawer->gauge.target, std::min(battle::player_satiety_raw(), battle::player_satiety_cap()));
    (void)battle::units_of(*system).erase(static_cast<int32_t>(slime->id()));
    data::set_ivalue(14, limit);
}

// An item thrown from the belongings at the slime in front: goods may be
// thrown, Throw near and far are offered for it too, and the throw takes
// one from the bag and hands the rest to the turn.
TEST_F(ProgramFloorSkills, AGoodsItemIsThrownAtTheSlime) {
    clear_enemies();
    const std::optional<int32_t> facing = open_direction(2);
    ASSERT_TRUE(facing.has_value());
    player->set_dir(*facing);
    const auto slime = slime_at(*facing, 1);
    ASSERT_NE(slime, nullptr);
    settle();
    data::item_t tonic(info::find_unitinf(0x2000302), 2);
    tonic.flags = (tonic.flags & ~0x18u) | 0x10u;
    tonic.count_or_owner = 2;
    data::items_mut().records = {tonic};
    const std::shared_ptr<battle::io_t> io = battle::make_io();
    ASSERT_NE(io, nullptr);
    ASSERT_TRUE(io->can_throw_item(0, 0)) << "goods may be thrown";
    for (const int32_t mode : {1, 2}) EXPECT_TRUE(io->throw_finds_target(0, mode) || io->throw_spares_party(0, mode)) << mode;
    EXPECT_EQ(io->throw_item(0, 0, 0), battle::io_t::handed_to_turn);
    EXPECT_EQ(data::items().value.records.size() == 1 ? data::items().value.records[0].count_or_owner : 0, 1)
        << "one left the bag";
    // Where it lands (on the slime or the floor) is the turn's to play out,
    // which this fixture does not run: program.FloorThrow throws it in the
    // running program and sees it hit or lie there.
}

// Each enemy kind of the demo's floors against the reach of its skills: all
// of them attack with enemy 100's plain attack (reach 0x22000004, the one
// cell ahead), their other skills reach no farther or do no harm (the
// slime's 5 x 5 take, the pickpocket's jostle, the summoner's call and the
// cutpurse's pilfer). So each hits the traveller from the next cell and
// never from two or three cells away, in line with it. The enemy is put
// back at its distance before each of four turns (it would close in), and
// whatever else the turn brought onto the floor (the summoner's slimes)
// leaves it.
TEST_F(ProgramFloorSkills, EachEnemyHitsFromItsSkillsReachAndNoFarther) {
    clear_enemies();
    const std::optional<int32_t> facing = open_direction(4);
    ASSERT_TRUE(facing.has_value());
    const horizontal_t<int> s = stratum::dir_offset(*facing);
    for (const int32_t kind : {100, 103, 104, 119, 219, 319, 121, 122}) {
        for (int32_t distance = 1; distance <= 3; ++distance) {
            SCOPED_TRACE("enemy " + std::to_string(kind) + " " + std::to_string(distance) + " cells away");
            clear_enemies();
            const battle::unit::rect_t at = player->cell_area();
            const auto enemy = battle::spawner_of(*system)
                                   .add_enemy(info::find_unitinf(kind),
                                              {at.x0 + distance * s.x, at.z0 + distance * s.y}, (*facing + 4) % 8, 1,
                                              static_cast<int32_t>(0x80000000u), false, false, true, {}, false, 0)
                                   .unit;
            ASSERT_NE(enemy, nullptr);
            (void)player->set_hp(player->max_hp(), false);
            int hits = 0;
            for (int turn = 0; turn < 4; ++turn) {
                std::vector<int32_t> others;
                for (const auto& [id, unit] : battle::units_of(*system))
                    if (unit->enemy_byte() != 0 && unit != enemy) others.push_back(id);
                for (const int32_t id : others) (void)battle::units_of(*system).erase(id);
                enemy->move_to(at.x0 + distance * s.x, at.z0 + distance * s.y);
                enemy->set_dir((*facing + 4) % 8);
                const double before = player->hp();
                advance_info info;
                info.accept_input = 1;
                battle::act::order_list_t orders;
                main->run_stay_command(orders, *player, false, &info, -1);
                settle();
                hits += player->hp() < before;
            }
            if (distance == 1) {
                EXPECT_GE(hits, 3) << "it hits from the next cell";
            } else {
                EXPECT_EQ(hits, 0) << "no blow from beyond its reach";
            }
        }
    }
    clear_enemies();
}

}  // namespace floor_skills_demo_test
