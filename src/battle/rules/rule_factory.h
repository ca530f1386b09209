// The action factory: one rule action per skill record, chosen by the
// record's action kind (int32 at byte 28).
//
// Kinds 2 to 91 map to classes; kind 1 is the skill's common record, and the
// kinds without a class (10, 33, 39, 40, 43, 44, 46, 48, 50, 53, 54, 57, 60,
// 64, 74) and every kind outside 2 to 91 give no action. No kind reads more
// than the kind at construction: parameters, units and floor state are the
// business of the hooks, hit tests and computations.
//
// The classes here carry their bases, mix-ins and construction members; a
// class whose rules live elsewhere overrides the operations it needs. The
// defaults do nothing: a before-hook answers false, a hit test lets the
// target through (as if the action had none), an after-hook is empty.
//
// Main thread only.
#pragma once

#include "battle/rules/attack_rules.h"
#include "battle/rules/capture_rules.h"
#include "battle/rules/condition_actions.h"
#include "battle/rules/condition_rules.h"
#include "battle/rules/floor_search_rules.h"
#include "battle/rules/item_change_rules.h"
#include "battle/rules/level_rules.h"
#include "battle/rules/memory_rules.h"
#include "battle/rules/recovery_rules.h"
#include "battle/rules/rule_action.h"
#include "battle/rules/taking_rules.h"
#include "battle/rules/vital_rules.h"
#include "battle/rules/warp_rules.h"

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace dunvel::battle::logic {

using action_ptr = std::unique_ptr<action_t>;

// ---- Mix-ins with inert defaults ------------------------------------------------

class quiet_before_t : public has_global_before_compute_t {
public:
    bool before_compute(exec_locals_t&) override { return false; }
};

class quiet_after_t : public has_global_after_compute_t {
public:
    void after_compute(exec_locals_t&, int32_t) override {}
};

class open_hit_t : public has_is_hit_t {
public:
    bool is_hit(actor_state_t&) override { return true; }
};

// ---- Intermediate bases ---------------------------------------------------------

// A before-hook base for floor-wide harmful states.
class global_bad_t : public action_t, public quiet_before_t {
public:
    using action_t::action_t;
};

// What differs between two floor-wide states sharing the start and end
// actions. Exactly one object of each kind exists per program.
struct state_traits_t {
    virtual ~state_traits_t() = default;
};
struct alert_traits_t final : state_traits_t {};
struct anacoustic_traits_t final : state_traits_t {};
const alert_traits_t& alert_traits();
const anacoustic_traits_t& anacoustic_traits();

// Starts a floor-wide state described by a traits object.
class alert_like_t : public global_bad_t {
public:
    alert_like_t(act::action_t* act, actor_state_t* actor, shared_ids_t* shared_ids, const use_t* use,
                 info::skillinf_t record, info::skillinf_t common, const state_traits_t& traits)
        : global_bad_t(act, actor, shared_ids, use, record, common), traits(&traits) {}
    const state_traits_t* traits;
};

// Ends a floor-wide state described by a traits object.
class dealert_like_t : public action_t, public quiet_before_t {
public:
    dealert_like_t(act::action_t* act, actor_state_t* actor, shared_ids_t* shared_ids, const use_t* use,
                   info::skillinf_t record, info::skillinf_t common, const state_traits_t& traits)
        : action_t(act, actor, shared_ids, use, record, common), traits(&traits) {}
    const state_traits_t* traits;
};

// The before-hook base of the trap-laying kinds.
class add_trap_b_t : public action_t, public quiet_before_t {
public:
    using action_t::action_t;
};

// ---- The classes of the kinds ---------------------------------------------------

#define DV_RULE_CTOR(name, base)                                                                       \
    name(act::action_t* act, actor_state_t* actor, shared_ids_t* shared_ids, const use_t* use,          \
         info::skillinf_t record, info::skillinf_t common)                                              \
        : base(act, actor, shared_ids, use, record, common)

// Base only.
class call_t : public action_t { public: using action_t::action_t; };
class combine_t : public action_t { public: using action_t::action_t; };
class mutant_t : public action_t { public: using action_t::action_t; };
class drop_items_t : public action_t { public: using action_t::action_t; };
class sacrifice_t : public action_t { public: using action_t::action_t; };
class req_step_t : public action_t { public: using action_t::action_t; };
class e_summon_t : public action_t, public has_param_block_t {
public:
    DV_RULE_CTOR(e_summon_t, action_t), has_param_block_t(record) {}
};
class swap_t : public action_t { public: using action_t::action_t; };
class usage_rate_t : public action_t { public: using action_t::action_t; };
class y_summon_t : public action_t, public has_param_block_t {
public:
    DV_RULE_CTOR(y_summon_t, action_t), has_param_block_t(record) {}
};
class z_summon_t : public action_t, public has_param_block_t {
public:
    DV_RULE_CTOR(z_summon_t, action_t), has_param_block_t(record) {}
};
class nothing_t : public action_t { public: using action_t::action_t; };

// With a hit test.
class hit_t : public action_t, public open_hit_t { public: using action_t::action_t; };
class unequip_t : public action_t, public open_hit_t { public: using action_t::action_t; };
class add_zone_t : public action_t, public open_hit_t {
public:
    using action_t::action_t;
    std::string zone_tag = "[40ff40]";
    std::string actor_tag = "[40ff40]";
};

// With a before-hook.
class summon_t : public action_t, public quiet_before_t { public: using action_t::action_t; };
class dash_t : public action_t, public quiet_before_t { public: using action_t::action_t; };
class walk_t : public action_t, public quiet_before_t { public: using action_t::action_t; };
class add_trap_t : public action_t, public quiet_before_t { public: using action_t::action_t; };
class drop_equip_t : public action_t, public quiet_before_t { public: using action_t::action_t; };
class message_t : public action_t, public quiet_before_t { public: using action_t::action_t; };
class r_summon_t : public action_t, public quiet_before_t { public: using action_t::action_t; };
class dark_kfh_t : public action_t, public quiet_before_t { public: using action_t::action_t; };
class s_summon_t : public action_t, public quiet_before_t { public: using action_t::action_t; };
class the_world_t : public action_t, public quiet_before_t { public: using action_t::action_t; };
template <int N> class reserve_t : public action_t, public quiet_before_t {
public:
    using action_t::action_t;
};

// With an after-hook.
class knockback_t : public action_t, public quiet_after_t { public: using action_t::action_t; };
class absorb_t : public action_t, public quiet_after_t {
public:
    using action_t::action_t;
    double absorbed = 0.0;
};
class repos_valet_t : public action_t, public quiet_before_t, public quiet_after_t {
public:
    using action_t::action_t;
    std::set<std::array<uint32_t, 4>> entries;
};

// Floor-wide states.
class loss_t : public global_bad_t { public: using global_bad_t::global_bad_t; };
class rain_t : public global_bad_t { public: using global_bad_t::global_bad_t; };
class alert_t : public alert_like_t {
public:
    alert_t(act::action_t* act, actor_state_t* actor, shared_ids_t* shared_ids, const use_t* use,
            info::skillinf_t record, info::skillinf_t common)
        : alert_like_t(act, actor, shared_ids, use, record, common, alert_traits()) {}
};
class anacoustic_t : public alert_like_t {
public:
    anacoustic_t(act::action_t* act, actor_state_t* actor, shared_ids_t* shared_ids, const use_t* use,
                 info::skillinf_t record, info::skillinf_t common)
        : alert_like_t(act, actor, shared_ids, use, record, common, anacoustic_traits()) {}
};
class dealert_t : public dealert_like_t {
public:
    dealert_t(act::action_t* act, actor_state_t* actor, shared_ids_t* shared_ids, const use_t* use,
              info::skillinf_t record, info::skillinf_t common)
        : dealert_like_t(act, actor, shared_ids, use, record, common, alert_traits()) {}
};
class deanacoustic_t : public dealert_like_t {
public:
    deanacoustic_t(act::action_t* act, actor_state_t* actor, shared_ids_t* shared_ids, const use_t* use,
                   info::skillinf_t record, info::skillinf_t common)
        : dealert_like_t(act, actor, shared_ids, use, record, common, anacoustic_traits()) {}
};

// Trap layers of the shared base.
class add_trap_fr_t : public add_trap_b_t { public: using add_trap_b_t::add_trap_b_t; };
class add_trap_ex_t : public add_trap_b_t { public: using add_trap_b_t::add_trap_b_t; };
class add_trap_eff_t : public add_trap_b_t { public: using add_trap_b_t::add_trap_b_t; };

#undef DV_RULE_CTOR

// ---- The factory ----------------------------------------------------------------

// Writes the record's action (null for a kind without one) into out and
// returns out. If construction throws, out is left as it was.
action_ptr& make_action(action_ptr& out, act::action_t* act, actor_state_t* actor, shared_ids_t* shared_ids,
                        const use_t* use, info::skillinf_t record, info::skillinf_t common);

// The makers of the kinds the executor also builds on its own.
action_ptr make_inflict(act::action_t* act, actor_state_t* actor, shared_ids_t* shared_ids, const use_t* use,
                        info::skillinf_t record, info::skillinf_t common);
action_ptr make_reserve3(act::action_t* act, actor_state_t* actor, shared_ids_t* shared_ids, const use_t* use,
                         info::skillinf_t record, info::skillinf_t common);
action_ptr make_add_trap_eff(act::action_t* act, actor_state_t* actor, shared_ids_t* shared_ids,
                             const use_t* use, info::skillinf_t record, info::skillinf_t common);
action_ptr make_nothing(act::action_t* act, actor_state_t* actor, shared_ids_t* shared_ids, const use_t* use,
                        info::skillinf_t record, info::skillinf_t common);

}  // namespace dunvel::battle::logic
