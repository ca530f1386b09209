/*
 * Raises weapons by levels for money: the list previews one more level, and a submenu offers as
 * many levels as the money in the facility's viewer covers. options_for prices both, and the
 * submenu keeps the prices of its last rebuild, where the cursor preview and the payment look up
 * the chosen count. In decide the interface is asked to raise the item first, and the money is
 * changed after that.
 */
#include "camp/items/refine_menu.h"

#include "camp/viewers/balloon_texts.h"
#include "camp/viewers/balloon_viewer.h"
#include "camp/menus/factories.h"
#include "camp/facilities.h"
#include "camp/viewers/money_viewer.h"
#include "camp/items/shop_menus.h"
#include "camp/solid_flash.h"
#include "data/game_services.h"
#include "data/bt_text.h"
#include "data/item_list.h"
#include "data/text_format.h"
#include "data/unit_params.h"

#include <algorithm>
#include <climits>
#include <cstdio>

namespace dunvel::camp {

namespace refine_menu_detail {

constexpr D3DCOLOR white = 0xFFFFFFFF;
constexpr D3DCOLOR grey = 0xFF808080;

// Without a money viewer the money counts as 0, so the submenu offers no level that costs
// anything.
int64_t money_of(system_t* system) {
    const dynamic_money_viewer_t* money = changing_money_viewer(system);
    return money ? money->amount() : 0;
}

// Drops null pages, so callers can pass on whatever a viewer returned.
void keep(std::vector<std::shared_ptr<void>>& extras, std::shared_ptr<void> p) {
    if (p) extras.push_back(std::move(p));
}

// What the list and the submenu show for an item raised by k: the status
// viewer's preview of the raised copy and the balloon's comparison.
void show_raised(system_t* system, const data::item_t& item, int32_t k, std::vector<std::shared_ptr<void>>& extras) {
    // The copy is raised and the item itself stays as it is. Both callers test the status viewer
    // beforehand, because it is used here without a check.
    data::item_t copy = item;
    copy.set_level_int(item.level_int() + k);
    keep(extras, system->status_viewer->preview_equipment(copy, 1, k));
    if (balloon_viewer_t* balloon = balloon_of(system)) keep(extras, show_item_status(*balloon, item, k, 0));
}

}  // namespace refine_menu_detail

namespace rd = refine_menu_detail;

// Climbs one level at a time and stores the running total, negated, under the number of steps. If
// T[1] is 100 and T[2] is 200, an item at level -2 with money 350 gets totals of 100, 200 and 300,
// which takes it to level 1; a fourth step would make 500 and ends the list.
std::map<int32_t, int32_t> refine_menu_t::options_for(const data::item_t& item, int64_t money, bool first_regardless) {
    std::map<int32_t, int32_t> out;
    const int32_t top = data::config_int(10, 99);
    const int32_t level = item.is_equipment() ? item.level_int() : 0;
    // The same as level >= top, in 64 bits so that adding 1 cannot overflow.
    if (int64_t(level) + 1 >= int64_t(top) + 1) return out;
    int32_t k = 1;
    int64_t total = 0;
    // False once the total is more than the money (the first option may stay).
    const auto add = [&](int64_t cost) {
        total += cost;
        if (total > money && !(first_regardless && k == 1)) return false;
        // The total is capped before it is negated, so that it fits the 32-bit price.
        out[k++] = int32_t(-std::min<int64_t>(total, INT32_MAX));
        return true;
    };
    if (item.is_equipment())
        for (int32_t v = level; v < 0; ++v)
            if (!add(data::level_cost(1))) return out;
    // A negative level has been brought up to 0 by the loop above, so this one starts at 1 for it.
    // An item at level 5 starts with the price of level 6.
    for (int32_t v = std::max(level + 1, 1); v <= top; ++v)
        if (!add(data::level_cost(v))) return out;
    return out;
}

// ---- the list

refine_menu_t::plugin_t::plugin_t(system_t* system) : itemlike_plugin_t(system), belongings_plugin_t(system, title_id) {
    // Preparing the belongings is the interface's auto-identification.
    if (system && system->io_ref) system->io_ref->auto_identify();
}

string_t refine_menu_t::plugin_t::title() { return list_caption(title_id, holder().value); }

void refine_menu_t::plugin_t::adjust_position(std::pair<int32_t, int32_t>& position) {
    centre_list_position(position, width());
}

std::unique_ptr<itemlike_data_t> refine_menu_t::plugin_t::make_row(const data::item_t& record, int32_t index) {
    return std::make_unique<data_t>(system, record, index);
}

// The tests run from left to right, so a null system or a missing info ends them before the
// interface is asked. A true answer also means that system is set, which show_item relies on.
bool refine_menu_t::data_t::can_rise() const {
    io_t* io = system ? system->io_ref : nullptr;
    return io && item.info && item.info.type() == weapon_type &&
           io->can_raise_level(data::container_id::items, place.index, 1);
}

uint32_t refine_menu_t::data_t::colour(bool) const { return can_rise() ? rd::white : rd::grey; }

void refine_menu_t::data_t::show_item(std::vector<std::shared_ptr<void>>& extras, int32_t mode) const {
    if (!can_rise() || !system->status_viewer) {
        item_data_t::show_item(extras, mode);
        return;
    }
    rd::show_raised(system, item, 1, extras);
    // Priced with first_regardless, so the cost of one level is previewed even when the money does
    // not cover it. The map is ordered by count, so its first entry is that single level.
    const std::map<int32_t, int32_t> first = options_for(item, rd::money_of(system), true);
    if (dynamic_money_viewer_t* money = changing_money_viewer(system); money && !first.empty())
        rd::keep(extras, money->preview_change(first.begin()->second));
}

int32_t refine_menu_t::data_t::decide(itemlike_menu_t& menu, const menu2::CMenu2Item*, advance_info& input,
                                      bool) const {
    const menu_node_t::store_t captured = menu_metrics(menu, menu.widget.get());
    std::shared_ptr<refine_menu_t> sub;
    if (menu.system_alive()) sub = make_refine_menu(*menu.system, menu.lineage, *this);
    // The list stores its metrics and gives up input only once the submenu has an owner. If it has
    // none, the list stays as it was and the refusal sound plays.
    if (sub && sub->suicider::node_t::owner()) {
        menu.store = captured;
        input.accept_input = 0;
        menu_node_t::play("se001");
        return menu_node_t::keep;
    }
    menu_node_t::play("se003");
    return -1;
}

// ---- the submenu

refine_menu_t::refine_menu_t(const std::weak_ptr<node_t>& self, system_t& system, const lineage_t& lineage,
                             const data_t& row)
    : itemlike_submenu_t(self, system, lineage, row) {
    // rebuild places the list of counts at this position, so it has to be set before the call.
    position = default_child_position();
    rebuild();
}

// Ends with either options or a message, never both, so message alone decides the layout: one line
// of text without a fixed position, or the counts at the menu's own position. Both are cleared
// first so that nothing is left from the last build.
void refine_menu_t::rebuild() {
    const data::item_t& item = kept().item;
    options.clear();
    message = 0;
    if (!item.info) {
        message = 113;
    } else if (item.info.type() != weapon_type) {
        message = 162;
    } else {
        options = options_for(item, rd::money_of(system), false);
        if (options.empty()) {
            const int32_t top = data::config_int(10, 99);
            // There are no options either at the top level, which gives 114, or when the money
            // does not cover even the first step, which gives 110.
            message = item.level_int() >= top ? 114 : 110;
        }
    }
    const bool centred = message != 0;
    std::shared_ptr<menu_widget_t> out;
    build(out, 20, centred ? INT_MIN : position.first, centred ? INT_MIN : position.second, 1, -1, 0,
          [this](menu_widget_t& w, store_t&) {
              if (message != 0) {
                  w.add_text_row(btText::text(0, message).str(), any::CAny(), rd::white, 2);
                  w.cancel_on_empty = 1;
                  return;
              }
              // The most levels first, down to one, as every count list of
              // the camp reads: Up and Right (a page up) raise the count,
              // Down and Left lower it. The cursor starts on the most levels.
              const string_t& format = btText::text(0, option_format_id);
              for (auto it = options.rbegin(); it != options.rend(); ++it)
                  w.add_text_row(btText::fill_text(format, {int64_t(it->first)}).str(), any::CAny(int64_t(it->first)));
              // This row carries a bool and the counts carry an int64; on_row tells them apart by
              // that kind.
              w.add_text_row(btText::text(0, back_id).str(), any::CAny(true));
              // Three options and the back row show 4 rows; twelve options are limited to 10.
              w.visible_rows = std::min<int32_t>(10, int32_t(options.size()) + 1);
              w.pending_cursor_row = 0;
          });
    keep_count_clear_of_status_panel(*this, !centred);
}

int32_t refine_menu_t::filter_input(int32_t id, bool, bool) { return count_menu_input(id); }

void refine_menu_t::on_row(const any::CAny* value, std::vector<std::shared_ptr<void>>& extras) {
    // The message row has an empty value, so it shows no pages.
    if (!value || value->kind() == any::CAny::kEmpty) return;
    dynamic_money_viewer_t* money = changing_money_viewer(system);
    if (value->kind() == any::CAny::kBool) {
        // Going back costs nothing, so a change of 0 replaces the price of the row left before.
        if (money) rd::keep(extras, money->preview_change(0));
        if (value->boolean())
            if (balloon_viewer_t* balloon = balloon_of(system)) rd::keep(extras, show_text_id(*balloon, back_id));
        return;
    }
    if (!money) return;
    // A value that is not an int64 counts as 0. That looks up the price of one level but shows the
    // item unraised.
    const int32_t k = value->kind() == any::CAny::kInt64 ? int32_t(value->int64()) : 0;
    if (k < 0) return;
    const auto option = options.find(std::max(k, 1));
    if (option == options.end()) {
        kept().on_cursor(extras);
        return;
    }
    rd::keep(extras, money->preview_change(option->second));
    const data::item_t& item = kept().item;
    if (!item.info || item.info.type() != weapon_type || !system->status_viewer || k == 0) {
        // The qualified call skips the override in data_t, which would preview the item raised by
        // one level and its price.
        kept().item_data_t::show_item(extras, 1);
        return;
    }
    if (io_ref && io_ref->can_raise_level(data::container_id::items, kept().place.index, 1))
        rd::show_raised(system, item, k, extras);
}

void refine_menu_t::decide(const menu2::CMenu2Item*, const any::CAny& value, advance_info& input, bool) {
    // Keeps this menu alive until the function returns, even if a call below lets go of the last
    // other reference.
    auto hold = shared_self();
    if (take_count(value, input) < 1) return;
    dynamic_money_viewer_t* money = changing_money_viewer(system);
    // Tested before the raise, so no level rises when there is no viewer to pay through.
    if (!money || !io_ref) {
        play("se003");
        return;
    }
    const int32_t k = int32_t(value.int64());
    const io_t::result_id refused = io_t::refused;
    const result_pair_t raised = io_ref->raise_level(data::container_id::items, kept().place.index, k);
    // Only a level that rose is paid for: a refused raise keeps the money.
    const bool rose = raised.first != refused && raised.second > 0;
    if (const auto option = options.find(k); rose && option != options.end()) {
        // The stored price is negative, so adding it pays: 500 with -300 leaves 200. The sum is
        // made in 64 bits, and the amount does not go below 0.
        money->set_amount(int32_t(std::max<int64_t>(int64_t(money->amount()) + option->second, 0)));
        money->refresh();
        // The cast gives null for a facility of another type, which then records nothing.
        if (auto* refinery = dynamic_cast<refinery_t*>(system->facilitator_ref)) refinery->refined = 1;
    }
    if (rose) {
        (void)make_solid_flash(*system);
        play("ef014");
        play("ef228");
    } else {
        play("se003");
    }
    (void)apply_result(rose ? raised.first : refused, input);
}

}  // namespace dunvel::camp
