/*
 * Turns changes wanted on the battle screen into command nodes that do their work later, when they
 * are run. A maker captures its arguments by value in a lambda and changes nothing itself;
 * make_request wraps that lambda in a request_t, and cockpit_request adds the cockpit lookup in
 * front of it. Requests that touch the floor map, the marker mask, the actors, the effects or the
 * music use make_request directly, so they work without a cockpit. Nodes reach the screen through
 * the raw address of the interface_t, which must therefore outlive them. The music requests also
 * share state between runs: the registered controls and the remembered number.
 */
#include "interface/hud/hud_requests.h"

#include "battle/system/system_floor.h"
#include "battle/floor/stratum_map.h"
#include "data/run_records.h"
#include "engine/hook_slot.h"
#include "engine/log.h"
#include "engine/script_services.h"
#include "interface/actors/actor.h"
#include "interface/actors/actor_table.h"
#include "interface/hud/cockpit.h"
#include "interface/actors/fader.h"
#include "interface/hud/hud_panels.h"
#include "interface/implement.h"
#include "interface/effects/pop_any.h"
#include "interface/hud/radar.h"

#include <utility>

namespace dunvel::Interface {

namespace hud_requests_detail {

// Read when a music request runs, not when it is made, so a registration that comes in between
// still counts. It may be empty, and its user tests for null.
dunvel::hook_slot<battle_music_i*> g_music{"interface/hud_requests.battle_music"};

// The request node: the captured values live in the node's own block, and
// the node's function object holds only the node's address, which fits the
// function object's inline space. So a request is one allocation.
template <class F> class request_t final : public callback_t {
public:
    // The base is built before body_, so it starts with an empty function and the real one is
    // assigned here, once body_ exists. That function captures `this`, so the node has to stay at
    // the address where it was built; a copied or moved node would call into the old one.
    request_t(implement_t* implement, F body) : callback_t(implement, {}), body_(std::move(body)) {
        function = [this] { body_(); };
    }

private:
    F body_;
};

// `body` receives the cockpit and runs only while the screen has one.
template <class F> request_ptr make_request(const interface_t& ui, F body) {
    // make_shared builds the node in place, which keeps the captured `this` valid. The control
    // block remembers the concrete request_t<F>, so the captures are destroyed properly even
    // though callers hold a pointer to callback_t.
    return std::make_shared<request_t<F>>(ui.implement_raw, std::move(body));
}

template <class F> request_ptr cockpit_request(const interface_t& ui, F body) {
    const interface_t* facade = &ui;
    // The cockpit is fetched on each run, so one created or replaced after the request was made is
    // the one used. With no cockpit the request is dropped, not retried. The lambda is not
    // mutable, so `body` is const here and the bodies passed in cannot modify their captures.
    return make_request(ui, [facade, body = std::move(body)] {
        if (cockpit_t* cockpit = facade->implement_raw->cockpit_raw) body(*cockpit);
    });
}

// Packs b into the upper 32 bits and a into the lower 32. The casts through uint32_t matter for
// negative values: a = -1, b = 2 gives 0x00000002FFFFFFFF, while a directly widened -1 would set
// the upper half too and wipe out b.
uint64_t log_key(int32_t a, int32_t b) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(b)) << 32) | static_cast<uint32_t>(a);
}

// Accepts null, which is how a failed panel lookup arrives. An unchanged level returns early and
// causes no refresh; otherwise the new level is stored before the refresh is asked for.
void set_valet_level(vl_drawer_t* panel, int32_t level) {
    if (!panel || panel->level == level) return;
    panel->level = level;
    panel->refresh_level(false);
}

// Unlike the level, the HP is not compared here: set_hp decides through its result whether the
// panel needs a refresh.
void set_valet_hp(vl_drawer_t* panel, double hp, double maximum, bool immediate) {
    if (panel && panel->set_hp(hp, maximum, immediate)) panel->refresh_hp(false);
}

}  // namespace hud_requests_detail

using hud_requests_detail::cockpit_request;
using hud_requests_detail::make_request;

// The slot keeps a bare pointer and battle_music_i has a protected destructor, so ownership stays
// with the registrant, which must keep the object alive while it is registered.
battle_music_i* set_battle_music(battle_music_i* music) { return hud_requests_detail::g_music.set(music); }

