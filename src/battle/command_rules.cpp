/*
 * Holds the command serial and the small questions the executor's steps ask about targets,
 * distances, directions and listed conditions. Apart from the serial, which is one shared counter
 * changed through the returned reference, the functions keep no state between calls.
 */
#include "battle/command_rules.h"

#include "battle/rule_helpers.h"
#include "battle/unit.h"
#include "battle/unit_hug.h"
#include "data/unit_table.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace dunvel::battle::logic {

// Callers step the counter through this reference, so whoever needs the value later must copy it.
uint64_t& command_serial() {
    static uint64_t serial = 0;
    return serial;
}

// The fill must come first. The kind takes bytes 28 to 31, right below the ints that start at
// 0x20, so the loops leave it alone.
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

// Widening before the subtraction keeps the difference from wrapping. Cells (3, 0) and (0, 4) give
// 9 + 16 = 25.
int64_t squared_distance(const horizontal_t<int>& a, const horizontal_t<int>& b) {
    const int64_t dx = int64_t{a.x} - b.x, dy = int64_t{a.y} - b.y;
    return dx * dx + dy * dy;
}

// A strict order: equal cells give false both ways. With the actor at (0, 0) and the reference at
// (0.5, 0.5), cells (2, 0) and (1, 1) tie at Manhattan distance 2; their centres then give 4 and
// 2, so (1, 1) is nearer.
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
    // The rectangle's z values go into the y of the horizontal types.
    const auto centre = [](const unit::rect_t& r) { return h_rect_center(h_rect_t<int>{r.x0, r.z0, r.x1, r.z1}); };
    const horizontal_t<float> a = centre(unit_rect_or_partner(from)), b = centre(unit_rect_or_partner(to));
    return direction_of(b.x - a.x, b.y - a.y);
}

std::vector<int32_t> passive_id_list(const unit::unit_t& unit, int32_t kind, int32_t record_id, int32_t mode) {
    std::vector<int32_t> ids;
    const info::passive passive{static_cast<uint32_t>(kind)};
    if (mode != 0 && mode != 1) return ids;
    if (mode == 0 && !unit.has_passive(passive)) return ids;
    (void)unit.visit_passives(passive, [&](const info::passiveinf_t& row) {
        // Ids are kept in row order, and an id found in two rows is listed twice.
        if (row.second_value() == record_id) ids.push_back(row.target_id());
        return false;  // every row is gathered
    });
    return ids;
}

// An empty list gives false.
bool lacks_listed_id(const unit::unit_t& unit, const std::vector<int32_t>& ids) {
    return std::any_of(ids.begin(), ids.end(),
                       [&](int32_t id) { return !unit.kind_has_id(static_cast<uint32_t>(id)); });
}

// Not the opposite of lacks_listed_id: for a list of two ids of which the unit holds one, that
// gives true and this false. The emptiness test is needed because none_of is true for an empty
// list.
bool holds_no_listed_id(const unit::unit_t& unit, const std::vector<int32_t>& ids) {
    return !ids.empty() && std::none_of(ids.begin(), ids.end(), [&](int32_t id) {
        return unit.kind_has_id(static_cast<uint32_t>(id));
    });
}

}  // namespace dunvel::battle::logic
