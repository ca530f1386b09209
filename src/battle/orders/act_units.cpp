/*
 * Turns the outcome of an action into commands on the screen's lanes, working from copies of the
 * units. The constructors read identity and cells from the live unit once; the reactions then use
 * the copy, the action and its timing. act opens a lane on timeline B, show_change fills it
 * through show_hp_change, and the subject's overrides add displacements, pile-ups, gauges and the
 * miss popup. unit_voice_cue works apart from these on the copy's voices, which it edits while
 * speaking, so the rules' choices have to be in the list before it runs.
 */
#include "battle/orders/act_units.h"

#include "battle/orders/act_records.h"
#include "battle/system/system_services.h"
#include "battle/system/system_turn.h"
#include "battle/floor/unit.h"
#include "battle/system/screen_faces.h"
#include "battle/system/screen_hud.h"
#include "battle/system/screen_lanes.h"
#include "battle/system/screen_scene.h"
#include "data/skill_tables.h"
#include "engine/xorshift.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace dunvel::battle::act {

namespace {

// Has to equal the initial gauge_block_t::before, because subject_t::act detects a changed gauge
// by comparing the two.
constexpr int32_t kNoGauge = INT32_MIN;  // a gauge group without a change
// Spoken in subject_t::act on the path where the unit showed no change.
constexpr int32_t kHitVoice = 14;

// An action without a skill reads as 0, so its bit tests fail and callers fall to their defaults:
// offset 0 and the rectangle after the action.
uint8_t skill_byte(const action_t& action, size_t offset) {
    return action.skill ? action.skill.bytes()[offset] : 0;
}

// A unit's rectangle before or after the action; the user keeps its own pair.
const rect_t& rect_of(const pre_unit_t& unit, bool before) {
    if (const auto* user = dynamic_cast<const user_t*>(&unit)) return before ? user->area_before : user->area_after;
    return before ? unit.area : unit.new_area;
}

// The crash time of the pile-up node a record links to; 0 without one.
double crash_time_of(const std::weak_ptr<pileup_t>& link) {
    const auto node = link.lock();
    return node ? node->crash_time : 0.0;
}

// The height argument of the miss popup by result kind.
int32_t popup_height(int32_t result_kind) {
    switch (result_kind) {
    case 0: return 5;
    case 1:
    case 7: return 4;
    case 3:
    case 5: return 2;
    case 4: return 1;
    default: return 3;
    }
}

void sort_unique(std::vector<int32_t>& kinds) {
    std::sort(kinds.begin(), kinds.end());
    kinds.erase(std::unique(kinds.begin(), kinds.end()), kinds.end());
}

bool contains(const std::vector<int32_t>& kinds, int32_t kind) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

}  // namespace

namespace detail {

// hidden_now and blocked are initialised from the member hidden, which works because hidden is
// declared ahead of both in the struct.
pre_unit_t::pre_unit_t(const unit::unit_t& unit)
    : unit_id(unit.id()), info(unit.info()), flags(unit.type()), silenced(unit.kind_has_id(0x24000005u)),
      hidden(unit.is_hidden()), hidden_now(hidden), blocked(hidden) {
    type_id = info ? info.id() : 0;
}

pre_unit_t::~pre_unit_t() = default;

std::shared_ptr<pre_unit_t> pre_unit_t::clone() const {
    // The type named here is the detail one, so a derived record is sliced to its identity part
    // and its rectangles and voices stay behind.
    return std::shared_ptr<pre_unit_t>(std::make_unique<pre_unit_t>(*this));
}

}  // namespace detail

pre_unit_t::pre_unit_t(const unit::unit_t& unit)
    : detail::pre_unit_t(unit), area(unit.cell_area()), new_area(unit.cell_area()) {}

// Written by hand because scratch is a unique_ptr and cannot be copied. A member added to the
// struct must be added here too, or copies silently get its default.
pre_unit_t::pre_unit_t(const pre_unit_t& other)
    : detail::pre_unit_t(other), area(other.area), new_area(other.new_area), voices(other.voices),
      speakers(other.speakers), voice_candidates(other.voice_candidates) {}

pileup_t::pileup_t(const unit::unit_t& unit, const rect_t& from, const rect_t& to, const int32_t* voice,
                   int32_t kind)
    : pre_unit_t(unit) {
    // The base constructor set both rectangles to the unit's present cells; the given ones replace
    // them.
    area = from;
    new_area = to;
    if (voice) voices.push_back(*voice);
    result_kind = kind;
    // The node can be neither copied nor moved, so this pointer stays right for its whole life.
    owner = this;
}

