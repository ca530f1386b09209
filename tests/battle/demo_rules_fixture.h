// A battle system over the packed demo archive's unit, passive, skill and
// condition tables, for tests of the rules on the demo content's rows.
#pragma once

#include "battle_fixture.h"

#include "battle/floor/enemy_unit.h"
#include "data/dungeon_body.h"
#include "data/skill_tables.h"
#include "data/unit_table.h"
#include "engine/archive.h"
#include "support/data_folder.h"
#include "support/demo_archive.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace battletest {

class demo_rules_fixture : public battle_fixture {
protected:
    void SetUp() override {
        battle_fixture::SetUp();
        dunvel::data::register_passive_hooks();
        ASSERT_TRUE(dunvel::testing_support::mount_demo_archive());
        reload();
        dunvel::data::reset_game_data();
        system = make_system();
    }
    void TearDown() override {
        dunvel::battle::unit::clear_append_conditions_cache();
        system.reset();
        ResetArchives();
        reload();
        battle_fixture::TearDown();
    }
    static void reload() {
        dunvel::info::unit_table().request_reload();
        dunvel::info::passive_inf_table().request_reload();
        dunvel::info::skill_table().request_reload();
        dunvel::info::condition_inf_table().request_reload();
    }
    // A level-1 unit of the record `id` on the floor at (x, 0), as an enemy-type
    // unit: its rows come with its record.
    std::shared_ptr<dunvel::battle::unit::enemy_unit_t> unit_of(int32_t id, int32_t x) {
        using namespace dunvel::battle;
        unit::unit_init_t init =
            unit::make_unit_init(system.get(), counter, dunvel::info::find_unitinf(id), x, 0, 4, 0x100, {5, 6, 7, 8});
        init.level = 1;
        auto unit = std::make_shared<unit::enemy_unit_t>(init);
        system->units[static_cast<int32_t>(unit->id())] = unit;
        return unit;
    }

    testsupport::data_folder folder;  // empty: everything comes from the archive
    std::shared_ptr<dunvel::battle::system_t> system;
    uint32_t counter = 1;
};

}  // namespace battletest
