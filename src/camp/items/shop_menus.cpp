/*
 * Shows what a shop sells and what it would pay, and carries each trade through a count menu
 * opened from the chosen row. The row's decide makes that menu, whose constructor runs rebuild:
 * compute finds the largest count or a refusal message, and rebuild turns it into widget rows. A
 * chosen count comes back to the menu's own decide, which moves the units in a loop and writes the
 * money once at the end. Cash comes from the facility's money viewer. The count found on opening
 * is only an offer, since the trade checks cash and item moves again.
 */
#include "camp/items/shop_menus.h"

#include "camp/viewers/balloon_texts.h"
#include "camp/viewers/balloon_viewer.h"
#include "camp/camp_services.h"
#include "camp/facilities.h"
#include "camp/menus/factories.h"
#include "camp/viewers/money_viewer.h"
#include "data/game_services.h"
#include "data/bt_text.h"
#include "data/item_list.h"
#include "data/sections.h"
#include "data/text_format.h"
#include "data/unit_params.h"
#include "data/unit_table.h"
#include "engine/input_services.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

namespace dunvel::camp {

namespace shop_menus_detail {

constexpr D3DCOLOR white = 0xFFFFFFFF;
constexpr int32_t progress_variable = 17;
constexpr int32_t input_left = 3, input_right = 4, input_first = 10, input_last = 9;
constexpr int ctrl_keys[2] = {0xA2, 0xA3};
constexpr int32_t expansion_kind = 7, flag_kind = 5;
constexpr int32_t storage_limit_text = 174;
// Where a good's record keeps the flag it sets in integer variable 17.
constexpr size_t flag_mask_offset = 36;

// Formats into a fixed buffer of 256 bytes, so longer text is cut to 255 characters. The arguments
// pass unchecked through the template, so their types must match the format's conversions.
string_t printf_text(const char* format, auto... args) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return string_t(std::string_view(buffer));
}

// The goods of the current shop facility, or null.
shop_t* running_shop(system_t* system) {
    return system ? dynamic_cast<shop_t*>(system->facilitator_ref) : nullptr;
}

// Integer variable 17, read as 0 before the variables reach it.
uint32_t progress_bits() { return uint32_t(data::ivalue(progress_variable)); }

// True for types 6, 10 and 11 only; the second test takes 7 to 9 out of the range.
bool consumable_type(int32_t type) { return type >= 6 && type <= 11 && !(type >= 7 && type <= 9); }

}  // namespace shop_menus_detail

namespace sd = shop_menus_detail;

dynamic_money_viewer_t* changing_money_viewer(system_t* system) {
    if (!system || !system->money_viewer) return nullptr;
    // Only these facilities make viewers that preview changes.
    if (!dynamic_cast<dynamic_money_facilitator_t*>(system->facilitator_ref) &&
        !dynamic_cast<dynamic_youkon_facilitator_t*>(system->facilitator_ref))
        return nullptr;
    // The cast itself is unchecked. The facility test above is what makes it valid, so a new kind
    // of facility may be added there only if its viewer really is a dynamic_money_viewer_t.
    return static_cast<dynamic_money_viewer_t*>(system->money_viewer.get());
}

bool ctrl_key_held() {
    const DIApplication& d = input_services::devices();
    // The high bit of a key's byte tells that the key is down; the lower bits are ignored.
    return (d.keys[sd::ctrl_keys[0]] & 0x80) != 0 || (d.keys[sd::ctrl_keys[1]] & 0x80) != 0;
}

int32_t count_menu_input(int32_t id) {
    if (id == sd::input_left) return sd::input_first;
    if (id == sd::input_right) return sd::input_last;
    return 0;
}

string_t list_caption(int32_t text_id, const data::item_list_t& list) {
    return shop_menus_detail::printf_text("%s %u/%u", btText::text(0, text_id).str().c_str(),
                                          unsigned(list.records.size()), unsigned(list.limit));
}

void centre_list_position(std::pair<int32_t, int32_t>& position, int32_t width) {
    // A width of 462 gives 409 - 50 = 359. A width of 399 gives 390.5, which nearbyint takes to
    // the even 390 in the default rounding mode.
    position.first = int32_t(std::nearbyint((1280.0 - double(width)) * 0.5 - 50.0));
    position.second = 133;
}

