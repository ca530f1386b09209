/*
 * Compares a unit's condition ids before and after a change and acts on the differences: expiry,
 * form, hiding, level, hug and end messages. on_conditions_changed does the comparing and changes
 * the unit, but shows nothing itself; it reports through a set of callbacks. One caller fills
 * these with suborders for a running action, another with orders for a list. Id lists are searched
 * by bisection and must arrive sorted; conditions_changed_handler sorts its own copies, the other
 * entries rely on their callers. The callbacks run inside the call and capture its arguments by
 * reference, so they must not be kept.
 */
#include "battle/events/condition_listeners.h"

#include "battle/events/order_builders.h"
#include "battle/floor/unit_controllers.h"
#include "battle/floor/enemy_unit.h"
#include "battle/floor/npc_unit.h"
#include "battle/floor/party_setup.h"
#include "battle/floor/player_unit.h"
#include "battle/system/system_turn.h"
#include "battle/floor/unit.h"
#include "battle/floor/unit_hug.h"
#include "battle/floor/valet_unit.h"
#include "battle/orders/act_orders.h"
#include "battle/orders/act_records.h"
#include "battle/system/screen_commands.h"
#include "battle/rules/departure_rules.h"
#include "battle/rules/level_rules.h"
#include "battle/rules/rule_helpers.h"
#include "battle/rules/rule_state.h"
#include "battle/step/command_step.h"
#include "battle/step/markers.h"
#include "data/bt_config.h"
#include "data/bt_message.h"
#include "data/bt_text.h"
#include "data/skill_tables.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