std::shared_ptr<pileup_t> make_pileup(const unit::unit_t& unit, const rect_t& area, const rect_t& to_area,
                                      const int32_t* voice, int32_t result_kind) {
    return std::make_shared<pileup_t>(unit, area, to_area, voice, result_kind);
}

// The base move touches only the detail part, so the members read from `other` afterwards are
// still intact. scratch stays with the source.
pre_unit_t::pre_unit_t(pre_unit_t&& other) noexcept
    : detail::pre_unit_t(std::move(other)), area(other.area), new_area(other.new_area),
      voices(std::move(other.voices)), speakers(std::move(other.speakers)),
      voice_candidates(std::move(other.voice_candidates)) {
    other.voices.clear();
    other.speakers.clear();
    other.voice_candidates.clear();
}

pre_unit_t& pre_unit_t::operator=(pre_unit_t&& other) noexcept {
    // Without this check a self-assignment would reach the clears below and lose the unit's own
    // voices.
    if (this == &other) return *this;
    detail::pre_unit_t::operator=(std::move(other));
    area = other.area;
    new_area = other.new_area;
    scratch.reset();
    voices = std::move(other.voices);
    speakers = std::move(other.speakers);
    voice_candidates = std::move(other.voice_candidates);
    other.voices.clear();
    other.speakers.clear();
    other.voice_candidates.clear();
    centre_x = centre_y = 0;
    centre_cached = false;
    return *this;
}

pre_unit_t::~pre_unit_t() = default;
pre_subject_t::~pre_subject_t() = default;

// The bits rank 0x20, 0x40, 0x80 when several are set. With start 1.0 and follow 3.0 the span is
// 2.0: 0x20 gives 2.0, so act opens its lane at 1.0, the start; 0x40 gives 1.0 and a lane at 2.0;
// no bit leaves the lane at follow.
double reaction_offset(const timing_t& timing, const action_t& action) {
    const uint8_t bits = skill_byte(action, 0x53);
    const double span = timing.follow - timing.start;
    if (bits & 0x20) return span;
    if (bits & 0x40) return span * 0.5;
    if (bits & 0x80) return span * 0.25;
    return 0.0;
}

bool unit_t::act(const screen_faces_t& ui, chain_t& lines, timing_t& timing, action_t& action) {
    const double d = reaction_offset(timing, action);
    push_target_t lane = timeline_lane(lines.b, timing.follow - d);
    return show_change(ui, lane, action, d);
}

bool unit_t::show_change(const screen_faces_t& ui, push_target_t& lane, action_t& action, double) {
    // Written as a negated comparison so that a NaN amount counts as nothing to show.
    if (!hp && !(amount > 0.0)) return false;
    const bool before = (skill_byte(action, 0x51) & 1) != 0;
    // Only the place comes from the user here; the unit id, flags and HP passed on remain this
    // unit's.
    const pre_unit_t& at = action.show_at_user ? static_cast<const pre_unit_t&>(action.user) : *this;
    const rect_t place = rect_of(at, before);
    // The lane ends up 0.4 s behind the popup, so whatever the caller pushes next waits for it.
    lane = show_hp_change(*ui.lanes, *ui.hud, lane, unit_id, flags, place, place, hp, skill_is_hostile(action.skill),
                          amount)
               ->push(ui.lanes->wait_time(0.4));
    return true;
}

push_target_t show_hp_change(screen_lanes_i& lanes, screen_hud_i& hud, const push_target_t& lane, uint32_t unit,
                             uint32_t kind, const rect_t& at, const rect_t& from,
                             const std::shared_ptr<const hp_change_t>& change, bool harm, double previous) {
    push_target_t behind = lane;
    if (change) {
        // A move's record without an HP change holds no reading: the gauges
        // keep what they show instead of dropping to 0 of 0.
        const bool reading = change->cap != 0.0 || change->after != 0.0 || change->change != 0.0;
        if (reading) {
            // A unit with both bits set updates the HUD gauge only; the footer is updated whatever
            // the kind.
            if (kind & 0x01)
                lane->push(hud.set_hud_hp(change->after, change->cap, false));
            else if (kind & 0x02)
                lane->push(hud.set_valet_hp(unit, change->after, change->cap));
            lane->push(hud.set_footer_hp(unit, change->after, change->cap, change->pinch ? 1 : 0));
        }
        double d = static_cast<double>(clamped_hp_delta(*change));
        // The part shown separately is taken off the main popup. A change of 12 with `previous` 5
        // pops up 7 and then 5; a change of 5 with `previous` 5 leaves 0, which becomes NaN and
        // suppresses the first popup. Without a `previous` a change of 0 does pop up.
        if (previous > 0.0) {
            d -= previous;
            if (std::fabs(d) < 0.5) d = std::numeric_limits<double>::quiet_NaN();
        }
        if (!std::isnan(d)) behind = lane->push(hud.subject_effect_place_b(at, from, unit, d, harm));
    }
    if (previous > 0.0)
        behind->push(lanes.wait_time(0.4))->push(hud.subject_effect_place_b(at, from, unit, previous, false));
    return behind;
}

