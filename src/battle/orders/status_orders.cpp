// The actor and status orders: actors brought onto the screen and taken
// away, HP, TP, DP and level shown in the HUD and the footers, HP amounts
// popping up, a changed appearance, conditions, aura and a flash.
#include "battle/orders/act_orders.h"

#include "battle/system/system_presentation.h"
#include "battle/floor/unit.h"
#include "battle/system/screen_actors.h"
#include "battle/system/screen_effects.h"
#include "battle/system/screen_faces.h"
#include "battle/system/screen_floor.h"
#include "battle/system/screen_hud.h"
#include "battle/system/screen_lanes.h"
#include "battle/system/screen_scene.h"

#include <bit>
#include <cmath>
#include <limits>

namespace dunvel::battle::act {

namespace {
constexpr float kDropHeight = 10.0f;
constexpr double kSubsideTime = 1.0;
constexpr int32_t kDropEffect = 41;
constexpr int32_t kFlashKind = 25;
constexpr double kRegardWait = 0.5;
constexpr int32_t kLevelEffect = 81;
constexpr double kLevelEffectWait = 0.75;
constexpr double kModifyWait = 0.5;
constexpr double kFooterWait = 0.3;
// As `regard_unit` in change_lv_t this value still turns the camera to the place and plays the
// effect, but skips the turn back to an actor.
constexpr uint32_t kNoReturn = 0xFFFFFFFFu;

// The bit pattern is a quiet NaN, which `regard` reads as "keep the camera's height".
float no_height() { return std::bit_cast<float>(uint32_t{0x7FC00000}); }
}  // namespace

// An empty result means a NaN somewhere in the record and is distinct from zero: change_hp_t drops
// the whole order on empty, but on zero it only leaves out the popup.
std::optional<int32_t> shown_hp_amount(const hp_record_t& change) {
    if (std::isnan(change.before) || std::isnan(change.after) || std::isnan(change.third) ||
        std::isnan(change.amount))
        return std::nullopt;
    hp_change_t record;
    record.change = change.amount;
    record.before = change.before;
    record.after = change.after;
    record.cap = change.third;
    return clamped_hp_delta(record);
}

// The lambda captures by reference, the push target included, so it may only run while this body
// is still on the stack.
push_target_t add_unit_actor_t::body(screen_actors_i& actors, screen_effects_i& effects, const push_target_t& target) {
    (void)create_at_recorded([&](unit::unit_t& unit) {
        system_t* system = unit.system();
        if (!system) return;
        const uint32_t id = unit.id();
        const command_t created = target->push(actors.create_actor(presentation_of(*system).actor_init(unit)));
        // Only mode 1 goes on to the drop: the actor is lifted to height 10 and lowered over one
        // second, with the effect behind that. Other modes just create it.
        if (mode != 1) return;
        const rect_t place = unit.cell_area();
        // The drop hangs on the creation node, not on `target`, because actor commands look their
        // actor up when they start and finish at once if it does not exist yet.
        created->push(actors.make_move_actor_callback(id, kDropHeight))
            ->push(actors.make_subside_command(id, kSubsideTime))
            ->push(effects.singly(kDropEffect, place, id, place));
    });
    return target;
}

// The three steps are chained so that the actor has turned and stands on its new cell before it is
// lowered to the ground.
push_target_t imm_move_t::body(screen_actors_i& ui, const push_target_t& target) {
    (void)target->push(ui.turn(unit_id, dir, 0, 0))
        ->push(ui.make_place_actor_callback(unit_id, x, y))
        ->push(ui.make_subside_command(unit_id, kSubsideTime));
    return target;
}

push_target_t add_valet_cockpit_t::body(screen_hud_i& ui, const push_target_t& target) {
    (void)target->push(ui.add_valet_cockpit(unit_id, first, second, hp, max_hp, value, flag, {}));
    return target;
}

push_target_t del_unit_actor_t::body(screen_lanes_i& lanes, screen_actors_i& actors, const push_target_t& target) {
    // Written as a negation so that NaN is erased at once too, along with zero and negative times.
    if (!(time > 0.0)) {
        (void)target->push(actors.erase_actor(unit_id));
        return target;
    }
    // The fade only watches the guard, so the closing callback node holds the strong reference.
    // Without that last push the guard would expire when this body returns and the fade would lose
    // its holder. The wait gives the fade its full time before the actor is erased.
    auto guard = make_counter();
    target->push(actors.make_actor_fade_callback(unit_id, guard, -1, time))
        ->push(lanes.wait_time(time))
        ->push(actors.erase_actor(unit_id))
        ->push(lanes.callback(std::move(guard)));
    return target;
}

push_target_t pop_hp_t::body(screen_lanes_i& lanes, screen_hud_i& hud, const push_target_t& target) {
    if (std::isnan(amount)) return target;
    hp_change_t record;
    // A bare amount comes with no HP values, so it also stands in for the after value and the cap
    // that the clamp is given.
    record.change = record.after = record.cap = amount;
    const double shown = static_cast<double>(clamped_hp_delta(record));
    const push_target_t at = delay > 0.0 ? push_target_t(target->push(lanes.wait_time(delay))) : target;
    (void)at->push(hud.hp_popup(where, this->target, shown, loss));
    return target;
}

push_target_t change_hp_t::body(screen_lanes_i& lanes, screen_hud_i& hud, const push_target_t& target) {
    const std::optional<int32_t> shown = shown_hp_amount(change);
    // A NaN in any of the four values skips the HUD and the footer as well, not just the popup.
    if (!shown) return target;
    const push_target_t at = delay > 0.0 ? push_target_t(target->push(lanes.wait_time(delay))) : target;
    const uint32_t id = this->target;
    // The player test comes first, so a change marked as both goes to the player's HUD only. The
    // footer is updated in either case, and for units that are neither.
    if (player)
        (void)at->push(hud.set_hud_hp(change.after, change.third, false));
    else if (valet)
        (void)at->push(hud.set_valet_hp(id, change.after, change.third));
    (void)at->push(hud.set_footer_hp(id, change.after, change.third, change.flag ? 1 : 0));
    // A change that clamps to zero still refreshes the bars above but pops up no number.
    if (popup && *shown != 0) {
        const rect_t where{footer[0], footer[1], footer[2], footer[3]};
        (void)at->push(hud.hp_popup(where, id, static_cast<double>(*shown), change.amount < 0.0));
    }
    return target;
}

push_target_t change_tp_t::body(screen_hud_i& ui, const push_target_t& target) {
    (void)target->push(ui.show_tp_change(this->target, value, maximum, flag ? 1 : 0));
    return target;
}

push_target_t change_dp_t::body(screen_hud_i& ui, const push_target_t& target) {
    (void)target->push(ui.set_dp(value));
    return target;
}

push_target_t change_lv_t::body(const screen_faces_t& ui, const push_target_t& target) {
    push_target_t chain = target;
    bool turned = false;
    if (player || valet) {
        if (player)
            chain = chain->push(ui.hud->make_player_level_callback(level))->push(ui.hud->set_hud_hp(hp, max_hp, false));
        else
            chain = chain->push(ui.hud->make_valet_level_callback(unit_id, level))
                        ->push(ui.hud->set_valet_hp(unit_id, hp, max_hp));
        // Pushed as a side branch: `chain` is not advanced, so the footer and later nodes do not
        // wait for this effect.
        if (gain > 0) (void)chain->push(ui.hud->levelup_effect(where, unit_id, effect_flag != 0));
    } else if (regard_unit != 0) {
        // An earlier regard is ended before the camera turns to the place, and the wait lets the
        // turn be seen before the footer and effect follow.
        chain = chain->push(ui.scene->make_end_regard_callback())
                    ->push(ui.scene->regard(0, where, no_height()))
                    ->push(ui.lanes->wait_time(kRegardWait));
        turned = true;
    }
    (void)chain->push(ui.hud->set_footer_hp(unit_id, hp, max_hp, pinch));
    // Tested apart from the branches above, so a player or valet with a nonzero `regard_unit` also
    // gets this effect and its wait, though no camera turn.
    if (regard_unit != 0)
        chain = chain->push(ui.effects->singly(kLevelEffect, where, unit_id, where))->push(ui.lanes->wait_time(kLevelEffectWait));
    if (turned && regard_unit != kNoReturn) (void)chain->push(ui.scene->regard_actor(regard_unit));
    return chain;
}

push_target_t flash_unit_t::body(screen_effects_i& ui, const push_target_t& target) {
    (void)target->push(ui.make_flash_callback(kFlashKind, unit_id));
    return target;
}

push_target_t actor_condition_t::body(screen_actors_i& ui, const push_target_t& target) {
    // The held kinds ride along as the icons' second list, one entry each.
    std::vector<std::array<int32_t, 3>> details;
    details.reserve(kinds.size());
    // Only the first of the three numbers carries the kind; the others stay zero, so kinds 3 and 5
    // become {3, 0, 0} and {5, 0, 0}.
    for (const int32_t kind : kinds) details.push_back({kind, 0, 0});
    (void)target->push(ui.set_conditions(this->target, granted, std::move(details)));
    return target;
}

push_target_t change_aura_t::body(screen_actors_i& ui, const push_target_t& target) {
    (void)target->push(ui.change_aura(unit_id, aura.kind, aura.first, aura.second, on != 0));
    return target;
}

push_target_t modify_actor_t::body(const screen_faces_t& ui, const push_target_t& target) {
    const uint32_t id = this->target;
    // Text wins over HP values. Each call makes a new node, and each path below calls it once.
    const auto footer_update = [&]() -> command_t {
        if (!footer.text.empty()) return ui.hud->set_footer_text(id, footer.text);
        return ui.hud->set_footer_hp(id, footer.first, footer.second, footer.value);
    };
    // `skip_show` beats `force`, and `force` beats the fading check. Fading is read now, while the
    // nodes are being made, not when they start.
    if (!skip_show && (force || !ui.floor->is_fading(id))) {
        push_target_t chain = target;
        for (const int32_t effect : {40, 41, 42, 43}) chain = chain->push(ui.effects->singly(effect, where, id, where));
        // The look changes only behind the effects, the sound and the wait. `quick` uses the
        // smallest positive normal double, which keeps the wait node in the chain but makes its
        // length practically nothing.
        chain->push(ui.scene->se("sc112", 1.0f))
            ->push(ui.lanes->wait_time(quick ? std::numeric_limits<double>::min() : kModifyWait))
            ->push(ui.actors->modify_actor(id, look))
            ->push(footer_update())
            ->push(ui.lanes->wait_time(kFooterWait));
        return target;
    }
    // Without the show the look and the footer change back to back, with no effects, sound or
    // waits.
    target->push(ui.actors->modify_actor(id, look))->push(footer_update());
    return target;
}

push_target_t footer_t::body(screen_hud_i& ui, const push_target_t& target) {
    (void)target->push(ui.set_footer_text(this->target, text));
    return target;
}

}  // namespace dunvel::battle::act
