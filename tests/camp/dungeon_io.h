// An item-action interface that stands in the dungeon for the camp tests:
// `is_in_dungeon` answers true, the current player is integer variable 0, the
// other operations answer zero or empty.
#pragma once

#include "data/camp_io.h"
#include "data/sections.h"

namespace dunvel::camp::testing {

class dungeon_io_t : public io_t {
public:
    bool is_in_dungeon() override { return in_dungeon; }
    int32_t current_player() override { return data::ivalue(0); }
    floor_state_t floor_state() override { return state; }
    bool parameters_visible() override { return {}; }
    std::pair<double, double> player_hp() override { return {}; }
    std::pair<int32_t, int32_t> player_mp() override { return {}; }
    member_status_t current_member_status() override { return {}; }
    data::param_block_t player_base_parameters() override { return {}; }
    parameter_sheet_t equipment_view(int32_t, const data::item_t*, bool, uint32_t) override { return {}; }
    parameter_sheet_t player_parameter_sheet(const data::item_t*, bool, uint32_t) override { return {}; }
    value_list_t dungeon_list_a() override { return {}; }
    int32_t dungeon_value_b() override { return {}; }
    value_list_t dungeon_list_b() override { return {}; }
    bool dungeon_query_c(int32_t) override { return {}; }
    bool forward_to_facility(int32_t, const handle_t&, int32_t) override { return {}; }
    data::skill_list_t player_skill_entries() override { return {}; }
    value_list_t dungeon_list_c() override { return {}; }
    handle_t dungeon_handle_a() override { return {}; }
    value_list_t dungeon_list_d(int32_t) override { return {}; }
    value_list_t dungeon_list_e(int32_t, int32_t) override { return {}; }
    string_t unit_name(int32_t) override { return {}; }
    bool dungeon_query_d(int32_t) override { return {}; }
    result_id dungeon_action_a(int32_t, int32_t) override { return {}; }
    void* dungeon_handle_b() override { return {}; }
    bool dungeon_query_e(int32_t) override { return {}; }
    result_id dungeon_action_b(int32_t, int32_t, int32_t) override { return {}; }
    result_id dungeon_action_c(int32_t, int32_t, int32_t) override { return {}; }
    result_id dungeon_action_d(int32_t, int32_t) override { return {}; }
    void identify(data::item_t&) override {}
    bool can_add_item(const data::item_t&) override { return {}; }
    result_id add_item(const data::item_t&) override { return {}; }
    bool can_discard(data::container_id, int32_t) override { return {}; }
    result_pair_t discard(data::container_id, int32_t, int32_t) override { return {}; }
    bool can_raise_level(data::container_id, int32_t, int32_t) override { return {}; }
    result_pair_t raise_level(data::container_id, int32_t, int32_t) override { return {}; }
    bool can_move(data::container_id, data::container_id, int32_t) override { return {}; }
    result_id move(data::container_id, data::container_id, int32_t, bool) override { return {}; }
    bool dungeon_query_f() override { return {}; }
    bool dungeon_query_g(int32_t) override { return {}; }
    handle_t dungeon_handle_c() override { return {}; }
    bool dungeon_query_h(int32_t, int32_t) override { return {}; }
    bool dungeon_query_i(int32_t, int32_t) override { return {}; }
    bool can_use_belonging(int32_t) override { return {}; }
    bool dungeon_query_j(int32_t, int32_t) override { return {}; }
    bool can_equip_belonging(int32_t, bool) override { return {}; }
    bool can_equip_player_again(int32_t, bool) override { return {}; }
    bool can_unequip_belonging(int32_t, bool) override { return {}; }
    bool dungeon_query_k(int32_t) override { return {}; }
    result_id use(int32_t, int32_t, const void*, const void*) override { return {}; }
    result_id dungeon_action_e(int32_t, int32_t, int32_t) override { return {}; }
    result_id dungeon_action_f(int32_t, int32_t, int32_t) override { return {}; }
    result_id equip_belonging(int32_t, int32_t) override { return {}; }
    result_id unequip_belonging(int32_t) override { return {}; }
    result_id dungeon_action_g(int32_t, int32_t) override { return {}; }
    bool dungeon_query_l(int32_t) override { return {}; }
    bool dungeon_query_m(int32_t) override { return {}; }
    bool dungeon_query_n(int32_t) override { return {}; }
    bool dungeon_query_o(int32_t) override { return {}; }
    bool dungeon_query_p(int32_t) override { return {}; }
    bool dungeon_query_q(int32_t) override { return {}; }
    bool dungeon_query_r(int32_t) override { return {}; }
    result_id dungeon_action_h(int32_t, int32_t, int32_t, int32_t) override { return {}; }
    result_id dungeon_action_i(int32_t, int32_t, int32_t, int32_t) override { return {}; }
    result_id dungeon_action_j(int32_t, int32_t, int32_t) override { return {}; }
    result_id dungeon_action_k(int32_t, int32_t, int32_t) override { return {}; }
    result_id dungeon_action_l(int32_t, int32_t) override { return {}; }
    result_id dungeon_action_m(int32_t, int32_t, int32_t) override { return {}; }
    result_id dungeon_action_n(int32_t) override { return {}; }
    void dungeon_notify_b(int32_t, int32_t) override {}
    void dungeon_notify_c(int32_t) override {}
    result_id dungeon_action_o(int32_t, int32_t) override { return {}; }

    bool dungeon_query_b() override { return saving; }
    bool dungeon_flag() override { return locked; }

    bool in_dungeon = true;
    floor_state_t state;
    // Saving allowed, the companion commands locked.
    bool saving = true, locked = false;
};

}  // namespace dunvel::camp::testing
