/*
 * Turns the shortcut slots into rows that each answer for their own name, enabled state, cursor
 * preview and decision. shortcut_rows resolves a slot's id and extra against skills, deviltry
 * entries, belongings and the unit table in that order, and the plugin's fill hands the rows to
 * the widget. A held item's row settles its action state once, and enabling, previewing and
 * deciding all read that number, so the three agree for the life of the row. Skill rows take their
 * behaviour from the skill lists' own row types. Rows describe the game at the moment the list was
 * built and must be rebuilt to follow a change.
 */
#include "camp/skills/shortcuts_menu.h"

#include "camp/viewers/balloon_texts.h"
#include "camp/viewers/balloon_viewer.h"
#include "camp/menus/itemlike_menu.h"
#include "camp/items/target_menus.h"
#include "data/bt_text.h"
#include "data/item.h"
#include "data/item_list.h"
#include "data/unit_table.h"
#include "data/valets.h"

#include <cstdio>
#include <string>

namespace dunvel::camp {

namespace shortcuts_menu_detail {

io_t* io_of(system_t* system) { return system ? system->io_ref : nullptr; }

// Drops every run of hexadecimal digits in braces (icon codes of the name).
std::string without_icon_codes(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '{') {
            size_t j = i + 1;
            while (j < text.size() && std::isxdigit(static_cast<unsigned char>(text[j]))) ++j;
            // The closing brace must follow the digits directly. "{1f}Sword" becomes "Sword", and
            // "{}" goes too because the digit run may be empty, but "{xy}" and an unclosed "{12"
            // stay.
            if (j < text.size() && text[j] == '}') {
                i = j + 1;
                continue;
            }
        }
        // A brace that starts no code is copied like any character and the scan resumes right
        // behind it, so "{{00}" still loses its inner code and leaves "{".
        out += text[i++];
    }
    return out;
}

int32_t owner_icon(const data::item_t& item) {
    // The field is read as an owner for equipment alone, so goods must leave here before it is
    // turned into a key. 0 means nobody wears the piece.
    if (!item.is_equipment() || item.count_or_owner == 0) return 0;
    int32_t icon = 0;
    // The low 20 bits of the owner's id go under a fixed prefix: owner 10 gives 0x2110000a.
    const int32_t key = int32_t(0x21100000u | (uint32_t(item.count_or_owner) & 0xFFFFFu));
    if (!data::gui_toolkit().find_user_icon_record(key, icon)) return 0;
    return icon;
}

// The action skills whose reach the three action modes preview.
constexpr int32_t action_skills[3] = {0x10000020, 0x10000029, 0x1000002a};

}  // namespace shortcuts_menu_detail

namespace scd = shortcuts_menu_detail;

string_t labelled_name(int32_t label, const string_t& name) {
    // The longest int takes 11 characters, so with " {00}" and the terminator 17 bytes are needed
    // and 24 are enough. Label 3 and "Heal" give "3 {00}Heal".
    char head[24];
    std::snprintf(head, sizeof head, "%d {00}", int(label));
    return string_t(std::string(head) + std::string(name.view()));
}

// ---- held items

shortcuts_menu_t::have_data_t::have_data_t(system_t* system, const data::item_t& item, data::item_list_t* container,
                                           int32_t index, int32_t label)
    : item_data_t(system, item), item_data_t::holding_t{container, index}, common_data_t(label) {}

string_t shortcuts_menu_t::have_data_t::name() const {
    data::item_t::name_options_t options;
    options.a = 0, options.b = 5, options.c = 10, options.d = 3, options.e = 8;
    options.icon = true, options.level = true, options.full = false;
    char head[24];
    // The mask holds the code to two digits, and an icon of 0 gives the same "{00}" that
    // labelled_name writes. Codes inside the long name are dropped below, so the owner's code
    // after the label takes their place.
    std::snprintf(head, sizeof head, "%d {%02x}", int(label), unsigned(scd::owner_icon(item)) & 0xFFu);
    return string_t(std::string(head) + scd::without_icon_codes(item.long_name(options).view()));
}

