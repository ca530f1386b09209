// The item-like menu: the one menu behind every camp list described by an
// `itemlike_plugin_t` (camp/menus/itemlike.h). It builds its widget from the
// plugin's texts and rows, adds its own rows (organise 49, exit 41, the empty
// row 127), pages with Left and Right, organises the list by hand or by the
// `BtlSortMode` setting (0 never, 1 not in the dungeon, 2 on request, 3
// automatically; either Shift key held while it builds shows the organise
// row instead of organising), lets shortcut keys register or pick rows, and
// turns a choice into a result id.
//
// Also here: the two bases of menus opened from a list row
// (`itemlike_submenu_t` keeps a copy of the row, `itemlike_submenu_ex` has
// rows of text ids), `make_itemlike_menu` and `open_itemlike_menu`.
//
// Main thread only.
#pragma once

#include "camp/menus/itemlike.h"
#include "camp/node.h"

#include <functional>
#include <memory>

namespace dunvel::camp {

class itemlike_menu_t : public menu_node_t, public inputter::node_t, public organizable_t, public paged_view_t {
public:
    using decide_handler_t = std::function<int32_t(itemlike_menu_t& menu, const menu2::CMenu2Item* item,
                                                   const itemlike_data_t& row, advance_info& input, bool flag)>;

    static constexpr int32_t organise_id = 49;
    static constexpr int32_t exit_id = 41;
    static constexpr int32_t empty_id = 127;

    itemlike_menu_t(const std::weak_ptr<camp::node_t>& self, system_t& system, const lineage_t& lineage,
                    std::unique_ptr<itemlike_plugin_t> plugin, decide_handler_t decide_handler);
    ~itemlike_menu_t() override;

    void attach(bool own) override;
    bool menu_query() override { return plugin->menu_query(); }
    float child_x(float x, float width, float offset) override { return plugin->child_x(x, width, offset); }
    void rebuild() override;
    // Moves a cascaded list left, clear of the status panel (see the source).
    void keep_clear_of_status_panel();
    int32_t filter_input(int32_t id, bool a, bool b) override;
    void decide(const menu2::CMenu2Item* item, const any::CAny& value, advance_info& input, bool flag) override;
    void cancel(advance_info& input, bool flag) override;
    void on_row(const any::CAny* value, std::vector<std::shared_ptr<void>>& extras) override;
    void after_build(menu_widget_t& w) override { plugin->after_build(*this, w); }
    void switch_player(int32_t member) override;
    paged_view_t* paged_view() override { return this; }

    // Shortcut keys.
    void input(advance_info& info) override;

    // organizable_t
    void no_organize(bool& out) override { out = organize_disabled; }
    data::item_list_t* organize_target() override;
    // Organises the target and rebuilds with the view kept; the organise row
    // turns green.
    void organize(void* context) override;

    // paged_view_t
    int32_t page() override { return plugin->page(); }
    int32_t pages() override { return plugin->pages(); }
    bool pages_rows() override { return plugin->paged(); }
    int32_t resolve_cursor(int32_t cursor, bool last) override { return plugin->resolve_cursor(*this, last, cursor); }

    // The list's style value: 18, or 19 for tall rows.
    void set_style();

    std::unique_ptr<itemlike_plugin_t> plugin;
    std::shared_ptr<void> balloon_token;
    decide_handler_t decide_handler;
    std::pair<int32_t, int32_t> position;
    bool organize_disabled = true;
    bool page_flipped = false;
    // Whether the last build showed the organise row.
    bool organise_row_shown = false;

private:
    void fill(menu_widget_t& w, store_t& store, bool show, bool flipped, bool header);
    void apply(int32_t result, advance_info& input);
};

// Moves a menu that stands at a position of its own (`placed`) left, clear
// of the status panel (see the source); a count menu off its list's header,
// page arrows and number: beside the list, or on its left when the panel
// leaves no room.
void keep_clear_of_status_panel(menu_node_t& menu, bool placed);
void keep_count_clear_of_status_panel(menu_node_t& menu, bool placed);

// The standard decide handler: the row's own decide.
[[nodiscard]] itemlike_menu_t::decide_handler_t row_decide_handler();
// The form used where a choice ends the camp: -1 stays, anything else is 6.
[[nodiscard]] itemlike_menu_t::decide_handler_t closing_decide_handler();

// A new item-like menu (attached when it could build), or null.
std::shared_ptr<itemlike_menu_t> make_itemlike_menu(system_t& system, const node_t::lineage_t& lineage,
                                                    std::unique_ptr<itemlike_plugin_t> plugin,
                                                    itemlike_menu_t::decide_handler_t handler = row_decide_handler());

// Opens an item-like menu for `plugin` as a child of `parent`: "se001", the
// parent's view kept and the input consumed when it opened; "se003"
// otherwise. True when it opened.
bool open_itemlike_menu(menu_node_t& parent, std::unique_ptr<itemlike_plugin_t> plugin, advance_info& input,
                        itemlike_menu_t::decide_handler_t handler = row_decide_handler());

// A menu opened for one row of a list; it keeps its own copy of the row.
class itemlike_submenu_t : public menu_node_t {
public:
    itemlike_submenu_t(const std::weak_ptr<node_t>& self, system_t& system, const lineage_t& lineage,
                       const itemlike_data_t& row)
        : menu_node_t(self, system, lineage), row(row.clone()) {}

    std::unique_ptr<itemlike_data_t> row;

protected:
    // A count submenu's answer: the count chosen (at least 1); 0 once the
    // menu is closed by its back row ("se002") or an answer without a
    // count, or when the answer was a "no".
    int64_t take_count(const any::CAny& value, advance_info& input);
};

// A row submenu whose rows carry text ids.
class itemlike_submenu_ex : public itemlike_submenu_t {
public:
    using itemlike_submenu_t::itemlike_submenu_t;

    virtual int32_t decide_id(int32_t id, advance_info& input, bool flag) = 0;
    virtual void on_row_id(int32_t id, std::vector<std::shared_ptr<void>>& extras) { (void)id, (void)extras; }

    // The result applied; an unhandled one shows the row's refusal text.
    void decide(const menu2::CMenu2Item* item, const any::CAny& value, advance_info& input, bool flag) override;
    void on_row(const any::CAny* value, std::vector<std::shared_ptr<void>>& extras) override;
};

}  // namespace dunvel::camp
