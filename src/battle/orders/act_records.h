// The presentation record of one rule execution: what the rules write while
// they decide, for the presentation to play afterwards. The rules never draw;
// an action's outcome on a target goes into that target's subject record,
// and whatever else is to be shown (log lines, effects, the start of a grab)
// goes into the record's list of sub-orders, in the order it happened.
//
// Subjects are kept in a deque so that a reference handed to an action stays
// valid while the executor or a hook appends further subjects.
//
// Main thread only.
#pragma once

#include "battle/orders/act_downed.h"
#include "battle/orders/act_order.h"
#include "battle/orders/act_steps.h"
#include "battle/orders/act_suborder.h"
#include "battle/orders/act_suborders.h"
#include "battle/orders/act_units.h"
#include "battle/floor/stratum_geometry.h"
#include "battle/system/system_services.h"
#include "battle/floor/unit_object.h"
#include "data/skill_tables.h"
#include "data/unit_table.h"
#include "engine/string.h"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace dunvel::battle {
class system_t;
}
namespace dunvel::Interface {
struct warp_t;
}
namespace dunvel::battle::unit {
class unit_t;
}

namespace dunvel::battle::act {

using unit::rect_t;

// A battle-log line of one timing form. The line carries the command serial
// current when it was made; a shared hidden flag lets a later rule hide it.
template <int N> struct show_log_t final : faced_timing_suborder_t<screen_hud_i> {
    show_log_t() : faced_timing_suborder_t<screen_hud_i>(N) {}
    void body(screen_hud_i& ui, const push_target_t& lane) override;

    string_t text;
    uint64_t serial = 0;
    int32_t tag = 0;  // the reaction tag of a condition line, 0 without
    std::shared_ptr<bool> hidden;
};

// Every timing form; the line bodies are built with the records' source.
extern template struct show_log_t<0>;
extern template struct show_log_t<1>;
extern template struct show_log_t<2>;
extern template struct show_log_t<3>;
extern template struct show_log_t<4>;
extern template struct show_log_t<5>;
extern template struct show_log_t<6>;
extern template struct show_log_t<7>;
extern template struct show_log_t<8>;

// The acting unit begins to grab: {the carried unit's id, the receiver's id, flag}.
struct begin_hug_so final : faced_suborder_t<screen_actors_i> {
    void run(screen_actors_i& ui, chain_t& lines, const timing_t& timing) override;

    uint32_t carried_id = 0;
    uint32_t receiver_id = 0;
    uint8_t flag = 0;
};

// A one-shot effect played at a unit: {effect, source id and area, target id and area, value}.
struct singly_so final : suborder_t {
    void run(const screen_faces_t& ui, chain_t& lines, const timing_t& timing) override;

    int32_t effect = 0;
    uint32_t source_id = 0, target_id = 0;
    rect_t source_area{}, target_area{};
    float value = 0.0f;
    double delay = 0.0;
    bool flag = false;
};

// An effect played by a unit's figure: singly_so's fields plus the unit's info id and direction.
struct effect_so final : faced_suborder_t<screen_effects_i> {
    void run(screen_effects_i& ui, chain_t& lines, const timing_t& timing) override;

    int32_t effect = 0;
    int32_t info_id = 0;
    int32_t dir = -1;
    uint32_t source_id = 0, target_id = 0;
    rect_t source_area{}, target_area{};
    float value = 0.0f;
};

// The result of an execution for one target: the rules' outcome and what
// the presentation shows of it.
struct subject_t : unit_t, pre_subject_t {
    int32_t level = 0;  // 0 missed, 1 excluded, 2 hit, 3 and above a hit with more
    uint8_t lethal = 0;
    uint8_t reflected = 0;
    uint8_t block = 0;
    uint8_t down = 0;
    std::vector<int32_t> condition_tags;
    int32_t outcome = 0;
    uint8_t called_back = 0, item_stolen = 0, money_taken = 0;
    std::vector<int32_t> outcomes;
    int32_t removal = 0;
    uint32_t position = 0;
    int32_t facing = -1;  // -1: not turned
    int32_t new_facing = -1;
    std::unique_ptr<gauge_record_t> gauges;  // MP, TP and DP changes to show
    bool guard = false;
    bool multi_hit_exclusion = false;
    bool no_reaction = false;
    int32_t hit_count = 0;
    int32_t voice_override = 0;  // the speaker of the hit voice instead of the type id
    int32_t last_value = 0;

