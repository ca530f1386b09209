/*
 * Decides whether a condition lands on a unit and for how long, then records it and reports the
 * change. A skill's record reaches condition_t through is_hit and apply, which share hit_memo so
 * that both act on one verdict per unit. apply hands accepted rows to add_condition_list, which
 * works out duration, modifier and log line before add_condition calls put_condition to store the
 * condition. What changed then goes through report_condition_change to the handler slot. Random
 * draws come from separate generators in the dungeon body, or from one shared fallback when there
 * is no body.
 */
#include "battle/rules/condition_rules.h"

#include "battle/rules/action_callbacks.h"
#include "battle/system/system_floor.h"
#include "battle/events/condition_listeners.h"
#include "data/bt_config.h"
#include "data/bt_message.h"
#include "data/bt_text.h"
#include "battle/floor/npc_unit.h"
#include "battle/floor/party_setup.h"
#include "battle/rules/rule_helpers.h"
#include "battle/floor/rule_record.h"
#include "battle/floor/unit.h"
#include "battle/floor/unit_controllers.h"
#include "battle/floor/unit_hug.h"
#include "data/dungeon_body.h"
#include "data/item_list.h"
#include "data/passives.h"
#include "data/run_records.h"
#include "data/random_helpers.h"
#include "data/unit_params.h"
#include "engine/hook_slot.h"

#include <algorithm>
#include <cmath>

