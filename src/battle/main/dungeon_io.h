// The dungeon's item-action interface: the answers the camp's menus get while
// a battle runs. Queries read the leader's battle unit, the unit map and the
// party items at the moment of the call; every action that costs a turn runs
// as the leader's command through the main object at once (result 6). Data
// operations that only rearrange containers use the bodies the camp shares.
//
// The object holds plain pointers to the battle system and the main object:
// the menus that hold it run inside the battle that owns both.
//
// Main thread only.
#pragma once

#include "battle/exec/rule_executor.h"
#include "battle/floor/stratum_geometry.h"
#include "battle/main/main_links.h"
#include "data/camp_io.h"
#include "engine/string.h"

#include <memory>
#include <optional>
#include <vector>

namespace dunvel::battle {

namespace unit {
class litem_t;
class ltrap_t;
}
namespace logic {
class use_t;
}
class system_t;
class lower_index_t;
class main_t;

class io_t final : public camp::io_t, public data::io_t, public field_io_i {
public:
    io_t(system_t* system, main_t* main) : system_(system), main_(main) {}
    ~io_t() override;

    bool is_in_dungeon() override { return true; }
    camp::floor_state_t floor_state() override { return {}; }
    // True unless the floor's loss counter runs.
    bool parameters_visible() override;
    bool has_passive_37() override;
    bool can_save() override;
    // The type word of the floor in play.
    int32_t floor_word() override;
    int32_t current_player() override { return player_id(); }
    // {current, maximum}: below 1 shows 0; without a leader {0, the saved HP}.
    std::pair<double, double> player_hp() override;
    std::pair<int32_t, int32_t> player_mp() override;
    camp::member_status_t current_member_status() override { return player_level(); }
    data::param_block_t player_base_parameters() override;
    camp::parameter_sheet_t equipment_view(int32_t unit_id, const data::item_t* candidate, bool replace,
                                           uint32_t colour) override {
        return parameter_sheet(unit_id, candidate, replace, colour);
    }
    camp::parameter_sheet_t player_parameter_sheet(const data::item_t* candidate, bool replace,
                                                   uint32_t colour) override {
        return data::io_t::player_parameter_sheet(candidate, replace, colour);
    }
    camp::value_list_t valet_ids_on_floor() override;
    int32_t valet_count_on_floor() override { return static_cast<int32_t>(valet_ids_on_floor().size()); }
    // Seven values per valet record, in id order: {id, level, 0, 0, 0, id, alive}.
    camp::value_list_t valet_entries() override;
    bool unit_alive(int32_t id) override;
    bool forward_to_facility(int32_t, const camp::handle_t&, int32_t) override { return false; }
    // Identifies the party items when the leader holds passive kind 143.
    void auto_identify() override;
    data::skill_list_t player_skill_entries() override { return camp_.player_skill_entries(); }
    // The ids of the battle's usable skills with their enabled flags: {id, flag} pairs.
    camp::value_list_t usable_skill_rows() override;
    // The leader's own cell, outlined; none without a leader.
    camp::handle_t leader_cell_overlay() override;
    // {downward flag} of the skill's preview; the drawable itself through
    // the typed forms below.
    camp::reach_preview_t reach_preview(int32_t skill_id) override;
    camp::reach_preview_t aimed_reach_preview(int32_t skill_id, int32_t item_id) override;
    string_t unit_name(int32_t id) override { return camp_.unit_name(id); }
    // The skill slots name the skill by its id.
    bool skill_enabled(int32_t skill_id) override;
    result_id use_skill(int32_t skill_id, int32_t) override;
    void* skill_level_note() override { return nullptr; }
    // Text (0, 132) with the skill's deviltry value and two spaces; empty
    // without a row or with value 0.
    [[nodiscard]] string_t skill_level_note(int32_t skill_id);
    // The unit's description text for the skill menu's help (see the source).
    [[nodiscard]] string_t unit_description(int32_t unit_id, int32_t skill_id);
    bool can_use_skill(int32_t skill_id) override;
    // The second skill is named by its id (0: none).
    result_id use_skill_as_command(int32_t skill_id, int32_t second_id, int32_t) override;
    result_id use_skill_on_item(int32_t skill_id, int32_t index, int32_t) override;
    // The leader's basic action repeats through the act command.
    result_id use_skill_or_repeat(int32_t skill_id, int32_t input) override;
    void identify(data::item_t& record) override;
    bool can_add_item(const data::item_t& record) override { return can_take(record); }
    result_id add_item(const data::item_t& record) override { return take(record); }
    bool can_discard(data::container_id container, int32_t index) override {
        return data::io_t::can_discard(container, index);
    }
    camp::result_pair_t discard(data::container_id container, int32_t index, int32_t count) override {
        return data::io_t::discard(container, index, count);
    }
    bool can_raise_level(data::container_id container, int32_t index, int32_t delta) override {
        return can_change_level(container, index, delta);
    }
    camp::result_pair_t raise_level(data::container_id container, int32_t index, int32_t delta) override {
        return change_level(container, index, delta);
    }
    bool can_move(data::container_id destination, data::container_id source, int32_t index) override {
        return data::io_t::can_move(destination, source, index);
    }
    result_id move(data::container_id destination, data::container_id source, int32_t index,
                   bool whole_stack) override {
        return data::io_t::move(destination, source, index, whole_stack);
    }
    bool leader_present() override;
    bool valet_callable(int32_t id) override;
    // A meddling pair of treatment 1 with the cells of the battle's live meddling entries.
    camp::handle_t meddling_cells() override;
    // Whether a throw of the record in the mode hits no party-side unit.
    bool throw_spares_party(int32_t index, int32_t mode) override;
    // Whether a throw of the record in the mode reaches someone it is meant for.
    bool throw_finds_target(int32_t index, int32_t mode) override;
    bool can_use_belonging(int32_t index) override { return can_use_any(index) > 0; }
    // 1 ready, -1 not ready now, 0 not usable (or no record at the index).
    bool can_use_any(int32_t index) override { return item_use_state(index) > 0; }
    [[nodiscard]] int32_t item_use_state(int32_t index);
    // Thrown at party-side units too when `strict` is clear.
    bool can_throw_item(int32_t index, int32_t strict) override;
    bool can_equip_belonging(int32_t index, bool tolerate_curse) override {
        return can_equip_player(index, tolerate_curse);
    }
    bool can_equip_player_again(int32_t index, bool tolerate_curse) override {
        return data::io_t::can_equip_player_again(index, tolerate_curse);
    }
    bool can_unequip_belonging(int32_t index, bool tolerate_curse) override {
        return can_unequip_player(index, tolerate_curse);
    }
    // A free cell within the 200-step spiral round the leader.
    bool can_put_down(int32_t index) override;
    // Runs the item's skill as the leader's turn.
    result_id use(int32_t index, int32_t value, const void* target_a, const void* target_b) override;
    // Throws one of the record with the mode's skill as the leader's turn.
    result_id throw_item(int32_t index, int32_t input, int32_t mode) override;
    // The item's command with the aim value, run as a unit action.
    result_id use_item_as_command(int32_t index, int32_t aim, int32_t) override;
    // Equips for the leader; the equip costs the leader's turn.
    result_id equip_belonging(int32_t index, int32_t value) override;
    // No turn passes.
    result_id unequip_belonging(int32_t index) override;
    // 0 when the record left the container, 2 when a stack only shrank.
    result_id put_down_item(int32_t index, int32_t out_flag) override;
    // The slots below that take a floor object name it by its place in
    // underfoot(): items by their index in the item list, traps and exits by
    // theirs in the object list.
    bool item_record_ready(int32_t slot) override;
    bool can_throw_record(int32_t slot) override;
    bool can_take_underfoot(int32_t slot) override;
    bool can_pick_up(int32_t slot) override;
    // Inside the container, not locked, with an info record.
    bool item_index_valid(int32_t index) override;
    bool item_kind_ok(int32_t slot) override;
    bool trap_underfoot(int32_t slot) override;
    result_id use_underfoot_item(int32_t slot, int32_t, int32_t, int32_t) override;
    result_id throw_underfoot_item(int32_t slot, int32_t, int32_t, int32_t mode) override;
    result_id use_underfoot_item_as_command(int32_t slot, int32_t aim, int32_t) override;
    result_id equip_underfoot_item(int32_t slot, int32_t, int32_t) override;
    result_id pick_up_item(int32_t slot, int32_t) override;
    result_id swap_with_underfoot(int32_t slot, int32_t, int32_t index) override;
    result_id set_off_trap(int32_t slot) override;
    // Opens a notice box with the battle text (0, id).
    void notice(int32_t text_id, int32_t) override;
    // A log line of battle message `id`.
    void log_text(int32_t message_id) override;
    // The log line of a target sent to the storage: the item by its long name;
    // the item is also left as a pending tag for the applied item's message.
    void log_transfer_entry(int32_t player, int32_t item_id, const data::item_t& item);
    // The operation guide panel, opened like any menu of the main object; no turn passes.
    result_id show_manual(int32_t, int32_t) override;