    subject_t() { owner = this; }
    // A subject of the unit as it stands now: no result yet.
    explicit subject_t(const unit::unit_t& unit);
    // A subject of the copy: no result yet.
    explicit subject_t(pre_unit_t&& base) : unit_t(std::move(base)) { owner = this; }
    // Moved when a container of subjects grows: the back pointer goes to
    // the new element.
    subject_t(subject_t&& other) noexcept;
    // The back pointer stays on this element.
    subject_t& operator=(subject_t&& other) noexcept;
    subject_t(const subject_t&) = delete;
    subject_t& operator=(const subject_t&) = delete;

    [[nodiscard]] bool has_move() const override { return displacement != nullptr; }
    bool act(const screen_faces_t& ui, chain_t& lines, timing_t& timing, action_t& action) override;
    bool show_change(const screen_faces_t& ui, push_target_t& lane, action_t& action, double offset) override;
    [[nodiscard]] bool hit_more_than_once() const { return hit_count > 1; }
    [[nodiscard]] bool hit_more_than_twice() const { return hit_count > 2; }
};

// The acting unit as the presentation sees it: a subject of its own (the
// subject of reflected conditions, with its own reaction codes), its area
// and facing before and after, and whether it turned or moved.
struct user_t : subject_t {
    user_t() = default;
    // The acting unit as it stands now. `flag_a` is the turn-wait flag;
    // with `with_details` the condition lists are taken too, else they stay
    // empty.
    user_t(const unit::unit_t& unit, bool flag_a, bool with_details);
    // A copy for an action record: the HP change record is shared.
    user_t(const user_t& other);
    user_t(user_t&&) noexcept = default;

    // A user reacts as a unit, not as a target.
    bool act(const screen_faces_t& ui, chain_t& lines, timing_t& timing, action_t& action) override {
        return unit_t::act(ui, lines, timing, action);
    }
    bool show_change(const screen_faces_t& ui, push_target_t& lane, action_t& action, double offset) override {
        return unit_t::show_change(ui, lane, action, offset);
    }

    rect_t area_before{};
    rect_t area_after{};
    int32_t dir_before = -1;
    int32_t dir_after = -1;
    uint8_t changed = 0;
    system_t* system = nullptr;
    int32_t direction = 0;  // 0 up, clockwise
    int32_t hold_value = 0;
    bool turn_wait = false;
    data::passive_counts_t passives;
    bool condition_change = false;
    std::vector<int32_t> conditions;  // sorted, no duplicates
    std::vector<std::array<int32_t, 3>> conditions_b;
    std::shared_ptr<unit::unit_t> culprit;
};

// The presentation record of one execution. Playing it as an order builds
// its presentation and drops the result.
class action_t : public busiable_t {
public:
    // Takes the rules' command serial as it stands now.
    explicit action_t(system_t* system);
    // The record of a command the user runs: see make_action.
    action_t(const user_t& user, bool flagged, const std::shared_ptr<void>& warp_source, const uint8_t* use_flags,
             const info::skillinf_t* skill, int32_t use_value);
    ~action_t() override;
    void run(runner_t& runner) override;
    // Lays the presentation out on the runner's action lane; `result`
    // receives the lane the action's last node ends. An action is built once:
    // a second build would fill its lists again.
    void build(push_target_t& result, runner_t& runner);

