/*
 * Carries out one use of a skill or item on the battle floor and appends the resulting act action
 * to the caller's orders. execute_actions builds an executor_t, whose run method announces the
 * use, gathers the reachable areas, picks one, builds rule actions, applies them to the targets,
 * then charges costs, takes stock and wraps up. These phases share one exec_context_t and fill it
 * as they go, so each relies on the earlier ones. Steps with replaceable rules go through
 * command_hooks(), and command_hooks_i itself supplies the defaults. The free functions ahead of
 * the class build records and search or order reach lists.
 */
#include "battle/exec/rule_executor.h"

#include "battle/events/defeat.h"
#include "battle/events/defeat_listeners.h"
#include "battle/events/outcome_orders.h"
#include "battle/events/party_hp.h"
#include "battle/exec/npc_helpers.h"
#include "battle/floor/npc_unit.h"
#include "battle/rules/clearance_rules.h"
#include "battle/rules/target_follow_up.h"
#include "battle/rules/thrown_items.h"
#include "battle/floor/valet_unit.h"
#include "battle/floor/enemy_unit.h"

#include "battle/system/system_floor.h"
#include "battle/system/system_units.h"
#include "data/bt_message.h"
#include "data/bt_text.h"
#include "battle/rules/cell_rules.h"
#include "battle/exec/command_entry.h"
#include "battle/floor/player_unit.h"
#include "battle/rules/rule_factory.h"
#include "battle/rules/rule_helpers.h"
#include "battle/floor/rule_record.h"
#include "battle/floor/stratum_map.h"
#include "battle/orders/act_records.h"
#include "battle/orders/act_suborders.h"
#include "battle/step/turn_support.h"
#include "battle/floor/unit.h"
#include "battle/floor/unit_controllers.h"
#include "battle/exec/warpable.h"
#include "data/dungeon_body.h"
#include "data/item.h"
#include "data/item_list.h"
#include "data/run_records.h"
#include "engine/hook_slot.h"
#include "engine/xorshift.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_set>

