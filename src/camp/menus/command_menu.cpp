/*
 * Builds the camp's first menu from the facility's command list and carries out the row the player
 * decides on. A row's value links the two halves: the command id when enabled, its negative when
 * disabled, so `decide` can refuse without asking the facility again. List commands open through a
 * plugin and other ids branch to their own flows, where save and load first offer the request to a
 * script that owns the camp. The flows here that open a menu or box clear `accept_input` to
 * consume the input.
 */
#include "camp/menus/command_menu.h"

#include "data/bt_text.h"
#include "data/text_format.h"
#include "camp/camp_services.h"
#include "camp/menus/itemlike.h"
#include "camp/menus/itemlike_menu.h"
#include "data/sections.h"
#include "data/unit_table.h"
#include "engine/core_services.h"
#include "platform/win32.h"
#include "script/host/system_flags.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace dunvel::camp {

namespace {

constexpr int32_t row_height = 25;
constexpr int32_t menu_x = 70;
constexpr int32_t menu_y = 133;
constexpr D3DCOLOR disabled_colour = 0xFF808080;
constexpr UINT back_to_title = 41036;
constexpr int32_t refine_id = 42;
constexpr int32_t buildup_id = 52;

// The cast also yields null for a null facility, so both cases end in the exception and the
// callers can use the result unchecked.
command_facilitator_t* commands_of(system_t& system) {
    auto* commands = dynamic_cast<command_facilitator_t*>(system.facilitator_ref);
    if (!commands) throw std::invalid_argument("the camp's facility has no commands");
    return commands;
}

// The command a save of the story's camp left it on: the story makes the
// camp again once the save is over, and its menu starts there, where the
// player left it, not on the first command. Taken by that menu.
int32_t& command_left_for_a_save() {
    // Static because it must outlive the menu that sets it: that menu is closed before its
    // successor reads the id. Zero means no command was left.
    static int32_t id = 0;
    return id;
}

void refuse_with_text(int32_t id) {
    menu_node_t::play("se003");
    (void)services().notice_msgbox(btText::text_or(0, id, 3), {});
}

}  // namespace

// Floor 0 skips the name lookup, so it takes the same fallback as a floor whose name is empty.
string_t interrupt_save_title() {
    const int32_t floor = data::ivalue(7);
    string_t name = floor != 0 ? btText::text(1, floor) : string_t();
    if (name.empty()) name = btText::text(0, 19);
    return btText::fill_text(btText::text(0, 100), {name.str()});
}

// `commands_of` may throw from the initializer list, in which case no menu comes into being;
// `open_command_menu` catches that. The help token is held as a member, so it lasts as long as the
// menu.
command_menu_t::command_menu_t(const std::weak_ptr<node_t>& self, system_t& system, const lineage_t& lineage)
    : command_menu_base_t(self, system, lineage), commands(commands_of(system)) {
    if (commands->shows_balloon_help() && system.balloon_viewer) balloon_token = system.balloon_viewer->show_token();
    commands->clear_pending();
    build_rows();
}

command_menu_t::~command_menu_t() { balloon_token.reset(); }

void command_menu_t::rebuild() {
    commands->clear_pending();
    build_rows();
}

void command_menu_t::build_rows() {
    std::shared_ptr<menu_widget_t> out;
    build(out, row_height, menu_x, menu_y, -1, -1, 0, [this](menu_widget_t& w, store_t&) {
        const bool in_dungeon = io_ref && io_ref->is_in_dungeon();
        struct listed_t {
            int32_t id;
            bool enabled;
            uint32_t colour;
        };
        // The commands are collected before a row is made, because the first row's text depends on
        // whether a close button follows, and the leave command may come later in the list.
        std::vector<listed_t> listed;
        const bool party_of_many = data::kdl_party_get().value.size() > 1;
        if (io_ref)
            commands->list_commands(*io_ref, party_of_many, [&listed](int32_t id, bool enabled, uint32_t colour) {
                listed.push_back({id, enabled, colour});
            });
        bool close_button = false;
        // A disabled leave command in the dungeon does not count here: below it gets neither a
        // close button nor a row.
        for (const listed_t& c : listed) close_button = close_button || (in_dungeon && c.id == leave_id && c.enabled);
        // Over a floor the leave command is the close button on the first
        // row's right end: that row keeps the button's room after its text,
        // as a title does, so the widest command is not read under it.
        bool first = true;
        // The exchange empties the slot, so a later rebuild does not jump back to the same
        // command. Outside a script's camp the slot is left as it is.
        const int32_t left_on = facilitator_ref->script_requests ? std::exchange(command_left_for_a_save(), 0) : 0;
        for (const listed_t& c : listed) {
            // The sign carries the enabled state: command 39 is stored as 39 when enabled and as
            // -39 when disabled, and `decide` recovers 39 from either to pick its action or its
            // refusal text.
            const int64_t value = c.enabled ? c.id : -int64_t(c.id);
            if (c.id == leave_id && in_dungeon) {
                if (c.enabled) widget::menu::add_close_row(w, any::CAny(value));
                continue;
            }
            std::string text = btText::text(0, c.id).str();
            if (first && close_button) text += "    ";
            first = false;
            // Read before the row is added, so the count is the zero-based index the new row will
            // get: with three rows present it is 3, the fourth row.
            if (left_on != 0 && c.id == left_on && c.enabled) w.pending_cursor_row = w.row_count();
            w.add_text_row(std::move(text), any::CAny(value), c.enabled ? c.colour : disabled_colour, 0);
        }
    });
}

