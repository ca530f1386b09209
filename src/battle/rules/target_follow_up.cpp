/*
 * Walks one target of a use through the answers it gives once the effect on it is known, and
 * afterwards clears conditions from party units. The walk reads the shared use context, the
 * target's state and its subject in the action; answers become queued reactions, log lines,
 * suborders, or notes in an NPC's memory for later. A counter excludes a counter skill, and either
 * excludes an ally's answer. Order matters: several steps read fields such as the subject's level
 * and facing, or the condition flags, that other steps write. The party pass appends to the target
 * list, so it belongs after the last target.
 */
#include "battle/rules/target_follow_up.h"

#include "battle/exec/command_rules.h"
#include "battle/floor/conditional_passives.h"
#include "battle/exec/rule_executor.h"
#include "battle/floor/unit_controllers.h"
#include "battle/events/condition_listeners.h"
#include "battle/events/helper_callbacks.h"
#include "battle/events/outcome_orders.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_turn.h"
#include "battle/system/system_units.h"
#include "battle/floor/cell_room.h"
#include "battle/floor/npc_unit.h"
#include "battle/system/pending_trigger.h"
#include "battle/floor/unit.h"
#include "battle/rules/cell_rules.h"
#include "battle/rules/condition_actions.h"
#include "battle/rules/condition_rules.h"
#include "battle/rules/rule_helpers.h"
#include "battle/floor/rule_record.h"
#include "battle/rules/summon_rules.h"
#include "data/bt_message.h"
#include "data/bt_text.h"
#include "data/dungeon_body.h"
#include "data/run_records.h"
#include "engine/xorshift.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace dunvel::battle::logic {