    // ---- The typed forms ----
    struct underfoot_t {
        std::vector<data::item_t> items;
        std::vector<info::unitinf_t> objects;
    };
    // What lies on the leader's cells: item records, and the info records of
    // traps that are not hidden and of other objects of types 3 and 5.
    // Objects flagged inert are left out.
    [[nodiscard]] underfoot_t underfoot() const;
    // The first item on the leader's cells equal to the record, else the
    // first of its kind; none without a leader.
    [[nodiscard]] std::shared_ptr<unit::litem_t> find_underfoot_item(const data::item_t& record) const;
    [[nodiscard]] std::shared_ptr<unit::ltrap_t> find_underfoot_trap(const info::unitinf_t& info) const;
    bool item_record_ready(const data::item_t& record);
    bool can_throw_record(const data::item_t& record);
    bool can_pick_up(const data::item_t& record);
    bool can_take_underfoot(const data::item_t& record);
    bool item_kind_ok(const data::item_t& record);
    // Takes the item up for the leader (2) or refuses (-1). `equip_mode`
    // asks for an equip of the taken record; `quiet` drops the log lines.
    result_id pick_up_underfoot(const data::item_t& record, int32_t* equip_mode, bool quiet,
                                horizontal_t<int>* cell, int32_t* index);
    result_id pick_up_item(const data::item_t& record);
    // The party record at `index` goes down where the floor item was, which
    // is taken up; the party items stay as they were when that fails.
    result_id swap_with_underfoot(const data::item_t& record, int32_t index);
    result_id equip_underfoot_item(const data::item_t& record);
    result_id use_underfoot_item(const data::item_t& record);
    result_id use_underfoot_item_as_command(const data::item_t& record, int32_t aim);
    result_id throw_underfoot_item(const data::item_t& record, int32_t mode);
    result_id set_off_trap(const info::unitinf_t& info);
    // Pushes the caption onto the caption stack and shows the newest live one.
    bool show_caption(const string_t& text, const std::weak_ptr<const void>& owner, bool reset);
    // The text id of the leader's burden passive (kind 58, then 59); 0 none.
    [[nodiscard]] int32_t burden_text() const;
    // The item's use as the leader's turn, with what its use kind presents.
    void run_item_use(const data::item_t& record, logic::use_t& use, const data::item_t* first_target,
                      const data::item_t* second_target);