// Hands out a reference, so an assignment through it writes straight into the dungeon record.
int32_t& remembered_battle_music() { return data::dungeon_music_number(); }

// The pips form a zigzag: each step goes 11 to the right, even pips at y 9 and odd ones at y 21.
// Pip 4 gives q = 2, r = 0 and (153, 9); pip 5 gives q = 2, r = 1 and (164, 21). Pips count from 0
// and there is no range check; a negative odd pip would leave a remainder of -1 and fall outside
// the two rows.
pip_place_t mp_pip_place(int32_t pip) noexcept {
    const int32_t q = pip / 2, r = pip % 2;
    return {static_cast<float>(109 + 22 * q + 11 * r), static_cast<float>(9 + 12 * r)};
}

// ---------------------------------------------------------------- logs

request_ptr make_log_callback(const interface_t& ui, int32_t a, int32_t b, const string_t& text) {
    const uint64_t key = hud_requests_detail::log_key(a, b);
    // The text is captured as a copy because the caller's string may be gone by the time the node
    // runs. The line is appended with an empty owner.
    return cockpit_request(ui, [key, text](cockpit_t& cockpit) { cockpit.append_log(key, text, {}); });
}

request_ptr make_show_log_callback(const interface_t& ui, int32_t a, int32_t b, const string_t& text,
                                   std::weak_ptr<const void> owner, std::shared_ptr<uint8_t> cancel) {
    const uint64_t key = hud_requests_detail::log_key(a, b);
    return cockpit_request(ui, [key, text, owner = std::move(owner), cancel = std::move(cancel)](cockpit_t& cockpit) {
        // The flag is shared with the requester and read at run time, so it can still be set while
        // the request waits. A null `cancel` means the line cannot be called off.
        if (cancel && *cancel != 0) return;
        cockpit.append_log(key, text, owner);
    });
}

// ---------------------------------------------------------------- player panel, MP, TP

request_ptr make_hud_hp_callback(const interface_t& ui, double hp, double maximum, bool immediate) {
    return cockpit_request(ui, [=](cockpit_t& cockpit) { cockpit.set_player_hp(hp, maximum, immediate); });
}

request_ptr make_mp_callback(const interface_t& ui, int32_t value, int32_t maximum, bool immediate) {
    return cockpit_request(ui, [=](cockpit_t& cockpit) { cockpit.set_mp(value, maximum, immediate); });
}

request_ptr make_player_level_callback(const interface_t& ui, int32_t level) {
    return cockpit_request(ui, [=](cockpit_t& cockpit) { cockpit.set_player_level(level); });
}

request_ptr make_player_value_callback(const interface_t& ui, int32_t value) {
    return cockpit_request(ui, [=](cockpit_t& cockpit) { cockpit.set_player_portrait(value); });
}

request_ptr make_tp_change_callback(const interface_t& ui, int32_t tp, int32_t maximum, uint32_t unit, bool restart) {
    // update_tp takes the unit first, unlike this maker, and receives `restart` as 1 or 0. Its
    // result is dropped.
    return cockpit_request(ui, [=](cockpit_t& cockpit) { (void)cockpit.update_tp(unit, tp, maximum, restart ? 1 : 0); });
}

request_ptr make_mp_flash_callback(const interface_t& ui, int32_t pip) {
    return cockpit_request(ui, [=](cockpit_t& cockpit) { cockpit.mp_flash(pip); });
}

request_ptr make_dp_callback(const interface_t& ui, int32_t value, bool immediate) {
    return cockpit_request(ui, [=](cockpit_t& cockpit) { cockpit.set_dp(value, immediate); });
}

// ---------------------------------------------------------------- valet panels

