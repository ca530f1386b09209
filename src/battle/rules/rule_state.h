// The two records that carry a command into the rules: the use record (what
// a command uses: the skill's first record or an item's use, the item, the
// target, flags and a callback) and the actor snapshot (the acting unit, or
// a target, as one execution sees it: its recorded maximum hit points, side,
// parameters, pinch and blocking tests, and the working bytes the rule
// actions set while they run).
//
// Both are plain records; the executor owns them for one command. Their
// members are declared in the order they are released in reverse, so that
// the callback goes first and the extra records last (a callback may refer
// to what the later members own).
//
// Main thread only.
#pragma once

#include "battle/floor/unit_object.h"
#include "data/item.h"
#include "data/item_params.h"
#include "data/skill_tables.h"
#include "data/unit_table.h"
#include "engine/string.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace dunvel::battle::unit {
class unit_t;
}

namespace dunvel::battle::act {
struct suborder_t;
}

namespace dunvel::battle::logic {

struct pending_result_t;

inline constexpr int32_t kNoCell = INT32_MIN;  // 0x80000000: no target cell
inline constexpr int32_t kNoIndex = INT32_MIN;

// An owned copy of an 88-byte skill record, added to a use while it runs.
struct record_copy_t {
    std::array<uint8_t, info::skillinf_t::size> bytes{};
    info::skillinf_t view() const { return info::skillinf_t(bytes.data()); }
};

class use_t {
public:
    // Skill form: the command value, the skill argument (the NPC skill
    // choice's value), the target unit and whether the use names its source.
    use_t(info::skillinf_t skill, int32_t command_value, int32_t skill_argument, std::weak_ptr<unit::unit_t> target,
          bool named_source);
    // Id form: the object the use comes from, its second value and whether the
    // executor runs its per-target tests for such a use.
    use_t(info::skillinf_t skill, int32_t source_id, int32_t source_value, bool target_tests);
    // Item form: acts with `override_record` when it is set; keeps a private
    // copy of the item and takes the holder over.
    use_t(const std::shared_ptr<data::item_t>& item, info::skillinf_t skill, info::skillinf_t override_record,
          std::shared_ptr<void> holder);
    // Item-id form: the record is the item's own (its first word the item id).
    use_t(int32_t target_cell, info::skillinf_t item_record, int32_t command_value);
    // Item-reference form.
    use_t(const std::shared_ptr<data::item_t>& item, info::skillinf_t skill, int32_t command_value);
    ~use_t();
    use_t(const use_t&) = delete;
    use_t& operator=(const use_t&) = delete;

    // The record the executor acts with: the override when set, else the first.
    info::skillinf_t main_record() const { return skill_override ? skill_override : skill; }

    // Declared in field order; destroyed in reverse, which is the release order.
    info::skillinf_t skill;
    info::skillinf_t skill_override;
    info::skillinf_t second_record;
    std::vector<std::unique_ptr<record_copy_t>> extra_records;
    int32_t item_id = 0;
    std::weak_ptr<data::item_t> item_object;
    int32_t target_cell = kNoCell;
    std::shared_ptr<data::item_t> item_copy;
    int32_t source_id = 0;
    int32_t source_value = 0;  // the rules' "trigger value"
    bool named_source = false;
    int32_t source_name_id = 0;
    bool target_tests = true;  // the rules' "test-anyway" byte
    bool executed = false;     // the rules' "started" byte
    int32_t skill_argument = 0;
    std::weak_ptr<unit::unit_t> target_unit;
    std::shared_ptr<void> shared_extra;
    std::shared_ptr<void> holder;
    int32_t command_value = 0;
    int32_t counter_a = 0;
    int32_t counter_b = 0;
    // Called once the targets are done with the act action's suborder list,
    // where a presentation of the use's own goes; an empty one is never called.
    std::function<void(std::vector<std::unique_ptr<act::suborder_t>>& suborders)> callback;
    uint32_t mode = 0;               // 0xFFFFFFFF (the rules' override -1): no announcement
    int32_t partner_id = 0;          // the partner unit of a partner skill (0: none)

    // What the rule actions read besides: a stand-in record of the user
    // (null for ordinary uses), the reaction flag (reactions add no extra
    // effects), the outcome flag, the used item's index and the chosen item.
    info::unitinf_t user_info;
    bool reaction = false;
    uint32_t outcome = 0;
    int32_t item_index = kNoIndex;
    int32_t chosen_item_id = 0;
    int32_t chosen_item_index = kNoIndex;

