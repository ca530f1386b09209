// The per-sub-step update of the battle main object: the order of its phases
// and what gates each. What each phase does inside lives with the phase.
#include "battle/main/battle_main.h"
#include "battle/main/battle_run.h"
#include "battle/system/battle_system.h"

#include "battle/main/keycfg.h"
#include "battle/floor/npc_unit.h"
#include "battle/floor/party_setup.h"
#include "battle/floor/player_unit.h"
#include "battle/orders/act_runner.h"
#include "battle/system/screen_actors.h"
#include "battle/system/screen_floor.h"
#include "battle/system/screen_lanes.h"
#include "battle/system/screen_main.h"
#include "battle/rules/rule_helpers.h"
#include "battle/rules/valet_join.h"
#include "battle/floor/stratum_floor.h"
#include "battle/floor/stratum_grid.h"
#include "battle/floor/stratum_map.h"
#include "battle/floor/unit.h"
#include "data/dungeon_body.h"
#include "data/run_records.h"
#include "data/sections.h"
#include "engine/core_services.h"
#include "engine/debugdraw.h"
#include "engine/input.h"
#include "platform/win32.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace dunvel::battle {

namespace {

// Mouse button i (0 primary, 2 middle, 3 the fourth) went down in this frame, or is held.
bool button_went_down(size_t i) {
    const auto& d = input_services::devices();
    return (d.mouse_buttons[i] & 0x80) && !(d.mouse_buttons_previous[i] & 0x80);
}
bool button_held(size_t i) { return (input_services::devices().mouse_buttons[i] & 0x80) != 0; }

// The requests the battle screen queued for the scripts (a fall's "kill" or
// "seize"): each is served once, its functions in order, which sets the
// script variables the scripts read; the presentation waiting for the
// queue to drain then goes on.
void serve_script_requests(system_t& system) {
    auto& queue = presentation_of(system).script_requests.queue;
    while (!queue.empty()) {
        script_request_t request = std::move(queue.front());
        queue.pop_front();
        if (request.on_first) request.on_first();
        if (request.on_second) request.on_second();
    }
}

// The keys and buttons of the input record, this poll's and the last.
std::vector<BYTE> input_record() {
    const auto& d = input_services::devices();
    std::vector<BYTE> out;
    const auto add = [&out](const auto& table) { out.insert(out.end(), std::begin(table), std::end(table)); };
    add(d.keys);
    add(d.keys_previous);
    add(d.mouse_buttons);
    add(d.mouse_buttons_previous);
    add(d.pad_buttons);
    add(d.pad_buttons_previous);
    return out;
}

data::KEYCFG::enables_t key_enables(system_t& system) {
    const auto& debug = system.debug();
    const bool keys = !(debug && debug->debug_key());
    return {keys, keys && input_info::pad_state() == 0};
}

}  // namespace

void run_reactions(system_t& system) { system.run_reactions(); }

void system_t::run_reactions() {
    std::vector<std::shared_ptr<unit::unit_t>> reacting;
    for (const auto& [id, weak] : party.reacting_units)
        if (auto unit = weak.lock()) reacting.push_back(std::move(unit));
    party.reacting_units.clear();
    if (reacting.empty()) return;
    // The reaction builders append to the order list the slot holds.
    auto list = std::make_shared<act::order_list_t>();
    std::shared_ptr<void> orders = list;
    for (const auto& unit : reacting)
        if (auto* npc = dynamic_cast<unit::npc_unit_t*>(unit.get())) npc->react(orders, 0, nullptr);
    if (presentation.screen) act::play_orders(*presentation.screen, *list);
}