int32_t money_cap() { return data::config_int(9, 99999999); }

// ---- rows

void trade_menu_t::data_t::show_item(std::vector<std::shared_ptr<void>>& extras, int32_t mode) const {
    if (dynamic_money_viewer_t* money = changing_money_viewer(system))
        if (auto change = money->preview_change(price)) extras.push_back(std::move(change));
    item_data_t::show_item(extras, mode);
}

void trade_menu_t::data_t::show_item_count(std::vector<std::shared_ptr<void>>& extras, int32_t mode,
                                           int32_t n) const {
    if (dynamic_money_viewer_t* money = changing_money_viewer(system)) {
        // The product is formed in 64 bits and clamped, because the preview takes 32 bits: 99
        // units at 50000000 make 4950000000, which is previewed as 2147483647.
        const int64_t total = std::clamp<int64_t>(int64_t(n) * price, INT32_MIN, INT32_MAX);
        if (auto change = money->preview_change(int32_t(total))) extras.push_back(std::move(change));
    }
    item_data_t::show_item(extras, mode);
}

// An id missing from the shared map reads as 0 units held. The price is negated back, so a row
// stored at -120 shows 120.
std::optional<string_t> sell_menu_t::data_ex::value_text() const {
    uint32_t units = 0;
    if (held)
        if (const auto it = held->find(item.id); it != held->end()) units = it->second;
    return sd::printf_text("    %u %6d", units, -price);
}

std::optional<string_t> buy_menu_t::data_t::value_text() const {
    if (item.is_equipment()) return sd::printf_text("%6d", price);
    return sd::printf_text("x%d %6d", item.count_or_owner, price);
}

namespace shop_menus_detail {

// Opens a count menu over the list for a row: the list's view kept, "se001"
// when it offers counts, "se003" when it only shows why not.
template <class Menu>
int32_t open_count_menu(itemlike_menu_t& menu, const itemlike_data_t& row, advance_info& input,
                        std::shared_ptr<Menu> (*maker)(system_t&, const node_t::lineage_t&, const itemlike_data_t&)) {
    // The list's view is measured before the count menu is made and stored only once that menu has
    // opened, so a failed opening leaves the list's store as it was.
    const menu_node_t::store_t captured = menu_metrics(menu, menu.widget.get());
    std::shared_ptr<Menu> count;
    if (menu.system_alive()) count = maker(*menu.system, menu.lineage, row);
    // A menu that was made but has no owner counts as not opened, just like a null one.
    if (count && count->suicider::node_t::owner()) {
        menu.store = captured;
        input.accept_input = 0;
        // The flag was set by the rebuild that ran inside the maker, so it must be read here,
        // before another trade menu is built.
        menu_node_t::play(trade_menu_t::built_counts() ? "se001" : "se003");
        return menu_node_t::keep;
    }
    menu_node_t::play("se003");
    return -1;
}

}  // namespace shop_menus_detail

int32_t sell_menu_t::data_t::decide(itemlike_menu_t& menu, const menu2::CMenu2Item*, advance_info& input,
                                    bool) const {
    return sd::open_count_menu<sell_menu_t>(menu, *this, input, &make_sell_menu);
}

int32_t buy_menu_t::data_t::decide(itemlike_menu_t& menu, const menu2::CMenu2Item*, advance_info& input,
                                   bool) const {
    return sd::open_count_menu<buy_menu_t>(menu, *this, input, &make_buy_menu);
}

// ---- columns

trade_menu_t::plugin_t::plugin_t(system_t* system)
    : itemlike_plugin_t(system), packed_itemlike_plugin_t(system, &data::items, &data::items_mut) {}

// itemlike_plugin_t is a virtual base, so the most derived class has to initialise it; the same
// initialiser in the classes between is ignored then.
sell_menu_t::plugin_t::plugin_t(system_t* system, int32_t mode)
    : itemlike_plugin_t(system), trade_menu_t::plugin_t(system), mode(mode) {
    // A running shop's mode replaces the argument, which counts only when the current facility is
    // no shop.
    if (shop_t* shop = sd::running_shop(system)) this->mode = shop->mode;
}

std::optional<string_t> sell_menu_t::plugin_t::header_left() {
    return list_caption(mode == 0 ? 43 : 51, data::items().value);
}

