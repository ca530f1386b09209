/*
 * Holds the small rules that the steps of a running command share: whom a record applies to, which
 * of two cells is nearer, how an HP change is classed and announced, and what an item use takes
 * from the list or drops from a unit. An HP report goes from subject_hp_amount through report_kind
 * to dispatch_hp_change, which lists the unit and then calls the hook. The random rules draw from
 * streams inside the shared dungeon record, so the number and order of their calls decide later
 * results.
 */
#include "battle/exec/command_rules.h"

#include "battle/exec/exec_callbacks.h"
#include "battle/events/condition_listeners.h"
#include "battle/system/system_floor.h"
#include "data/bt_config.h"
#include "battle/rules/cell_rules.h"
#include "battle/exec/rule_executor.h"
#include "battle/rules/rule_helpers.h"
#include "battle/floor/rule_record.h"
#include "battle/floor/stratum_map.h"
#include "battle/system/system_turn.h"
#include "battle/floor/unit.h"
#include "battle/floor/unit_hug.h"
#include "data/dungeon_body.h"
#include "data/item_list.h"
#include "data/random_helpers.h"
#include "data/run_records.h"
#include "data/unit_table.h"
#include "engine/xorshift.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace dunvel::battle::logic {

uint64_t& command_serial() { return battle::command_serial(); }

void make_synthetic_record(record_bytes_t& out, int32_t kind) {
    out.fill(0);
    std::memcpy(out.data() + 28, &kind, sizeof kind);
    out[84] = 0x20;
    const int32_t none = INT32_MIN;
    for (size_t at = 0x20; at <= 0x30; at += 4) std::memcpy(out.data() + at, &none, sizeof none);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (size_t at = 0x34; at < 0x44; at += 4) std::memcpy(out.data() + at, &nan, sizeof nan);
}

bool action_applies(const info::skillinf_t& record, const actor_state_t& target) {
    if (!record || !target.raw) return false;
    return data::flag_mask_allows(record.data()[72], target.raw->side_byte(), target.raw->enemy_byte());
}

int64_t squared_distance(const horizontal_t<int>& a, const horizontal_t<int>& b) {
    // Both centres lie half a cell from their corners, so the halves cancel and whole coordinates
    // are enough. The subtraction runs in 64 bits because two int coordinates can differ by more
    // than an int holds. Cells (1, 2) and (4, 6) give 9 + 16 = 25.
    const int64_t dx = int64_t{a.x} - b.x, dy = int64_t{a.y} - b.y;
    return dx * dx + dy * dy;
}

// A strict order: cells that tie on both distances answer false either way round, so a scan that
// replaces its best on true keeps the earlier one. From actor cell (5, 5) and reference (5.5,
// 5.5), the cells (7, 5) and (6, 6) are both 2 steps away, and (6, 6) wins with a squared distance
// of 2 against 4.
bool nearer_cell(const horizontal_t<int>& a, const horizontal_t<int>& b, const horizontal_t<int>& actor_cell,
                 const horizontal_t<float>& reference) {
    const auto placed = [](const horizontal_t<int>& c) { return c.x != INT32_MIN && c.y != INT32_MIN; };
    if (!placed(a)) return false;
    if (!placed(b)) return true;
    const auto manhattan = [&](const horizontal_t<int>& c) {
        return std::llabs(int64_t{c.x} - actor_cell.x) + std::llabs(int64_t{c.y} - actor_cell.y);
    };
    const int64_t ma = manhattan(a), mb = manhattan(b);
    if (ma != mb) return ma < mb;
    const auto euclid = [&](const horizontal_t<int>& c) {
        const double dx = c.x + 0.5 - reference.x, dy = c.y + 0.5 - reference.y;
        return dx * dx + dy * dy;
    };
    return euclid(a) < euclid(b);  // a NaN reference point orders nothing
}

