/*
 * Lets the player pick a valet and then the number of levels to raise it by. Deciding on a list
 * row makes the count submenu, whose rebuild fetches the cost table; moving over its rows previews
 * price and level, and deciding there carries out the raise, reports it and has the list
 * refreshed. The table is indexed by number of levels, so entry n belongs to a raise of n. rebuild
 * also leaves its outcome in two shared statics, has_steps and last_built, which the list row
 * reads right after making the submenu.
 */
#include "camp/valets/buildup_menu.h"

#include "camp/viewers/balloon_texts.h"
#include "camp/viewers/balloon_viewer.h"
#include "camp/menus/factories.h"
#include "camp/viewers/money_viewer.h"
#include "camp/items/shop_menus.h"
#include "camp/valets/valet_changes.h"
#include "camp/valets/youkon_menu.h"
#include "data/bt_text.h"
#include "data/sections.h"
#include "data/text_format.h"
#include "data/valets.h"

#include <algorithm>

namespace dunvel::camp {

namespace buildup_menu_detail {

constexpr D3DCOLOR bu_white = 0xFFFFFFFF, bu_grey = 0xFF808080;

// Null also when the money viewer is of another kind; the callers then go on without a price
// preview.
dynamic_money_viewer_t* dynamic_money_of(system_t* system) {
    return system ? dynamic_cast<dynamic_money_viewer_t*>(money_viewer_of(*system)) : nullptr;
}

// The preview takes a 32-bit change, so larger prices stop at the limit: 500 gives -500, and
// 3,000,000,000 gives -2,147,483,648.
int32_t negated_price(int64_t price) { return int32_t(std::clamp<int64_t>(-price, INT32_MIN, INT32_MAX)); }

}  // namespace buildup_menu_detail

using namespace buildup_menu_detail;

// ---- the list

uint32_t buildup_menu_t::data_t::colour(bool is_enabled) const {
    // With a maximum level of 50, an enabled row is white at 49 and grey at 50.
    return is_enabled && data::valet_level(buildup_valet) < data::valet_max_level() ? bu_white : bu_grey;
}

int32_t buildup_menu_t::data_t::decide(itemlike_menu_t& menu, const menu2::CMenu2Item*, advance_info& input,
                                       bool) const {
    // Taken before the submenu is made but stored only once that has succeeded, so a failure
    // leaves the menu's own store as it was.
    const menu_node_t::store_t captured = menu_metrics(menu, menu.widget.get());
    std::shared_ptr<buildup_menu_t> sub;
    if (menu.system_alive()) sub = make_buildup_menu(*menu.system, menu, *this);
    if (!sub) {
        menu_node_t::play("se003");
        return -1;
    }
    menu.store = captured;
    input.accept_input = 0;
    if (menu.widget) highlight_cursor_row(*menu.widget);
    // Set while the submenu above was being built, so it must be read before another one is built.
    if (has_steps()) {
        menu_node_t::play("se001");
        return menu_node_t::keep;
    }
    // The message stays with the valet's sheet and its one-level cost under it.
    menu_node_t::play("se003");
    // The sheet goes into the submenu's own views, so it is released with the submenu.
    if (const std::shared_ptr<buildup_menu_t> last = last_built().lock()) status_view(last->views, balloon_of(system));
    return menu_node_t::keep;
}

void buildup_menu_t::data_t::status_view(std::vector<std::shared_ptr<void>>& extras, balloon_viewer_t* balloon) const {
    if (balloon) keep_sheet(extras, balloon->show_status(buildup_valet, sheet_mode));
    const data::valet_t* record = data::valet_record(buildup_valet);
    if (!record) return;
    const int32_t level = data::valet_level_state(*record);
    // Capped at the maximum level, so the range never reaches past it. Entry 1 is the price of one
    // level; a table without it gives no preview.
    const std::vector<int64_t> one = data::build_up_costs(level, std::min(data::valet_max_level(), level + 1), false);
    if (one.size() < 2) return;
    if (dynamic_money_viewer_t* money = dynamic_money_of(system)) extras.push_back(money->preview_change(negated_price(one[1])));
}

buildup_menu_t::plugin_t::plugin_t(system_t* system)
    : titled_valets_plugin_t(system, 52, 143, [](system_t* camp, int32_t valet) -> std::unique_ptr<itemlike_data_t> {
          return make_buildup_row(camp, std::weak_ptr<void>(), valet);
      }) {}

// ---- the count submenu

bool& buildup_menu_t::has_steps() {
    // Shared by all count menus, so it describes only the latest rebuild.
    static bool flag = false;
    return flag;
}

std::weak_ptr<buildup_menu_t>& buildup_menu_t::last_built() {
    // Weak, so that remembering the submenu does not keep it alive.
    static std::weak_ptr<buildup_menu_t> last;
    return last;
}

buildup_menu_t::buildup_menu_t(const std::weak_ptr<node_t>& self, system_t& system, const lineage_t& lineage,
                               const data_t& row)
    : itemlike_submenu_t(self, system, lineage, row), self_(self) {
    // Points into this->row, so it must be set before rebuild() reads it and is not valid once the
    // row is reset.
    valet = static_cast<const data_t*>(this->row.get());
    // At the list's right edge, one row below the chosen row.
    position = position_beside_cursor(this->lineage, 0, 1);
    if (balloon_viewer_t* balloon = balloon_of(&system))
        status_sheet = balloon->show_status(valet->buildup_valet, 1);
    rebuild();
}

buildup_menu_t::~buildup_menu_t() {
    status_sheet = {};
    steps.clear();
    views.clear();
    row.reset();
}

void buildup_menu_t::rebuild() {
    // Cleared first because only the branch with counts sets it; otherwise a true from an earlier
    // menu would remain.
    has_steps() = false;
    last_built() = std::static_pointer_cast<buildup_menu_t>(self_.lock());
    steps = data::valet_build_up_costs(valet->buildup_valet, true);
    // Entry 0 stands for no raise, so a real choice needs at least two entries.
    const bool counts = steps.size() >= 2;
    std::shared_ptr<menu_widget_t> out;
    build(out, 20, counts ? position.first : INT_MIN, counts ? position.second : INT_MIN, 1, -1, 0,
          [this, counts](menu_widget_t& w, store_t&) {
              if (!counts) {
                  // The table is asked for again with the other flag to choose the message: text
                  // 161 if that one offers no level either, text 110 if it does.
                  const bool none_left = data::valet_build_up_costs(valet->buildup_valet, false).size() < 2;
                  w.add_text_row(btText::text(0, none_left ? 161 : 110).str(), any::CAny(), bu_white, 2);
                  w.cancel_on_empty = 1;
                  return;
              }
              const string_t& format = btText::text(0, 117);
              // The largest count comes first and the back row last. If count() is 4, the rows are
              // 3, 2, 1 and back, and the cursor starts at index 2, the raise of one level.
              for (int32_t n = count() - 1; n >= 1; --n)
                  w.add_text_row(btText::fill_text(format, {int64_t(n)}).str(), any::CAny(int64_t(n)), bu_white);
              w.add_text_row(btText::text(0, back_id).str(), any::CAny(true), bu_white);
              w.visible_rows = std::min<int32_t>(10, count());
              w.pending_cursor_row = count() - 2;
              has_steps() = true;
          });
    keep_count_clear_of_status_panel(*this, counts);
}

int32_t buildup_menu_t::filter_input(int32_t id, bool, bool) { return count_menu_input(id); }

void buildup_menu_t::close_self() {
    // Keeps the menu alive until the function returns, as the call below may drop the last other
    // reference.
    auto hold = shared_self();
    (void)suicider::suicide(*this);
}

void buildup_menu_t::decide(const menu2::CMenu2Item*, const any::CAny& value, advance_info& input, bool) {
    auto hold = shared_self();
    // The kind of the value tells the rows apart: a boolean is the back row, a 64-bit integer a
    // number of levels. Other kinds count as 0 and close the menu below.
    if (value.kind() == any::CAny::kBool) {
        if (!value.boolean()) return;
        play("se002");
        input.accept_input = 0;
        close_self();
        return;
    }
    const int64_t n = value.kind() == any::CAny::kInt64 ? value.int64() : 0;
    // If count() is 4, then 1 to 3 go on, 4 is refused with the menu left open, and 0 closes it.
    if (n >= count() && n >= 1) {
        play("se003");
        return;
    }
    if (n < 1) {
        input.accept_input = 0;
        close_self();
        return;
    }
    const int32_t id = valet->buildup_valet;
    valet_snapshot_t before;
    valet_snapshot(before, id);
    // A failed raise leaves the menu open with its input still accepted, so another count can be
    // chosen.
    if (!data::build_up_valet(id, int32_t(n)).done) {
        play("se003");
        return;
    }
    // The amount is read back from the data after the raise rather than worked out from the price.
    if (dynamic_money_viewer_t* money = dynamic_money_of(system)) {
        money->set_amount(data::ivalue(3));
        money->refresh();
    }
    play_flourish(*system);
    // Held apart from this menu, which closes below, so that the sheet can stay until the report
    // has been read.
    auto kept = std::make_shared<std::vector<std::shared_ptr<void>>>();
    if (balloon_viewer_t* balloon = balloon_of(system)) keep_sheet(*kept, balloon->show_status(id, 1));
    // The list shows each valet's level: once the report of the raise has
    // been read, it is built again, so that its row shows the level bought.
    const std::weak_ptr<node_t> list = lineage.size() >= 2 ? lineage[lineage.size() - 2] : std::weak_ptr<node_t>();
    (void)report_valet_changes(before, *system, [kept, list]() mutable {
        // Uses only what it captured, never this menu, which may be gone by then.
        kept.reset();
        if (const auto menu = std::dynamic_pointer_cast<menu_node_t>(list.lock())) menu->refresh();
    });
    input.accept_input = 0;
    close_self();
}

void buildup_menu_t::on_row(const any::CAny* value, std::vector<std::shared_ptr<void>>& extras) {
    if (!value) return;
    dynamic_money_viewer_t* money = dynamic_money_of(system);
    if (value->kind() == any::CAny::kBool) {
        // A change of 0, so the back row previews no cost.
        if (money) extras.push_back(money->preview_change(0));
        if (value->boolean())
            if (balloon_viewer_t* balloon = balloon_of(system))
                if (auto page = show_text_id(*balloon, back_id)) extras.push_back(std::move(page));
        return;
    }
    if (value->kind() != any::CAny::kInt64 || !money) return;
    const int64_t n = value->int64();
    // The same bounds as in decide; they also keep the index into steps valid.
    if (n < 1 || n >= count()) return;
    // The price of the whole raise, not of its last level: with steps of 0, 100 and 250, the row
    // for 2 previews -250.
    extras.push_back(money->preview_change(negated_price(steps[size_t(n)])));
    if (balloon_viewer_t* balloon = balloon_of(system))
        keep_sheet(extras, balloon->show_level_preview(valet->buildup_valet, int32_t(n), 1));
}

std::shared_ptr<buildup_menu_t> make_buildup_menu(system_t& system, menu_node_t& parent,
                                                  const buildup_menu_t::data_t& row) {
    if (!parent.system_alive()) return nullptr;
    auto sub = pre_shared::make_self<buildup_menu_t>(system, parent.lineage, row);
    // A submenu that got no widget counts as not made, and the list row then plays its refusal
    // sound.
    if (!sub || !sub->widget) return nullptr;
    return sub;
}

}  // namespace dunvel::camp