int32_t shortcuts_menu_t::have_data_t::state() const {
    // 0 means not computed yet. Later calls return the stored number even if the belongings or the
    // current player have changed since.
    if (action_state != 0) return action_state;
    // Stored before any test, so each path that finds no action, including the one without an io,
    // leaves a finished 1 behind and is not run again.
    action_state = 1;
    io_t* io = scd::io_of(system);
    if (!io) return action_state;
    const int32_t player = io->current_player();
    if (item.is_equipment()) {
        // Equipment that fails its test here is not done: a piece the player wears but cannot take
        // off still goes on to the use and throw tests below.
        if (item.count_or_owner == player && io->can_unequip_belonging(index, false)) return action_state = 7;
        if (item.count_or_owner != player && io->can_equip_belonging(index, false)) return action_state = 6;
    }
    if (io->can_use_belonging(index) && item.info) {
        const int32_t type = item.info.type();
        if (type == 6 || type == 10 || type == 11) {
            // A use kind without a case leaves the switch and meets the flag test below, so type 6
            // with kind 4 can still become a plain use (5).
            switch (item.info.use_kind()) {
            case 1: return action_state = 2;
            case 2: return action_state = 3;
            case 3: return action_state = 4;
            case 6: return action_state = 11;
            default: break;
            }
        }
        // With the bit set the item is no plain use, but it may still be thrown, so control goes
        // on instead of returning 1.
        if ((item.info.flags_f() & 0x04) == 0) return action_state = 5;
    }
    if (io->can_throw_item(index, 0)) {
        // Mode 0 wins whenever it spares the party. Otherwise mode 2 needs either a target of its
        // own or to spare the party where mode 1 does not. If modes 1 and 2 both spare it and mode
        // 2 finds no target, the result is 9, which is mode 1.
        if (io->throw_spares_party(index, 0)) return action_state = 8;
        if (io->throw_finds_target(index, 2)) return action_state = 10;
        if (!io->throw_spares_party(index, 1) && io->throw_spares_party(index, 2)) return action_state = 10;
        return action_state = 9;
    }
    return action_state;
}

void shortcuts_menu_t::have_data_t::on_cursor(std::vector<std::shared_ptr<void>>& extras) const {
    io_t* io = scd::io_of(system);
    const int32_t s = state();
    // Equipping, taking off and having no action (6, 7 and 1) add nothing to the extras.
    switch (s) {
    case 2:
    case 3:
    case 4:
    case 11:
        if (balloon_viewer_t* balloon = balloon_of(system))
            if (auto page = show_item_status(*balloon, item, 0, 0)) extras.push_back(std::move(page));
        return;
    case 5:
        // A plain use is previewed when the skill table has a record under the item's own id;
        // other items show nothing.
        if (info::find_skillinf(item.id)) preview_skill(system, item.id, extras);
        return;
    case 8:
    case 9:
    case 10: {
        if (!io) return;
        // The item's id goes to the preview for identified goods that have a skill record. In all
        // other cases 0 is passed, so the preview of an unidentified item is not given its id.
        const bool own = !item.is_equipment() && item.is_identified() && info::find_skillinf(item.id);
        // States 8, 9 and 10 index the table from 0, so state 10 takes entry 2, 0x1000002a.
        show_reach_preview(system, io->aimed_reach_preview(scd::action_skills[s - 8], own ? item.id : 0), extras);
        return;
    }
    default: return;
    }
}