unit::rect_t unit_rect_or_partner(const unit::unit_t& unit) {
    if (const std::shared_ptr<unit::unit_t> partner = unit::hug_partner_unit(unit)) return partner->area();
    return unit.area();
}

int32_t direction_to_actor(const unit::unit_t& from, const unit::unit_t& to) {
    const auto centre = [](const unit::rect_t& r) { return h_rect_center(h_rect_t<int>{r.x0, r.z0, r.x1, r.z1}); };
    const horizontal_t<float> a = centre(unit_rect_or_partner(from)), b = centre(unit_rect_or_partner(to));
    return direction_of(b.x - a.x, b.y - a.y);
}

std::vector<int32_t> passive_id_list(const unit::unit_t& unit, int32_t kind, int32_t record_id, int32_t mode) {
    std::vector<int32_t> ids;
    const info::passive passive{static_cast<uint32_t>(kind)};
    if (mode != 0 && mode != 1) return ids;
    if (mode == 0 && !unit.has_passive(passive)) return ids;
    (void)unit.visit_passives(passive, collect_w_by_n1{record_id, ids});
    return ids;
}

bool lacks_listed_id(const unit::unit_t& unit, const std::vector<int32_t>& ids) {
    return std::any_of(ids.begin(), ids.end(),
                       [&](int32_t id) { return !unit.kind_has_id(static_cast<uint32_t>(id)); });
}

bool holds_no_listed_id(const unit::unit_t& unit, const std::vector<int32_t>& ids) {
    // none_of is true for an empty list, hence the test in front. For a list of two ids of which
    // the unit holds one, this answers false while lacks_listed_id answers true.
    return !ids.empty() && std::none_of(ids.begin(), ids.end(), [&](int32_t id) {
        return unit.kind_has_id(static_cast<uint32_t>(id));
    });
}

}  // namespace dunvel::battle::logic

// ---- HP reports -------------------------------------------------------------------