namespace dunvel::battle::logic {

pending_result_t::~pending_result_t() = default;

// ---- Hooks ------------------------------------------------------------------------

command_hooks_i::~command_hooks_i() = default;
command_passives_t command_hooks_i::passives(unit::unit_t& actor, const use_t& use) {
    return command_passives_of(actor, use);
}
std::unique_ptr<action_t> command_hooks_i::make_rule_action(act::action_t* act, actor_state_t* actor,
                                                            shared_ids_t* ids, const use_t* use,
                                                            info::skillinf_t record, info::skillinf_t common) {
    // The result may be null: build_actions skips a record for which no action was made.
    action_ptr made;
    make_action(made, act, actor, ids, use, record, common);
    return made;
}
// run adds a suborder when it gets a non-null one, so this default adds nothing to the action.
std::unique_ptr<act::suborder_t> command_hooks_i::take_pending_discard(system_t&, bool) { return {}; }
void command_hooks_i::follow_up(exec_context_t& ctx, actor_state_t& target, act::subject_t& subject) {
    follow_up_target(ctx, target, subject);
}
void command_hooks_i::party_conditions(exec_context_t& ctx) { party_conditions_on_use(ctx); }
void command_hooks_i::apply_condition_changes(exec_context_t& ctx, actor_state_t& state) {
    logic::apply_condition_changes(ctx, state);
}
// The leader's and the valets' sides have their own handlers. An enemy that
// falls in the action falls for good: its actor falls with the action, it
// leaves the floor and its defeat pays the party.
void command_hooks_i::hp_changed(act::action_t& act, act::subject_t& subject, unit::unit_t& unit, int32_t kind) {
    if (unit.is_player()) {
        player_hp_changed(act, subject, unit);
        return;
    }
    if (dynamic_cast<unit::valet_unit_t*>(&unit)) {
        valet_hp_changed(act, subject, unit);
        return;
    }
    // A unit that is neither the player, a valet nor an enemy gets no handling here.
    auto* enemy = dynamic_cast<unit::enemy_unit_t*>(&unit);
    if (!enemy) return;
    system_t* system = unit.system();
    // An enemy the summons replaced (kind 6) leaves the floor alive, without a defeat.
    if (kind == 6 && enemy->hp() >= 1.0) {
        if (system) units_of(*system).erase(static_cast<int32_t>(unit.id()));
        return;
    }
    // HP below 1.0 counts as fallen, so 0.5 falls and 1.0 stands. A nonzero fall_state means this
    // subject's fall is already settled, which keeps a repeated HP report from paying the same
    // defeat twice.
    if (enemy->hp() >= 1.0 || subject.fall_state != 0) return;
    if (!system) return;
    // Set before the defeat is worked out. per_target later reads the value 1 here to count a
    // reserve-bit enemy for the floor clearance.
    subject.fall_state = 1;
    // The user is looked up again by id because it may no longer be in the unit map;
    // participation_of then receives null.
    const auto actor = units_of(*system).find(static_cast<int32_t>(act.user.unit_id));
    const uint8_t participation = participation_of(actor != units_of(*system).end() ? actor->second.get() : nullptr);
    // The map may hold the last reference; the defeat still reads the unit.
    const std::shared_ptr<unit::object_t> keep = unit.shared_from_this();
    units_of(*system).erase(static_cast<int32_t>(unit.id()));
    defeat_unit_default(act, &participation, *enemy, nullptr, 0, nullptr);
}
// A unit the action took off the floor with a rank value and no HP change
// to show: the player's defeat is recorded, a valet falls (leaving its
// record when it holds passive 134) and leaves the active set, an enemy not
// yet settled is settled by its rank.
void command_hooks_i::defeated(exec_context_t& ctx, actor_state_t& target, act::subject_t& subject) {
    unit::unit_t* unit = target.raw;
    if (!unit) return;
    if (unit->is_player()) {
        record_player_defeat(ctx.actor_unit.get(), *unit, 0, nullptr);
    } else if (dynamic_cast<unit::valet_unit_t*>(unit)) {
        drop_active_valet(*unit);
        record_fallen_valet(*unit);
    } else if (auto* enemy = dynamic_cast<unit::enemy_unit_t*>(unit); enemy && subject.fall_state == 0 && ctx.act) {
        // The same mark as in hp_changed, so whichever of the two handlers runs first settles the
        // enemy and the other leaves it alone.
        subject.fall_state = 1;
        const uint8_t participation = participation_of(ctx.actor_unit.get());
        // per_target has already erased the unit from the map when it calls this, so a reference
        // is held here while apply_defeats works on the enemy.
        const std::shared_ptr<unit::object_t> keep = unit->shared_from_this();
        apply_defeats(*ctx.act, &participation, *enemy, subject.down);
    }
}
// The floor clearance after a reserve-bit enemy fell, with the executor's defeat.
void command_hooks_i::floor_clearance(exec_context_t& ctx) {
    if (!ctx.act) return;
    // Collecting ids in a set makes a unit that was listed twice in floor_effects count once, and
    // null entries are dropped.
    std::unordered_set<int32_t> fallen;
    for (const auto& unit : ctx.floor_effects)
        if (unit) fallen.insert(static_cast<int32_t>(unit->id()));
    logic::floor_clearance(*ctx.act, ctx.actor_unit, fallen, &defeat_in_command);
}
void command_hooks_i::player_view(exec_context_t& ctx) { player_view_rules(ctx); }
void command_hooks_i::throw_held_item(exec_context_t& ctx) { throw_held_item_rules(ctx); }
// stock records a consumed item when this returns a nonzero id, so the default takes nothing from
// the floor.
int32_t command_hooks_i::consume_floor_item(exec_context_t&) { return 0; }
bool command_hooks_i::weapon_row_check(system_t&, int32_t) { return false; }
double command_hooks_i::capacity(const unit::unit_t& unit) { return unit.hp(); }
bool command_hooks_i::use_item(system_t&, int32_t, int32_t, item_use_t&) { return false; }
void command_hooks_i::after_command_open(system_t&) {}
void command_hooks_i::after_command_close(system_t&) {}
// The act action outlives the call; the handlers' pointer only points at it.
void command_hooks_i::flush_pending_npcs(exec_context_t& ctx) {
    if (!ctx.act) return;
    // An aliasing pointer with an empty owner: it carries the address but no reference count. It
    // will not delete the action, it does not keep it alive either, and a weak_ptr made from it is
    // expired from the start.
    std::shared_ptr<void> action(std::shared_ptr<void>{}, ctx.act);
    logic::flush_pending_npcs(action, ctx.actor_unit.get());
}
// An NPC actor's own reaction to its command (argument 1, no cause).
void command_hooks_i::npc_react(exec_context_t& ctx) {
    if (!ctx.act || !ctx.actor) return;
    auto* npc = dynamic_cast<unit::npc_unit_t*>(ctx.actor->raw);
    if (!npc) return;
    std::shared_ptr<void> action(std::shared_ptr<void>{}, ctx.act);
    // Reached from wrap_up for an actor that has a controller, when the pending NPCs were not
    // flushed instead.
    npc->react_b(action, 1, nullptr);
}

namespace {

// The battle's own rules: the interface's defaults.
command_hooks_i& own_hooks() {
    static command_hooks_i rules;
    return rules;
}

dunvel::hook_slot<command_hooks_i*>& registered_hooks() {
    // A function-local static is built on first use, so the slot is ready even if another file's
    // static initialiser asks for it early. It starts out holding the battle's own rules.
    static dunvel::hook_slot<command_hooks_i*> slot{"battle/exec/rule_executor.command_hooks", &own_hooks()};
    return slot;
}

}  // namespace

command_hooks_i& command_hooks() {
    // A null in the slot falls back to the battle's own rules, so callers can use the returned
    // reference without a check.
    command_hooks_i* hooks = registered_hooks().get();
    return hooks ? *hooks : own_hooks();
}

command_hooks_i* set_command_hooks(command_hooks_i* hooks) { return registered_hooks().set(hooks); }

info::skillinf_t synthetic_record(int32_t kind) {
    static const auto make = [](int32_t k) {
        record_bytes_t bytes{};
        make_synthetic_record(bytes, k);
        return bytes;
    };
    // The four records are built once, on the first call, and their bytes stay in static storage,
    // so a skillinf_t made from their address does not depend on anything local to the call. Any
    // other kind gives an empty record.
    static const record_bytes_t k28 = make(28), k60 = make(60), k64 = make(64), k74 = make(74);
    switch (kind) {
    case 28: return info::skillinf_t(k28.data());
    case 60: return info::skillinf_t(k60.data());
    case 64: return info::skillinf_t(k64.data());
    case 74: return info::skillinf_t(k74.data());
    default: return {};
    }
}

std::unique_ptr<action_t> make_auto_capture(act::action_t* act, actor_state_t* actor, shared_ids_t* shared_ids,
                                            const use_t* use, info::skillinf_t record, info::skillinf_t common,
                                            bool attack) {
    return std::make_unique<auto_capture_t>(act, actor, shared_ids, use, record, common, attack);
}

std::shared_ptr<void> warp_source_of(const std::shared_ptr<warping_t>& warp) {
    // Edge warps are the one kind with a path to hand out; for another kind, or a null warp, the
    // cast fails and the result is empty.
    auto* edge = dynamic_cast<edge_warping_t*>(warp.get());
    if (!edge) return {};
    // The returned pointer addresses the path but shares ownership of the whole warp, so the path
    // stays valid for as long as someone holds it.
    return std::shared_ptr<void>(warp, &edge->path);
}

std::shared_ptr<act::action_t> make_act_action(const unit::unit_t& user, bool reaction,
                                               const std::shared_ptr<warping_t>& warp, bool turn_wait,
                                               int32_t hold_value, info::skillinf_t effective) {
    system_t* system = user.system();
    auto made = std::make_shared<act::action_t>(system);
    made->set_user(user);
    made->user.system = system;
    made->user.turn_wait = turn_wait;
    made->user.hold_value = hold_value;
    made->skill = effective;
    if (reaction) made->flags |= 0x01;
    // The warp record is attached for an edge warp alone. In the other cases made->warp is left as
    // the constructor set it.
    if (std::shared_ptr<void> source = warp_source_of(warp)) {
        auto record = std::make_shared<Interface::warp_t>();
        // Without a system or a current player the record carries player id 0.
        const std::shared_ptr<unit::player_unit_t> player = system ? party_of(*system).current_player_unit() : nullptr;
        record->player_id = player ? player->id() : 0;
        record->actor_id = made->user.unit_id;
        record->source = std::move(source);
        record->ready = true;
        made->warp = std::move(record);
    }
    return made;
}

bool is_void_target(const std::shared_ptr<unit::unit_t>& unit) {
    // The null test comes first, because the flag test reads the unit's info.
    return !unit || unit::has_pass_through_flag(unit->info());
}

bool has_live_target(const reach_t& list) {
    // An empty list has no live target, so a reach without units is sorted with the void ones by
    // the three functions below.
    return std::any_of(list.units.begin(), list.units.end(), [](const auto& u) { return !is_void_target(u); });
}

std::vector<std::shared_ptr<unit::unit_t>>::const_iterator first_overlapping_unit(
    const std::vector<std::shared_ptr<unit::unit_t>>& units, const unit::rect_t& area) {
    // Null entries are passed over. When nothing overlaps the result is units.end(), which callers
    // compare against rather than dereference.
    return std::find_if(units.begin(), units.end(),
                        [&](const auto& u) { return u && rect_overlaps(u->cell_area(), area); });
}

std::vector<reach_t>::iterator first_void_target_list(std::vector<reach_t>& lists) {
    return std::find_if(lists.begin(), lists.end(), [](const reach_t& l) { return !has_live_target(l); });
}

std::vector<reach_t>::iterator first_live_target_list(std::vector<reach_t>& lists) {
    return std::find_if(lists.begin(), lists.end(), has_live_target);
}

std::vector<reach_t>::iterator keep_live_target_lists(std::vector<reach_t>& lists) {
    // Nothing is removed: lists with a live target move to the front, both groups keep their
    // order, and the returned iterator marks the first list without one. Void A, live B, void C,
    // live D becomes B, D, A, C with the iterator at A.
    return std::stable_partition(lists.begin(), lists.end(), has_live_target);
}

namespace {

// The area codes for which collect forces the use, so it goes ahead even when it reaches nobody.
constexpr uint32_t kOneCell = 0x220000F6, kOneEnemyCell = 0x220000F7, kObjects = 0x220000FD;
// Marks a use.item_index that names no place in the item list. stock tells it apart from other
// negative indexes, which it reads as 0.
constexpr int32_t kNoPosition = INT32_MIN;

bool is_basic_use(const info::skillinf_t& record) { return (rec_u8(record, 84) & 0x80) != 0; }
int32_t kind_of(const info::skillinf_t& record) { return rec_i32(record, 0x1C); }

std::shared_ptr<unit::unit_t> shared_of(unit::unit_t& unit) {
    // Locking the weak pointer gives null when no shared_ptr owns the unit, where shared_from_this
    // would throw.
    return std::static_pointer_cast<unit::unit_t>(unit.weak_from_this().lock());
}

horizontal_t<float> rect_centre(const unit::rect_t& r) {
    return h_rect_center(h_rect_t<int>{r.x0, r.z0, r.x1, r.z1});
}

double squared(const horizontal_t<float>& a, const horizontal_t<float>& b) {
    // The coordinates are widened to double before subtracting. The square root is left out
    // because the result is used for comparing alone: from (1, 2) to (4, 6) it is 9 + 16 = 25.
    const double dx = double{a.x} - b.x, dy = double{a.y} - b.y;
    return dx * dx + dy * dy;
}

data::dungeon_body_t* dungeon_for_draw() {
    data::dungeon_data_t& record = data::dungeon_data();
    data::dungeon_body_t* body = record.parsed();
    // The caller draws from the generator kept inside the body, which changes the body, so the
    // stored blob is marked as out of date first. Null comes back when there is no parsed body.
    if (body) record.blob_valid = 0;
    return body;
}

bool visible(const unit::unit_t& unit) { return (rec_u8(unit.info(), 70) & 0x02) == 0; }

// ---- The execution ----------------------------------------------------------------

class executor_t {
public:
    // The executor keeps references and raw pointers to the caller's arguments, so it must not
    // outlive the call that made it. It serves one use: run leaves its results in the members and
    // is not meant to start over from them.
    executor_t(orders_t& orders, act_ptr& act_out, unit::unit_t& actor, bool turned, use_t& use,
               const command_passives_t* passives, int32_t force, int32_t user_flag, int32_t* extra_out,
               const uint8_t* mode, std::unique_ptr<pending_result_t>* pending_out,
               const std::shared_ptr<unit::unit_t>* preset, std::shared_ptr<warping_t>* warp, int32_t list_a_mode,
               int32_t list_b_mode)
        : act_out_(act_out), actor_(actor), turned_(turned), passives_given_(passives), user_flag_(user_flag),
          extra_out_(extra_out), pending_out_(pending_out), preset_(preset), list_a_mode_(list_a_mode),
          list_b_mode_(list_b_mode) {
        ctx_.orders = &orders;
        ctx_.use = &use;
        // A null mode reads as 0, which silences announce and leaves the mode part of the cost
        // gate open.
        ctx_.mode = mode ? *mode : 0;
        // Just the value 1 forces the use here; collect and the confusion step in run can still
        // turn this on later.
        ctx_.forced = force == 1;
        ctx_.warp = warp;
    }