    // The user record of the acting unit: its id, info, area and facing, and
    // the party's answers to its lines (`party_replies`).
    void set_user(const unit::unit_t& unit);
    void add_suborder(std::unique_ptr<suborder_t> suborder);
    // The pushers append what they make at the end of the suborder list and
    // hand it back; the action owns it. A suborder that cannot be appended
    // is destroyed and the list stays as it was.
    suborder_t* push_suborder(std::unique_ptr<suborder_t> suborder);
    // The same at the front of the list: the suborder plays before those
    // already there, which keep their order behind it. An empty pointer
    // changes nothing.
    suborder_t* push_suborder_front(std::unique_ptr<suborder_t> suborder);
    // Appends a log line of the form with the command serial current now; a
    // null text appends nothing. An rvalue text is moved in (the caller's
    // string is left empty); the _b forms of 3 and 8 and the plain form of 4
    // copy, sharing the caller's body.
    show_log_t<0>* add_suborder(string_t&& text);
    show_log_t<3>* push_show_log3(string_t&& text);
    show_log_t<3>* push_show_log3(const string_t& text);
    show_log_t<3>* push_show_log3_b(const string_t& text) { return push_show_log3(text); }
    show_log_t<4>* push_show_log4(const string_t& text);
    show_log_t<4>* push_show_log4_b(string_t&& text);
    show_log_t<5>* push_show_log5(string_t&& text);
    show_log_t<5>* push_show_log5(const string_t& text);
    show_log_t<8>* push_show_log8_b(const string_t& text);
    // Actors to erase: the ids moved in, or one unit with its held pointer and flag.
    erase_actors_t* push_erase_actors(std::vector<uint32_t>&& ids);
    erase_actors_t* push_erase_actors_b(uint32_t unit, const std::shared_ptr<unit::unit_t>& held, uint8_t flag);
    shake_so* push_shake_so(double first, double second, uint8_t flag, double third);
    show_hp_t* push_show_hp(uint32_t flags, uint32_t unit, double first, double second, int32_t value, uint8_t flag);
    change_aura_so* push_change_aura_so(uint32_t unit, const aura_t& aura, uint8_t on);
    // The hooked outcome plays: the actor's motion keeps its hook.
    [[nodiscard]] bool is_hooked() const { return hook_state >= 2; }
    // Fills the multi-hit, override and downed lists from the subjects and
    // the user; an action's lists are filled once.
    void collect_lists();

    // The current player unit when the record was made: id 0 and unset
    // cells without one.
    struct player_t {
        uint32_t id = 0;
        rect_t area{static_cast<int32_t>(0x80000000u), static_cast<int32_t>(0x80000000u),
                    static_cast<int32_t>(0x80000000u), static_cast<int32_t>(0x80000000u)};
    };

    system_t* system = nullptr;
    player_t player;
    const rect_t* player_area = &player.area;
    int32_t use_value = 0;
    uint8_t use_flags = 0;  // bits 0 and 1 for a plain command
    bool flagged = false;
    std::deque<subject_t> subjects;
    std::map<uint32_t, pre_unit_t> pre_units;  // per-unit copies taken while the command ran
    std::vector<int32_t> working_ids;
    std::vector<participant_t> participants;
    int32_t effect_state = 0;  // 0 none, 1 a reporting hook ran, 2 took effect, 3 an extra outcome
    std::vector<std::unique_ptr<suborder_t>> suborders;
    uint8_t flags = 0;  // bit 0 the reaction switch, bit 2 reduced chances
    user_t user;
    rect_t target_area{};
    std::map<uint32_t, rect_t> reflecting;
    uint8_t blocked_mark = 0;
    std::map<uint32_t, rect_t> blocked;
    std::map<uint32_t, std::pair<rect_t, rect_t>> moved;  // unit id -> {old area, new area}
    int32_t hook_state = 0;                  // 2 and above: the hooked outcome plays
    std::vector<const subject_t*> overridden;  // subjects with a voice override
    std::vector<const subject_t*> multi_hit;   // subjects hit more than once, not excluded
    std::vector<downed_t> downed;
    info::skillinf_t skill;                  // the skill record of the execution
    uint8_t show_at_user = 0;                // changes show at the user's rectangle
    uint8_t forced_voice = 0;                // targets speak whoever hit them
    uint8_t cue_flags = 0;                   // bit 0: voices 12/13 at contact, bit 1: 33/34 at last

