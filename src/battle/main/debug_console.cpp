// The battle's developer console: while the application key (VK 0x5D) is
// held, keywords typed at the end of the typed-command buffer change the
// floor, the player or the map's reveal switches, end the battle with a
// chosen result or write diagnostic reports to the log. A match empties the
// buffer, so at most one keyword acts per frame; every recognised keyword is
// echoed to the log as a line starting with "@".
//
// The keywords, in the order they are tested:
//   <N>f / <N>F  floor jump        "@<N>F" + before/after floor lines  true
//   log          diagnostic report "@LOG"                              false
//   lose esc out next              result 3 / 1 / 2 / 4                true
//   win          floor-clear result, else defeat every enemy           true after "@WIN"
//   save         save permit on/off (refused while saving is disabled) false
//   opm rmap runit rportal rtrap rfount ritem   reveal switches        false
//   cure full dying barely flabby denied hungry spup spdn              false
//   sweetfruit itm trp route lvu lvd                                   false
//   showcase     the program's showcase of components, over the game   "@SHOWCASE"  false
//   uu nn (without the console key, once the level keys are enabled)  false
//   the quit check (quit option set: Escape just pressed)             true
#include "battle/system/system_floor.h"
#include "battle/system/system_items.h"
#include "battle/system/system_run.h"
#include "battle/system/system_turn.h"
#include "battle/system/system_units.h"
#include "battle/floor/lower_index.h"
#include "battle/floor/battle_seed.h"
#include "battle/main/battle_main.h"

#include "battle/floor/floor_items.h"
#include "battle/floor/floor_objects.h"
#include "battle/floor/lower.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/unit.h"
#include "battle/floor/valet_unit.h"
#include "battle/main/keycfg.h"
#include "battle/system/screen_floor.h"
#include "battle/system/screen_hud.h"
#include "battle/system/screen_lanes.h"
#include "battle/step/step_orders.h"
#include "data/bt_config.h"
#include "data/dungeon_body.h"
#include "data/dungeon_state.h"
#include "data/floor_tables.h"
#include "data/item.h"
#include "data/item_list.h"
#include "data/random_helpers.h"
#include "data/run_records.h"
#include "data/save_permit.h"
#include "data/sections.h"
#include "engine/core_services.h"
#include "engine/hook_slot.h"
#include "engine/input.h"
#include "engine/log.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <optional>
#include <cstring>
#include <string>

