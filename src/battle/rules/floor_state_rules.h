// The rule actions that change a state of the whole floor rather than a
// target: darkness (kind 72), stopped time (76), loss (56), alert (31 on,
// 52 off), silence (81 on, 82 off) and rain (85); and three actions without
// a state of their own: nothing_t (91), hit_t (30) and mutant_t (24).
//
// The state actions act once per use, in their before-hook; the records
// they write live in the battle system's field state, where the turn
// countdowns, the enemy spawner and the save blob read them:
//
//   state      record                        made by            logged
//   alert      {turns, factor A, count B}    alert_t            143 new, 142 renewed
//   silence    {turns, factor A, count B}    anacoustic_t       258 new, 257 renewed
//   loss       turns                         loss_t             196 new, 195 renewed
//   darkness   pending level (unscaled)      dark_kfh_t         nothing
//   time stop  {turns, presentation}         the_world_t        240 new, 239 renewed
//   rain       {turns, enemy turn, turn - 1} rain_t             281 new
//
// A renewal never shortens a state; an alert or silence renewal always
// takes the new A and B. The alert's A is a real factor on the spawn
// interval (the record's 32-bit word at byte 52, kept bit for bit).
//
// Trap uses (a use made by a floor object that fires, which carries the
// object's unit record): darkness and stopped time never come from a trap;
// loss, alert, silence and rain come from a trap only when its use has the
// test flag set, and then a player actor gets reaction code 13.
//
// NPC verdicts (0 worth using, 2 not) for the fitness table of the NPC skill
// choice: the starting kinds need an engaged candidate (npc_side_test) and a
// state that is not running; the ending kinds need a party-side actor and a
// running state.
//
// Main thread only.
#pragma once

#include "battle/system/system_floor.h"
#include "battle/rules/rule_action.h"
#include "battle/system/unit_map.h"

#include <cstdint>
#include <memory>

namespace dunvel::battle::unit {
class unit_t;
}

namespace dunvel::battle::logic {

// A use made by a firing floor object.
[[nodiscard]] bool used_by_trap(const use_t* use);

// The floor-wide harmful states' base: every hook of it acts once per use.
class global_bad_t : public action_t, public has_global_before_compute_t {
public:
    using action_t::action_t;
    // False for a trap use without the test flag: such a trap leaves the state alone.
    [[nodiscard]] bool trap_refuses() const;
    // Reaction code 13 in the act action's own codes for a trap use by the player.
    void trap_reaction() const;
};

// ---- Alert and silence ------------------------------------------------------------

// What differs between the alert and the silence; one object of each kind
// exists per program.
struct state_traits_t {
    virtual ~state_traits_t() = default;
    virtual int32_t kind() const = 0;
    virtual int32_t opposite_kind() const = 0;
    virtual int32_t start_text() const = 0;
    virtual int32_t renew_text() const = 0;
    virtual int32_t third_text() const = 0;
    // Appends the state's show sub-order carrying the flag.
    virtual void show_order(act::action_t& act, bool on) const = 0;

