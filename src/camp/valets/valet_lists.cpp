/*
 * Fills the camp's valet lists and answers the cursor and the choosing of a row. The list walks
 * the sorted valet ids and lets the derived list make each row; a row under the cursor opens its
 * sheet in the system's balloon and puts the handle into the menu's extras. The helpers format a
 * row's number and, once a child menu has opened, store the opener's view and highlight its cursor
 * row.
 */
#include "camp/valets/valet_lists.h"

#include "camp/viewers/balloon_viewer.h"
#include "camp/menus/itemlike_menu.h"
#include "camp/items/shop_menus.h"
#include "camp/viewers/unit_status.h"
#include "camp/viewers/viewer_makers.h"
#include "data/bt_text.h"
#include "data/unit_table.h"
#include "data/valets.h"

#include <climits>
#include <cmath>
#include <set>

namespace dunvel::camp {

void valetslike_menu_t::data_t::show_item(std::vector<std::shared_ptr<void>>& extras, int32_t) const {
    on_cursor(extras);
}

void valetslike_menu_t::data_t::on_cursor(std::vector<std::shared_ptr<void>>& extras) const {
    status_view(extras, balloon_of(system));
    // The whole of extras is copied, so the row shares ownership of each handle in it; the
    // assignment lets go of those from the visit before.
    views = extras;
}

string_t base_valets_menu_t::data_t::name() const { return btText::text(1, valet); }

std::optional<string_t> base_valets_menu_t::data_t::value_text() const {
    if (!data::valet_record(valet)) return string_t();
    return decimal_text(data::valet_level(valet));
}

void base_valets_menu_t::data_t::status_view(std::vector<std::shared_ptr<void>>& extras,
                                             balloon_viewer_t* balloon) const {
    if (!balloon) return;
    const unit_status_t sheet = balloon->show_status(valet, sheet_mode);
    keep_sheet(extras, sheet);
}

void base_valets_menu_t::plugin_t::adjust_position(std::pair<int32_t, int32_t>& position) {
    centre_list_position(position, width());
}

string_t titled_valets_plugin_t::title() { return btText::text(0, title_id_); }

std::optional<string_t> titled_valets_plugin_t::page_text() { return btText::text(0, page_id_); }

void titled_valets_plugin_t::make_valet_row(std::unique_ptr<itemlike_data_t>& out, itemlike_menu_t&, int32_t valet) {
    out = make_row_(system, valet);
}

void base_valets_menu_t::plugin_t::fill(menu_widget_t& widget, itemlike_menu_t& menu) {
    for (const int32_t valet : listed_valets()) {
        std::unique_ptr<itemlike_data_t> row;
        make_valet_row(row, menu, valet);
        if (row) packed_itemlike_plugin_t::add_row(widget, std::shared_ptr<const itemlike_data_t>(std::move(row)));
    }
}

// The set of (order word, id) pairs does the sorting. With ids 3 and 1 both of order 5 and id 2
// without a unit record, the result is 1, 3, 2, since INT_MAX puts 2 last.
std::vector<int32_t> listed_valets() {
    std::multiset<std::pair<int32_t, int32_t>> order;
    for (const auto& [id, record] : data::valets().value) {
        (void)record;
        const info::unitinf_t unit = info::find_unitinf(id);
        order.insert({unit ? unit.order() : INT_MAX, id});
    }
    std::vector<int32_t> out;
    out.reserve(order.size());
    for (const auto& entry : order) out.push_back(entry.second);
    return out;
}

string_t decimal_text(int32_t value) {
    value_text_t record;
    make_value_text_runs(record, 0, 0, string_t(), string_t(), value);
    return record.joined();
}

bool opened_child(menu_node_t& opener, const position_restorer_t::store_t& captured,
                  const std::shared_ptr<menu_node_t>& child, advance_info& input) {
    // A child without an owner counts as not opened; the opener's store and the input then stay as
    // they were.
    if (!child || !child->owner()) {
        menu_node_t::play("se003");
        return false;
    }
    opener.store = captured;
    input.accept_input = 0;
    if (opener.widget) highlight_cursor_row(*opener.widget);
    menu_node_t::play("se001");
    return true;
}

void highlight_cursor_row(menu_widget_t& widget) {
    menu2::CMenu2& list = widget.list();
    const int32_t row = list.cursor.row;
    // A column may have no item at this row, so a null one is passed over.
    for (int32_t c = 0; c < int32_t(list.columns.size()); ++c)
        if (menu2::CMenu2Item* item = list.EditItem({c, row})) item->set_highlight_color();
}

}  // namespace dunvel::camp