    // ---- What the rules ask of the interface ----
    // The check of the party row the leader's weapon sits in, before its
    // is-hit roll: a valid row (see item_index_valid).
    bool weapon_row_check(int32_t row) { return item_index_valid(row); }
    // The use of an item the rules run as a command: the party row's record
    // (slot -1) or the record at its place in underfoot()'s item list, when
    // it has a skill the leader may use now. Fills the leader, a copy of the
    // record, the skill and (for a floor item) the floor object as holder;
    // answers false and fills nothing otherwise.
    bool item_use_data(int32_t row, int32_t slot, logic::command_hooks_i::item_use_t& out);

    // The leader's cached parameters for the leader's id, else the camp's.
    data::param_block_t base_parameters(int32_t unit_id) override;
    data::param_block_t passive_bonuses(int32_t unit_id, const data::param_block_t& base) override {
        return camp_.passive_bonuses(unit_id, base);
    }
    data::param_block_t player_passive_bonuses(const data::param_block_t& base) override {
        return passive_bonuses(player_id(), base);
    }
    // The leader holds passive kind 107.
    bool wards_curse() override;

    // The record made a hidden floor object on the leader's cells, one of it
    // taken from the party items; none when it may not be thrown.
    std::shared_ptr<unit::litem_t> prepare_throw(int32_t index, int32_t mode);

    // field_io_i
    bool skill_usable(const info::skillinf_t& skill) override;
    int32_t use_skill(const info::skillinf_t& skill) override;
    void show_caption_for(const std::weak_ptr<const void>& node) override;
    // What the unit takes from its cell after its move: the items the bag
    // accepts are taken, the others left lying; an active object that is not
    // an item stops the step and nothing is taken. A cell handled last time
    // gives nothing.
    logic::floor_pickup_t pick_up_at(unit::unit_t& unit, int32_t cell) override;

private:
    struct caption_t {
        string_t text;
        std::weak_ptr<const void> owner;
    };
    std::shared_ptr<unit::unit_t> leader() const;
    // A ride (the carrying condition laid on the unit in front) with no unit
    // within its reach: it cannot act, so it is refused rather than spent.
    bool nobody_to_ride(const info::skillinf_t& skill) const;
    // Where the record would be put down: none without a leader or room.
    std::optional<horizontal_t<int>> put_down_cell(const data::item_t& record) const;
    // The rest of the turn of an equip: indicators, gauge, and the stay command.
    result_id finish_equip(int32_t mode, int32_t item_id = 0);
    // Logs the burden message when it changed from `before`.
    void log_burden(int32_t before);
    void log_message(const string_t& text);
    // The record at its place in underfoot()'s item list, or none.
    [[nodiscard]] std::optional<data::item_t> underfoot_record(int32_t slot) const;

    system_t* system_;
    main_t* main_;
    // The camp's answers where the dungeon's are the same.
    camp::camp_io_t camp_;
    std::vector<caption_t> captions_;
};

// The skill of a throw mode (-1 to 2); 0 for any other mode.
[[nodiscard]] int32_t throw_mode_skill_id(int32_t mode);
// The skill the record is thrown with, by its info record; passive kind 128
// of the thrower picks the row 0x30 above when the table has it.
[[nodiscard]] info::skillinf_t item_throw_skill(const data::item_t& record, const unit::unit_t* thrower);

// A floor item used up by the action: a stack loses one, a single item
// leaves the floor (the action erases its actor). Answers the item id, or 0
// when the use's item is no floor item of the system (any more).
int32_t consume_used_floor_item(lower_index_t& lowers, act::action_t& act, const logic::use_t& use);

// The interface for the running battle, or none; moves the command serial on.
[[nodiscard]] std::shared_ptr<io_t> make_io();
// The same for a given battle; the caller has moved the command serial.
[[nodiscard]] std::shared_ptr<io_t> make_io_for(system_t& system, main_t& main);

}  // namespace dunvel::battle