rect_t displace_start(const displace_t& record) {
    const rect_t& before = record.before;
    const rect_t& after = record.after;
    const bool still = before.x0 == after.x0 && before.z0 == after.z0 && before.x1 == after.x1 && before.z1 == after.z1;
    if (!still) return after;
    static constexpr int32_t steps[8][2] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}};
    // Keeps a direction outside the table from indexing it.
    if (record.dir < 0 || record.dir > 7) return after;
    // One step back against the push.
    const int32_t dx = -steps[record.dir][0], dz = -steps[record.dir][1];
    return rect_t{after.x0 + dx, after.z0 + dz, after.x1 + dx, after.z1 + dz};
}

void show_displace(screen_lanes_i& lanes, screen_hud_i& hud, const push_target_t& lane, const displace_t& record,
                   const rect_t& start, double delay, bool own) {
    double t = delay;
    // The unit's own displacement trails by 0.05 s and waits at least one sixtieth: a delay of 0
    // becomes 0.05, a delay of -0.1 becomes 1/60. Other units with no positive delay go straight
    // on the lane.
    if (own) t = std::max(1.0 / 60.0, t + 0.05);
    const push_target_t at = t > 0.0 ? push_target_t(lane->push(lanes.wait_time(t))) : lane;
    (void)show_hp_change(lanes, hud, at, record.unit_id, record.flags, record.after, start,
                         std::make_shared<const hp_ex>(record.hp), true, 0.0);
}

bool subject_t::show_change(const screen_faces_t& ui, push_target_t& lane, action_t& action, double offset) {
    if (displacement) {
        // act opened the lane at follow minus the offset, so adding the offset back counts the
        // crash time from follow. With follow 3.0, offset 1.0 and crash time 0.5 the lane starts
        // at 2.0, the delay is 1.5 and the base time is 3.5.
        const double delay = crash_time_of(displacement->crash_link) + offset;
        show_displace(*ui.lanes, *ui.hud, lane, *displacement, displace_start(*displacement), delay,
                      displacement->unit_id == unit_id);
    }
    // Each node carries its own link to the next, and the subject's shared pointer keeps the chain
    // alive during the walk. The lane itself does not move, so these delays all count from the
    // same point.
    for (const pileup_t* node = pileups.get(); node; node = node->pileups.get()) {
        if (node->displacement) {
            const displace_t& move = *node->displacement;
            show_displace(*ui.lanes, *ui.hud, lane, move, displace_start(move), crash_time_of(move.crash_link) + offset,
                          move.unit_id == unit_id);
        }
        // A crash starts from its recorded rectangle before, unlike a displacement, which goes
        // through displace_start.
        if (node->crash) {
            const displace_t& crash = *node->crash;
            show_displace(*ui.lanes, *ui.hud, lane, crash, crash.before, crash_time_of(crash.crash_link) + offset,
                          crash.unit_id == unit_id);
        }
    }
    // The answer covers the unit's own HP change only; displacements shown above do not count.
    return unit_t::show_change(ui, lane, action, offset);
}

bool subject_t::act(const screen_faces_t& ui, chain_t& lines, timing_t& timing, action_t& action) {
    const double d = reaction_offset(timing, action);
    push_target_t lane = timeline_lane(lines.b, timing.follow - d);
    // show_change has to stay the left operand: it does the pushing, and behind the hit_count test
    // it would be skipped for some units.
    bool silent = !show_change(ui, lane, action, d) && hit_count <= 1;
    if (gauges) {
        // Only units with flag bit 0 update these gauges, but a changed gauge ends the silence for
        // other units as well.
        const bool shows = (flags & 1) != 0;
        const gauge_block_t& mp = gauges->blocks[0];
        const gauge_block_t& tp = gauges->blocks[1];
        const gauge_block_t& dp = gauges->blocks[2];
        if (mp.before != kNoGauge) {
            // set_mp receives `silent` as the HP step left it, so the flag is cleared only
            // afterwards.
            if (shows) lane->push(ui.hud->set_mp(mp.after, mp.maximum, silent));
            silent = false;
        }
        if (tp.before != kNoGauge) {
            if (shows) lane->push(ui.hud->show_tp_change(unit_id, tp.after, tp.maximum, 0));
            silent = false;
        }
        if (dp.before != kNoGauge) {
            if (shows) lane->push(ui.hud->set_dp(dp.after));
            return true;
        }
    }
    if (!silent) return true;
    if (!no_reaction) lane = lane->push(ui.hud->subject_effect_place(unit_id, new_area, popup_height(result_kind)));
    // From here on the answer is false, even when the miss popup or a voice was pushed.
    if (no_reaction && !action.forced_voice) return false;
    const bool user_in_party = (action.user.flags & 0xFF) != 0;
    const bool in_party = (flags & 0xFF) != 0;
    // Without a forced voice the unit speaks only when exactly one of the two, user or subject,
    // has party flags.
    if ((user_in_party != in_party || action.forced_voice) && !silenced) {
        std::vector<sound::voice_request_t> voices{{voice_override ? voice_override : type_id, 0, kHitVoice}};
        // The voice goes at the contact time, not on the reaction's lane.
        timeline_lane(lines.b, timing.contact)->push(ui.scene->speak_voices(std::move(voices), speakers));
    }
    return false;
}

