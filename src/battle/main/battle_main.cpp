/*
 * Decides when the battle may take a command, tracks the pointer over the floor and ends the
 * battle on a loss or a cleared floor. check_win ties this together: update_flags turns is_idle
 * into the idle and active flags and does the turn's opening work when active rises, after which a
 * loss or a clear is looked for. Message boxes go into wait_list as weak handles, and is_busy
 * holds the game until they are gone. drive_main makes a new main when the last has expired.
 */
#include "battle/main/battle_main.h"

#include "battle/system/battle_system.h"
#include "battle/system/screen_faces.h"
#include "battle/system/screen_floor.h"
#include "battle/system/screen_hud.h"
#include "battle/system/screen_lanes.h"
#include "battle/floor/stratum_geometry.h"
#include "battle/system/screen_main.h"
#include "battle/system/screen_scene.h"
#include "data/bt_text.h"
#include "battle/main/keycfg.h"
#include "battle/floor/npc_unit.h"
#include "battle/floor/party_setup.h"
#include "battle/floor/player_unit.h"
#include "battle/step/after_move.h"
#include "battle/step/turn_ends.h"
#include "battle/floor/unit.h"
#include "data/dungeon_body.h"
#include "data/run_records.h"
#include "data/sections.h"
#include "engine/core_services.h"
#include "engine/debugdraw.h"
#include "engine/graphic.h"
#include "engine/graphic_services.h"
#include "engine/hook_slot.h"
#include "engine/input.h"
#include "engine/process.h"
#include "engine/system.h"
#include "platform/d3dx9/d3dx9_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>