namespace dunvel::battle::logic {

namespace {

// Losing this id, not gaining it, is what asks on_expire whether the unit goes.
constexpr uint32_t kExpiry = 0x24000028;
constexpr uint32_t kSizeForm = 0x24000011;
constexpr uint32_t kResizeForm = 0x24000012;
constexpr uint32_t kMutated = 0x24000019;
constexpr uint32_t kShrunk = 0x24000035;
constexpr uint32_t kConfused = 0x24000006;
constexpr uint32_t kLevelUp = 0x2400002d;
constexpr uint32_t kHugCondition = 0x24000007;
// While one of these three ids is in the new list, a change of its own form group does not count
// as visible.
constexpr uint32_t kQuietSize = 0x24800001;
constexpr uint32_t kQuietResize = 0x24800002;
constexpr uint32_t kQuietShrink = 0x24800003;
constexpr int32_t kShrinkPassive = 159;
constexpr info::passive kFormAuraPassive{79};
constexpr int32_t kLevelText = 245;
constexpr int32_t kMutationMarker = 3;
// A record whose group has this value uses its own id as the figure.
constexpr int32_t kFigureSelf = 0x21ffffff;

// On an unsorted list the search can miss an id that is there, without any sign of it.
bool holds_id(const std::vector<uint32_t>& ids, uint32_t id) { return std::binary_search(ids.begin(), ids.end(), id); }

// The form groups of one list.
struct forms_t {
    // m19 and mx are never both set, because forms_of clears mx for a mutated unit.
    bool m11 = false, m19 = false, mx = false, m35 = false;
    friend bool operator==(const forms_t&, const forms_t&) = default;
};
forms_t forms_of(const unit::unit_t& unit, const std::vector<uint32_t>& ids) {
    forms_t f;
    f.m11 = holds_id(ids, kSizeForm);
    f.m19 = holds_id(ids, kMutated);
    // The enemy bit is read from the unit as it is now, so it counts the same for the old and the
    // new list. For a unit with that bit, mx changes when the mutation does.
    f.mx = !f.m19 && ((unit.enemy_byte() & 0x08) != 0 || holds_id(ids, kResizeForm));
    f.m35 = holds_id(ids, kShrunk);
    return f;
}

bool in_resized_form(const unit::unit_t& unit) {
    return (unit.enemy_byte() & 0x04) != 0 || (unit.side_byte() & 0x0C) != 0;
}

// The size forms 0x122 to 0x125: the small one unless the unit is of the
// second enemy side or resized (and not mutated); then by its base size.
int32_t size_form_id(const unit::unit_t& unit, const std::vector<uint32_t>& after) {
    // For a unit that is not mutated, enemy bit 0x02 with base size 2 gives 0x124, while no such
    // bit and no resized form gives 0x122. The size comes from the origin record, so a form
    // already worn does not influence the choice; a missing record counts as 0 and gives 0x123.
    if ((unit.enemy_byte() & 0x02) == 0 && (holds_id(after, kMutated) || !in_resized_form(unit))) return 0x122;
    const int32_t size = unit.origin_info() ? unit.origin_info().cell_size() : 0;
    return size >= 3 ? 0x125 : size == 2 ? 0x124 : 0x123;
}

// The callers use kind 5 for a resized figure and kind 2 for contact with a floor object.
act::aura_t form_aura(const unit::unit_t& unit, int32_t kind) {
    const auto [first, second] = unit.passive_rate_pair();
    return {kind, first, second};
}

// Has no test for an empty text; on_conditions_changed drops empty messages before they get here.
template <int N> void push_line(act::action_t& action, const string_t& text) {
    auto so = std::make_unique<act::show_log_t<N>>();
    so->text = text;
    so->serial = command_serial();
    (void)action.push_suborder(std::move(so));
}

// Maps timing -4 to 4 onto log kinds 0 to 8, that is timing + 4. The switch is needed because the
// kind is a template argument. kNoLine drops the text, and other values outside the range are
// treated like 0.
void push_timed_line(act::action_t& action, const string_t& text, CL_TIMING timing) {
    switch (timing) {
    case -4: push_line<0>(action, text); break;
    case -3: push_line<1>(action, text); break;
    case -2: push_line<2>(action, text); break;
    case -1: push_line<3>(action, text); break;
    case 0: push_line<4>(action, text); break;
    case 1: push_line<5>(action, text); break;
    case 2: push_line<6>(action, text); break;
    case 3: push_line<7>(action, text); break;
    case 4: push_line<8>(action, text); break;
    case kNoLine: break;
    default: push_line<4>(action, text); break;
    }
}

// In the pair form the changed unit comes first and the other second; without another unit the
// order names the unit alone.
void pair_or_own(act::toppable_t& order, const unit::unit_t& unit, const unit::unit_t* other) {
    if (other)
        act::set_pair_form(order, unit.id(), other->id());
    else
        act::set_unit_form(order, unit.id());
}

// Before and after are equal because this reports where the gauge stands, not a change. apply_form
// has already settled the HP when on_figure asks for it.
act::hp_record_t gauge_of(const unit::unit_t& unit) {
    act::hp_record_t gauge;
    gauge.before = gauge.after = unit.effective_hp();
    gauge.third = unit.max_hp();
    gauge.flag = unit.in_pinch();
    return gauge;
}

// Gives null when no shared pointer owns the unit, so callers test the result.
std::shared_ptr<unit::unit_t> keep_alive(unit::unit_t& unit) {
    return std::static_pointer_cast<unit::unit_t>(unit.weak_from_this().lock());
}

// Step 2: the form. Answers nothing; reports through the listeners.
void apply_form(unit::unit_t& unit, const std::vector<uint32_t>& before, const std::vector<uint32_t>& after,
                const condition_listeners_t& l) {
    const forms_t was = forms_of(unit, before), now = forms_of(unit, after);
    // With no form group changed, the floor object check at the end is skipped too.
    if (was == now) return;
    // A quiet id silences its own group alone. If size and shrink both change and just the quiet
    // size id is held, the change is still visible.
    bool visible = (was.m11 != now.m11 && !holds_id(after, kQuietSize)) || (was.mx != now.mx && !holds_id(after, kQuietResize)) ||
                   (was.m35 != now.m35 && !holds_id(after, kQuietShrink));
    info::unitinf_t form;
    int32_t marker = 0;
    string_t footer_text;
    // The mutation form is considered for enemies alone. Without a record, the choice falls
    // through to the steps below.
    if (now.m19 && dynamic_cast<unit::enemy_unit_t*>(&unit)) {
        const mutation_form_t mutation = mutation_form(unit);
        if (mutation.record) {
            form = mutation.record;
            marker = mutation.marker;
            footer_text = mutation.name;
            visible = false;
        }
    }
    // A size form takes precedence over a mutation form chosen above. If the table has no record
    // for the size id, the earlier choice stands.
    if (now.m11) {
        if (const info::unitinf_t sized = info::find_unitinf(size_form_id(unit, after))) {
            form = sized;
            marker = 0;
        }
    }
    // With no special form left, the unit returns to its origin record; this is how a form ends.
    if (!form) form = unit.origin_info();
    if (!form) return;
    // Both values must be read before set_info, which can change the maximum they are compared
    // with.
    const double old_raw = unit.max_hp();
    const double old_eff = unit.effective_hp();
    if (!unit.set_info(form, now.mx, now.m35)) return;
    const double new_raw = unit.max_hp();
    // An enemy that leaves the resized form has its HP brought between 1 and the new maximum: 80
    // HP with a new maximum of 50 becomes 50. The inner max keeps the upper bound from falling
    // below 1, since clamp needs ordered bounds.
    if (unit.enemy_byte() != 0 && was.mx && !now.mx) {
        (void)unit.set_hp(std::clamp(unit.hp(), 1.0, std::max(1.0, new_raw)), false);
    } else {
        // A higher maximum raises the current HP by the same number of whole points. From 40.6 to
        // 60.2 the gain is 60 - 40 = 20, so 30 HP becomes 50. A lower maximum changes nothing in
        // this branch.
        const double gain = std::floor(new_raw) - std::floor(old_raw);
        if (gain >= 1.0) (void)unit.set_hp(gain + old_eff, false);
    }
    // Filled after the HP was settled, so the display gets the new values.
    act::footer_value_t footer;
    footer.text = footer_text;
    footer.first = unit.hp();
    footer.second = unit.max_hp();
    footer.value = unit.in_pinch() ? 1 : 0;

    const info::unitinf_t& current = unit.info();
    const int32_t figure = current.group() == kFigureSelf ? current.id() : current.group();
    float resize = 1.0f;
    // A mutated unit keeps scale 1. Otherwise the scale comes from the configuration, with one
    // entry for units that have a side byte and another for the rest.
    if (!now.m19 && in_resized_form(unit))
        resize = static_cast<float>(btConfig::get_double(unit.side_byte() != 0 ? 111 : 112, 1.0));
    const float shrink = now.m35 ? shrink_scale(unit) : 1.0f;
    const bool resized = !now.m19 && in_resized_form(unit);
    if (l.on_figure) l.on_figure(figure, resize, shrink, resized, !visible, marker, footer);

    // Asked after the form is in place, so the contact is judged for the unit as it now stands; an
    // unchanged contact is not reported.
    const object_contact_t contact = floor_object_at(unit, unit.log(), unit.has_passive(kFormAuraPassive));
    if (contact.changed && l.on_aura) l.on_aura(contact.state > 0);
}

}  // namespace

float shrink_scale(const unit::unit_t&) {
    float least = std::numeric_limits<float>::infinity();
    for (const info::passiveinf_t row : info::passiveinf_equal_range(static_cast<int32_t>(kShrunk)))
        if (row.passive_kind() == kShrinkPassive) least = std::min(least, row.param_a());
    // With no matching row the value is still infinity and ends as 0.5, as does a parameter above
    // 10.
    return least > 10.0f ? 0.5f : least;
}

// The steps run in a fixed order: expiry, form, hiding, level, hug, messages. A unit defeated by
// its expiry skips the form, hiding and level steps, but its hug is still released and its end
// messages are still sent. A callback that is not set is passed over.
void on_conditions_changed(unit::unit_t& unit, const std::vector<uint32_t>& before,
                           const std::vector<uint32_t>& after, const std::set<uint32_t>& quiet_ids, bool alt_text,
                           const condition_listeners_t& l) {
    // Checked in builds with assertions alone; elsewhere an unsorted list goes unnoticed.
    assert(std::is_sorted(before.begin(), before.end()) && std::is_sorted(after.begin(), after.end()));
    // A defeat within the call must not end the unit under our feet.
    std::shared_ptr<unit::unit_t> keep;
    bool defeated = false;
    if (holds_id(before, kExpiry) && !holds_id(after, kExpiry)) {
        // Taken before the callback runs, because on_expire may drop the last other reference and
        // the code below still uses the unit.
        keep = keep_alive(unit);
        defeated = l.on_expire && l.on_expire();
    }
    if (!defeated) {
        apply_form(unit, before, after, l);
        // Called both when the condition comes and when it goes, with the new state as the
        // argument.
        if (holds_id(before, kConfused) != holds_id(after, kConfused) && l.on_hidden) l.on_hidden(holds_id(after, kConfused));
        // The level rises when the condition ends, not when it begins, and units with side bit
        // 0x01 are left out. If change_level gives no result, nothing is reported.
        if ((unit.side_byte() & 0x01) == 0 && holds_id(before, kLevelUp) && !holds_id(after, kLevelUp)) {
            if (const std::optional<level_step_t> step = change_level(unit, 1)) {
                btText::message_t m;
                btText::begin_message(m, kLevelText, 0);
                btText::fill_tag_colored(m, btText::kTagStr, step->line, nullptr);
                if (l.on_level) l.on_level(step->result, btText::narrow_text(m));
            }
        }
    }
    if (holds_id(before, kHugCondition) && !holds_id(after, kHugCondition)) {
        // The unit may be on either side of the hug: the link is its own if it is the grabber,
        // otherwise it is looked up from the held side.
        std::shared_ptr<unit::hug_t> link = unit.own_hug();
        if (!link) link = lock_weak_member(unit);
        if (link) {
            const unit::hug_end_t end = unit::end_hug(link);
            unit::unit_t* self = &unit;
            // The partner is whichever side is not this unit.
            const std::shared_ptr<unit::unit_t> partner = end.held.get() == self ? end.grabber : end.held;
            if (partner) {
                // A held partner is put on the cell end_hug gives. This comes before on_hug, whose
                // callbacks read the partner's position for their records.
                if (end.held && end.held.get() != self) end.held->move_to(end.x, end.z);
                if (l.on_hug) l.on_hug(*partner, true);
            }
        }
    } else if (!holds_id(before, kHugCondition) && holds_id(after, kHugCondition)) {
        // For a new hug, the unit's own link names the held unit; without one the partner comes
        // from hug_partner_unit. If neither finds anyone, the start is not reported.
        std::shared_ptr<unit::unit_t> partner;
        if (unit.own_hug()) partner = unit.own_hug()->held.unit.lock();
        if (!partner) partner = unit::hug_partner_unit(unit);
        if (partner && l.on_hug) l.on_hug(*partner, false);
    }
    for (const uint32_t id : before) {
        // An id listed as quiet ends without a message, though its effects above have still taken
        // place.
        if (holds_id(after, id) || quiet_ids.count(id)) continue;
        const end_message_t message = condition_end_message(unit, id, alt_text);
        if (!message.text.empty() && l.on_log) l.on_log(message.text, message.timing, message.flag);
    }
}

// Gives the number of the battle text for the end of a condition, where 0 means that it ends
// silently. Some ids share a text, such as 0x24000008 and 0x24000009 with 42. The alternative text
// exists for 0x24000007 alone.
int32_t condition_end_text(uint32_t id, bool alt_text) {
    switch (id) {
    case 0x24000001: return 24;
    case 0x24000002: return 27;
    case 0x24000003: return 30;
    case 0x24000004: return 33;
    case 0x24000005: return 36;
    case 0x24000006: return 39;
    case 0x24000007: return alt_text ? 155 : 154;
    case 0x24000008: case 0x24000009: return 42;
    case 0x2400000a: case 0x2400000b: case 0x24000017: return 50;
    case 0x2400000c: case 0x2400000d: return 53;
    case 0x2400000e: case 0x2400000f: return 56;
    case 0x24000010: return 65;
    case 0x24000011: return 76;
    case 0x24000015: return 47;
    case 0x2400001a: return 171;
    case 0x2400001b: return 68;
    case 0x2400001f: return 189;
    case 0x24000021: return 192;
    case 0x24000022: return 79;
    case 0x24000023: return 227;
    case 0x24000032: return 267;
    case 0x24000035: return 271;
    case 0x24000036: return 274;
    default: return 0;
    }
}

end_message_t condition_end_message(const unit::unit_t& unit, uint32_t id, bool alt_text) {
    end_message_t out;
    const int32_t text = condition_end_text(id, alt_text);
    if (text == 0) return out;
    // The flag matters to the order listener, which can then write a pair line; the action
    // listener ignores it.
    if (id == 0x24000004) out.flag = true;
    // This fixed timing overrides the caller's and leads to log kind 6 in push_timed_line.
    if (id == 0x24000015) out.timing = 2;
    btText::message_t m;
    btText::begin_message(m, text, 0);
    unit::tagged_unit_name(m, unit);
    out.text = btText::narrow_text(m);
    return out;
}

// The pick is made at the first call and kept with the enemy's AI, so later calls give the same
// form. An id of 0, or one without a table record, gives a result with an empty record, which
// apply_form takes as no mutation form.
mutation_form_t mutation_form(unit::unit_t& enemy) {
    ai_t& ai = enemy.ai();
    if (!ai.type_pick) ai.type_pick = std::make_unique<unit_type_pick_t>(enemy);
    mutation_form_t out;
    if (ai.type_pick->id == 0) return out;
    out.record = info::find_unitinf(ai.type_pick->id);
    if (!out.record) return out;
    out.name = btText::text_or(1, out.record.id(), 0);
    out.marker = kMutationMarker;
    return out;
}

// Turns the reports into suborders of a running action. The callbacks push straight into it, so
// the records stand in the order of the steps in on_conditions_changed.
void on_conditions_changed_default(act::action_t& action, unit::unit_t& unit, const std::vector<uint32_t>& before,
                                   const std::vector<uint32_t>& after, const std::set<uint32_t>& quiet_ids,
                                   bool alt_text, const CL_TIMING& timing) {
    condition_listeners_t l;
    // A message with timing 0 takes the caller's timing, and any other keeps its own. With a
    // caller timing of -1, a plain message becomes log kind 3, while one with timing 2 stays kind
    // 6.
    l.on_log = [&](const string_t& text, CL_TIMING at, bool) { push_timed_line(action, text, at == 0 ? timing : at); };
    l.on_figure = [&](int32_t figure, float resize, float shrink, bool resized, bool quiet, int32_t marker,
                      const act::footer_value_t& footer) {
        (void)action.push_show_hp(unit.type(), unit.id(), unit.hp(), unit.max_hp(), unit.in_pinch() ? 1 : 0, 0);
        // Follows the HP record, and both read the unit after apply_form has changed its info and
        // HP.
        auto modify = std::make_unique<act::modify_actor_s>();
        modify->unit_id = unit.id();
        const unit::rect_t area = unit.cell_area();
        modify->unit_values[0] = area.x0;
        modify->unit_values[1] = area.z0;
        modify->unit_values[2] = area.x1;
        modify->unit_values[3] = area.z1;
        modify->value = figure;
        modify->first = resize;
        modify->second = shrink;
        modify->flags[0] = resized;
        modify->flags[1] = quiet;
        modify->marker = marker;
        modify->footer = footer;
        // -4 is the timing that push_timed_line maps to log kind 0.
        modify->at_once = timing == -4;
        (void)action.push_suborder(std::move(modify));
        (void)action.push_change_aura_so(unit.id(), form_aura(unit, 5), resized ? 1 : 0);
        // The player also gets a satiety record with the current value and its cap.
        if (unit.is_player()) {
            auto tp = std::make_unique<act::show_tp_t>();
            tp->values[0] = static_cast<int32_t>(unit.id());
            tp->values[1] = player_satiety_raw();
            tp->values[2] = player_satiety_cap();
            tp->flag = true;
            (void)action.push_suborder(std::move(tp));
        }
    };
    l.on_hidden = [&](bool) {
        if (const auto held = keep_alive(unit)) push_shared_unit(held);
    };
    l.on_hug = [&](unit::unit_t& partner, bool released) {
        if (const auto held = keep_alive(partner)) push_shared_unit(held);
        if (!released) {
            // A hug that begins clears the action's pending warp and adds no further record.
            if (action.warp) action.warp->ready = false;
            return;
        }
        auto end = std::make_unique<act::end_hug_so>();
        end->unit_id = partner.id();
        end->x = partner.cell_area().x0;
        end->y = partner.cell_area().z0;
        end->dir = partner.dir();
        (void)action.push_suborder(std::move(end));
        // The partner may just have been moved, so the action's subjects and its user must take
        // over the new cell; otherwise they would still end at the old one.
        for (act::subject_t& subject : action.subjects)
            if (subject.unit_id == partner.id()) subject.new_area = partner.cell_area();
        if (action.user.unit_id == partner.id()) action.user.new_area = partner.cell_area();
    };
    l.on_aura = [&](bool on) { (void)action.push_change_aura_so(unit.id(), form_aura(unit, 2), on ? 1 : 0); };
    // Expiry never ends the unit on this route, so the form, hiding and level steps go on.
    l.on_expire = [] { return false; };
    l.on_level = [&](int32_t kind, const string_t& text) {
        // Read after change_level has run, so level and HP are the new ones.
        auto so = std::make_unique<act::show_levelup_t>();
        so->flags = unit.type();
        so->unit_id = unit.id();
        so->area = unit.cell_area();
        so->level = unit.level();
        so->hp = unit.effective_hp();
        so->max_hp = unit.max_hp();
        so->pinch = unit.in_pinch() ? 1 : 0;
        so->kind = kind;
        so->first = true;
        (void)action.push_suborder(std::move(so));
        if (!text.empty()) (void)action.push_show_log8_b(text);
    };
    on_conditions_changed(unit, before, after, quiet_ids, alt_text, l);
}

// Does the same as the action form, but appends orders to a list. The other unit is optional:
// either a null reference or a null pointer behind it makes orders that name this unit alone.
void on_conditions_changed_to_orders(act::order_list_t& orders, unit::unit_t& unit,
                                     const std::vector<uint32_t>& before, const std::vector<uint32_t>& after,
                                     const std::set<uint32_t>& quiet_ids, const unit::unit_t* const* other_ref) {
    const unit::unit_t* other = other_ref ? *other_ref : nullptr;
    condition_listeners_t l;
    l.on_log = [&](const string_t& text, CL_TIMING, bool flag) {
        // A flagged message about an enemy, with a party unit as the other, becomes a pair line
        // marked in_sub. It carries the command serial; the timing is not used on this route.
        if (flag && unit.enemy_byte() != 0 && other && other->side_byte() != 0) {
            auto order = std::make_shared<act::log_t>();
            act::set_pair_form(*order, unit.id(), other->id());
            order->in_sub = 1;
            order->serial = command_serial();
            order->text = text;
            orders.push_back(std::move(order));
            return;
        }
        orders.push_back(make_log_order(unit, other, text));
    };
    l.on_figure = [&](int32_t figure, float resize, float shrink, bool resized, bool quiet, int32_t marker,
                      const act::footer_value_t& footer) {
        // The gauge goes first, then the figure, the aura and, for the player, satiety; the list
        // keeps this order.
        auto hp = std::make_shared<act::change_hp_t>();
        pair_or_own(*hp, unit, other);
        hp->target = unit.id();
        hp->change = gauge_of(unit);
        const unit::rect_t area = unit.cell_area();
        hp->footer[0] = area.x0;
        hp->footer[1] = area.z0;
        hp->footer[2] = area.x1;
        hp->footer[3] = area.z1;
        hp->player = (unit.side_byte() & 0x01) != 0;
        hp->valet = (unit.side_byte() & 0x02) != 0;
        orders.push_back(std::move(hp));
        auto modify = std::make_shared<act::modify_actor_t>();
        pair_or_own(*modify, unit, other);
        modify->target = unit.id();
        // The same rectangle that went into the HP order, so both speak of one cell area.
        modify->where = area;
        modify->force = true;
        modify->look.figure = figure;
        modify->look.scale_a = resize;
        modify->look.scale_b = shrink;
        modify->look.resized = resized ? 1 : 0;
        modify->look.marker = marker;
        modify->skip_show = quiet;
        modify->footer = footer;
        orders.push_back(std::move(modify));
        auto aura = std::make_shared<act::change_aura_t>();
        pair_or_own(*aura, unit, other);
        aura->unit_id = unit.id();
        aura->aura = form_aura(unit, 5);
        aura->on = resized ? 1 : 0;
        orders.push_back(std::move(aura));
        if (unit.is_player()) {
            auto tp = std::make_shared<act::change_tp_t>();
            pair_or_own(*tp, unit, other);
            tp->target = unit.id();
            tp->value = player_satiety_raw();
            tp->maximum = player_satiety_cap();
            tp->flag = true;
            orders.push_back(std::move(tp));
        }
    };
    l.on_hidden = [&](bool) {
        if (unit.is_player()) {
            // The old and new cell are the same: the follow-up rules of a move run again for the
            // player without a move.
            const int32_t cell = unit_grid_cell(unit);
            on_unit_moved(orders, unit, cell, cell, 0, true);
        }
    };
    l.on_hug = [&](unit::unit_t& partner, bool released) {
        // An NPC partner has its markers updated at the start of a hug as well as at its end; the
        // order below is for the end alone.
        if (dynamic_cast<unit::npc_unit_t*>(&partner)) update_markers_c(orders, partner, unit_grid_cell(partner), 1);
        if (!released) return;
        auto end = std::make_shared<act::end_hug_t>();
        pair_or_own(*end, unit, other);
        end->target = partner.id();
        end->x = partner.cell_area().x0;
        end->y = partner.cell_area().z0;
        end->dir = partner.dir();
        orders.push_back(std::move(end));
    };
    l.on_aura = [&](bool on) {
        auto aura = std::make_shared<act::change_aura_t>();
        pair_or_own(*aura, unit, other);
        aura->unit_id = unit.id();
        aura->aura = form_aura(unit, 2);
        aura->on = on ? 1 : 0;
        orders.push_back(std::move(aura));
    };
    // True tells on_conditions_changed that the unit is defeated. Valets and enemies have
    // departure rules of their own, which add their orders to the same list; other units, or one
    // without a system, stay.
    l.on_expire = [&]() -> bool {
        system_t* system = unit.system();
        if (!system) return false;
        if (dynamic_cast<unit::valet_unit_t*>(&unit)) return valet_departs(orders, unit, *system);
        if (dynamic_cast<unit::enemy_unit_t*>(&unit)) return enemy_departs(orders, unit, *system);
        return false;
    };
    l.on_level = [&](int32_t kind, const string_t& text) {
        level_change_t change;
        change.level = unit.level();
        change.hp = unit.effective_hp();
        change.max_hp = unit.max_hp();
        change.pinch = unit.in_pinch();
        change.kind = kind;
        orders.push_back(make_change_lv(unit, other, change));
        orders.push_back(make_log_order(unit, other, text));
    };
    // The alternative text is fixed to false, so the end of 0x24000007 reads text 154 here, not
    // 155.
    on_conditions_changed(unit, before, after, quiet_ids, false, l);
}

void on_conditions_changed_flagged(act::action_t& action, actor_state_t& state, const std::vector<uint32_t>& before,
                                   const std::vector<uint32_t>& after, const std::set<uint32_t>& quiet_ids,
                                   const CL_TIMING& timing) {
    // Set before the test for a unit, so a state without one is marked as well.
    state.conditions_changed = 1;
    if (state.raw) on_conditions_changed_default(action, *state.raw, before, after, quiet_ids, false, timing);
}

void conditions_changed_handler(const conditions_change_t& change) {
    if (!change.unit) return;
    // Sorted copies are made because the lists in the change record may be in any order, while the
    // comparison needs them ascending.
    std::vector<uint32_t> before = change.before, after = change.current;
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    // The changed ids are passed as the quiet ones, so they end without a message from this call.
    const std::set<uint32_t> quiet(change.changed.begin(), change.changed.end());
    if (change.act) {
        on_conditions_changed_default(*change.act, *change.unit, before, after, quiet, change.flag, change.argument);
        return;
    }
    // Without an action the orders are thrown away, but the call is still needed: the new form,
    // HP, level and hug state are written to the unit while they are built.
    act::order_list_t dropped;
    on_conditions_changed_to_orders(dropped, *change.unit, before, after, quiet, nullptr);
}

}  // namespace dunvel::battle::logic

namespace dunvel::battle {

// The placement chain plays the orders when it reaches them.
std::shared_ptr<void> placed_conditions_changed(unit::unit_t& unit, const std::vector<uint32_t>& before,
                                                const std::vector<uint32_t>& after) {
    // The list leaves as a pointer to void, so the receiver has to cast it back to an order list.
    // Null means there is nothing to play, though the unit itself may have changed. Both id lists
    // must already be sorted.
    auto orders = std::make_shared<act::order_list_t>();
    logic::on_conditions_changed_to_orders(*orders, unit, before, after, {}, nullptr);
    if (orders->empty()) return nullptr;
    return orders;
}

}  // namespace dunvel::battle
