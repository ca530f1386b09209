// The log, sound, effect and overlay orders. Every body hands its target
// back, so these nodes never hold up the orders that follow.
#include "battle/orders/act_orders.h"

#include "battle/system/system_services.h"
#include "battle/system/screen_effects.h"
#include "battle/system/screen_faces.h"
#include "battle/system/screen_hud.h"
#include "battle/system/screen_lanes.h"
#include "battle/system/screen_run.h"
#include "battle/system/screen_scene.h"

namespace dunvel::battle::act {

namespace {
// `delay` seconds after the target, or the target itself.
push_target_t after_delay(screen_lanes_i& ui, const push_target_t& target, double delay) {
    // The strict test means zero, negative and NaN delays add no wait node. With 0.5 the caller's
    // push lands behind a half-second wait; with 0.0 it lands directly on the target.
    return delay > 0.0 ? push_target_t(target->push(ui.wait_time(delay))) : target;
}
constexpr int32_t kResumeStopThenBattleMusic = 2;
}  // namespace

// The null is the cancel flag: this order hands none over, so the line cannot be called off
// through one while its delay runs.
push_target_t log_t::body(screen_lanes_i& lanes, screen_hud_i& hud, const push_target_t& target) {
    (void)after_delay(lanes, target, delay)->push(hud.show_log(serial, text, nullptr, wait));
    // Handing back the target rather than the pushed node keeps the delay private to this order:
    // with a delay of 2.0, the next order does not wait those two seconds.
    return target;
}

push_target_t speak_t::body(screen_scene_i& ui, const push_target_t& target) {
    (void)target->push(ui.speak_voice_list(voices, {}));
    return target;
}

// Sound and voices go onto the same target as siblings, so neither waits for the other. With both
// empty nothing is pushed.
push_target_t se_speak_t::body(screen_scene_i& ui, const push_target_t& target) {
    if (!sound.empty()) (void)target->push(ui.se(sound.str(), 1.0f));
    // The node gets its own shared copy of the list, so it does not depend on this order outliving
    // the push.
    if (!voices.empty())
        (void)target->push(
            ui.speak_voice_list(std::make_shared<const std::vector<sound::voice_request_t>>(voices), {}));
    return target;
}

// Inside the body the parameter hides the member of the same name: `target` is where nodes are
// pushed, `this->target` the unit the effect is aimed at.
push_target_t singly_od::body(screen_lanes_i& lanes, screen_effects_i& effects, const push_target_t& target) {
    (void)after_delay(lanes, target, delay)->push(effects.singly(effect, place, this->target, place2));
    return target;
}

push_target_t show_alert_t::body(screen_run_i& ui, const push_target_t& target) {
    (void)target->push(ui.make_alert_callback(on));
    return target;
}

push_target_t show_anacoustic_t::body(screen_run_i& ui, const push_target_t& target) {
    (void)target->push(ui.make_anacoustic_callback(on));
    return target;
}

push_target_t restore_the_world_t::body(screen_scene_i& ui, const push_target_t& target) {
    (void)target->push(ui.make_resume_music_callback(kResumeStopThenBattleMusic));
    return target;
}

push_target_t _show_rain_t::body(screen_run_i& ui, const push_target_t& target) {
    (void)target->push(ui.make_rain_callback(rain, on ? 1 : 0));
    return target;
}

push_target_t show_loss_t::body(screen_scene_i& ui, const push_target_t& target) {
    (void)target->push(ui.show_loss(on));
    return target;
}

push_target_t show_dark_t::body(screen_scene_i& ui, const push_target_t& target) {
    (void)target->push(ui.make_dark_callback(dark, level));
    return target;
}

push_target_t pop_item_t::body(screen_scene_i& ui, const push_target_t& target) {
    (void)target->push(ui.make_item_pop_callback(item, cell.first, cell.second, burnt ? 2 : 1));
    return target;
}

}  // namespace dunvel::battle::act