void main_t::update(advance_info& info) {
    // 1. The key configuration is registered while the battle is on top.
    if (info.on_top && system->fresh)
        register_keys();
    else
        unregister_keys();

    // 2. Input sampling. The guide of the first turn takes its input ahead
    // of the floor. When one of its own keys has just closed it (it took
    // the input), the input record of that press is spent for the floor (an
    // update may come more than once on one record) and a shared key held
    // then fires for nobody; any other press that closed it is the floor's.
    if (latches.guide_watched && latches.guide.expired()) {
        latches.guide_watched = false;
        if (!info.accept_input) {
            latches.spent = input_record();
            suppress_held_keys();
        }
    } else if (!latches.spent.empty() && latches.spent != input_record()) {
        latches.spent.clear();
    }
    if (!latches.spent.empty()) info.accept_input = 0;
    sample_input(info);

    // 2.1 The scripts' requests.
    serve_script_requests(*system);

    // 3. The action phase: at most one command starts.
    action_phase(info);

    // 4. The idle events.
    idle_events(info);

    // 5. The exclamation.
    if (!main_state_of(*system).exclamations.empty() && main_state_of(*system).exclamation_block.expired()) {
        main_state_of(*system).exclamations.clear();
        main_state_of(*system).events.clear();
        const auto player = party_of(*system).current_player_unit();
        if (player && floor_map_of(*system) && floor_map_of(*system)->map) {
            const unit::rect_t& area = player->cell_area();
            if (logic::cell_is_open(*floor_map_of(*system)->map, area.x0, area.z0)) {
                screen.main->push_exclamation(area.x0, area.z0);
                turn.idle_threshold = main_clock() + 0.1 + 0.7;
            }
        }
    }

    // 6. Lose and floor-clear checks.
    check_win(info);

    // 7. The pointer.
    {
        const auto player = party_of(*system).current_player_unit();
        track_pointer(info, player.get());
    }

    // 8. Upkeep while the player may act.
    if (turn.active_flag) active_upkeep(info);

    // 9. The debug console.
    if (run_console(info)) return;

    // 10. A battle result ends the object; the call still completes.
    if (turn.active_flag && data::latest_result().value.latest != -1) (void)suicider::suicide(*this);

    const data::KEYCFG::enables_t enables = key_enables(*system);

    // 11. Modifiers.
    update_modifiers(info);

    // 12. The hover target.
    update_hover_target();

    // 13. Deferred reactions.
    if (turn.active_flag && !party_of(*system).reacting_units.empty()) run_reactions(*system);

    // 14. A command.
    bool consumed = false;
    if (const command_request_t request = read_command_request(info); request.kind != kNoRequest)
        consumed = build_command(info, request);

    // 15. A skill key, unless a command was built.
    if (const key_result_t skill = read_skill_key(info, false); skill.value != 0) {
        if (!consumed) consumed = use_skill_key(info, skill.value);
    }

    // 16. A pending status refresh.
    if (status_refresh_pending() && turn.active_flag && !consumed) {
        refresh_status_window(true, true, true);
        system->state().clamp_next = 1;
        screen.main->push_clear_actor_flags();
    }

    // 17. The camp menu.
    if (read_menu_key(info, false).value != 0) open_camp_menu(info);

    // 18. The shortcut menu.
    if (const int32_t n = read_shortcut_key(info, false).value; n >= 1 && n <= 10) {
        open_shortcut_menu(info, n - 1);
    }

    // 19. The log panel.
    if (turn.idle_flag) step_log_panel(info, enables);

    // 20. The manual and the radar.
    if (turn.active_flag && turn.no_result && info.accept_input) manual_and_radar_keys(info, enables);

    // 21. Facing.
    if (const facing_request_t facing = read_facing_request(info); facing.direction >= 0) {
        const auto player = party_of(*system).current_player_unit();
        if (player && facing.direction != player->dir() && !modifiers.auto_face.pressed && modifiers.turn_mode) {
            if (auto* first = keycfg->binding(6)) first->suppress_or_clear_both(enables);
        }
        turn_player(facing.direction, facing.from_pointer);
    }

    // 22. Pointer feedback.
    update_pointer_nodes();

    // 23. The grid while the diagonal lock is held.
    if (turn.active_flag && turn.no_result && modifiers.diagonal_lock) {
        if (!overlays.grid_drawer && floor_map_of(*system) && floor_map_of(*system)->map) {
            stratum::implement_t& map = *floor_map_of(*system)->map;
            overlays.grid_drawer = std::make_unique<drawer_pair_t>();
            overlays.grid_drawer->first = map.grid_line_drawer();
            if (const auto player = party_of(*system).current_player_unit()) {
                const unit::rect_t& area = player->cell_area();
                overlays.grid_drawer->second = map.grid_frame({area.x0, area.z0, area.x1, area.z1});
            }
        }
    } else {
        overlays.grid_drawer.reset();
    }

    // 24. The turn overlay and the reach highlight.
    update_turn_overlay();
    update_reach_highlight(consumed || !turn.active_flag);
}