std::optional<string_t> sell_menu_t::plugin_t::header_right() { return btText::text(0, mode == 0 ? 129 : 130); }

std::vector<std::shared_ptr<const sell_menu_t::data_ex>> sell_menu_t::plugin_t::rows() {
    shop_t* shop = sd::running_shop(system);
    if (!shop) return {};
    return goods_rows(system, *shop, mode);
}

// Builds the rows afresh from the shop's goods, with prices negated because the party pays them.
// Mode 0 also changes the shop's special record, so a call is more than a read.
std::vector<std::shared_ptr<const sell_menu_t::data_ex>> goods_rows(system_t* system, shop_t& shop, int32_t mode) {
    using data_ex = sell_menu_t::data_ex;
    std::vector<std::shared_ptr<const data_ex>> out;
    out.reserve(shop.goods.size());
    auto held = std::make_shared<std::map<int32_t, uint32_t>>();
    // Sums every stack of an id, so stacks of 10 and 4 read as 14 held. Equipment counts as one
    // per record, and a negative count adds nothing. All rows share this one map.
    for (const data::item_t& record : data::items().value.records)
        (*held)[record.id] += uint32_t(record.is_equipment() ? 1 : std::max(record.count_or_owner, 0));
    if (mode == 0) {
        const int32_t progress = data::next_expansion_index();
        // Step 0 gives bit 12 and step 2 gives bit 14. A negative index must not reach the shift,
        // so it gives an empty mask; converted to unsigned in the test below it becomes huge and
        // hides the expansion.
        const uint32_t mask = progress < 0 ? 0u : (1u << uint32_t(progress + 12));
        // The goods' rows point into this copy, so buying the progress good
        // sets the bit of the step it was offered at.
        if (shop.special && shop.special->size() == info::unitinf_t::size)
            fld_detail::store<uint32_t, sd::flag_mask_offset>(
                std::span<uint8_t, info::unitinf_t::size>(shop.special->data(), info::unitinf_t::size), mask);
        for (const info::unitinf_t& good : shop.goods) {
            // The storage's expansion is on sale until the shop's last step.
            if (good.type() == 11 && good.use_kind() == sd::expansion_kind &&
                uint32_t(progress) >= shop.largest_level)
                continue;
            const data::item_t item(good, 2);
            out.push_back(std::make_shared<data_ex>(system, item, -data::item_base_price(good, &item), held));
        }
    } else {
        for (const info::unitinf_t& good : shop.goods) {
            const data::item_t item(good, 2);
            // The shift drops the low 21 bits: a word of 0x06400000 gives 50, kept in the row as
            // -50.
            out.push_back(std::make_shared<data_ex>(system, item, -(good.price_or_classes() >> 21), held));
        }
    }
    return out;
}

void sell_menu_t::plugin_t::fill(menu_widget_t& widget, itemlike_menu_t&) {
    // The rows are made again at each fill, so units held, the progress mask and the hidden
    // expansion follow a purchase just made.
    const std::vector<std::shared_ptr<const data_ex>> all = rows();
    const int32_t count = int32_t(all.size());
    // Rounds up, so one good past a full page opens another page. An empty list still has one
    // page, which keeps the clamp below valid when the list has shrunk under the current page.
    pages_ = std::max(1, (count + records_per_page - 1) / records_per_page);
    page_ = std::clamp(page_, 0, pages_ - 1);
    const int32_t from = page_ * records_per_page, to = std::min(from + records_per_page, count);
    for (int32_t i = from; i < to; ++i) add_row(widget, all[size_t(i)]);
    if (pages_ >= 2) {
        widget::menu::add_page_buttons(widget, page_buttons);
    } else {
        // With a single page the side buttons are removed, along with the handle kept for them, as
        // an earlier fill may have added them.
        widget.buttons[widget::menu::menu_t::left_slot].reset();
        widget.buttons[widget::menu::menu_t::right_slot].reset();
        page_buttons.reset();
    }
}

std::optional<string_t> buy_menu_t::plugin_t::header_left() { return list_caption(44, data::items().value); }

std::optional<string_t> buy_menu_t::plugin_t::header_right() { return btText::text(0, 131); }