    // Calls the callback when one is set.
    void call_back(std::vector<std::unique_ptr<act::suborder_t>>& suborders) const {
        if (callback) callback(suborders);
    }
};

// The copy of an item a use keeps: the id, kind record and flag word, then
// the appended values: all of them when the flag word has bit 0, else the
// first two words only, the rest zero.
data::item_t item_use_copy(const data::item_t& item);

// Records of a split or a call for help, made on first use.
struct unit_order_t {
    std::vector<info::unitinf_t> units;
    double share = 0.0;
    info::passiveinf_t passive;
};

// The walk plan of a walking action: distance, flags, start cell and the
// units it displaces (unit id -> displaced cell).
struct walk_plan_t {
    int32_t distance = 0;
    uint8_t flags = 0;
    int32_t x = 0, z = 0;
    std::map<uint32_t, int32_t> displaced;
};

class actor_state_t {
public:
    explicit actor_state_t(std::shared_ptr<unit::unit_t> unit);
    ~actor_state_t();
    actor_state_t(const actor_state_t&) = delete;
    actor_state_t& operator=(const actor_state_t&) = delete;

    // The unit's hit-point clamp of the recorded cap: min(cap, hp) while the
    // unit lives, else 0.
    double hp_figure_clamped() const;
    [[nodiscard]] bool is_down() const;
    // Sets the unit's hit points under the recorded cap; when the unit reports
    // a change the cap is read again from its maximum.
    void apply_hp(double value);

    unit::unit_t& operator*() const { return *raw; }
    unit::unit_t* operator->() const { return raw; }

    // Released last.
    std::shared_ptr<unit::unit_t> unit;
    unit::unit_t* raw = nullptr;
    double hp_cap = 0.0;  // the unit's max_hp when the state was made
    int32_t enemy = 0;    // 1 when the enemy byte is non-zero
    int32_t side = 0;     // 0 party side or neutral, 1 enemy, 2 enemy with enemy-byte bit 1
    data::param_block_t base_stats{};
    data::param_block_t passive_modifiers{};     // base plus the passive bonuses
    data::param_block_t equipment_parameters{};  // what the unit's kind adds to the base
    bool in_pinch = false;
    bool blocks = false;

    // The floor-object test of the cell the unit stood on.
    struct floor_object_cache_t {
        bool valid = false;
        int32_t x = 0, z = 0;
        bool result = false;
    } floor_object;
    double damage_taken = 0.0;
    std::unique_ptr<unit_order_t> split_order;
    std::unique_ptr<unit_order_t> help_order;
    info::unitinf_t new_form;
    std::shared_ptr<unit::unit_t> killer;
    std::vector<string_t> pending_logs;
    std::shared_ptr<bool> hidden_line;
    std::unique_ptr<walk_plan_t> walk_plan;
    std::unique_ptr<std::set<int32_t>> keyed_set;

    uint8_t updated = 0;
    uint8_t hug_made = 0;
    uint8_t bad_condition = 0;
    uint32_t bad_condition_min = 0;  // the smallest bad condition added, 0 none
    int32_t bad_condition_count = 0;
    uint8_t conditions_changed = 0;
    uint8_t shielded = 0;
    uint8_t blocked = 0;
    uint8_t dodged = 0;
    uint8_t damaged = 0;
    uint8_t locked = 0;
    uint8_t floor_object_exclusion = 0;
    // Set by an action that asks for one more step of the acting unit.
    uint8_t step_request = 0;
    // A unit the state holds for the command (a grabbed or carried unit).
    std::shared_ptr<unit::unit_t> held_unit;
    // Left for the command's caller when the use is over.
    std::unique_ptr<pending_result_t> pending;
};

// A new state of the unit for one command.
[[nodiscard]] std::unique_ptr<actor_state_t> make_actor_state(std::shared_ptr<unit::unit_t> unit);
// A new state for each unit of the range, appended to `states` in order; an
// empty pointer gets none.
void make_actor_states(std::vector<std::unique_ptr<actor_state_t>>& states,
                       const std::vector<std::shared_ptr<unit::unit_t>>& units);

// The side index of a unit: 2 when its enemy byte has bit 1, 1 when that
// byte is otherwise non-zero, else 0.
int32_t side_index(const unit::unit_t& unit);

}  // namespace dunvel::battle::logic