request_ptr make_add_valet_cockpit_callback(const interface_t& ui, uint32_t unit_key, int32_t panel_key, int32_t level,
                                            double hp, double maximum, valet_sort_t sort, uint8_t flag) {
    // The panel is set up before a unit is bound to it. Panel key 0 does nothing at all, while
    // unit key 0 still sets the panel and just skips the binding, so such a panel is addressed by
    // its panel key.
    return cockpit_request(ui, [=](cockpit_t& cockpit) {
        if (panel_key == 0) return;
        cockpit.set_valet_panel(panel_key, level, flag != 0, hp, maximum);
        if (unit_key == 0) return;
        // The captured panel_key is const inside this lambda; the copy gives the call a modifiable
        // variable, and whatever is left in it afterwards is discarded.
        int32_t bound = panel_key;
        cockpit.bind_valet_unit(static_cast<int32_t>(unit_key), static_cast<uint32_t>(sort.key), sort.flag != 0, bound,
                                flag != 0);
    });
}

request_ptr make_valet_level_by_panel_callback(const interface_t& ui, int32_t panel_key, int32_t level) {
    return cockpit_request(ui, [=](cockpit_t& cockpit) {
        // The pointer returned by the lookup is a temporary that lasts until the end of the full
        // expression, so the raw pointer from get() is good for the whole call but must not be
        // stored.
        hud_requests_detail::set_valet_level(cockpit.find_valet_panel(panel_key).get(), level);
    });
}

request_ptr make_valet_level_callback(const interface_t& ui, uint32_t unit_key, int32_t level) {
    return cockpit_request(ui, [=](cockpit_t& cockpit) {
        // Goes through the unit lookup instead of the panel key; a unit without a panel yields
        // null, which set_valet_level ignores.
        hud_requests_detail::set_valet_level(cockpit.find_valet_panel_of_unit(static_cast<int32_t>(unit_key)).get(),
                                             level);
    });
}

request_ptr make_valet_hp_by_panel_callback(const interface_t& ui, int32_t panel_key, double hp, double maximum,
                                            bool immediate) {
    return cockpit_request(ui, [=](cockpit_t& cockpit) {
        hud_requests_detail::set_valet_hp(cockpit.find_valet_panel(panel_key).get(), hp, maximum, immediate);
    });
}

request_ptr make_valet_hp_callback(const interface_t& ui, uint32_t unit_key, double hp, double maximum,
                                   bool immediate) {
    return cockpit_request(ui, [=](cockpit_t& cockpit) {
        hud_requests_detail::set_valet_hp(cockpit.find_valet_panel_of_unit(static_cast<int32_t>(unit_key)).get(), hp,
                                          maximum, immediate);
    });
}

request_ptr make_valet_relocation_callback(const interface_t& ui, uint8_t relocate, uint8_t again) {
    return cockpit_request(ui, [=](cockpit_t& cockpit) {
        // Comes before the relocater is looked up, so a relocater in place after this call is
        // ended in the same run. With `relocate` 0 nothing new is requested, but one already live
        // is still ended below.
        if (relocate != 0) cockpit.request_relocation(again != 0);
        // Ending the relocater lays the column out now.
        if (const auto live = cockpit.relocater.lock()) {
            // The cockpit's reference is cleared before leave() runs, so code reached from leave()
            // no longer finds this relocater there. The locked `live` keeps the object alive until
            // the call is over.
            cockpit.relocater.reset();
            live->leave();
        }
    });
}

// ---------------------------------------------------------------- captions

request_ptr make_show_caption_callback(const interface_t& ui, const string_t& text,
                                       std::weak_ptr<const void> companion, uint8_t drawer) {
    return cockpit_request(ui, [text, companion = std::move(companion), drawer](cockpit_t& cockpit) {
        // A single-line caption is the two-text call with an empty second text; here the caller
        // picks the drawer, while make_caption_callback passes true.
        cockpit.show_caption(text, string_t(), companion, drawer != 0);
    });
}

request_ptr make_caption_callback(const interface_t& ui, const string_t& first, const string_t& second,
                                  std::weak_ptr<const void> companion) {
    return cockpit_request(ui, [first, second, companion = std::move(companion)](cockpit_t& cockpit) {
        cockpit.show_caption(first, second, companion, true);
    });
}

// ---------------------------------------------------------------- overlays

request_ptr make_scope_callback(const interface_t& ui, int32_t value, std::weak_ptr<const void> target, bool flag) {
    return cockpit_request(ui, [value, target = std::move(target), flag](cockpit_t& cockpit) {
        cockpit.scope(value, target, flag);
    });
}

