/*
 * Turns the moments of an action's motion into lanes on which presentation steps place their
 * nodes. Each suborder of an action receives the same chain and timing; an anchored one resolves
 * its anchor to a time, asks timeline B for the lane of that time and hands it to its body. Kinds
 * without an anchor get their start from a rule over the same moments.
 */
#include "battle/orders/act_suborder.h"

#include "battle/system/system_services.h"
#include "battle/system/screen_faces.h"
#include "battle/system/screen_lanes.h"

#include <cmath>

namespace dunvel::battle::act {

push_target_t timeline_lane(timeline_t& line, double t) {
    if (const auto it = line.lanes.find(t); it != line.lanes.end()) return it->second;
    // A first request dereferences both the base and its ui, so they must be set by then.
    push_target_t lane = line.base->push(line.ui->wait_time(t));
    line.lanes.emplace(t, lane);
    return lane;
}

void chain_t::wait(double d) {
    // Lanes already in the map stay where they are; only times first requested after this call
    // start `d` seconds later.
    b.base = b.base->push(b.ui->wait_time(d));
    a.base = a.base->push(a.ui->wait_time(d));
}

suborder_t::~suborder_t() = default;

void run_suborders(const screen_faces_t& ui, chain_t& lines, const timing_t& timing,
                   const std::vector<std::unique_ptr<suborder_t>>& suborders) {
    for (const auto& suborder : suborders)
        if (suborder) suborder->run(ui, lines, timing);
}

double anchor_time(const timing_t& timing, int32_t anchor) {
    switch (anchor) {
    case 1: return timing.start;
    case 2: return timing.combine;
    case 3: return timing.contact;
    case 4: return timing.follow;
    case 5: return timing.release;
    case 6: return timing.end;
    case 7: return timing.last;
    // With last at 2.0 this gives about 2.033.
    case 8: return timing.last + 1.0 / 30.0;
    default: return 0.0;
    }
}

void timing_suborder_t<0>::run(const screen_faces_t& ui, chain_t& lines, const act::timing_t& moments) {
    body(ui, timeline_lane(lines.b, anchor_time(moments, timing)));
}

std::optional<double> untimed_start(untimed_t kind, const timing_t& t, const start_fields_t& f) {
    using enum untimed_t;
    switch (kind) {
    case dead_to_hide_like_so:
    case footer_so:
    case show_dp_t:
    case show_tp_t:
    case show_levelup_t: return t.last;
    // With contact 1.0, lead 0.5 and length 0.4 the shake starts at 0.8.
    case shake_so: return (f.late ? t.follow : t.contact) - f.lead * f.length;
    case singly_so:
    case flash_unit_so:
    case effect_so: return (f.late ? t.last : t.contact) + f.offset;
    case sound_so:
    case erase_actor_t:
    case erase_actors_t: return f.late ? t.follow : t.contact;
    case scope_so:
    case marker_blind_so:
    case drop_items_t:
    case change_aura_so:
    case add_valet_cockpit_so: return t.follow;
    case marker_so: return f.early ? t.contact : t.follow;
    case begin_hug_so: return t.contact < 0.0 ? 0.0 : t.contact;
    case end_hug_so:
    case add_actor_t:
    case hide_actor_t:
    case reset_marker_t:
    case ignite_actor_t:
    case show_alert_so:
    case show_anacoustic_so:
    case show_rain_so:
    case show_loss_so:
    case show_dark_so: return t.contact;
    case modify_actor_s: return f.at_once ? 0.0 : t.contact;
    case dash_actor_t:
    case the_world_so: return t.end;
    case actor_condition_so: return f.at_last ? t.last : (f.at_end ? t.end : t.follow);
    case update_marker_t: return std::isnan(f.delay) ? t.contact : t.last;
    // The nearest double below contact is a different map key, so this gets its own lane instead
    // of sharing the contact's.
    case update_detect_so: return std::nextafter(t.contact, 0.0);
    case touch_ladar_so: return std::nextafter(t.release, 0.0);
    // Clamped to the lane's start: contact 0.05 gives 0, contact 0.5 gives 0.4.
    case hide_marker_t: return t.contact - 0.1 < 0.0 ? 0.0 : t.contact - 0.1;
    case show_consumed_t: return t.start;
    case show_consumed_voices: return t.end + 0.25;
    case show_hp_t: return f.at_once ? 0.0 : t.last;
    case show_valet_turn_t: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace dunvel::battle::act