    int32_t run();

private:
    void announce();
    void collect();
    void pick_aim();
    void build_actions();
    void hit_walk(actor_state_t& target, act::subject_t& subject, bool sheltered);
    void per_target();
    void after_hooks();
    void costs();
    void stock();
    void wrap_up();

    btText::message_t& unit_tag(btText::message_t& m) const {
        // Both the flag and a nonzero name id are needed for the source's name to replace the
        // actor's own.
        if (ctx_.use->named_source && ctx_.use->source_name_id != 0)
            return btText::fill_kind_text(m, ctx_.use->source_name_id);
        return unit::tagged_unit_name(m, actor_);
    }
    // The template has a place for the skill's name (or an item's, which
    // the id-name fill may put there).
    static bool names_a_skill(const btText::message_t& m) {
        return m.text.find(u"<skill>") != std::u16string::npos || m.text.find(u"<item>") != std::u16string::npos;
    }
    btText::message_t& skill_tag(btText::message_t& m) const {
        return btText::fill_tag_colored(m, btText::kTagSkill, btText::text(1, ctx_.effective.id()),
                                        btText::kColourSkill);
    }
    // Needs ctx_.act, so no phase may log before run has created the act action.
    void log(btText::message_t& m) { (void)ctx_.act->push_show_log3(btText::narrow_text(m)); }

