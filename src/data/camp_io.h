// The item-action interface: how the menus that show the party's status and
// use, equip, discard, refine and move items talk to the game. The menus are
// the same in the camp and in the dungeon; the camp answers through
// camp::camp_io_t (here), the dungeon through its own implementation in the
// battle layer. Both derive from camp::io_t (the 80 operations the menus
// call, in a fixed slot order) and from data::io_t (the bodies both share
// and the four operations both add after the 80).
//
// Acting operations answer a result code (camp::io_t::result_id): -1 nothing
// done, 1 done, 2 done and the item lists changed, 4 done and the acted-on
// record was used up, 6 handed to the dungeon's turn. Containers are named by
// their section, records by their index in the container; an index outside
// the container is refused (false, -1, or {-1, 0}), never trusted.
//
// The player unit is integer variable 0. Main thread only.
#pragma once

#include "data/item_list.h"
#include "data/item_params.h"
#include "data/shop_tables.h"
#include "engine/advance_info.h"
#include "engine/string.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace dunvel::camp {

// Six 32-bit values the dungeon reports about the player's floor.
struct floor_state_t {
    std::array<int32_t, 6> values{};
    friend bool operator==(const floor_state_t&, const floor_state_t&) = default;
};

// The current member's status line.
struct member_status_t {
    int32_t unit_id = 0;
    int32_t level = 0;
    int32_t best_level = 0;
    int32_t exp = 0;
    int32_t exp_to_next = 0;
    int32_t reserved = 0;
    uint8_t flag = 0;
    friend bool operator==(const member_status_t&, const member_status_t&) = default;
};

// The parameter sheet of a unit: four totals, the four changes a candidate
// item would make, and the names of the equipped weapon, armour and accessory.
struct parameter_sheet_t {
    std::array<int32_t, 4> totals{};
    std::array<int32_t, 4> deltas{};
    std::array<string_t, 3> names;
};

// {result code, amount}.
using result_pair_t = std::pair<int32_t, int32_t>;
// What the dungeon's operations hand around; the camp answers empty ones.
using handle_t = std::shared_ptr<void>;
using value_list_t = std::vector<int32_t>;
// A skill's preview on the floor, drawn while `drawing` is held, and whether
// its cells reach below the leader's row.
struct reach_preview_t {
    handle_t drawing;
    bool downward = false;
};

class io_t {
public:
    using result_id = int32_t;
    static constexpr result_id refused = -1;
    static constexpr result_id done = 1;
    static constexpr result_id lists_changed = 2;
    static constexpr result_id used_up = 4;
    static constexpr result_id handed_to_turn = 6;

    virtual ~io_t() = default;