std::unique_ptr<itemlike_data_t> buy_menu_t::plugin_t::make_row(const data::item_t& record, int32_t index) {
    // A record without info gets price 0, and a row is enabled only above 0, so it is listed but
    // cannot be sold.
    const int32_t price = record.info ? data::item_sell_price(record.info, &record) : 0;
    return std::make_unique<data_t>(system, record, price, &data::items().value, index);
}

// ---- count menus

bool& trade_menu_t::built_counts() {
    static bool built = false;
    return built;
}

// Does not build here: rebuild calls compute, which is pure virtual at this stage, so each derived
// constructor calls rebuild once its own part exists.
trade_menu_t::trade_menu_t(const std::weak_ptr<node_t>& self, system_t& system, const lineage_t& lineage,
                           const data_t& row)
    : itemlike_submenu_t(self, system, lineage, row) {
    position = default_child_position();
}

// Clears the last findings first, because compute sets only the fields its case needs and a
// message left over would hide the counts. It must also run before build, whose position and
// first_rows depend on the result.
void trade_menu_t::rebuild() {
    built_counts() = false;
    count = 0;
    message = 0;
    confirm = 0;
    row_format = 0;
    compute();
    const bool centred = message != 0;
    std::shared_ptr<menu_widget_t> out;
    build(out, row_height(), centred ? INT_MIN : position.first, centred ? INT_MIN : position.second, first_rows(), -1,
          0, [this](menu_widget_t& w, store_t&) {
              if (message != 0) {
                  w.add_text_row(btText::text(0, message).str(), any::CAny(), sd::white, 2);
                  w.cancel_on_empty = 1;
                  return;
              }
              int32_t rows = 0;
              if (count == 1 && confirm != 0) {
                  w.add_text_row(btText::text(0, confirm).str(), any::CAny(int64_t(1)));
                  rows = 1;
              } else {
                  const string_t& format = btText::text(0, row_format);
                  // Counts run downwards: a count of 3 gives the rows 3, 2, 1 and then the back
                  // row. Each row carries its number as an int64, while the back row carries a
                  // bool, which is how on_row tells them apart.
                  for (int32_t n = count; n >= 1; --n, ++rows)
                      w.add_text_row(btText::fill_text(format, {int64_t(n)}).str(), any::CAny(int64_t(n)));
              }
              w.add_text_row(btText::text(0, back_id).str(), any::CAny(true));
              w.visible_rows = std::min(10, rows + 1);
              // The cursor starts on the last count row, a single unit, or with Ctrl held on the
              // first row, the largest count. For a count of 3 these are rows 2 and 0.
              w.pending_cursor_row = ctrl_key_held() ? 0 : rows - 1;
              built_counts() = true;
          });
    keep_count_clear_of_status_panel(*this, !centred);
}

int32_t trade_menu_t::filter_input(int32_t id, bool, bool) { return count_menu_input(id); }

// A message row carries an empty value and adds nothing. The back row previews a change of 0 and
// shows its help text; a count row previews that many units through the kept row.
void trade_menu_t::on_row(const any::CAny* value, std::vector<std::shared_ptr<void>>& extras) {
    if (!value || value->kind() == any::CAny::kEmpty) return;
    dynamic_money_viewer_t* money = changing_money_viewer(system);
    if (value->kind() == any::CAny::kBool) {
        if (money)
            if (auto change = money->preview_change(0)) extras.push_back(std::move(change));
        if (value->boolean())
            if (balloon_viewer_t* balloon = balloon_of(system))
                if (auto help = show_text_id(*balloon, back_id)) extras.push_back(std::move(help));
        return;
    }
    if (!money) return;
    const int32_t n = value->kind() == any::CAny::kInt64 ? int32_t(value->int64()) : 0;
    kept().on_cursor_count(extras, std::max(n, 1));
}

// ---- buying

