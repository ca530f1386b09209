/*
 * Turns each HUD request into a change on an existing node, or into a new node where the request
 * calls for one. Log texts are trimmed and interned, then go to the history and the scrolling log;
 * the history is sorted only when it is read. Companion panels are tracked by two maps, key to
 * panel and unit to panel, and changes of membership end in one shared relocation request.
 * Overlays are held weakly, so a reference is locked before its node is steered, replaced or
 * created.
 */
#include "interface/hud/cockpit.h"
#include "interface/boxes/click_wait.h"
#include "interface/hud/hud_requests.h"

#include "data/bt_config.h"
#include "engine/log.h"
#include "interface/implement.h"
#include "ui/widget.h"

#include <algorithm>

namespace dunvel::Interface {

// ---------------------------------------------------------------- cockpit

cockpit_t::cockpit_t(implement_t* implement) : implement(implement), core(implement ? implement->core : nullptr) {
    widget::game_screen_flag = 1;
}

cockpit_t::~cockpit_t() = default;

void cockpit_t::set_up_drawers(const pc_values_t& player, int32_t mp, int32_t mp_maximum, int32_t tp,
                               int32_t tp_maximum, uint32_t floor_no) {
    // The player panel stays where it is made: a new one replaces the old
    // in the keep-alive list too.
    if (pc_drawer && pc_drawer->owner()) suicider::suicide(*pc_drawer);
    pc_drawer = make_pc_drawer(core, player.portrait, player.level, player.hp, player.hp_maximum, true);
    mp_drawer = make_mp_drawer(core, mp, mp_maximum, true);
    tp_drawer = make_tp_drawer(core, tp, tp_maximum, true);
    floor_drawer = make_floor_drawer(core, floor_no, true);
    caption_drawers[0] = make_caption_drawer(core, false);
    caption_drawers[1] = make_caption_drawer(core, true);
}

// The history and the scrolling log get the same trimmed string, but only the log sees the pin. A
// pin that was never set counts as expired, so blank text without one returns before anything is
// stored or created.
void cockpit_t::append_log(uint64_t key, const string_t& text, const std::weak_ptr<const void>& pin) {
    const string_t trimmed = trim_log_text(text);
    if (trimmed.empty() && pin.expired()) return;
    // For a text already in the set, insert changes nothing and returns the stored element: a
    // message repeated ten times has one entry in the set and ten in the history.
    const string_t interned = *log_text_set.insert(trimmed).first;
    if (!interned.empty()) {
        DebugPrintA("Screen: log %llu \"%s\"", static_cast<unsigned long long>(key), interned.c_str());
        log_history.push_back({key, interned});
        log_history_dirty = true;
    }
    auto log = dynamic_log.lock();
    if (!log) {
        log = make_dynamic_log(core);
        // A log made while logs_shown is false needs a hold token from the start, kept alive by
        // log_holds; without it the new log would appear on screen.
        if (!logs_shown) log_holds.push_back(log->hold());
        dynamic_log = log;
    }
    log->push_line(interned, pin);
}

// Messages are appended as they arrive and sorting waits for a reader. The dirty flag is shared
// with compose_log_text, so whichever reads first sorts for both.
std::weak_ptr<stable_log_t> cockpit_t::make_stable_log_panel(int32_t option, std::function<void()> on_close) {
    if (log_history.empty()) return {};
    if (log_history_dirty) {
        log_history_dirty = false;
        sort_log_history(log_history);
    }
    return make_stable_log(core, option, std::move(on_close), log_history);
}

std::weak_ptr<manual_t> cockpit_t::make_manual(std::function<void()> on_finish) {
    return create_manual(core, std::move(on_finish));
}

void cockpit_t::compose_log_text(std::ostream& out) {
    if (log_history_dirty) {
        log_history_dirty = false;
        sort_log_history(log_history);
    }
    write_log_history(out, log_history);
}

void cockpit_t::show_caption(const string_t& first, const string_t& second, std::weak_ptr<const void> token,
                             bool index) {
    // This runs ahead of the checks below, so drawer 0 gives up the text even when drawer 1 does
    // not exist and nothing new is shown.
    if (index && caption_drawers[0]) caption_drawers[0]->retire(first);
    caption_drawer_t* drawer = caption_drawers[index ? 1 : 0].get();
    if (!drawer || (first.empty() && second.empty())) return;
    DebugPrintA("Screen: caption %s%s%s", first.c_str(), second.empty() ? "" : " | ", second.c_str());
    drawer->queue.push_back({{first, second}, index, std::move(token)});
    // A drawer that is idle or on its way out has to fade in again; in any other state its fade is
    // left as it is.
    if (drawer->state == caption_drawer_t::idle || drawer->state == caption_drawer_t::fading_out)
        drawer->state = caption_drawer_t::fading_in;
    drawer->show_entry({first, second}, index);
    // A cut caption gets its band at full opacity at once.
    if (index) drawer->band_group->alpha = 1.0;
}

// The loss factor is applied again only when set_hp reports a change.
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
    if (mp_drawer) mp_drawer->set(value, maximum, immediate);
}

