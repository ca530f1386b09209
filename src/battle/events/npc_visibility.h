// The orders that conceal and uncover an NPC. While concealed the NPC's
// actor is faded to its hidden transparency; the fade lives as long as the
// NPC's hide token, so the order or suborder that holds the token's last
// reference ends the hidden look when it is released.
//
// A hide repeated with an unchanged transparency only sets the flags. In
// the order-list forms every act action already in the list has its units'
// visibility decided by the first hide or show that follows it.
//
// These builders are what the NPC reactions (npc_unit_t::react, whose slot
// holds an act::order_list_t, and react_b, whose slot holds an
// act::action_t, the context being the cause unit or null) and the forced
// reveal build by default: npc_order_builders (npc_unit.h) and
// npc_visibility_builders are one object.
//
// Main thread only.
#pragma once

#include "battle/orders/act_runner.h"

namespace dunvel::battle::act {
class action_t;
}
namespace dunvel::battle::unit {
class npc_unit_t;
class unit_t;
}

namespace dunvel::battle::logic {

class npc_visibility_i;

void hide_in_orders(unit::npc_unit_t& npc, act::order_list_t& orders, const unit::unit_t* cause);
void hide_in_action(unit::npc_unit_t& npc, act::action_t& act);
void show_npc(unit::npc_unit_t& npc, act::order_list_t& orders, bool with_fade, const unit::unit_t* cause);
void show_npc_in_action(unit::npc_unit_t& npc, act::action_t& act, bool with_fade);

// The builders as the reveal and hide steps' default (outcome_orders.h).
npc_visibility_i& npc_visibility_builders();

}  // namespace dunvel::battle::logic
