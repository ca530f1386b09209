// Traps and exits under the player: what a trap does when the after-step
// processing or an item action sets it off (the suppressed case, a pressure
// trap's chance to fail and the protective item that takes its effect, the
// presentation around it, the trap's own skill), the exit step with its
// question, and the end of the floor an exit leads to.
//
// The trap's record: type 3 exits, 4 pressure traps; the action (its use
// kind) 1 runs the trap's skill, 2 and 3 leave the floor (3 falling), 4 runs
// the skill and then falls, 5 and 7 do nothing; the presentation id (the
// word at 40) makes the player's act presentation, the effect id (the word
// at 24) a one-shot effect on the trap; flag byte 71: 0x01 reveal the trap
// after it acted, 0x02 remove it, 0x04 delay the presentation.
#include "battle/system/system_floor.h"
#include "battle/system/system_run.h"
#include "battle/system/system_units.h"
#include "battle/floor/lower_index.h"
#include "battle/floor/battle_seed.h"
#include "battle/main/battle_main.h"

#include "battle/exec/command_entry.h"
#include "battle/exec/command_rules.h"
#include "battle/floor/lower.h"
#include "battle/floor/unit.h"
#include "battle/system/screen_actors.h"
#include "battle/system/screen_effects.h"
#include "battle/system/screen_floor.h"
#include "battle/system/screen_lanes.h"
#include "battle/system/screen_main.h"
#include "battle/system/screen_scene.h"
#include "data/bt_config.h"
#include "data/bt_message.h"
#include "data/bt_text.h"
#include "data/game_data.h"
#include "data/item_list.h"
#include "data/passives.h"
#include "data/random_helpers.h"
#include "data/run_records.h"
#include "data/sections.h"
#include "data/skill_tables.h"
#include "engine/core.h"
#include "engine/string.h"