// The log panel opens or scrolls by the wheel or its keys, or by a request.
void main_t::step_log_panel(advance_info& info, const data::KEYCFG::enables_t& enables) {
    int32_t step = 0;
    if (info.accept_input && log_panel.log_request) {
        step = -1;
    } else if (info.accept_input) {
        if (info.cursor) {
            const int32_t wheel = static_cast<int32_t>(info.cursor->wheel_total);
            if (wheel != log_panel.wheel_baseline) {
                step = wheel > log_panel.wheel_baseline ? -1 : 1;
                log_panel.wheel_baseline = wheel;
            }
        }
        if (auto* up = keycfg->binding(10); up && up->test_action(enables, false).hit) step -= 1;
        if (auto* down = keycfg->binding(11); down && down->test_action(enables, false).hit) step += 1;
    }
    if (step != 0) {
        latches.secondary = false;
        log_panel.log_request = false;
        (void)open_menu_node(&info, screen.main->open_log_panel(step));
    }
}

// F2 opens the manual; the radar's keys and the middle button cycle its view.
void main_t::manual_and_radar_keys(advance_info& info, const data::KEYCFG::enables_t& enables) {
    const auto& d = input_services::devices();
    if ((d.keys[VK_F2] & 0x80) && !(d.keys_previous[VK_F2] & 0x80)) open_manual(info);
    int32_t step = button_went_down(2) ? 1 : 0;
    if (auto* back = keycfg->binding(8); back && back->test_action(enables, false).hit) step -= 1;
    if (auto* next = keycfg->binding(9); next && next->test_action(enables, false).hit) step += 1;
    if (step != 0) {
        const int32_t old_type = data::ivalue(5) == 0 ? 2 : data::ivalue(5);
        int32_t type = old_type;
        if (step > 0)
            type = type == 1 ? 2 : type == 2 ? 3 : type == 3 ? 1 : type;
        else
            type = type == 1 ? 3 : type == 3 ? 2 : type == 2 ? 1 : type;
        data::set_ivalue(5, type);
        screen.main->set_radar(type, false);
        if (screen.main->radar_type() != old_type) {
            core_services::sound().play("se001", 1.0f);
            info.accept_input = 0;
            if (const auto refresh = party_hooks().refresh_status_window) refresh();
            latches.just_acted = true;
        }
    }
}

void main_t::watch_guide(std::weak_ptr<const void> guide) {
    latches.guide_watched = !guide.expired();
    latches.guide = std::move(guide);
}