sell_menu_t::count_t sell_menu_t::count_purchase(const data_t& row, int64_t money, int32_t currency) {
    // Finds the room first and the money second, so a lack of room is reported even when the party
    // could not pay either.
    const info::unitinf_t good = row.item.info;
    const data::item_list_t& belongings = data::items().value;
    const int32_t kind = good ? good.use_kind() : 0;
    int64_t room = 0;
    if (good && consumable_type_kind(good.type(), kind)) {
        // The flag is either set or not, so there is room for one unit or none, whatever the
        // belongings hold.
        room = (uint32_t(good.use_value()) & sd::progress_bits()) == 0 ? 1 : 0;
    } else {
        const int32_t stacks = int32_t(belongings.records.size());
        room = stacks < belongings.limit ? belongings.limit - stacks : 0;
        const info::unitinf_t own = info::find_unitinf(row.item.id);
        if (own && sd::consumable_type(own.type())) {
            const int32_t most = own.stack_max();
            // Free slots count as full stacks, and the open stacks of the same id add what they
            // lack. With 2 free slots, a stack maximum of 10 and one stack of 7 held, the room is
            // 2 x 10 + 3 = 23.
            room *= most;
            for (const data::item_t& record : belongings.records)
                if (record.id == row.item.id && record.count_or_owner < most) room += most - record.count_or_owner;
        }
    }
    count_t out;
    if (room < 1) {
        out.message = 112;
    } else if (row.price < 0) {
        // The smaller of room and affordable units: a room of 23 with 500 in cash at a price of
        // -120 gives 500 / 120 = 4. The price is widened before it is negated, so the lowest
        // 32-bit value cannot overflow.
        out.count = int32_t(std::min<int64_t>(room, money / -int64_t(row.price)));
        if (out.count < 1) out.message = currency != 0 ? 111 : 110;
    } else {
        out.count = 1;
    }
    return out;
}

void sell_menu_t::compute() {
    const dynamic_money_viewer_t* money = changing_money_viewer(system);
    const int32_t currency = money ? money->kind : 0;
    const count_t c = count_purchase(static_cast<const data_t&>(kept()), money ? money->amount() : 0, currency);
    count = c.count;
    message = c.message;
    row_format = currency != 0 ? 118 : 115;
}

bool sell_menu_t::consumable_type_kind(int32_t type, int32_t kind) {
    return sd::consumable_type(type) && (kind == sd::flag_kind || kind == sd::expansion_kind);
}

void sell_menu_t::decide(const menu2::CMenu2Item*, const any::CAny& value, advance_info& input, bool) {
    // Keeps the menu alive to the end of the method, since applying the result may close it while
    // its row is still in use.
    auto hold = shared_self();
    if (take_count(value, input) < 1) return;
    dynamic_money_viewer_t* money = changing_money_viewer(system);
    if (!money) {
        play("se003");
        return;
    }
    const data_t& row = static_cast<const data_t&>(kept());
    const int64_t start = money->amount();
    int64_t cash = start;
    const int64_t cost = row.price < 0 ? -int64_t(row.price) : 0;
    const int32_t kind = row.item.info ? row.item.info.use_kind() : 0;
    const bool once = row.item.info && consumable_type_kind(row.item.info.type(), kind);
    int32_t result = -1;
    // Buys one unit per turn and tests the cash before each, so the loop can end short of the
    // chosen count.
    for (int64_t i = 0; i < value.int64() && cash >= cost; ++i) {
        if (once) {
            data::set_ivalue(sd::progress_variable,
                             int32_t(sd::progress_bits() | uint32_t(row.item.info.use_value())));
            cash -= cost;
            result = close_menu;
            if (kind == sd::expansion_kind) {
                (void)data::apply_storage_expansions(sd::progress_bits());
                // Read after the expansions are applied, so that the notice states the new limit.
                const int32_t limit = data::strage_mut().limit;
                (void)services().notice_msgbox(
                    btText::fill_text(btText::text(0, sd::storage_limit_text), {int64_t(limit)}), {});
            }
            break;
        }
        if (!io_ref || !io_ref->can_add_item(row.item)) break;
        const int32_t added = io_ref->add_item(row.item);
        result = std::max(result, added);
        // The refused unit is not charged: the cost is taken only after the item has gone in.
        if (added == -1) break;
        cash -= cost;
    }
    // Money is written once, after the loop, and only if it changed; the shop's sold mark follows
    // the same test.
    if (cash != start) {
        money->set_amount(int32_t(cash));
        money->refresh();
        if (shop_t* shop = sd::running_shop(system)) shop->sold = 1;
    }
    play(result != -1 ? "se087" : "se003");
    (void)apply_result(result, input);
}

// ---- selling