namespace {

constexpr uint32_t kKeptConditions = 0x24000015;
constexpr int32_t kNoEffectText = 0xBA, kCounterSkillText = 0x76, kAllyText = 0xE8;

// Any one of the three signs is enough, so a use with item id 0 still counts when it is an item
// copy or its item object is alive.
bool item_use(const use_t& use) { return use.item_copy || use.item_id != 0 || !use.item_object.expired(); }
bool primary(const use_t& use) { return !item_use(use) && !use.reaction; }
// Both bytes are reduced to zero or non-zero first, so two units with different non-zero side
// bytes are on the same side.
bool cross_side(const unit::unit_t& a, const unit::unit_t& b) { return (a.side_byte() != 0) != (b.side_byte() != 0); }

// Marks the stored blob stale because the draw that follows changes the parsed body; call it only
// when a draw will really be made. Null when the record has no parsed body.
data::dungeon_body_t* body_for_draw() {
    data::dungeon_data_t& record = data::dungeon_data();
    data::dungeon_body_t* body = record.parsed();
    if (body) record.blob_valid = 0;
    return body;
}

// A chance wins outright at 1.0 or more, never at 0 or less, and otherwise
// when it beats one draw of the stream.
template <class G> bool chance_wins(double chance, G* stream) {
    if (chance >= 1.0) return true;
    // A missing stream loses just as a chance of 0 does. The negated comparison also sends a NaN
    // chance here.
    if (!(chance > 0.0) || !stream) return false;
    return uniform_canonical(*stream) < chance;
}

// The source is the unit that reacts. An empty record with message 0 is the plain counter; the
// skill answers pass a record and their text id. The queue takes ownership of the entry.
void queue_reaction(system_t& system, const std::shared_ptr<unit::unit_t>& source,
                    const std::shared_ptr<unit::unit_t>& target, info::skillinf_t record, int32_t message) {
    auto entry = std::make_unique<pending_trigger_t>();
    entry->source = source;
    entry->target = target;
    entry->record = record;
    entry->mode = message;
    push_pending_reaction(queues_of(system).pending_triggers, std::move(entry));
}

// Measured between the low corners only, so the size of either area does not count: corners (2,3)
// and (5,4) are 3 apart.
int32_t chebyshev(const unit::rect_t& a, const unit::rect_t& b) {
    return std::max(std::abs(a.x0 - b.x0), std::abs(a.z0 - b.z0));
}

// The room is that of the low corner cell, even for a unit covering several cells. A unit without
// a system or floor map is looked up with a null map.
int32_t room_of(const unit::unit_t& unit) {
    const system_t* system = unit.system();
    const stratum::implement_t* map = system && floor_map_of(*system) ? floor_map_of(*system)->map.get() : nullptr;
    const unit::rect_t& a = unit.cell_area();
    return stratum::cell_room_index(map, {a.x0, a.z0}).room;
}

void no_effect_line(exec_context_t& ctx, actor_state_t& target, act::subject_t& subject) {
    const use_t& use = *ctx.use;
    // A level of 2 or more means something took effect, so the line would be untrue.
    if (use.skill.action_kind() != 1 || !(rec_u8(ctx.effective, 82) & 0x02) || subject.level > 1) return;
    btText::message_t m;
    btText::begin_message(m, kNoEffectText, 0);
    unit::tagged_unit_name(m, *target.raw);
    btText::fill_tag_colored(m, btText::kTagSkill, btText::text(1, ctx.effective.id()), btText::kColourSkill);
    const string_t text = btText::narrow_text(m);
    if (!text.empty()) (void)ctx.act->push_show_log4(text);
}

// Step 4: answers whether the target countered.
bool counter_attack(exec_context_t& ctx, actor_state_t& target, bool kept_place) {
    unit::unit_t& t = *target.raw;
    if (!primary(*ctx.use) || !cross_side(*ctx.actor_unit, t) || !kept_place) return false;
    if (!t.has_passive(info::passive{90})) return false;
    const double chance = passive_value(t, 90);
    // The body is fetched only for a chance strictly between 0 and 1. A certain or impossible
    // counter thus leaves both the stream and the stored blob untouched.
    data::dungeon_body_t* body = chance > 0.0 && chance < 1.0 ? body_for_draw() : nullptr;
    if (!chance_wins(chance, body ? &body->counter : nullptr)) return false;
    if (system_t* system = t.system()) queue_reaction(*system, target.unit, ctx.actor_unit, {}, 0);
    return true;
}

// Step 5: answers whether a counter skill was queued.
bool counter_skill(exec_context_t& ctx, actor_state_t& target, bool kept_place) {
    unit::unit_t& t = *target.raw;
    const unit::unit_t& actor = *ctx.actor_unit;
    const use_t& use = *ctx.use;
    if (!primary(use) || !use.executed || !cross_side(actor, t) || !kept_place) return false;
    if (!(t.enemy_byte() & 0x02) || !(target.damage_taken > 0.0) || !t.has_passive(info::passive{140})) return false;
    system_t* system = t.system();
    data::dungeon_body_t* body = body_for_draw();
    if (!system || !body) return false;
    // The copy is taken before the real stream steps. However many rows draw or are shuffled
    // below, the stream moves exactly once: three winning rows cost two shuffle draws on the copy,
    // but still one step on the stream.
    Xorshift::xorshift_t<32> copy = body->counter;
    (void)body->counter.next();
    // Picks which real of the row applies by who attacks: a party actor gives 0 and so real 1, an
    // enemy byte with bit 1 set gives 2 and real 3, anyone else gives 1 and real 2.
    const int32_t side = actor.side_byte() != 0 ? 0 : (actor.enemy_byte() & 0x02) ? 2 : 1;
    struct candidate_row_t {
        info::passiveinf_t row;
        double chance;
    };
    // The side's real of each row is its chance, drawn from the copy.
    const int32_t k = side + 1;
    std::vector<info::passiveinf_t> won;
    (void)t.visit_passives(info::passive{140}, collect_by_chance{k, won, copy});
    // Besides ending early, this protects the shuffle, whose start index would wrap round on an
    // empty list.
    if (won.empty()) return false;
    std::vector<candidate_row_t> rows;
    rows.reserve(won.size());
    for (const info::passiveinf_t& row : won) rows.push_back({row, static_cast<double>(passive_x(row, k))});
    // A Fisher-Yates shuffle followed by a stable sort: rows of equal chance keep their shuffled
    // order. With chances 0.5, 0.2 and 0.2, the two 0.2 rows come first in random order and the
    // 0.5 row is last, so the rarer skill is preferred.
    for (size_t i = rows.size() - 1; i > 0; --i) std::swap(rows[i], rows[copy.next() % (i + 1)]);
    std::stable_sort(rows.begin(), rows.end(),
                     [](const candidate_row_t& a, const candidate_row_t& b) { return a.chance < b.chance; });
    for (const candidate_row_t& c : rows) {
        // A row that fails here, has no skill record or finds no aim gives way to the next; only
        // the first usable row is queued.
        if (!npc_ai_flag(t, c.row.target_id(), c.row.second_value())) continue;
        const info::skillinf_t skill = info::find_skillinf(c.row.target_id());
        if (!skill) continue;
        std::shared_ptr<unit::unit_t> aim;
        // Bit 5 of byte 84 aims the skill back at the attacker and is tested first; bit 4 aims it
        // at the countering unit itself.
        if ((rec_u8(skill, 84) & 0x20) && cross_side(actor, t))
            aim = ctx.actor_unit;
        else if (rec_u8(skill, 84) & 0x10)
            aim = target.unit;
        if (!aim) continue;
        queue_reaction(*system, target.unit, aim, skill, kCounterSkillText);
        if (c.row.third_value() != 0) show_unit_conditions(*ctx.act, target);
        return true;
    }
    return false;
}

// Step 6: the NPCs that answer an attack on the floor.
void allies_answer(exec_context_t& ctx, actor_state_t& target) {
    const use_t& use = *ctx.use;
    unit::unit_t& actor = *ctx.actor_unit;
    if (!primary(use) || !(rec_u8(use.skill, 84) & 0x02)) return;
    system_t* system = actor.system();
    if (!system) return;
    const uint32_t turn = turn_of(*system).enemy;
    // The stored pair is replaced when the turn has changed or the attack crosses sides. A
    // same-side attack later in the same turn leaves the earlier pair standing, so NPCs that
    // answered it stay quiet.
    if (static_cast<uint32_t>(general_of(*system).general1) != turn || cross_side(actor, *target.raw)) {
        general_of(*system).general1 = static_cast<int32_t>(turn);
        general_of(*system).general2 = static_cast<int32_t>(actor.id());
    }
    const int32_t pair_turn = general_of(*system).general1, pair_unit = general_of(*system).general2;
    const std::shared_ptr<unit::unit_t>& player = ctx.player;
    const int32_t player_room = player ? room_of(*player) : -1;
    std::vector<std::shared_ptr<unit::unit_t>> npcs;
    for (const auto& [id, u] : units_of(*system))
        if (u && is_npc(*u)) npcs.push_back(u);
    for (const std::shared_ptr<unit::unit_t>& npc : npcs) {
        ai_t& ai = npc->ai();
        // The attacker is stamped with the pair as if it had answered, so it cannot answer its own
        // attack when a later target of the use brings the walk here again.
        if (npc.get() == &actor) {
            ai.pending_pair.first = pair_turn;
            ai.pending_pair.second = pair_unit;
            continue;
        }
            if (!(command_hooks().capacity(*npc) >= 1.0) || !npc->has_passive(info::passive{126})) continue;
        // Situation 0 is near the player (same room or within sight), 1 is away from the player, 2
        // means no player or a player outside any room. The sight test below can still turn 1 or 2
        // into 0.
        int32_t situation = 2;
        if (player && player_room >= 0) situation = room_of(*npc) == player_room ? 0 : 1;
        if (situation != 0 && player) {
            const unit::range_limit_t sight = player->range_limit();
            if (sight.unlimited || chebyshev(player->cell_area(), npc->cell_area()) <= sight.limit) situation = 0;
        }
        const int32_t distance = chebyshev(npc->cell_area(), actor.cell_area());
        std::vector<info::skillinf_t> skills;
        (void)npc->visit_passives(info::passive{126}, [&](const info::passiveinf_t& row) {
            // A row counts only for its own situation, and the low 16 bits of its third value are
            // the greatest distance to the attacker. With a limit of 3, an NPC 4 cells away offers
            // nothing.
            if (row.second_value() != situation) return false;
            const info::skillinf_t skill = info::find_skillinf(row.target_id());
            if (skill && (row.third_value() & 0xFFFF) >= distance && skill_usable_now(*npc, skill))
                skills.push_back(skill);
            return false;
        });
            if (skills.empty() || (ai.pending_pair.first == pair_turn && ai.pending_pair.second == pair_unit)) continue;
        // The stamp is set only when an answer is really queued, so an NPC with no usable skill
        // now may still answer the same pair later. The empty check above also keeps the modulo
        // below from dividing by zero.
        ai.pending_pair.first = pair_turn;
        ai.pending_pair.second = pair_unit;
        const info::skillinf_t picked = skills[ai.rng.next() % skills.size()];
        queue_reaction(*system, npc, npc, picked, kAllyText);
        // One NPC answers per call; the next target of the same use can bring in another, since
        // this one now carries the pair.
        return;
    }
}

void count_down_kept(exec_context_t& ctx, actor_state_t& target) {
    if (!target.damaged) return;
    unit::unit_t& t = *target.raw;
    const std::vector<uint32_t> before = t.fold_kind_passives();
    // Nothing is reported while the unit still holds the kept condition after the count-down; only
    // its end changes what is shown. The passives are folded before the count-down so that the two
    // lists can be compared.
    if (!count_down_kept_conditions(t) || t.kind_has_id(kKeptConditions)) return;
    if (ctx.act)
        on_conditions_changed_flagged(*ctx.act, target, before, t.fold_kind_passives(), {}, kConditionsTiming);
    else
        target.conditions_changed = 1;
}

// The three requests are tested independently, so one target can trigger more than one, always in
// the order single, list, group.
void summons(exec_context_t& ctx, actor_state_t& target, act::subject_t& subject) {
    // A hit target's summon requests spawn their enemies in its place.
    if (target.new_form) spawn_summons(summon_kind_t::single, *ctx.act, subject, target);
    if (target.help_order) spawn_summons(summon_kind_t::list, *ctx.act, subject, target);
    if (target.split_order) spawn_summons(summon_kind_t::group, *ctx.act, subject, target);
}

}  // namespace