namespace dunvel::battle {

namespace {

constexpr int kConsoleKey = 0x5D;
constexpr int32_t kNextFloor = static_cast<int32_t>(0x80000001u);
constexpr int32_t kJumpBarred = static_cast<int32_t>(0x80000002u);
constexpr size_t kReportSlice = 16383;

dunvel::hook_slot<open_showcase_fn> g_open_showcase{"battle/main/battle_main.open_showcase"};
console_log_fn g_console_log = nullptr;

void console_line(const std::string& line) {
    if (const console_log_fn sink = g_console_log) {
        sink(line);
        return;
    }
    LogTextIfEnabled((line + "\r\n").c_str());
}

// A slice of the report goes to the log as it is (its own line ends).
void console_slice(const std::string& slice) {
    if (const console_log_fn sink = g_console_log) {
        sink(slice);
        return;
    }
    LogTextIfEnabled(slice.c_str());
}

void console_sound(const char* name) { core_services::sound().play(name, 1.0f); }

bool console_typed(const char* word) { return data::input_state_t::typed_word_match(word); }

// The digits before a final f or F at the end of the typed text, as a
// number; -1 when the text does not end that way.
int64_t typed_floor_number() {
    const char* buffer = core_services::shell().typed_command_buffer();
    if (!buffer) return -1;
    const size_t length = strnlen(buffer, core_services::typed_command_buffer_size);
    if (length < 2 || (buffer[length - 1] != 'f' && buffer[length - 1] != 'F')) return -1;
    size_t start = length - 1;
    while (start > 0 && buffer[start - 1] >= '0' && buffer[start - 1] <= '9') --start;
    if (start == length - 1) return -1;
    int64_t n = 0;
    for (size_t i = start; i < length - 1; ++i) n = std::min<int64_t>(n * 10 + (buffer[i] - '0'), INT32_MAX);
    return n;
}

const char* console_type_name(uint32_t type) {
    switch (type & 0xFF) {
    case 0: return "normal";
    case 1: return "monster";
    case 2: return "rest";
    case 3: return "boss";
    case 4: return "event";
    case 5: return "rescue";
    default: return nullptr;
    }
}

// The valet units on the floor.
template <class F> void console_each_valet(system_t& system, F f) {
    for (const auto& [id, unit] : units_of(system))
        if (auto* valet = dynamic_cast<unit::valet_unit_t*>(unit.get())) f(*valet);
}

// Ends the battle: input taken, the object removed from the core.
void console_end_battle(main_t& main, advance_info& info) {
    info.accept_input = 0;
    (void)suicider::suicide(main);
}

void console_result(int32_t result, int32_t value, bool flag) {
    auto& record = data::latest_result();
    record.value.latest = result;
    record.value.value = value;
    record.value.flag = flag ? 1 : 0;
    record.blob_valid = 0;
}

}  // namespace

open_showcase_fn set_open_showcase(open_showcase_fn fn) { return g_open_showcase.set(fn); }
console_log_fn set_console_log(console_log_fn sink) {
    const console_log_fn previous = g_console_log;
    g_console_log = sink;
    return previous;
}

const info::floorinf_t* find_floor_record(int32_t serial) {
    auto& table = info::floor_table();
    const auto all = table.records();
    const auto at = std::upper_bound(all.begin(), all.end(), serial,
                                     [](int32_t key, const info::floorinf_t& r) { return key < r.serial(); });
    if (at == all.end()) return nullptr;
    static thread_local info::floorinf_t found;
    found = *at;
    return &found;
}

void main_t::dump_floor(std::string& out, const char* prefix, int32_t serial, int32_t level, uint16_t floor,
                        uint16_t type_flags) {
    if (prefix) out += std::string(prefix) + "\t";
    out += "serial:" + std::to_string(serial) + " floor:" + std::to_string(floor) + " level:" + std::to_string(level) +
           " type:";
    if (const char* name = console_type_name(type_flags)) {
        out += name;
    } else {
        out += "(" + std::to_string(type_flags & 0xFF) + ")";
    }
    const struct {
        uint16_t bit;
        const char* suffix;
    } suffixes[] = {{0x400, ":no_rest"}, {0x1000, ":pre_rest"}, {0x200, ":pre_boss"}, {0x100, ":last"}, {0x800, ":all_last"}};
    for (const auto& s : suffixes)
        if (type_flags & s.bit) out += s.suffix;
}

void main_t::dump_floor_ex(system_t& system, const char* prefix) {
    std::string line;
    const floor_record_t* record = floor_record_of(system);
    if (record) {
        dump_floor(line, prefix, record->serial, record->level, record->floor_no, record->floor_type);
        line += " style:" + data::dungeon_mode_name(record->dungeon_mode).str();
    } else {
        dump_floor(line, prefix, 0, 0, 0, 0);
    }
    const data::dungeon_state_t& state = data::dungeon_state();
    if (state.maze_rank > 0) {
        line += " maze_like:" + std::to_string(state.maze_rank);
        if (state.maze_param != 0) line += ":" + std::to_string(state.maze_param);
    }
    line += " turn:pc" + std::to_string(turn_of(system).player) + ":ex" + std::to_string(turn_of(system).extra) + ":en" +
            std::to_string(turn_of(system).enemy);
    console_line(line);
}

void main_t::log_report(const std::string& text) {
    // Slices of at most kReportSlice characters, cut after a line end.
    std::string pending;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        end = end == std::string::npos ? text.size() : end + 2;
        pending.append(text, start, end - start);
        start = end;
        if (pending.size() > kReportSlice) {
            console_slice(pending);
            pending.clear();
        }
    }
    if (!pending.empty()) console_slice(pending);
}

bool main_t::run_console(advance_info& info) { return debug_console(info); }