void buy_menu_t::compute() {
    // Offers the smaller of the units held and the units the money cap can still take. Stacks of
    // the same id are summed over the whole container, not just the chosen one.
    const data_t& row = static_cast<const data_t&>(kept());
    int64_t held = 0;
    if (row.item.is_equipment()) {
        held = 1;
    } else if (row.place.container) {
        for (const data::item_t& record : row.place.container->records)
            if (record.id == row.item.id) held += std::max(record.count_or_owner, 0);
    }
    row_format = 116;
    if (held < 1) {
        message = 113;
        return;
    }
    const dynamic_money_viewer_t* money = changing_money_viewer(system);
    const int64_t cash = money ? money->amount() : 0;
    // With a cap of 99999999, cash of 99999000 and a price of 400, 999 / 400 leaves room for 2
    // units. A price of 0 or less skips the division.
    const int64_t room = row.price > 0 ? (int64_t(money_cap()) - cash) / row.price : held;
    count = int32_t(std::clamp<int64_t>(std::min(held, room), INT32_MIN, INT32_MAX));
    if (count < 1) {
        message = 109;
        return;
    }
    // A single piece of equipment gets a confirmation text instead of a count; first_rows then
    // answers 2.
    if (count == 1 && row.item.is_equipment()) confirm = 165;
}

namespace shop_menus_detail {

// Matches by address, so the pointer must be to one of the live lists; a copy with the same
// contents gives none.
data::container_id container_id_of(const data::item_list_t* list) {
    if (list == &data::items().value) return data::container_id::items;
    if (list == &data::strage().value) return data::container_id::strage;
    if (list == &data::delivery().value) return data::container_id::delivery;
    return data::container_id::none;
}

}  // namespace shop_menus_detail

// Sells from the chosen stack first and goes on to other stacks of the same id until the count is
// met or the cap is near. Selling 15 from stacks of 10 and 8 takes 10, finds the second stack, and
// takes 5.
void buy_menu_t::decide(const menu2::CMenu2Item*, const any::CAny& value, advance_info& input, bool) {
    auto hold = shared_self();
    if (take_count(value, input) < 1) return;
    const data_t& row = static_cast<const data_t&>(kept());
    dynamic_money_viewer_t* money = changing_money_viewer(system);
    if (row.price < 1 || !money || !io_ref || !row.place.container) {
        play("se003");
        return;
    }
    const int64_t cap = money_cap();
    const int64_t start = money->amount();
    int64_t cash = start;
    int64_t remaining = value.int64();
    int64_t sold = 0;
    int32_t index = row.place.index;
    const data::container_id container = sd::container_id_of(row.place.container);
    // A reference to the live records, which discard shortens; sizes and indices are therefore
    // read again after each call.
    std::vector<data::item_t>& records = row.place.container->records;
    while (cash + row.price <= cap && index >= 0 && size_t(index) < records.size()) {
        // Never more than the money cap can take.
        const int64_t fits = (cap - cash) / row.price;
        const size_t before = records.size();
        // The interface's discard takes up to the count off the stack (the
        // record goes with its last unit) and says how many it took.
        const int32_t removed =
            io_ref->discard(container, index, int32_t(std::min<int64_t>(remaining, fits))).second;
        if (removed < 1) break;
        remaining -= removed;
        sold += removed;
        cash += int64_t(removed) * row.price;
        // An unchanged record count means the stack still has units left, so the discard was not
        // limited by the stack and there is no reason to look for another.
        if (remaining <= 0 || records.size() == before || row.item.is_equipment()) break;
        // The next stack of the same kind, at or after the index, else the last one before it.
        int32_t next = -1;
        // When a record goes, those behind it move down, so the search starts at the same index
        // and not one past it.
        for (size_t i = size_t(index); i < records.size() && next < 0; ++i)
            if (records[i].id == row.item.id) next = int32_t(i);
        for (int32_t i = std::min(index, int32_t(records.size())) - 1; i >= 0 && next < 0; --i)
            if (records[size_t(i)].id == row.item.id) next = i;
        if (next < 0) break;
        index = next;
    }
    if (cash != start) {
        money->set_amount(int32_t(cash));
        money->refresh();
    }
    if (sold > 0) {
        if (shop_t* shop = sd::running_shop(system)) shop->bought = 1;
        play("se087");
        (void)apply_result(close_menu, input);
        return;
    }
    play("se003");
}

}  // namespace dunvel::camp