void speak_voice_kind(voice_context_t& context, pre_unit_t& unit, const push_target_t& lane, int32_t kind) {
    auto list = std::make_shared<const std::vector<sound::voice_request_t>>(
        std::vector<sound::voice_request_t>{{unit.type_id, 0, kind}});
    lane->push(context.ui.scene->speak_voice_list(std::move(list), unit.speakers));
}

void voice_kind_toggle(voice_context_t& context, pre_unit_t& unit, int32_t kind, double t) {
    const auto it = std::find(unit.voices.begin(), unit.voices.end(), kind);
    if (it == unit.voices.end()) return;
    // Taken out before speaking so that the closing loop of unit_voice_cue does not speak it
    // again. One erase is enough there because the list has been made unique.
    unit.voices.erase(it);
    speak_voice_kind(context, unit, timeline_lane(context.lines.b, t), kind);
}

void unit_voice_cue(voice_context_t& context, pre_unit_t& unit, double offset) {
    if (unit.silenced || !unit.info || !(unit.info.flags_c() & 0x20)) return;
    if (unit.voices.empty()) {
        // Works on a copy, leaving the unit's candidates as they were. Repeats add no weight: {7,
        // 0, 7, 9} becomes {7, 9} once 0 is dropped, and one of the two is drawn.
        std::vector<int32_t> candidates = unit.voice_candidates;
        sort_unique(candidates);
        if (!candidates.empty() && candidates.front() == 0) candidates.erase(candidates.begin());
        // Also keeps the modulo below from dividing by zero.
        if (candidates.empty()) return;
        const uint32_t drawn = xor128_global().next() % static_cast<uint32_t>(candidates.size());
        unit.voices.push_back(candidates[drawn]);
    }
    sort_unique(unit.voices);
    // The first kind of a pair drives out the second: {15, 16, 17} leaves 15, {16, 17} leaves 16.
    static constexpr int32_t exclusions[][2] = {{33, 34}, {15, 16}, {15, 17}, {16, 17}};
    for (const auto& pair : exclusions) {
        if (!contains(unit.voices, pair[0])) continue;
        unit.voices.erase(std::remove(unit.voices.begin(), unit.voices.end(), pair[1]), unit.voices.end());
    }
    const timing_t& timing = context.timing;
    if (context.action.cue_flags & 1) {
        voice_kind_toggle(context, unit, 12, timing.contact + offset);
        voice_kind_toggle(context, unit, 13, timing.contact + offset);
    }
    if (context.action.cue_flags & 2) {
        voice_kind_toggle(context, unit, 33, timing.last);
        voice_kind_toggle(context, unit, 34, timing.last);
    }
    // Kinds not taken out by the cues above are spoken at the end time in ascending order, and
    // they stay in the list.
    for (const int32_t kind : unit.voices) speak_voice_kind(context, unit, timeline_lane(context.lines.b, timing.end), kind);
}

int32_t clamped_hp_delta(const hp_change_t& change) {
    // Truncating before subtracting makes the amount match the whole numbers: 20.1 to 18.9 gives
    // -2, not -1. It also makes 0.4 HP left count as 0.
    const double old = std::trunc(change.before), now = std::trunc(change.after), max = std::trunc(change.cap);
    const double delta = std::trunc(change.change);
    double d;
    // With 20 HP before and 0 after, damage of 35 gives -35 and damage of 5 gives -20; with 12
    // left the result is -8. Healing mirrors this at the cap: 40 to 50 of 50 with a raw heal of 30
    // gives 30.
    if (delta < 0.0)
        d = now > 0.0 ? now - old : std::min(delta, -old);
    else if (delta > 0.0)
        d = max > now ? now - old : std::max(delta, max - old);
    else
        d = now - old;
    return to_int32(d);
}

}  // namespace dunvel::battle::act