bool main_t::debug_console(advance_info& info) {
    if (!turn.active_flag || !info.accept_input || data::latest_result().value.latest != -1) return false;
    const bool key_held = data::input_state_t::held(1, kConsoleKey);
    // Every frame pays this much: nothing to test without the key.
    if (!key_held && !console.level_keys && !console.quit_option) return false;
    // Held for the call: ending the battle removes the object's last owner.
    const std::shared_ptr<main_t> keep = self_ref.lock();
    const std::shared_ptr<unit::player_unit_t> player = party_of(*system).current_player_unit();

    if (!key_held) {
        if (console.level_keys) {
            if (console_typed("uu")) change_level(+1, "@UU");
            else if (console_typed("nn")) change_level(-1, "@NN");
        }
        return quit_check(info);
    }

    // 1. The floor jump.
    if (const int64_t n = typed_floor_number(); n > 0) {
        (void)data::input_state_t::typed_word_match(nullptr);
        return floor_jump(static_cast<int32_t>(n), info);
    }
    // 2. The report.
    if (console_typed("log")) {
        dump_floor_ex(*system, "@LOG");
        log_report(floor_report());
        console_sound("se001");
        return false;
    }
    // 3 to 8. The results, the win and the save permit.
    if (const std::optional<bool> ended = console_battle_words(info)) return *ended;
    // 9. The reveal switches.
    const struct {
        const char* word;
        uint32_t bit;  // 0: the whole word
    } reveals[] = {{"opm", 0}, {"rmap", 1u << 0}, {"runit", 1u << 1}, {"rportal", 1u << 2},
                   {"rtrap", 1u << 3}, {"rfount", 1u << 4}, {"ritem", 1u << 5}};
    for (const auto& r : reveals) {
        if (!console_typed(r.word)) continue;
        uint32_t& flags = switches_of(*system).reveal_flags;
        bool on = false;
        if (r.bit == 0) {
            flags = flags == 0 ? 0xFFFFFFFFu : 0u;
            on = flags == 0xFFFFFFFFu;
        } else {
            flags ^= r.bit;
            on = (flags & r.bit) != 0;
        }
        // The dungeon record keeps the word for a restored floor.
        data::dungeon_data_t& record = data::dungeon_data();
        record.mark_changed();
        if (data::dungeon_body_t* body = record.parsed()) body->reveal_flags = flags;
        char echo[32];
        std::snprintf(echo, sizeof echo, "@%s %s", r.word, on ? "on " : "off");
        console_line(echo);
        info.accept_input = 0;
        console_sound(on ? "se001" : "se002");
        merge_flags(field_state_of(*system));
        if (screen) screen.floor->push_scope_update(field_state_of(*system).merged());
        return false;
    }
    // 10 to 24. The party and the floor.
    if (const std::optional<bool> ended = console_party_words(info, player.get())) return *ended;
    // The program's showcase of components is no part of the game: a
    // developer opens it over the floor from here.
    if (console_typed("showcase")) {
        const open_showcase_fn open = g_open_showcase.get();
        if (!open) {
            console_sound("se003");
            return false;
        }
        console_line("@SHOWCASE");
        info.accept_input = 0;
        console_sound("se001");
        open();
        return false;
    }
    return quit_check(info);
}

// The words that end the battle with a result, win it, or switch the save
// permit; what debug_console answers, or nothing when none was typed.
std::optional<bool> main_t::console_battle_words(advance_info& info) {
    // 3 to 6. The results.
    const struct {
        const char* word;
        const char* echo;
        int32_t result;
        int32_t value;
    } results[] = {{"lose", "@LOSE", 3, kNextFloor}, {"esc", "@ESC", 1, 0}, {"out", "@OUT", 2, 0}, {"next", "@NEXT", 4, kNextFloor}};
    for (const auto& r : results) {
        if (!console_typed(r.word)) continue;
        info.accept_input = 0;
        console_sound("se001");
        bool boss = false;
        if (r.result == 3)
            for (const auto& [id, unit] : units_of(*system))
                boss = boss || (unit && (unit->enemy_byte() & 0x04) && unit->hp() >= 1.0);
        console_result(r.result, r.value, boss);
        console_line(r.echo);
        console_end_battle(*this, info);
        return true;
    }
    // 7. Win.
    if (console_typed("win")) {
        if (data::latest_result().value.latest != -1) {
            console_line("@WIN");
            info.accept_input = 0;
            console_sound("se001");
            console_end_battle(*this, info);
            return true;
        }
        // The massacre: the orders that defeat every enemy (none without enemies).
        const act::order_list_t orders = logic::defeat_all_enemies(*system);
        if (orders.empty()) {
            console_sound("se003");
            return false;
        }
        console_line("@WIN massacre");
        run_orders(orders);
        console_sound("se001");
        return false;
    }
    // 8. The save permit.
    if (console_typed("save")) {
        if (switches_of(*system).save_disabled) {
            console_sound("se003");
            return false;
        }
        int32_t& permit = data::save_permit();
        permit = permit == 0 ? 1 : 0;
        console_line(permit ? "@SAVE on " : "@SAVE off");
        info.accept_input = 0;
        console_sound(permit ? "se001" : "se002");
        return false;
    }
    return std::nullopt;
}

