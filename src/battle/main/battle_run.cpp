/*
 * Starts a battle on the current floor, watches it until it has a result, and offers the
 * operations that scripts and rules call on a running floor. run raises the battle process and
 * calls run_battle, which queues the opening presentation; when that has played out, a callback
 * creates the main object and stores it in the system's driver. A separate watcher node waits for
 * that object to go, then hands control back to the story process. Camera and light moves are
 * queued on the screen's main driver, so they play in the order they are pushed. First-run state
 * and the pending status refresh live in file-level flags that reset_run_state clears.
 */
#include "battle/main/battle_run.h"

#include "battle/system/battle_system.h"
#include "battle/main/battle_main.h"
#include "battle/floor/enemy_unit.h"
#include "battle/floor/floor_setup.h"
#include "battle/floor/stratum_geometry.h"
#include "battle/floor/stratum_map.h"
#include "battle/floor/unit.h"
#include "battle/floor/lower.h"
#include "battle/floor/player_unit.h"
#include "battle/system/screen_faces.h"
#include "battle/system/screen_floor.h"
#include "battle/system/screen_hud.h"
#include "battle/system/screen_lanes.h"
#include "battle/system/screen_main.h"
#include "battle/system/screen_run.h"
#include "battle/system/screen_scene.h"
#include "data/bt_message.h"
#include "data/dungeon_body.h"
#include "data/game_data.h"
#include "data/random_helpers.h"
#include "data/item_list.h"
#include "data/item_script_ops.h"
#include "data/run_records.h"
#include "data/sections.h"
#include "data/unit_table.h"
#include "engine/core.h"
#include "engine/graphic_services.h"
#include "engine/field_view.h"
#include "engine/has_3d.h"
#include "engine/hook_slot.h"
#include "engine/input.h"
#include "engine/node.h"
#include "engine/process_body.h"
#include "engine/process.h"

#include <algorithm>
#include <array>
#include <utility>
#include <cmath>
#include <limits>
#include <numbers>