// A disabled row passes its negative id on to the help lookup. Zero and values that are not
// integers show no help.
void command_menu_t::on_row(const any::CAny* value, std::vector<std::shared_ptr<void>>& out) {
    if (!value || value->kind() != any::CAny::kInt64 || value->int64() == 0) return;
    if (!commands->shows_balloon_help() || !system->balloon_viewer) return;
    if (auto help = system->balloon_viewer->help(int32_t(value->int64()))) out.push_back(std::move(help));
}

// Ids accepted here go to `make_command_plugin` and do not reach the switch at the end of
// `decide`, so an id with its own flow must stay out of this set.
bool command_menu_t::opens_list(int32_t id) {
    switch (id) {
    case 33: case 34: case 36: case 37: case 42: case 43: case 44: case 45: case 46: case 47: case 48:
    case 51: case 52: case 54: case 58: case 59: case 90: case 91: case 92:
        return true;
    default:
        return false;
    }
}

void command_menu_t::decide(const menu2::CMenu2Item*, const any::CAny& value, advance_info& input, bool flag) {
    // Several of the flows below close menus, which may drop the last outside reference to this
    // one; the local reference keeps it alive until the call returns.
    auto hold = shared_self();
    const bool integer = value.kind() == any::CAny::kInt64;
    if (!integer || value.int64() <= 0) {
        // Zero stands in for a value that is not an integer, since there is no command id to pick
        // a text by.
        refuse_with_text(integer ? int32_t(std::llabs(value.int64())) : 0);
        return;
    }
    const int32_t id = int32_t(value.int64());
    if (opens_list(id)) {
        std::unique_ptr<itemlike_plugin_t> plugin = services().make_command_plugin(id, *system);
        if (plugin && id == refine_id && system->status_viewer) {
            // The refining list points at the parameter refining raises for the current player.
            const info::unitinf_t unit = info::find_unitinf(io_ref ? io_ref->current_player() : 0);
            // Without a unit the test fails and row 1 is highlighted, the same as for a unit whose
            // 0x40 bit is clear.
            const int32_t row = unit && (unit.flags_d() & 0x40) != 0 ? 3 : 1;
            if (auto token = system->status_viewer->highlight_row(row)) plugin->held.push_back(std::move(token));
        }
        if (plugin && id == buildup_id) {
            // The plugin keeps a share of this flag, so the flag lives at least as long as the
            // plugin does.
            auto flag = std::make_shared<bool>(true);
            level_preview_requests().push_back(flag);
            plugin->held.push_back(std::move(flag));
        }
        (void)open_itemlike_menu(*this, std::move(plugin), input);
        return;
    }
    switch (id) {
    case pending_id: open_pending(input); break;
    case load_id: load(input); break;
    case save_id: save(input); break;
    case suspend_id: suspend(input); break;
    case leave_id: cancel(input, flag); break;
    case config_id:
    case record_id: open_menu(id, input); break;
    default: play("se003"); break;
    }
}

void command_menu_t::open_menu(int32_t id, advance_info& input) {
    // Captured before the child is made but stored only after the child proves to have an owner,
    // so a failed opening leaves the earlier `store` intact.
    const store_t captured = menu_metrics(*this, widget.get());
    std::shared_ptr<menu_node_t> menu =
        id == config_id ? services().make_config_menu(*system, lineage) : services().make_record_menu(*system, lineage);
    if (!menu || !menu->owner()) return;
    store = captured;
    input.accept_input = 0;
    play("se001");
}