// The words that change the party or the floor; what debug_console answers,
// or nothing when none was typed.
std::optional<bool> main_t::console_party_words(advance_info& info, unit::player_unit_t* player) {
    if (console_typed("cure")) {
        console_line("@CURE");
        full_restore(info);
        return false;
    }
    if (console_typed("full")) {
        console_line("@FULL");
        if (!(difficulty_of(*system) && (difficulty_of(*system).rule_flags() & 0x40))) set_player_level(btConfig::get_int(6, 99));
        full_restore(info);
        return false;
    }
    const struct {
        const char* word;
        const char* echo;
        void (*change)(system_t& system, unit::player_unit_t* player);
    } changes[] = {
        {"dying", "@DYING", [](system_t&, unit::player_unit_t* p) { if (p) (void)p->set_hp(1.0, true); }},
        {"barely", "@BARELY",
         [](system_t& s, unit::player_unit_t*) { console_each_valet(s, [](unit::valet_unit_t& v) { (void)v.set_hp(1.0, true); }); }},
        {"flabby", "@FLABBY", [](system_t&, unit::player_unit_t* p) { if (p) set_player_mp(0); }},
        {"denied", "@DENIED",
         [](system_t&, unit::player_unit_t* p) { if (p && player_status16_raw() > 0.0f) set_player_status16(0.0f); }},
        {"hungry", "@HUNGRY", [](system_t&, unit::player_unit_t* p) { if (p) set_player_satiety(0); }},
        {"spup", "@SPUP", [](system_t&, unit::player_unit_t*) { data::set_ivalue(14, data::ivalue(14) + 2); }},
        {"spdn", "@SPDN", [](system_t&, unit::player_unit_t*) { data::set_ivalue(14, std::max(2, data::ivalue(14) - 2)); }},
    };
    for (const auto& c : changes) {
        if (!console_typed(c.word)) continue;
        console_line(c.echo);
        c.change(*system, player);
        info.accept_input = 0;
        console_sound("se001");
        return false;
    }
    if (console_typed("sweetfruit")) {
        console_line("@SWEETFRUIT");
        info.accept_input = 0;
        console_sound(player && place_item_near(*player, 0x6000004) ? "se001" : "se003");
        return false;
    }
    if (console_typed("itm")) {
        console_line("@ITM");
        (void)items_of(*system).add_initial_items(false);
        info.accept_input = 0;
        console_sound("se001");
        return false;
    }
    if (console_typed("trp")) {
        console_line("@TRP");
        if (const info::floorinf_t row = played_floor_of(*system).floor_trap_table()) {
            const int32_t least = static_cast<int8_t>(row.data()[78]), most = static_cast<int8_t>(row.data()[79]);
            const int32_t count = least < most ? data::uniform_index(generators_of(*system).trap, least, most) : least;
            (void)played_floor_of(*system).add_random_traps(&row, count, false, true, false, {});
        }
        info.accept_input = 0;
        console_sound("se001");
        return false;
    }
    if (console_typed("route")) {
        if (!player) return false;
        console_line("@ROUTE");
        info.accept_input = 0;
        console_sound("se001");
        return false;
    }
    if (console_typed("lvu")) {
        console.level_keys = true;
        change_level(+1, "@LVU");
        return false;
    }
    if (console_typed("lvd")) {
        console.level_keys = true;
        change_level(-1, "@LVD");
        return false;
    }
    return std::nullopt;
}

bool main_t::floor_jump(int32_t n, advance_info& info) {
    const auto refuse = [] {
        console_sound("se003");
        return false;
    };
    const floor_record_t* current = floor_record_of(*system);
    if (!current || (current->floor_type & 0x8000) || (current->floor_type & 0xFF)) return refuse();
    int64_t base = 0;
    switch (data::dungeon_state().dungeon_mode) {
    case 0: base = 0; break;
    case 1:
        base = data::dungeon_state().maze_rank + 10;
        if (base < 0) return refuse();
        break;
    case 3: base = 6; break;
    default: return refuse();
    }
    const int64_t key = base * 1000 + n - 1;
    if (key > INT32_MAX) return refuse();
    const info::floorinf_t* target = find_floor_record(static_cast<int32_t>(key));
    if (!target || target->serial() / 1000 != base || data::latest_result().value.value == kJumpBarred) return refuse();
    const info::floorinf_t found = *target;
    console_line("@" + std::to_string(n) + "F");
    dump_floor_ex(*system, "before");
    std::string after;
    dump_floor(after, "after ", found.serial(), found.floor_level(), found.floor_no(),
               static_cast<uint16_t>(found.floor_kind() | (found.name_flags() << 8)));
    console_line(after);
    console_result(4, kNextFloor, false);
    data::set_ivalue(33, found.serial());
    console_sound("se001");
    console_end_battle(*this, info);
    return true;
}

