// A battle over the packed demo archive's unit, floor, room and field
// tables, for tests that set up a demo floor through the script bodies.
#pragma once

#include "battle_fixture.h"

#include "battle/floor/enemy_spawn.h"
#include "battle/floor/floor_setup.h"
#include "battle/floor/party_setup.h"
#include "battle/floor/stratum_records.h"
#include "data/dungeon_body.h"
#include "data/floor_tables.h"
#include "data/game_data.h"
#include "data/passives.h"
#include "data/run_records.h"
#include "data/sections.h"
#include "data/unit_params.h"
#include "data/unit_table.h"
#include "data/valets.h"
#include "engine/archive.h"
#include "engine/hook_slot.h"
#include "support/data_folder.h"
#include "support/demo_archive.h"

#include <gtest/gtest.h>

#include <optional>

namespace battletest {

class demo_floor_fixture : public battle_fixture {
protected:
    // `with_dungeon_body`: the dungeon record keeps its body (without, its
    // operations are cleared for the test).
    explicit demo_floor_fixture(bool with_dungeon_body = true) : with_dungeon_body_(with_dungeon_body) {}

    void SetUp() override {
        battle_fixture::SetUp();
        dunvel::data::register_passive_hooks();
        dunvel::data::register_valet_section();
        if (!with_dungeon_body_) no_body_.emplace(&dunvel::data::set_dungeon_body_ops, nullptr);
        ASSERT_TRUE(dunvel::testing_support::mount_demo_archive());
        reload();
        dunvel::data::reset_game_data();
    }
    void TearDown() override {
        dunvel::battle::release_battle();
        ResetArchives();
        reload();
        battle_fixture::TearDown();
        no_body_.reset();
    }
    static void reload() {
        dunvel::info::unit_table().request_reload();
        dunvel::info::floor_table().request_reload();
        dunvel::info::difficulty_table().request_reload();
        dunvel::data::forget_difficulty_record();  // a view into the table just dropped
        dunvel::stratum::reload_floor_tables();
    }
    // Opens the second demo floor (1006) for the one-member party with the
    // player placed facing south and, with `enemies`, the floor's initial
    // enemies; null when a stage fails.
    static dunvel::battle::system_t* open_second_floor(bool enemies) {
        namespace battle = dunvel::battle;
        dunvel::data::kdl_party_get().value = {1};
        if (battle::init_floor(1006, false, 0, false) == 0 || !battle::initialize_battle(false, true) ||
            !battle::load_stratum(false) || !battle::set_player_script(INT32_MIN, INT32_MIN, 4))
            return nullptr;
        if (enemies && !battle::add_initial_enemy_script(0, INT32_MIN)) return nullptr;
        return battle::running_system();
    }
    testsupport::data_folder folder;  // empty: everything comes from the archive

private:
    bool with_dungeon_body_;
    std::optional<dunvel::scoped_hook> no_body_;
};

}  // namespace battletest
