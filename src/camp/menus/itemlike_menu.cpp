/*
 * Runs a list menu whose rows, texts and rules come from a plugin object, and adds the organise,
 * exit and empty rows itself. The constructor wires the plugin up and calls rebuild(), which may
 * organise the items, builds the widget through fill() and then shifts it off the status panel. A
 * row's typed value steers decide() and on_row(): an integer for the menu's own rows, a command
 * pair, or a data row. A choice ends as a result number handed to apply_result(). The plugin,
 * organize_disabled and position must be settled before the first rebuild(), which reads all
 * three.
 */
#include "camp/menus/itemlike_menu.h"

#include "app/settings.h"
#include "battle/main/battle_run.h"
#include "data/bt_text.h"
#include "camp/camp_services.h"
#include "camp/viewers/status_viewer.h"
#include "engine/input_services.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

namespace dunvel::camp {

namespace {

constexpr D3DCOLOR caption_colour = 0xFF00FFFF;
constexpr D3DCOLOR white = 0xFFFFFFFF;
constexpr D3DCOLOR empty_colour = 0xFFA0A0A0;
constexpr D3DCOLOR organised_colour = 0xFF40FF80;
constexpr uint32_t header_flags = 0x1A;
constexpr uint32_t own_row_flags = 0x200;
constexpr int32_t list_row_height = 20;
constexpr int32_t input_left = 3;
constexpr int32_t input_right = 4;
// The Shift keys: held while a list builds, they keep it from organising itself.
constexpr int override_keys[2] = {0xA0, 0xA1};

// The high bit (0x80) of a key's state byte means that the key is down. Either of the two codes is
// enough.
bool override_key_held() {
    const DIApplication& d = input_services::devices();
    return (d.keys[override_keys[0]] & 0x80) != 0 || (d.keys[override_keys[1]] & 0x80) != 0;
}

// The menu's own rows keep both columns of the list in step with the data rows.
void add_own_row(menu_widget_t& w, const std::string& text, int64_t value, D3DCOLOR colour, uint32_t flags) {
    w.add_pair_row(2, text, any::CAny(value), colour, flags);
}

// This test alone tells the menu's own rows from data and command rows, so a plugin row with a
// plain integer value would be taken for an own row: 41 would leave the menu.
bool is_integer(const any::CAny& value) { return value.kind() == any::CAny::kInt64; }

std::string text_of(int32_t id) { return btText::text(0, id).str(); }

}  // namespace

itemlike_menu_t::decide_handler_t row_decide_handler() {
    return [](itemlike_menu_t& menu, const menu2::CMenu2Item* item, const itemlike_data_t& row, advance_info& input,
              bool flag) { return row.decide(menu, item, input, flag); };
}

itemlike_menu_t::decide_handler_t closing_decide_handler() {
    return [](itemlike_menu_t& menu, const menu2::CMenu2Item* item, const itemlike_data_t& row, advance_info& input,
              bool flag) { return row.decide(menu, item, input, flag) == -1 ? -1 : int32_t(menu_node_t::close_all_menus); };
}

itemlike_menu_t::itemlike_menu_t(const std::weak_ptr<camp::node_t>& self, system_t& system, const lineage_t& lineage,
                                 std::unique_ptr<itemlike_plugin_t> p, decide_handler_t handler)
    : menu_node_t(self, system, lineage), plugin(std::move(p)) {
    // The token is held for as long as the menu lives. With the blur there are two tokens, packed
    // into one shared pair, so that dropping balloon_token releases both. If the system has no
    // balloon viewer the token stays null.
    if (plugin->uses_balloon() && system.balloon_viewer) {
        balloon_view_t& balloon = *system.balloon_viewer;
        if (!plugin->balloon_bokeh()) {
            balloon_token = balloon.show_token();
        } else {
            balloon_token = std::make_shared<std::pair<std::shared_ptr<void>, std::shared_ptr<void>>>(
                balloon.blur_token(0), balloon.show_token());
        }
    }
    decide_handler = std::move(handler);
    // organize_disabled starts as true and only an organisable plugin is asked to change it, so a
    // plugin without that interface gets no organise row.
    if (auto* organisable = dynamic_cast<organizable_t*>(plugin.get())) organisable->no_organize(organize_disabled);
    if (auto* paged = dynamic_cast<paged_item_plugin_t*>(plugin.get())) {
        // The paged plugin gets its menu before rebuild() asks it for rows. The cast works here
        // because the object already has the type itemlike_menu_t inside this constructor's body.
        if (auto me = std::dynamic_pointer_cast<itemlike_menu_t>(self.lock())) paged->menu = me;
    }
    position = default_child_position();
    plugin->adjust_position(position);
    rebuild();
}

// Releases the handler, the balloon and last the plugin while the menu_node_t base is still whole,
// since bases are destroyed only after this body.
itemlike_menu_t::~itemlike_menu_t() {
    decide_handler = nullptr;
    balloon_token.reset();
    plugin.reset();
}

void itemlike_menu_t::attach(bool own) {
    if (own) {
        // The pushed pointer shares ownership with `self` but points at the inputter::node_t part
        // of the object, which lies at its own place under multiple inheritance.
        if (auto self = std::dynamic_pointer_cast<itemlike_menu_t>(shared_self()); self && system_alive())
            (void)system->inputters().push(std::shared_ptr<inputter::node_t>(self, static_cast<inputter::node_t*>(this)));
    }
    menu_node_t::attach(own);
}

void itemlike_menu_t::set_style() {
    if (widget) widget->style_value = plugin->tall_rows() ? 19 : 18;
}

data::item_list_t* itemlike_menu_t::organize_target() {
    if (auto* organisable = dynamic_cast<organizable_t*>(plugin.get())) return organisable->organize_target();
    return nullptr;
}

void itemlike_menu_t::rebuild() {
    // 1. the organise row, or organising now
    bool show = true;
    // With a Shift key down the switch is skipped and `show` stays true, even for mode 0. In mode
    // 1 a missing io_ref counts as being outside the dungeon. Whatever comes out, the row also
    // needs organize_disabled to be false.
    if (!override_key_held()) {
        switch (settings::Settings().BtlSortMode) {
        case 0: show = false; break;
        case 1: show = !(io_ref && io_ref->is_in_dungeon()); break;
        case 2: show = true; break;
        case 3: {
            // Policy 2 organises even when organize_disabled is set, policy 0 only when it is not,
            // and other values not at all. Without a target nothing is sorted and `show` stays
            // true. The sorting comes before the build, so the rows are filled from the new order.
            const int32_t policy = plugin->organize_policy();
            if (policy == 2 || (policy == 0 && !organize_disabled)) {
                if (data::item_list_t* target = organize_target()) {
                    services().organise(*target, io_ref ? io_ref->current_player() : 0);
                    show = false;
                }
            }
            break;
        }
        default: break;
        }
    }
    // 2.
    plugin->set_organize_row(show && !organize_disabled);
    organise_row_shown = show && !organize_disabled;
    // 3.
    const bool flipped = page_flipped;
    // Read and cleared before the build, so that one page flip affects one build only; `flipped`
    // carries it into fill().
    page_flipped = false;
    // 4.
    const bool header = plugin->header_left() || plugin->header_right();
    // 5.
    std::shared_ptr<menu_widget_t> out;
    // A header takes a row of its own, so the visible height grows by one: 12 plugin rows with a
    // header make 13.
    build(out, list_row_height, position.first, position.second, plugin->visible_rows() + (header ? 1 : 0),
          plugin->width(), 1, [this, show, flipped, header](menu_widget_t& w, store_t& store) {
              fill(w, store, show, flipped, header);
          });
    keep_clear_of_status_panel();
}

// A menu cascaded from another would stand over the party member's panel on
// the right, whose lines are drawn above the menus and would read through
// it: the menu moves left until it ends short of the panel's frame, over its
// parent menu instead. A centred menu (no position of its own) stays.
void keep_clear_of_status_panel(menu_node_t& menu, bool placed) {
    if (!menu.widget || !placed || !menu.system_alive() || !menu.system->status_viewer) return;
    constexpr float gap = 8.0f;
    // With a limit of 400, a menu at x 250 that is 200 wide ends at 450 and moves to 200. One 450
    // wide would need x -50; it stops at 0 and still passes the limit.
    const float limit = status_viewer_t::panel_left - status_viewer_t::frame_margin - gap;
    menu_widget_t& w = *menu.widget;
    const float left = w.x(), right = left + w.width();
    // Written as a negation so that a NaN position or width also leaves the menu where it is.
    if (!(right > limit)) return;
    D3DXVECTOR2 moved = w.position;
    moved.x = std::max(0.0f, limit - w.width());
    (void)w.set_position(moved);
}

// A count menu beside its list keeps its frame off the status panel's frame
// (each frame's corner pieces reach some 15 units beyond its box), moving
// left over its list's frame pieces, but never into the list's box, where
// the ends of its rows stand. Over the list's frame it would hide the
// buttons drawn there (the close button by the page number, the arrow to
// the next page) and its header: it opens on the list's left when the
// commands leave room there, else below the lowest of the buttons.
void keep_count_clear_of_status_panel(menu_node_t& menu, bool placed) {
    if (!menu.widget || !placed || !menu.system_alive() || !menu.system->status_viewer) return;
    constexpr float corner = 15.0f, gap = 4.0f;
    // Two corners are taken off: one for the panel's frame and one for this menu's own.
    const float limit = status_viewer_t::panel_left - status_viewer_t::frame_margin - 2.0f * corner - gap;
    menu_widget_t& w = *menu.widget;
    float lowest = 0.0f;
    std::shared_ptr<menu_node_t> parent;
    // The lineage ends with the menu itself, so the entry before the last is the list it was
    // opened from.
    if (menu.lineage.size() >= 2)
        parent = std::dynamic_pointer_cast<menu_node_t>(menu.lineage[menu.lineage.size() - 2].lock());
    if (parent && parent->widget) lowest = parent->widget->x() + parent->widget->width() + gap;
    D3DXVECTOR2 moved = w.position;
    // The min allows moves to the left only. With a limit of 500, a width of 200 and a list ending
    // at 296, `lowest` and limit - width are both 300, so a menu at 350 goes to 300.
    moved.x = std::min(w.position.x, std::max({0.0f, lowest, limit - w.width()}));
    // In the same example 300 - 15 = 285 is less than 300 + 15 = 315: the two frames would
    // overlap, so the left side is tried. This runs before the test against the limit, so a menu
    // that already clears the panel can move to the left side too.
    if (parent && parent->widget && moved.x - corner < lowest + corner) {
        // No room between the list's frame and the panel's: on the list's
        // left, in the room beside the commands the list came from, it
        // hides neither the list's header, its page arrows nor its number.
        const float left = parent->widget->x() - 2.0f * corner - gap - w.width();
        // The smallest x allowed on the left side. For a list at x 300 and a count menu 150 wide,
        // `left` is 300 - 34 - 150 = 116. Commands ending at 80 raise the floor to 80 + 34 = 114,
        // so the menu fits there.
        float floor = corner;
        if (menu.lineage.size() >= 3)
            if (auto commands =
                    std::dynamic_pointer_cast<menu_node_t>(menu.lineage[menu.lineage.size() - 3].lock());
                commands && commands->widget)
                floor = std::max(floor, commands->widget->x() + commands->widget->width() + 2.0f * corner + gap);
        if (left >= floor) {
            moved.x = left;
            (void)w.set_position(moved);
            return;
        }
    }
    // From here on the menu goes over the list's frame, and only if it passes the limit and has
    // room to move left.
    if (!(w.x() + w.width() > limit)) return;
    if (!(moved.x < w.position.x)) return;
    if (parent && parent->widget) {
        const float frame_left = moved.x - corner;
        // Only buttons within the moved frame's horizontal span count. hit[0] and hit[2] serve as
        // left and right edges and hit[3] as the bottom: a bottom at 40.5 rounds up to 41 and
        // pushes the menu down to 41 + 19 = 60. The max lets the lowest button win.
        for (const auto& button : parent->widget->buttons) {
            if (!button || std::isnan(button->hit[0])) continue;
            if (button->hit[2] > frame_left && button->hit[0] < moved.x + w.width() + corner)
                moved.y = std::max(moved.y, std::ceil(button->hit[3]) + corner + gap);
        }
    }
    (void)w.set_position(moved);
}

void itemlike_menu_t::keep_clear_of_status_panel() {
    camp::keep_clear_of_status_panel(*this, position.first != INT_MIN);
}

void itemlike_menu_t::fill(menu_widget_t& w, store_t& store, bool show, bool flipped, bool header) {
    // 1.-3.
    if (flipped) w.first_update = false;
    w.set_icon_strip("battle\\bt_icons16");
    set_style();
    if (plugin->paged()) w.paged = true;
    // 4.
    const auto add_header = [this, &w, header] {
        if (!header) return;
        widget::menu::menu_t::rich_row_t row;
        if (auto left = plugin->header_left()) row.label = left->str();
        if (auto right = plugin->header_right()) row.value = right->str();
        row.colour = caption_colour;
        row.label_flags = row.value_flags = header_flags;
        w.add_rich_row(std::move(row));
    };
    add_header();
    const std::string prefix = plugin->command_prefix() ? plugin->command_prefix()->str() : std::string();
    // 5.
    if (show && !organize_disabled)
        add_own_row(w, prefix + text_of(organise_id), organise_id, white, own_row_flags);
    // 6.
    const int32_t before = w.row_count();
    plugin->fill(w, *this);
    const bool empty = w.row_count() == before;
    const bool exit_row = plugin->exit_row();
    const bool in_dungeon = io_ref && io_ref->is_in_dungeon();
    // 8.
    if (empty) {
        for (auto& button : w.buttons) button.reset();
        // This also drops the organise row, and the header has to be added again.
        w.clear_rows();
        add_header();
        // The empty row takes the prefix only when the exit row below it will carry the prefix
        // too, so that both texts start alike.
        const bool with_prefix = exit_row && !in_dungeon;
        add_own_row(w, (with_prefix ? prefix : std::string()) + text_of(plugin->empty_text_id()), empty_id,
                    empty_colour, with_prefix ? 0x20A : 0x202);
        w.cancel_on_empty = 1;
    }
    // 9.
    if (exit_row) {
        if (!in_dungeon)
            add_own_row(w, prefix + text_of(exit_id), exit_id, white, own_row_flags);
        else
            widget::menu::add_close_row(w, any::CAny(int64_t(exit_id)));
    }
    // 7. The title once the close button is known: the title row keeps
    // clear of it.
    const std::optional<string_t> page = plugin->page_text();
    w.set_title(plugin->title().str(), page ? page->str() : std::string(), caption_colour);
    // 10.
    int32_t c = plugin->initial_cursor();
    // -1 means the plugin names no row. The cursor then starts on the organise row, at index 1
    // below a header and 0 without one. If the list turned out empty, the empty row now stands at
    // that same index.
    if (c == -1 && show && !organize_disabled) c = header ? 1 : 0;
    if (c != -1) {
        w.pending_cursor_row = c;
        w.notify_cursor();
    }
    // 11.
    plugin->after_fill(*this, w, store);
}

int32_t itemlike_menu_t::filter_input(int32_t id, bool a, bool) {
    // With a single page Left and Right are not used for paging. -1 is returned only when the
    // plugin reports that it turned the page.
    if (!plugin->paged() || plugin->pages() <= 1) return 0;
    if (id != input_left && id != input_right) return 0;
    return plugin->flip_page(id == input_left ? -1 : 1, a) ? -1 : 0;
}

void itemlike_menu_t::apply(int32_t result, advance_info& input) { (void)apply_result(result, input); }

void itemlike_menu_t::decide(const menu2::CMenu2Item* item, const any::CAny& value, advance_info& input, bool flag) {
    if (!decide_handler) return;
    // Applying a result can close the menu; `hold` keeps the object alive until this function
    // returns.
    auto hold = shared_self();
    if (is_integer(value)) {
        const int64_t id = value.int64();
        if (id == exit_id || id == empty_id) {
            play("se002");
            const int32_t r = plugin->leave_result(input);
            // -2 from leave_result() means that the plugin asks for nothing special, so the menu
            // simply closes.
            apply(r == -2 ? int32_t(close_menu) : r, input);
        } else if (id == organise_id) {
            data::item_list_t* target = organize_target();
            if (!target) {
                play("se003");
                apply(-1, input);
                return;
            }
            play("se001");
            services().organise(*target, io_ref ? io_ref->current_player() : 0);
            refresh();
            apply(keep, input);
        }
        return;
    }
    if (value.holds<command_value_t>()) {
        // Copied, so that the pair stays valid if the plugin's call rebuilds the rows.
        const command_value_t command = *value.get<command_value_t>();
        int32_t r = plugin->decide_command(command.first, command.second, input, *this, extras);
        // The plugin may replace results of 2 and above. If the command answers 6 and
        // leave_result() gives -2, the 6 stands; a lower result such as -1 is applied without
        // asking.
        if (r >= 2) {
            const int32_t leave = plugin->leave_result(input);
            if (leave != -2) r = leave;
        }
        apply(r, input);
        return;
    }
    if (value.holds<data_value_t>()) {
        const data_value_t row = *value.get<data_value_t>();
        // The flag beside the row tells whether it can be chosen. A refusal leaves the menu open,
        // and a null row whose flag is set is passed over without a sound.
        if (!row.second) {
            if (widget) widget->style_value = 18;
            play("se003");
            return;
        }
        if (!row.first) return;
        int32_t r = decide_handler(*this, item, *row.first, input, flag);
        if (r == refresh_menu && widget) set_style();
        if (r >= 2) {
            const int32_t leave = plugin->leave_result(input);
            if (leave != -2) r = leave;
        }
        const bool handled = apply_result(r, input);
        if (!handled && widget) widget->style_value = 18;
    }
}

void itemlike_menu_t::cancel(advance_info& input, bool) {
    auto hold = shared_self();
    play("se002");
    input.accept_input = 0;
    const int32_t r = plugin->leave_result(input);
    apply(r == -2 ? int32_t(close_menu) : r, input);
}

void itemlike_menu_t::on_row(const any::CAny* value, std::vector<std::shared_ptr<void>>& out) {
    if (!value) return;
    // Data rows bring their own help even when the plugin does not use the balloon; the test
    // further down concerns the other rows only.
    if (value->holds<data_value_t>()) {
        if (const auto& row = value->get<data_value_t>()->first) row->on_cursor(out);
        return;
    }
    if (!plugin->uses_balloon() || !system->balloon_viewer) return;
    int32_t id = 0;
    if (value->holds<command_value_t>()) id = value->get<command_value_t>()->first;
    else if (is_integer(*value)) id = int32_t(value->int64());
    if (id != 0) {
        if (auto help = system->balloon_viewer->help(id)) out.push_back(std::move(help));
    }
}

void itemlike_menu_t::switch_player(int32_t member) {
    if (plugin->depends_on_player(*this))
        refresh();
    else
        menu_node_t::switch_player(member);
}

void itemlike_menu_t::input(advance_info& info) {
    if (!info.accept_input || !widget) return;
    // Only the list that has the focus takes shortcut keys.
    const auto& focus = menu_focus_stack();
    if (focus.empty() || focus.back().lock().get() != static_cast<camp::node_t*>(this)) return;
    if (!plugin->number_registers() && !plugin->number_picks()) return;
    const int32_t k = services().pressed_shortcut_key();
    if (k < 0 || k >= 10) return;
    auto hold = shared_self();
    // From here on the digit is consumed, even if it ends in "se003". Registering goes before
    // picking when a plugin allows both, and both need the cursor on a data row.
    info.accept_input = 0;
    const any::CAny* value = row_under_cursor();
    if (value && value->holds<data_value_t>() && value->get<data_value_t>()->first) {
        const itemlike_data_t& row = *value->get<data_value_t>()->first;
        if (plugin->number_registers()) {
            const auto key = row.key();
            bool opened = false;
            if (key.first != 0 && row.identified()) {
                // Measured before the register menu opens and stored only if it did, so a refused
                // key leaves the kept view as it was.
                const store_t captured = menu_metrics(*this, widget.get());
                opened = services().open_register_menu(*this, k, key);
                if (opened) store = captured;
            }
            play(opened ? "se001" : "se003");
            return;
        }
        if (const any::CAny* picked = widget->row_data_at(k)) {
            // `picked` points at the widget's row data, which decide() may rebuild; the copy
            // outlives that.
            const any::CAny copy = *picked;
            decide(nullptr, copy, info, false);
            return;
        }
        play("se003");
        return;
    }
    play("se003");
}

void itemlike_menu_t::organize(void* context) {
    auto* organisable = dynamic_cast<organizable_t*>(plugin.get());
    if (!organisable) return;
    // The rebuild in refresh() can change `store`, so the view is saved here and put back
    // afterwards.
    const store_t saved = store;
    organisable->organize(context);
    refresh();
    store = saved;
    if (!widget) return;
    widget->for_each_row([](const any::CAny& value, menu2::CMenu2Item& label, menu2::CMenu2Item*) {
        // The colour belongs to the item just built, so the next rebuild makes the row white
        // again.
        if (is_integer(value) && value.int64() == organise_id) label.set_color(organised_colour);
        return true;
    });
}

std::shared_ptr<itemlike_menu_t> make_itemlike_menu(system_t& system, const node_t::lineage_t& lineage,
                                                    std::unique_ptr<itemlike_plugin_t> plugin,
                                                    itemlike_menu_t::decide_handler_t handler) {
    if (!plugin) return nullptr;
    return pre_shared::make_self<itemlike_menu_t>(system, lineage, std::move(plugin), std::move(handler));
}

bool open_itemlike_menu(menu_node_t& parent, std::unique_ptr<itemlike_plugin_t> plugin, advance_info& input,
                        itemlike_menu_t::decide_handler_t handler) {
    // Taken before the child exists, and written to the parent only once the child has opened.
    const menu_node_t::store_t captured = menu_metrics(parent, parent.widget.get());
    std::shared_ptr<itemlike_menu_t> menu;
    if (plugin && parent.system_alive())
        menu = make_itemlike_menu(*parent.system, parent.lineage, std::move(plugin), std::move(handler));
    // A menu without an owner was created but not attached, so it counts as not opened.
    if (menu && menu->suicider::node_t::owner()) {
        parent.store = captured;
        input.accept_input = 0;
        menu_node_t::play("se001");
        return true;
    }
    menu_node_t::play("se003");
    return false;
}

// ---- itemlike_submenu_t

int64_t itemlike_submenu_t::take_count(const any::CAny& value, advance_info& input) {
    // A false leaves the menu open, while true is the back row. An integer of 3 is returned as 3;
    // 0 closes the menu, without "se002".
    if (value.kind() == any::CAny::kBool) {
        if (!value.boolean()) return 0;
        play("se002");
        (void)apply_result(close_menu, input);
        return 0;
    }
    if (value.kind() != any::CAny::kInt64 || value.int64() < 1) {
        (void)apply_result(close_menu, input);
        return 0;
    }
    return value.int64();
}

// ---- itemlike_submenu_ex

void itemlike_submenu_ex::decide(const menu2::CMenu2Item*, const any::CAny& value, advance_info& input, bool flag) {
    auto hold = shared_self();
    // A value that is no integer becomes id 0. Results from 0 up refresh the status window before
    // they are applied.
    const int32_t id = is_integer(value) ? int32_t(value.int64()) : 0;
    const int32_t r = decide_id(id, input, flag);
    if (r >= 0) battle::refresh_status_window(true, false, false);
    if (!apply_result(r, input)) (void)services().notice_msgbox(btText::text_or(0, id, 3), {});
}

void itemlike_submenu_ex::on_row(const any::CAny* value, std::vector<std::shared_ptr<void>>& out) {
    on_row_id(value && is_integer(*value) ? int32_t(value->int64()) : 0, out);
}

}  // namespace dunvel::camp