request_ptr make_dark_callback(const interface_t& ui, float level, uint32_t key) {
    // set_dark takes the key first, the reverse of this maker's order.
    return cockpit_request(ui, [=](cockpit_t& cockpit) { cockpit.set_dark(key, level); });
}

request_ptr make_rain_callback(const interface_t& ui, int32_t level, bool on) {
    // Rain knows no strength: any non-zero level, negative ones included, becomes true. Miasma
    // below passes its number through unchanged.
    return cockpit_request(ui, [=](cockpit_t& cockpit) { cockpit.set_rain(level != 0, on); });
}

request_ptr make_miasma_callback(const interface_t& ui, int32_t level, bool on) {
    return cockpit_request(ui, [=](cockpit_t& cockpit) { cockpit.set_miasma(level, on); });
}

request_ptr make_alert_callback(const interface_t& ui, bool on) {
    return cockpit_request(ui, [=](cockpit_t& cockpit) { on ? cockpit.show_alert() : cockpit.hide_alert(); });
}

request_ptr make_anacoustic_callback(const interface_t& ui, bool on) {
    return cockpit_request(ui,
                           [=](cockpit_t& cockpit) { on ? cockpit.show_anacoustic() : cockpit.hide_anacoustic(); });
}

request_ptr make_show_loss_callback(const interface_t& ui, bool show, bool second) {
    return cockpit_request(ui, [=](cockpit_t& cockpit) { cockpit.show_loss(show, second); });
}

// ---------------------------------------------------------------- radar and markers

request_ptr make_touch_radar_callback(const interface_t& ui, std::vector<int32_t> cells) {
    const interface_t* facade = &ui;
    // Marks cells in the floor's map, not in a drawer, so it needs a floor with a map but no
    // cockpit.
    return make_request(ui, [facade, cells = std::move(cells)] {
        battle::floor_map_holder_t* floor = facade->implement_raw->second;
        if (!floor || !floor->map) return;
        // For example {5, -1, 7} becomes {5, 7}, while {-1} stays {-1}. An empty list, or several
        // cells that are all -1, still reaches explore_cells as an empty list.
        std::vector<stratum::grid_no> numbers;
        numbers.reserve(cells.size());
        // Several cells skip the "no cell" value; a lone one is marked as it is.
        for (const int32_t cell : cells)
            if (cells.size() == 1 || cell != -1) numbers.push_back(cell);
        floor->map->explore_cells(numbers);
    });
}

request_ptr make_marker_mode_callback(const interface_t& ui, int32_t mode) {
    const interface_t* facade = &ui;
    // Replaces the whole mask instead of adding bits to it; a mode of -1 sets all 32 bits.
    return make_request(ui, [facade, mode] { facade->implement_raw->marker_mask = static_cast<uint32_t>(mode); });
}

request_ptr make_radar_count_reset_callback(const interface_t& ui, int32_t kind) {
    return cockpit_request(ui, [kind](cockpit_t& cockpit) {
        // The radar is tested first because the counter range is read through it. A kind outside
        // that range is ignored.
        if (!cockpit.radar || kind < 0 || static_cast<size_t>(kind) >= cockpit.radar->ping_counters.size()) return;
        cockpit.radar->ping_counters[static_cast<size_t>(kind)] = 0;
    });
}

// ---------------------------------------------------------------- actors and effects

request_ptr make_the_world_callback(const interface_t& ui, std::function<void(std::shared_ptr<void>)> on_stopped) {
    const interface_t* facade = &ui;
    return make_request(ui, [facade, on_stopped = std::move(on_stopped)] {
        // The handle is made when the node runs, so the stop begins then and not when it was
        // requested. What counts is its lifetime; the number inside is not used here.
        auto handle = std::make_shared<int32_t>(0);
        implement_t& screen = *facade->implement_raw;
        screen.world_stop = handle;
        // The actors on screen stop with the world as an actor joining later
        // does (interface_t::join_the_world): inverted, passive motions held.
        for (const auto& [unit, actor] : screen.actors)
            if (actor && actor->stoppable) actor->invert_color(handle, true);
        DebugPrintA("Screen: run the_world");
        // The local handle is moved out last, after the screen and the actors have received it. If
        // `on_stopped` is empty, this strong reference goes away as the node's function returns.
        if (on_stopped) on_stopped(std::move(handle));
    });
}