void cockpit_t::mp_flash(int32_t pip) {
    if (!mp_drawer) return;
    // Pips stand in pairs, the odd one of a pair lower and to the right.
    const pip_place_t at = mp_pip_place(pip);
    mp_drawer->mp_flash(core, at.x, at.y);
}

// The gauge shows the limited value, but hunger is judged from the raw one and against 100, not
// against maximum. The result is computed and returned even without a gauge, an implement or an
// actor for the unit.
bool cockpit_t::update_tp(uint32_t unit, int32_t value, int32_t maximum, int32_t reset) {
    if (tp_drawer) {
        const int32_t shown = maximum < value ? maximum : std::max(value, 0);
        // The comparison has to come before set, which overwrites the target.
        const bool differed = tp_drawer->gauge.target != shown;
        tp_drawer->gauge.set(shown, false);
        tp_drawer->maximum = maximum;
        if (differed) tp_drawer->update_loss();
    }
    // Computed as written: 29 / 100 x 100 truncates to 28.
    const auto a = static_cast<int32_t>(static_cast<double>(value) / 100.0 * 100.0);
    // A configured 0.5 gives 50 here, so a TP of 50 is hungry and one of 60 is not.
    const auto b = static_cast<int32_t>(static_cast<float>(btConfig::get_double(27, 0.0)) * 100.0f);
    const bool hungry = a <= b;
    if (!implement) return hungry;
    if (const auto actor = implement->find_actor(static_cast<gameid::UNIT_ID>(unit))) {
        if (reset) actor->hungry_passive.reset();
        actor->hungry(hungry);
    }
    return hungry;
}

void cockpit_t::set_dp(int32_t value, bool immediate) {
    dp_value = value;
    if (const auto dp = dp_drawer.lock()) dp->set_value(value, immediate);
}

// ------------------------------------------------------------ valet column

std::shared_ptr<vl_drawer_t> cockpit_t::find_valet_panel(int32_t key) {
    const auto it = valet_panels.find(key);
    if (it == valet_panels.end()) return nullptr;
    auto panel = it->second.lock();
    // A removed panel may still be referenced elsewhere, so a successful lock is not enough and
    // the owner is checked too.
    return panel && panel->owner() ? panel : nullptr;
}

std::shared_ptr<vl_drawer_t> cockpit_t::find_valet_panel_of_unit(int32_t unit) {
    const auto it = unit_panels.find(unit);
    if (it == unit_panels.end()) return nullptr;
    auto panel = it->second.lock();
    return panel && panel->owner() ? panel : nullptr;
}

void cockpit_t::set_valet_hp(vl_drawer_t* panel, double hp, double maximum) {
    if (panel && panel->set_hp(hp, maximum, false)) panel->refresh_hp(false);
}

// operator[] leaves an empty reference for a new key, so an unknown key and a dead panel both fall
// through to making a panel. Updating a live panel requests no relocation.
void cockpit_t::set_valet_panel(int32_t key, int32_t level, bool immediate, double hp, double maximum) {
    if (key == 0) return;
    std::weak_ptr<vl_drawer_t>& entry = valet_panels[key];
    if (const auto panel = entry.lock(); panel && panel->live()) {
        if (panel->level != level) {
            panel->level = level;
            panel->refresh_level(false);
        }
        if (panel->set_hp(hp, maximum, immediate)) panel->refresh_hp(false);
        return;
    }
    entry = make_vl_drawer(core, key, level, hp, maximum, true);
    request_relocation(immediate);
}

// The key works in both directions: nonzero, it names the panel to bind; zero, it receives the key
// of the unit's former panel. It stays 0 if the unit had no binding or the panel has expired, and
// remove_valet_panel stops on that.
void cockpit_t::bind_valet_unit(int32_t unit, uint32_t sort_key, bool sort_flag, int32_t& key, bool immediate) {
    if (unit == 0) return;
    if (key == 0) {
        const auto it = unit_panels.find(unit);
        if (it == unit_panels.end()) return;
        if (const auto panel = it->second.lock()) {
            key = panel->key;
            panel->sort_key = 0xffffffffu;
            panel->sort_flag = false;
        }
        unit_panels.erase(it);
        request_relocation(immediate);
        return;
    }
    const auto it = valet_panels.find(key);
    if (it == valet_panels.end()) return;
    const auto panel = it->second.lock();
    if (!panel || !panel->live()) {
        valet_panels.erase(it);
        return;
    }
    panel->sort_key = sort_key;
    panel->sort_flag = sort_flag;
    std::weak_ptr<vl_drawer_t>& bound = unit_panels[unit];
    // A unit already bound to this panel has had its sort values updated above, but no relocation
    // is requested for it.
    if (bound.lock() == panel) return;
    bound = panel;
    request_relocation(immediate);
}