    virtual bool is_in_dungeon() = 0;
    virtual floor_state_t floor_state() = 0;
    virtual bool parameters_visible() = 0;
    // Whether the player holds passive kind 37.
    virtual bool has_passive_37();
    virtual bool dungeon_flag();
    virtual bool can_save();
    virtual int32_t floor_word();
    virtual int32_t current_player() = 0;
    virtual std::pair<double, double> player_hp() = 0;
    virtual std::pair<int32_t, int32_t> player_mp() = 0;
    virtual member_status_t current_member_status() = 0;
    virtual data::param_block_t player_base_parameters() = 0;
    // The sheet of a unit, with the changes a candidate would make: put on in
    // place of the unit's record of its category (replace set) or taken off.
    // The colour (0xRRGGBB, 0 none) marks the candidate's name.
    virtual parameter_sheet_t equipment_view(int32_t unit_id, const data::item_t* candidate, bool replace,
                                             uint32_t colour) = 0;
    virtual parameter_sheet_t player_parameter_sheet(const data::item_t* candidate, bool replace, uint32_t colour) = 0;
    // player_parameter_sheet with the same arguments.
    virtual parameter_sheet_t player_parameter_sheet_with(const data::item_t* candidate, bool replace, uint32_t colour);
    // No candidate, replace set, no colour.
    virtual parameter_sheet_t player_parameter_sheet_plain();
    virtual value_list_t valet_ids_on_floor() = 0;
    virtual int32_t valet_count_on_floor() = 0;
    virtual value_list_t valet_entries() = 0;
    virtual bool unit_alive(int32_t id) = 0;
    // Hands the three values to the current camp facility; false without one.
    virtual bool forward_to_facility(int32_t value_a, const handle_t& object, int32_t value_b) = 0;
    virtual void auto_identify();
    virtual data::skill_list_t player_skill_entries() = 0;
    virtual value_list_t usable_skill_rows() = 0;
    virtual handle_t leader_cell_overlay() = 0;
    virtual reach_preview_t reach_preview(int32_t skill_id) = 0;
    // With the direction arrow of a line skill; `item_id` the item it comes from (0: none).
    virtual reach_preview_t aimed_reach_preview(int32_t skill_id, int32_t item_id) = 0;
    virtual string_t unit_name(int32_t id) = 0;
    virtual bool skill_enabled(int32_t value) = 0;
    virtual result_id use_skill(int32_t value_a, int32_t value_b) = 0;
    virtual void* skill_level_note() = 0;
    virtual bool can_use_skill(int32_t value) = 0;
    virtual result_id use_skill_as_command(int32_t value_a, int32_t value_b, int32_t value_c) = 0;
    virtual result_id use_skill_on_item(int32_t value_a, int32_t value_b, int32_t value_c) = 0;
    virtual result_id use_skill_or_repeat(int32_t value_a, int32_t value_b) = 0;
    virtual void identify(data::item_t& record) = 0;
    virtual bool can_add_item(const data::item_t& record) = 0;
    virtual result_id add_item(const data::item_t& record) = 0;
    virtual bool can_discard(data::container_id container, int32_t index) = 0;
    // {2, units removed}.
    virtual result_pair_t discard(data::container_id container, int32_t index, int32_t count) = 0;
    virtual bool can_raise_level(data::container_id container, int32_t index, int32_t delta) = 0;
    // {result code, the change of level}.
    virtual result_pair_t raise_level(data::container_id container, int32_t index, int32_t delta) = 0;
    virtual bool can_move(data::container_id destination, data::container_id source, int32_t index) = 0;
    virtual result_id move(data::container_id destination, data::container_id source, int32_t index,
                           bool whole_stack) = 0;
    virtual bool leader_present() = 0;
    virtual bool valet_callable(int32_t id) = 0;
    virtual handle_t meddling_cells() = 0;
    virtual bool throw_spares_party(int32_t value_a, int32_t value_b) = 0;
    virtual bool throw_finds_target(int32_t value_a, int32_t value_b) = 0;
    // Indices name records of the belongings from here on.
    virtual bool can_use_belonging(int32_t index) = 0;
    virtual bool can_use_any(int32_t index);
    virtual bool can_throw_item(int32_t value_a, int32_t value_b) = 0;
    // With tolerate_curse, a record blocked only by a curse counts as possible.
    virtual bool can_equip_belonging(int32_t index, bool tolerate_curse) = 0;
    virtual bool can_equip_player_again(int32_t index, bool tolerate_curse) = 0;
    virtual bool can_unequip_belonging(int32_t index, bool tolerate_curse) = 0;
    virtual bool can_put_down(int32_t value) = 0;
    virtual result_id use(int32_t index, int32_t value, const void* target_a, const void* target_b) = 0;
    virtual result_id throw_item(int32_t value_a, int32_t value_b, int32_t value_c) = 0;
    virtual result_id use_item_as_command(int32_t value_a, int32_t value_b, int32_t value_c) = 0;
    virtual result_id equip_belonging(int32_t index, int32_t value) = 0;
    virtual result_id unequip_belonging(int32_t index) = 0;
    virtual result_id put_down_item(int32_t value_a, int32_t value_b) = 0;
    virtual bool item_record_ready(int32_t value) = 0;
    virtual bool can_throw_record(int32_t value) = 0;
    virtual bool can_take_underfoot(int32_t value) = 0;
    virtual bool can_pick_up(int32_t value) = 0;
    virtual bool item_index_valid(int32_t value) = 0;
    virtual bool item_kind_ok(int32_t value) = 0;
    virtual bool trap_underfoot(int32_t value) = 0;
    virtual result_id use_underfoot_item(int32_t value_a, int32_t value_b, int32_t value_c, int32_t value_d) = 0;
    virtual result_id throw_underfoot_item(int32_t value_a, int32_t value_b, int32_t value_c, int32_t value_d) = 0;
    virtual result_id use_underfoot_item_as_command(int32_t value_a, int32_t value_b, int32_t value_c) = 0;
    virtual result_id equip_underfoot_item(int32_t value_a, int32_t value_b, int32_t value_c) = 0;
    virtual result_id pick_up_item(int32_t value_a, int32_t value_b) = 0;
    virtual result_id swap_with_underfoot(int32_t value_a, int32_t value_b, int32_t value_c) = 0;
    virtual result_id set_off_trap(int32_t value) = 0;
    virtual void notice(int32_t value_a, int32_t value_b) = 0;
    virtual void log_text(int32_t value) = 0;
    virtual result_id show_manual(int32_t value_a, int32_t value_b) = 0;
    // The configuration menu's leave entry outside the script's camp; the
    // camp has nothing to leave and refuses.
    virtual result_id leave(advance_info& input, bool flag) {
        (void)input, (void)flag;
        return refused;
    }
};

