/*
 * Turns a use record into a closure, hands it to the step, and has the rule executor make the
 * actions when that closure is called. Both closures first note the command in the player
 * controller, then stop if there is no record. The paired form runs the executor twice and
 * relabels the motions of actions already appended to the step's orders. The wrappers raise the
 * command serial before they start the step.
 */
#include "battle/exec/unit_command.h"

#include "battle/orders/act_records.h"
#include "battle/exec/command_rules.h"
#include "battle/exec/rule_executor.h"
#include "battle/floor/rule_record.h"
#include "battle/rules/rule_state.h"
#include "battle/floor/unit.h"
#include "battle/floor/unit_controllers.h"
#include "data/sections.h"

namespace dunvel::battle::logic {

namespace {

// The option bits of the executor's calls: bit 0 announce, bit 1 charge,
// bit 2 the strike of a pair.
constexpr uint8_t kPlainUse = 0x03;
// 0x05 is bits 0 and 2, and 0x06 below is bits 1 and 2, so a pair is announced with its first
// strike and charged with its second.
constexpr uint8_t kFirstStrike = 0x05;
constexpr uint8_t kSecondStrike = 0x06;

void record_command(unit::unit_t& unit, const use_t& use) {
    const info::skillinf_t skill = use.main_record();
    pc_t& pc = unit.pc();
    // Written even when the record is empty, since both closures record before they test it; the
    // kind then falls back to kNoSkillCommand.
    pc.command_kind = skill ? skill.id() : kNoSkillCommand;
    pc.command_use = skill;
    pc.command_flag = false;
}

// Runs the executor and appends what it made to the step's orders; `added`
// is the one action it made when it made exactly one, else null.
int32_t run_executor(act::order_list_t& orders, std::shared_ptr<act::action_t>& act, unit::unit_t& unit,
                     use_t& use, const command_passives_t* passives, int32_t* flick, uint8_t mode,
                     act::action_t** added = nullptr) {
    std::unique_ptr<pending_result_t> pending;
    std::shared_ptr<warping_t> warp;
    orders_t actions;
    const int32_t result =
        execute_actions(actions, act, unit, false, use, passives, 1, 0, flick, &mode, &pending, nullptr, &warp, 0, 0);
    // Read before the loop below, which moves the pointers out of `actions`. The raw pointer stays
    // good only as long as the orders keep the action.
    if (added) *added = actions.size() == 1 ? actions.front().get() : nullptr;
    for (auto& action : actions) orders.push_back(std::move(action));
    return result;
}

// The action when it is the unit's and carries the rules' attack motion.
act::action_t* attack_of(act::action_t* action, const unit::unit_t& unit) {
    if (!action || action->user.unit_id != unit.id() || action->motion_id != kAttackMotion) return nullptr;
    return action;
}

}  // namespace

bool empty_command(act::order_list_t&, std::shared_ptr<act::action_t>&, FLICK_WEAPON&) { return false; }

command_fn_t run_player_use(unit::unit_t& unit, use_t& use) {
    unit::unit_t* u = &unit;
    use_t* p = &use;
    return [u, p](act::order_list_t& orders, std::shared_ptr<act::action_t>& act, FLICK_WEAPON& flick) {
        record_command(*u, *p);
        // The executor needs a record to act with: without one nothing acts.
        if (!p->main_record()) return false;
        // The executor takes an int32_t pointer, so the enum goes through a local and is copied
        // back even when the result is 0.
        int32_t value = flick;
        const int32_t result = run_executor(orders, act, *u, *p, nullptr, &value, kPlainUse);
        flick = static_cast<FLICK_WEAPON>(value);
        return result != 0;
    };
}

command_fn_t run_player_use_passives(unit::unit_t& unit, use_t& use) {
    unit::unit_t* u = &unit;
    use_t* p = &use;
    return [u, p](act::order_list_t& orders, std::shared_ptr<act::action_t>& act, FLICK_WEAPON&) {
        record_command(*u, *p);
        if (!p->main_record()) return false;
        act::action_t* added = nullptr;
        if (run_executor(orders, act, *u, *p, nullptr, nullptr, kFirstStrike, &added) == 0) return false;
        bool marked = false;
        // The action already sits in the orders, so its motion is changed in place. Anything but a
        // lone attack by this unit leaves both strikes unmarked.
        if (act::action_t* first = attack_of(added, *u)) {
            const bool paired_form = (rec_u8(first->skill, 0x55) & 0x01) && (rec_u8(first->skill, 0x56) & 0x08);
            first->motion_id = paired_form ? kFirstStrikeMotionA : kFirstStrikeMotionB;
            marked = true;
        }
        // Tested after the first strike has run, because that strike can change both the unit's hp
        // and the battle's result.
        if (u->hp() >= 1.0 && data::latest_result().value.latest == -1) {
            const command_passives_t passives = command_hooks().passives(*u, *p);
            // A separate action pointer keeps the caller's `act` as the first strike left it.
            std::shared_ptr<act::action_t> second_act;
            (void)run_executor(orders, second_act, *u, *p, &passives, nullptr, kSecondStrike, &added);
            if (marked)
                if (act::action_t* second = attack_of(added, *u)) second->motion_id = kSecondStrikeMotion;
        }
        return true;
    };
}

act::order_list_t run_unit_command(unit::unit_t& unit, bool reduced, use_t& use) {
    ++command_serial();
    const info::skillinf_t skill = use.main_record();
    if (!skill) return step_command(unit, empty_command, reduced, false);
    ++command_serial();
    // Bit 7 of byte 0x52 is enough alone; bit 7 of byte 0x54 needs passive 64 as well.
    const bool follow_up =
        (rec_u8(skill, 0x52) & 0x80) || ((rec_u8(skill, 0x54) & 0x80) && unit.has_passive(info::passive{64}));
    const command_fn_t command = follow_up ? run_player_use_passives(unit, use) : run_player_use(unit, use);
    return step_command(unit, command, reduced, false);
}

act::order_list_t run_current_skill(unit::unit_t& unit, bool reduced) {
    // Comes on top of the steps run_unit_command makes: a basic action with a record raises the
    // serial by three, a unit without a row by one.
    ++command_serial();
    const unit::basic_action_t& basic = unit.basic_action();
    if (basic.row) {
        use_t use(basic.row, 0, 0, std::weak_ptr<unit::unit_t>{}, false);
        return run_unit_command(unit, reduced, use);
    }
    return step_command(unit, empty_command, reduced, false);
}

}  // namespace dunvel::battle::logic