void remember_cells(std::deque<int32_t>& memory, const std::vector<int32_t>& cells) {
    for (const int32_t cell : cells) {
        // Removing the cell before appending keeps the list free of repeats and makes it the
        // newest. With 1, 2, 3, 4 remembered, adding 2 gives 1, 3, 4, 2; adding 5 then drops 1.
        memory.erase(std::remove(memory.begin(), memory.end(), cell), memory.end());
        memory.push_back(cell);
    }
    while (memory.size() > 4) memory.pop_front();
}

void follow_up_target(exec_context_t& ctx, actor_state_t& target, act::subject_t& subject) {
    // The steps below dereference these pointers without asking again, so an incomplete context
    // ends the walk before anything changes.
    if (!target.raw || !ctx.act || !ctx.use || !ctx.actor || !ctx.actor_unit) return;
    const use_t& use = *ctx.use;
    unit::unit_t& t = *target.raw;
    unit::unit_t& actor = *ctx.actor_unit;
    no_effect_line(ctx, target, subject);
    if (subject.level >= 2 && (rec_u8(ctx.effective, 83) & 0x04) && ctx.is_player && ctx.player)
        ctx.player->pc().noticed.insert(static_cast<int32_t>(t.id()));
    // The empty check is needed because all_of is true for an empty list. This stays after the two
    // steps above, which must see the level before it is lowered to 1.
    if (use.reaction && !target.locked && !ctx.actions.empty() &&
        std::all_of(ctx.actions.begin(), ctx.actions.end(),
                    [](const auto& action) { return action && (rec_u8(action->record, 84) & 0x04); })) {
        subject.level = 1;
        subject.hidden = true;
        ctx.act->hook_state = 1;
    }
    // A target whose cell area no longer matches the one noted in its subject has been moved, and
    // can neither counter nor use a counter skill; the allies' answer does not depend on it.
    const bool kept_place = t.cell_area() == subject.area;
    if (!counter_attack(ctx, target, kept_place))
        if (!counter_skill(ctx, target, kept_place)) allies_answer(ctx, target);
    if (!ctx.blocking_cells.empty() && is_npc(t)) remember_cells(t.ai().visit_list, ctx.blocking_cells);
    if ((rec_u8(ctx.effective, 86) & 0x80) && primary(use) && is_npc(t)) {
        const bool party_on_enemy = (actor.side_byte() != 0 && t.enemy_byte() != 0) ||
                                    (t.side_byte() != 0 && actor.enemy_byte() != 0);
        ai_t& ai = t.ai();
        if (party_on_enemy && ai.special_lists) ai.special_lists->second.push_back(ctx.effective.id());
    }
    // Runs before the flags are read below, so a change marked by the count-down or set earlier is
    // handled in this same walk.
    count_down_kept(ctx, target);
    summons(ctx, target, subject);
    if (target.conditions_changed) {
        // The flag is cleared before the hook runs, so a change marked during the hook is not
        // lost.
        target.conditions_changed = 0;
        command_hooks().apply_condition_changes(ctx, target);
    }
    if (ctx.actor->conditions_changed) {
        // The actor's state is shared by the whole walk over the targets; clearing its flag keeps
        // the next target from reporting the same change again.
        ctx.actor->conditions_changed = 0;
        command_hooks().apply_condition_changes(ctx, *ctx.actor);
    }
    if (ctx.actor->blocks && primary(use) && cross_side(actor, t) && is_npc(t))
        if (const system_t* system = t.system()) {
            ai_t& ai = t.ai();
            ai.held_turn = static_cast<int32_t>(turn_of(*system).enemy);
            // Notes the direction held before the target may turn to the actor below, so this step
            // has to come first.
            ai.held_direction = t.dir();
        }
    // A negative facing means the target has not been turned yet. The actor is left out because it
    // has no direction to itself.
    if (has_pending_flags(target.blocked, target.dodged) && subject.facing < 0 && &t != &actor) {
        const horizontal_t<float> from = t.center(), to = actor.center();
        const int32_t dir = direction_of(to.x - from.x, to.y - from.y);
        // A negative direction is no direction, for instance when both centres coincide; the
        // target then keeps its facing.
        if (dir >= 0) {
            t.set_dir(dir);
            subject.facing = dir;
        }
    }
}