// The slots in order: the menus' name of each operation and its name in the
// shared bodies and the dungeon's rules, where the two differ. Slot 0 is the
// destructor; 80 to 83 are the four operations both implementations add.
struct io_slot_t {
    std::string_view name;
    std::string_view other_name;  // empty: the same
};
inline constexpr size_t io_slot_count = 84;
extern const std::array<io_slot_t, io_slot_count> io_slots;

}  // namespace dunvel::camp

namespace dunvel::data {

// The bodies both implementations share, and the four operations they add.
class io_t {
public:
    // The unit's four base parameters at the player record's level.
    virtual param_block_t base_parameters(int32_t unit_id) = 0;
    // What the unit's passives of kind 1 add to a base block.
    virtual param_block_t passive_bonuses(int32_t unit_id, const param_block_t& base) = 0;
    virtual param_block_t player_passive_bonuses(const param_block_t& base) = 0;
    // Whether a curse revealed on equipping is lifted at once.
    virtual bool wards_curse() = 0;

    // Integer variable 0.
    int32_t player_id();
    camp::member_status_t player_level();
    camp::parameter_sheet_t parameter_sheet(int32_t unit_id, const item_t* candidate, bool replace, uint32_t colour);
    camp::parameter_sheet_t player_parameter_sheet(const item_t* candidate, bool replace, uint32_t colour);
    bool can_take(const item_t& record);
    int32_t take(const item_t& record);
    bool can_discard(container_id container, int32_t index);
    camp::result_pair_t discard(container_id container, int32_t index, int32_t count);
    bool can_change_level(container_id container, int32_t index, int32_t delta);
    camp::result_pair_t change_level(container_id container, int32_t index, int32_t delta);
    bool can_move(container_id destination, container_id source, int32_t index);
    int32_t move(container_id destination, container_id source, int32_t index, bool whole_stack);
    bool can_equip_player(int32_t index, bool tolerate_curse);
    bool can_equip_player_again(int32_t index, bool tolerate_curse);
    bool can_unequip_player(int32_t index, bool tolerate_curse);

protected:
    ~io_t() = default;
};

}  // namespace dunvel::data