namespace dunvel::battle {

namespace {

// Marks an unset float, for instance a camera value or coordinate that the caller leaves alone. It
// has to be tested with std::isnan, since NaN compares unequal to itself.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// The integer counterpart of kNaN, the smallest int32_t. grid_or_nan turns it into NaN, so an
// unset cell stays unset through float arithmetic.
constexpr int32_t kNone = static_cast<int32_t>(0x80000000u);
// The passive under which bag items change kind and grow at a floor's start.
constexpr info::passive kItemGrowth{110};
// The per-floor flag word's bit that turns those passes off.
constexpr uint32_t kNoItemPasses = 0x400u;
constexpr int32_t kItemChangedText = 209;
// The reveal flags' bit that opens the whole radar map.
constexpr uint32_t kRevealMap = 0x100u;

// False until run has prepared the first battle; reset_run_state makes the next run count as the
// first again.
bool g_first_run = false;
// The program's first battle shows the operation guide on its first turn.
bool g_first_turn_guide = false;
// A refresh owed to the status window. Setting it defers the work to the main update, which
// performs it while the player may act and no command was built.
bool g_refresh_pending = false;
dunvel::hook_slot<status_saver_fn> g_saver{"battle/main/battle_run.status_saver"};

// The stack entry of the battle process moves to the end; the others keep
// their order.
void bring_to_top(CProcess* process) {
    // With the stack A, B, C, D and B as the process, the rotation gives A, C, D, B. A process
    // that is not on the stack leaves it as it was.
    auto& stack = ProcessStack();
    const auto it = std::find(stack.begin(), stack.end(), process);
    if (it != stack.end()) std::rotate(it, it + 1, stack.end());
}

float grid_or_nan(int32_t v) { return v == kNone ? kNaN : static_cast<float>(v); }
// The last cell before an area's end; an unset end stays unset.
int32_t last_of(int32_t end) { return end == kNone ? kNone : static_cast<int32_t>(static_cast<uint32_t>(end) - 1u); }

// The centre of a point set, as the bounding sphere's centre: the mean of the points.
bool bounding_centre(const std::vector<D3DXVECTOR3>& points, D3DXVECTOR3& centre) {
    // An empty set returns false and leaves the centre untouched, which also keeps the division
    // below from dividing by zero.
    if (points.empty()) return false;
    double x = 0, y = 0, z = 0;
    for (const D3DXVECTOR3& p : points) x += p.x, y += p.y, z += p.z;
    const double n = static_cast<double>(points.size());
    centre = {static_cast<float>(x / n), static_cast<float>(y / n), static_cast<float>(z / n)};
    // One unset coordinate makes the whole sum NaN, so a single NaN x or z among the points
    // rejects the result. The height is not tested.
    return !(std::isnan(centre.x) || std::isnan(centre.z));
}

// While skip is held a camera move takes no time. Otherwise the value passes through, NaN
// included, and callers must cope with that.
float skip_or(float seconds) { return input_info::is_skip_held() ? 0.0f : seconds; }

// Watches a running floor for its end: once the battle has a result, its
// main object has gone and the screen's main driver has played everything
// out, the battle hands control back to the story that ran it.
class run_end_t final : public advancer::node_t, public suicider::node_t {
public:
    explicit run_end_t(system_t* system) : system(system) {}
    void advance(const advance_info&) override {
        // The driver is also expired before the main object has been made, so the result test is
        // what stops this node from ending a battle that is still in its opening.
        if (data::latest_result().value.latest == -1 || !system->driver.expired()) return;
        // Without a screen there is nothing to play out, and the battle ends at once.
        if (const screen_faces_t screen = faces_of(system->presentation.screen); screen && !screen.main->main_driver_idle()) return;
        // The node removes itself right after this, so one battle hands control back once.
        hand_back();
        (void)suicider::suicide(*this);
    }

private:
    // Not owned: the system must outlive this node.
    system_t* system;
};

// The three camera values of the 3D layer: the view in use, or the field's own.
std::array<float, 3> layer_camera(system_t& system, bool field) {
    if (!system.view) return {kNaN, kNaN, kNaN};
    const FieldCamera& c = field ? system.view->loaded.camera : system.view->current.camera;
    return {c.yaw, c.pitch, c.distance};
}

// The light radius the field's first light gives; 0 without a view.
float default_light_radius(system_t& system) { return system.view ? system.view->current.lights[0].Range : 0.0f; }

}  // namespace

// Returns false, with nothing changed, when the battle process has no body or no core system. On
// success the process is on top and the floor's opening is queued.
bool run() {
    battle_process_t& process = battle_process();
    auto* body = process.kind_body();
    system_t* system = process.core();
    if (!body || !system) return false;
    bring_to_top(body);
    // The first battle since the reset also resets the process's mode and hold and releases what
    // the system held. This has to come before run_battle, which initialises the system again.
    if (!g_first_run) {
        g_first_run = true;
        g_first_turn_guide = true;
        body->mode = 1;
        body->hold = 0;
        body->update_enabled = 1;
        system->release();
    }
    run_battle(*system);
    return true;
}

void run_battle(system_t& system) {
    system.on_initialized();
    system.drop_initialisation_hold();
    // The input waits a quarter second before the floor takes keys.
    if (const auto state = core::core_t::state_maker_t::get()) state->input_delay = 0.25;

    const screen_faces_t screen = faces_of(system.presentation.screen);
    std::shared_ptr<unit::unit_t> player;
    // Takes the first player unit found in the unit table; without one, no main object will be
    // created below.
    for (const auto& [id, unit] : system.units)
        if (unit && unit->is_player()) {
            player = unit;
            break;
        }
    if (screen) {
        if (!player) {
            (void)screen.run->wait_drive({});
        } else {
            // The caption and the callback queued after the three-second wait share this counter,
            // which shared ownership keeps alive until both are done with it.
            const auto counter = std::make_shared<int32_t>(0);
            const push_target_t main = screen.lanes->main_driver();
            (void)main->push(screen.run->show_caption(floor_name(data::ivalue(7)), counter));
            (void)main->push(screen.lanes->wait_time(3.0));
            (void)main->push(screen.lanes->callback(counter));
            // The floor's overlays are queued behind the caption and its wait, so they appear
            // after the floor name.
            if (system.switches.floor_overlays.alert) (void)main->push(screen.run->make_alert_callback(true));
            if (system.switches.floor_overlays.anacoustic) (void)main->push(screen.run->make_anacoustic_callback(true));
            if (system.switches.floor_overlays.rain) (void)main->push(screen.run->make_rain_callback(1, 1));
            screen.main->set_radar(data::ivalue(5), false);
            // Held weakly so that the waiting callback does not keep a removed player alive.
            std::weak_ptr<unit::unit_t> watched = player;
            system_t* s = &system;
            (void)screen.run->wait_drive([s, watched] {
                // May be called again while waiting: it does nothing once a main object exists, or
                // if the player has gone in the meantime.
                if (!s->driver.expired() || watched.expired()) return;
                const std::shared_ptr<main_t> made = make_main(s, &s->main_state.saved_turns);
                s->driver = made;
                // Cleared before the guide is shown, so later floors do not repeat it. The main
                // object is told of the guide because it must withhold input from the floor while
                // the guide takes it.
                if (g_first_turn_guide && s->presentation.screen) {
                    g_first_turn_guide = false;
                    made->watch_guide(faces_of(s->presentation.screen).main->show_guide_until_input());
                }
            });
            // The status window is refreshed later by the main object's update, because no main
            // object exists yet at this point.
            g_refresh_pending = true;
        }
    }
    // The watcher is set up even without a screen or a player, so a result can still end the
    // battle.
    auto watch = std::make_shared<run_end_t>(&system);
    suicider::adopt(system.keep_alive(), watch);
    (void)system.advancers().push(watch);
    system.switches.run_started = 1;
}

void hand_back() {
    battle_process_t& process = battle_process();
    if (!process.body) return;
    // The stop is requested and the process rotated first; the story process is raised last. If no
    // process named Script exists, nothing is raised.
    process.stop_requested = 1;
    process::stepping::detail::rotate(process);
    if (CProcess* story = CProcess::FindProcess("Script")) (void)CProcess::BringToTop(story);
}

// Collects the ids to mark on the map at a floor's start. The argument is the second byte of the
// rule flags: rule flags 0x0600 arrive as 0x06, which selects the lowers of kind 3 and the units.
// Bit 0x01, the whole map, is handled by the callers.
std::set<int32_t> floor_start_marks(system_t& system, uint8_t reveal) {
    std::set<int32_t> ids;
    if (reveal & 0x0C) {
        for (const lower_index_t::entry_t& entry : system.lowers.entries()) {
            if (!entry.object) continue;
            const int32_t kind = entry.object->info().type();
            // Bit 0x04 picks kind 3 and bit 0x08 picks kinds 6 to 11; with both set, either match
            // is enough.
            if (((reveal & 0x04) && kind == 3) || ((reveal & 0x08) && kind >= 6 && kind <= 11))
                ids.insert(static_cast<int32_t>(entry.object->id()));
        }
    }
    if (reveal & 0x02) {
        for (const auto& [id, unit] : system.units) {
            if (!unit || unit->is_player()) continue;
            // Hidden units and those with passive 85 stay unmarked even when units are revealed.
            if (unit->is_hidden() || unit->has_passive(info::passive{85})) continue;
            ids.insert(static_cast<int32_t>(unit->id()));
        }
    }
    return ids;
}

// Adds the growth and keeps the result within bounds: level 4 plus 3 with maximum 5 gives 5, and
// level 2 minus 5 gives 1. The maximum is tested on the sum, so an item already above it is
// brought down to it.
float passive_item_level(float level, float amount, float maximum) {
    const float s = level + amount;
    return s > maximum ? maximum : std::max(s, 1.0f);
}

// Runs two passes over the bag: items may first change kind, then items gain levels. Returns true
// only if an item changed kind; growth alone gives false.
bool floor_start_item_passes(system_t& system) {
    // This is the floor's own style word, not the rule flags, where the same bit value means
    // something else.
    if (system.floor.floor_style && (*system.floor.floor_style & kNoItemPasses)) return false;
    const auto player = system.party.current_player_unit();
    if (!player) return false;
    data::item_list_t& bag = data::items_mut();
    const screen_faces_t screen = faces_of(system.presentation.screen);
    bool changed = false;
    // Shared by the whole pass, so many changed items give one sound but a log line each.
    bool sounded = false;
    (void)player->visit_passives(kItemGrowth, [&](const info::passiveinf_t& row) {
        const int32_t source = row.source_id();
        if (source == 0) return false;
        for (data::item_t& item : bag.records) {
            if (item.id != source) continue;
            // The item's level is its chance in percent: level 25 gives 0.25. Equipment gets 0, as
            // its level is a plus level.
            const double level = item.is_equipment() ? 0.0 : static_cast<double>(item.level_float());
            // The roll comes before the target lookup, so a row whose target is not found still
            // calls the generator. Swapping the two could change the sequence of later rolls.
            if (!data::roll_chance64(system.generators.item, level / 100.0)) continue;
            const info::unitinf_t target = info::find_unitinf(row.target_id());
            if (!target) continue;
            // An unidentified item changes silently, so the log does not give it away.
            if (item.is_identified() && screen) {
                btText::message_t message;
                btText::begin_message(message, kItemChangedText, 0);
                // The name must be read here, before the id and info are replaced, because the
                // message names the item as it was.
                data::item_display_name(message, item);
                (void)screen.lanes->main_driver()->push(
                    screen.hud->show_log(command_serial(), btText::narrow_text(message), {}, {}));
                if (!sounded) screen.floor->push_sound_effect("ef098");
                sounded = true;
            }
            // The id and the cached info must change together, or the item would describe one kind
            // and count as another. A later row whose source is the new id can match this item
            // again.
            item.id = target.id();
            item.info = target;
            item.set_level_int(0);
            changed = true;
        }
        return false;
    });
    (void)player->visit_passives(kItemGrowth, [&](const info::passiveinf_t& row) {
        // Growth comes second on purpose of order: done first, it would raise the level that
        // serves as the chance of changing. An item that has just changed grows here under its new
        // id, from its reset level.
        const int32_t source = row.source_id();
        if (source == 0) return false;
        // An equipment item's level is its plus level, which no growth raises.
        for (data::item_t& item : bag.records)
            if (item.id == source && !item.is_equipment())
                item.set_level_float(passive_item_level(item.level_float(), row.param_a(), row.param_b()));
        return false;
    });
    // Items of another kind grant other passives.
    if (changed) data::invalidate_passives();
    return changed;
}

// Brings the flags already stored in the dungeon record back into the running system, with 0 if
// there is no record. Unlike on_initialized_floor it leaves the bag alone and marks no units.
void apply_reveal_flags(system_t& system) {
    const data::dungeon_body_t* body = data::dungeon_data().parsed();
    const uint32_t flags = body ? body->reveal_flags : 0;
    system.switches.reveal_flags = flags;
    if ((flags & kRevealMap) && system.floor_map && system.floor_map->map) system.floor_map->map->reveal_all();
}

// Sets up a new floor: the difficulty's flags go into both the dungeon record and the system, the
// item passes run, and then the map and the marks are revealed. Without a difficulty the flags are
// 0 and nothing is revealed.
void on_initialized_floor() {
    system_t* system = running_system();
    if (!system) return;
    const uint32_t flags = system->difficulty ? system->difficulty.rule_flags() : 0;
    data::dungeon_data_t& record = data::dungeon_data();
    record.mark_changed();
    if (data::dungeon_body_t* body = record.parsed()) body->reveal_flags = flags;
    system->switches.reveal_flags = flags;
    (void)floor_start_item_passes(*system);
    // Keeps bits 8 to 15, so flags 0x0E00 become 0x0E; higher bits are dropped by the cast.
    const uint8_t reveal = static_cast<uint8_t>(flags >> 8);
    if ((flags & kRevealMap) && system->floor_map && system->floor_map->map) system->floor_map->map->reveal_all();
    const std::set<int32_t> ids = floor_start_marks(*system, reveal);
    if (!ids.empty() && system->presentation.screen) (void)faces_of(system->presentation.screen).lanes->main_driver()->push(faces_of(system->presentation.screen).run->mark_units(ids));
}

// Returns the view to the player and undoes what look_boss left behind. Returns false without a
// screen, or without a player, though in the second case the callbacks are queued all the same
// with an unset target.
bool look_player(system_t& system, double seconds) {
    const screen_faces_t screen = faces_of(system.presentation.screen);
    if (!screen) return false;
    const float t = skip_or(static_cast<float>(seconds));
    const push_target_t main = screen.lanes->main_driver();
    (void)main->push(screen.scene->make_end_regard_callback());
    // The light made by look_boss is ended through its shared holder. Dropping the reference here
    // makes the next look_boss create a new one.
    if (system.switches.light_holder) {
        (void)main->push(screen.lanes->callback(system.switches.light_holder));
        system.switches.light_holder.reset();
    }
    (void)main->push(screen.run->make_light_pair_callback(kNaN, kNaN, t));
    const auto player = system.party.current_player_unit();
    if (player) {
        const unit::rect_t& a = player->cell_area();
        const D3DXVECTOR3 at = stratum::cell_to_world({a.x0, a.z0, a.x1, a.z1});
        (void)main->push(screen.run->make_regard_callback(at, static_cast<int32_t>(player->id()), t));
    } else {
        (void)main->push(screen.run->make_regard_callback({kNaN, kNaN, kNaN}, 0, t));
    }
    // look_boss sets this flag after a slow camera change. The values passed are then the field's
    // own yaw, pitch and distance, which bring the camera back; otherwise they are NaN.
    if (system.switches.camera_changed) {
        system.switches.camera_changed = 0;
        const auto v = layer_camera(system, true);
        if (t <= 1.0f) (void)main->push(screen.run->make_light_colour_callback(v[0], v[1], v[2], t));
        else (void)main->push(screen.run->make_light_value_callback(v[0], v[1], v[2], t));
    } else {
        (void)main->push(screen.run->make_light_colour_callback(kNaN, kNaN, kNaN, std::isnan(t) ? 1.5f : t));
    }
    return static_cast<bool>(player);
}

// Turns the view to the player's cell in mode 0, or to the middle of the living bosses in other
// modes, with optional light and camera changes. NaN in an argument means that it is not given.
// Returns false without a screen or when no boss is found.
bool look_boss(system_t& system, const look_boss_args_t& a) {
    const screen_faces_t screen = faces_of(system.presentation.screen);
    if (!screen) return false;
    const push_target_t main = screen.lanes->main_driver();
    (void)main->push(screen.scene->make_end_regard_callback());
    if (!std::isnan(a.light)) {
        // An existing holder is reused, so repeated calls share one holder until look_player
        // releases it.
        if (!system.switches.light_holder) system.switches.light_holder = std::make_shared<int32_t>(0);
        D3DLIGHT9 light{};
        light.Type = D3DLIGHT_POINT;
        light.Diffuse = {a.light, a.light, a.light, 1.0f};
        light.Position = {kNaN, kNaN, kNaN};
        // The third value serves twice: as the light's radius here and as the camera distance
        // further down.
        const float r = std::isnan(a.third) ? default_light_radius(system) : a.third;
        // The range is the squared radius, so 6 gives 36. The cap is the largest range Direct3D 9
        // accepts for a light.
        light.Range = std::min(r * r, std::sqrt(std::numeric_limits<float>::max()));
        light.Attenuation1 = 1.0f;
        (void)main->push(screen.run->light_sequence(system.switches.light_holder, light, {0.0f, 1.75f, 0.0f, 1.75f}));
    }
    D3DXVECTOR3 target{0.0f, 0.0f, 0.0f};
    int32_t object_id = 0;
    if (a.mode == 0) {
        // The player as last cached; the cache is not refreshed here.
        if (const auto p = system.party.current_player.lock()) {
            const unit::rect_t& r = p->cell_area();
            target = stratum::cell_to_world({r.x0, r.z0, r.x1, r.z1});
            object_id = static_cast<int32_t>(p->id());
        }
        // In mode 0 the given coordinates replace the player's world position axis by axis; an
        // axis left NaN keeps the player's.
        if (!std::isnan(a.x)) target.x = a.x;
        if (!std::isnan(a.y)) target.y = a.y;
        if (!std::isnan(a.z)) target.z = a.z;
    } else {
        std::vector<D3DXVECTOR3> corners;
        for (const auto& [id, unit] : system.units) {
            if (!unit || !(unit->enemy_byte() & 0x02) || !unit->alive()) continue;
            const unit::rect_t& r = unit->cell_area();
            // Ends are exclusive, so an area from 4 to 7 contributes cells 4 and 6, whose mean 5
            // is its middle cell.
            const std::array<std::pair<int32_t, int32_t>, 4> four{
                {{r.x0, r.z0}, {r.x0, last_of(r.z1)}, {last_of(r.x1), r.z0}, {last_of(r.x1), last_of(r.z1)}}};
            for (const auto& [x, z] : four) corners.push_back({grid_or_nan(x), 0.0f, grid_or_nan(z)});
        }
        D3DXVECTOR3 centre{};
        // By now the end of the previous regard, and perhaps the light, are already queued; a
        // false return does not take them back.
        if (!bounding_centre(corners, centre)) return false;
        // Here x and z are offsets in cells from the centre, not positions as in mode 0, and NaN
        // counts as no offset.
        const float gx = centre.x + (!std::isnan(a.x) && a.x != 0.0f ? a.x : 0.0f);
        const float gz = centre.z + (!std::isnan(a.z) && a.z != 0.0f ? a.z : 0.0f);
        target = stratum::point_to_world_at({gx, gz}, std::isnan(a.y) ? 0.0f : 5.0f * a.y);
    }
    float single = a.single;
    if (!std::isnan(single)) {
        const D3DApplication& app = graphic_services::d3d();
        const float window = app.back_buffer_height ? static_cast<float>(app.back_buffer_width) /
                                                          static_cast<float>(app.back_buffer_height)
                                                    : 16.0f / 9.0f;
        const float render = 16.0f / 9.0f;
        // Windows wider than 16:9 scale the value up: at 2560 by 1080 the ratio is about 1.33, so
        // 0.9 becomes 1.2. Narrower windows leave it alone.
        if (window > render) single *= window / render;
    }
    const float t = skip_or(a.seconds);
    (void)main->push(screen.run->make_regard_callback(target, object_id, t));
    if (!std::isnan(single)) (void)main->push(screen.run->make_light_single_callback(single, t));
    if (!std::isnan(a.first) || !std::isnan(a.second) || !std::isnan(a.third)) {
        // Components that are not given keep the current camera's values, so one can be changed
        // alone.
        const std::array<float, 3> now = layer_camera(system, false);
        const float v0 = std::isnan(a.first) ? now[0] : a.first;
        const float v1 = std::isnan(a.second) ? now[1] : a.second;
        const float v2 = std::isnan(a.third) ? now[2] : a.third;
        if (t <= 1.0f) {
            (void)main->push(screen.run->make_light_colour_callback(v0, v1, v2, t));
        } else {
            (void)main->push(screen.run->make_light_value_callback(v0, v1, v2, t));
            // Recorded for the slow change only, so after a change of one second or less
            // look_player passes unset camera values.
            system.switches.camera_changed = 1;
        }
    }
    return true;
}

void on_change_mp(system_t& system) {
    if (!system.party.current_player_unit() || !system.presentation.screen) return;
    const int32_t limit = data::ivalue(14);
    // Only the displayed value is clamped, to between 0 and the limit: 130 with limit 100 shows
    // 100. The stored value is not written.
    const int32_t mp = std::max(0, std::min(data::status_data().parsed().mp, limit));
    faces_of(system.presentation.screen).floor->push_mp_update(mp, limit);
}

// Rounds an angle in radians to one of eight directions, 0 to 7, or gives -1 for NaN. Minus a
// quarter turn becomes three quarters, which is 6.
int32_t direction_of_angle(float angle) {
    if (std::isnan(angle)) return -1;
    constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;
    float a = std::fmod(angle, two_pi);
    if (a < 0.0f) a += two_pi;
    const float scaled = a * 8.0f / two_pi;
    // The remainder folds the top end back: 7.6 rounds to 8 and becomes 0.
    return static_cast<int32_t>(std::nearbyint(scaled)) % 8;
}

// Gives the direction from a unit of the given race at x, z towards the player. It is 4 without a
// player, and -1 when both centres coincide or a coordinate is unset.
int32_t opposite_dir(system_t& system, int32_t x, int32_t z, int32_t race) {
    const auto player = system.party.current_player_unit();
    if (!player) return 4;
    // Widened to 64 bits so that the addition cannot overflow near the int32_t limit.
    float px = x == kNone ? kNaN : static_cast<float>(static_cast<int64_t>(x) + 2);
    float pz = z == kNone ? kNaN : static_cast<float>(static_cast<int64_t>(z) + 2);
    if (const info::unitinf_t record = info::find_unitinf(race)) {
        // Moves from the first cell to the middle of the body: size 3 adds 1, size 1 adds nothing.
        const float half = 0.5f * static_cast<float>(std::max(record.cell_size() - 1, 0));
        px += half;
        pz += half;
    }
    const unit::rect_t& r = player->cell_area();
    const horizontal_t<float> centre = h_rect_center({r.x0, r.z0, r.x1, r.z1});
    const float dx = centre.x - px, dz = centre.y - pz;
    if (dx == 0.0f && dz == 0.0f) return -1;
    // The quarter turn makes direction 0 point towards smaller z: with dx 0 and dz -1 the angle is
    // 0, and with dx 1 and dz 0 it is direction 2.
    return direction_of_angle(std::atan2(dz, dx) + std::numbers::pi_v<float> / 2.0f);
}

bool carry_enemy(system_t& system, int32_t id) {
    const auto it = system.units.find(id);
    if (it == system.units.end()) return false;
    auto* enemy = dynamic_cast<unit::enemy_unit_t*>(it->second.get());
    if (!enemy) return false;
    const bool boss = (enemy->enemy_byte() & 0x02) != 0;
    // An ordinary enemy that already carries something refuses a second item; a boss is exempt.
    if (!boss && enemy->any_carried_item([](const data::item_t&) { return true; })) return false;
    const data::item_t* selected = data::selected_item();
    if (!selected) return false;
    enemy->carry_item(*selected);
    data::carry_enemy_store();
    return true;
}

// With now false the request is just noted, and the other two arguments are lost; whoever serves
// it later chooses its own.
void refresh_status_window(bool now, bool update_save_flags, bool with_location) {
    if (!now) {
        g_refresh_pending = true;
        return;
    }
    const system_t* system = running_system();
    // The saver takes its arguments in the opposite order to this function. When refreshing is
    // suppressed or no saver is set, the pending mark is still cleared below.
    if (const auto saver = g_saver.get(); saver && !(system && system->switches.suppress_status_refresh))
        saver(with_location, update_save_flags);
    g_refresh_pending = false;
}

status_saver_fn set_status_saver(status_saver_fn saver) { return g_saver.set(saver); }

bool status_refresh_pending() { return g_refresh_pending; }
// Returned by reference so that callers can set and clear the flag in place.
uint8_t& auto_save_pending() {
    static uint8_t pending = 0;
    return pending;
}
bool first_run_done() { return g_first_run; }

// After this the next run prepares the process afresh and shows the guide again. The installed
// status saver is kept.
void reset_run_state() {
    g_first_run = false;
    g_first_turn_guide = false;
    g_refresh_pending = false;
    auto_save_pending() = 0;
}

}  // namespace dunvel::battle
