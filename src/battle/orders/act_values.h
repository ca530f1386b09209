// Small values and helpers the presentation orders, the action builder and
// the rules share: typed reads out of motion data with defaults, number
// helpers and random draws, shared counters and stoppers, the records that
// carry HP changes, participants and marker updates to the builders, tests
// on skill records, and the creation of an actor where its unit stood when
// an outcome happened.
//
// Main thread only.
#pragma once

#include "battle/floor/kdl_values.h"
#include "battle/floor/unit_object.h"
#include "battle/system/screen_types.h"
#include "data/skill_tables.h"
#include "data/unit_table.h"
#include "engine/driver.h"
#include "engine/xorshift.h"
#include "klib/kdl_node.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

namespace dunvel::battle::unit {
class unit_t;
}

namespace dunvel::battle {
struct screen_faces_t;
}
namespace dunvel::battle::logic {
struct scope_tracker_t;
}

namespace dunvel::battle::act {

struct pre_unit_t;
struct unit_t;
struct subject_t;
struct user_t;

// ---- Numbers and random draws ----

// The float base raised to the double exponent, in double precision.
double powf_double(float base, double exponent);
// x mapped from [a, b] onto [c, d]; a = b counts as the far end (t = 1).
float remap_float(float x, float a, float b, float c, float d);

// The process-wide 32-bit state the random double draws from.
Xorshift::xorshift_t<32>& random_double_state();
void reseed_random_double(uint32_t state);
// Uniform in [lo, hi) from two steps of the state (31 bits each); bounds
// given the wrong way round are swapped; equal bounds give lo without a draw.
double random_double(double lo, double hi);
// Uniform in [lo, hi) from one step of the caller's state.
float random_float(Xorshift::xorshift_t<32>& state, float lo, float hi);

}  // namespace dunvel::battle::act

namespace dunvel::battle::logic {

float vector_length(float x, float y);
// {angle, length} of the vector.
std::pair<float, float> vector_polar(float x, float y);

}  // namespace dunvel::battle::logic

namespace dunvel::battle::act {

// ---- Shared objects ----

// The counter a wait lasts on: it ends when the last holder lets go.
std::shared_ptr<int32_t> make_counter(int32_t value = 0);
// A list of voices or other values shared by the orders that speak them.
template <class T> std::shared_ptr<std::vector<T>> make_shared_vector(std::vector<T>&& values) {
    return std::make_shared<std::vector<T>>(std::move(values));
}

// One-shot effect `effect` from `from` at every position of the list, then
// `done` (when set) once all of them have been pushed; pushed on `lane`,
// which moves behind them.
void play_singly_positions(const screen_faces_t& ui, push_target_t& lane, int32_t effect, const unit::rect_t& from,
                           std::span<const singly_target_t> positions, std::function<void()> done);

// ---- Records handed to the builders ----

// An HP change as the rules' HP-change and defeat builders record it.
struct hp_record_short_t {
    double before = 0.0;
    double after = 0.0;
    double third = 0.0;
    double amount = 0.0;
    bool flag = false;
};
struct hp_record_t : hp_record_short_t {
    int32_t last_flag = 0;
};

// A participant of an action, kept in the action record's third working
// list for the builder.
struct participant_t {
    const pre_unit_t* from = nullptr;  // null when made from a unit entry of the builder
    uint32_t unit_id = 0;
    int32_t kind = 0;  // the first word of the info record
    info::unitinf_t info;
    unit::rect_t to_area{};
    uint32_t side = 0;
    int32_t values[3] = {0, 0, 0};  // fall state, fall reason, capture
    bool flag = false;
    std::shared_ptr<void> held;
};

// A unit entry of the builder, as it makes a participant of it.
struct unit_entry_t {
    uint32_t unit_id = 0;
    info::unitinf_t info;
    unit::rect_t to_area{};
    uint32_t side = 0;
    int32_t first = 0, second = 0;
};

// A subject: flagged when `flag` is set or it holds a result or a shared reference.
participant_t make_participant(const subject_t& subject, bool flag);
// The user: not flagged, holding the user's extra reference.
participant_t make_participant(const user_t& user);
// A unit entry: flagged, no act record.
participant_t make_participant(const unit_entry_t& entry);

}  // namespace dunvel::battle::act

namespace dunvel::battle::logic {

// The visibility record of one marker update: the walks that notice the
// floor's objects fill it, the visibility builders move its lists into
// orders or suborders. `shown` holds what is to be released once the
// presentation reaches it (hide tokens of objects back in sight, the
// exclamation token, released view holders); `known` the ids the markers
// show; `changed` that they are to be sent; `hidden` the objects that left
// sight, each with its fade delay and its hide token.
struct scoped_t {
    explicit scoped_t(scope_tracker_t* tracker) : tracker(tracker) {}
    scoped_t(scoped_t&&) noexcept = default;
    scoped_t& operator=(scoped_t&&) noexcept = default;
    ~scoped_t();

    std::vector<std::shared_ptr<void>> shown;
    std::set<uint32_t> known;
    uint8_t changed = 0;
    scope_tracker_t* tracker = nullptr;  // the player controller's; not owned
    uint8_t flag = 0;                    // the marker suborder starts early
    std::vector<std::tuple<uint32_t, double, std::weak_ptr<void>>> hidden;
};

// ---- Skill records ----

// Bit 7 of byte 84 or bit 6 of byte 80.
[[nodiscard]] bool skill_flag_set(const info::skillinf_t& record);
// Bits 4 and 5 of byte 84 as bits 0 and 1.
[[nodiscard]] uint32_t skill_flag_pair(const info::skillinf_t& record);
// The skill id with the forms 0x220000f6, 0x220000f7 and 0x220000fd folded
// into 0x220000f0.
[[nodiscard]] uint32_t canonical_skill_id(uint32_t skill_id);

// Three {cell x, cell y, value} entries, the cells unset.
struct cell_triple_t {
    struct entry_t {
        int32_t x = static_cast<int32_t>(0x80000000u);
        int32_t y = static_cast<int32_t>(0x80000000u);
        int32_t value = 0;
    };
    entry_t entries[3];
};

}  // namespace dunvel::battle::logic

namespace dunvel::driver {

// A stopper held as a shared object that watches `watched`.
std::shared_ptr<stopper_t> make_stopper(const std::shared_ptr<node_t>& watched);
// A stopper that watches nothing.
std::shared_ptr<stopper_t> make_stopper_b();

}  // namespace dunvel::driver

namespace dunvel::battle::act {

// Where a unit stood when an outcome happened, so that its actor is made
// there later: the unit (weak), its cell and its facing.
class base_add_unit_actor_t {
public:
    base_add_unit_actor_t() = default;
    explicit base_add_unit_actor_t(const std::shared_ptr<unit::unit_t>& unit);

    // Runs `create` with the unit moved to the recorded cell and facing and
    // puts the unit back afterwards, also when `create` throws. Nothing runs
    // when the unit is gone; answers whether it ran.
    bool create_at_recorded(const std::function<void(unit::unit_t&)>& create) const;

    std::weak_ptr<unit::unit_t> unit;
    int32_t x = 0, y = 0;
    int32_t dir = 0;
};

}  // namespace dunvel::battle::act
