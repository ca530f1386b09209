// The act units: presentation copies of the units an action shows, taken
// when the rules executed the command, so that playing the action never
// reads the live battle units. The rules fill the outcome fields while the
// command executes; the action's presentation then lets each copy react on
// the action's timeline and speak its battle voices.
//
//   detail::pre_unit_t   identity and flags
//   pre_unit_t           cell rectangles and voice data
//   unit_t               outcome values; users and bystanders react as this
//   pre_subject_t        displacement data (second base of subjects and of pile-up nodes)
//   subject_t, user_t    in act_records.h, with the rules' fields
//
// Main thread only.
#pragma once

#include "battle/orders/act_suborder.h"
#include "battle/floor/unit_object.h"
#include "battle/system/screen_faces.h"
#include "battle/system/screen_types.h"
#include "data/passives.h"
#include "data/unit_table.h"

#include <climits>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace dunvel::sound {

// One voice request: the speaker (a unit type id) and the voice kind.
struct voice_request_t {
    int32_t speaker = 0;
    int32_t zero = 0;
    int32_t kind = 0;
    friend bool operator==(const voice_request_t&, const voice_request_t&) = default;
};

}  // namespace dunvel::sound

namespace dunvel::battle::unit {
class unit_t;
}

namespace dunvel::battle::act {

using unit::rect_t;
class action_t;
struct pileup_t;

// A unit's hit-point change within one execution: the first value before,
// the last value after, the summed change, the cap and pinch recorded with
// the last change, and whether it knocked the unit out.
struct hp_change_t {
    double change = 0.0;
    double before = 0.0;
    double after = 0.0;
    double cap = 0.0;
    bool pinch = false;
    uint8_t knock_out = 0;
};
using hp_ex = hp_change_t;

// The amount a hit-point change record shows: a blow that kills shows the
// larger of the raw damage and the hit points left, a heal that fills the
// larger of the raw heal and the room left, anything else the actual change.
int32_t clamped_hp_delta(const hp_change_t& change);

// One gauge (MP, satiety or the deviltry gauge) over one execution; `before`
// stays INT32_MIN (no change) until the first change.
struct gauge_block_t {
    int32_t before = INT32_MIN;  // set at the first change
    int32_t after = 0;
    int32_t maximum = 0;
    int32_t total = 0;
};
struct gauge_record_t {
    gauge_block_t blocks[3];  // 0 MP, 1 satiety, 2 deviltry gauge
};

namespace detail {

struct pre_unit_t {
    pre_unit_t() = default;
    // The unit's identity and flags as they stand now.
    explicit pre_unit_t(const unit::unit_t& unit);
    pre_unit_t(const pre_unit_t&) = default;
    pre_unit_t(pre_unit_t&&) noexcept = default;
    pre_unit_t& operator=(pre_unit_t&&) noexcept = default;
    virtual ~pre_unit_t();

    // A copy of this identity part alone (whatever record it belongs to),
    // shared by whoever keeps it past the record.
    [[nodiscard]] std::shared_ptr<pre_unit_t> clone() const;

    uint32_t unit_id = 0;
    int32_t type_id = 0;
    info::unitinf_t info;
    uint32_t flags = 0;  // low byte: the party flags; second byte: the enemy flags
    bool silenced = false;
    bool hidden = false;
    bool hidden_b = false;
    bool hidden_now = false;
    bool cover = false;
    bool cover_b = false;
    bool blocked = false;
    bool blocked_b = false;
};

}  // namespace detail

struct pre_unit_t : detail::pre_unit_t {
    pre_unit_t() = default;
    // The unit's identity and area; both rectangles the area now.
    explicit pre_unit_t(const unit::unit_t& unit);
    // Copies the identity, the rectangles, the vectors and the set; the
    // scratch buffer and the centre cache start over.
    pre_unit_t(const pre_unit_t& other);
    // Takes the vectors and the set; the centre cache starts over.
    pre_unit_t(pre_unit_t&& other) noexcept;
    pre_unit_t& operator=(pre_unit_t&& other) noexcept;
    ~pre_unit_t() override;

    [[nodiscard]] virtual bool has_move() const { return false; }

    rect_t area{};      // the cell rectangle when the copy was made
    rect_t new_area{};  // the cell rectangle after the action
    std::unique_ptr<uint8_t[]> scratch;
    // The voice kinds chosen for this action. The rules append the kinds a
    // target (or the actor) reacts with while they decide; the voice cue
    // speaks them when the unit type has battle voices.
    std::vector<int32_t> voices;
    std::set<uint32_t> speakers;      // handed to the speech command with the voices
    std::vector<int32_t> voice_candidates;  // one is drawn when none was chosen
    int32_t centre_x = 0;
    int32_t centre_y = 0;
    bool centre_cached = false;
};

struct unit_t : pre_unit_t {
    unit_t() = default;
    explicit unit_t(pre_unit_t&& base) : pre_unit_t(std::move(base)) {}
    // The copy of the unit as it stands now, no outcome yet.
    explicit unit_t(const unit::unit_t& unit) : pre_unit_t(unit) {}
    // Shares the HP change record.
    unit_t(const unit_t&) = default;
    unit_t(unit_t&&) noexcept = default;
    unit_t& operator=(unit_t&&) noexcept = default;