void main_t::sample_input(advance_info& info) {
    const bool runs = wait_list.empty() && main_state_of(*system).hold_word == 0 && return_flag_clear() && info.running;
    if (!runs) {
        if (latches.pending) {
            latches.act.value = {};
            latches.cell.cell = -1;
            latches.cell.flag = 0;
            latches.menu.value = {};
            latches.shortcut.value = 0;
            latches.shortcut.flag = 0;
            latches.skill.value = 0;
            latches.skill.flag = 0;
            latches.pending = false;
        }
        return;
    }
    if (!latches.spent.empty()) return;
    if (latches.just_acted && !is_busy()) latches.just_acted = false;
    const double now = main_clock();
    const data::KEYCFG::enables_t enables = key_enables(*system);
    if (auto* act = keycfg->binding(2); act && act->press_or_suppress(enables)) {
        latches.act = {now, {1, 0}};
        latches.pending = true;
    }
    if (pointer->valid && button_held(0) && (commands.last_command_kind == 3 || button_went_down(0))) {
        const stratum::grid_no cell = stratum::to_grid_no(pointer->cell);
        if (cell != stratum::no_grid) {
            latches.cell = {now, cell, 0};
            latches.pending = true;
        }
    }
    // A press that comes through the release of a shared key right after a
    // command was built is the end of that command's press: dropped once.
    const auto keep = [this](const key_result_t& result) {
        if (result.value == 0) return false;
        if (result.via_overlap && latches.just_acted) {
            latches.just_acted = false;
            return false;
        }
        return true;
    };
    if (const key_result_t menu = read_menu_key(info, true); keep(menu)) {
        latches.menu = {now, {1, static_cast<uint8_t>(menu.via_overlap)}};
        latches.pending = true;
    }
    if (const key_result_t shortcut = read_shortcut_key(info, true); keep(shortcut)) {
        latches.shortcut = {now, shortcut.value, static_cast<uint8_t>(shortcut.via_overlap)};
        latches.pending = true;
    }
    if (const key_result_t skill = read_skill_key(info, true); keep(skill)) {
        latches.skill = {now, skill.value, static_cast<uint8_t>(skill.via_overlap)};
        latches.pending = true;
    }
}

void main_t::action_phase(advance_info& info) {
    queues_t& queues = queues_of(*system);
    // 3.1 The player command queue.
    if (!queues.player_follow_ups.empty()) {
        if (is_busy()) return;
        if (party_of(*system).current_player_unit()) {
            run_player_queue();
            return;
        }
        queues.player_follow_ups.clear();
    }

    // 3.2 The heap: the smallest key first, the earliest of equal keys.
    if (!queues.delayed_skills.empty()) {
        if (is_busy()) return;
        while (!queues.delayed_skills.empty()) {
            auto& heap = queues.delayed_skills;
            const auto it = std::min_element(heap.begin(), heap.end(), [](const auto& a, const auto& b) {
                return static_cast<int32_t>(a->key) < static_cast<int32_t>(b->key);
            });
            const std::unique_ptr<delayed_skill_t> record = std::move(*it);
            heap.erase(it);
            if (!record || !record->skill || !party_of(*system).current_player_unit()) continue;
            run_queued_action(record->skill, record->value, record->unit_id);
            return;
        }
    }

    // 3.3 The repeat command.
    if (commands.repeat) {
        if (is_busy()) return;
        for (const auto& [id, cell] : commands.repeat->placements) {
            const auto found = units_of(*system).find(id);
            if (found == units_of(*system).end() || !found->second) continue;
            unit::unit_t& unit = *found->second;
            const unit::rect_t& area = unit.cell_area();
            const float angle = stratum::offset_angle({cell.x - area.x0, cell.y - area.z0});
            const int32_t direction = stratum::angle_to_dir(angle);
            unit.set_dir(direction);
            unit.move_to(cell.x, cell.y);
            const uint32_t actor = unit.id();
            (void)screen.lanes->sub_driver()->push(screen.actors->turn(actor, direction, 0, 0));
            presentation_step_t place;
            place.kind = presentation_step_t::swap;  // at once: no seconds
            place.unit_id = static_cast<int32_t>(actor);
            place.x = cell.x;
            place.y = cell.y;
            screen.floor->push(screen.floor->make_driven_node(), std::move(place));
        }
        commands.repeat->placements.clear();
        if (commands.repeat->count > 0) {
            --commands.repeat->count;
            if (const auto player = party_of(*system).current_player_unit()) {
                const unit::rect_t& area = player->cell_area();
                const horizontal_t<int> cell{area.x0, area.z0};
                if (cell != commands.repeat->last_cell) {
                    commands.repeat->last_cell = cell;
                    after_step.trail.push_back({{area.x0, area.z0, area.x1, area.z1}, false});
                }
                walk.last_move_time = main_clock();
                walk.blocked_direction.reset();
                const act::order_list_t orders = run_command(*player, false, info, player->dir());
                (void)orders;
                return;
            }
        }
        commands.repeat.reset();
        run_after_step();
    }

    // 3.4 The direct queue.
    if (!queues.direct_actions.empty()) {
        if (is_busy()) return;
        while (!queues.direct_actions.empty()) {
            const queued_action_t record = queues.direct_actions.front();
            queues.direct_actions.pop_front();
            if (!record.skill || !party_of(*system).current_player_unit()) continue;
            run_queued_action(record.skill, record.first, record.second);
            return;
        }
    }

    // 3.5 A companion waiting to join comes in beside the party.
    if (data::dungeon_body_t* dungeon = data::dungeon_data().parsed(); dungeon && dungeon->valet_join != 0) {
        const int32_t valet_id = dungeon->valet_join;
        dungeon->valet_join = 0;
        data::dungeon_data().blob_valid = 0;
        act::order_list_t orders;
        if (logic::add_valet(*system, orders, valet_id, 0, nullptr, 0, nullptr) && presentation_of(*system).screen)
            act::play_orders(*presentation_of(*system).screen, orders);
    }

    // 3.6 The after-step loop.
    if (info.running) after_step_loop();

    // 3.7 The idle queue.
    if (!queues.idle_actions.empty()) {
        check_win(info);
        if (info.active && info.running && is_idle()) {
            while (!queues.idle_actions.empty()) {
                const queued_action_t record = queues.idle_actions.front();
                queues.idle_actions.pop_front();
                if (!record.skill || !party_of(*system).current_player_unit()) continue;
                run_queued_action(record.skill, record.first, record.second);
                check_win(info);
                break;
            }
        }
    }
}

