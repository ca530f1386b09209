/*
 * Turns battle values into what the screen shows: HUD gauges and panels on one side, whole-screen
 * overlays on the other. `set_up_drawers` creates the HUD nodes, which the cockpit holds by shared
 * pointer, and the value setters pass over a node that does not exist yet. Overlays are held by
 * weak reference, so a node can be gone by the next call and its reference is locked before use. A
 * scope or dark overlay is ended by changing its state; the node then removes itself in a running
 * sub-step.
 */
#include "interface/cockpit.h"

#include "data/bt_config.h"
#include "engine/log.h"
#include "interface/implement.h"
#include "ui/widget.h"

#include <algorithm>

namespace dunvel::Interface {

// ------------------------------------------------------------- hud nodes

pc_drawer_t::pc_drawer_t(const std::shared_ptr<pc_drawer_t>& self, core::core_t* core, double hp, double maximum,
                         int32_t level, int32_t portrait)
    : widgets_drawer_t(self, core, panel_priority), hp_maximum(maximum), level(level), portrait(portrait) {
    this->hp.set(static_cast<int32_t>(hp), true);
}

// True when `hp.set` reports a jump or the maximum differs, which makes `set_player_hp` call
// `update_loss`. The comparison has to come before `hp_maximum` is overwritten. The fraction is
// cut off, so 50.2 and 50.7 both reach the gauge as 50.
bool pc_drawer_t::set_hp(double current, double maximum, bool immediate) {
    const bool maximum_changed = maximum != hp_maximum;
    hp_maximum = maximum;
    const bool jumped = hp.set(static_cast<int32_t>(current), immediate);
    return jumped || maximum_changed;
}

mp_drawer_t::mp_drawer_t(const std::shared_ptr<mp_drawer_t>& self, core::core_t* core, int32_t value, int32_t maximum)
    : widgets_drawer_t(self, core, mp_priority), value(value), maximum(maximum) {
    gauge.set(value, true);
}

void mp_drawer_t::mp_flash(core::core_t*, float x, float y) { flashes.push_back({x, y}); }

tp_drawer_t::tp_drawer_t(const std::shared_ptr<tp_drawer_t>& self, core::core_t* core, int32_t value, int32_t maximum)
    : widgets_drawer_t(self, core, panel_priority), maximum(maximum) {
    gauge.set(value, true);
}

floor_drawer_t::floor_drawer_t(const std::shared_ptr<floor_drawer_t>& self, core::core_t* core, uint32_t floor_no)
    : widgets_drawer_t(self, core, panel_priority), floor_no(floor_no) {}

caption_drawer_t::caption_drawer_t(const std::shared_ptr<caption_drawer_t>& self, core::core_t* core, bool flag)
    : widgets_drawer_t(self, core, caption_priority), flag(flag) {}

// An empty target list counts as no live target, which is how `cockpit_t::scope` retires a node of
// another kind. Outside running sub-steps the node stays even if its targets have gone.
void scope_t::advance(const advance_info& info) {
    if (!info.running) return;
    const bool any = std::any_of(targets.begin(), targets.end(), [](const auto& t) { return !t.expired(); });
    if (!any && owner()) suicider::suicide(*this);
}

void loss_t::show(bool) {
    hidden = false;
    opacity = 1.0;
}

// Without `immediate` the opacity keeps its value, and since `hud_alpha` reads the opacity, the
// HUD does not vanish at this call.
void loss_t::hide(bool immediate) {
    hidden = true;
    if (immediate) opacity = 0.0;
}

void dark_t::advance(const advance_info& info) {
    if (info.running && !shown && owner()) suicider::suicide(*this);
}

// ---------------------------------------------------------------- cockpit

cockpit_t::cockpit_t(implement_t* implement) : implement(implement), core(implement ? implement->core : nullptr) {
    widget::game_screen_flag = 1;
}

cockpit_t::~cockpit_t() = default;

void cockpit_t::set_up_drawers(const pc_values_t& player, int32_t mp, int32_t mp_maximum, int32_t tp,
                               int32_t tp_maximum, uint32_t floor_no) {
    pc_drawer = pre_shared::make_self<pc_drawer_t>(core, player.hp, player.hp_maximum, player.level, player.portrait);
    mp_drawer = pre_shared::make_self<mp_drawer_t>(core, mp, mp_maximum);
    tp_drawer = pre_shared::make_self<tp_drawer_t>(core, tp, tp_maximum);
    floor_drawer = pre_shared::make_self<floor_drawer_t>(core, floor_no);
    caption_drawers[0] = pre_shared::make_self<caption_drawer_t>(core, false);
    caption_drawers[1] = pre_shared::make_self<caption_drawer_t>(core, true);
}

void cockpit_t::append_log(uint64_t key, const string_t& text, const std::weak_ptr<const void>&) {
    DebugPrintA("Screen: log %llu \"%s\"", static_cast<unsigned long long>(key), text.str().c_str());
    log_history.push_back({key, text});
    log_history_dirty = true;
}

void cockpit_t::set_player_hp(double hp, double maximum, bool immediate) {
    if (pc_drawer && pc_drawer->set_hp(hp, maximum, immediate)) pc_drawer->update_loss();
}

void cockpit_t::set_player_level(int32_t level) {
    if (!pc_drawer || pc_drawer->level == level) return;
    pc_drawer->level = level;
    pc_drawer->refresh_level();
}

void cockpit_t::set_player_portrait(int32_t key) {
    if (!pc_drawer || pc_drawer->portrait == key) return;
    pc_drawer->portrait = key;
    pc_drawer->refresh_portrait();
}

void cockpit_t::set_mp(int32_t value, int32_t maximum, bool immediate) {
    if (!mp_drawer) return;
    // std::clamp needs a lower bound that is not above the upper one, so a negative maximum is
    // raised to 0 for the clamp, while the drawer stores it as given. A value of 7 with a maximum
    // of 5 becomes 5.
    const int32_t top = std::max(maximum, 0);
    const int32_t clamped = std::clamp(value, 0, top);
    const bool changed = clamped != mp_drawer->value || maximum != mp_drawer->maximum;
    mp_drawer->value = clamped;
    mp_drawer->maximum = maximum;
    mp_drawer->gauge.set(clamped, immediate);
    if (changed) mp_drawer->rebuild_pips();
}

// Pip 2 lands at (131, 9) and its partner, pip 3, at (142, 21).
void cockpit_t::mp_flash(int32_t pip) {
    if (!mp_drawer) return;
    // Pips stand in pairs, the odd one of a pair lower and to the right.
    const float x = 22.0f * static_cast<float>(pip / 2) + 109.0f + 11.0f * static_cast<float>(pip % 2);
    const float y = 12.0f * static_cast<float>(pip % 2) + 9.0f;
    mp_drawer->mp_flash(core, x, y);
}

// The hunger result does not depend on the HUD: it is computed and returned even without a drawer,
// a screen or an actor for the unit.
bool cockpit_t::update_tp(uint32_t unit, int32_t value, int32_t maximum, int32_t reset) {
    if (tp_drawer) {
        // Limits the gauge only: 120 of 100 shows 100 and -5 shows 0, while the hunger test below
        // uses `value` as passed.
        const int32_t shown = maximum < value ? maximum : std::max(value, 0);
        const bool differed = tp_drawer->gauge.target != shown;
        tp_drawer->gauge.set(shown, false);
        tp_drawer->maximum = maximum;
        if (differed) tp_drawer->update_loss();
    }
    // Computed as written: 29 / 100 x 100 truncates to 28.
    const auto a = static_cast<int32_t>(static_cast<double>(value) / 100.0 * 100.0);
    // The threshold is a fraction scaled by 100: 0.5 gives 50, at which a value of 50 is hungry
    // and 60 is not.
    const auto b = static_cast<int32_t>(static_cast<float>(btConfig::get_double(27, 0.0)) * 100.0f);
    const bool hungry = a <= b;
    if (!implement) return hungry;
    if (const auto actor = implement->find_actor(static_cast<gameid::UNIT_ID>(unit))) {
        if (reset) actor->hungry_passive.reset();
        actor->hungry(hungry);
    }
    return hungry;
}

void cockpit_t::set_dp(int32_t value) { dp_value = value; }

void cockpit_t::remove_valet_panel(uint32_t unit) {
    unit_panels.erase(static_cast<int32_t>(unit));
}

void cockpit_t::scope(int32_t kind, std::weak_ptr<const void> target, bool immediate) {
    if (const auto live = scope_node.lock()) {
        if (live->kind == kind) {
            live->targets.push_back(std::move(target));
            return;
        }
        // Left without targets, the old node removes itself in a running sub-step, while
        // `scope_node` moves on to the new one; both can exist until then.
        live->targets.clear();
    }
    const auto made = make_overlay<scope_t>(core, kind, immediate);
    scope_node = made;
    made->targets.push_back(std::move(target));
}

// An overlay is made only to hide: with none alive `hud_alpha` already gives 1, so showing has
// nothing to create. A node that can still be locked but is no longer owned counts as gone.
void cockpit_t::show_loss(bool hide, bool immediate) {
    auto live = loss.lock();
    if (live && !live->owned()) {
        live.reset();
        loss.reset();
    }
    if (!hide) {
        if (live) live->show(immediate);
        return;
    }
    if (!live) {
        live = make_overlay<loss_t>(core);
        loss = live;
    }
    live->hide(immediate);
}

double cockpit_t::hud_alpha() {
    const auto live = loss.lock();
    return live && live->owned() ? live->opacity : 1.0;
}

// Each key holds one request and the highest level wins: with 0.3 and 0.6 requested the overlay
// gets 0.6, and setting the second key to 0 brings back 0.3.
void cockpit_t::set_dark(uint32_t key, float level) {
    if (level <= 0.0f) {
        if (darkness_requests) {
            darkness_requests->erase(key);
            if (darkness_requests->empty()) darkness_requests.reset();
        }
    } else {
        if (!darkness_requests) darkness_requests = std::make_unique<std::unordered_map<uint32_t, float>>();
        (*darkness_requests)[key] = level;
    }
    bool any = false;
    float best = 0.0f;
    if (darkness_requests) {
        for (const auto& [request, value] : *darkness_requests) {
            if (!any || value > best) best = value;
            any = true;
        }
    }
    // The current overlay is retired on every call, even when the strongest level stays the same.
    // With no request left, `dark` keeps referring to the leaving node, so `render_light_lookup`
    // can still return its light until it goes.
    if (const auto live = dark.lock()) live->shown = false;
    if (!any || best <= 0.0f) return;
    dark = make_overlay<dark_t>(core, best);
}

void cockpit_t::set_miasma(int32_t level, bool immediate) {
    auto live = miasma.lock();
    if (!live) {
        live = make_overlay<miasma_t>(core);
        miasma = live;
    }
    live->set_level(level, immediate);
}

// One reference for the whole program, not one per cockpit, so a new cockpit finds rain that an
// earlier one started and that still lives.
std::weak_ptr<rain_t>& rain_reference() {
    static std::weak_ptr<rain_t> reference;
    return reference;
}

// `variant` counts only when a node is made; asking for rain while one lives leaves its variant as
// it is.
void cockpit_t::set_rain(bool variant, bool on) {
    std::weak_ptr<rain_t>& reference = rain_reference();
    if (const auto live = reference.lock()) {
        if (!on && live->owned()) suicider::suicide(*live);
        return;
    }
    if (on) reference = make_overlay<rain_t>(core, variant);
}

namespace {

// `pulse` works as a latch: repeated calls do not run `show` again until `hide_pulse` has cleared
// it, and then the same node is reused if it is still owned.
template <class T> void show_pulse(std::weak_ptr<T>& reference, core::core_t* core) {
    auto live = reference.lock();
    if (!live || !live->owned()) {
        live = make_overlay<T>(core);
        reference = live;
    }
    if (!live->pulse) {
        live->pulse = true;
        live->show(core);
    }
}

template <class T> void hide_pulse(std::weak_ptr<T>& reference) {
    if (const auto live = reference.lock()) {
        live->pulse = false;
        live->hide();
    }
}

}  // namespace

void cockpit_t::show_alert() { show_pulse(alert, core); }
void cockpit_t::show_anacoustic() { show_pulse(anacoustic, core); }
void cockpit_t::hide_alert() { hide_pulse(alert); }
void cockpit_t::hide_anacoustic() { hide_pulse(anacoustic); }

render_light_t cockpit_t::render_light_lookup() {
    const auto live = dark.lock();
    if (live && live->enabled && live->light_slot >= 0) return {true, live->light_slot, live->ambient};
    return {false, -1, 0};
}

// The unit is ignored: every actor gets the light of the dark overlay.
cockpit_t::light_t cockpit_t::actor_light(uint32_t) {
    const render_light_t light = render_light_lookup();
    return {light.active, light.slot, light.ambient};
}

}  // namespace dunvel::Interface