namespace dunvel::battle::logic {

int32_t subject_hp_amount(const act::subject_t& subject) {
    if (subject.removal == INT32_MIN) return INT32_MIN;
    if (!subject.hp) return 0;
    // Truncation drops fractions toward zero: 12.9 reports 12, and -0.8 reports 0, which the
    // callers treat as nothing to report.
    const double change = std::trunc(subject.hp->change);
    if (!(change == change)) return 0;
    if (change >= 2147483647.0) return INT32_MAX;
    // The lower limit is -INT32_MAX because INT32_MIN is the removal marker, and a huge loss must
    // not be read as a removal. Both limits also keep the cast in range, since casting a double
    // outside the int32 range is undefined.
    if (change <= -2147483647.0) return -INT32_MAX;
    return static_cast<int32_t>(change);
}

namespace {

int32_t report_kind(const act::action_t& act, const unit::unit_t& target, bool reaction, int32_t amount,
                    bool holds_unit) {
    // The first match wins: a removal stays 6 even in a reaction, and a held unit shows as 2 only
    // when none of the conditions for 5 holds.
    if (amount == INT32_MIN) return 6;
    if (reaction || (rec_u8(target.info(), 69) & 0x40) || (act.skill && act.skill.id() == 0x1000002B)) return 5;
    return holds_unit ? 2 : 0;
}

}  // namespace

bool report_hp_change(act::action_t& act, act::subject_t& subject, const unit::unit_t&, unit::unit_t& target,
                      bool reaction, const std::shared_ptr<unit::unit_t>& held) {
    const int32_t amount = subject_hp_amount(subject);
    if (amount == 0) return false;
    const int32_t kind = report_kind(act, target, reaction, amount, held != nullptr);
    subject.result_kind = kind;
    dispatch_hp_change(act, subject, target, kind);
    return true;
}

bool rereport_hp_change(act::action_t& act, act::subject_t& subject, const unit::unit_t&, unit::unit_t& target,
                        bool reaction) {
    const int32_t amount = subject_hp_amount(subject);
    if (amount == 0) return false;
    const int32_t kind = report_kind(act, target, reaction, amount, false);
    subject.result_kind = kind;
    dispatch_hp_change(act, subject, target, kind);
    return true;
}

void dispatch_hp_change(act::action_t& act, act::subject_t& subject, unit::unit_t& target, int32_t kind) {
    // Appended without looking for an earlier entry, so a unit reported twice is listed twice.
    act.changed_units.push_back(target.id());
    command_hooks().hp_changed(act, subject, target, kind);
}

// ---- Cells --------------------------------------------------------------------------

std::vector<int32_t> area_cells(const info::skillinf_t& record, const unit::unit_t& unit) {
    std::vector<int32_t> cells;
    if (!(rec_u8(record, 84) & 0x20) || !unit_blocks(unit)) return cells;
    const system_t* system = unit.system();
    const stratum::implement_t* map =
        system && floor_map_of(*system) ? floor_map_of(*system)->map.get() : nullptr;
    // Without a floor map both sizes are 0, so every cell fails the test below and the list holds
    // one -1 per cell instead of being empty.
    const int64_t w = map ? map->width() : 0, h = map ? map->height() : 0;
    const unit::rect_t r = unit.cell_area();
    for (int64_t y = r.z0; y < r.z1; ++y)
        for (int64_t x = r.x0; x < r.x1; ++x) {
            // A cell off the floor still gets an entry, so positions in the list match the
            // rectangle. On a floor 10 wide and 10 high, a rectangle with x 8 to 11 and z 2 to 3,
            // ends excluded, gives 28, 29 and -1.
            const bool inside = x >= 0 && y >= 0 && x < w && y < h && x + y * w <= INT32_MAX;
            cells.push_back(inside ? static_cast<int32_t>(x + y * w) : -1);
        }
    return cells;
}

horizontal_t<int> nearest_aim_cell(const act::action_t& act, const horizontal_t<int>& actor_cell,
                                   const horizontal_t<float>& reference) {
    const unit::rect_t& aim = act.target_area;
    if (int64_t{aim.x1} - aim.x0 == 1 && int64_t{aim.z1} - aim.z0 == 1) return {aim.x0, aim.z0};
    if (act.aim_cells.empty())
        return {static_cast<int32_t>((int64_t{aim.x0} + aim.x1) / 2), static_cast<int32_t>((int64_t{aim.z0} + aim.z1) / 2)};
    // Ties keep the earlier cell, and an unplaced front cell gives way to the first placed one.
    horizontal_t<int> best = act.aim_cells.front();
    for (size_t i = 1; i < act.aim_cells.size(); ++i)
        if (nearer_cell(act.aim_cells[i], best, actor_cell, reference)) best = act.aim_cells[i];
    return best;
}

void emplace_candidate(std::vector<candidate_t>& list, int32_t first, int32_t second, std::vector<int32_t>&& cells) {
    list.push_back(candidate_t{first, second, std::move(cells)});
}

unit_entry_t make_unit_entry() { return {}; }

unit_entry_t make_unit_entry(int32_t value, int32_t count) { return unit_entry_t({}, {}, value, count, 0); }

// The entry holds weak references, so it does not keep the unit alive.
unit_entry_t make_unit_entry(const std::shared_ptr<unit::unit_t>& unit, int32_t value, int32_t count) {
    return unit_entry_t(unit, unit, value, count, 0);
}

unit_entry_t make_unit_entry(const std::shared_ptr<unit::unit_t>& first, const std::shared_ptr<unit::unit_t>& second,
                             int32_t value, int32_t count, int32_t third) {
    return unit_entry_t(first, second, value, count, third);
}

void pair_init(link_record_t& record, int32_t first, int32_t second) { triple_init(record, first, second, 0); }

void triple_init(link_record_t& record, int32_t first, int32_t second, uint8_t flag) {
    record.first = first;
    record.second = second;
    record.flag = flag;
}

step_record_t make_step_record(int32_t a, int32_t b, horizontal_t<int32_t> first, horizontal_t<int32_t> second,
                               horizontal_t<int32_t> third, const std::shared_ptr<void>& held, int32_t c, int32_t d,
                               int64_t wide, uint8_t flag) {
    step_record_t record;
    record.a = a;
    record.b = b;
    record.first = first;
    record.second = second;
    record.third = third;
    record.held = held;
    record.c = c;
    record.d = d;
    record.wide = wide;
    record.e = 0;
    record.flag = flag;
    return record;
}

step_record_t make_step_record(int32_t a, int32_t b, horizontal_t<int32_t> first, horizontal_t<int32_t> second,
                               const std::shared_ptr<void>& held, int32_t c, int32_t d, int64_t wide, int32_t e,
                               uint8_t flag) {
    // The other maker leaves e at 0, so e has to be set after the call.
    step_record_t record = make_step_record(a, b, first, second, second, held, c, d, wide, flag);
    record.e = e;
    return record;
}

subject_iterator find_last_with_id(subject_iterator first, subject_iterator last, const actor_state_t& state) {
    if (!state.raw) return first;
    const uint32_t id = state.raw->id();
    for (subject_iterator it = last; it != first;)
        if ((--it)->unit_id == id) return it;
    return first;
}

// ---- Rolls --------------------------------------------------------------------------

namespace {

// The dungeon record's body with its saved copy made stale; null while no
// body can be made.
data::dungeon_body_t* dungeon_for_draw() {
    data::dungeon_data_t& record = data::dungeon_data();
    data::dungeon_body_t* body = record.parsed();
    // The callers step a stream inside the body, after which the saved copy would no longer match
    // it.
    if (body) record.blob_valid = 0;
    return body;
}

}  // namespace

bool is_hit_flag_roll(const actor_state_t& actor, const std::vector<std::unique_ptr<actor_state_t>>& targets,
                      const use_t& use, const info::skillinf_t& effective) {
    if (!actor.raw) return false;
    const unit::unit_t& unit = *actor.raw;
    if (unit.side_byte() == 0) return false;
    if (use.item_copy || use.item_id != 0 || use.source_id != 0) return false;
    if (!(command_hooks().capacity(unit) >= 1.0)) return false;
    if (unit.has_passive(info::passive{12})) return false;
    if (!(rec_u8(effective, 83) & 0x02)) return false;
    system_t* system = unit.system();
    if (!system) return false;
    const data::item_list_t& items = data::items_mut();
    const data::item_t* weapon = items.equipped_weapon(rec_i32(unit.info(), 0));
    if (!weapon) return false;
    // The row number is the distance from the start of records, which requires equipped_weapon to
    // point into that same vector.
    const int32_t row = static_cast<int32_t>(weapon - items.records.data());
    if (!command_hooks().weapon_row_check(*system, row)) return false;
    for (const auto& target : targets) {
        if (!target || !target->raw || !target->blocked) continue;
        for (const auto& [passive_row, count] : target->raw->passives_of_kind(info::passive{102})) {
            const double chance = rec_f32(passive_row, 0x20);
            // A sure chance answers without a draw, and a zero, negative or NaN chance is skipped
            // below without one.
            if (chance >= 1.0) return true;
            if (!(chance > 0.0)) continue;
            data::dungeon_body_t* body = dungeon_for_draw();
            if (!body) continue;
            // A row with chance 0.25 and count 2 draws at most twice and succeeds in 1 - 0.75 *
            // 0.75 = 43.75 percent of cases. The first success ends the rule, so the number of
            // draws used varies.
            for (int i = 0; i < count; ++i)
                if (chance > uniform_canonical(body->hit_flag)) return true;
        }
    }
    return false;
}

int32_t roll_landing_count(int32_t n) {
    if (n <= 0) return 0;
    data::dungeon_body_t* body = dungeon_for_draw();
    Xorshift::xorshift_t<32> g;
    if (body) {
        // The rolls below advance only the copy g; the stored stream moves one step whatever they
        // come to, so its later values do not depend on how many draws this call makes. Without a
        // body, g keeps its default state.
        g = body->item;
        (void)body->item.next();
    }
    if (!data::roll_chance32(g, btConfig::get_double(221, 0.0))) return 0;
    if (n == 1) return 1;
    std::array<double, 3> weights{};
    double total = 0.0;
    for (int32_t i = 0; i < 3; ++i) {
        const double w = btConfig::get_double(static_cast<uint32_t>(222 + i), 0.0);
        weights[static_cast<size_t>(i)] = w > 0.0 ? w : 0.0;
        total += weights[static_cast<size_t>(i)];
    }
    if (!(total > 0.0)) return 1;
    // With weights 5, 3 and 2 and a uniform value of 0.7, draw is 7: it passes the first weight,
    // leaves 2, and 2 is below 3, so pick becomes 2.
    double draw = uniform_canonical(g) * total;
    int32_t pick = 1;
    for (int32_t i = 0; i < 3; ++i) {
        const double w = weights[static_cast<size_t>(i)];
        if (w <= 0.0) continue;
        // Set before the comparison, so if rounding carries the draw past the end, the last
        // positive weight is still chosen.
        pick = i + 1;
        if (draw < w) break;
        draw -= w;
    }
    // The weights take no account of n: a pick of 3 with two items gives 2.
    return std::min(pick, n);
}

// ---- Items and conditions ------------------------------------------------------------

bool item_entry_locked(const data::item_t& item) {
    return (item.flags & 0x21u) == 0x21u && item.count_or_owner != 0;
}

bool erase_item_entry(data::item_list_t& list, size_t index, int32_t item_id, std::vector<int32_t>& consumed) {
    if (index >= list.records.size()) return false;
    const data::item_t& item = list.records[index];
    if (item.id != item_id || item_entry_locked(item)) return false;
    // Recorded before the erase, because item refers into records and no longer names this entry
    // afterwards.
    consumed.push_back(item.id);
    // One use takes one of a stack: the rest of it stays in the table.
    if (!item.is_equipment() && item.count_or_owner > 1) {
        --list.records[index].count_or_owner;
        return true;
    }
    // Later entries move down by one, so indexes and pointers into records from this point on are
    // out of date afterwards.
    list.records.erase(list.records.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

void drop_conditions_on_use(actor_state_t& state, const use_context_t& context) {
    if (!state.raw || !context.use) return;
    unit::unit_t& unit = *state.raw;
    const info::skillinf_t main = context.use->main_record();
    std::vector<int32_t> sources;
    const std::function<bool(int32_t)> allows = [&](int32_t w) {
        return skill_flags_allow(main, static_cast<uint32_t>(w));
    };
    const std::function<void(int32_t)> note = [&](int32_t source) { sources.push_back(source); };
    (void)unit.visit_passives(info::passive{160}, note_unless_allowed{allows, rec_u8(main, 81), note});
    if (sources.empty()) return;
    std::vector<uint32_t> before;
    bool removed = false;
    for (const int32_t source : sources) {
        if (!unit.kind_has_id(static_cast<uint32_t>(source))) continue;
        // The snapshot must precede the first real removal, and it is not taken again after one.
        if (!removed) before = unit.fold_kind_passives();
        // The erase stands on the left of the or so that it runs for each source still held; the
        // other way round, the first removal would cut off the rest.
        removed = unit.erase_condition(static_cast<uint32_t>(source)).changed || removed;
    }
    if (!removed) return;
    // With an act action the change is presented at once from the two snapshots; without one, only
    // the state's byte records it here.
    if (context.act)
        on_conditions_changed_flagged(*context.act, state, before, unit.fold_kind_passives(), {}, kConditionsTiming);
    else
        state.conditions_changed = 1;
}

bool count_down_kept_conditions(unit::unit_t& unit) { return !unit.kind_ids_24000015().empty(); }

}  // namespace dunvel::battle::logic