void main_t::after_step_loop() {
    const auto pending = [this] { return after_step.record || (!counters_saved() && !is_busy()); };
    while (pending()) {
        const int32_t phase = after_step.phase;
        const lowers_t* record = after_step.record.get();
        const turn_counters_t before = *saved_turns;
        const uint32_t player_turn = turn_of(*system).player, enemy_turn = turn_of(*system).enemy;
        run_after_step();
        // A round that moved nothing would repeat for ever: the next frame
        // tries again.
        if (after_step.phase == phase && after_step.record.get() == record && saved_turns->player == before.player &&
            saved_turns->enemy == before.enemy && turn_of(*system).player == player_turn &&
            turn_of(*system).enemy == enemy_turn)
            break;
    }
}

void main_t::idle_events(const advance_info& info) {
    if (!(info.active && info.running && is_idle())) return;
    const bool stop = (capture_event() && !accepts_event(info)) || (youkon_event() && !accepts_event(info));
    if (!stop) (void)kotodama_event();
    main_state_of(*system).events.clear();
}

void main_t::active_upkeep(const advance_info& info) {
    main_state_of(*system).display_slot.reset();
    stages_of(*system).scheduled_turn_check();

    if (main_state_of(*system).first_frame) {
        main_state_of(*system).first_frame = 0;
        const auto player = party_of(*system).current_player_unit();
        if (turn_of(*system).enemy == 1 && player) {
            auto list = std::make_shared<act::order_list_t>();
            std::shared_ptr<void> orders = list;
            auto& pending = unit::reacting_npcs();
            for (auto it = pending.begin(); it != pending.end();) {
                const auto npc = it->lock();
                if (!npc) {
                    it = pending.erase(it);
                    continue;
                }
                npc->react(orders, 1, player.get());
                ++it;
            }
            if (!list->empty()) act::play_orders(screen, *list);
        }
    }

    if (main_state_of(*system).refresh_stamp == turn_of(*system).extra) {
        main_state_of(*system).refresh_timer += info.dt;
        if (main_state_of(*system).refresh_timer > 0.25) {
            main_state_of(*system).refresh_timer = -std::numeric_limits<double>::infinity();
            for (const auto& [id, unit] : units_of(*system)) {
                if (!unit || unit->hp() < 1.0) continue;
                screen.main->push_condition_icons(static_cast<int32_t>(unit->id()), unit->fold_kind_passives(), {});
            }
        }
    } else {
        main_state_of(*system).refresh_stamp = turn_of(*system).extra;
        main_state_of(*system).refresh_timer = 0.0;
    }
}

}  // namespace dunvel::battle