namespace dunvel::camp {

// The camp's answers: nothing moves on a floor, so the dungeon's operations
// refuse or answer empty.
class camp_io_t final : public io_t, public data::io_t {
public:
    bool is_in_dungeon() override { return false; }
    floor_state_t floor_state() override { return {}; }
    bool parameters_visible() override { return true; }
    int32_t current_player() override { return player_id(); }
    // The status record's HP, raised to 0 when negative; unset stays the largest double.
    std::pair<double, double> player_hp() override;
    // min(integer variable 14, status MP), each raised to 0; unset MP gives the variable.
    std::pair<int32_t, int32_t> player_mp() override;
    member_status_t current_member_status() override { return player_level(); }
    data::param_block_t player_base_parameters() override { return base_parameters(player_id()); }
    parameter_sheet_t equipment_view(int32_t unit_id, const data::item_t* candidate, bool replace,
                                     uint32_t colour) override {
        return parameter_sheet(unit_id, candidate, replace, colour);
    }
    parameter_sheet_t player_parameter_sheet(const data::item_t* candidate, bool replace, uint32_t colour) override {
        return data::io_t::player_parameter_sheet(candidate, replace, colour);
    }
    value_list_t valet_ids_on_floor() override { return {}; }
    int32_t valet_count_on_floor() override { return 0; }
    value_list_t valet_entries() override { return {}; }
    bool unit_alive(int32_t) override { return false; }
    bool forward_to_facility(int32_t value_a, const handle_t& object, int32_t value_b) override;
    // The player's skill rows at its best level and youriki rank 0.
    data::skill_list_t player_skill_entries() override;
    value_list_t usable_skill_rows() override { return {}; }
    handle_t leader_cell_overlay() override { return {}; }
    reach_preview_t reach_preview(int32_t) override { return {}; }
    reach_preview_t aimed_reach_preview(int32_t, int32_t) override { return {}; }
    // Text group 1, variant 1 of the id; empty when there is none.
    string_t unit_name(int32_t id) override;
    bool skill_enabled(int32_t) override { return false; }
    result_id use_skill(int32_t, int32_t) override { return refused; }
    void* skill_level_note() override { return nullptr; }
    bool can_use_skill(int32_t) override { return false; }
    result_id use_skill_as_command(int32_t, int32_t, int32_t) override { return refused; }
    result_id use_skill_on_item(int32_t, int32_t, int32_t) override { return refused; }
    result_id use_skill_or_repeat(int32_t, int32_t) override { return refused; }
    void identify(data::item_t&) override {}
    bool can_add_item(const data::item_t& record) override { return can_take(record); }
    result_id add_item(const data::item_t& record) override { return take(record); }
    bool can_discard(data::container_id container, int32_t index) override {
        return data::io_t::can_discard(container, index);
    }
    result_pair_t discard(data::container_id container, int32_t index, int32_t count) override {
        return data::io_t::discard(container, index, count);
    }
    bool can_raise_level(data::container_id container, int32_t index, int32_t delta) override {
        return can_change_level(container, index, delta);
    }
    result_pair_t raise_level(data::container_id container, int32_t index, int32_t delta) override {
        return change_level(container, index, delta);
    }
    bool can_move(data::container_id destination, data::container_id source, int32_t index) override {
        return data::io_t::can_move(destination, source, index);
    }
    result_id move(data::container_id destination, data::container_id source, int32_t index,
                   bool whole_stack) override {
        return data::io_t::move(destination, source, index, whole_stack);
    }
    bool leader_present() override { return false; }
    bool valet_callable(int32_t) override { return false; }
    handle_t meddling_cells() override { return {}; }
    bool throw_spares_party(int32_t, int32_t) override { return false; }
    bool throw_finds_target(int32_t, int32_t) override { return false; }
    // Goods of use kind 2, or of use kind 3 (4) whose skill row acts with
    // kind 15 (14 or 15). Flags the belongings stale.
    bool can_use_belonging(int32_t index) override;
    bool can_throw_item(int32_t, int32_t) override { return false; }
    bool can_equip_belonging(int32_t index, bool tolerate_curse) override {
        return can_equip_player(index, tolerate_curse);
    }
    bool can_equip_player_again(int32_t index, bool tolerate_curse) override {
        return data::io_t::can_equip_player_again(index, tolerate_curse);
    }
    bool can_unequip_belonging(int32_t index, bool tolerate_curse) override {
        return can_unequip_player(index, tolerate_curse);
    }
    bool can_put_down(int32_t) override { return false; }
    // Goods of use kind 3 or 4 applied to two targets use up one unit: 1, or
    // 4 when the record is gone; everything else -1.
    result_id use(int32_t index, int32_t value, const void* target_a, const void* target_b) override;
    result_id throw_item(int32_t, int32_t, int32_t) override { return refused; }
    result_id use_item_as_command(int32_t, int32_t, int32_t) override { return refused; }
    result_id equip_belonging(int32_t index, int32_t value) override;
    result_id unequip_belonging(int32_t index) override;
    result_id put_down_item(int32_t, int32_t) override { return refused; }
    bool item_record_ready(int32_t) override { return false; }
    bool can_throw_record(int32_t) override { return false; }
    bool can_take_underfoot(int32_t) override { return false; }
    bool can_pick_up(int32_t) override { return false; }
    bool item_index_valid(int32_t) override { return false; }
    bool item_kind_ok(int32_t) override { return false; }
    bool trap_underfoot(int32_t) override { return false; }
    result_id use_underfoot_item(int32_t, int32_t, int32_t, int32_t) override { return refused; }
    result_id throw_underfoot_item(int32_t, int32_t, int32_t, int32_t) override { return refused; }
    result_id use_underfoot_item_as_command(int32_t, int32_t, int32_t) override { return refused; }
    result_id equip_underfoot_item(int32_t, int32_t, int32_t) override { return refused; }
    result_id pick_up_item(int32_t, int32_t) override { return refused; }
    result_id swap_with_underfoot(int32_t, int32_t, int32_t) override { return refused; }
    result_id set_off_trap(int32_t) override { return refused; }
    void notice(int32_t, int32_t) override {}
    void log_text(int32_t) override {}
    result_id show_manual(int32_t, int32_t) override { return refused; }

    // Four zeros for an id without unit row.
    data::param_block_t base_parameters(int32_t unit_id) override;
    data::param_block_t passive_bonuses(int32_t unit_id, const data::param_block_t& base) override;
    data::param_block_t player_passive_bonuses(const data::param_block_t& base) override {
        return passive_bonuses(player_id(), base);
    }
    bool wards_curse() override { return true; }
};

// The camp's interface, made as a shared object.
[[nodiscard]] std::shared_ptr<camp_io_t> make_camp_io();

}  // namespace dunvel::camp
