// The floor events the battle hands to the scripts while it waits for the
// player: the youkon, kotodama and capture records the rules left in the
// battle-run record become query requests of the battle screen, one per
// distinct record, each behind a zero wait on the main driver. Serving a
// request shows the event's log line and effect at its cell and writes the
// script variables "BtlArg0" and "BtlArg1" that describe it.
//
// A busy token made per call is held by every callback of that call and
// watched by the main object's wait list, so no command starts until every
// request has been served and destroyed.
#include "battle/main/battle_main.h"
#include "battle/system/system_presentation.h"
#include "battle/system/system_run.h"

#include "battle/exec/command_rules.h"
#include "battle/floor/stratum_geometry.h"
#include "battle/system/screen_faces.h"
#include "battle/system/screen_hud.h"
#include "battle/system/screen_lanes.h"
#include "battle/system/system_turn.h"
#include "battle/system/screen_scene.h"
#include "data/bt_message.h"
#include "data/run_records.h"
#include "engine/script_services.h"

#include <algorithm>

namespace dunvel::battle {

namespace {

constexpr int32_t kMessageKotodama = 206, kMessageYoukon = 207, kMessageYoukons = 208;
constexpr double kLogDelay = 0.25;

// The log line after a short wait, and the effect at once beside it.
void show_event(const screen_faces_t& screen, const string_t& text, const command_t& effect) {
    const push_target_t driver = screen.lanes->main_driver();
    (void)driver->push(screen.lanes->wait_time(kLogDelay))->push(screen.hud->log_line(command_serial(), text));
    (void)driver->push(effect);
}

screen_faces_t screen_of(system_t* system) { return system ? faces_of(presentation_of(*system).screen) : screen_faces_t{}; }

// The main object's wait list watches the token, when the object lives.
void hold_busy(system_t& system, const std::shared_ptr<int32_t>& token) {
    if (const auto main = std::dynamic_pointer_cast<main_t>(driver_of(system).lock()))
        main->wait_list.push_back(std::weak_ptr<const void>(token));
}

// Takes the first {id, cell} entry and every entry equal to it out of the list.
std::pair<int32_t, int32_t> take_first(std::vector<std::pair<int32_t, int32_t>>& list) {
    const std::pair<int32_t, int32_t> first = list.front();
    std::erase(list, first);
    return first;
}

}  // namespace

horizontal_t<int> main_t::event_cell_position(int64_t cell) {
    const int64_t width = stratum::floor_width;
    if (cell < 0 || width == 0 || cell >= static_cast<int64_t>(stratum::floor_cell_count)) return stratum::no_cell_point;
    return {static_cast<int32_t>(cell % width), static_cast<int32_t>(cell / width)};
}

bool main_t::youkon_event() {
    auto& queue = data::dungeon2_data().queue;
    if (queue.empty()) return false;
    const auto token = std::make_shared<int32_t>(0);
    const screen_faces_t on = screen_of(system);
    push_target_t tail = on ? on.lanes->main_driver()->push(on.lanes->wait_time(0.0)) : nullptr;
    while (!queue.empty()) {
        const uint32_t cell = queue.front();
        const size_t before = queue.size();
        std::erase(queue, cell);
        const auto count = static_cast<int32_t>(before - queue.size());
        ++command_serial();
        std::function<void()> callback = [cell, token, sys = system, count] {
            youkon_callback(static_cast<int32_t>(cell), token, sys, count);
        };
        if (on) tail = tail->push(on.lanes->query(string_t("youkon"), std::move(callback)));
    }
    hold_busy(*system, token);
    return true;
}

bool main_t::kotodama_event() {
    auto& list = data::dungeon2_data().kotodama;
    if (list.empty()) return false;
    const auto token = std::make_shared<int32_t>(0);
    const screen_faces_t on = screen_of(system);
    push_target_t tail = on ? on.lanes->main_driver()->push(on.lanes->wait_time(0.0)) : nullptr;
    while (!list.empty()) {
        const auto [id, cell] = take_first(list);
        ++command_serial();
        std::function<void()> callback = [id = id, cell = cell, token, sys = system] { kotodama_callback(id, cell, token, sys); };
        if (on) tail = tail->push(on.lanes->query(string_t("kotodama"), std::move(callback)));
    }
    hold_busy(*system, token);
    return true;
}

bool main_t::capture_event() {
    auto& pairs = data::dungeon2_data().pairs;
    if (pairs.empty()) return false;
    std::vector<std::pair<int32_t, int32_t>> list;
    list.reserve(pairs.size());
    for (const auto& [id, cell] : pairs) list.emplace_back(id, static_cast<int32_t>(cell));
    pairs.clear();
    const auto token = std::make_shared<int32_t>(0);
    const screen_faces_t on = screen_of(system);
    push_target_t tail = on ? on.lanes->main_driver()->push(on.lanes->wait_time(0.0)) : nullptr;
    while (!list.empty()) {
        const auto [id, cell] = take_first(list);
        ++command_serial();
        std::function<void()> callback = [id = id, cell = cell, token, sys = system] { capture_callback(id, cell, token, sys); };
        if (on) tail = tail->push(on.lanes->wait_time(0.0))->push(on.lanes->query(string_t("capture"), std::move(callback)));
    }
    hold_busy(*system, token);
    return true;
}

void main_t::youkon_callback(int32_t cell, const std::shared_ptr<int32_t>& token, system_t* system, int32_t count) {
    (void)token;
    btText::message_t m;
    if (count == 1) {
        btText::begin_message(m, kMessageYoukon, 0);
    } else {
        btText::begin_message(m, kMessageYoukons, 0);
        btText::fill_num(m, count);
    }
    if (const screen_faces_t on = screen_of(system)) {
        const horizontal_t<int> at = event_cell_position(cell);
        show_event(on, btText::narrow_text(m), on.scene->make_item_pop_callback(0, at.x, at.y, 0));
    }
    script::SetScriptVar("BtlArg1", count);
}

void main_t::kotodama_callback(int32_t id, int32_t cell, const std::shared_ptr<int32_t>& token, system_t* system) {
    (void)token;
    btText::message_t m;
    btText::begin_message(m, kMessageKotodama, 0);
    btText::fill_id_name(m, static_cast<uint32_t>(id));
    if (const screen_faces_t on = screen_of(system)) {
        const horizontal_t<int> at = event_cell_position(cell);
        show_event(on, btText::narrow_text(m), on.scene->make_item_pop_callback(id, at.x, at.y, 0));
    }
    const auto bits = static_cast<uint32_t>(id);
    script::SetScriptVar("BtlArg0", static_cast<int32_t>(bits & 0xFFFFu));
    script::SetScriptVar("BtlArg1", static_cast<int32_t>((bits >> 20) & 0xFu));
}

void main_t::capture_callback(int32_t id, int32_t cell, const std::shared_ptr<int32_t>& token, system_t* system) {
    (void)token;
    if (const screen_faces_t on = screen_of(system)) {
        const horizontal_t<int> at = event_cell_position(cell);
        // The portrait of the unit that joined, at the cell it joined on.
        (void)on.lanes->main_driver()->push(on.scene->make_item_pop_callback(id, at.x, at.y, 1));
    }
    script::SetScriptVar("BtlArg0", id);
}

}  // namespace dunvel::battle