namespace dunvel::battle::logic {

namespace {

constexpr uint32_t kHug = 0x24000007;
constexpr uint32_t kConfusion = 0x24000006;
constexpr uint32_t kSleepDoubled = 0x24000008;
constexpr uint32_t kCharm = 0x24000009;
// Handled apart from the other conditions: it needs a backing item, and add_condition takes a
// level off that item and returns before put_condition is reached.
constexpr uint32_t kItemBacked = 0x24000014;
constexpr uint32_t kHugCounter = 0x24000012;
// Wildcard in a passive row's target id; visit_rate_factors lets such a row apply to whatever
// condition is asked about.
constexpr uint32_t kAnyTarget = 0x80000000u;

info::passive kind(uint32_t n) { return info::passive{n}; }

uint32_t cond_id(const info::conditioninf_t& c) { return static_cast<uint32_t>(c.id()); }

// The dungeon record's body with its saved copy made stale, since every use
// here draws from or writes into it; null while no body can be made.
data::dungeon_body_t* dungeon_for_change() {
    data::dungeon_data_t& record = data::dungeon_data();
    data::dungeon_body_t* body = record.parsed();
    if (body) record.blob_valid = 0;
    return body;
}

// One static generator stands in for all the separate streams while no dungeon body exists, so in
// that state chance, duration and direction draws advance the same sequence.
Xorshift::xorshift_t<32>& fallback_generator() {
    static Xorshift::xorshift_t<32> g;
    return g;
}

// A chance roll about the target: enemies and the others draw from their own generator.
bool chance_roll(const unit::unit_t& target, double p) {
    data::dungeon_body_t* body = dungeon_for_change();
    if (!body) return data::roll_chance(fallback_generator(), p);
    return data::roll_chance_pick(body->chance, p, target.enemy_byte() != 0);
}
// Durations, directions and passive 137 each have their own generator in the body, so an extra
// draw in one of them does not shift the results of the others.
Xorshift::xorshift_t<32>& duration_generator() {
    data::dungeon_body_t* body = dungeon_for_change();
    return body ? body->duration_shuffle : fallback_generator();
}
Xorshift::xorshift_t<32>& direction_generator() {
    data::dungeon_body_t* body = dungeon_for_change();
    return body ? body->direction : fallback_generator();
}
Xorshift::xorshift_t<32>& passive137_generator() {
    data::dungeon_body_t* body = dungeon_for_change();
    return body ? body->passive137 : fallback_generator();
}

// A uniform integer below n from the 31-bit outputs: values are drawn until
// one falls in a whole number of n-sized runs.
uint32_t below31(Xorshift::xorshift_t<32>& g, uint32_t n) {
    // A range of one value needs no draw, and returning here also keeps zero out of the divisions
    // below.
    if (n <= 1) return 0;
    constexpr uint32_t top = 2147483647u;
    for (;;) {
        const uint32_t v = g.next();
        // For n = 7, top / n is 306783378, so draws of 2147483646 and above are thrown away
        // because they would favour the low remainders. When top % n is n - 1, as for n = 8, the
        // runs fit exactly and the first draw is taken.
        if (v / n < top / n || top % n == n - 1) return v % n;
    }
}
// Both ends can come up and may be given in either order: 2 and 5 give a span of 4 and a result of
// 2 + 0 to 3. The unsigned arithmetic keeps the subtraction from overflowing for ends of opposite
// sign, and a span that wraps to 0 means the full 32-bit range.
int32_t between31(Xorshift::xorshift_t<32>& g, int32_t a, int32_t b) {
    if (b < a) std::swap(a, b);
    const uint32_t span = static_cast<uint32_t>(b) - static_cast<uint32_t>(a) + 1u;
    return static_cast<int32_t>(static_cast<uint32_t>(a) + below31(g, span == 0 ? 0xFFFFFFFFu : span));
}

// a + b, an unlimited duration staying unlimited and others held in 32 bits.
int32_t add_turns(int32_t a, int64_t b) {
    if (a == kUnlimitedTurns) return a;
    // Added in 64 bits so that a large bonus, or a duration doubled by passing it as both
    // arguments, cannot overflow before the limits are applied.
    const int64_t sum = int64_t{a} + b;
    return sum >= kUnlimitedTurns ? kUnlimitedTurns : sum < INT32_MIN ? INT32_MIN : static_cast<int32_t>(sum);
}

// Side index for a condition: with flag 0x02 of byte 51, index 1 counts as 2
// on a floor of type 3.
int32_t condition_side(const unit::unit_t& unit, const info::conditioninf_t& condition) {
    int32_t side = side_index(unit);
    if (side == 1 && (rec_u8(condition, 51) & 0x02)) {
        const system_t* system = unit.system();
        if (system && floor_record_of(*system) && floor_record_of(*system)->floor_type == 3) side = 2;
    }
    return side;
}

// The real of a passive row that holds a side's rate: x1, x2, or x3 for any other side.
int32_t side_rate_slot(int32_t side) { return side == 0 ? 1 : side == 1 ? 2 : 3; }

// The source picks the test: flag 0x01 is looked at before 0x02, and a source with neither matches
// targets whose enemy byte is set. condition_duration uses the answer to choose between two turn
// adjustments.
bool same_kind(const unit::unit_t& target, const unit::unit_t& source) {
    if (source.side_byte() & 0x01) return (target.side_byte() & 0x01) != 0;
    if (source.side_byte() & 0x02) return (target.side_byte() & 0x02) != 0;
    return target.enemy_byte() != 0;
}

int32_t side_class(const unit::unit_t& unit) {
    if (unit.side_byte() & 0x01) return 0;
    if (unit.side_byte() & 0x02) return 1;
    return 2;
}

bool holds(const std::vector<uint32_t>& ids, uint32_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// Gives null when no shared pointer owns the unit, so the caller has to test the result before
// using it.
std::shared_ptr<unit::unit_t> shared_of(unit::unit_t& unit) {
    return std::static_pointer_cast<unit::unit_t>(unit.weak_from_this().lock());
}

// The first stack of type 7 held by the unit's kind.
data::item_t* item_backing(const unit::unit_t& unit, bool for_change) {
    const int32_t owner = unit.info_id();
    const int32_t floor = -btConfig::get_int(10, 99);
    data::item_list_t& list = for_change ? data::items_mut() : data::items().value;
    for (data::item_t& item : list.records) {
        if (!item.info || item.type() != 7) continue;
        // Items that are not equipment count as owner 0, so they can back only a unit whose info
        // id is 0.
        const int32_t item_owner = item.is_equipment() ? item.count_or_owner : 0;
        if (item_owner != owner) continue;
        // The level may sink below zero but must stay above the floor. With a setting of 99, an
        // item at level -98 still serves and one at -99 is passed over, which bounds how often
        // add_condition can take a level from it.
        if (item.level_int() > floor) return &item;
    }
    return nullptr;
}

// The passive-100 adjustment entries of the actor for a condition.
template <class Fn> void visit_rate_factors(const unit::unit_t& actor, uint32_t condition, Fn fn) {
    if (!actor.has_passive(kind(100))) return;
    actor.visit_passives(kind(100), [&](const info::passiveinf_t& row) {
        const uint32_t target = static_cast<uint32_t>(row.target_id());
        const float f = row.param_a();
        // A factor of zero is skipped because try_add_condition divides by it. Returning false
        // keeps the visit going, so several matching rows all take part.
        if ((target == kAnyTarget || target == condition) && f != 0.0f) fn(static_cast<double>(f));
        return false;
    });
}

// Message ids and tags of the condition lines.
struct text_row_t {
    uint32_t id;
    // First of two consecutive messages: base is used when the unit already held the condition,
    // base + 1 when it has just arrived.
    int32_t base;
    // Zero means the condition has no tag; log_unit_text then leaves the line untagged.
    int32_t tag;
};
constexpr text_row_t kTextRows[] = {
    {0x24000001, 22, 18},  {0x24000002, 25, 19},  {0x24000003, 28, 20}, {0x24000004, 31, 21},
    {0x24000005, 34, 0},   {0x24000006, 37, 23},  {0x24000007, 152, 0}, {0x24000008, 40, 25},
    {0x24000009, 43, 0},   {0x2400000a, 48, 0},   {0x2400000b, 57, 0},  {0x2400000c, 51, 0},
    {0x2400000d, 59, 0},   {0x2400000e, 54, 0},   {0x2400000f, 61, 0},  {0x24000010, 63, 0},
    {0x24000011, 74, 0},   {0x24000015, 45, 0},   {0x24000017, 57, 0},  {0x24000018, 61, 0},
    {0x2400001a, 169, 0},  {0x2400001b, 66, 0},   {0x2400001f, 187, 0}, {0x24000021, 190, 0},
    {0x24000022, 77, 0},   {0x24000023, 225, 0},  {0x24000032, 265, 0}, {0x24000035, 269, 0},
    {0x24000036, 272, 0},
};

// The condition listeners answer every change the rules report.
dunvel::hook_slot<conditions_changed_fn> g_changed_handler{"battle/rules/condition_rules.conditions_changed_handler",
                                                           &conditions_changed_handler};

}  // namespace

// Adds up param_a over the rows whose demands the unit meets. A row's target id must be held and
// its second value must not be, with 0 meaning no demand, so a row can switch on or off as
// conditions come and go. With no matching row the result is 0.
double passive_value(const unit::unit_t& unit, int32_t passive_kind) {
    double sum = 0.0;
    unit.visit_passives(kind(static_cast<uint32_t>(passive_kind)), [&](const info::passiveinf_t& row) {
        const uint32_t required = static_cast<uint32_t>(row.target_id());
        const uint32_t excluded = static_cast<uint32_t>(row.second_value());
        if (excluded != 0 && unit.kind_has_id(excluded)) return false;
        if (required != 0 && !unit.kind_has_id(required)) return false;
        sum += row.param_a();
        return false;
    });
    return sum;
}

bool can_receive_condition(const action_t& action, const actor_state_t& target, const info::conditioninf_t& condition) {
    const unit::unit_t* unit = target.raw;
    if (!condition || !unit || unit->hp() < 1.0) return false;
    // Settled before the flag checks below, so the object flag, the condition's own flag bytes and
    // passive 0x26 have no say in this case.
    if (cond_id(condition) == kItemBacked)
        return (unit->side_byte() & 0x01) && item_backing(*unit, false) != nullptr;
    if (unit::has_object_flag(unit->info())) return false;
    if ((rec_u8(condition, 50) & 0x04) && (unit->side_byte() & 0x02)) return false;
    if ((rec_u8(condition, 52) & 0x02) && unit->has_passive(kind(0x26))) return false;
    // A hug needs both sides free: it is refused if either the target or the acting unit is
    // already in one.
    if (cond_id(condition) == kHug) {
        if (unit::in_hug(*unit)) return false;
        if (action.actor && action.actor->raw && unit::in_hug(*action.actor->raw)) return false;
    }
    return true;
}

// Settles whether the condition lands, in a fixed order: outright refusal by the target's
// passives, the roll for a condition already held, the action's own verdict, then the resistance
// roll. A forced call skips the target's defences and is refused only by a negative verdict. Rolls
// advance the generators, so moving a step changes later results as well as this one.
bool base_add_condition_t::try_add_condition(actor_state_t& target, const info::conditioninf_t& condition,
                                             bool forced) {
    if (forced) return rate_verdict(target, condition) >= 0;
    unit::unit_t& unit = *target.raw;
    const uint32_t id = cond_id(condition);
    double resistance = 0.0;
    // Bit 7 of byte 50 lets the rows that name any condition count; a rate
    // of 1 or more refuses the condition outright.
    if (unit.visit_passives(kind(3), probability_gate{static_cast<int32_t>(id), rec_u8(condition, 50),
                                                      side_rate_slot(target.side), resistance}))
        return false;

    // Applies to units with side flag 0x01 that already hold this condition: a configured chance
    // lets them shrug off a repeat, provided the condition's flag bytes allow it.
    if ((unit.side_byte() & 0x01) && id != kItemBacked && unit.kind_has_id(id) &&
        ((rec_u8(condition, 51) & 0x01) || (rec_u8(condition, 50) & 0x88)) &&
        chance_roll(unit, btConfig::get_double(40, 0.0)))
        return false;

    // A positive verdict lands without the resistance roll, a negative one fails, and zero leaves
    // the matter to resistance. Coming after the two refusals above, even a positive verdict
    // cannot undo them.
    if (const int32_t verdict = rate_verdict(target, condition); verdict != 0) return verdict > 0;

    if (resistance > 0.0 && actor && actor->raw) {
        const double r0 = resistance;
        // A single factor f divides the resistance: 0.6 with f = 2 becomes 0.3. Several factors
        // each take their share from the starting value r0, so two factors of 2 bring 0.6 down to
        // 0, not to 0.15.
        visit_rate_factors(*actor->raw, id, [&](double f) { resistance -= (f - 1.0) * r0 / f; });
    }
    return !chance_roll(unit, resistance);
}

// Rolls at most once per unit and memo, so asking again gives the same answer. The basic check
// runs on each call and its refusal is not stored, since hit points or a hug may change in
// between. The key is the unit id alone: two conditions asked about one unit with the same memo
// share the first verdict.
bool cached_condition_verdict(base_add_condition_t& action, std::map<uint32_t, int32_t>& memo, actor_state_t& target,
                              const info::conditioninf_t& condition, bool forced) {
    if (!can_receive_condition(action, target, condition)) return false;
    const uint32_t key = target.raw->id();
    if (const auto it = memo.find(key); it != memo.end()) return it->second != 0;
    const bool verdict = action.try_add_condition(target, condition, forced);
    memo[key] = verdict ? 1 : 0;
    return verdict;
}

// Returns 0 for no block, 1 for a block by passive 101 and 2 for one by passive 137. The answer is
// kept in the action's memo under the unit id, so the random block is rolled once per target and
// is_hit and apply agree on it.
int32_t blocks_added_effects(action_t& action, const actor_state_t& target) {
    if (!target.raw) return 0;
    const uint32_t key = target.raw->id();
    if (const auto it = action.memo.find(key); it != action.memo.end()) return it->second;
    int32_t verdict = 0;
    // Blocking is considered only when the record's flag 0x20 in byte 84 is set. Even then a
    // unit's action on itself, a reaction, an action with common set, or a skill flagged in byte
    // 83 goes through.
    const bool exempt = (rec_u8(action.record, 84) & 0x20) == 0 ||
                        (action.use && (rec_u8(action.use->skill, 83) & 0x01)) ||
                        (action.actor && action.actor->raw == target.raw) || static_cast<bool>(action.common) ||
                        (action.use && action.use->reaction);
    if (!exempt) {
        const unit::unit_t& unit = *target.raw;
        if (unit.has_passive(kind(101))) {
            verdict = 1;
        } else if (unit.has_passive(kind(137))) {
            bool attack = false;
            // Passive 137 answers only to an attack, so one row of kind 2 with the right flags in
            // the skill's range is enough.
            for (const info::skillinf_t row : info::skillinf_equal_range(action.record.id()))
                if (row.action_kind() == 2 && (rec_u8(row, 32) & 0x01) && !(rec_u8(row, 33) & 0x02)) attack = true;
            if (attack) {
                const double v = passive_value(unit, 137);
                // A value of 1 or more blocks and one of 0 or less does not, both without a draw.
                // A value of 0.25 blocks when the draw falls below 0.25.
                if (v >= 1.0 || (v > 0.0 && v > uniform_canonical(passive137_generator()))) verdict = 2;
            }
        }
    }
    action.memo[key] = verdict;
    return verdict;
}

// Turns a requested duration into the final one; the order of steps matters. For example, 3 turns
// with modifier 2 make 5, a table adjustment of 1 makes 6, kSleepDoubled makes 12 on a target
// without flag 0x01, and a target with flag 0x02 whose AI shortens conditions ends at 11. An
// unlimited duration passes through unchanged.
int32_t condition_duration(const unit::unit_t& target, const unit::unit_t& source,
                           const info::conditioninf_t& condition, int32_t strength, int32_t duration,
                           int32_t modifier) {
    if (duration == kTableDuration) {
        const int32_t side = condition_side(target, condition);
        // Each side has a pair of 16-bit bounds, with a second set 12 bytes on for nonzero
        // strength. Side 2 with strength 1 reads at 24 + 12 + 8 = 44 for the low bound and 46 for
        // the high one.
        const size_t at = 24 + (strength != 0 ? 12 : 0) + 4 * static_cast<size_t>(side);
        const int32_t lo = rec_i16(condition, at), hi = rec_i16(condition, at + 2);
        // 32767 in either bound marks an unlimited duration. Equal bounds are taken as they are,
        // without using up a draw.
        if (lo > 0x7FFE || hi > 0x7FFE)
            duration = kUnlimitedTurns;
        else if (lo != hi)
            duration = between31(duration_generator(), lo, hi);
        else
            duration = lo;
    }
    // Flag 0x20 in byte 50 shields the duration from the modifier, the same-kind adjustment and
    // the doubling, but not from the AI shortening further down.
    if (!(rec_u8(condition, 50) & 0x20)) {
        if (duration > 0) {
            // The modifier alone cannot bring a positive duration below one turn: 3 with -5 gives
            // 1. The signed table byte is added after this limit and may still lower the result.
            if (modifier != 0) duration = std::max(add_turns(duration, modifier), 1);
            duration = add_turns(duration, same_kind(target, source) ? rec_i8(condition, 48) : rec_i8(condition, 49));
        }
        if (cond_id(condition) == kSleepDoubled && !(target.side_byte() & 0x01)) duration = add_turns(duration, duration);
    }
    if ((target.side_byte() & 0x02) && duration > 0 && duration != kUnlimitedTurns) {
        const auto& ai = target.ai_controller();
        if (ai && ai->shortened_conditions) --duration;
    }
    return duration;
}

// Stores the condition without asking whether it may land, so callers must have decided that
// first. It also clears the conditions this one displaces, and hands back the earlier ids so that
// callers can tell an arrival from a renewal.
put_result_t put_condition(unit::unit_t& target, unit::unit_t& source, const info::conditioninf_t& condition,
                           int32_t strength, int32_t duration, int32_t modifier) {
    put_result_t result;
    if (!condition) return result;
    const uint32_t id = cond_id(condition);
    duration = condition_duration(target, source, condition, strength, duration, modifier);
    const unit::condition_ids_t recorded = target.table_passive_query(id, static_cast<double>(duration));
    result.added = recorded.changed;
    // The earlier ids come from the query itself when it changed something, because folding
    // afterwards would already show the new state. If nothing changed, the present set is also the
    // earlier one.
    result.ids_before = recorded.changed ? recorded.earlier_ids : target.fold_kind_passives();
    if (result.added) {
        if ((target.side_byte() & 0x01) && (id == 0x24000001 || id == kHug)) {
            if (data::dungeon_body_t* body = dungeon_for_change()) {
                // For units with side flag 0x01 the dungeon body keeps who caused these two
                // conditions; a later source overwrites the one before.
                data::condition_source_t& slot = id == kHug ? body->hug_source : body->poison_source;
                slot.id = source.info_id();
                slot.type = source.type();
            }
        }
        // The row names up to three other conditions that this one replaces, at offsets 4, 8 and
        // 12, with 0 for an empty place.
        for (const size_t at : {size_t{4}, size_t{8}, size_t{12}})
            if (const uint32_t other = rec_u32(condition, at); other != 0) (void)target.erase_condition(other);
        if ((rec_u8(condition, 50) & 0x10) && target.has_passive(kind(0x26))) {
            if (data::condition_table_t* table = target.condition_passives_mut()) (void)data::purge_passives(*table);
        }
        if (rec_u8(condition, 51) & 0x04) (void)target.erase_condition(0x24000019);
    }
    // Read after the erasures above, so it reflects what the unit finally holds and not merely
    // what was recorded.
    const bool now = target.kind_has_id(id);
    const bool before = holds(result.ids_before, id);
    // Pushed when confusion arrives and also when it goes, but not when it is merely renewed.
    if (id == kConfusion && now != before)
        if (auto shared = shared_of(target)) push_shared_unit(shared);
    if (id == kHug && now && !before) result.hug_dir = unit::make_hug_facing(source, target).second;
    return result;
}

// Carries out a condition already accepted: it stores it, updates the target's tallies and AI,
// writes the log and turns the pair for a hug. The target must have a unit. The act may be null,
// in which case the state still changes but nothing is logged or reported.
add_result_t add_condition(action_t& action, act::subject_t& subject, actor_state_t& target,
                           const info::conditioninf_t& condition, int32_t strength, int32_t duration, int32_t modifier,
                           bool report, const string_t& first_line, const string_t& second_line) {
    add_result_t result;
    unit::unit_t& unit = *target.raw;
    const uint32_t id = cond_id(condition);
    if (id == kItemBacked) {
        if (!(unit.side_byte() & 0x01)) return result;
        if (data::item_t* item = item_backing(unit, true)) {
            item->set_level_int(item->level_int() - 1);
            btText::message_t m;
            btText::begin_message(m, 80, 0);
            data::item_display_name(m, *item);
            if (action.act) action.act->push_show_log4(btText::narrow_text(m));
            // The item's level has just changed, so values cached on the unit can no longer be
            // relied on.
            unit.invalidate_caches();
        }
        result.added = 1;
        return result;
    }

    // With no actor the unit counts as its own source, which also makes it the same kind as itself
    // for the duration.
    unit::unit_t* source = action.actor ? action.actor->raw : &unit;
    const put_result_t put = put_condition(unit, *source, condition, strength, duration, modifier);
    result.added = put.added ? 1 : 0;
    // A condition already held and only renewed does not count as arrived, so the AI changes below
    // happen once per arrival.
    const bool arrived = put.added && !holds(put.ids_before, id);
    if (put.added) {
        if (id == kHug && action.actor) action.actor->hug_made = 1;
        if (rec_u8(condition, 51) & 0x10) {
            // Keeps the lowest id among the flagged conditions, 0 meaning none so far. Adding
            // 0x24000006 and then 0x24000003 leaves 0x24000003 with a count of 2.
            if (target.bad_condition_min == 0 || id < target.bad_condition_min) target.bad_condition_min = id;
            ++target.bad_condition_count;
        }
        if (rec_u8(condition, 52) & 0x02) target.bad_condition = 1;
    }
    if (dynamic_cast<unit::npc_unit_t*>(&unit) && arrived) {
        logic::ai_t& ai = unit.ai();
        if (id == kSleepDoubled) ai.current_plan.reset();
        // The AI's charmed flag is set only when source and target fall in the same side class.
        if (id == kCharm && side_class(unit) == side_class(*source)) ai.charmed = true;
    }
    // The first line is logged even if the condition was not added; the second needs it to have
    // been.
    if (action.act) {
        (void)action.act->push_show_log4(first_line);
        if (put.added) (void)action.act->push_show_log4(second_line);
    }
    if (put.hug_dir >= 0 && action.act) {
        act::action_t& act = *action.act;
        // The old facing is kept so that the user is marked changed only on a real turn. The new
        // one must be set before the partner is carried and before dir_after is read.
        const int32_t old_dir = source->dir();
        source->set_dir(put.hug_dir);
        const bool has_subject = std::any_of(act.subjects.begin(), act.subjects.end(),
                                             [&](const act::subject_t& s) { return s.unit_id == unit.id(); });
        // If the receiver is a subject of this act, its partner is carried along and the subject's
        // area is updated through the callback. Otherwise only the user's area is refreshed.
        if (has_subject) {
            const area_fn to_subject = [&act](unit::unit_t& moved, const unit::rect_t& old_area) {
                update_subject_area(act, moved, old_area);
            };
            carry_hug_partner(unit, area_callback{to_subject});
        } else {
            act.user.area_after = source->cell_area();
        }
        act.user.dir_after = source->dir();
        if (source->dir() != old_dir) act.user.changed = 1;
        auto hug = std::make_unique<act::begin_hug_so>();
        hug->carried_id = source->id();
        hug->receiver_id = unit.id();
        act.add_suborder(std::move(hug));
    }
    if (action.act) report_condition_change(*action.act, subject, target, condition, put.ids_before, report);
    if (put.added) target.conditions_changed = 1;
    return result;
}

// Strength 0 makes a table duration come from the first set of bounds, at offset 24.
bool add_condition_default(action_t& action, act::subject_t& subject, actor_state_t& target,
                           const info::conditioninf_t& condition, int32_t duration, int32_t modifier, bool report) {
    return add_condition(action, subject, target, condition, 0, duration, modifier, report, {}, {}).added != 0;
}

// Compares the ids held before with those held now, logs the condition if it is present, and tells
// the listeners. It must run after the condition is stored, since it reads the current set from
// the unit.
void report_condition_change(act::action_t& act, act::subject_t& subject, actor_state_t& target,
                             const info::conditioninf_t& condition, const std::vector<uint32_t>& ids_before,
                             bool report) {
    unit::unit_t& unit = *target.raw;
    const uint32_t id = cond_id(condition);
    const std::vector<uint32_t> current = unit.fold_kind_passives();
    const bool present = holds(current, id);
    const bool was_present = holds(ids_before, id);
    if (id == kConfusion && present && !was_present) {
        // Draws 0 to 6 and replaces a match with the current facing by 7. The unit therefore
        // always turns, and the seven other directions are equally likely: facing 3, a draw of 3
        // becomes 7 and the rest stand.
        int32_t dir = static_cast<int32_t>(below31(direction_generator(), 7));
        if (dir == unit.dir()) dir = 7;
        unit.set_dir(dir);
        subject.new_facing = dir;
    }
    if (present) {
        const unit_text_t line = log_unit_text(unit, id, report, present, was_present);
        if (act::show_log_t<4>* shown = act.push_show_log4(line.text)) shown->tag = line.tag;
        if (line.tag != 0 && unit::has_interaction_flag(subject.info)) subject.condition_tags.push_back(line.tag);
    }
    target.updated = 1;
    conditions_change_t change;
    change.act = &act;
    change.unit = &unit;
    change.before = ids_before;
    change.current = current;
    change.changed = {id};
    change.flag = report;
    on_conditions_changed_default(change);
}

unit_text_t log_unit_text(const unit::unit_t& unit, uint32_t condition_id, bool report, bool present,
                          bool was_present) {
    unit_text_t out;
    if (!present) return out;
    const auto row = std::find_if(std::begin(kTextRows), std::end(kTextRows),
                                  [&](const text_row_t& r) { return r.id == condition_id; });
    if (row == std::end(kTextRows)) return out;
    btText::message_t m;
    // For 0x24000001 this picks message 22 if the condition was already held and 23 if it is new.
    btText::begin_message(m, was_present ? row->base : row->base + 1, 0);
    unit::tagged_unit_name(m, unit);
    out.text = btText::narrow_text(m);
    // A renewal carries the tag only when report is set; a new arrival carries it either way.
    if (row->tag != 0 && (report || !was_present)) out.tag = row->tag;
    return out;
}

conditions_changed_fn set_conditions_changed_handler(conditions_changed_fn handler) { return g_changed_handler.set(handler); }

// With no handler in the slot the change is dropped without notice.
void on_conditions_changed_default(const conditions_change_t& change) {
    if (const conditions_changed_fn handler = g_changed_handler.get()) handler(change);
}

// ---- condition_t ------------------------------------------------------------------

int32_t condition_t::rate_verdict(actor_state_t& target, const info::conditioninf_t& condition) {
    // Offsets 52 and 56 hold the rates for a touching and a more distant target, with NaN for
    // unset. If the far rate is unset the near one holds at any distance, and if both are unset
    // the verdict is 0, leaving the decision to resistance.
    const float near = rec_f32(record, 52), far = rec_f32(record, 56);
    double rate;
    if (std::isnan(far)) {
        if (std::isnan(near)) return 0;
        rate = near;
    } else {
        bool touches = false;
        if (actor && actor->raw && target.raw) {
            const unit::rect_t a = actor->raw->cell_area(), t = target.raw->cell_area();
            const auto in = [](int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; };
            // The areas end one past their last cell, so this accepts a target end from one cell
            // before the actor to one cell after, diagonals included. An actor on column 4 has x0
            // 4 and x1 5: a one-cell target on column 5 touches, one on column 6 does not.
            const bool cols = in(t.x0, a.x0 - 1, a.x1) || in(t.x1 - 1, a.x0 - 1, a.x1);
            const bool rows = in(t.z0, a.z0 - 1, a.z1) || in(t.z1 - 1, a.z0 - 1, a.z1);
            touches = cols && rows;
        }
        rate = touches ? near : far;
        // A rate left unset for the target's distance means the condition
        // does not reach it.
        if (std::isnan(rate)) return -1;
    }
    // A rate of 100 or more is a sure hit that skips the resistance roll, unlike a rate of 1,
    // which only spares the roll below.
    if (rate >= 100.0) return 1;
    if (actor && actor->raw) {
        const double r0 = rate;
        // Each factor adds its share of the starting rate: 0.3 with a factor of 1.5 becomes 0.45,
        // and two such factors give 0.6.
        visit_rate_factors(*actor->raw, cond_id(condition), [&](double f) { rate += (f - 1.0) * r0; });
    }
    if (rate >= 1.0) return 0;
    if (target.raw && chance_roll(*target.raw, rate)) return 0;
    return -1;
}

bool condition_t::is_hit(actor_state_t& target) {
    const info::conditioninf_t condition = data::conditioninf_find(rec_i32(record, 32));
    // A blocked condition that names a replacement at offset 16 still counts as a hit if the
    // target could receive it, so that apply gets to turn it back on the actor.
    if (rec_u32(condition, 16) != 0 && blocks_added_effects(*this, target) != 0)
        return can_receive_condition(*this, target, condition);
    return cached_condition_verdict(*this, hit_memo, target, condition, false);
}

// Either puts the condition on the target or, when the target blocks it and the row names
// replacements, puts those on the actor. Returns true only if something was added.
bool condition_t::apply(act::subject_t& subject, actor_state_t& target) {
    if (subject.level < 2 || !target.raw || target.raw->hp() < 1.0 || unit::has_object_flag(target.raw->info()))
        return false;
    const info::conditioninf_t condition = data::conditioninf_find(rec_i32(record, 32));
    if (!condition) return false;
    const bool reflects = rec_u32(condition, 16) != 0 || rec_u32(condition, 20) != 0;
    if (reflects && blocks_added_effects(*this, target) != 0) {
        std::vector<info::conditioninf_t> reflected;
        for (const size_t at : {size_t{16}, size_t{20}}) {
            const uint32_t id = rec_u32(condition, at);
            if (id == 0) continue;
            const info::conditioninf_t row = id == cond_id(condition) ? condition
                                                                       : data::conditioninf_find(static_cast<int32_t>(id));
            if (!row || !actor) continue;
            // The actor takes these as forced, so its resistance is not consulted, though the
            // action's rate still is.
            if (cached_condition_verdict(*this, hit_memo, *actor, row, true)) reflected.push_back(row);
        }
        // The roles swap: the actor receives through the act's user and the target becomes the
        // counterpart. The original subject is passed along so that the block is reported there.
        if (!reflected.empty() && act) return add_condition_list(act->user, *actor, target, reflected, &subject);
        report_block(subject, target);
        return false;
    }
    if (!actor || !cached_condition_verdict(*this, hit_memo, target, condition, false)) return false;
    return add_condition_list(subject, target, *actor, {condition}, nullptr);
}

bool condition_t::add_condition_list(act::subject_t& subject, actor_state_t& receiver, actor_state_t& counterpart,
                                     const std::vector<info::conditioninf_t>& conditions,
                                     act::subject_t* block_subject) {
    if (conditions.empty() || !receiver.raw) return false;
    const bool reacting = (rec_u8(record, 85) & 0x10) || (use && use->reaction);
    // The voice depends on the first condition alone, so a list of several adds it once.
    if (reacting && (rec_u8(conditions.front(), 51) & 0x01) && !(rec_u8(record, 81) & 0x20) &&
        unit::has_interaction_flag(subject.info) && act && (act->flags & 0x01))
        subject.voices.push_back(12);

    bool any = false;
    for (const info::conditioninf_t& condition : conditions) {
        const int32_t side = condition_side(*receiver.raw, condition);
        int32_t duration = rec_i32(record, 36 + 4 * static_cast<size_t>(side));
        const float extra = rec_f32(record, 60);
        if (duration != kTableDuration && !std::isnan(extra)) {
            const double n = std::trunc(static_cast<double>(extra));
            // A random 0 to n extra turns, n being the whole part of the value: 2.9 adds 0, 1 or
            // 2. The size is checked before the cast because converting a double too large for an
            // int is undefined.
            if (n > 0.0) duration = add_turns(duration, between31(duration_generator(), 0, n >= 2147483647.0 ? INT32_MAX - 1 : static_cast<int32_t>(n)));
        }
        int32_t modifier = 0;
        // The counterpart's passives for the skill in use are summed into the modifier, which
        // condition_duration then adds to the turns.
        if (counterpart.raw && counterpart.raw->has_passive(kind(0x6F))) {
            const int32_t skill = use ? use->main_record().id() : 0;
            counterpart.raw->visit_passives(kind(0x6F), sum_n1_for_id{skill, modifier});
        }
        string_t line;
        const float message = rec_f32(record, 64);
        // Only the use of an item gives this line. NaN and values too large for an int are ruled
        // out before the cast.
        if (use && use->item_id != 0 && !std::isnan(message) && std::fabs(message) < 2147483647.0f) {
            if (const int32_t text = static_cast<int32_t>(message); text != 0) {
                btText::message_t m;
                btText::begin_message(m, text, 0);
                if (const auto item = use->item_copy ? use->item_copy : use->item_object.lock())
                    data::item_display_name(m, *item);
                line = btText::narrow_text(m);
            }
        }
        // Called before the condition is added so that the block line comes first in the log.
        // Repeating it for a second condition is harmless, as report_block logs a unit once per
        // act.
        if (block_subject) report_block(*block_subject, counterpart);
        if (add_condition(*this, subject, receiver, condition, rec_i32(record, 48), duration, modifier, true, line, {})
                .added)
            any = true;
        if (cond_id(condition) == kHugCounter && counterpart.raw &&
            dynamic_cast<unit::npc_unit_t*>(counterpart.raw))
            counterpart.raw->ai().hug_turns = btConfig::get_int(174, 12);
    }
    return any;
}

void condition_t::report_block(act::subject_t& subject, actor_state_t& target) {
    subject.block = 1;
    if (!act || !target.raw) return;
    const unit::unit_t& unit = *target.raw;
    // The map of blocked units lets one line through for each unit in an act, while the subject's
    // block mark above is set on every call.
    if (!act->blocked.try_emplace(unit.id(), unit.cell_area()).second) return;
    const int32_t skill = use ? use->main_record().id() : 0;
    const bool named = skill != 0 && !btText::text(1, skill).empty();
    btText::message_t m;
    btText::begin_message(m, named ? 193 : 194, 0);
    unit::tagged_unit_name(m, unit);
    // Message 193 takes the skill's name after the unit's, so it is filled second; 194 is used
    // when the skill has no text and gets the unit's name alone.
    if (named) btText::fill_text_plain(m, skill);
    (void)act->push_show_log4(btText::narrow_text(m));
}

// Judges a target without any draw, so asking does not disturb the generators. It returns 2 for
// object-like targets, for those already holding the condition, and for same-side targets whose
// passives refuse it outright; otherwise 0. Partial resistance does not count.
int32_t condition_target_verdict(const unit::unit_t& user, const unit::unit_t& target,
                                 const info::skillinf_t& record) {
    const info::conditioninf_t condition = data::conditioninf_find(rec_i32(record, 32));
    const uint32_t id = condition ? cond_id(condition) : static_cast<uint32_t>(rec_i32(record, 32));
    if (target.is_object_like() || target.kind_has_id(id)) return 2;
    // Only zero against nonzero matters here, so units with flags 0x01 and 0x02 are on the same
    // side.
    const bool same_side = (user.side_byte() != 0) == (target.side_byte() != 0);
    if (!same_side || !condition) return 0;
    double rates = 0.0;
    const bool resists = target.visit_passives(
        kind(3), probability_gate{static_cast<int32_t>(id), rec_u8(condition, 50), side_rate_slot(side_index(target)), rates});
    return resists ? 2 : 0;
}

}  // namespace dunvel::battle::logic

namespace dunvel::battle {

// Puts a condition on a unit with the unit as its own source, skipping the landing checks, the log
// and the listeners. An id without a row leaves the unit as it was.
bool put_held_condition(unit::unit_t& unit, int32_t condition, int32_t duration) {
    return logic::put_condition(unit, unit, data::conditioninf_find(condition), 0, duration, 0).added;
}

}  // namespace dunvel::battle