void party_conditions_on_use(exec_context_t& ctx) {
    if (!ctx.actor_unit || !ctx.act || !ctx.use) return;
    system_t* system = ctx.actor_unit->system();
    if (!system) return;
    // Keyed by unit id, so the units that were no target are handled in ascending id order
    // whatever the order of the floor's list.
    std::map<uint32_t, std::shared_ptr<unit::unit_t>> gathered;
    for (const auto& [id, u] : units_of(*system))
        if (u && u->side_byte() != 0 && u.get() != ctx.actor_unit.get()) gathered.emplace(u->id(), u);
    const use_context_t context{ctx.use, ctx.act};
    const size_t targets = ctx.locals.targets.size();
    for (size_t i = 0; i < targets; ++i) {
        actor_state_t* state = ctx.locals.targets[i].get();
        if (!state || !state->raw) continue;
        const auto it = gathered.find(state->raw->id());
        if (it == gathered.end()) continue;
        drop_conditions_on_use(*state, context);
        // Taking the unit out does two jobs: a unit listed twice among the targets is handled
        // once, and what remains is exactly the party units still without a state.
        gathered.erase(it);
    }
    for (auto& [id, u] : gathered) {
        ctx.locals.targets.push_back(make_actor_state(u));
        drop_conditions_on_use(*ctx.locals.targets.back(), context);
    }
}

void apply_condition_changes(exec_context_t& ctx, actor_state_t& state) {
    // Without an action there is nothing to attach the suborders to, so the call does nothing.
    if (ctx.act) show_unit_conditions(*ctx.act, state);
}

}  // namespace dunvel::battle::logic