    exec_context_t ctx_;
    act_ptr& act_out_;
    unit::unit_t& actor_;
    // Starts as the caller's value and is set by the confusion step, before make_act_action passes
    // it on as the turn wait.
    bool turned_;
    // When null, run asks the hooks for the passives instead.
    const command_passives_t* passives_given_;
    command_passives_t passives_;
    int32_t user_flag_;
    int32_t* extra_out_;
    std::unique_ptr<pending_result_t>* pending_out_;
    // A unit given here replaces the target search in collect.
    const std::shared_ptr<unit::unit_t>* preset_;
    int32_t list_a_mode_, list_b_mode_;
    // Held weakly, so a unit that has gone since the use was made simply stops being the preferred
    // target in pick_aim.
    std::weak_ptr<unit::unit_t> designated_;
    // Set by announce when the message has to wait until pick_aim knows whether a visible unit is
    // hit.
    bool deferred_ = false;
    targets_t targets_;
    std::vector<std::shared_ptr<unit::unit_t>> target_units_;
};

void executor_t::announce() {
    use_t& use = *ctx_.use;
    if (!(ctx_.mode & 0x01)) return;
    const info::skillinf_t& eff = ctx_.effective;
    // This line is an extra one: after it the main announcement is still worked out, so a use with
    // a named second record can log two messages.
    if (use.second_record && !btText::text(1, use.second_record.id()).empty()) {
        btText::message_t m;
        btText::begin_message(m, 0x76, 0);
        unit::tagged_unit_name(m, actor_);
        btText::fill_tag_colored(m, btText::kTagSkill, btText::text(1, use.second_record.id()), btText::kColourSkill);
        log(m);
    }
    // This is use.mode, not the ctx_.mode tested above. The value -1 silences the main line,
    // another nonzero value is itself the message id, and 0 lets the record decide below.
    const int32_t override_id = static_cast<int32_t>(use.mode);
    if (override_id == -1) return;
    btText::message_t m;
    if (override_id != 0) {
        btText::begin_message(m, override_id, 0);
        // A line that names the skill says nothing for a nameless one (the
        // plain attacks have none) rather than "<unit> uses !".
        if (names_a_skill(m) && btText::text(1, eff.id()).empty()) return;
        unit_tag(m);
        if (!(rec_u8(eff, 84) & 0x01) && (rec_u8(eff, 85) & 0x04))
            btText::fill_id_name(m, static_cast<uint32_t>(eff.id()));
        else
            skill_tag(m);
        log(m);
        return;
    }
    if (kind_of(use.skill) == 1) return;  // an item's own message comes with its flight
    if (use.named_source) {
        btText::begin_message(m, 0x74, 0);
        unit_tag(m);
        log(m);
        return;
    }
    if (is_basic_use(eff)) {
        btText::begin_message(m, 0x75, 0);
        unit_tag(m);
        log(m);
        return;
    }
    if (btText::text(1, eff.id()).empty()) return;
    const uint8_t b81 = rec_u8(eff, 81), b84 = rec_u8(eff, 84), b85 = rec_u8(eff, 85);
    int32_t id = 0;
    if (rec_u8(eff, 87) & 0x80) {
        deferred_ = true;
        return;
    }
    // The top byte of the id selects this line: 0x14000005 shifted right by 24 is 0x14. The cast
    // to unsigned keeps a negative id from filling the shifted value with sign bits.
    if ((static_cast<uint32_t>(eff.id()) >> 24) == 0x14 && use.source_name_id != 0) {
        btText::begin_message(m, 0x104, 0);
        unit::tagged_unit_name(m, actor_);
        btText::fill_tag_colored(m, btText::kTagStr, btText::text(1, use.source_name_id), nullptr);
        skill_tag(m);
        log(m);
        return;
    }
    // The first match wins. A record with bit 0x01 of byte 84 and bit 0x04 of byte 85 takes 0x78
    // and is filled by skill_tag, because the id-name fill belongs to 0x77. With no match the id
    // stays 0 and nothing is logged.
    if (b84 & 0x01)
        id = 0x78;
    else if (b81 & 0x10)
        id = actor_.side_byte() != 0 ? 0xAF : 0xB0;
    else if (b85 & 0x01)
        id = 0x76;
    else if (b85 & 0x04)
        id = 0x77;
    if (id == 0) return;
    btText::begin_message(m, id, 0);
    unit_tag(m);
    if (id == 0x77)
        btText::fill_id_name(m, static_cast<uint32_t>(eff.id()));
    else
        skill_tag(m);
    log(m);
}

void executor_t::collect() {
    const use_t& use = *ctx_.use;
    const uint32_t area = rec_u32(ctx_.effective, 0x10);
    const rng_holder_t rng(area, actor_);
    if (area == kOneCell || area == kOneEnemyCell || area == kObjects) ctx_.forced = true;
    // A use that carries a warp goes ahead without targets too, so that wrap_up gets to solve the
    // warp.
    if (ctx_.warp && *ctx_.warp) ctx_.forced = true;
    reach_request_t request;
    // A party unit's basic use reaches as its own basic action does when
    // the unit has one in place of the plain one (an equipped override).
    if (is_basic_use(use.skill) && actor_.side_byte() != 0 && actor_.has_override_action()) {
        const unit::basic_action_info_t info = actor_.basic_action_info().first;
        request.id = info.action_id;
        request.bonus = info.passives86;
        request.flag = info.flag;
    }
    if (preset_ && *preset_) {
        // A preset unit becomes the one reach, placed on the actor's own cells, and no search is
        // made.
        targets_.reaches.emplace_back(actor_.cell_area(), std::vector<std::shared_ptr<unit::unit_t>>{*preset_});
        ctx_.act->preset_target = true;
    } else {
        targets_ = collect_targets(use.skill, request, (rec_u8(ctx_.effective, 84) & 0x40) != 0, actor_, actor_.dir(),
                                   ctx_.forced, passives_.flags[0] != 0, false, rng);
    }
    // For kind 1 a reach keeps its units if at least one of them stands on the reach's own area.
    // Otherwise the units are cleared but the entry stays, so pick_aim still has a place to aim
    // at.
    if (kind_of(use.skill) == 1)
        for (reach_t& entry : targets_.reaches)
            if (first_overlapping_unit(entry.units, entry.area) == entry.units.end()) entry.units.clear();
}

// Chooses one reach and copies its area, cells and units into the action and target_units_. A lone
// reach without units is taken as it is; next comes the designated unit, and failing that the
// reach nearest to where the use began.
void executor_t::pick_aim() {
    act::action_t& act = *ctx_.act;
    std::vector<reach_t>& entries = targets_.reaches;
    const reach_t* picked = nullptr;
    if (entries.empty()) {
        act.target_area = actor_.cell_area();
        return;
    }
    if (entries.size() == 1 && entries.front().units.empty()) {
        picked = &entries.front();
    } else if (const std::shared_ptr<unit::unit_t> designated = designated_.lock();
               designated && unit_alive(*designated)) {
        std::vector<const reach_t*> holding;
        for (const reach_t& e : entries)
            if (first_overlapping_unit(e.units, designated->cell_area()) != e.units.end()) holding.push_back(&e);
        // No reach touches the designated unit, so those lying in the same direction from the
        // actor are taken instead. A negative direction matches none of them.
        if (holding.empty()) {
            const horizontal_t<float> from = actor_.center(), to = designated->center();
            const int32_t dir = direction_of(to.x - from.x, to.y - from.y);
            for (const reach_t& e : entries) {
                const horizontal_t<float> c = rect_centre(e.area);
                if (dir >= 0 && direction_of(c.x - from.x, c.y - from.y) == dir) holding.push_back(&e);
            }
        }
        // The iterator is dereferenced at once, so the list must not be empty here.
        if (!holding.empty()) picked = *largest_target_list(holding.begin(), holding.end());
    }
    // Entries may be erased in this branch because nothing is picked yet; picked points into the
    // vector, and erasing after a pick would leave it pointing at the wrong reach.
    if (!picked && ((actor_.side_byte() & 0x02) || actor_.enemy_byte() != 0)) {
        const auto shows = [](const reach_t& e) {
            return std::any_of(e.units.begin(), e.units.end(), [](const auto& u) { return u && visible(*u); });
        };
        const bool some = std::any_of(entries.begin(), entries.end(), shows);
        const bool others = std::any_of(entries.begin(), entries.end(), [&](const reach_t& e) { return !shows(e); });
        // Reaches without a visible unit are dropped when there are others that have one. If all
        // are alike they all stay, so the distance search below has at least one entry to choose
        // from.
        if (some && others) entries.erase(std::remove_if(entries.begin(), entries.end(), [&](const reach_t& e) {
                                              return !shows(e);
                                          }),
                                          entries.end());
    }
    if (!picked) {
        const horizontal_t<float> from = rect_centre(unit::cell_square(ctx_.start_x, ctx_.start_z, 1));
        double best = 0.0;
        for (const reach_t& e : entries) {
            const double d = squared(from, rect_centre(e.area));
            // The strict comparison lets the earlier entry win a tie: squared distances 4, 1, 1
            // pick the second entry. The first one is taken unconditionally, which is why best can
            // start at 0.
            if (!picked || d < best) {
                picked = &e;
                best = d;
            }
        }
    }
    act.target_area = picked->area;
    act.aim_cells.assign(picked->cells.begin(), picked->cells.end());
    target_units_ = picked->units;
    if (kind_of(ctx_.use->skill) == 1) {
        system_t* system = actor_.system();
        std::vector<std::shared_ptr<unit::unit_t>> narrowed;
        for (const auto& u : target_units_) {
            if (!u || !rect_overlaps(u->cell_area(), act.target_area)) continue;
            // If the actor's cell passes the floor-object filter, units sharing exactly its area
            // are left out. Otherwise a unit is kept when its own cell passes that filter.
            if (ctx_.on_floor_object) {
                if (u->cell_area() == actor_.cell_area()) continue;
            } else if (!system || !floor_object_filter(lowers_of(*system), u->cell_area())) {
                continue;
            }
            narrowed.push_back(u);
        }
        // If the narrowing would leave nobody, the units of the picked reach stand unchanged.
        if (!narrowed.empty()) target_units_ = std::move(narrowed);
    }
    // The message put off by announce is logged once, at the first visible target. Without one the
    // use stays silent.
    if (deferred_)
        for (const auto& u : target_units_)
            if (u && visible(*u)) {
                btText::message_t m;
                btText::begin_message(m, 0x9C, 0);
                unit::tagged_unit_name(m, actor_);
                log(m);
                break;
            }
}

void executor_t::build_actions() {
    use_t& use = *ctx_.use;
    act::action_t& act = *ctx_.act;
    // For kind 1 the main record is handed to each rule action as the common record. An empty one
    // means the use is of another kind, and the tests on common below rely on that.
    const info::skillinf_t common = kind_of(use.skill) == 1 ? use.skill : info::skillinf_t{};
    const bool alternate =
        (rec_u8(actor_.info(), 72) & 0x40) && is_basic_use(use.skill) && !common && !use.reaction;
    bool attack = false, needs_inflict = false;
    for (const info::skillinf_t& record : use_records(use)) {
        action_ptr made = command_hooks().make_rule_action(&act, ctx_.actor.get(), &ctx_.ids, &use, record, common);
        if (!made) continue;
        // The first kind 2 record that yields an action decides alone whether an inflict action
        // follows. With byte 32 equal to 0x02, it follows for an alternate basic use and not for
        // an ordinary one.
        if (kind_of(record) == 2 && !attack) {
            attack = true;
            needs_inflict = (rec_u8(record, 32) & (alternate ? 0x02 : 0x01)) != 0;
        }
        ctx_.actions.push_back(std::move(made));
    }
    if (needs_inflict)
        ctx_.actions.push_back(make_inflict(&act, ctx_.actor.get(), &ctx_.ids, &use, synthetic_record(28), {}));
    // One holder of passive 114, the actor or a target unit, is enough, and the action is added
    // once for the whole use rather than once per holder.
    const info::passive p114{114};
    bool bad = actor_.has_passive(p114);
    for (const auto& u : target_units_) bad = bad || (u && u->has_passive(p114));
    if (bad)
        ctx_.actions.push_back(
            make_bad_condition(&act, ctx_.actor.get(), &ctx_.ids, &use, synthetic_record(60), info::skillinf_t{}));
    if (actor_.has_passive(info::passive{120}))
        ctx_.actions.push_back(
            make_hug_condition(&act, ctx_.actor.get(), &ctx_.ids, &use, synthetic_record(64), info::skillinf_t{}));
    // Needs a nonzero side and a use that is not of kind 1. The attack argument further asks for a
    // kind 2 action and side bit 0x01.
    if (actor_.side_byte() != 0 && !common)
        ctx_.actions.push_back(make_auto_capture(&act, ctx_.actor.get(), &ctx_.ids, &use, synthetic_record(74),
                                                 info::skillinf_t{}, attack && (actor_.side_byte() & 0x01)));
    for (const auto& action : ctx_.actions) {
        // The first kind 2 action with this bit moves the target states with side bit 0x02 to the
        // front, which changes the order per_target walks them in. One pass is enough, hence the
        // break.
        if (kind_of(action->record) != 2 || !(rec_u8(action->record, 33) & 0x10)) continue;
        auto& states = ctx_.locals.targets;
        std::stable_partition(states.begin(), states.end(), [](const std::unique_ptr<actor_state_t>& s) {
            return s && s->raw && (s->raw->side_byte() & 0x02);
        });
        break;
    }
}

// Sets the subject's level before any effect is computed: 1 for a target ruled out by shelter or
// by the id lists, 0 when there are no actions or the target is immune, and otherwise whatever
// decide_hit_level finds.
void executor_t::hit_walk(actor_state_t& target, act::subject_t& subject, bool sheltered) {
    const use_t& use = *ctx_.use;
    // An empty list places no condition on the target; the lists are filled by run from passives
    // 116 and 130 just before the targets are walked.
    if (sheltered || (!ctx_.list_a.empty() && lacks_listed_id(*target.raw, ctx_.list_a)) ||
        (!ctx_.list_b.empty() && holds_no_listed_id(*target.raw, ctx_.list_b))) {
        subject.level = 1;
        return;
    }
    // Stays set for the rest of the use once one target has got past the refusals above, and
    // after_hooks hands it to the global hooks.
    ctx_.tested = 2;
    if (ctx_.actions.empty()) {
        subject.level = 0;
        return;
    }
    const int32_t main_id = use.skill ? use.skill.id() : 0;
    // A passive 139 row gives immunity when its target id equals the id of the main skill, so
    // other skills still reach the same unit.
    const bool immune = target.raw->visit_passives(info::passive{139}, [&](const info::passiveinf_t& row) {
        return row.target_id() == main_id;
    });
    if (immune) {
        subject.level = 0;
        return;
    }
    subject.level = decide_hit_level(ctx_.actions, target, [](const action_t& action, const actor_state_t& t) {
        return action_applies(action.record, t);
    });
}

void executor_t::per_target() {
    act::action_t& act = *ctx_.act;
    use_t& use = *ctx_.use;
    auto& states = ctx_.locals.targets;
    const admits_t admits = [](const action_t& action, const actor_state_t& t) {
        return action_applies(action.record, t);
    };
    const faces_t faces = [](const action_t& action) { return condition_active(action.record); };
    // The states and subjects are walked by index and reference: a state is
    // held behind its own pointer and the subjects in a deque, so the states
    // and subjects a compute appends never move these.
    for (size_t i = 0; i < states.size(); ++i) {
        // The size is read again on each round, so states appended by a compute are walked in this
        // same loop.
        actor_state_t& target = *states[i];
        if (!target.raw) continue;
        bool sheltered;
        // When the actor's cell passed the floor-object filter, a target is open to the hit if it
        // has exactly the actor's area. Elsewhere target_cell_matches decides.
        if (ctx_.on_floor_object)
            sheltered = target.raw->cell_area() != actor_.cell_area();
        else
            sheltered = target_cell_matches(target);
        act::subject_t& subject = emplace_subject(act.subjects, *target.raw);
        // A reaction that asks for no target tests skips the hit decision, but its rule actions
        // are still computed below.
        if (use.reaction && !use.target_tests) {
            subject.level = 1;
            subject.hidden = true;
        } else {
            hit_walk(target, subject, sheltered);
            // Raised from 0 to 2 by a target whose decided level is 2 or more. The costs and the
            // item stock read this value, since some records are charged only from 2 upward.
            if (act.effect_state == 0 && subject.level >= 2) act.effect_state = 2;
        }
        if (target.blocked) {
            btText::message_t m;
            btText::begin_message(m, 0xCC, 0);
            unit::tagged_unit_name(m, *target.raw);
            log(m);
        } else if (target.dodged) {
            btText::message_t m;
            btText::begin_message(m, 0xCD, 0);
            unit::tagged_unit_name(m, *target.raw);
            log(m);
        }
        (void)run_compute(ctx_.actions, subject, target, ctx_.locals, admits, faces);
        // Checked after the compute, which is given the subject and may have changed its level.
        if (subject.level > 2) act.effect_state = 3;
        if (ctx_.actor->step_request) ctx_.result = 2;
        command_hooks().follow_up(ctx_, target, subject);
        if (act.user.hp && !ctx_.first_target) ctx_.first_target = target.unit;
        // A false result with a positive down value is a unit removed without an HP change to
        // show. It is taken out of the unit map here, and the hook then handles its defeat.
        if (!report_hp_change(act, subject, actor_, *target.raw, use.reaction, target.held_unit)) {
            if (subject.down > 0) {
                if (target.raw->enemy_byte() & 0x02) ctx_.floor_effects.push_back(target.unit);
                if (system_t* system = target.raw->system())
                    units_of(*system).erase(static_cast<int32_t>(target.raw->id()));
                command_hooks().defeated(ctx_, target, subject);
            }
        } else if ((target.raw->enemy_byte() & 0x02) && subject.fall_state == 1 && !target.raw->alive()) {
            // A reserve-bit enemy the HP report felled counts for the floor clearance as well.
            ctx_.floor_effects.push_back(target.unit);
        }
    }
}

void executor_t::after_hooks() {
    act::action_t& act = *ctx_.act;
    for (const auto& action : ctx_.actions) {
        auto* hook = dynamic_cast<has_global_after_compute_t*>(action.get());
        if (!hook) continue;
        // A global hook may alter any target, so after each one the HP changes of all target
        // states are reported again.
        hook->after_compute(ctx_.locals, ctx_.tested);
        for (const auto& state : ctx_.locals.targets) {
            if (!state || !state->raw) continue;
            // The last matching subject is the most recent entry for the unit. Its id is checked
            // as well before the report is redone.
            const auto found = find_last_with_id(act.subjects.begin(), act.subjects.end(), *state);
            if (found != act.subjects.end() && found->unit_id == state->raw->id())
                (void)rereport_hp_change(act, *found, actor_, *state->raw, ctx_.use->reaction);
        }
    }
    if (ctx_.actor->conditions_changed) {
        // Cleared before the handler runs, so a change flagged by the handler itself is not wiped
        // out.
        ctx_.actor->conditions_changed = 0;
        command_hooks().apply_condition_changes(ctx_, *ctx_.actor);
    }
    const int32_t amount = subject_hp_amount(act.user);
    if (amount != 0) {
        // The order decides: INT32_MIN gives 6 even in a reaction, a reaction gives 5 even with a
        // held unit, and a held unit gives 2. An amount of -30 outside a reaction, with a unit
        // held and the info bit clear, gives 2.
        const int32_t kind = amount == INT32_MIN                                                   ? 6
                             : ctx_.use->reaction || (rec_u8(actor_.info(), 69) & 0x40)          ? 5
                             : ctx_.actor->held_unit                                              ? 2
                                                                                                  : 0;
        act.user.result_kind = kind;
        dispatch_hp_change(act, act.user, actor_, kind);
        if (kind == 2 && ctx_.actor->held_unit) {
            const uint32_t held = ctx_.actor->held_unit->id();
            // The first subject with the held unit's id is cloned into the action, so later
            // changes to the list do not touch that copy.
            for (const act::subject_t& s : act.subjects)
                if (s.unit_id == held) {
                    act.premade = s.clone();
                    break;
                }
        }
    }
}

// The hunger reaction of a satiety change.
int32_t hunger_reaction(int32_t before, int32_t after) {
    // The drop to zero is tested first, so a fall from 30 straight to 0 gives 0x22. Going from 25
    // to 18 or from 15 to 8 crosses a mark and gives 0x21, while 9 to 5 crosses none and gives 0.
    if (before > 0 && after <= 0) return 0x22;
    if ((before > 10 && after <= 10) || (before > 20 && after <= 20)) return 0x21;
    return 0;
}

// What the unit says to a hunger reaction; none without one.
std::shared_ptr<const std::vector<sound::voice_request_t>> hunger_voices(const unit::unit_t& unit, int32_t reaction) {
    if (reaction == 0) return nullptr;
    std::vector<sound::voice_request_t> voices = turn_hooks().unit_voices(unit, reaction);
    if (voices.empty()) return nullptr;
    return std::make_shared<const std::vector<sound::voice_request_t>>(std::move(voices));
}

void executor_t::costs() {
    const use_t& use = *ctx_.use;
    act::action_t& act = *ctx_.act;
    const info::skillinf_t main = use.skill;
    // The gate closes when the mode has both bits 0x01 and 0x04. It also closes when byte 86 has
    // bit 0x40 and the use had no effect: effect_state 0 is then free, 2 is charged.
    const bool gate = (ctx_.mode & 0x05) != 0x05 && (act.effect_state >= 2 || !(rec_u8(ctx_.effective, 86) & 0x40));
    const int32_t satiety_cost = rec_i8(main, 5);
    const info::passive p68{68};
    system_t* system = actor_.system();
    const uint32_t waivers = system ? difficulty_of(*system).rule_flags() : 0;
    // A valet's skill is paid from the player's satiety, so it is the player's passive 68 that
    // waives the cost.
    if (ctx_.is_valet && satiety_cost > 0 && gate && !(ctx_.player && ctx_.player->has_passive(p68))) {
        const int32_t before = player_satiety();
        // The subtraction is done in 64 bits and limited from below, so it cannot overflow. The
        // result may be negative, which hunger_reaction treats like 0.
        const int32_t after = static_cast<int32_t>(std::max<int64_t>(int64_t{before} - satiety_cost, INT32_MIN));
        set_player_satiety(after);
        auto so = make_show_consumed(actor_.id());
        so->values.tp = after;
        so->maxima.tp = player_satiety_cap();
        so->voices = hunger_voices(actor_, hunger_reaction(before, after));
        act.add_suborder(std::move(so));
    }
    // Stands apart from the gate: the place is recorded even when nothing is charged for the use.
    if ((rec_u8(main, 84) & 0x20) && (rec_u8(main, 81) & 0x08) && (ctx_.is_player || ctx_.is_valet)) {
        // Where the unit stood and faced when it used the skill, for the
        // skills that bring it back there.
        const stratum::implement_t* map = system && floor_map_of(*system) ? floor_map_of(*system)->map.get() : nullptr;
        const unit::rect_t r = actor_.cell_area();
        const int64_t w = map ? map->width() : 0, h = map ? map->height() : 0;
        const bool inside = r.x0 >= 0 && r.z0 >= 0 && r.x0 < w && r.z0 < h;
        // Cells are numbered row by row: on a map 56 wide, x 3 and z 2 give 3 + 2 * 56 = 115.
        // Outside the map, or without one, the number is 0xFFFFFFFF.
        const uint32_t cell = inside ? static_cast<uint32_t>(r.x0 + r.z0 * w) : 0xFFFFFFFFu;
        data::dungeon2_data_t& record = data::dungeon2_data();
        if (ctx_.is_player) {
            record.value3 = cell;
            record.value4 = actor_.dir();
        } else {
            // Each valet has its own entry, keyed by the first value of its info, and a new use
            // replaces the older place.
            record.id_map.insert_or_assign(rec_i32(actor_.info(), 0), std::pair<uint32_t, int32_t>{cell, actor_.dir()});
        }
    }
    if (!ctx_.is_player || !gate) return;
    bool charged = false;
    int32_t reaction = 0;
    const int32_t mp_cost = rec_i8(main, 4);
    if (mp_cost > 0 && !(waivers & 0x02)) {
        const int32_t current = player_mp();
        // A cost of 127, the highest the signed byte can hold, means all the MP there is: with 40
        // left the cost is 40 and 0 remains.
        const int32_t cost = mp_cost == 127 ? std::max(current, 1) : mp_cost;
        set_player_mp(current - cost);
        charged = true;
    }
    const int32_t status_cost = rec_i16(main, 6);
    if (status_cost > 0 && !(rec_u8(main, 80) & 0x20)) {
        const float maximum = global_max_value();
        // The upper bound is kept at 0 or above because std::clamp requires that it is not below
        // the lower one. A cost of 80 from 50 ends at 0.
        const float current = std::clamp(player_status16_raw(), 0.0f, std::max(maximum, 0.0f));
        set_player_status16(std::clamp(current - static_cast<float>(status_cost), 0.0f, std::max(maximum, 0.0f)));
        charged = true;
    }
    if (satiety_cost > 0 && !(waivers & 0x20) && !actor_.has_passive(p68)) {
        const int32_t before = player_satiety();
        const int32_t after = static_cast<int32_t>(std::max<int64_t>(int64_t{before} - satiety_cost, INT32_MIN));
        set_player_satiety(after);
        charged = true;
        reaction = hunger_reaction(before, after);
    }
    // If each cost was zero or waived there is no gauge display at all.
    if (!charged) return;
    // One display carries all three gauges, the charged and the others alike.
    auto so = make_show_consumed(actor_.id());
    so->values.mp = player_mp_raw();
    so->maxima.mp = player_max_mp();
    so->values.dp = player_status16_raw();
    so->maxima.dp = global_max_value();
    so->values.tp = player_satiety_raw();
    so->maxima.tp = player_satiety_cap();
    so->voices = hunger_voices(actor_, reaction);
    act.add_suborder(std::move(so));
}

void executor_t::stock() {
    const use_t& use = *ctx_.use;
    act::action_t& act = *ctx_.act;
    const bool gate = (ctx_.mode & 0x05) != 0x05 && (act.effect_state >= 2 || !(rec_u8(ctx_.effective, 86) & 0x40));
    if (!ctx_.is_player || !gate) return;
    // The id in the item copy takes precedence over use.item_id, and 0 means no item is involved.
    const int32_t item_id = use.item_copy ? use.item_copy->id : use.item_id;
    if (item_id == 0) return;
    if (!act.consumed_items) act.consumed_items = make_unique_vector<int32_t>();
    if (use.item_index != kNoPosition) {
        data::item_list_t& items = data::items_mut();
        const size_t n = items.records.size();
        // The index is where the search starts, not a firm position: with 5 records and start 3
        // the order is 3, 4, 0, 1, 2. An empty list skips the loop, so the remainder is never
        // taken by zero.
        const size_t start = use.item_index < 0 ? 0 : static_cast<size_t>(use.item_index);
        for (size_t k = 0; k < n; ++k) {
            const size_t at = (start + k) % n;
            // The search ends at the first successful erase, which takes one entry per use and
            // also leaves the loop before the count n goes stale.
            if (erase_item_entry(items, at, item_id, *act.consumed_items)) break;
        }
    } else if (kind_of(use.skill) != 1) {
        // With no list position the item may lie on the floor, and the hook returns its id or 0.
        // Kind 1 items are left out here.
        if (const int32_t consumed = command_hooks().consume_floor_item(ctx_)) act.consumed_items->push_back(consumed);
    }
}

void executor_t::wrap_up() {
    act::action_t& act = *ctx_.act;
    use_t& use = *ctx_.use;
    if (rec_u8(ctx_.effective, 76) & 0x02)
        for (act::subject_t& s : act.subjects)
            if (s.level < 2) s.hidden = true;
    if (ctx_.warp && *ctx_.warp) {
        warping_t& warp = **ctx_.warp;
        // The warp must be solved before moved_unit is asked which unit it moved.
        warp.solve();
        if (const std::shared_ptr<logic::ai_t>& ai = actor_.ai_controller()) {
            if (const std::shared_ptr<unit::unit_t> moved = warp.moved_unit()) {
                const data::dungeon2_data_t& record = data::dungeon2_data();
                if (moved->side_byte() & 0x01)
                    ai->warp_counter_a = command_counter_a(record);
                else if (moved->side_byte() & 0x02)
                    ai->warp_counter_b = command_counter_b(record);
            }
        }
    }
    act.hook_state = act.effect_state;
    // The order list receives the action here and nowhere else in the executor, so a use that run
    // gives up on leaves the list as it was.
    ctx_.orders->push_back(act_out_);
    if (pending_out_ && ctx_.actor->pending) *pending_out_ = std::move(ctx_.actor->pending);
    const std::shared_ptr<logic::ai_t>& ai = actor_.ai_controller();
    // A party-side actor that ended on another cell than it started from flushes the pending NPCs.
    // In the other cases, an actor with a controller gets its own reaction.
    if (actor_.side_byte() != 0 && (actor_.cell_area().x0 != ctx_.start_x || actor_.cell_area().z0 != ctx_.start_z))
        command_hooks().flush_pending_npcs(ctx_);
    else if (ai)
        command_hooks().npc_react(ctx_);
    if (ai) {
        if (use.second_record && ai->special_lists) ai->special_lists->first.clear();
        // While the filter is on, the controller collects the id of each main skill that got this
        // far.
        if (ai->skill_filter_on && use.skill) ai->skill_filter.insert(use.skill.id());
    }
}

int32_t executor_t::run() {
    use_t& use = *ctx_.use;
    // 1. Actor and player.
    ctx_.actor_unit = shared_of(actor_);
    // The system may be null, and the steps below test it before reading the party or the floor.
    system_t* system = actor_.system();
    if (system) ctx_.player = party_of(*system).current_player_unit();
    // Compared by address, so it holds for the current player's very unit. is_valet below excludes
    // that unit even if its side byte has bit 0x02.
    ctx_.is_player = ctx_.player && ctx_.player.get() == &actor_;
    ctx_.is_valet = !ctx_.is_player && (actor_.side_byte() & 0x02);
    ctx_.effective = use.main_record();
    ctx_.display = ctx_.effective;
    designated_ = use.target_unit;
    // The starting cell is kept because the rules may move the actor. pick_aim measures from it,
    // and wrap_up compares it with the final cell.
    ctx_.start_x = actor_.cell_area().x0;
    ctx_.start_z = actor_.cell_area().z0;
    // The conditional passives as they stand now decide what the actor's
    // controller allows during and after this use.
    conditional_passives(actor_);

    // 2. Passive flags.
    passives_ = passives_given_ ? *passives_given_ : command_hooks().passives(actor_, use);

    // 3. Confusion: a confused actor never keeps its direction.
    if (passives_.flags[1]) {
        int32_t dir = 0;
        if (data::dungeon_body_t* body = dungeon_for_draw())
            dir = static_cast<int32_t>(uniform_int(body->uniform, 0, 6));
        // The draw covers 0 to 6, and 7 stands in for the current direction: facing 3, a draw of 3
        // becomes 7, so the seven other directions are equally likely. Facing 7, no draw can
        // match.
        if (dir == actor_.dir()) dir = 7;
        actor_.set_dir(dir);
        turned_ = true;
        // A confused use goes ahead even if nothing is there, and it forgets the designated unit
        // so that pick_aim cannot steer back to it.
        ctx_.forced = true;
        designated_.reset();
    }

    // 4. The act action, handed out at once.
    act_out_ = make_act_action(actor_, use.reaction, ctx_.warp ? *ctx_.warp : std::shared_ptr<warping_t>{}, turned_,
                               user_flag_ == 1 ? 1 : 0, ctx_.effective);
    act::action_t& act = *act_out_;
    ctx_.act = &act;
    const uint32_t shown = rec_u32(ctx_.display, 0x08);
    // The value 0x23FFFFFF in the record means it has no motion of its own, and the skill's id is
    // used. A passive 112 row whose target id is this skill then puts its second value in place of
    // either.
    act.motion_id = shown == 0x23FFFFFFu ? static_cast<uint32_t>(ctx_.display.id()) : shown;
    if (actor_.has_passive(info::passive{112}))
        (void)actor_.visit_passives(info::passive{112}, [&](const info::passiveinf_t& row) {
            if (row.target_id() != ctx_.display.id()) return false;
            act.motion_id = static_cast<uint32_t>(row.second_value());
            return true;
        });
    ctx_.actor = make_actor_state(ctx_.actor_unit);

    // 5. Announcement.
    ctx_.on_floor_object = system && floor_object_filter(lowers_of(*system), actor_.cell_area());
    announce();

    // 6 and 7. Targets, aim and target units.
    collect();
    pick_aim();

    // 8. Going ahead.
    ctx_.has_targets = !target_units_.empty();
    // Stored before the go-ahead test, so the player's controller learns of a use without targets
    // too.
    if (ctx_.is_player) actor_.pc().had_targets = ctx_.has_targets;
    if (ctx_.has_targets || ctx_.forced) {
        if (system)
            if (auto discard = command_hooks().take_pending_discard(*system, is_basic_use(use.skill)))
                act.add_suborder(std::move(discard));
        const horizontal_t<float> centre = actor_.center();
        // With this bit the nearest target comes first, otherwise the farthest: squared distances
        // 1, 4 and 9 are then handled as 9, 4, 1. The states are made from this order, and equal
        // distances keep their earlier order.
        if (rec_u8(ctx_.effective, 83) & 0x10)
            std::stable_sort(target_units_.begin(), target_units_.end(), [&](const auto& a, const auto& b) {
                return squared(centre, a->center()) < squared(centre, b->center());
            });
        else
            std::stable_sort(target_units_.begin(), target_units_.end(), [&](const auto& a, const auto& b) {
                return squared(centre, a->center()) > squared(centre, b->center());
            });
        ctx_.actor->blocks = unit_blocks(actor_);
        // The states must exist before build_actions, which may reorder them, and before the
        // computes, which read them through ctx_.locals.
        make_actor_states(ctx_.locals.targets, target_units_);
        ctx_.locals.subjects = &act.subjects;
        if (actor_.has_passive(info::passive{160})) drop_conditions_on_use(*ctx_.actor, {&use, &act});
        build_actions();

        // 9. Global before-compute hooks.
        run_before_phase(ctx_.actions, act, ctx_.locals);

        // 10. Hit lists and blocking cells.
        ctx_.list_a = passive_id_list(actor_, 116, ctx_.effective.id(), list_a_mode_);
        ctx_.list_b = passive_id_list(actor_, 130, ctx_.effective.id(), list_b_mode_);
        if (ctx_.actor->blocks) ctx_.blocking_cells = area_cells(ctx_.effective, actor_);

        // 11 and 12. Per target, then the passive-160 rule over the party.
        per_target();
        if (actor_.has_passive(info::passive{160}) && actor_.side_byte() != 0) command_hooks().party_conditions(ctx_);

        // 13. Global after-compute hooks and the actor's own HP change.
        after_hooks();

        // 14. Closing the per-target work.
        use.call_back(act.suborders);
        // The caller's value is written when the action carries the roll flag and is otherwise
        // left untouched, so it should be initialised beforehand.
        if (act.roll_flag && extra_out_)
            *extra_out_ = is_hit_flag_roll(*ctx_.actor, ctx_.locals.targets, use, ctx_.effective) ? 1 : 0;
        if (!ctx_.floor_effects.empty()) command_hooks().floor_clearance(ctx_);
    }

    // 15 and 16. The player view and a held floor item's throw, whether or not the use goes ahead.
    command_hooks().player_view(ctx_);
    command_hooks().throw_held_item(ctx_);

    // 17. The go-ahead check, then the costs.
    if (!ctx_.forced && act.subjects.empty()) return 0;
    costs();
    // 18. The item stock.
    stock();
    // 19. Wrap-up.
    wrap_up();
    return ctx_.result;
}

}  // namespace

int32_t execute_actions(orders_t& orders, act_ptr& act_out, unit::unit_t& actor, bool turned, use_t& use,
                        const command_passives_t* passives, int32_t force, int32_t user_flag, int32_t* extra_out,
                        const uint8_t* mode, std::unique_ptr<pending_result_t>* pending_out,
                        const std::shared_ptr<unit::unit_t>* preset, std::shared_ptr<warping_t>* warp,
                        int32_t list_a_mode, int32_t list_b_mode) {
    // Null is accepted for passives, extra_out, mode, pending_out, preset and warp, each with its
    // own fallback. The result is 0 when the use did not go ahead and 2 when a rule asked for a
    // step.
    executor_t executor(orders, act_out, actor, turned, use, passives, force, user_flag, extra_out, mode, pending_out,
                        preset, warp, list_a_mode, list_b_mode);
    return executor.run();
}

}  // namespace dunvel::battle::logic
