// A concrete unit kind for the unit base's tests: hit points, a level and
// passive tables the test sets directly; and a fixture with a battle system
// and small unit, passive and condition tables.
#pragma once

#include "battle/battle_system.h"
#include "battle/bt_config.h"
#include "battle/unit.h"
#include "battle/unit_hug.h"
#include "data/data_test_util.h"
#include "data/game_data.h"
#include "data/table_fixtures.h"
#include "engine/core_test_support.h"
#include "support/data_folder.h"
#include "support/fake_battle_services.h"

#include <gtest/gtest.h>

namespace unittest {

using namespace dunvel;
using namespace dunvel::battle;
using namespace dunvel::battle::unit;

class test_unit final : public unit_t {
public:
    explicit test_unit(const unit_init_t& init) : unit_t(init) {}

    int32_t level() const override { return level_value; }
    int32_t current_level() const override { return level_value; }
    int32_t best_level() const override { return level_value; }
    int32_t level_cap() const override { return 100; }
    level_result_t set_level(int32_t) override { return {}; }
    level_result_t gain_exp(int32_t) override { return {}; }
    void settle_exp(bool) override {}
    double hp() const override { return hp_value; }
    double max_hp() const override { return max_hp_value; }
    bool set_hp_capped(double value, bool, double) override { return set_hp(value, false); }
    bool set_hp(double value, bool) override {
        hp_value = value;
        return true;
    }
    std::pair<basic_action_info_t, int32_t> basic_action_info() const override { return {}; }
    range_limit_t range_limit() const override { return {}; }
    std::unique_ptr<advance_conditions_result_t> advance_conditions() override {
        return std::make_unique<advance_conditions_result_t>();
    }
    data::param_block_t equipment_parameters() const override { return {}; }
    data::param_block_t equipment_parameters_for(const data::param_block_t&) const override { return {}; }
    void add_equipment_parameters(data::param_block_t&, const data::param_block_t&) const override {}
    data::passive_table_ptr own_passives() const override { return own; }
    data::condition_table_t* condition_passives_mut() override { return &conditions; }
    const data::condition_table_t* condition_passives() const override { return &conditions; }

    // Holds a condition as the data layer enters one.
    void hold(uint32_t condition_id, double turns = 5.0) {
        data::insert_condition(conditions, data::make_held_condition(condition_id, 1, turns));
    }

    double hp_value = 10.0;
    double max_hp_value = 10.0;
    int32_t level_value = 1;
    data::passive_table_ptr own = std::make_shared<data::passive_table_t>();
    data::condition_table_t conditions;
};

// Unit kinds of the fixture tables.
inline constexpr int32_t kSmall = 40;      // one cell
inline constexpr int32_t kLarge = 41;      // two cells
inline constexpr int32_t kObject = 42;     // object flag
inline constexpr int32_t kFixedHp = 43;    // object flag and fixed hit points
inline constexpr int32_t kOther = 44;      // one cell, another kind

class UnitFixture : public core_testing::core_fixture {
protected:
    void SetUp() override {
        core_fixture::SetUp();
        reload();
        btConfig::unload();
        data.write("btUnit", datatest::fld_file(std::string(datatest::kUnitFields) + unit_row(kSmall, 1, 0, 0) +
                                                unit_row(kLarge, 2, 0, 0) + unit_row(kObject, 1, 0, 0x02) +
                                                unit_row(kFixedHp, 1, 0x02, 0x02) + unit_row(kOther, 1, 0, 0)));
        data.write("btPassive", datatest::fld_file(std::string(datatest::kPassiveFields) + passive_rows()));
        data.write("btCondition", datatest::fld_file(std::string(datatest::kConditionFields) + R"(
            0x24000005 0 0 0
            0x24000010 0 0 0
            0x24000011 0 0 0
        )"));
        data::reset_game_data();
    }
    void TearDown() override {
        clear_append_conditions_cache();
        system.reset();
        data::reset_game_data();
        btConfig::unload();
        reload();
        core_fixture::TearDown();
    }
    // Rows the tests add to the passive table.
    virtual std::string passive_rows() const { return "\n"; }

    // id, size and flag bytes 69 and 70 of a unit row.
    static std::string unit_row(int32_t id, int32_t size, int b, int c) {
        return std::to_string(id) + " 0 1 " + std::to_string(size) + " 0 0 0 0 0 0  0 0 0 0 0  0  0 " +
               std::to_string(b) + " " + std::to_string(c) + " 0 0 0\n";
    }

    static void reload() {
        info::unit_table().request_reload();
        info::passive_inf_table().request_reload();
        info::condition_inf_table().request_reload();
    }

    system_t& battle() {
        if (!system) system = pre_shared::make_self<system_t>(uint8_t{1}, uint8_t{0});
        return *system;
    }

    std::shared_ptr<test_unit> make(int32_t info_id, int32_t x, int32_t z, uint32_t type = 0x100,
                                    system_t* owner = nullptr) {
        unit_init_t init = make_unit_init(owner, counter, info::find_unitinf(info_id), x, z, 4, type, {1, 2, 3, 4});
        return std::make_shared<test_unit>(init);
    }

    dunvel::testing::fake_battle_services services;
    testsupport::data_folder data;
    std::shared_ptr<system_t> system;
    uint32_t counter = 1;
};

}  // namespace unittest