void command_menu_t::open_pending(advance_info& input) {
    // Holding the list here keeps it alive while the child menu is being made from it.
    std::shared_ptr<void> pending = commands->pending();
    if (!pending) {
        play("se003");
        return;
    }
    const store_t captured = menu_metrics(*this, widget.get());
    std::shared_ptr<menu_node_t> menu = services().make_pending_menu(lineage, pending);
    if (!menu || !menu->owner()) {
        play("se003");
        return;
    }
    store = captured;
    input.accept_input = 0;
    play("se001");
}

bool command_menu_t::request_from_script(int32_t request, advance_info& input) {
    // Returning false has no side effects, so the caller can go on to open its own menu. The
    // request is written before the menus close, so it is in place whatever the closing sets off.
    int32_t* slot = commands->script_request();
    if (!slot || !facilitator_ref->script_requests) return false;
    *slot = request;
    play("se001");
    input.accept_input = 0;
    (void)apply_result(close_all_menus, input);
    return true;
}

void command_menu_t::load(advance_info& input) {
    if (request_from_script(2, input)) return;
    if (services().open_load_menu()) {
        input.accept_input = 0;
        play("se001");
    } else {
        play("se003");
    }
}

void command_menu_t::save(advance_info& input) {
    // The normal save image follows the game up to here, without a write.
    const bool may_refresh = script_running() ? script_unlocked() : GetSystemFlagValue(SaveEnable);
    if (may_refresh) (void)services().save_script_data(nullptr, nullptr, false, true, 0);
    services().clear_unsaved_progress();
    if (request_from_script(1, input)) {
        // The menus have been told to close by now. This touches only the static slot, and the
        // next menu of a script's camp starts on the save row.
        command_left_for_a_save() = save_id;
        return;
    }
    if (services().open_save_menu()) {
        input.accept_input = 0;
        play("se001");
    } else {
        play("se003");
    }
}

void command_menu_t::suspend(advance_info& input) {
    // The boxes may outlive the menu: they hold it weakly and do nothing once it has gone.
    const std::weak_ptr<node_t> weak = weak_from_this();
    // Runs when the question is answered, possibly long after `suspend` returned, so it captures
    // no reference to `input` or to the menu itself.
    auto answer = [weak](bool yes) {
        if (!yes) return;
        auto menu = std::dynamic_pointer_cast<command_menu_t>(weak.lock());
        if (!menu) return;
        // Leaving without the interrupt save would lose the progress: stay.
        const bool written = script_unlocked() &&
                             services().save_script_data(interrupt_save_title().c_str(), nullptr, true, true, 1) == 0;
        // Reached when the script is locked, which skips the save call, or when saving returns
        // something other than 0. The menu stays open and progress stays marked unsaved.
        if (!written) {
            refuse_with_text(suspend_id);
            return;
        }
        services().clear_unsaved_progress();
        auto closed = [weak] {
            auto menu = std::dynamic_pointer_cast<command_menu_t>(weak.lock());
            if (!menu) return;
            // The input record that started the suspend is gone by the time the notice closes, so
            // `apply_result` gets a fresh one that still accepts input.
            advance_info input;
            input.accept_input = 1;
            (void)menu->apply_result(close_all_menus, input);
            if (!services().call_return_title())
                core_services::shell().PostMainWindowMessage(WM_COMMAND, back_to_title, 0);
        };
        (void)services().notice_msgbox(btText::text(0, 32), closed);
    };
    if (services().query_msgbox(btText::text(0, 30), btText::text(0, 31), answer)) {
        input.accept_input = 0;
        play("se001");
    } else {
        play("se003");
    }
}

void open_command_menu(system_t& system) {
    std::shared_ptr<command_menu_t> menu;
    // An exception and a null result both end as an empty pointer, so the two failures share one
    // sound and nothing escapes to the caller.
    try {
        menu = pre_shared::make_self<command_menu_t>(system, node_t::lineage_t{});
    } catch (const std::exception&) {
        menu.reset();
    }
    if (!menu) menu_node_t::play("se003");
}

void command_facilitator_t::open(system_t& system) { open_command_menu(system); }

}  // namespace dunvel::camp
