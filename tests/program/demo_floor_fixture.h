// A program test on the demo's floors: the program's hooks registered, the
// demo archive mounted and the tables read from it, the game data fresh;
// all of it given back afterwards.
#pragma once

#include "battle/floor/floor_setup.h"
#include "battle/floor/stratum_map.h"
#include "battle/floor/stratum_records.h"
#include "battle/floor/unit.h"
#include "battle/main/battle_main.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_units.h"
#include "data/floor_tables.h"
#include "data/game_data.h"
#include "data/item_list.h"
#include "data/skill_tables.h"
#include "data/unit_table.h"
#include "engine/archive.h"
#include "engine/core_test_support.h"
#include "interface/actors/actor_table.h"
#include "interface/battle_showcase.h"
#include "program/registration.h"
#include "support/demo_archive.h"

#include <gtest/gtest.h>

namespace programtest {

// The tables the demo archive holds, read again (from it, or from nothing).
inline void reload_demo_tables() {
    using namespace dunvel;
    info::unit_table().request_reload();
    info::floor_table().request_reload();
    info::skill_table().request_reload();
    info::passive_inf_table().request_reload();
    info::condition_inf_table().request_reload();
    Interface::reload_actor_table();
    stratum::reload_floor_tables();
}

class demo_floor_fixture : public dunvel::core_testing::core_fixture {
protected:
    void SetUp() override {
        core_fixture::SetUp();
        dunvel::data::reset_game_data();
        dunvel::program::register_hooks();
        ASSERT_TRUE(dunvel::testing_support::mount_demo_archive());
        reload();
        dunvel::data::reset_game_data();
    }
    void TearDown() override {
        dunvel::Interface::release_battle_showcase();
        ResetArchives();
        reload();
        dunvel::data::reset_game_data();
        core_fixture::TearDown();
    }
    static void reload() { reload_demo_tables(); }
    // A walkable cell of the floor that no unit covers.
    static bool free_cell(dunvel::battle::system_t& system, int32_t x, int32_t z) {
        using namespace dunvel;
        const stratum::implement_t& floor = *battle::floor_map_of(system)->map;
        if (x < 0 || z < 0 || x >= static_cast<int32_t>(floor.width()) || z >= static_cast<int32_t>(floor.height()))
            return false;
        if (!floor.cell(static_cast<stratum::grid_no>(x + z * floor.width())).walkable) return false;
        for (const auto& [id, unit] : battle::units_of(system)) {
            const battle::unit::rect_t a = unit->cell_area();
            if (x >= a.x0 && x < a.x1 && z >= a.z0 && z < a.z1) return false;
        }
        return true;
    }
};

// The demo's first floor running with its leader, for tests that act on the
// floor directly; the belongings are given back after each test.
class running_floor_fixture : public demo_floor_fixture {
protected:
    void SetUp() override {
        demo_floor_fixture::SetUp();
        dunvel::Interface::advance_battle_showcase(1.0 / 60.0);
        system = dunvel::battle::running_system();
        ASSERT_NE(system, nullptr);
        dunvel::battle::drive_main(*system);
        player = dunvel::battle::party_of(*system).current_player_unit();
        ASSERT_NE(player, nullptr);
        saved_items = dunvel::data::items().value;
    }
    void TearDown() override {
        dunvel::data::items_mut() = saved_items;
        demo_floor_fixture::TearDown();
    }

    dunvel::battle::system_t* system = nullptr;
    std::shared_ptr<dunvel::battle::unit::player_unit_t> player;
    dunvel::data::item_list_t saved_items;
};

}  // namespace programtest
