/*
 * Turns item records into list rows and runs the paged list over an item container. The fill step
 * walks the records of the current page, has a row made for each and boxes it into the widget with
 * its enabled state; while the cursor is on a row, the row collects preview and balloon handles
 * into the extras. The fill also sets the page count and pulls the page number back into range,
 * and the page text and flipping rely on both. A row holds its own copy of the record, so code
 * that needs the live record goes back through the row's container index.
 */
#include "camp/menus/itemlike.h"

#include "app/settings.h"
#include "data/bt_config.h"
#include "data/bt_text.h"
#include "data/text_format.h"
#include "camp/camp_services.h"
#include "camp/menus/itemlike_menu.h"
#include "data/unit_table.h"

#include <algorithm>
#include <cstdio>

namespace dunvel::camp {

namespace {

constexpr uint32_t header_flags = 0x1A;
// The equipment categories a level action can raise.
constexpr int32_t weapon_category = 7;
constexpr int32_t armour_category = 8;

// The buffer holds the longest 32-bit value, 11 characters with its sign, plus the x and the
// terminator, so nothing is cut off.
string_t format_count(int32_t count) {
    char text[24];
    std::snprintf(text, sizeof text, "x%d", count);
    return string_t(text);
}

// Null handles are dropped, so a viewer's or service's result can be passed in untested.
std::vector<std::shared_ptr<void>>& add_extra(std::vector<std::shared_ptr<void>>& extras, std::shared_ptr<void> p) {
    if (p) extras.push_back(std::move(p));
    return extras;
}

}  // namespace

int32_t level_limit() { return btConfig::get_int(10, 99); }

// ---- item_data_t

item_data_t::item_data_t(system_t* system, const data::item_t& item) : system(system), item(item) {}

// Copies field by field: append is taken over only for equipment, and for goods it stays as
// default construction leaves it. A field added to the item record must be added here too, or
// cloned rows lose it.
item_data_t::item_data_t(const item_data_t& other) : itemlike_data_t(other), mode(other.mode), system(other.system) {
    item.id = other.item.id;
    item.info = other.item.info;
    item.flags = other.item.flags;
    item.count_or_owner = other.item.count_or_owner;
    item.level = other.item.level;
    if (other.item.is_equipment()) item.append = other.item.append;
}

std::pair<int32_t, int32_t> item_data_t::key() const {
    // Equipment of one id but different levels gets different keys, while goods share the sub-key
    // 0.
    return {item.id, item.is_equipment() ? item.level_int() : 0};
}

string_t item_data_t::name() const {
    int32_t icon = 0;
    if (item.is_equipment() && item.count_or_owner != 0) {
        // For equipment count_or_owner is the owner, for goods the count. Only its low 20 bits
        // enter the unit id: owner 5 looks up 0x21100005.
        const info::unitinf_t owner = info::find_unitinf(int32_t(0x21100000u | (uint32_t(item.count_or_owner) & 0xFFFFFu)));
        if (owner) icon = owner.info_word();
    }
    char code[16];
    // The mask keeps the code at two hex digits: icon 0x1F gives {1f}, and no icon gives {00}.
    std::snprintf(code, sizeof code, "{%02x}", unsigned(icon) & 0xFFu);
    std::string out = code;
    out += item.long_name({}).view();
    return string_t(out);
}

std::optional<string_t> item_data_t::value_text() const {
    if (item.is_equipment()) return std::nullopt;
    const int32_t count = item.count_or_owner;
    if (count > 1) return format_count(count);
    // A single item of a stacking kind still reads x1, while one that cannot stack shows no count.
    if (item.info && item.info.stack_max() > 1) return format_count(count);
    return std::nullopt;
}

bool item_data_t::identified() const {
    if (!item.info) return false;
    const int32_t type = item.info.type();
    if (type < 6 || type > 10 || item.id == 0) return false;
    // The record's own bits overrule the kind. Bit 0x10 means known even when 0x08 is set too,
    // 0x08 alone means unknown, and with neither the kind's flag decides.
    if (item.flags & 0x18u) return (item.flags & 0x10u) != 0;
    return (item.info.flags_a() & 0x01) != 0;
}

void item_data_t::show_item(std::vector<std::shared_ptr<void>>& extras, int32_t status_mode) const {
    services_i& s = services();
    balloon_view_t* balloon = system ? system->balloon_viewer.get() : nullptr;
    status_view_t* status = system ? system->status_viewer.get() : nullptr;
    if (item.id != 0 && identified()) {
        const int32_t player = system && system->io_ref ? system->io_ref->current_player() : 0;
        if (!item.is_equipment()) add_extra(extras, s.skill_preview(item));
        // What a level-raising item would make of the player's equipped piece.
        int32_t category = 0, amount = 0;
        // The call fills category and amount, so it must stay ahead of the category tests in this
        // condition.
        if (status && !item.is_equipment() && s.level_action(item, category, amount) && player != 0 &&
            (category == weapon_category || category == armour_category)) {
            data::item_list_t& belongings = data::items().value;
            if (const data::item_t* equipped =
                    belongings.equipped_of(player, category == weapon_category ? 0 : 1)) {
                const int32_t limit = level_limit();
                const int32_t before = equipped->level_int();
                // The preview states the gain after clamping: with a limit of 99, a level 98 piece
                // and an amount of 3 give level 99 and a difference of 1. A piece already at 99
                // gets no preview.
                const int32_t after = std::clamp(before + amount, -limit, limit);
                if (after != before) {
                    // Level and owner are changed on a copy, so the equipped record itself stays
                    // as it is.
                    data::item_t copy = *equipped;
                    copy.count_or_owner = 0;
                    copy.set_level_int(after);
                    add_extra(extras, status->preview_equipment(copy, 1, after - before));
                }
            }
        }
        const int32_t type = item.info ? item.info.type() : 0;
        if (status && type >= 7 && type <= 9) {
            const holding_t* place = holding();
            // Only a place in the belongings counts as held; a row of another container is treated
            // like a loose item.
            const bool held = place && place->container == &data::items().value;
            show_status_mode(extras, status_mode, held);
        }
    }
    // This stands outside the identified test, so an unknown item still gets its balloon.
    if (balloon) add_extra(extras, balloon->item_status(item, 0, 0, stated_price()));
}

void item_data_t::show_status_mode(std::vector<std::shared_ptr<void>>& extras, int32_t status_mode, bool held) const {
    // Reached only after show_item has found a status viewer, so system and status are not tested
    // here. The balloon viewer may still be null.
    status_view_t* status = system->status_viewer.get();
    balloon_view_t* balloon = system->balloon_viewer.get();
    const int32_t player = system->io_ref ? system->io_ref->current_player() : 0;
    const holding_t* place = holding();
    const int32_t index = place ? place->index : -1;
    data::item_list_t& belongings = data::items().value;
    const bool in_belongings = index >= 0 && size_t(index) < belongings.records.size();
    // Mode 3 becomes 2 for a held piece whose live record belongs to the current player, else 1.
    // The test for player 0 keeps ownerless equipment from matching when there is no player.
    if (status_mode == 3) {
        status_mode = 1;
        if (held && in_belongings) {
            const data::item_t& record = belongings.records[size_t(index)];
            if (record.is_equipment() && record.count_or_owner == player && player != 0) status_mode = 2;
        }
    }
    // Runs after 3 has been resolved, so an override sees the final choice and may replace it,
    // also with a negative mode.
    adjust_mode(status_mode);
    if (status_mode < 0) {
        if (item.id != 0 && identified() && item.level_int() < level_limit()) {
            data::item_t copy = item;
            copy.count_or_owner = 0;
            // A negative mode is a level raise: mode -2 on a level 5 piece previews level 7.
            // Whether the player can use it is tested on the raised copy.
            copy.set_level_int(item.level_int() - status_mode);
            if (copy.can_use_with(player) == 0) add_extra(extras, status->preview_equipment(copy, 1, 0));
            if (balloon) add_extra(extras, balloon->item_status(item, -status_mode, 0));
            return;
        }
        // An unknown piece, or one already at the level limit, falls back to the plain preview.
        status_mode = 1;
    }
    if (status_mode == 1) {
        const bool can = held ? (system->io_ref && system->io_ref->can_equip_belonging(index, false))
                              : item.can_use_with(player) == 0;
        if (can) add_extra(extras, status->preview_equipment(item, 1, 0));
    } else if (status_mode == 2 && held && in_belongings) {
        add_extra(extras, status->preview_equipment(belongings.records[size_t(index)], 0, 0));
    }
}

// The container is the belongings list itself, whose address show_item compares to tell that the
// row is held.
belongings_item_data_t::belongings_item_data_t(system_t* system, const data::item_t& item, int32_t index)
    : packed_items_item_data_t(system, item, &data::items().value, index) {}

int32_t belongings_item_data_t::decide(itemlike_menu_t&, const menu2::CMenu2Item*, advance_info&, bool) const {
    return -1;
}

// ---- itemlike_plugin_t

bool itemlike_plugin_t::balloon_bokeh() { return system && system->io_ref && system->io_ref->is_in_dungeon(); }

int32_t itemlike_plugin_t::decide_command(int32_t, bool enabled, advance_info&, itemlike_menu_t&,
                                          std::vector<std::shared_ptr<void>>&) {
    if (enabled) return -2;
    menu_node_t::play("se003");
    return 0;
}

// ---- packed_itemlike_plugin_t

int32_t packed_itemlike_plugin_t::visible_rows() {
    if (!paged_) return 15;
    const bool in_dungeon = system && system->io_ref && system->io_ref->is_in_dungeon();
    // With the organise row a page shows 12 rows outside the dungeon and 11 inside it.
    return records_per_page + (organize_row ? 1 : 0) + (in_dungeon ? 0 : 1);
}

std::optional<string_t> packed_itemlike_plugin_t::page_text() {
    if (!paged_) return std::nullopt;
    const string_t& format = btText::text(0, pages_ >= 2 ? 192 : 191);
    return btText::fill_text(format, {int64_t(page_ + 1), int64_t(pages_)});
}

void packed_itemlike_plugin_t::add_row(menu_widget_t& widget, std::shared_ptr<const itemlike_data_t> row) {
    const bool enabled = row->enabled();
    const uint32_t flags = row->header_style() ? header_flags : 0u;
    widget::menu::menu_t::rich_row_t r;
    r.label = row->name().str();
    if (auto value = row->value_text()) r.value = value->str();
    r.colour = row->colour(enabled);
    r.label_flags = flags;
    r.value_flags = flags;
    // The row is moved away here, so its name, value and colour have to be read before this. The
    // boxed flag is the same one that chose the colour.
    r.data = any::CAny::boxed(data_value_t{std::move(row), enabled});
    widget.add_rich_row(std::move(r));
}

void packed_itemlike_plugin_t::fill(menu_widget_t& widget, itemlike_menu_t&) {
    const data::item_list_t& container = holder().value;
    const int32_t count = int32_t(container.records.size());
    int32_t from = 0, to = count;
    if (!paged_) {
        pages_ = 1;
    } else {
        // Rounds up: 23 records make 3 pages, and the last covers indexes 20 to 22. An empty
        // container still has one page.
        pages_ = std::max(1, (count + records_per_page - 1) / records_per_page);
        // The container may have shrunk since the last fill, which would leave the page number
        // past the end.
        page_ = std::clamp(page_, 0, pages_ - 1);
        from = page_ * records_per_page;
        to = std::min(from + records_per_page, count);
    }
    for (int32_t i = from; i < to; ++i) {
        std::shared_ptr<const itemlike_data_t> row = make_row(container.records[size_t(i)], i);
        // A null from make_row leaves the record out, so a page can show fewer than ten rows.
        if (row) add_row(widget, std::move(row));
    }
    if (paged_ && pages_ >= 2) {
        widget::menu::add_page_buttons(widget, page_buttons);
    } else {
        // Clears buttons an earlier fill may have left when there were more pages.
        widget.buttons[widget::menu::menu_t::left_slot].reset();
        widget.buttons[widget::menu::menu_t::right_slot].reset();
        page_buttons.reset();
    }
}

bool packed_itemlike_plugin_t::depends_on_player(itemlike_menu_t& m) {
    return settings::Settings().BtlSortMode == 3 && m.widget != nullptr;
}

// Holding stops at the first or last page, a single press wraps: from the last of 3 pages forward
// to the first. A nonzero direction counts as used even when the page stays.
bool packed_itemlike_plugin_t::flip_page(int32_t direction, bool hold) {
    if (direction == 0) return false;
    const int32_t before = page_;
    if (direction < 0) {
        if (page_ == 0) {
            if (!hold) page_ = pages_ - 1;
        } else {
            --page_;
        }
    } else {
        ++page_;
        if (page_ >= pages_) page_ = hold ? pages_ - 1 : 0;
    }
    if (page_ != before) {
        if (auto m = menu.lock()) {
            // Set before the refresh, so the flag already stands while the menu is refreshed. If
            // the menu is gone, only the page number changes.
            m->page_flipped = true;
            m->refresh();
        }
    }
    return true;
}

// Keeps the cursor on an item or organise row, else moves it to the last item row. With no item
// rows that is -1, and a negative index comes back unchanged unless the last row is asked for.
int32_t packed_itemlike_plugin_t::resolve_cursor(itemlike_menu_t& m, bool last, int32_t index) {
    if (!m.widget) return index;
    std::vector<int8_t> kinds;  // 1 item row, 2 organise row, 0 other
    m.widget->for_each_row([&](const any::CAny& value, widget::menu::menu_t::item_t& label, widget::menu::menu_t::item_t*) {
        int8_t kind = 0;
        if ((label.state & 0x08) == 0) {
            if (value.holds<data_value_t>()) kind = 1;
            else if (value.kind() == any::CAny::kInt64 && value.int64() == itemlike_menu_t::organise_id) kind = 2;
        }
        // Rows that cannot take the cursor are recorded too, so a position in kinds equals the row
        // number.
        kinds.push_back(kind);
        return true;
    });
    int32_t last_item = -1;
    for (size_t i = 0; i < kinds.size(); ++i)
        if (kinds[i] == 1) last_item = int32_t(i);
    if (last) return last_item;
    if (index < 0) return index;
    if (size_t(index) < kinds.size() && kinds[size_t(index)] != 0) return index;
    return last_item;
}

void packed_itemlike_plugin_t::organize(void*) {
    const int32_t player = system && system->io_ref ? system->io_ref->current_player() : 0;
    // Sorting changes the container, so it is taken through holder_mut, not the holder that fill
    // reads from.
    services().organise(holder_mut(), player);
}

// ---- belongings_plugin_t

belongings_plugin_t::belongings_plugin_t(system_t* system, int32_t mode)
    : itemlike_plugin_t(system), packed_itemlike_plugin_t(system, &data::items, &data::items_mut), mode(mode) {}

string_t belongings_plugin_t::title() { return btText::text(0, mode); }

// The index counts from the start of the container, not of the page, because the row later uses it
// to find its live record.
std::unique_ptr<itemlike_data_t> belongings_plugin_t::make_row(const data::item_t& record, int32_t index) {
    return std::make_unique<belongings_item_data_t>(system, record, index);
}

}  // namespace dunvel::camp
