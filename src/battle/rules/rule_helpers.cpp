/*
 * Reads, writes and records the numbered parameters of unit states, and keeps an act action's
 * books when units move. For a parameter change the caller reads with rule_param, writes with
 * set_rule_param and reports with record_param_change; the write records nothing itself, and the
 * report takes the old value from its caller, so that must be read before writing. For a move,
 * carry_hug_partner brings the held unit along and reports through a callback, and
 * update_subject_area enters a move in the subjects, the moved map and the process-wide affected
 * list.
 */
#include "battle/rules/rule_helpers.h"

#include "battle/system/system_floor.h"
#include "battle/system/system_units.h"
#include "battle/floor/lower_index.h"
#include "battle/floor/lower.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/rule_record.h"
#include "battle/floor/stratum_map.h"
#include "battle/floor/unit.h"
#include "battle/floor/unit_hug.h"
#include "battle/rules/action_callbacks.h"
#include "engine/rules_random.h"
#include "engine/xorshift.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace dunvel::battle::logic {

namespace {

// Truncation toward zero held inside the 32-bit range (NaN gives 0).
int32_t trunc_i32(double v) {
    if (!(v == v)) return 0;
    // The bounds are tested before the cast because casting an out-of-range double to int32_t is
    // undefined. 3e9 gives INT32_MAX, and -2.7 passes both tests and gives -2.
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

bool has_current_player(const unit::unit_t& unit) {
    system_t* system = unit.system();
    return system && party_of(*system).current_player_unit() != nullptr;
}

// Numbers 7, 8, 11 and 12 read the player's values whichever unit the state holds; the unit only
// has to exist. Numbers 6 and 10 use the state's recorded cap, not a fresh maximum.
double own_param(const actor_state_t& state, int32_t number, double passed) {
    const unit::unit_t* unit = state.raw;
    if (!unit) return passed;
    switch (number) {
    case 1: case 2: case 3: case 4: {
        const size_t k = static_cast<size_t>(number - 1);
        return state.passive_modifiers[k] + state.equipment_parameters[k];
    }
    case 5: return unit->stat_max_hp();
    case 6: return state.hp_cap;
    case 7: return player_max_mp();
    case 8: return player_satiety_cap();
    case 9: return has_current_player(*unit) ? static_cast<double>(global_max_value()) : 0.0;
    case 10: return unit->clamp_to_hp(state.hp_cap);
    case 11: return player_mp();
    case 12: return player_satiety();
    case 13: {
        if (!has_current_player(*unit)) return 0.0;
        const float top = global_max_value();
        float v = player_status16_raw();
        if (v > top) v = top;
        if (v < 0.0f) v = 0.0f;
        return v;
    }
    default: return passed;
    }
}

}  // namespace

bool cell_is_open(const stratum::implement_t& floor, int32_t x, int32_t z) {
    const uint32_t width = floor.width(), height = floor.height();
    stratum::grid_no n = INT32_MIN;
    // The unsigned casts make one comparison reject both ends: x = -1 becomes 4294967295 and
    // fails. Inside the grid the index is row-major, so x 3, z 2 at width 10 is 23; otherwise n
    // stays INT32_MIN.
    if (static_cast<uint32_t>(x) < width && static_cast<uint32_t>(z) < height)
        n = static_cast<stratum::grid_no>(static_cast<uint32_t>(x) + static_cast<uint32_t>(z) * width);
    const ROGUE::CRogueMap::Cell& cell = floor.cell(n);
    return cell.kind != 1 && cell.room < 1;
}

int32_t random_between(int32_t a, int32_t b) {
    // Equal bounds return without drawing, so the shared generator does not advance.
    if (a == b) return a;
    const int32_t lo = std::min(a, b), hi = std::max(a, b);
    // Unsigned arithmetic avoids signed overflow. For 5 and -2 the span is 8 and the offset 0 to 7
    // gives -2 to 5; the full 32-bit range wraps the span to 0, where a raw draw is used instead.
    const uint32_t span = static_cast<uint32_t>(hi) - static_cast<uint32_t>(lo) + 1u;
    xor128_engine& g = xor128_rules();
    const uint32_t r = span == 0 ? g.next() : g.below(span);
    return static_cast<int32_t>(static_cast<uint32_t>(lo) + r);
}

// A fraction below one counts as dead, the same threshold the record functions use to set down.
bool unit_alive(const unit::unit_t& unit) { return unit.hp() >= 1.0; }
bool unit_in_pinch(const unit::unit_t& unit) { return unit.in_pinch(); }
int32_t range_limit_value(const unit::unit_t& unit) { return unit.range_limit().limit; }
bool unit_blocks(const unit::unit_t& unit) { return unit.form_flag() != 0 || unit.is_hidden(); }

uint8_t set_bits(uint8_t flags, bool a, bool b) {
    // Old values of bits 1 and 2 are cleared first, so a false argument resets its bit: 0x46 with
    // a false and b true gives 0x45.
    flags = static_cast<uint8_t>((flags & ~0x06u) | 0x01u);
    if (a) flags |= 0x02;
    if (b) flags |= 0x04;
    return flags;
}

double rule_param(const actor_state_t& first, const actor_state_t& second, int32_t number, double passed) {
    if (number >= 1 && number <= 13) return own_param(first, number, passed);
    // Number 23 becomes 10 of the second state, its clamped hit points, and 24 becomes 11, the
    // player's MP.
    if (number >= 14 && number <= 26) return own_param(second, number - 13, passed);
    if (number == 28) return first.raw ? static_cast<double>(first.raw->level()) : passed;
    return passed;
}

bool set_rule_param(actor_state_t& state, int32_t number, double value) {
    unit::unit_t* unit = state.raw;
    if (!unit) return false;
    switch (number) {
    case 23:
        // The recorded cap is refreshed only when the setter answers true, but the function
        // answers true for 23 either way.
        if (unit->set_hp_capped(value, false, state.hp_cap)) state.hp_cap = unit->max_hp();
        return true;
    case 24:
        if (unit->side_byte() & 0x01) set_player_mp(trunc_i32(value));
        return false;
    case 25:
        // Satiety accepts either of the two low side bits, while MP and the status gauge need bit
        // 0.
        if (unit->side_byte() & 0x03) set_player_satiety(trunc_i32(value));
        return false;
    case 26:
        if (unit->side_byte() & 0x01) set_player_status16(static_cast<float>(value));
        return false;
    default:
        return false;
    }
}

void record_param_change(act::subject_t& subject, const actor_state_t& state, int32_t number, double after,
                         double change, double before, bool flag) {
    if (number == 23) {
        add_hp_ex(subject, change, before, after, state.hp_cap, state.raw && state.raw->in_pinch());
        if (after < 1.0) subject.down = 1;
        if (flag && subject.hp) subject.hp->knock_out = 1;
        return;
    }
    if (number < 24 || number > 26) return;
    if (!subject.gauges) subject.gauges = std::make_unique<act::gauge_record_t>();
    act::gauge_block_t& block = subject.gauges->blocks[number - 24];
    // INT32_MIN marks a block with no earlier value, so later changes leave the first one
    // standing.
    if (block.before == INT32_MIN) block.before = trunc_i32(before);
    // Each change is truncated before it is added, so two changes of 1.9 add 2, not 3. The sum is
    // made in double and clamped on the way back.
    block.total = trunc_i32(static_cast<double>(block.total) + std::trunc(change));
    block.after = trunc_i32(after);
    if (number == 24)
        block.maximum = player_max_mp();
    else if (number == 25)
        block.maximum = player_satiety_cap();
    else
        block.maximum = state.raw && has_current_player(*state.raw) ? trunc_i32(global_max_value()) : 0;
}

void record_hp_change(act::subject_t& subject, const actor_state_t& state, double after, double change) {
    // The earlier value is derived: 30 after a change of -12 gives 42 before.
    add_hp_ex(subject, change, after - change, after, state.hp_cap, state.raw && state.raw->in_pinch());
    if (after < 1.0) subject.down = 1;
}

std::vector<std::shared_ptr<unit::unit_t>>& affected_units() {
    static std::vector<std::shared_ptr<unit::unit_t>> units;
    return units;
}

// Duplicates are not filtered, so a unit that moves twice is listed twice, and the list keeps its
// units alive until cleared.
void push_shared_unit(const std::shared_ptr<unit::unit_t>& unit) { affected_units().push_back(unit); }

act::subject_t& emplace_subject(std::deque<act::subject_t>& subjects, const unit::unit_t& unit) {
    // Appending to a deque leaves references to its other elements valid, so subjects handed out
    // earlier can still be used.
    return subjects.emplace_back(unit);
}

act::subject_t& subject_for_unit(act::action_t& act, const unit::unit_t& unit) {
    for (act::subject_t& subject : act.subjects)
        if (subject.unit_id == unit.id()) return subject;
    return emplace_subject(act.subjects, unit);
}

void carry_hug_partner(unit::unit_t& grabber, const move_callback_t& moved) {
    const std::shared_ptr<unit::hug_t>& hug = grabber.own_hug();
    if (!hug) return;
    const std::shared_ptr<unit::unit_t> partner = hug->held.unit.lock();
    if (!partner) return;
    // The grabber must already have moved, since its present area is the destination. The hug's
    // origin is updated before hug_rect is asked for the place.
    const unit::rect_t area = grabber.cell_area();
    hug->rect.x0 = area.x0;
    hug->rect.z0 = area.z0;

    int32_t x = area.x0, z = area.z0;
    if (grabber.size() > 1) {
        const unit::rect_t place = unit::hug_rect(*hug);
        // Distances run between centres. With the area [4, 6) x [4, 6) and the place [6, 7) x [4,
        // 5), the centre is (6.5, 4.5) and cell (5, 4) wins at distance 1; on a tie the first cell
        // in row order stays.
        const double cx = (static_cast<double>(place.x0) + place.x1) / 2.0;
        const double cz = (static_cast<double>(place.z0) + place.z1) / 2.0;
        double best = std::numeric_limits<double>::infinity();
        for (int32_t row = area.z0; row < area.z1; ++row)
            for (int32_t col = area.x0; col < area.x1; ++col) {
                const double dx = col + 0.5 - cx, dz = row + 0.5 - cz;
                const double d = std::sqrt(dx * dx + dz * dz);
                if (d < best) {
                    best = d;
                    x = col;
                    z = row;
                }
            }
    }
    const unit::rect_t old_area = partner->cell_area();
    if (old_area.x0 == x && old_area.z0 == z) return;
    partner->move_to(x, z);
    if (moved) moved(*partner, old_area);
}

void update_subject_area(act::action_t& act, unit::unit_t& moved, const unit::rect_t& old_area) {
    const unit::rect_t now = moved.cell_area();
    if (act.user.unit_id == moved.id())
        act.user.area_after = now;
    else
        subject_for_unit(act, moved).new_area = now;
    // The first old area is kept and only the end is replaced, so moves from A to B to C are
    // stored as A to C.
    const auto [it, fresh] = act.moved.try_emplace(moved.id(), old_area, now);
    if (!fresh) it->second.second = now;
    if (auto shared = std::static_pointer_cast<unit::unit_t>(moved.weak_from_this().lock())) push_shared_unit(shared);
}

bool floor_object_filter(lower_index_t& lowers, const unit::rect_t& area) {
    if (area.x1 - area.x0 != 1 || area.z1 - area.z0 != 1) return false;
    return lowers.any_in_cell(lower_index_t::key_of(area.x0, area.z0), is_kind5_trap{});
}

bool target_cell_matches(actor_state_t& target) {
    if (!target.raw || !target.raw->system()) return false;
    const unit::rect_t area = target.raw->cell_area();
    auto& cache = target.floor_object;
    // Only the cell's corner is the key, so standing still reuses the answer and moving to another
    // cell asks again.
    if (cache.valid && cache.x == area.x0 && cache.z == area.z0) return cache.result;
    cache.valid = true;
    cache.x = area.x0;
    cache.z = area.z0;
    cache.result = floor_object_filter(lowers_of(*target.raw->system()), area);
    return cache.result;
}

int32_t attack_target_verdict(const unit::unit_t& user, const unit::unit_t& target, const info::skillinf_t& record) {
    // The first test needs bit 1 of the user's side byte, a clear bit 3 in record byte 34 and a
    // target with that kind id. The second ignores the target and depends on the record and user
    // alone.
    if ((user.side_byte() & 0x02) && (rec_u8(record, 34) & 0x08) == 0 && target.kind_has_id(0x24000002)) return 1;
    if (((rec_u8(record, 84) & 0x80) || (rec_u8(record, 80) & 0x40)) && lock_weak_member(user)) return 1;
    return 0;
}

}  // namespace dunvel::battle::logic