    // The unit's reaction on timeline B; true when it showed something.
    virtual bool act(const screen_faces_t& ui, chain_t& lines, timing_t& timing, action_t& action);
    // The HP change on `lane` (which then moves behind it); true when pushed.
    virtual bool show_change(const screen_faces_t& ui, push_target_t& lane, action_t& action, double offset);

    int32_t fall_state = 0;  // 1 fell; 0x80000000 no state
    int32_t fall_reason = 0;
    double hold_time = std::numeric_limits<double>::quiet_NaN();
    int32_t capture = 0;
    std::shared_ptr<hp_ex> hp;
    double amount = 0.0;  // shown as a popup of its own, off the change
    std::map<uint32_t, std::pair<rect_t, rect_t>> placement;
    bool tail = false;
};

// A unit the action moved.
struct displace_t {
    hp_ex hp;
    std::weak_ptr<pileup_t> crash_link;  // the pile-up node whose crash moved the unit
    uint32_t unit_id = 0;
    int32_t type_id = 0;
    info::unitinf_t info;
    uint32_t flags = 0;
    rect_t before{};
    rect_t after{};
    int32_t dir = 0;  // of the push, 0 to 7
    int32_t fall_state = 0;
    int32_t fall_reason = 0;
    int32_t via_x = 0, via_y = 0;  // the cell the push turned at
    bool jump = false;             // the unit is knocked through the air
};

struct pre_subject_t {
    pre_subject_t() = default;
    // The owner is the enclosing object's to set.
    pre_subject_t(pre_subject_t&& other) noexcept
        : result_kind(other.result_kind), displacement(std::move(other.displacement)),
          pileups(std::move(other.pileups)) {}
    pre_subject_t& operator=(pre_subject_t&& other) noexcept {
        result_kind = other.result_kind;
        displacement = std::move(other.displacement);
        pileups = std::move(other.pileups);
        return *this;
    }
    virtual ~pre_subject_t();

    int32_t result_kind = -1;
    std::unique_ptr<displace_t> displacement;
    std::shared_ptr<pileup_t> pileups;  // the first node; each node's own pre_subject_t goes on
    const void* owner = nullptr;
};

struct crash_timing_t {
    double crash_time = 0.0;
    std::unique_ptr<displace_t> crash;
};

// A unit that piled up behind a subject.
struct pileup_t : pre_unit_t, pre_subject_t, crash_timing_t {
    pileup_t() { owner = this; }
    // The unit with the two areas given, the voice kind when one is given,
    // and the result kind.
    pileup_t(const unit::unit_t& unit, const rect_t& area, const rect_t& to_area, const int32_t* voice,
             int32_t result_kind);
    pileup_t(const pileup_t&) = delete;
    pileup_t& operator=(const pileup_t&) = delete;

    // It holds a subject of its own when it moved.
    [[nodiscard]] bool has_move() const override { return displacement != nullptr; }

    double rate = 1.0;
    // The knock-back's schedule of this node, filled by the blow part: its
    // path in seconds, the share of it before the crash, when it starts and
    // when it lands.
    double blow_length = 0.0;
    double blow_share = 0.0;
    double blow_start = 0.0;
    double blow_landing = 0.0;
};

// One allocation holding the pile-up record and its count.
std::shared_ptr<pileup_t> make_pileup(const unit::unit_t& unit, const rect_t& area, const rect_t& to_area,
                                      const int32_t* voice, int32_t result_kind);

// The offset of the reaction from the skill's reaction bits, and the lane of
// timeline B at follow minus that offset.
double reaction_offset(const timing_t& timing, const action_t& action);

// Shows one displacement with a delay on `lane` (which stays where it is):
// from `start` to the record's rectangle after.
void show_displace(screen_lanes_i& lanes, screen_hud_i& hud, const push_target_t& lane, const displace_t& record,
                   const rect_t& start, double delay, bool own);
// Shows a unit's HP change on `lane`: the gauges of its kind (bit 0 the
// player's HUD gauge, bit 1 a valet's panel) and its footer from `change`
// (none: no gauges), then the popup of the amount, unless it differs from
// `previous` by less than 0.5 when `previous` is above 0. A positive
// `previous` pops up on its own 0.4 s later, beside the lane. Answers the
// lane behind the first popup (or `lane` when none was shown).
push_target_t show_hp_change(screen_lanes_i& lanes, screen_hud_i& hud, const push_target_t& lane, uint32_t unit,
                             uint32_t kind, const rect_t& at, const rect_t& from,
                             const std::shared_ptr<const hp_change_t>& change, bool harm, double previous);
// The start rectangle of a displacement: its rectangle after, or one step
// back against the push when the unit did not move.
rect_t displace_start(const displace_t& record);

// What the voice cue of an action works with.
struct voice_context_t {
    screen_faces_t ui;
    chain_t& lines;
    const action_t& action;
    const timing_t& timing;
};
void unit_voice_cue(voice_context_t& context, pre_unit_t& unit, double offset);
// Speaks `kind` alone at `t` when it was chosen, taking it out of the choice.
void voice_kind_toggle(voice_context_t& context, pre_unit_t& unit, int32_t kind, double t);
void speak_voice_kind(voice_context_t& context, pre_unit_t& unit, const push_target_t& lane, int32_t kind);

}  // namespace dunvel::battle::act
