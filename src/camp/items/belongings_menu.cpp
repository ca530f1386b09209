/*
 * Builds the rows of the belongings list and, when one is chosen, a menu of what can be done with
 * that item. Choosing a row passes its place on screen to the new menu, whose constructor sets the
 * position and then rebuilds: list_commands asks the interface which commands are possible, and
 * the rows are made from the answers. A row's value is its command's text id, so the same number
 * leads on_row_id to the help pages and decide_id to the action. The action returns a result of
 * its own, apart from the answer stored at the last rebuild.
 */
#include "camp/items/belongings_menu.h"

#include "camp/viewers/balloon_texts.h"
#include "camp/viewers/balloon_viewer.h"
#include "camp/menus/factories.h"
#include "camp/menus/lower_menu.h"
#include "camp/items/target_menus.h"
#include "data/bt_text.h"
#include "data/item_list.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

namespace dunvel::camp {

namespace {

constexpr D3DCOLOR actions_title_colour = 0xFF00FFFF;
constexpr D3DCOLOR actions_enabled_colour = 0xFFFFFFFF;
constexpr D3DCOLOR actions_disabled_colour = 0xFF808080;
constexpr int32_t actions_command_pitch = 24;

}  // namespace

// Moves the menu up in proportion to the list row it opens from. Five commands give a = -96, so
// row 0 gives 0, row 7 gives -48 and row 14 gives -96. std::clamp needs a <= 0 and therefore at
// least one command, which list_commands provides both in and outside the dungeon. The result is
// cut towards zero: two commands at row 5 give -8.57, so -8.
int32_t action_menu_shift(int32_t commands, int32_t visible_row) {
    const float a = float(-(commands - 1) * actions_command_pitch);
    const float t = std::clamp(a * float(visible_row) / float(belongings_menu_t::list_rows - 1), a, 0.0f);
    return int32_t(t);
}

// ---- the list

belongings_menu_t::plugin_t::plugin_t(system_t* system, int32_t mode)
    : itemlike_plugin_t(system), belongings_plugin_t(system, mode) {
    // Preparing the belongings (the dungeon identifies what the leader's
    // passives reveal) is the interface's auto-identification.
    if (system && system->io_ref) system->io_ref->auto_identify();
}

// The counts follow the command's text after a blank, such as 12/20 for 12 records and a limit of
// 20. Two ten-digit numbers still fit in the 32 bytes.
string_t belongings_menu_t::plugin_t::title() {
    const data::item_list_t& belongings = holder().value;
    char counts[32];
    std::snprintf(counts, sizeof counts, " %u/%u", unsigned(belongings.records.size()), unsigned(belongings.limit));
    return string_t(btText::text(0, mode).str() + counts);
}

std::unique_ptr<itemlike_data_t> belongings_menu_t::plugin_t::make_row(const data::item_t& record, int32_t index) {
    return std::make_unique<data_t>(system, record, index);
}

int32_t belongings_menu_t::data_t::decide(itemlike_menu_t& menu, const menu2::CMenu2Item*, advance_info& input,
                                          bool) const {
    // Cursor and scroll are read before the action menu is made, and this same copy is stored in
    // the list once the menu has opened.
    const menu_node_t::store_t captured = menu_metrics(menu, menu.widget.get());
    // A NaN scroll counts as 0, because converting NaN to an integer is undefined. The floor below
    // counts a partly scrolled row as the first visible one: cursor 17 with scroll 5.5 gives row
    // 12.
    const float scroll = std::isnan(captured.scroll) ? 0.0f : captured.scroll;
    const int32_t row = std::clamp(captured.cursor - int32_t(std::floor(scroll)), 0, list_rows - 1);
    std::shared_ptr<belongings_menu_t> actions;
    if (menu.system_alive())
        actions = make_belongings_menu(*menu.system, menu.lineage, *this, scroll, row);
    // Only a menu that has an owner counts as opened, and only then does the list stop taking
    // input. Otherwise the list stays active and the refusal sound plays.
    if (actions && actions->suicider::node_t::owner()) {
        menu.store = captured;
        input.accept_input = 0;
        menu_node_t::play("se001");
        return menu_node_t::keep;
    }
    menu_node_t::play("se003");
    return -1;
}

// ---- the action menu

belongings_menu_t::belongings_menu_t(const std::weak_ptr<node_t>& self, system_t& system, const lineage_t& lineage,
                                     const data_t& row, float scroll, int32_t visible_row)
    : itemlike_submenu_ex(self, system, lineage, row), scroll(scroll), visible_row(visible_row) {
    if (system.balloon_viewer) item_page = system.balloon_viewer->item_status(row.item, 0, 0);
    // rebuild reads the position, so it has to be set first.
    position = default_child_position();
    rebuild();
}

belongings_menu_t::~belongings_menu_t() { item_page.reset(); }

// Fills commands afresh with pairs of a text id and whether the command is possible now.
// default_command stays none unless use, equip or unequip is enabled, and on_row_id shows the
// equip and unequip previews by it.
void belongings_menu_t::list_commands() {
    keep_rows = 1;
    default_command = none;
    commands.clear();
    io_t* io = io_ref;
    const data::item_t& item = opened_row().item;
    const int32_t at = index();
    const bool dungeon = io && io->is_in_dungeon();
    // In the dungeon an item of type 6 gets no use or equip row, only the throws and putting down.
    // An item without info does not count as type 6.
    if (!(dungeon && item.info && item.info.type() == 6)) {
        if (item.is_equipment()) {
            // For equipment this field holds the owner's id, 0 for nobody. With current player 3,
            // owner 5 gives an equip row and owner 3 an unequip row. A null io also takes the
            // first branch, so the other one can use io without a test.
            const int32_t owner = item.count_or_owner;
            if (owner == 0 || !io || owner != io->current_player()) {
                const bool on = io && io->can_equip_belonging(at, false);
                commands.push_back({equip_id, on});
                if (on) default_command = equip;
            } else {
                const bool on = io->can_unequip_belonging(at, false);
                commands.push_back({unequip_id, on});
                if (on) default_command = unequip;
            }
            keep_rows = 0;
        } else {
            const bool on = io && io->can_use_belonging(at);
            commands.push_back({use_id, on});
            if (on) default_command = use;
        }
    }
    if (dungeon) {
        // dungeon is true only when io is set, so io needs no test here. One answer covers all
        // three throws.
        const bool act = io->can_throw_item(at, 0);
        commands.push_back({throw_id, act});
        commands.push_back({throw_near_id, act});
        commands.push_back({throw_far_id, act});
        commands.push_back({put_down_id, io->can_put_down(at)});
    } else {
        // Outside the dungeon going back is an ordinary row and counts towards the shift. In the
        // dungeon rebuild adds a close row with the same id, which is not part of commands.
        commands.push_back({back_id, true});
    }
}

void belongings_menu_t::rebuild() {
    list_commands();
    // list_commands has to run before this, as the shift depends on the number of commands: y 200
    // with five commands opened from row 14 gives 104. INT_MIN is passed on unchanged, since
    // adding a negative shift to it would overflow.
    const int32_t y = position.second == INT_MIN
                          ? INT_MIN
                          : position.second + action_menu_shift(int32_t(commands.size()), visible_row);
    built_y = y;
    const bool dungeon = io_ref && io_ref->is_in_dungeon();
    std::shared_ptr<menu_widget_t> out;
    build(out, row_height, position.first, y, -1, -1, 0, [this, dungeon](menu_widget_t& w, store_t&) {
        // The close button first: the title then keeps clear of it.
        if (dungeon) widget::menu::add_close_row(w, any::CAny(int64_t(back_id)));
        w.set_title(opened_row().item.long_name(title_name_options()).str(), std::string(), actions_title_colour);
        for (const auto& [id, on] : commands)
            w.add_text_row(btText::text(0, id).str(), any::CAny(int64_t(on ? id : -id)),
                           on ? actions_enabled_colour : actions_disabled_colour, 0);
    });
}

// Carries out a command and picks the sound by its result. The negated id of a greyed row, such as
// -82, matches no case and ends in the default refusal. Going back is handled before the test of
// io, so the menu can be closed without an interface.
int32_t belongings_menu_t::decide_id(int32_t id, advance_info& input, bool) {
    io_t* io = io_ref;
    if (id == back_id) {
        play("se002");
        return close_menu;
    }
    if (!io) {
        play("se003");
        return io_t::refused;
    }
    const data::item_t& item = opened_row().item;
    const int32_t at = index();
    io_t::result_id result = io_t::refused;
    switch (id) {
    case use_id: {
        const int32_t sub_kind = special_sub_kind(item);
        const bool dungeon = io->is_in_dungeon();
        // These sub-kinds need a target first, so nothing is used yet: the target list opens and
        // this menu stays. Sub-kind 4 asks for a target only outside the dungeon and is used at
        // once inside it.
        if (sub_kind == 1 || sub_kind == 3 || (sub_kind == 4 && !dungeon) || sub_kind == 6) {
            (void)open_itemlike_menu(*this, make_target_plugin(*system, sub_kind, item.id, at, nullptr), input);
            return keep;
        }
        result = io->use(at, 0, nullptr, nullptr);
        break;
    }
    case equip_id: result = io->equip_belonging(at, 0); break;
    case unequip_id: result = io->unequip_belonging(at); break;
    // The last argument tells the throws apart: 0 for the plain one, 1 for far and 2 for near.
    case throw_id: result = io->throw_item(at, 0, 0); break;
    case throw_far_id: result = io->throw_item(at, 0, 1); break;
    case throw_near_id: result = io->throw_item(at, 0, 2); break;
    case put_down_id: result = io->put_down_item(at, 0); break;
    default:
        play("se003");
        return io_t::refused;
    }
    play(result != io_t::refused ? "se001" : "se003");
    return result;
}

void belongings_menu_t::on_row_id(int32_t id, std::vector<std::shared_ptr<void>>& out) {
    const data_t& row = opened_row();
    switch (id) {
    case use_id: row.show_item(out, 3); break;
    case equip_id:
        if (default_command == equip) row.show_item(out, 1);
        break;
    case unequip_id:
        if (default_command == unequip) row.show_item(out, 2);
        break;
    case throw_id:
    case throw_far_id:
    case throw_near_id: describe_action(*system, id, row.item, out); break;
    default: break;
    }
    // A greyed row (its value is the negated command) says why it is greyed:
    // a throw of an item whose kind never flies says that, not "now".
    if (id < 0) {
        const bool thrown = -id == throw_id || -id == throw_near_id || -id == throw_far_id;
        // An item without info counts as one that never flies.
        const bool never_flies = thrown && !(row.item.info && (row.item.info.flags_a() & 0x80) != 0);
        if (balloon_viewer_t* balloon = balloon_of(system))
            if (auto page = show_refused_action_status(*balloon, -id, never_flies)) out.push_back(std::move(page));
        return;
    }
    if (id == 0 || btText::text_or(0, id, 1).empty()) return;
    if (balloon_viewer_t* balloon = balloon_of(system))
        if (auto page = show_item_action_status(*balloon, id, row.item)) out.push_back(std::move(page));
}

// Whether equipment offers equip or unequip depends on the current player, so a menu with
// keep_rows 0 refreshes when the member changes. The others leave the switch to the base class.
void belongings_menu_t::switch_player(int32_t member) {
    if (keep_rows)
        menu_node_t::switch_player(member);
    else
        refresh();
}

}  // namespace dunvel::camp