    // The state's gauge in the floor-wide record; null while the state is off.
    [[nodiscard]] field_state_t::gauge_t* gauge(field_state_t& state) const { return (state.*slot()).get(); }
    // Puts the state in force with `value`.
    void start(field_state_t& state, const field_state_t::gauge_t& value) const {
        state.*slot() = std::make_unique<field_state_t::gauge_t>(value);
    }
    // Ends the state; false when it was off.
    bool end(field_state_t& state) const {
        auto& held = state.*slot();
        if (!held) return false;
        held.reset();
        return true;
    }

protected:
    // The record member that holds the state.
    using slot_t = std::unique_ptr<field_state_t::gauge_t> field_state_t::*;

private:
    virtual slot_t slot() const = 0;
};
struct alert_traits_t final : state_traits_t {
    int32_t kind() const override { return 31; }
    int32_t opposite_kind() const override { return 52; }
    int32_t start_text() const override { return 143; }
    int32_t renew_text() const override { return 142; }
    int32_t third_text() const override { return 144; }
    void show_order(act::action_t& act, bool on) const override;

private:
    slot_t slot() const override { return &field_state_t::alert; }
};
struct anacoustic_traits_t final : state_traits_t {
    int32_t kind() const override { return 81; }
    int32_t opposite_kind() const override { return 82; }
    int32_t start_text() const override { return 258; }
    int32_t renew_text() const override { return 257; }
    int32_t third_text() const override { return 259; }
    void show_order(act::action_t& act, bool on) const override;

private:
    slot_t slot() const override { return &field_state_t::silence; }
};
const alert_traits_t& alert_traits();
const anacoustic_traits_t& anacoustic_traits();

// Starts (or renews) the state of its traits. Record: turns at byte 32, A
// at 52, B at 36, an own log text at 40 (0x80000000 none).
class alert_like_t : public global_bad_t {
public:
    alert_like_t(act::action_t* act, actor_state_t* actor, shared_ids_t* shared_ids, const use_t* use,
                 info::skillinf_t record, info::skillinf_t common, const state_traits_t& traits)
        : global_bad_t(act, actor, shared_ids, use, record, common), traits(&traits) {}
    bool before_compute(exec_locals_t& locals) override;
    const state_traits_t* traits;
};

// Ends the state of its traits; false when it was not running.
class dealert_like_t : public action_t, public has_global_before_compute_t {
public:
    dealert_like_t(act::action_t* act, actor_state_t* actor, shared_ids_t* shared_ids, const use_t* use,
                   info::skillinf_t record, info::skillinf_t common, const state_traits_t& traits)
        : action_t(act, actor, shared_ids, use, record, common), traits(&traits) {}
    bool before_compute(exec_locals_t& locals) override;
    const state_traits_t* traits;
};

#define DV_STATE_CTOR(name, base, traits_fn)                                                         \
    name(act::action_t* act, actor_state_t* actor, shared_ids_t* shared_ids, const use_t* use,        \
         info::skillinf_t record, info::skillinf_t common)                                            \
        : base(act, actor, shared_ids, use, record, common, traits_fn())

// Kind 31.
class alert_t : public alert_like_t {
public:
    DV_STATE_CTOR(alert_t, alert_like_t, alert_traits) {}
};
// Kind 52.
class dealert_t : public dealert_like_t {
public:
    DV_STATE_CTOR(dealert_t, dealert_like_t, alert_traits) {}
};
// Kind 81: silence changes what the units' conditions do, so every unit's
// condition display is refreshed after the state starts.
class anacoustic_t : public alert_like_t {
public:
    DV_STATE_CTOR(anacoustic_t, alert_like_t, anacoustic_traits) {}
    bool before_compute(exec_locals_t& locals) override;
};
// Kind 82: refreshes the condition displays whether or not silence ran.
class deanacoustic_t : public dealert_like_t {
public:
    DV_STATE_CTOR(deanacoustic_t, dealert_like_t, anacoustic_traits) {}
    bool before_compute(exec_locals_t& locals) override;
};

#undef DV_STATE_CTOR

// ---- Loss, darkness, stopped time, rain ------------------------------------------------

// Kind 56: turns at byte 32.
class loss_t : public global_bad_t {
public:
    using global_bad_t::global_bad_t;
    bool before_compute(exec_locals_t& locals) override;
};

// Kind 72: the darkness level (a real at byte 52) becomes the floor's
// pending darkness; the level shown is scaled by the floor's darkness
// scale.
class dark_kfh_t : public action_t, public has_global_before_compute_t {
public:
    using action_t::action_t;
    bool before_compute(exec_locals_t& locals) override;
};

// The darkness shown for a level on a floor whose darkness scale is e:
// h + 2 (v - 0.5)(e - h) with h = e / 2, the level itself when e is 1.
float scaled_darkness(float level, float scale);

// Kind 76: turns at byte 32.
class the_world_t : public action_t, public has_global_before_compute_t {
public:
    using action_t::action_t;
    bool before_compute(exec_locals_t& locals) override;
};

// Kind 85: parameter 0 the rain kind (1 starts the rain state), parameter 1
// its turns. Every unit's conditions and view are refreshed.
class rain_t : public global_bad_t {
public:
    using global_bad_t::global_bad_t;
    bool before_compute(exec_locals_t& locals) override;
};

// ---- Actions without a state ---------------------------------------------------------

// Kind 91: an effect on every target, and nothing else.
class nothing_t : public action_t {
public:
    using action_t::action_t;
    bool apply(act::subject_t& subject, actor_state_t& target) override;
};
// Kind 30: never makes a target miss, and an effect on every target.
class hit_t : public action_t, public has_is_hit_t {
public:
    using action_t::action_t;
    bool is_hit(actor_state_t&) override { return true; }
    bool apply(act::subject_t& subject, actor_state_t& target) override;
};
// Kind 24: no effect on any target (the mutation is the executor's).
class mutant_t : public action_t {
public:
    using action_t::action_t;
};

// ---- NPC verdicts -----------------------------------------------------------------------

// The engagement of a candidate: false for a party-side actor, a candidate
// out of play or an enemy; else true for an actor with the reserve bit, else
// whether the two areas touch.
[[nodiscard]] bool npc_side_test(const unit::unit_t& actor, const unit::unit_t& target);
// Kind 56: 2 while the floor is under loss, for a party-side actor, an
// object-like or enemy candidate; else 0 for an actor with the reserve bit or
// beside the candidate.
int32_t loss_npc_test(const unit::unit_t& actor, const unit::unit_t& target);
// Kinds 31 and 81: 2 while the state runs, when exactly one of the two
// stands on a type-5 trap, or for a candidate that is not engaged.
int32_t fitness_alert(const unit::unit_t& actor, const unit::unit_t& target, const info::skillinf_t& record,
                      int32_t extra);
int32_t fitness_anacoustic(const unit::unit_t& actor, const unit::unit_t& target, const info::skillinf_t& record,
                           int32_t extra);
// Kinds 52 and 82: 0 for a party-side actor while the state runs.
int32_t fitness_dealert(const unit::unit_t& actor, const unit::unit_t& target, const info::skillinf_t& record,
                        int32_t extra);
int32_t fitness_deanacoustic(const unit::unit_t& actor, const unit::unit_t& target, const info::skillinf_t& record,
                             int32_t extra);
// Kind 85: 2 for a rain of kind 1 while it rains, else as the engagement.
int32_t fitness_rain(const unit::unit_t& actor, const unit::unit_t& target, const info::skillinf_t& record,
                     int32_t extra);

// Every unit of the floor drops its cached passive tables and shows its conditions.
void refresh_condition_displays(unit_map_t& units, act::action_t& act);

}  // namespace dunvel::battle::logic