void cockpit_t::remove_valet_panel(uint32_t unit_id, bool immediate) {
    const auto unit = static_cast<int32_t>(unit_id);
    int32_t key = 0;
    // Passing key 0 unbinds the unit and reports its panel: if unit 7 was bound to panel 3, key is
    // 3 afterwards and the steps below retire panel 3.
    bind_valet_unit(unit, 0xffffffffu, false, key, immediate);
    if (key == 0) return;
    const auto it = valet_panels.find(key);
    if (it == valet_panels.end()) return;
    const auto panel = it->second.lock();
    if (panel && panel->live()) {
        panel->active = false;
        panel->move_to({-300.0f, panel->position.y}, immediate, true);
    }
    // Comparing with owner_before in both directions matches references by ownership, which works
    // even when the panel has expired and lock would give null. It must run before the erase
    // below, which destroys the reference it compares with.
    std::erase_if(unit_panels, [&](const auto& bound) { return !bound.second.owner_before(it->second) &&
                                                                !it->second.owner_before(bound.second); });
    valet_panels.erase(it);
    request_relocation(immediate);
}

// A pending relocater absorbs further requests. Its immediate flag can be raised but not lowered,
// so a gradual request after an immediate one stays immediate.
void cockpit_t::request_relocation(bool immediate) {
    if (const auto live = relocater.lock(); live && live->owner()) {
        if (immediate) live->immediate = true;
        return;
    }
    relocater = make_valet_relocater(core, this, immediate);
}

void cockpit_t::relayout_valet_panels() {
    request_relocation(true);
    if (const auto live = relocater.lock()) {
        // With the reference cleared before leave, a request raised from here on makes a new
        // relocater instead of joining the one that is finishing.
        relocater.reset();
        live->leave();
    }
}

// The immediate flag counts only when a new scope is made; adding a target to a live scope of the
// same kind ignores it.
void cockpit_t::scope(int32_t kind, std::weak_ptr<const void> target, bool immediate) {
    if (const auto live = scope_node.lock()) {
        if (live->kind == kind) {
            live->targets.push_back(std::move(target));
            return;
        }
        live->targets.clear();
    }
    const auto made = make_scope(implement, kind, immediate);
    scope_node = made;
    made->targets.push_back(std::move(target));
}

// Here hide refers to the HUD, not to the overlay: hiding makes the overlay if needed, while
// showing without one has nothing to undo. An overlay that is no longer owned is forgotten first,
// so that hiding makes a fresh one.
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
        live = make_overlay<loss_t>(core, this);
        loss = live;
    }
    live->hide(immediate);
}

double cockpit_t::hud_alpha() {
    const auto live = loss.lock();
    return live && live->owned() ? live->opacity : 1.0;
}

// A level of 0 or below withdraws the key's request. With 0.3 under key 1 and 0.6 under key 2,
// withdrawing key 2 leaves 0.3 as the strongest, and a new node is made with that level.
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
    // The old node is dismissed even when the strongest level is unchanged; with no request left,
    // nothing takes its place.
    if (const auto live = dark.lock()) live->shown = false;
    if (!any || best <= 0.0f) return;
    dark = make_overlay<dark_t>(core, core, best);
}

void cockpit_t::set_miasma(int32_t level, bool immediate) {
    auto live = miasma.lock();
    if (!live) {
        live = make_overlay<miasma_t>(core, core);
        miasma = live;
    }
    live->set_level(static_cast<uint32_t>(level), immediate);
}

std::weak_ptr<rain_t>& rain_reference() {
    static std::weak_ptr<rain_t> reference;
    return reference;
}

// A rain that still exists takes precedence over a request to start one, so the variant matters
// only when none is there.
void cockpit_t::set_rain(bool variant, bool on) {
    std::weak_ptr<rain_t>& reference = rain_reference();
    if (const auto live = reference.lock()) {
        if (!on && live->owned()) suicider::suicide(*live);
        return;
    }
    if (on) reference = make_overlay<rain_t>(core, variant);
}

namespace {

// The pulse flag marks a show in progress, so repeated calls trigger show once. After hide_pulse
// clears it, the next call starts again, on the same node if that is still owned.
template <class T> void show_pulse(std::weak_ptr<T>& reference, core::core_t* core,
                                   std::shared_ptr<T> (*make)(core::core_t*)) {
    auto live = reference.lock();
    if (!live || !live->owned()) {
        live = make(core);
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

void cockpit_t::show_alert() { show_pulse(alert, core, &make_alert); }
void cockpit_t::show_anacoustic() { show_pulse(anacoustic, core, &make_anacoustic); }
void cockpit_t::hide_alert() { hide_pulse(alert); }
void cockpit_t::hide_anacoustic() { hide_pulse(anacoustic); }

// The slot is -1 unless the darkness node is enabled and holds a slot of 0 or above.
render_light_t cockpit_t::render_light_lookup() {
    const auto live = dark.lock();
    if (live && live->enabled && live->light_slot >= 0) return {true, live->light_slot, live->ambient};
    return {false, -1, 0};
}

// The unit is ignored: every actor gets the same answer.
cockpit_t::light_t cockpit_t::actor_light(uint32_t) {
    const render_light_t light = render_light_lookup();
    return {light.active, light.slot, light.ambient};
}

}  // namespace dunvel::Interface