    uint32_t motion_id = 0;                  // the motion the rules chose (a "btMotion" key)
    uint64_t command_serial = 0;             // carried by every log line
    uint32_t serial = 0;                     // the presentation serial, set when built
    std::shared_ptr<Interface::warp_t> warp;  // none for an action without a warp
    uint32_t focus_unit = 0;                 // the camera's default target
    rect_t focus_area{};
    rect_t start_area{};                     // the user's rectangle when the action was made
    std::map<uint32_t, unit_t> bystanders;   // units touched on the side
    std::unique_ptr<combine_record_t> combine;
    std::unique_ptr<scatter_record_t> scatter;
    std::unique_ptr<std::vector<int32_t>> item_pops;
    std::map<uint32_t, horizontal_t<int32_t>> placements;  // units placed beside a rising or falling user
    std::vector<uint32_t> valets;            // the user's valets, flashed by the motion
    floor_point_t step_vector{};             // added to the user's own step
    uint8_t hit_mark = 0;                    // hit marks play at the user
    std::vector<floor_point_t> effect_extras;  // the grid points handed to the motion's effects
    double hold_time = 0.0;                  // how long the lane stays held past the last moment
    std::set<singly_target_t> side_effects;  // receivers of the side-effect flash
    uint8_t reserved_a = 0;
    uint8_t frame_camera = 1;                // the camera frames the actor and every subject
    uint8_t reserved_b = 0;
    // What the executor records of the command besides the outcomes: the aim
    // (target_area is its rectangle), whether the target was given rather
    // than collected, the roll request of a blocked hit, the items the
    // command used up (made on the first), the units whose HP changed, and
    // the identity copy of the subject of a unit the actor holds.
    std::vector<horizontal_t<int32_t>> aim_cells;
    bool preset_target = false;
    bool roll_flag = false;
    std::unique_ptr<std::vector<int32_t>> consumed_items;
    std::vector<uint32_t> changed_units;
    std::shared_ptr<detail::pre_unit_t> premade;

private:
    std::array<uint8_t, info::skillinf_t::size> skill_bytes_{};  // the copy `skill` reads
};

// The record of a command as the executor makes it: the user copied, the
// current player and the command serial taken now, the skill record copied;
// a warp record when `warp_source` is set. Listeners of the user's battle
// system hear of it when the skill asks for that.
std::shared_ptr<action_t> make_action(const user_t& user, bool flagged, const std::shared_ptr<void>& warp_source,
                                      const uint8_t* use_flags, const info::skillinf_t* skill, int32_t use_value);

// The reply entries of the party members on the floor that answer the
// unit's lines (the speaker set the user's voices are handed with): empty
// for a unit outside a battle system.
std::set<uint32_t> party_replies(const unit::unit_t& speaker);

// Plays one motion of one unit outside the rules: the unit acts on itself
// with a hit, its motion hooked; `result` receives the end of its lane.
void play_motion(push_target_t& result, const screen_faces_t& ui, uint32_t motion, const unit::unit_t& unit);

// Suborders for a caller that appends them itself.
std::unique_ptr<show_log_t<0>> make_show_log0(string_t&& text);
std::unique_ptr<discard_object_t<3>> make_discard_object3(std::shared_ptr<unit::object_t>&& object);
std::unique_ptr<discard_object_t<2>> make_discard_object2(std::shared_ptr<unit::object_t>&& object);

}  // namespace dunvel::battle::act

namespace dunvel::battle::logic {

act::show_log_t<6>* show_log6(act::action_t& act, string_t&& text);
act::show_log_t<6>* show_log6(act::action_t& act, const string_t& text);
act::show_log_t<7>* show_log7(act::action_t& act, string_t&& text);
act::show_log_t<7>* show_log7(act::action_t& act, const string_t& text);
act::show_log_t<8>* show_log8(act::action_t& act, string_t&& text);
act::show_log_t<8>* show_log8(act::action_t& act, const string_t& text);
act::shows_so<3>* push_show_hide_so(act::action_t& act, std::vector<act::shown_unit_t>&& units, uint8_t first,
                                    uint8_t second, uint32_t value);
act::touch_ladar_so* push_touch_radar_so(act::action_t& act, std::vector<int32_t>&& entries);
// A consumed-item display for the unit with both places unset.
std::unique_ptr<act::show_consumed_t> make_show_consumed(uint32_t unit);

// Adds a hit-point change into the unit's change record, made on first use;
// the value before is kept from the first change unless it is NaN.
void add_hp_ex(act::unit_t& unit, double change, double before, double after, double cap, bool pinch);

}  // namespace dunvel::battle::logic