namespace dunvel::battle {

namespace {

// The slot starts empty, and main_clock then falls back to the engine's elapsed seconds.
dunvel::hook_slot<main_clock_fn> current_clock{"battle/main/battle_main.main_clock"};

// π/2 as the float the direction arithmetic uses.
constexpr float quarter_turn = 1.5707964f;

// Appends an entry to a key stack with the id after the last one's.
template <class T> int32_t push_entry(std::vector<T>& stack, T entry) {
    // Ids must rise along the stack, for remove_entry searches it by halves. After 1, 2 and 3 with
    // 2 removed, the next id is 4. The first is 1, which leaves 0 free to mean not registered.
    entry.id = stack.empty() ? 1 : stack.back().id + 1;
    stack.push_back(entry);
    return entry.id;
}

template <class T> void remove_entry(std::vector<T>& stack, int32_t id) {
    const auto it = std::lower_bound(stack.begin(), stack.end(), id, [](const T& e, int32_t v) { return e.id < v; });
    if (it != stack.end() && it->id == id) stack.erase(it);
}

void write_pair(std::ostringstream& out, float a, float b) { out << '(' << a << ',' << b << ')'; }

}  // namespace

namespace {

// A unit's arrival in a cell: the moved handlers' bookkeeping (the arguments
// in their order: new cell, old cell, reveal, force).
act::order_list_t follow_move(unit::unit_t& unit, int32_t cell, int32_t from, bool reveal, int32_t force) {
    act::order_list_t orders;
    // The floor's first placement marks the radar as a step does.
    if ((unit.side_byte() & 0x03) != 0) logic::mark_party_radar(unit, cell);
    logic::moved_handlers().on_unit_moved(orders, unit, cell, from, reveal ? 1 : 0, force != 0);
    return orders;
}

dunvel::hook_slot<move_follow_fn> current_move_follow{"battle/main/battle_main.move_follow", &follow_move};

}  // namespace

move_follow_fn set_move_follow(move_follow_fn fn) { return current_move_follow.set(fn); }

act::order_list_t move_follow_orders(unit::unit_t& unit, int32_t cell, int32_t from, bool flag, int32_t extra) {
    return current_move_follow.call_or(act::order_list_t{}, unit, cell, from, flag, extra);
}

main_clock_fn set_main_clock(main_clock_fn clock) { return current_clock.set(clock); }

double main_clock() {
    const auto clock = current_clock.get();
    return clock ? clock() : GetElapsedSeconds();
}

string_t lose_message(const string_t& name) {
    // The text is data: only "%s" and "%%" are conversions here, so nothing
    // in it can reach for arguments that are not there.
    const std::string_view format = btText::text(0, 0x1a).view();
    std::string out;
    // Only the first %s takes the name; a later one is copied as text. The format "%s: 100%%" with
    // the name Hero gives "Hero: 100%".
    bool named = false;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            if (format[i + 1] == '%') {
                out += '%';
                // Steps over the second character of the pair. Without it the second % of "%%s"
                // would pair with the s and put the name in.
                ++i;
                continue;
            }
            if (format[i + 1] == 's' && !named) {
                out += name.view();
                named = true;
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return string_t(out);
}

// ---- Construction and destruction ----

main_t::main_t(const std::shared_ptr<main_t>& self, system_t* system, int tag, turn_counters_t* saved)
    : keycfg(&data::KEYCFG::instance()),
      system(system),
      screen(faces_of(presentation_of(*system).screen)),
      saved_turns(saved),
      pointer_record(std::make_unique<pointer_t>()),
      pointer(pointer_record.get()),
      self_ref(self) {
    (void)tag;
    (void)system->inputters().push(self);
    // The keep-alive list holds the object from here on, so it outlives the local pointer in
    // drive_main until suicide ends it.
    suicider::adopt(system->keep_alive(), self);
    system->life_list().add(std::weak_ptr<const void>(self));

    // These callbacks capture this, so their handles are kept and dropped with the object.
    if (const auto& debug = system->debug()) {
        debug_handles.push_back(debug->raw_push([this](string_t& text) { debug_pointer_text(text); }));
        debug_handles.push_back(debug->raw_push([this](string_t& text) { debug_grid_text(text); }));
        debug_handles.push_back(debug->raw_push([this](string_t& text) { debug_overlay(text); }));
    }

    if (floor_record_of(*system) && floor_record_of(*system)->floor_type == 1 && screen) {
        const string_t text = btText::text_or(2, 6, 0);
        if (!text.empty()) {
            const uint64_t serial = command_serial();
            (void)screen.lanes->sub_driver()->push(screen.hud->show_log(serial, text, {}, {}));
            // The open notice counts as busy in is_busy, so no command is taken until it has
            // closed.
            wait_list.push_back(screen.main->open_notice(text));
        }
    }
}

main_t::~main_t() {
    // The key stacks lie outside this object and outlive it, so its entries have to be taken out
    // by hand.
    unregister_keys();
    commands.repeat.reset();
    overlays.reach_highlight.drawer.reset();
    after_step.trail.clear();
    overlays.grid_drawer.reset();
    overlays.turn_overlay.reset();
    direction_state.pointer_nodes.clear();
    pointer_record.reset();
    after_step.record.reset();
    walk.blocked_direction.reset();
    wait_list.clear();
    debug_handles.clear();
}

std::shared_ptr<main_t> make_main(system_t* system, main_t::turn_counters_t* saved) {
    return pre_shared::make_self<main_t>(system, 0, saved);
}

void drive_main(system_t& system) {
    // driver_of holds the main weakly, so this makes a new one only after the last is gone. The
    // saved turn counters lie in the main state and carry over from one main to the next.
    if (!driver_of(system).expired()) return;
    const std::shared_ptr<main_t> made = make_main(&system, &main_state_of(system).saved_turns);
    driver_of(system) = made;
}

// ---- Key registration ----

void main_t::register_keys() {
    // An id of 0 marks a group not yet registered, so a repeated call adds only what is lacking
    // and never a second entry.
    if (registration_ids[0] && registration_ids[1] && registration_ids[2]) return;
    keycfg->rebuild_overlaps();
    auto& stacks = input_info::key_stacks();
    if (!registration_ids[0]) {
        const data::KEYCFG::overlapable_t* fast = keycfg->binding(1);
        const int key = fast ? fast->code(1) : 0;
        const int button = fast ? (fast->code(2) > 0 ? fast->code(2) : 0) : 0;
        registration_ids[0] = push_entry(stacks.fast_forward, {static_cast<BYTE>(key), button});
    }
    const auto& f = keycfg->fixed_keys;
    if (!registration_ids[1]) registration_ids[1] = push_entry(stacks.directions, {f[0], f[1], f[2], f[3]});
    if (!registration_ids[2]) registration_ids[2] = push_entry(stacks.numpad, {f[4], f[5], f[6], f[7]});
}

void main_t::unregister_keys() {
    auto& stacks = input_info::key_stacks();
    if (registration_ids[0]) remove_entry(stacks.fast_forward, registration_ids[0]);
    if (registration_ids[1]) remove_entry(stacks.directions, registration_ids[1]);
    if (registration_ids[2]) remove_entry(stacks.numpad, registration_ids[2]);
    // Zeroed so that a second call finds nothing to remove and register_keys can enter the groups
    // anew.
    registration_ids[0] = registration_ids[1] = registration_ids[2] = 0;
}

// ---- Busy and idle ----

bool main_t::return_flag_clear() {
    if (!main_state_of(*system).process_return) return true;
    // Asking can change the answer: the mark is dropped as soon as the system is on top of a
    // process stack that is not empty, and until then the battle stays busy.
    if (!ProcessStack().empty() && system->on_top()) {
        main_state_of(*system).process_return = 0;
        return true;
    }
    return false;
}

bool main_t::is_busy() {
    // Only expired boxes at the end are taken off. An expired box below a live one stays until
    // that one closes, which changes nothing, as a list that is not empty is busy either way.
    if (!wait_list.empty() && wait_list.back().expired()) {
        while (!wait_list.empty() && wait_list.back().expired()) wait_list.pop_back();
        if (wait_list.empty()) system->state().clamp_next = 1;
    }
    if (screen && !screen.main->main_driver_idle()) return true;
    if (!wait_list.empty()) return true;
    if (main_state_of(*system).hold_word != 0) return true;
    // Comes last so that the return mark is dropped only when nothing else keeps the battle busy.
    return !return_flag_clear();
}

bool main_t::counters_saved() const {
    return saved_turns->player == static_cast<int32_t>(turn_of(*system).player) &&
           saved_turns->enemy == static_cast<int32_t>(turn_of(*system).enemy);
}

bool main_t::is_idle() {
    // Tested before is_busy, which has side effects: while the saved counters differ from the
    // turn's, the wait list is not touched here.
    if (!counters_saved()) return false;
    if (is_busy()) return false;
    return main_clock() > turn.idle_threshold;
}

bool main_t::awaits_input() { return turn.active_flag || is_idle(); }

bool main_t::accepts_event(const advance_info& info) { return info.active && info.running && is_idle(); }

// ---- The turn flags ----

void main_t::suppress_held_keys() {
    const auto& debug = system->debug();
    const bool keys = !(debug && debug->debug_key());
    const data::KEYCFG::enables_t enables{keys, keys && input_info::pad_state() == 0};
    for (int id = 1; id <= 6; ++id)
        if (auto* b = keycfg->binding(id)) b->suppress_or_clear_both(enables);
    if (auto* b = keycfg->binding(6, true)) b->suppress_or_clear_both(enables);
    for (int id = 7; id <= 14; ++id)
        if (auto* b = keycfg->binding(id)) b->suppress_or_clear_both(enables);
    for (auto& b : keycfg->shortcuts) b.suppress_or_clear_both(enables);
}

void main_t::update_flags(const advance_info& info) {
    const bool idle = info.active && info.running && is_idle();
    // Idle and active differ by the player: once the player is gone the battle can be idle but not
    // active, which check_win reads as a loss while lose_armed is set.
    bool active = idle && party_of(*system).has_player();
    if (idle != turn.idle_flag) {
        turn.idle_flag = idle;
        if (idle && info.cursor) log_panel.wheel_baseline = static_cast<int32_t>(info.cursor->wheel_total);
    }
    if (active && !turn.active_flag) {
        // A help balloon that was cleared takes this rise: active stays down for this call, and a
        // later one can raise it.
        if (services_i* s = services(); s && s->clear_help_balloon()) active = false;
    }
    if (active != turn.active_flag) {
        turn.active_flag = active;
        if (active) {
            walk.last_move_time = 0.0;
            modifiers.auto_face = {};
            walk.blocked_direction.reset();
            direction_state.hover_cell[0] = stratum::no_cell_coord;
            suppress_held_keys();
            if (!(input_services::devices().mouse_buttons[0] & 0x80)) commands.last_command_kind = 0;

            if (main_state_of(*system).floor_entry) {
                main_state_of(*system).floor_entry = 0;
                data::dungeon_body_t* dungeon = data::dungeon_data().parsed();
                const int32_t floor_id = floor_record_of(*system) ? floor_record_of(*system)->serial : 0;
                services_i* s = services();
                if (floor_record_of(*system) && floor_record_of(*system)->floor_type == 3 && dungeon &&
                    dungeon->greeted_floor != floor_id) {
                    // Noted before the voices are gathered, so the floor counts as greeted even if
                    // no unit has one to play. The serial goes into the dungeon data, whose
                    // serialized copy is then stale.
                    dungeon->greeted_floor = floor_id;
                    data::dungeon_data().blob_valid = 0;
                    std::vector<uint32_t> voices;
                    for (const auto& [id, unit] : units_of(*system)) {
                        if (!unit || !s) continue;
                        if ((unit->info().flags_a() & 0x20) && (unit->enemy_byte() & 0x02))
                            s->voice_candidates(*unit, voices);
                    }
                    if (!voices.empty()) core_services::sound().play_random(voices);
                } else if (dungeon && dungeon->party_greeting) {
                    // Reached only when no floor greeting was due; otherwise the mark stays up and
                    // waits for a later entry.
                    dungeon->party_greeting = 0;
                    data::dungeon_data().blob_valid = 0;
                    if (!main_state_of(*system).party_voices.empty()) core_services::sound().play_random(main_state_of(*system).party_voices);
                }
            }
            // The player's turn begins once per command: a rise after a
            // presentation of the turn's own orders is the same turn.
            if (!turn_of(*system).started) {
                turn_of(*system).started = 1;
                run_orders(logic::player_turn_start(*system));
            }
        }
    }
    turn.no_result = data::latest_result().value.latest == -1;
}

void main_t::check_win(const advance_info& info) {
    // Needed below to tell a fresh rise of active from a flag that was up before this call.
    const bool was_active = turn.active_flag;
    update_flags(info);
    if (turn.lose_armed && turn.idle_flag && !turn.active_flag && !party_of(*system).has_player()) {
        lose(info);
        return;
    }
    // A counter of 1 waits for the next rise of active; a higher one asks at once, even if active
    // was up already. With 2 and enemies left, floor_clear puts it to 1 and the checks go back to
    // once per rise; on a clear floor it goes to 0 and they stop.
    if (main_state_of(*system).clear_counter != 0 && turn.active_flag &&
        (!was_active || main_state_of(*system).clear_counter > 1)) {
        // The pushed wait and query can make the battle busy, so the flags are worked out again in
        // the same call.
        if (floor_clear()) update_flags(info);
    }
}

void main_t::lose(const advance_info& info) {
    // Disarmed first, so one loss is announced once.
    turn.lose_armed = false;
    if (switches_of(*system).finish_asap) {
        (void)suicider::suicide(*this);
        return;
    }
    const string_t message = lose_message(btText::text(1, data::ivalue(0)));
    const command_t tail = screen.lanes->sub_driver()->push(screen.lanes->wait_time(0.0));
    system_t* sys = system;
    // Weak, so the waiting question does not keep the main alive; if it is gone when the answer
    // comes, nothing happens.
    std::weak_ptr<main_i> me = driver_of(*sys);
    const std::weak_ptr<const void> box =
        screen.main->ask_log_then(tail, message, btText::text(0, 0x1b), [me] {
            if (const auto main = std::dynamic_pointer_cast<main_t>(me.lock())) (void)suicider::suicide(*main);
        });
    // No box is open, so no answer could end the main; it ends itself here.
    if (box.expired()) {
        screen.main->set_radar(screen.main->radar_type() ? screen.main->radar_type() : 1, true);
        (void)suicider::suicide(*this);
        return;
    }
    wait_list.push_back(box);
    screen.main->set_radar(screen.main->radar_type() ? screen.main->radar_type() : 1, true);
    // The box just listed makes is_busy true, which takes the idle flag down before this call
    // returns.
    update_flags(info);
}

bool main_t::floor_clear() {
    for (const auto& [id, unit] : units_of(*system)) {
        if (unit && unit->enemy_byte() != 0) {
            main_state_of(*system).clear_counter = 1;
            return false;
        }
    }
    main_state_of(*system).clear_counter = 0;
    double wait = 0.0;
    std::function<void()> second;
    // Only in this mode does the query get a callback, which ends the main; otherwise second stays
    // empty and the wait is 0.
    if (switches_of(*system).finish_asap) {
        wait = 2.0;
        std::weak_ptr<main_i> me = driver_of(*system);
        second = [me] {
            if (const auto main = std::dynamic_pointer_cast<main_t>(me.lock())) (void)suicider::suicide(*main);
        };
    }
    (void)screen.lanes->main_driver()->push(screen.lanes->wait_time(wait));
    screen.main->push_query("win_event", {}, std::move(second));
    return true;
}

// ---- The pointer ----

void main_t::track_pointer(const advance_info& info, const unit::unit_t* player) {
    pointer_t& p = *pointer;
    const float nan = pointer_t::nan;
    // Without a cursor the position stays NaN; every ordered comparison with NaN is false, so
    // valid comes out false with no test of its own.
    D3DXVECTOR2 position{nan, nan};
    if (info.cursor) position = info.cursor->position();
    const core_services::screen_size_t screen_size = core_services::shell().screen_size();
    p.captured = false;
    p.valid = position.x >= 0.0f && position.x < static_cast<float>(screen_size.width) && position.y >= 0.0f &&
              position.y < static_cast<float>(screen_size.height);
    p.screen = {position.x, position.y};

    static const D3DXVECTOR3 origin{0.0f, 0.0f, 0.0f}, up{0.0f, 1.0f, 0.0f};
    D3DXPLANE ground;
    D3DXPlaneFromPointNormal(&ground, &origin, &up);
    // The same pixel at the nearest and the farthest depth; unprojected, the two points give the
    // line of sight through it.
    const D3DXVECTOR3 screen_points[2] = {{position.x, position.y, 0.0f}, {position.x, position.y, 1.0f}};
    D3DXVECTOR3 line[2] = {{nan, nan, nan}, {nan, nan, nan}};
    const auto& d3d = graphic_services::d3d();
    const D3DXMATRIX combined = d3d.view * d3d.projection;
    const std::shared_ptr<D3DVIEWPORT9> viewport = graphic::default_viewport();
    if (viewport) {
        (void)D3DXVec3UnprojectArray(line, sizeof(D3DXVECTOR3), screen_points, sizeof(D3DXVECTOR3), viewport.get(),
                                     nullptr, nullptr, &combined, 2);
    }
    D3DXVECTOR3 hit;
    // A line parallel to the ground has no single meeting point, and then the far end of the line
    // is used.
    p.ground = D3DXPlaneIntersectLine(&hit, &ground, &line[0], &line[1]) ? hit : line[1];
    p.grid = {stratum::world_x_to_grid(p.ground.x), stratum::world_z_to_grid(p.ground.z)};
    p.cell = {stratum::round_coord(p.grid.x), stratum::round_coord(p.grid.y)};

    // The ground point, grid and cell above do not need a player; what is measured from the player
    // is emptied, and direction -1 means none.
    if (!player) {
        p.player_centre = {nan, nan};
        p.offset = {0.0f, 0.0f};
        p.rounded_offset = {0, 0};
        p.angle = nan;
        p.direction = -1;
        return;
    }
    const unit::rect_t& area = player->cell_area();
    const h_rect_t<int> rect{area.x0, area.z0, area.x1, area.z1};
    p.player_centre = h_rect_center(rect);
    p.offset = {p.grid.x - p.player_centre.x, p.grid.y - p.player_centre.y};
    p.rounded_offset = {stratum::round_coord(p.offset.x), stratum::round_coord(p.offset.y)};
    const horizontal_t<int> own{rect.x0, rect.y0};
    // Outside the player's corner cell the angle comes from whole cells, so it does not shift
    // while the pointer moves within one cell; inside it the fine offset from the centre decides.
    if (p.cell != own) {
        const auto diff = [](int32_t a, int32_t b) {
            // NaN carries the missing cell through atan2 into the angle; subtracting the marker as
            // a number would give a false direction.
            if (a == stratum::no_cell_coord || b == stratum::no_cell_coord) return std::numeric_limits<float>::quiet_NaN();
            return static_cast<float>(a - b);
        };
        const float dx = diff(p.cell.x, own.x), dy = diff(p.cell.y, own.y);
        // The quarter turn puts angle 0 towards lower grid y: a difference of (0, -1) gives 0, (1,
        // 0) gives π/2 and (0, 1) gives π.
        p.angle = (dx == 0.0f && dy == 0.0f) ? nan : std::atan2(dy, dx) + quarter_turn;
    } else {
        // atan2 of two zeros answers 0, which would read as a direction of its own, so the exact
        // centre gives NaN.
        p.angle = (p.offset.x == 0.0f && p.offset.y == 0.0f) ? nan : std::atan2(p.offset.y, p.offset.x) + quarter_turn;
    }
    p.direction = stratum::angle_to_dir(p.angle);
}

// ---- Debug texts ----

void main_t::debug_pointer_text(string_t& text) const {
    const pointer_t& p = *pointer;
    std::ostringstream out;
    out << (p.captured ? "On Screen" : p.valid ? "on screen" : "OffScreen");
    out << " world(" << p.ground.x << ',' << p.ground.y << ',' << p.ground.z << ')';
    out << " screen";
    write_pair(out, p.screen.x, p.screen.y);
    text = string_t(out.str());
}

void main_t::debug_grid_text(string_t& text) const {
    const pointer_t& p = *pointer;
    std::ostringstream out;
    // The shown grid is the internal one less 2: internal 5.5 reads as 3.5.
    out << "grid(" << p.grid.x - 2 << ',' << p.grid.y - 2 << ')';
    out << " internal(" << p.grid.x << ',' << p.grid.y << ':' << stratum::float_to_grid_no(p.grid) << ')';
    out << " offset";
    write_pair(out, p.offset.x, p.offset.y);
    out << " dir(" << p.angle * 57.29578f << ')';
    text = string_t(out.str());
}

void main_t::debug_overlay(string_t& text) const {
    const pointer_t& p = *pointer;
    // The no-cell mark is left unshifted, so it still shows as itself.
    const auto shifted = [](int32_t v) { return v == stratum::no_cell_coord ? v : v - 2; };
    std::ostringstream out;
    out << "grid(" << shifted(p.cell.x) << ',' << shifted(p.cell.y) << ')';
    out << " internal(" << p.cell.x << ',' << p.cell.y << ':' << stratum::to_grid_no(p.cell) << ')';
    out << " offset(" << p.rounded_offset.x << ',' << p.rounded_offset.y << ')';
    out << " dir(" << direction_name(p.direction) << ')';
    out << " turn(" << turn_of(*system).enemy << ':' << turn_of(*system).player << ':' << turn_of(*system).extra;
    if (turn_of(*system).time_stop != 0) out << '-' << turn_of(*system).time_stop;
    out << ')';
    text = string_t(out.str());
}

// ---- Helpers of the update ----

void main_t::run_orders(const act::order_list_t& orders) {
    if (orders.empty() || !screen) return;
    act::play_orders(screen, orders);
}

// ---- The battle system's operations ----

void on_initialized(system_t& system) { system.on_initialized(); }

void system_t::on_initialized() {
    if (lifetime.initialisation_hold) {
        drop_initialisation_hold();
        if (party.current_player_unit() && presentation.screen) {
            (void)faces_of(presentation.screen).lanes->sub_driver()->push(faces_of(presentation.screen).scene->make_end_regard_callback());
            if (implement_raw) implement_raw->step_camera(0.0);
            const uint8_t marker = party_hooks().marker_byte ? party_hooks().marker_byte() : 0;
            faces_of(presentation.screen).floor->push_marker_update(static_cast<uint8_t>(marker & 1));
            ++command_serial();
            const auto player = party.current_player_unit();
            // The cell the player stands on now: a restored floor places its
            // player without the placement call that records the cell, and a
            // follow from no cell would build the player's view for a spot
            // outside every room, hiding the floor's units and lights.
            const unit::rect_t& area = player->cell_area();
            const int32_t cell = stratum::to_grid_no({area.x0, area.z0});
            const act::order_list_t orders = move_follow_orders(*player, cell, -1, true, 0);
            if (!orders.empty()) {
                // Played to the end right here, in steps of 0.5, so that the arrival is finished
                // before initialised is set.
                act::play_orders(*presentation.screen, orders);
                while (!faces_of(presentation.screen).main->main_driver_idle()) faces_of(presentation.screen).main->drive_main(0.5);
            }
        }
    }
    // Set on every path, also when there was no hold or no player.
    main_state.initialised = 1;
}

}  // namespace dunvel::battle
