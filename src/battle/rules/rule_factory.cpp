/*
 * Turns a skill record into the rule action object for its kind. make_action reads the kind,
 * bundles its arguments into a values_t and passes both to by_kind, whose switch picks the class
 * and constructs it through build or one of the named makers. Each class takes the same six
 * arguments in the same order, so a new kind needs a constructor of that shape and a case in the
 * switch. The named makers construct one fixed class without looking at the kind, and nothing is
 * kept between calls.
 */
#include "battle/rules/rule_factory.h"

namespace dunvel::battle::logic {

namespace {

// The pointers are copied, not owned, and nothing here checks them for null. The bundle lasts only
// for one make_action call, while the built action is handed the pointers themselves.
struct values_t {
    act::action_t* act;
    actor_state_t* actor;
    shared_ids_t* shared_ids;
    const use_t* use;
    info::skillinf_t record;
    info::skillinf_t common;
};

// Passes the bundle on by position, so the order here has to match the constructor of each class
// named in by_kind. T must derive publicly from action_t for the result to convert to action_ptr.
template <class T> action_ptr build(const values_t& v) {
    return std::make_unique<T>(v.act, v.actor, v.shared_ids, v.use, v.record, v.common);
}

// A gap in the numbering lands in default and gives null rather than an error: kinds 10 and 33 end
// there, as does 92.
action_ptr by_kind(int32_t kind, const values_t& v) {
    switch (kind) {
    case 2: return build<attack_t>(v);
    case 3: return build<repair_t>(v);
    case 4: return build<condition_t>(v);
    case 5: return build<refresh_t>(v);
    case 6: return build<balloon_t>(v);
    case 7: return build<warp_t>(v);
    case 8: return build<level_t>(v);
    case 9: return build<curse_t>(v);
    case 11: return build<capture_t>(v);
    case 12: return build<summon_t>(v);
    case 13: return build<call_t>(v);
    case 14: return build<refine_t>(v);
    case 15: return build<append_t>(v);
    case 16: return build<detector_t>(v);
    case 17: return build<retreat_t>(v);
    case 18: return build<cremation_t>(v);
    case 19: return build<remove_t>(v);
    case 20: return build<dash_t>(v);
    case 21: return build<knockback_t>(v);
    case 22: return build<combine_t>(v);
    case 23: return build<oust_t>(v);
    case 24: return build<mutant_t>(v);
    case 25: return build<rev_log_t>(v);
    case 26: return build<down_mtg_t>(v);
    case 27: return build<forget_map_t>(v);
    case 28: return make_inflict(v.act, v.actor, v.shared_ids, v.use, v.record, v.common);
    case 29: return build<forget_item_t>(v);
    case 30: return build<hit_t>(v);
    case 31: return build<alert_t>(v);
    case 32: return build<drop_items_t>(v);
    case 34: return build<sacrifice_t>(v);
    case 35: return build<add_zone_t>(v);
    case 36: return build<appraise_t>(v);
    case 37: return build<steal_t>(v);
    case 38: return build<req_step_t>(v);
    case 41: return build<e_summon_t>(v);
    case 42: return build<absorb_t>(v);
    case 45: return build<take_bomb_t>(v);
    case 47: return build<greed_t>(v);
    case 49: return build<swap_t>(v);
    case 51: return build<walk_t>(v);
    case 52: return build<dealert_t>(v);
    case 55: return build<repos_valet_t>(v);
    case 56: return build<loss_t>(v);
    case 58: return build<add_tp_t>(v);
    case 59: return build<add_trap_t>(v);
    case 61: return build<copy_conditions_t>(v);
    case 62: return build<take_t>(v);
    case 63: return build<add_trap_fr_t>(v);
    case 65: return build<usage_rate_t>(v);
    case 66: return build<add_trap_ex_t>(v);
    case 67: return build<jamming_t>(v);
    case 68: return build<drop_equip_t>(v);
    case 69: return build<message_t>(v);
    case 70: return build<unequip_t>(v);
    case 71: return build<r_summon_t>(v);
    case 72: return build<dark_kfh_t>(v);
    case 73: return build<y_summon_t>(v);
    case 75: return build<s_summon_t>(v);
    case 76: return build<the_world_t>(v);
    case 77: return build<z_summon_t>(v);
    case 78: return build<sweets_t>(v);
    case 79: return build<decurse_t>(v);
    case 80: return build<append_vital_t>(v);
    case 81: return build<anacoustic_t>(v);
    case 82: return build<deanacoustic_t>(v);
    case 83: return build<reset_hunger_t>(v);
    case 84: return build<handover_t>(v);
    case 85: return build<rain_t>(v);
    case 86: return build<ensuite_t>(v);
    // Kinds 87, 88 and 89 are one template with the argument kind minus 86, so 88 gives
    // reserve_t<2>; the third is built by its maker.
    case 87: return build<reserve_t<1>>(v);
    case 88: return build<reserve_t<2>>(v);
    case 89: return make_reserve3(v.act, v.actor, v.shared_ids, v.use, v.record, v.common);
    case 90: return make_add_trap_eff(v.act, v.actor, v.shared_ids, v.use, v.record, v.common);
    case 91: return make_nothing(v.act, v.actor, v.shared_ids, v.use, v.record, v.common);
    default: return nullptr;  // the common record, the empty kinds and the kinds out of range
    }
}

}  // namespace

action_ptr& make_action(action_ptr& out, act::action_t* act, actor_state_t* actor, shared_ids_t* shared_ids,
                        const use_t* use, info::skillinf_t record, info::skillinf_t common) {
    // The null test has to come before the kind is read. A null record counts as kind 0, which has
    // no case, so out ends up null.
    const int32_t kind = record ? record.action_kind() : 0;
    // Built aside first so a throwing constructor leaves out untouched.
    action_ptr made = by_kind(kind, values_t{act, actor, shared_ids, use, record, common});
    // The assignment destroys the action out held before, also when made is null: a record of kind
    // 10 clears out instead of leaving the old action in place.
    out = std::move(made);
    return out;
}

action_ptr make_inflict(act::action_t* act, actor_state_t* actor, shared_ids_t* shared_ids, const use_t* use,
                        info::skillinf_t record, info::skillinf_t common) {
    return std::make_unique<inflict_t>(act, actor, shared_ids, use, record, common);
}

action_ptr make_reserve3(act::action_t* act, actor_state_t* actor, shared_ids_t* shared_ids, const use_t* use,
                         info::skillinf_t record, info::skillinf_t common) {
    return std::make_unique<reserve_t<3>>(act, actor, shared_ids, use, record, common);
}

action_ptr make_add_trap_eff(act::action_t* act, actor_state_t* actor, shared_ids_t* shared_ids,
                             const use_t* use, info::skillinf_t record, info::skillinf_t common) {
    return std::make_unique<add_trap_eff_t>(act, actor, shared_ids, use, record, common);
}

action_ptr make_nothing(act::action_t* act, actor_state_t* actor, shared_ids_t* shared_ids, const use_t* use,
                        info::skillinf_t record, info::skillinf_t common) {
    return std::make_unique<nothing_t>(act, actor, shared_ids, use, record, common);
}

// by_kind has no case for this class and the record's kind is not read here, so any record passed
// yields a bad_condition_t. The result is not null, since a failed allocation throws.
action_ptr make_bad_condition(act::action_t* act, actor_state_t* actor, shared_ids_t* shared_ids, const use_t* use,
                              info::skillinf_t record, info::skillinf_t common) {
    return std::make_unique<bad_condition_t>(act, actor, shared_ids, use, record, common);
}

action_ptr make_hug_condition(act::action_t* act, actor_state_t* actor, shared_ids_t* shared_ids, const use_t* use,
                              info::skillinf_t record, info::skillinf_t common) {
    return std::make_unique<hug_condition_t>(act, actor, shared_ids, use, record, common);
}

}  // namespace dunvel::battle::logic
