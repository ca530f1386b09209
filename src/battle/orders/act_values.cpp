/*
 * Supplies small helpers to the code that builds and presents actions: number mapping and random
 * draws, participants made from act records or builder entries, bit tests on skill records, and
 * stoppers. They are mostly independent of one another; the state kept here is one generator,
 * which reseed_random_double sets and random_double advances. base_add_unit_actor_t works in two
 * steps: its constructor records where a unit stands, and create_at_recorded later puts the unit
 * back there for the length of one call.
 */
#include "battle/orders/act_values.h"

#include "battle/orders/act_records.h"
#include "battle/system/screen_effects.h"
#include "battle/system/screen_faces.h"
#include "battle/system/screen_lanes.h"
#include "battle/floor/unit.h"
#include "engine/string.h"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

namespace dunvel::battle::act {

double powf_double(float base, double exponent) { return std::pow(static_cast<double>(base), exponent); }

float remap_float(float x, float a, float b, float c, float d) {
    // t is not clamped: 15 from [10, 20] onto [0, 100] gives 50, and 25 gives 150. The equality
    // test avoids a division by zero.
    const float t = a == b ? 1.0f : (x - a) / (b - a);
    if (c == d) return c;
    return c + (d - c) * t;
}

Xorshift::xorshift_t<32>& random_double_state() {
    // Shared by all callers of random_double, so an added or dropped draw shifts the values that
    // follow.
    static Xorshift::xorshift_t<32> state;
    return state;
}

void reseed_random_double(uint32_t state) { random_double_state().set_state(state); }

double random_double(double lo, double hi) {
    if (lo == hi) return lo;
    if (lo > hi) std::swap(lo, hi);
    // x86-64 computes in double precision already; no precision switch.
    Xorshift::xorshift_t<32>& state = random_double_state();
    // Two statements fix which step is the low part and which the high; inside one expression the
    // order of the calls would be open. With s1 = 0 and s2 = 2^30, r is 0.5, and bounds 2 and 6
    // give 4.
    const double s1 = static_cast<double>(state.next());
    const double s2 = static_cast<double>(state.next());
    const double r = (s1 + s2 * 2147483648.0) / 4611686018427387904.0;  // 2^31, 2^62
    return lo + r * (hi - lo);
}

// Unlike random_double it neither swaps the bounds nor skips the step when they are equal.
float random_float(Xorshift::xorshift_t<32>& state, float lo, float hi) {
    const float r = static_cast<float>(static_cast<double>(state.next()) / 2147483648.0);
    return lo + r * (hi - lo);
}

std::shared_ptr<int32_t> make_counter(int32_t value) { return std::make_shared<int32_t>(value); }

void play_singly_positions(const screen_faces_t& ui, push_target_t& lane, int32_t effect, const unit::rect_t& from,
                           std::span<const singly_target_t> positions, std::function<void()> done) {
    // One push per position, each behind the last, so the effects are chained rather than handed
    // over as one list. With no positions, `done` goes straight on the lane.
    for (const singly_target_t& position : positions) lane = lane->push(ui.effects->play_singly(effect, from, {position}));
    if (done) lane = lane->push(ui.lanes->callback_list({std::move(done)}));
}

participant_t make_participant(const subject_t& subject, bool flag) {
    participant_t entry;
    // A plain pointer: the subject has to outlive the entry wherever `from` is followed.
    entry.from = &subject;
    entry.unit_id = subject.unit_id;
    entry.kind = subject.type_id;
    entry.info = subject.info;
    entry.to_area = subject.new_area;
    entry.side = subject.flags;
    entry.values[0] = subject.fall_state;
    entry.values[1] = subject.fall_reason;
    entry.values[2] = subject.capture;
    entry.flag = flag || subject.displacement != nullptr || subject.pileups != nullptr;
    return entry;
}

participant_t make_participant(const user_t& user) {
    participant_t entry;
    entry.from = &user;
    entry.unit_id = user.unit_id;
    entry.kind = user.type_id;
    entry.info = user.info;
    entry.to_area = user.new_area;
    entry.side = user.flags;
    entry.values[0] = user.fall_state;
    entry.values[1] = user.fall_reason;
    entry.values[2] = user.capture;
    entry.held = user.culprit;
    return entry;
}

participant_t make_participant(const unit_entry_t& unit) {
    participant_t entry;
    // `from` stays null and the third value 0, as the entry has no act record to take them from.
    entry.unit_id = unit.unit_id;
    entry.kind = unit.info ? unit.info.id() : 0;
    entry.info = unit.info;
    entry.to_area = unit.to_area;
    entry.side = unit.side;
    entry.values[0] = unit.first;
    entry.values[1] = unit.second;
    entry.flag = true;
    return entry;
}

base_add_unit_actor_t::base_add_unit_actor_t(const std::shared_ptr<unit::unit_t>& held) : unit(held) {
    // Without a unit the cell and facing stay 0, and the empty weak pointer makes
    // create_at_recorded answer false.
    if (!held) return;
    x = held->cell_area().x0;
    // y holds the cell's z coordinate.
    y = held->cell_area().z0;
    dir = held->dir();
}

bool base_add_unit_actor_t::create_at_recorded(const std::function<void(unit::unit_t&)>& create) const {
    const std::shared_ptr<unit::unit_t> held = unit.lock();
    if (!held) return false;
    // Put the unit back however the creation ends.
    struct restore_t {
        unit::unit_t& unit;
        unit::rect_t area;
        int32_t dir;
        ~restore_t() {
            unit.restore_area(area);
            unit.set_dir(dir);
        }
    } restore{*held, held->cell_area(), held->dir()};
    held->move_to(x, y);
    held->set_dir(dir);
    create(*held);
    return true;
}

}  // namespace dunvel::battle::act

namespace dunvel::battle::logic {

float vector_length(float x, float y) { return std::sqrt(x * x + y * y); }

// atan2 takes y first and answers radians: (0, 2) gives an angle of pi/2 and length 2.
std::pair<float, float> vector_polar(float x, float y) { return {std::atan2(y, x), vector_length(x, y)}; }

// The shared tokens in `shown` go last, after the weak ones in `hidden`; spelling it out keeps
// that order independent of how the members are declared.
scoped_t::~scoped_t() {
    hidden.clear();
    known.clear();
    shown.clear();
}

bool skill_flag_set(const info::skillinf_t& record) {
    if (!record) return false;
    return (record.bytes()[84] & 0x80) != 0 || (record.bytes()[80] & 0x40) != 0;
}

uint32_t skill_flag_pair(const info::skillinf_t& record) {
    if (!record) return 0;
    // The mask drops the two upper bits: 0x90 shifts to 9 and yields 1.
    return (record.bytes()[84] >> 4) & 0x3u;
}

uint32_t canonical_skill_id(uint32_t skill_id) {
    switch (skill_id) {
    case 0x220000f6u:
    case 0x220000f7u:
    case 0x220000fdu: return 0x220000f0u;
    default: return skill_id;
    }
}

}  // namespace dunvel::battle::logic

namespace dunvel::driver {

std::shared_ptr<stopper_t> make_stopper(const std::shared_ptr<node_t>& watched) {
    auto stopper = std::make_shared<stopper_t>();
    // A null node is not added, which leaves a stopper like that of make_stopper_b.
    if (watched) stopper->watched.push_back(watched);
    return stopper;
}

std::shared_ptr<stopper_t> make_stopper_b() { return std::make_shared<stopper_t>(); }

}  // namespace dunvel::driver
