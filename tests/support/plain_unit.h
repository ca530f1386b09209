// A concrete battle unit for tests and fuzz targets: hit points, a level and
// passive tables set directly, every other kind operation a neutral answer.
#pragma once

#include "battle/floor/unit.h"
#include "data/passives.h"

#include <memory>

namespace testsupport {

// Supplies a battle unit whose answers come straight from public fields: a test sets hp_value,
// level_value, own or conditions, and battle code reads them back through the virtual getters.
// Level and experience changes are accepted and dropped, so level_value moves only when a test
// writes it. Nothing here ties the hit points to max_hp_value, and hold() fills the same condition
// table that condition_passives_mut() exposes.
class plain_unit : public dunvel::battle::unit::unit_t {
    using battle_unit = dunvel::battle::unit::unit_t;
public:
    explicit plain_unit(const dunvel::battle::unit::unit_init_t& init) : battle_unit(init) {}

    int32_t level() const override { return level_value; }
    int32_t current_level() const override { return level_value; }
    int32_t best_level() const override { return level_value; }
    int32_t level_cap() const override { return 100; }
    dunvel::battle::unit::level_result_t set_level(int32_t) override { return {}; }
    dunvel::battle::unit::level_result_t gain_exp(int32_t) override { return {}; }
    void settle_exp(bool) override {}
    double hp() const override { return hp_value; }
    double max_hp() const override { return max_hp_value; }
    // Drops the flag and the cap argument: with max_hp_value at 10, asking for 25 stores 25.
    bool set_hp_capped(double value, bool, double) override { return set_hp(value, false); }
    // Stores the value unchecked, negative or above the maximum included, and reports success
    // whatever it is.
    bool set_hp(double value, bool) override {
        hp_value = value;
        return true;
    }
    std::pair<dunvel::battle::unit::basic_action_info_t, int32_t> basic_action_info() const override { return {}; }
    std::optional<plain_basic_action_t> plain_basic_action() const override { return std::nullopt; }
    dunvel::battle::unit::range_limit_t range_limit() const override { return {}; }
    std::unique_ptr<dunvel::battle::unit::advance_conditions_result_t> advance_conditions() override {
        return std::make_unique<dunvel::battle::unit::advance_conditions_result_t>();
    }
    dunvel::data::param_block_t equipment_parameters() const override { return {}; }
    dunvel::data::param_block_t equipment_parameters_for(const dunvel::data::param_block_t&) const override { return {}; }
    void add_equipment_parameters(dunvel::data::param_block_t&, const dunvel::data::param_block_t&) const override {}
    dunvel::data::passive_table_ptr own_passives() const override { return own; }
    // The pointer leads into this unit, so it is good only while the unit lives.
    dunvel::data::condition_table_t* condition_passives_mut() override { return &conditions; }
    const dunvel::data::condition_table_t* condition_passives() const override { return &conditions; }

    // Holds a condition as the data layer enters one.
    void hold(uint32_t condition_id, double turns = 5.0) {
        dunvel::data::insert_condition(conditions, dunvel::data::make_held_condition(condition_id, 1, turns));
    }

    double hp_value = 10.0;
    double max_hp_value = 10.0;
    int32_t level_value = 1;
    // Starts as a default-made table instead of null, so own_passives() has a table to hand out
    // before a test sets one.
    dunvel::data::passive_table_ptr own = std::make_shared<dunvel::data::passive_table_t>();
    dunvel::data::condition_table_t conditions;
};

}  // namespace testsupport