namespace dunvel::battle {

namespace {

constexpr int32_t kActionSkill = 1, kActionLeave = 2, kActionFall = 3, kActionSkillAndFall = 4, kActionNothing = 5,
                  kActionNothingToo = 7;
constexpr int32_t kExitType = 3, kPressureType = 4;
constexpr uint8_t kFlagReveal = 0x01, kFlagRemove = 0x02, kFlagDelay = 0x04;
constexpr int32_t kMessageProtected = 114, kMessageFailed = 115, kMessagePassed = 123, kMessageSuppressed = 242;
constexpr int32_t kMessageExit = 134, kMessageOtherExit = 135, kMessageLastExit = 166;
constexpr int32_t kExitOther = static_cast<int32_t>(0x80000003u), kExitOtherToo = static_cast<int32_t>(0x80000007u),
                  kExitLast = static_cast<int32_t>(0x80000008u);
constexpr int32_t kResultLeft = 4;
constexpr int32_t kExitPose = 9;
constexpr info::passive kPassiveTrapChance{13}, kPassiveProtection{70};

int32_t presentation_id(const info::unitinf_t& record) { return record.growth_id(); }
int32_t effect_id(const info::unitinf_t& record) { return record.stack_or_classes(); }

// Every variant of battle message `id`, each filled by `fill`.
template <class Fill> void append_variants(main_t::floor_messages_t& messages, int32_t id, Fill fill) {
    const int32_t n = main_t::floor_messages_t::variant_count(id);
    for (int32_t i = 0; i < n; ++i) {
        btText::message_t m;
        btText::begin_message(m, id, i);
        fill(m);
        messages.lines.push_back({btText::narrow_text(m), false});
    }
}

// The kind-13 passives of one unit: the sum of count × weight, each product
// in single precision.
double trap_chance_bonus(const unit::unit_t& unit) {
    double sum = 0.0;
    for (const auto& [row, count] : unit.passives_of_kind(kPassiveTrapChance))
        sum += static_cast<double>(static_cast<float>(static_cast<uint32_t>(count)) * row.param_a());
    return sum;
}

// The player's kind-13 bonus, then that of every live unit of the unit map
// (the player among them), in the map's order; units gone are skipped.
double floor_trap_bonus(system_t& system, const unit::unit_t& player) {
    double bonus = trap_chance_bonus(player);
    for (const auto& [id, unit] : units_of(system))
        if (unit && unit->hp() >= 1.0) bonus += trap_chance_bonus(*unit);
    return bonus;
}

// Spends the first protective item of the player's kind-70 passives: an
// unequipped record of the passive's source item in the belongings loses
// one unit. Answers the item's id, 0 when none was found.
int32_t spend_protective_item(unit::unit_t& player) {
    data::item_list_t& items = data::items_mut();
    for (const auto& [row, count] : player.passives_of_kind(kPassiveProtection)) {
        (void)count;
        const int32_t id = row.source_id();
        for (data::item_t& record : items.records) {
            if (record.id != id || (record.is_equipment() && record.count_or_owner != 0)) continue;
            (void)items.erase(&record, false);
            data::invalidate_passives();
            player.invalidate_caches();
            return id;
        }
    }
    return 0;
}

}  // namespace

int32_t main_t::floor_messages_t::variant_count(int32_t id) {
    btText::load();
    const auto& table = btText::table();
    const auto group = table.find(2);
    if (group == table.end()) return 0;
    if (const auto v = group->second.variants.find(id); v != group->second.variants.end())
        return static_cast<int32_t>(v->second.size());
    return group->second.texts.count(id) ? 1 : 0;
}

void main_t::floor_messages_t::drop_stepped_on() {
    for (size_t n = lines.size(); n > 0; --n) {
        if (!lines[n - 1].first) continue;
        lines.resize(n - 1);
        return;
    }
}

main_t::object_outcome_t main_t::trigger_trap(const std::shared_ptr<unit::ltrap_t>& trap, unit::unit_t& player,
                                             floor_messages_t& messages, bool passed_only) {
    object_outcome_t outcome;
    if (!trap || !trap->info()) return outcome;
    const info::unitinf_t record = trap->info();
    int32_t action = record.use_kind();
    if (action == kActionNothing || action == kActionNothingToo) return outcome;
    const int32_t type = record.type();

    if (main_state_of(*system).trap_suppression != 0 && type != kExitType) {
        if (screen) {
            const push_target_t sub = screen.lanes->sub_driver();
            (void)sub->push(screen.scene->se("se001", 1.0f));
            outcome.last_command = sub;
        }
        append_variants(messages, kMessageSuppressed, [&](btText::message_t& m) { btText::fill_kind_text(m, record.id()); });
        outcome.ineffective = true;
        return outcome;
    }

    bool animate = true;
    int32_t voice = 0;
    double delay = 0.0;
    int32_t presentation = presentation_id(record), effect = effect_id(record);
    const uint8_t flags = record.flags_f();
    const auto roll = [this](double p) { return data::roll_chance64(generators_of(*system).trap, p); };

    if (type == kPressureType) {
        if (passed_only) {
            messages.drop_stepped_on();
            append_variants(messages, kMessagePassed, [&](btText::message_t& m) { unit::tagged_lower_name(m, *trap); });
            animate = false;
            action = 0;
            presentation = effect = 0;
        } else {
            bool fires = !roll(btConfig::get_double(30, 0.0));
            const double bonus = floor_trap_bonus(*system, player);
            if (bonus > 0.0 && !fires)
                fires = roll(bonus);
            else if (bonus < 0.0 && fires)
                fires = !roll(-bonus);
            if (!fires) {
                append_variants(messages, kMessageFailed, [](btText::message_t&) {});
                animate = false;
                action = 0;
                presentation = effect = 0;
                voice = 13;
            } else if (player.has_passive(kPassiveProtection)) {
                if (const int32_t item = spend_protective_item(player)) {
                    append_variants(messages, kMessageProtected, [&](btText::message_t& m) {
                        btText::fill_id_name(m, static_cast<uint32_t>(item));
                    });
                    animate = false;
                    action = 0;
                    voice = 14;
                }
            }
        }
    }

    const bool leaves = action == kActionLeave || action == kActionFall || action == kActionSkillAndFall;
    if (leaves && (flags & kFlagDelay)) {
        delay = 0.8;
        voice = 13;
    }

    // The presentation, on the main driver.
    push_target_t tail;
    if (screen) {
        const push_target_t driver = screen.lanes->main_driver();
        const uint32_t player_id = player.id();
        if (presentation != 0) tail = driver->push(screen.effects->make_flash_callback(presentation, player_id));
        if (voice != 0) (void)driver->push(screen.scene->speak({player_id}, static_cast<int32_t>(player_id), voice));
        if (effect != 0) {
            const unit::rect_t at = trap->area();
            const command_t shown = screen.effects->singly(effect, at, trap->id(), at);
            (void)driver->push(shown);
            tail = driver->push(screen.lanes->wait_watch(std::weak_ptr<const void>(shown)))->push(screen.lanes->wait_time(delay));
        }
        if (flags & kFlagRemove) {
            (void)driver->push(screen.actors->erase_actor(trap->id()));
        } else if (flags & kFlagReveal) {
            presentation_step_t step;
            step.kind = presentation_step_t::ignite;
            step.unit_id = static_cast<int32_t>(trap->id());
            screen.floor->push(screen.floor->make_driven_node(), std::move(step));
        }
    }
    if (flags & kFlagRemove) {
        (void)lowers_of(*system).remove_object(trap->id());
        lowers_of(*system).touch();
    }

    if (action == kActionSkill || action == kActionSkillAndFall) {
        if (run_trap_skill(trap, player, messages, animate) < 0) outcome.moved = true;
    }
    if (leaves) {
        if (animate) {
            if (screen && (action == kActionFall || action == kActionSkillAndFall)) {
                const push_target_t driver = screen.lanes->main_driver();
                (void)driver->push(screen.scene->make_end_regard_callback());
                (void)driver->push(screen.scene->se("sc183", 1.0f));
                (void)driver->push(screen.actors->toss(player.id(), 1.0f, 0.0f, 0.0f, 0.25, 0.25));
            }
            outcome.wait = take_exit(trap, player, messages, record.use_kind()).wait;
        } else if (screen) {
            // Without the exit: a wait that ends with the presentation.
            auto counter = std::make_shared<int32_t>(0);
            const push_target_t driver = screen.lanes->main_driver();
            (void)driver->push(screen.lanes->wait_watch(std::weak_ptr<const void>(counter)));
            (void)driver->push(screen.lanes->wait_time(1.0 / 3.0))->push(screen.lanes->callback(counter));
            outcome.wait = counter;
        }
    }
    outcome.last_command = tail;
    return outcome;
}

int32_t main_t::run_trap_skill(const std::shared_ptr<unit::ltrap_t>& trap, unit::unit_t& player,
                               floor_messages_t& messages, bool animate) {
    if (!trap) return 0;
    // The last skill record whose key is not above the trap's id.
    info::skillinf_t skill;
    {
        auto& table = info::skill_table();
        const auto all = table.records();
        const int32_t id = trap->info_id();
        const auto above = id == INT32_MAX ? all.end() : table.equal_range(id + 1).begin();
        if (above != all.begin()) skill = *(above - 1);
    }
    if (!skill) return 0;
    logic::use_t use(skill, static_cast<int32_t>(trap->id()), 0, true);
    use.user_info = trap->info();
    if (!animate) use.mode = 0xFFFFFFFFu;
    logic::clear_command_data(data::dungeon2_data(), &player);
    logic::orders_t actions;
    const int32_t result = logic::execute_command(actions, player, use, nullptr, nullptr, false);
    if (!actions.empty()) {
        act::order_list_t orders(actions.begin(), actions.end());
        messages.put_in_front(orders, nullptr);
        run_orders(orders);
    }
    return result;
}

main_t::object_outcome_t main_t::take_exit(const std::shared_ptr<unit::ltrap_t>& trap, unit::unit_t& player,
                                          floor_messages_t& messages, int32_t action) {
    object_outcome_t outcome;
    const int32_t value = trap->number;
    data::set_ivalue(22, action == kActionSkillAndFall ? 1 : 0);
    const exit_record_t exit{self_ref, value, false, std::static_pointer_cast<unit::unit_t>(player.shared_from_this())};
    if (action == kActionLeave) {
        const bool other = value == kExitOther || value == kExitOtherToo;
        const bool last = value == kExitLast;
        const string_t question = btText::text(0, last ? 24 : 20 + (other ? 2 : 0));
        string_t second = btText::text(0, last ? 25 : 21 + (other ? 2 : 0));
        if (second.empty()) second = btText::text(0, 1);
        if (screen) outcome.wait = screen.main->open_query(question, second, exit_command(exit));
        messages.replace(last ? kMessageLastExit : other ? kMessageOtherExit : kMessageExit, *trap);
    } else {
        btText::message_t name;
        unit::tagged_lower_name(name, *trap);
        const string_t format = btText::text(0, 28);
        string_t question = format;
        if (!format.empty()) string_format(question, format.c_str(), btText::narrow_text(name).c_str());
        if (screen) outcome.wait = ask_fall(screen.lanes->main_driver(), question, exit);
    }
    // The floor waits for the question: no command starts while it is open.
    if (!outcome.wait.expired()) wait_list.push_back(outcome.wait);
    return outcome;
}

void main_t::leave_floor(const std::weak_ptr<main_t>& main, int32_t value, bool with_pose,
                         const std::weak_ptr<unit::unit_t>& unit, const push_target_t& tail) {
    // Held for the call: the removal below ends the object's last owner.
    const std::shared_ptr<main_t> self = main.lock();
    if (!self) return;
    if (const auto walker = unit.lock(); with_pose && walker && self->screen) {
        // The battle waits for the exit pose before it ends.
        auto counter = std::make_shared<int32_t>(0);
        const push_target_t on = tail ? tail : self->screen.lanes->sub_driver();
        (void)on->push(self->screen.actors->set_pose_held(walker->id(), kExitPose, counter))
            ->push(self->screen.lanes->callback(counter));
        core_of(*self->system).add_boost_blocker(counter);
    }
    auto& result = data::latest_result();
    if (result.value.latest == -1) {
        result.value.latest = kResultLeft;
        result.value.value = value;
        result.blob_valid = 0;
    }
    (void)suicider::suicide(*self);
}

void main_t::leave_floor_animated(main_t& main, const std::shared_ptr<unit::unit_t>& unit, const push_target_t& tail,
                                  const std::weak_ptr<const void>& node) {
    (void)node;
    if (!unit || !main.screen) return;
    auto counter = std::make_shared<int32_t>(0);
    const push_target_t on = tail ? tail : main.screen.lanes->sub_driver();
    (void)on->push(main.screen.actors->set_pose_held(unit->id(), kExitPose, counter));
    const push_target_t driver = main.screen.lanes->main_driver();
    (void)driver->push(main.screen.lanes->wait_watch(std::weak_ptr<const void>(counter)))
        ->push(main.screen.lanes->wait_time(0.5))
        ->push(main.screen.lanes->callback(counter));
}

}  // namespace dunvel::battle