request_ptr make_actor_effect_callback(const interface_t& ui, uint32_t unit, std::weak_ptr<const void> token) {
    const interface_t* facade = &ui;
    return make_request(ui, [facade, unit, token = std::move(token)] {
        // Locking keeps the token alive through the colour call. An expired token ends the request
        // before the actor is looked up, and a unit without an actor is skipped. The call passes
        // false where the time stop passes true.
        const auto live = token.lock();
        if (!live) return;
        const auto actor = facade->implement_raw->find_actor(static_cast<gameid::UNIT_ID>(unit));
        if (actor) actor->invert_color(live, false);
    });
}

request_ptr make_effect_clear_callback(const interface_t& ui) {
    return make_request(ui, [] { effects_sweep(); });
}

// ---------------------------------------------------------------- music

request_ptr make_resume_music_callback(const interface_t& ui, int32_t mode) {
    return make_request(ui, [mode] {
        battle_music_i* music = hud_requests_detail::g_music.get();
        switch (mode) {
        case 0:
            // The number is remembered even when no music controls are registered. A "MusicNo" of
            // 0 leaves the earlier number in place. Since stop() clears "MusicNo", this mode has
            // to run before a stop if the current music is to be replayed later.
            if (const int32_t number = script::GetScriptVar("MusicNo"); number != 0) remembered_battle_music() = number;
            if (music) music->fade(0, 0.3);
            break;
        case 1:
            if (music) music->stop();
            break;
        case 2:
            if (music) music->stop();
            // With a remembered 7, mode 2 stops the current music and plays number 7 at volume
            // 100. With 0 it stops the music and leaves it silent.
            if (music && remembered_battle_music() != 0) music->play(remembered_battle_music(), 2, 100);
            break;
        default:
            break;
        }
    });
}

// ---------------------------------------------------------------- pops

request_ptr make_pop_callback(const interface_t& ui, uint32_t id, horizontal_t<int> cell) {
    // The core pointer is read now, at making time, and kept raw, so the core must still exist
    // when the node runs. An id of 0x00300000 has 3 in bits 20 to 23 and gives image 1018; the
    // possible images run from 1015 to 1030.
    core::core_t* core = ui.core;
    // Each id kind (bits 20 to 23) has its own icon.
    const int32_t image = 1015 + static_cast<int32_t>((id >> 20) & 15u);
    return make_request(ui, [core, cell, image] { (void)POP_ANY::make_pop_any(core, cell, image); });
}

request_ptr make_pop_callback2(const interface_t& ui, horizontal_t<int> cell) {
    core::core_t* core = ui.core;
    // Image 1014 lies just below the range make_pop_callback can produce, so the two makers do not
    // share an icon.
    return make_request(ui, [core, cell] { (void)POP_ANY::make_pop_any(core, cell, 1014); });
}

request_ptr make_pop_exclamation_callback(const interface_t& ui, horizontal_t<int> cell) {
    // This pop and the item pop go through the cockpit, so without one they are dropped, unlike
    // the POP_ANY pops above.
    return cockpit_request(ui, [cell](cockpit_t& cockpit) { cockpit.pop_exclamation(cell); });
}

request_ptr make_item_pop_callback(const interface_t& ui, int32_t item, horizontal_t<int> cell, int32_t a, int32_t b) {
    return cockpit_request(ui, [=](cockpit_t& cockpit) { cockpit.pop_item(item, cell, a, b); });
}

request_ptr make_unit_portrait_callback(const interface_t& ui, int32_t kind, horizontal_t<int> cell) {
    core::core_t* core = ui.core;
    return make_request(ui, [core, kind, cell] {
        // The record is looked up at run time. The empty test has to come first because the figure
        // kind is read from the record; a kind without a record, or with a figure other than 'S',
        // shows no pop.
        const actorinf_t record = find_actorinf(static_cast<gameid::RACE_ID>(kind));
        if (!record || record.figure_kind() != 'S') return;
        (void)POP_ANY::make_pop_any(core, cell, POP_ANY::make_sprite_shape(core, record));
    });
}

}  // namespace dunvel::Interface
