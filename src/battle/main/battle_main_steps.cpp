// The command runners of the battle main object: each prepares one step of
// the rules, hands it the player's command, takes the step's orders and
// starts playing them, and records what kind of command ran. Also the
// queued unit actions and the leader's throw question.
#include "battle/main/battle_main.h"
#include "battle/main/main_callbacks.h"
#include "battle/system/battle_system.h"

#include "battle/orders/act_orders.h"
#include "battle/main/battle_run.h"
#include "battle/main/dungeon_io.h"
#include "battle/rules/cell_rules.h"
#include "battle/exec/command_entry.h"
#include "battle/exec/command_rules.h"
#include "battle/step/command_step.h"
#include "battle/step/move_step.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/rule_record.h"
#include "battle/rules/rule_state.h"
#include "battle/floor/unit.h"
#include "battle/exec/unit_command.h"
#include "battle/floor/unit_controllers.h"
#include "data/item_list.h"
#include "data/run_records.h"
#include "data/sections.h"
#include "engine/core.h"
#include "engine/core_services.h"
#include "engine/hook_slot.h"

namespace dunvel::battle {

namespace {

// The player's own move: phase 0, a plain step that passive 26 may bend.
void move_player(act::order_list_t& orders, unit::unit_t& unit, int32_t direction) {
    (void)logic::move_step(orders, unit, 0, 0, direction, false);
}

// Whether the leader may throw a party item: the dungeon item interface answers.
bool may_throw(system_t& system, main_t* main, int32_t index, bool strict) {
    // A null main answers false before any item interface is built; strict reaches can_throw_item
    // as 1 or 0.
    return main && make_io_for(system, *main)->can_throw_item(index, strict ? 1 : 0);
}

// move_command fetches its step function from this slot each time it runs, so a function installed
// through set_move_step takes effect from the next move. Until then move_player does the work.
dunvel::hook_slot<move_step_fn> g_move_step{"battle/main/battle_main.move_step", &move_player};

// Handed to system->boost as the last act of the runners that open with begin_step. The direct
// branch of run_queued_action does not use it.
constexpr double kBoostSeconds = 0.1;

// The keep flag of the player's controller: taken, and cleared unless the
// unit holds passive 0x1b.
bool take_keep_flag(unit::unit_t& unit) { return unit.take_repeat(); }

// The use names its own target or item.
bool has_own_target(const logic::use_t& use) {
    return use.item_copy || use.item_id != 0 || !use.item_object.expired() || !use.target_unit.expired() ||
           use.target_cell != logic::kNoCell;
}

// Needs a skill record with bit 0x02 of byte 87 set and a use that names nothing itself. One
// filled target or item field is enough to send the use through the full step instead.
bool executes_directly(const logic::use_t& use) {
    const info::skillinf_t skill = use.main_record();
    return skill && (logic::rec_u8(skill, 87) & 0x02) != 0 && !has_own_target(use);
}

bool repeatable(const info::skillinf_t& skill) { return skill && (logic::rec_u8(skill, 77) & 0x20) != 0; }

}  // namespace

move_step_fn set_move_step(move_step_fn fn) { return g_move_step.set(fn); }

// The command kind is written, and the previous use and flag cleared, before the step function
// runs, so that function already sees this command as a move.
bool move_command::operator()(act::order_list_t& orders, std::shared_ptr<act::action_t>&, logic::FLICK_WEAPON&) const {
    logic::pc_t& pc = unit->pc();
    pc.command_kind = kMoveCommand;
    pc.command_use = info::skillinf_t{};
    pc.command_flag = false;
    // The unsigned cast folds two range checks into one: 0 to 8 pass, while -1 becomes 4294967295
    // and fails. With a direction out of range or an empty slot no step is made, yet the command
    // kind stays recorded.
    if (const auto step = g_move_step.get(); step && static_cast<uint32_t>(*direction) <= 8u) step(orders, *unit, *direction);
    return false;
}

// Standing still yields exactly one order, carrying the unit's id and the direction as given, with
// no range check here.
bool stand_still_command::operator()(act::order_list_t& orders, std::shared_ptr<act::action_t>&,
                                     logic::FLICK_WEAPON&) const {
    logic::pc_t& pc = unit->pc();
    pc.command_kind = kStayCommand;
    pc.command_use = info::skillinf_t{};
    pc.command_flag = false;
    orders.push_back(std::make_shared<act::still_t>(unit->id(), *direction));
    return false;
}

// The command keeps the addresses of the unit and the direction, not copies. Both must outlive it,
// so never pass a temporary direction here.
logic::command_fn_t move_step_command(unit::unit_t& unit, const int32_t& direction) {
    return move_command{&unit, &direction};
}

logic::command_fn_t stay_step_command(unit::unit_t& unit, const int32_t& direction) {
    return stand_still_command{&unit, &direction};
}

// The sound plays even when info is null, but closing the input and checking for a win both need
// it. Input is closed before check_win runs.
void main_t::finish_input(advance_info* info, bool sound) {
    if (sound) core_services::sound().play("se001", 1.0f);
    if (!info) return;
    info->accept_input = 0;
    check_win(*info);
}

// Clears what the previous command left behind, so it must come before the step's orders are
// computed, not after.
void main_t::begin_step() {
    latches.secondary = false;
    turn_of(*system).started = 0;
    logic::reset_command_data(party_of(*system));
}

// The orders move into out first, so the caller's list is what gets played and what the caller
// keeps. The status window is refreshed before playback starts, and the command kind is stored
// only once run_orders has returned.
void main_t::end_step(act::order_list_t& out, act::order_list_t&& orders, int32_t kind) {
    out = std::move(orders);
    refresh_status_window(false, false, false);
    run_orders(out);
    commands.last_command_kind = kind;
    after_step.phase = 0;
}

void main_t::run_command(act::order_list_t& out, unit::unit_t& player, bool keep, advance_info* info,
                         int32_t direction) {
    begin_step();
    const int32_t dir = direction;
    ++command_serial();
    act::order_list_t orders;
    {
        // The inner scope destroys the command, which points at dir and player, before the orders
        // are played.
        const logic::command_fn_t command = move_step_command(player, dir);
        // The last argument is the one run_event_step fills from its skip parameter; a move always
        // passes false.
        orders = logic::step_command(player, command, keep, false);
    }
    end_step(out, std::move(orders), kMoveKind);
    finish_input(info, false);
    system->boost(kBoostSeconds);
}

// Returns the orders the other overload played. Taking info by reference means the input is always
// closed and the win check always made.
act::order_list_t main_t::run_command(unit::player_unit_t& player, bool repeat_step, advance_info& info,
                                      int32_t direction) {
    act::order_list_t out;
    run_command(out, player, repeat_step, &info, direction);
    return out;
}

void main_t::run_stay_command(act::order_list_t& out, unit::unit_t& player, bool keep, advance_info* info,
                              int32_t direction) {
    begin_step();
    const int32_t dir = direction;
    ++command_serial();
    act::order_list_t orders;
    {
        const logic::command_fn_t command = stay_step_command(player, dir);
        orders = logic::step_command(player, command, keep, false);
    }
    end_step(out, std::move(orders), kStayKind);
    finish_input(info, false);
    system->boost(kBoostSeconds);
}

void main_t::run_skill_command(act::order_list_t& out, unit::unit_t& unit, bool keep, advance_info* info,
                               uint8_t option) {
    (void)option;  // the basic action takes no option of its own
    begin_step();
    // Unlike the move and stay runners, this one does not raise the command serial itself.
    end_step(out, logic::run_current_skill(unit, keep), kSkillKind);
    finish_input(info, false);
    system->boost(kBoostSeconds);
}

// The result only says that the step was run; the orders are dropped after playing, and true comes
// back even if there were none.
bool main_t::run_act_command(unit::unit_t& unit, bool keep, advance_info* info) {
    act::order_list_t orders;
    run_skill_command(orders, unit, keep, info, 0);
    return true;
}

void main_t::run_unit_action(act::order_list_t& out, unit::unit_t& unit, bool keep, advance_info* info,
                             logic::use_t& use) {
    begin_step();
    end_step(out, logic::run_unit_command(unit, keep, use), kUnitActionKind);
    finish_input(info, false);
    system->boost(kBoostSeconds);
}

void main_t::unit_action(unit::unit_t& unit, bool keep, advance_info* info, logic::use_t& use) {
    act::order_list_t orders;
    run_unit_action(orders, unit, keep, info, use);
}

void main_t::run_event_step(act::order_list_t& out, unit::unit_t& unit, bool keep, advance_info* info, bool skip) {
    (void)info;  // an event step leaves the input accepting
    begin_step();
    const bool world_only = skip;
    ++command_serial();
    // An empty command function goes in where the move and stay runners pass the player's command.
    act::order_list_t orders = logic::step_command(unit, logic::command_fn_t{}, keep, world_only);
    end_step(out, std::move(orders), kEventKind);
    // Set after the orders have been played. finish_input is not called on this path, so no win
    // check happens here either.
    system->state().zero_next = 1;
    system->boost(kBoostSeconds);
}

void main_t::event_step(unit::unit_t& unit, bool keep, bool skip) {
    act::order_list_t orders;
    run_event_step(orders, unit, keep, nullptr, skip);
}

// ---- Queued unit actions ----

void main_t::run_queued_action(unit::unit_t& unit, advance_info* info, logic::use_t& use) {
    const info::skillinf_t skill = use.main_record();
    // Tests the top byte of the skill id, so 0x14000005 matches. The unsigned cast keeps the shift
    // from dragging in a sign bit. A partner already set is left alone.
    if (skill && (static_cast<uint32_t>(skill.id()) >> 24) == 0x14u && use.partner_id == 0 &&
        data::kdl_party_get().value.size() >= 2) {
        // Kinds 10 and 20 name each other as partner; another kind, or a unit without info, keeps
        // partner 0.
        const int32_t kind = unit.info() ? unit.info().id() : 0;
        use.partner_id = kind == 10 ? 20 : kind == 20 ? 10 : 0;
    }
    if (executes_directly(use)) {
        // Read before the command executes, because the command may move the unit and the repeat
        // record below needs the starting cell.
        const unit::rect_t start = unit.cell_area();
        std::unique_ptr<logic::pending_result_t> holder;
        logic::orders_t actions;
        (void)logic::execute_command_fresh(actions, unit, use, &holder, false);
        // Without actions the command ends here: input stays as it was, the last command kind is
        // kept and no repeat is stored.
        if (actions.empty()) return;
        refresh_status_window(true, false, false);
        act::order_list_t orders(actions.begin(), actions.end());
        run_orders(orders);
        commands.last_command_kind = kUnitActionKind;
        after_step.phase = 0;
        finish_input(info, false);
        std::unique_ptr<repeat_t> record;
        // If execution handed back a repeat_t, its ownership passes from holder to record; the
        // release must come first or both would delete it. Another kind of result stays with
        // holder and is destroyed on return.
        if (auto* returned = dynamic_cast<repeat_t*>(holder.get())) {
            (void)holder.release();
            record.reset(returned);
        } else if (repeatable(skill)) {
            record = std::make_unique<repeat_t>();
            record->count = 0;
            record->flag = 1;
            record->last_cell = {start.x0, start.z0};
        }
        if (record) {
            // A stored repeat replaces the previous one and leaves the turn's player counter
            // alone. That counter rises only without a repeat, when the unit is inactive or
            // passive25_free denies it.
            commands.repeat = std::move(record);
        } else if (logic::inactive_reason(unit) != 0 || !logic::passive25_free(unit)) {
            ++turn_of(*system).player;
        }
        return;
    }
    // Taken only on this path, since reading the flag can also clear it; the direct branch above
    // leaves it untouched.
    const bool keep = take_keep_flag(unit);
    unit_action(unit, keep, info, use);
}

void main_t::run_queued_action(const info::skillinf_t& skill, int32_t first, int32_t second) {
    const std::shared_ptr<unit::player_unit_t> player = party_of(*system).current_player_unit();
    if (!player || !skill) return;
    logic::use_t use(skill, first, second, std::weak_ptr<unit::unit_t>{}, false);
    run_queued_action(*player, system->state().current_info, use);
}

// Plays a whole queue of follow-ups as one step: orders are collected in queue order and run
// together at the end, so input closes once. An empty queue still clears the step state and closes
// the input.
void main_t::run_player_queue(unit::unit_t& player, advance_info* info, std::deque<follow_up_t>& queue) {
    begin_step();
    const bool keep = take_keep_flag(player);
    act::order_list_t collected;
    bool refresh = false;
    while (!queue.empty()) {
        // Copied, because pop_front destroys the element that a reference would point to.
        const follow_up_t entry = queue.front();
        queue.pop_front();
        if (entry.first) refresh = true;
        logic::use_t use(entry.skill, 0, 0, std::weak_ptr<unit::unit_t>{}, false);
        // Tested after the pop, so it holds for the last entry. With three queued, the first two
        // only execute their skill and the third goes through run_unit_command with the keep flag.
        if (queue.empty()) {
            act::order_list_t orders = logic::run_unit_command(player, keep, use);
            for (auto& order : orders) collected.push_back(std::move(order));
        } else {
            // Wipes the command data left by the preceding entry before this one executes.
            logic::clear_command_data(data::dungeon2_data(), &player);
            logic::orders_t actions;
            (void)logic::execute_command(actions, player, use, nullptr, nullptr, false);
            for (auto& action : actions) collected.push_back(std::move(action));
        }
    }
    if (refresh) refresh_status_window(false, false, false);
    run_orders(collected);
    commands.last_command_kind = kUnitActionKind;
    after_step.phase = 0;
    finish_input(info, false);
    system->boost(kBoostSeconds);
}

void main_t::run_player_queue() {
    const std::shared_ptr<unit::player_unit_t> player = party_of(*system).current_player_unit();
    if (!player) return;
    run_player_queue(*player, system->state().current_info, queues_of(*system).player_follow_ups);
}

bool leader_may_throw(system_t& system, int32_t index, bool strict) {
    const data::item_list_t& items = data::items().value;
    // The negative check comes first, since the cast would turn -1 into a huge index.
    if (index < 0 || static_cast<size_t>(index) >= items.records.size()) return false;
    const data::item_t& record = items.records[static_cast<size_t>(index)];
    if (logic::item_entry_locked(record) || !record.info) return false;
    if ((record.info.flags_a() & 0x80) == 0) return false;
    // Strict adds one more condition, bit 0x04 of flags_f, on top of the tests above.
    if (strict && (record.info.flags_f() & 0x04) == 0) return false;
    const std::shared_ptr<unit::player_unit_t> leader = party_of(system).current_player_unit();
    return leader && logic::passive25_free(*leader);
}

bool system_t::leader_can_throw(int32_t index) {
    const std::shared_ptr<main_i> main = driver.lock();
    // Raised on each question, even when the driver is gone or is not a main_t and the answer is
    // therefore false.
    ++command_serial();
    return may_throw(*this, dynamic_cast<main_t*>(main.get()), index, true);
}

}  // namespace dunvel::battle