int32_t shortcuts_menu_t::have_data_t::decide(itemlike_menu_t& menu, const menu2::CMenu2Item*, advance_info& input,
                                              bool) const {
    const int32_t s = state();
    io_t* io = scd::io_of(system);
    // These states use nothing by themselves: they open a list for this belonging and return
    // before the sounds below. Success answers keep because the choice is still to be made there,
    // and a list that does not open counts as a refusal.
    if (s == 2 || s == 4 || s == 11) {
        std::unique_ptr<itemlike_plugin_t> plugin;
        if (s == 2) plugin = std::make_unique<appraise_menu_t::plugin_t>(system, item.id, index, nullptr);
        else if (s == 4) plugin = std::make_unique<extra_menu_t::plugin_t>(system, item.id, index, nullptr);
        else plugin = std::make_unique<transfer_menu_t::plugin_t>(system, item.id, index, nullptr);
        // A choice in the list this row opens ends the camp, as using the shortcut does.
        return open_itemlike_menu(menu, std::move(plugin), input, closing_decide_handler()) ? int32_t(menu_node_t::keep)
                                                                                          : io_t::refused;
    }
    // Starting from refused covers a missing io as well as states 1 and 3, which have no case
    // below.
    int32_t result = io_t::refused;
    if (io) {
        switch (s) {
        case 5: result = io->use(index, 0, nullptr, nullptr); break;
        case 6: result = io->equip_belonging(index, 0); break;
        case 7: result = io->unequip_belonging(index); break;
        case 8:
        case 9:
        // The mode must match the one state() tested: 8 throws in mode 0, 9 in mode 1 and 10 in
        // mode 2.
        case 10: result = io->throw_item(index, 0, s == 8 ? 0 : s == 9 ? 1 : 2); break;
        default: break;
        }
    }
    if (result == io_t::refused) {
        menu_node_t::play("se003");
        return io_t::refused;
    }
    // Input is shut off on success alone; a refused row returns above and leaves it as it was.
    input.accept_input = 0;
    menu_node_t::play("se001");
    return menu_node_t::close_all_menus;
}

// ---- items not held, empty slots

string_t shortcuts_menu_t::devoid_data_t::name() const {
    std::string text(labelled_name(label, btText::text(1, item.id)).view());
    // The level carries its sign and 0 is left out: label 4 with level 3 reads "4 {00}Sword +3",
    // and level -1 ends in " -1".
    if (item.is_equipment() && item.level_int() != 0) {
        char level[16];
        std::snprintf(level, sizeof level, " %+d", int(item.level_int()));
        text += level;
    }
    return string_t(text);
}

void shortcuts_menu_t::devoid_data_t::on_cursor(std::vector<std::shared_ptr<void>>& extras) const {
    // The row is disabled, yet its status page is still shown, built from the made item and not
    // from a belonging.
    if (balloon_viewer_t* balloon = balloon_of(system))
        if (auto page = show_item_status(*balloon, item, 0, 0)) extras.push_back(std::move(page));
}

string_t shortcuts_menu_t::empty_data_t::name() const { return labelled_name(label, btText::text(0, empty_id)); }

// ---- rows