bool main_t::quit_check(advance_info& info) {
    if (!console.quit_option) return false;
    const bool quit = input_info::is_vk_triggered(0x1B) ||
                      (input_info::pad_state() == 0 && data::input_state_t::pad_button_down(1));
    if (!quit) return false;
    console_result(1, 0, false);
    console_sound("se002");
    console_end_battle(*this, info);
    return true;
}

void main_t::set_player_level(int32_t level) {
    auto& record = data::player_record_mut();
    const int32_t clamped = std::clamp(level, 1, std::max(1, btConfig::get_int(6, 99)));
    if (record.value.level == clamped) return;
    record.value.level = clamped;
    record.value.best_level = std::max(record.value.best_level, clamped);
    if (screen) (void)screen.lanes->sub_driver()->push(screen.hud->make_player_level_callback(clamped));
}

void main_t::change_level(int32_t delta, const char* echo) {
    if (difficulty_of(*system) && (difficulty_of(*system).rule_flags() & 0x40)) return;
    console_line(echo);
    set_player_level(data::player_record().value.level + delta);
    advance_info none;
    full_restore(none);
}

void main_t::full_restore(advance_info& info) {
    const std::shared_ptr<unit::player_unit_t> player = party_of(*system).current_player_unit();
    const push_target_t sub = screen ? screen.lanes->sub_driver() : nullptr;
    if (player) {
        (void)player->set_hp(DBL_MAX, true);
        const player_maxima_t maxima = player_maxima(*player);
        set_player_mp(std::min(INT32_MAX, std::max(0, maxima.mp)));
        set_player_satiety(std::max(0, maxima.satiety));
        set_player_status16(32767.0f);
        if (sub) {
            (void)sub->push(screen.hud->set_hud_hp(player->hp(), player->max_hp(), false));
            (void)sub->push(screen.hud->set_mp(player_mp(), player_max_mp(), true));
        }
    }
    console_each_valet(*system, [&](unit::valet_unit_t& valet) {
        (void)valet.set_hp(DBL_MAX, true);
        if (sub) (void)sub->push(screen.hud->set_valet_hp(valet.id(), valet.hp(), valet.max_hp()));
    });
    info.accept_input = 0;
    console_sound("se001");
}

bool main_t::place_item_near(unit::unit_t& player, int32_t id) {
    (void)player;
    (void)id;
    // The floor's item placement near a cell belongs to the spawners.
    return false;
}

std::string main_t::floor_report() {
    std::string out;
    const std::string separator(25, '-');
    out += separator + "\r\n";
    for (const data::item_t& item : data::items().value.records) {
        const bool equipped = item.is_equipment() && item.count_or_owner != 0;
        if (!equipped && !(item.info && (item.info.flags_a() & 0x40))) continue;
        out += item.long_name({}).str() + "\r\n";
    }
    out += separator + "\r\n";
    for (const auto& [id, unit] : units_of(*system)) {
        if (!unit) continue;
        const unit::rect_t area = unit->cell_area();
        out += unit->label().str() + " Pos:" + std::to_string(area.x0) + "," + std::to_string(area.z0) + "," +
               std::to_string(unit->dir()) + " Lv:" + std::to_string(unit->level()) + " HP:" +
               std::to_string(static_cast<int64_t>(unit->hp())) + "/" +
               std::to_string(static_cast<int64_t>(unit->max_hp())) + "\r\n";
    }
    for (const auto& entry : lowers_of(*system).entries()) {
        const std::shared_ptr<unit::lower_t>& object = entry.object;
        if (!object) continue;
        const unit::rect_t area = object->area();
        out += object->label().str() + " Pos:" + std::to_string(area.x0) + "," + std::to_string(area.z0);
        if (const auto trap = std::dynamic_pointer_cast<unit::ltrap_t>(object)) {
            if (trap->number != 0) out += " no:" + std::to_string(trap->number);
            if (trap->remaining != unit::kUnlimitedTriggers) out += " remain:" + std::to_string(trap->remaining);
            if (trap->hidden) out += " hide";
        }
        out += "\r\n";
    }
    out += separator + "\r\n" + separator + "\r\n";
    return out;
}

}  // namespace dunvel::battle
