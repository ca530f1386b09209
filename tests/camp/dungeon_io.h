// An item-action interface that stands in the dungeon for the camp tests:
// `is_in_dungeon` answers true, the current player is integer variable 0, the
// other operations answer zero or empty.
#pragma once

#include "data/camp_io.h"
#include "data/sections.h"

namespace dunvel::camp::testing {

// Answers the whole item-action interface without a dungeon behind it, so that command lists and
// camp starts can be tested alone. Four public fields steer it: a test sets them, and the matching
// queries return their present value on each call. The remaining operations change nothing and
// return value-initialised results, so code that depends on a successful use, move or throw cannot
// be exercised through this class. It is not final, and a test may add further interfaces by
// deriving from it.
class dungeon_io_t : public io_t {
public:
    bool is_in_dungeon() override { return in_dungeon; }
    // The variable is read at each call and not stored, so a later data::set_ivalue(0, ...)
    // changes the answer of an existing object.
    int32_t current_player() override { return data::ivalue(0); }
    // The state is handed out by value. A caller that keeps the result does not see later changes
    // to the field, so tests set the field before they list commands.
    floor_state_t floor_state() override { return state; }
    // Empty braces value-initialise whatever the return type is: false for bool, 0 for integers, a
    // null pointer for pointers. The same body therefore serves for the operations below.
    bool parameters_visible() override { return {}; }
    // Both halves of the pair are zero, so code that divides by the second value must not be
    // driven with this class.
    std::pair<double, double> player_hp() override { return {}; }
    std::pair<int32_t, int32_t> player_mp() override { return {}; }
    member_status_t current_member_status() override { return {}; }
    data::param_block_t player_base_parameters() override { return {}; }
    parameter_sheet_t equipment_view(int32_t, const data::item_t*, bool, uint32_t) override { return {}; }
    parameter_sheet_t player_parameter_sheet(const data::item_t*, bool, uint32_t) override { return {}; }
    value_list_t valet_ids_on_floor() override { return {}; }
    int32_t valet_count_on_floor() override { return {}; }
    value_list_t valet_entries() override { return {}; }
    bool unit_alive(int32_t) override { return {}; }
    // False here means that no request is passed on, whatever index and handle are given.
    bool forward_to_facility(int32_t, const handle_t&, int32_t) override { return {}; }
    data::skill_list_t player_skill_entries() override { return {}; }
    value_list_t usable_skill_rows() override { return {}; }
    handle_t leader_cell_overlay() override { return {}; }
    reach_preview_t reach_preview(int32_t) override { return {}; }
    reach_preview_t aimed_reach_preview(int32_t, int32_t) override { return {}; }
    string_t unit_name(int32_t) override { return {}; }
    bool skill_enabled(int32_t) override { return {}; }
    result_id use_skill(int32_t, int32_t) override { return {}; }
    void* skill_level_note() override { return {}; }
    bool can_use_skill(int32_t) override { return {}; }
    result_id use_skill_as_command(int32_t, int32_t, int32_t) override { return {}; }
    result_id use_skill_on_item(int32_t, int32_t, int32_t) override { return {}; }
    result_id use_skill_or_repeat(int32_t, int32_t) override { return {}; }
    // The item comes by reference and stays as it was; a caller sees no change in it after the
    // call.
    void identify(data::item_t&) override {}
    bool can_add_item(const data::item_t&) override { return {}; }
    result_id add_item(const data::item_t&) override { return {}; }
    bool can_discard(data::container_id, int32_t) override { return {}; }
    // Nothing is taken out of the container, so repeating the call gives the same result.
    result_pair_t discard(data::container_id, int32_t, int32_t) override { return {}; }
    bool can_raise_level(data::container_id, int32_t, int32_t) override { return {}; }
    result_pair_t raise_level(data::container_id, int32_t, int32_t) override { return {}; }
    bool can_move(data::container_id, data::container_id, int32_t) override { return {}; }
    result_id move(data::container_id, data::container_id, int32_t, bool) override { return {}; }
    bool leader_present() override { return {}; }
    bool valet_callable(int32_t) override { return {}; }
    handle_t meddling_cells() override { return {}; }
    bool throw_spares_party(int32_t, int32_t) override { return {}; }
    bool throw_finds_target(int32_t, int32_t) override { return {}; }
    bool can_use_belonging(int32_t) override { return {}; }
    bool can_throw_item(int32_t, int32_t) override { return {}; }
    bool can_equip_belonging(int32_t, bool) override { return {}; }
    bool can_equip_player_again(int32_t, bool) override { return {}; }
    bool can_unequip_belonging(int32_t, bool) override { return {}; }
    bool can_put_down(int32_t) override { return {}; }
    // The untyped pointers are never read, so a test may pass null for them.
    result_id use(int32_t, int32_t, const void*, const void*) override { return {}; }
    result_id throw_item(int32_t, int32_t, int32_t) override { return {}; }
    result_id use_item_as_command(int32_t, int32_t, int32_t) override { return {}; }
    result_id equip_belonging(int32_t, int32_t) override { return {}; }
    result_id unequip_belonging(int32_t) override { return {}; }
    result_id put_down_item(int32_t, int32_t) override { return {}; }
    bool item_record_ready(int32_t) override { return {}; }
    bool can_throw_record(int32_t) override { return {}; }
    bool can_take_underfoot(int32_t) override { return {}; }
    bool can_pick_up(int32_t) override { return {}; }
    bool item_index_valid(int32_t) override { return {}; }
    bool item_kind_ok(int32_t) override { return {}; }
    bool trap_underfoot(int32_t) override { return {}; }
    result_id use_underfoot_item(int32_t, int32_t, int32_t, int32_t) override { return {}; }
    result_id throw_underfoot_item(int32_t, int32_t, int32_t, int32_t) override { return {}; }
    result_id use_underfoot_item_as_command(int32_t, int32_t, int32_t) override { return {}; }
    result_id equip_underfoot_item(int32_t, int32_t, int32_t) override { return {}; }
    result_id pick_up_item(int32_t, int32_t) override { return {}; }
    result_id swap_with_underfoot(int32_t, int32_t, int32_t) override { return {}; }
    result_id set_off_trap(int32_t) override { return {}; }
    // Notices and log texts are dropped without a record; a test cannot check them through this
    // class.
    void notice(int32_t, int32_t) override {}
    void log_text(int32_t) override {}
    result_id show_manual(int32_t, int32_t) override { return {}; }

    // Starts out true. The command list test sets it to false to see the saving command change.
    bool can_save() override { return saving; }
    // Reports the lock on the companion commands. With it set, the camp's list shows 37 and 58
    // disabled.
    bool dungeon_flag() override { return locked; }

    // Left true by default, so a fresh object counts as standing in the dungeon without any setup.
    bool in_dungeon = true;
    // Assigning {} returns it to the empty state. A non-zero values[2] is what makes the camp keep
    // a pending list.
    floor_state_t state;
    // Saving allowed, the companion commands locked.
    bool saving = true, locked = false;
};

}  // namespace dunvel::camp::testing
