/*
 * Judges by chance whether a skill is to be used, fills and shows a skill's message, and counts
 * living units. fitness_usage_rate gathers the actor's health and surroundings and passes them to
 * usage_rate_verdict with a copied generator. Messages draw on one queue of tags shared by the
 * whole process: register_item_tag adds to it through add_pending_tag, and the message hook takes
 * out the tags that fit its actor and its item or skill, dropping expired ones on the way.
 */
#include "battle/rules/usage_rules.h"

#include "battle/system/system_floor.h"
#include "battle/system/system_turn.h"
#include "battle/floor/unit_controllers.h"
#include "battle/system/system_units.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/unit.h"
#include "battle/floor/rule_record.h"
#include "battle/rules/action_callbacks.h"
#include "battle/rules/trap_layers.h"
#include "data/bt_message.h"
#include "data/bt_param.h"
#include "data/item.h"
#include "engine/system.h"
#include "klib/kdl_node.h"

#include <algorithm>
#include <cmath>

namespace dunvel::battle::logic {

namespace {

constexpr double kTagLifetime = 30.0;

// A key's entry for a count; NaN when the key is absent.
double entry(const kdl::node_t& table, const char* key, uint32_t count) {
    // NaN fails the verdict's tests for a positive value, so an absent key skips its draw just as
    // a zero does.
    return btParam::value(table, key, std::nan(""), [count] { return count; });
}

template <int N> void push_line(act::action_t& act, string_t&& text) {
    if (text.empty()) return;
    auto line = std::make_unique<act::show_log_t<N>>();
    line->text = std::move(text);
    line->serial = command_serial();
    (void)act.push_suborder(std::move(line));
}

// Style 0 is the plain log line; 1 to 8 the timed forms; others style 5.
void push_styled(act::action_t& act, int32_t style, string_t&& text) {
    switch (style) {
    case 0: (void)act.add_suborder(std::move(text)); break;
    case 1: push_line<1>(act, std::move(text)); break;
    case 2: push_line<2>(act, std::move(text)); break;
    case 3: push_line<3>(act, std::move(text)); break;
    case 4: push_line<4>(act, std::move(text)); break;
    case 6: push_line<6>(act, std::move(text)); break;
    case 7: push_line<7>(act, std::move(text)); break;
    case 8: push_line<8>(act, std::move(text)); break;
    default: push_line<5>(act, std::move(text)); break;
    }
}

}  // namespace

// ---- Usage rate --------------------------------------------------------------------------

int32_t usage_rate_verdict(const kdl::node_t& table, const usage_inputs_t& in, rng64_t& generator) {
    // The tests run in a fixed order and the first to decide wins. A friendly-unit entry of 0.5 at
    // distance factor 0.5 answers 0 with chance 0.25. The trap test is the reverse: its draw must
    // succeed to go on, and a failure answers 0. With trap 0.8, ignited-trap 0.5 and factor 0.5, 0
    // comes up with 0.6 + 0.4 * 0.25 = 0.7.
    const double life = btParam::number(table, "life", 0.0);
    if (life > 0.0 && in.hp_ratio >= life) return 1;
    const double d = entry(table, "distance", in.distance);
    // Without a distance entry the other chances stand unscaled.
    const double distance = std::isnan(d) ? 1.0 : d;
    const double f = entry(table, "friendly-unit", in.allies);
    if (f > 0.0 && chance64(generator, f * distance)) return 0;
    const double t = entry(table, "trap", in.traps);
    if (t > 0.0 && !chance64(generator, t * distance)) return 0;
    const double i = entry(table, "ignited-trap", in.ignited);
    if (!(i > 0.0)) return 1;
    return chance64(generator, i * distance) ? 0 : 1;
}

int32_t fitness_usage_rate(const unit::unit_t& actor, const unit::unit_t&, const info::skillinf_t& record,
                           int32_t extra) {
    if (extra == 1) return 0;
    if (extra != 0) return 1;
    if (!record) return 0;
    // An id of 0 in the record means the skill's own parameters.
    int32_t id = rec_i32(record, 32);
    if (id == 0) id = record.id();
    const kdl::node_t* table = ::kdl::map_find(btParam::find(id & ~0x00800000), string_t("usage-rate"));
    if (!table || !table->is_map()) return 0;

    auto& npc = const_cast<unit::unit_t&>(actor);
    ai_t& ai = npc.ai();
    // The stored stream moves one step however many draws the verdict makes, so asking for a
    // verdict changes the actor's AI state even though the actor is passed as const.
    rng64_t generator = ai.rng;
    (void)ai.rng.next();

    usage_inputs_t in;
    const double max_hp = npc.max_hp();
    // Health above the maximum counts as full, and the divisor of at least 1 avoids dividing by a
    // zero maximum.
    in.hp_ratio = std::min(npc.hp(), max_hp) / std::max(max_hp, 1.0);
    if (system_t* system = npc.system()) {
        in.distance = usage_distance{party_of(*system), npc}();
        in.allies = usage_friendly_units{units_of(*system), npc}();
        in.traps = usage_traps{lowers_of(*system)}();
        in.ignited = usage_ignited_traps{lowers_of(*system)}();
    }
    return usage_rate_verdict(*table, in, generator);
}

// ---- Pending log tags ----------------------------------------------------------------------

std::deque<pending_tag_t>& pending_tags() {
    static std::deque<pending_tag_t> tags;
    return tags;
}

// Keeps the queue sorted by stamp, which the binary search relies on; equal stamps stay in order
// of arrival.
void add_pending_tag(pending_tag_t tag) {
    auto& tags = pending_tags();
    const auto at = std::upper_bound(tags.begin(), tags.end(), tag.stamp,
                                     [](double stamp, const pending_tag_t& t) { return stamp < t.stamp; });
    tags.insert(at, std::move(tag));
}

void register_item_tag(int32_t owner, int32_t subject, const data::item_t* item) {
    if (!item || !item->info) return;
    pending_tag_t tag;
    tag.stamp = GetElapsedSeconds();
    tag.owner = owner;
    tag.subject = subject;
    tag.tag = btText::kTagItem;
    tag.colour = btText::kColourItem;
    tag.text = item->long_name({});
    add_pending_tag(std::move(tag));
}

// ---- Message -------------------------------------------------------------------------------

bool message_t::before_compute(exec_locals_t&) {
    const int32_t text = rec_i32(record, 32);
    if (text == 0 || !act) return true;
    btText::message_t m;
    btText::begin_message(m, text, 0);
    const unit::unit_t* unit = actor ? actor->raw : nullptr;
    const int32_t item_id = use ? use->item_id : 0;
    const int32_t skill_id = record.id();
    const double now = GetElapsedSeconds();
    auto& tags = pending_tags();
    // A fitting tag is used even when older than the lifetime, because the match is tested first,
    // and it serves one message only. Other tags expire here whoever owns them. Erasing hands back
    // the next position, so only a kept tag advances the iterator.
    for (auto it = tags.begin(); it != tags.end();) {
        const bool owner = unit && (it->owner == unit->info_id() || it->owner == static_cast<int32_t>(unit->id()));
        // The zero check stops a use without an item from matching tags whose subject is 0.
        const bool subject = (item_id != 0 && it->subject == item_id) || it->subject == skill_id;
        if (owner && subject) {
            btText::fill_tag_colored(m, it->tag, it->text, it->colour);
            it = tags.erase(it);
        } else if (now - it->stamp > kTagLifetime) {
            it = tags.erase(it);
        } else {
            ++it;
        }
    }
    if (unit) unit::tagged_unit_name(m, *unit);
    push_styled(*act, rec_i32(record, 40), btText::narrow_text(m));
    return true;
}

// ---- Living units --------------------------------------------------------------------------

int32_t count_living_allies(const unit::unit_t& unit, const unit_map_t& units) {
    // A set side byte outranks the enemy byte, and a unit with neither gets 0. The unit itself is
    // counted if it is in the map and alive; health below 1, such as 0.5, counts as dead.
    const bool party = unit.side_byte() != 0;
    const bool enemy = !party && unit.enemy_byte() != 0;
    if (!party && !enemy) return 0;
    int32_t n = 0;
    for (const auto& [id, other] : units) {
        if (!other || other->hp() < 1.0) continue;
        if (party ? other->side_byte() != 0 : (other->side_byte() == 0 && other->enemy_byte() != 0)) ++n;
    }
    return n;
}

// Looks at bit 1 of the enemy byte alone: 2 and 3 qualify, 1 does not.
bool has_living_flagged_enemy(unit_map_t& units) {
    for (const auto& [id, unit] : units)
        if (unit && (unit->enemy_byte() & 0x02) != 0 && unit->hp() >= 1.0) return true;
    return false;
}

}  // namespace dunvel::battle::logic