std::vector<std::shared_ptr<const itemlike_data_t>> shortcut_rows(system_t* system) {
    std::vector<std::shared_ptr<const itemlike_data_t>> rows;
    io_t* io = scd::io_of(system);
    if (!io || io->current_player() != shortcut_owner) {
        // Filling the slots with empty rows instead of returning none keeps each key digit at its
        // place. The code below relies on this return to have ruled out a null io.
        for (int32_t i = 0; i < shortcut_slot_count; ++i)
            rows.push_back(std::make_shared<shortcuts_menu_t::empty_data_t>(system, shortcut_label(i)));
        return rows;
    }
    data::item_list_t& belongings = data::items().value;
    // Both skill lists are fetched once and stay unchanged through the loop, which lets the
    // deviltry branch keep a pointer into its list.
    const data::skill_list_t skills = io->player_skill_entries();
    const data::skill_list_t devils = player_devil_entries(*io);
    const auto& valets = data::valets().value;
    for (int32_t i = 0; i < shortcut_slot_count; ++i) {
        const auto [id, extra] = shortcut_slot(i);
        const int32_t label = shortcut_label(i);
        // The top byte selects the branch: 0x10000029 gives 0x10. The unsigned cast keeps the
        // shift free of sign bits.
        const uint32_t kind = uint32_t(id) >> 24;
        // A skill may also carry an id of another range (a content's own
        // skills); any id the skill table knows and the item table does not
        // is listed as the skill it is, not as an empty slot.
        const bool other_skill = kind != 0x12 && id != 0 && !info::find_unitinf(id) && info::find_skillinf(id);
        if (kind == 0x10 || kind == 0x14 || other_skill) {
            if (id == basic_skill_id) {
                // If the player has no basic skill, the placeholder id itself is shown and has
                // stays false, which disables the row.
                int32_t shown = id;
                bool has = false;
                for (const data::skill_list_item_t& e : skills) {
                    if (!is_basic_skill(info::find_skillinf(e.entry.skill_id()))) continue;
                    shown = e.entry.skill_id();
                    has = true;
                    break;
                }
                rows.push_back(std::make_shared<shortcuts_menu_t::skill_data_t<skill_menu_t>>(label, has, system, shown));
                continue;
            }
            const info::skillinf_t record = info::find_skillinf(id);
            // Tested before extra is looked at. Here has reports an active valet, not possession
            // of the skill; the row's own enabled() asks io about that.
            if (is_repos_skill(record)) {
                rows.push_back(std::make_shared<shortcuts_menu_t::skill_data_t<repos_menu_t>>(
                    label, any_active_valet(), system, id));
                continue;
            }
            bool has = false;
            for (const data::skill_list_item_t& e : skills) has = has || e.entry.skill_id() == id;
            // An extra that names no valet of the party falls through to the plain row, so the
            // slot keeps its skill when the valet is gone.
            if (extra != 0 && valets.contains(extra)) {
                rows.push_back(std::make_shared<shortcuts_menu_t::skill_data_t<summon2_menu_t>>(
                    label, has, system, extra, id, record));
                continue;
            }
            rows.push_back(std::make_shared<shortcuts_menu_t::skill_data_t<skill_menu_t>>(label, has, system, id));
            continue;
        }
        if (kind == 0x12) {
            const data::skill_list_item_t* found = nullptr;
            for (const data::skill_list_item_t& e : devils)
                if (e.entry.skill_id() == id) {
                    found = &e;
                    break;
                }
            // Two separate answers go to the row: has tells whether the entry is in the list,
            // usable whether its flag is set. An entry not found counts as usable, but has already
            // disables it.
            const bool usable = !found || found->flag != 0;
            rows.push_back(std::make_shared<shortcuts_menu_t::skill_data_t<devil_menu_t>>(label, found != nullptr,
                                                                                         system, id, usable));
            continue;
        }
        if (const data::item_t* held = belongings.find_smallest_stack(id, extra, shortcut_owner)) {
            // The position comes from pointer distance, so held must point into
            // belongings.records; the third record gives 2. The io calls take this index, so it
            // holds only while the list keeps its order.
            const int32_t index = int32_t(held - belongings.records.data());
            rows.push_back(std::make_shared<shortcuts_menu_t::have_data_t>(system, *held, &belongings, index, label));
            continue;
        }
        if (const info::unitinf_t row = id != 0 ? info::find_unitinf(id) : info::unitinf_t()) {
            data::item_t made(row, 2);
            // For equipment extra is the level and is needed for the name; for other items it is
            // not applied.
            if (made.is_equipment()) made.set_level_int(extra);
            rows.push_back(std::make_shared<shortcuts_menu_t::devoid_data_t>(system, made, label));
            continue;
        }
        // Reached with id 0 or an id that none of the lookups above knows.
        rows.push_back(std::make_shared<shortcuts_menu_t::empty_data_t>(system, label));
    }
    return rows;
}

string_t shortcuts_menu_t::plugin_t::title() { return btText::text(0, title_id); }

void shortcuts_menu_t::plugin_t::fill(menu_widget_t& widget, itemlike_menu_t&) {
    // No slot is skipped, so a row's position equals its slot number.
    for (auto& row : shortcut_rows(system)) packed_itemlike_plugin_t::add_row(widget, std::move(row));
}

int32_t shortcuts_menu_t::plugin_t::initial_cursor() {
    const int32_t row = initial_row;
    // Cleared on reading: an initial row of 4 is returned once and later calls give -1.
    initial_row = -1;
    return row;
}

}  // namespace dunvel::camp
