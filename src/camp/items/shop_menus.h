// The shop's item lists and their count menus. The goods list (commands 43
// and 51) shows what the shop sells with its unit price; choosing a good
// opens `sell_menu_t`, which offers how many units the party can buy. The
// belongings list (command 44) shows what the shop would pay for each stack;
// choosing one opens `buy_menu_t`, which offers how many units to sell. Both
// count menus derive from `trade_menu_t`, which keeps the chosen row.
//
// A row's price is signed from the party's side: negative when the party
// pays, positive when it is paid. Money goes through the facility's money
// viewer (camp/viewers/money_viewer.h), which also previews every change while the
// cursor is on a row; items go through the item-action interface.
//
// A trade that stops early (money ran out, the belongings filled up, the
// money cap was reached) keeps what was done.
//
// Main thread only.
#pragma once

#include "camp/menus/itemlike.h"
#include "camp/menus/itemlike_menu.h"
#include "data/item.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace dunvel::camp {

class dynamic_money_viewer_t;
class shop_t;

// The facility's money viewer when it previews changes (the shop's and the
// refinery's), else null.
[[nodiscard]] dynamic_money_viewer_t* changing_money_viewer(system_t* system);
// Either Ctrl key is held.
[[nodiscard]] bool ctrl_key_held();
// The count menus' input mapping: left pages to the first row (10), right to
// the last (9); 0 for anything else.
[[nodiscard]] int32_t count_menu_input(int32_t id);
// "(1280 - width) x 0.5 - 50" rounded half to even, and 133: where the shop,
// refine and storage lists open.
void centre_list_position(std::pair<int32_t, int32_t>& position, int32_t width);
// "%s %u/%u": a text and a container's stacks and limit, the lists' caption.
[[nodiscard]] string_t list_caption(int32_t text_id, const data::item_list_t& list);

class trade_menu_t : public itemlike_submenu_t {
public:
    static constexpr int32_t back_id = 41;

    // A row with a unit price.
    class data_t : public item_data_t {
    public:
        data_t(system_t* system, const data::item_t& item, int32_t price) : item_data_t(system, item), price(price) {}

        // The money viewer's preview of the unit price, then the item's pages.
        void show_item(std::vector<std::shared_ptr<void>>& extras, int32_t mode) const override;
        // As show_item, with the preview of n units.
        virtual void show_item_count(std::vector<std::shared_ptr<void>>& extras, int32_t mode, int32_t n) const;
        virtual void on_cursor_count(std::vector<std::shared_ptr<void>>& extras, int32_t n) const = 0;

        int32_t price;
    };

    // The columns both trade lists share: a packed, paged list with a back row.
    class plugin_t : public packed_itemlike_plugin_t {
    public:
        explicit plugin_t(system_t* system);
        string_t title() override { return {}; }
        bool exit_row() override { return true; }
        void adjust_position(std::pair<int32_t, int32_t>& position) override { centre_list_position(position, width()); }
    };

    // Opens beside the list; the derived menus build at once.
    trade_menu_t(const std::weak_ptr<node_t>& self, system_t& system, const lineage_t& lineage, const data_t& row);

    void rebuild() override;
    int32_t filter_input(int32_t id, bool a, bool b) override;
    void on_row(const any::CAny* value, std::vector<std::shared_ptr<void>>& extras) override;

    [[nodiscard]] const data_t& kept() const { return static_cast<const data_t&>(*row); }

    // Whether the last build offered counts (false when it showed a message).
    static bool& built_counts();

    std::pair<int32_t, int32_t> position;
    // What the last count found: the largest count, the message shown in
    // place of the counts (0: none), the confirmation row (0: none) and the
    // row format.
    int32_t count = 0;
    int32_t message = 0;
    int32_t confirm = 0;
    int32_t row_format = 0;

protected:
    // Sets count, message, confirm and row_format.
    virtual void compute() = 0;
    [[nodiscard]] virtual int32_t row_height() const = 0;
    [[nodiscard]] virtual int32_t first_rows() const { return 1; }
};

// The goods list and the count of a purchase.
class sell_menu_t : public trade_menu_t {
public:
    class data_t : public trade_menu_t::data_t {
    public:
        data_t(system_t* system, const data::item_t& item, int32_t price) : trade_menu_t::data_t(system, item, price) {}
        bool enabled() const override { return price < 0; }
        // A good's page states what the shop asks for it, as its row does.
        std::optional<int32_t> stated_price() const override { return -price; }
        void on_cursor(std::vector<std::shared_ptr<void>>& extras) const override { show_item(extras, 1); }
        void on_cursor_count(std::vector<std::shared_ptr<void>>& extras, int32_t n) const override {
            show_item_count(extras, 1, n);
        }
        int32_t decide(itemlike_menu_t& menu, const menu2::CMenu2Item* item, advance_info& input,
                       bool flag) const override;
        std::unique_ptr<itemlike_data_t> clone() const override {
            return std::make_unique<data_t>(system, item, price);
        }
    };

    // A goods row: "    %u %6d" with the units held and the unit price.
    class data_ex : public data_t {
    public:
        data_ex(system_t* system, const data::item_t& item, int32_t price,
                std::shared_ptr<const std::map<int32_t, uint32_t>> held)
            : data_t(system, item, price), held(std::move(held)) {}
        std::optional<string_t> value_text() const override;

        std::shared_ptr<const std::map<int32_t, uint32_t>> held;
    };

    class plugin_t : public trade_menu_t::plugin_t {
    public:
        // The mode is the shop's when the camp runs one.
        plugin_t(system_t* system, int32_t mode);
        int32_t width() override { return 462; }
        std::optional<string_t> header_left() override;
        std::optional<string_t> header_right() override;
        bool depends_on_player(itemlike_menu_t& menu) override {
            (void)menu;
            return false;
        }
        void fill(menu_widget_t& widget, itemlike_menu_t& menu) override;
        std::unique_ptr<itemlike_data_t> make_row(const data::item_t& record, int32_t index) override {
            (void)record, (void)index;
            return nullptr;
        }
        // The goods are not the party's to sort.
        void no_organize(bool& out) override { out = true; }
        data::item_list_t* organize_target() override { return nullptr; }

        // The goods rows, in the shop's order.
        [[nodiscard]] std::vector<std::shared_ptr<const data_ex>> rows();

        int32_t mode;
    };

    // A row of another kind raises `std::bad_cast` before anything is built.
    sell_menu_t(const std::weak_ptr<node_t>& self, system_t& system, const lineage_t& lineage,
                const itemlike_data_t& row)
        : trade_menu_t(self, system, lineage, dynamic_cast<const data_t&>(row)) {
        rebuild();
    }

    void decide(const menu2::CMenu2Item* item, const any::CAny& value, advance_info& input, bool flag) override;

    // Goods bought once that set a flag of integer variable 17 (kinds 5 and 7
    // of the consumable types): the flag is the good's own flag mask, so a
    // good whose flag is already set offers no room.
    [[nodiscard]] static bool consumable_type_kind(int32_t type, int32_t kind);

    // How many units of a good `money` buys (currency 0 money, else another
    // currency): the count, or a message in its place.
    struct count_t {
        int32_t count = 0;
        int32_t message = 0;
    };
    [[nodiscard]] static count_t count_purchase(const data_t& row, int64_t money, int32_t currency);

protected:
    void compute() override;
    [[nodiscard]] int32_t row_height() const override { return 20; }
};

// The belongings list and the count of a sale.
class buy_menu_t : public trade_menu_t {
public:
    class data_t : public trade_menu_t::data_t {
    public:
        data_t(system_t* system, const data::item_t& item, int32_t price, data::item_list_t* container, int32_t index)
            : trade_menu_t::data_t(system, item, price), place{container, index} {}
        // "%6d" for equipment, else "x%d %6d".
        std::optional<string_t> value_text() const override;
        bool enabled() const override { return price > 0; }
        void on_cursor(std::vector<std::shared_ptr<void>>& extras) const override { show_item(extras, 3); }
        void on_cursor_count(std::vector<std::shared_ptr<void>>& extras, int32_t n) const override {
            show_item_count(extras, 3, n);
        }
        int32_t decide(itemlike_menu_t& menu, const menu2::CMenu2Item* item, advance_info& input,
                       bool flag) const override;
        std::unique_ptr<itemlike_data_t> clone() const override { return std::make_unique<data_t>(*this); }
        [[nodiscard]] const holding_t* holding() const override { return &place; }

        holding_t place;
    };

    class plugin_t : public trade_menu_t::plugin_t {
    public:
        explicit plugin_t(system_t* system) : itemlike_plugin_t(system), trade_menu_t::plugin_t(system) {}
        int32_t width() override { return 399; }
        std::optional<string_t> header_left() override;
        std::optional<string_t> header_right() override;
        bool number_registers() override { return true; }
        std::unique_ptr<itemlike_data_t> make_row(const data::item_t& record, int32_t index) override;
    };

    // A row of another kind raises `std::bad_cast` before anything is built.
    buy_menu_t(const std::weak_ptr<node_t>& self, system_t& system, const lineage_t& lineage,
               const itemlike_data_t& row)
        : trade_menu_t(self, system, lineage, dynamic_cast<const data_t&>(row)) {
        rebuild();
    }

    void decide(const menu2::CMenu2Item* item, const any::CAny& value, advance_info& input, bool flag) override;

protected:
    void compute() override;
    [[nodiscard]] int32_t row_height() const override { return 25; }
    [[nodiscard]] int32_t first_rows() const override { return count == 1 && confirm != 0 ? 2 : 1; }
};

// The goods rows of a shop in the mode: modes 0 priced by the goods'
// base prices (the storage expansion hidden once the progress reaches the
// shop's limit), modes 1 and 2 by the top 11 bits of their price words.
// Mode 0 first writes the next progress step's bit into the flag mask of the
// shop's own copy of the progress good, so that good is bought once per step.
[[nodiscard]] std::vector<std::shared_ptr<const sell_menu_t::data_ex>> goods_rows(system_t* system, shop_t& shop,
                                                                                 int32_t mode);

// The money cap (battle configuration entry 9, default 99999999).
[[nodiscard]] int32_t money_cap();

}  // namespace dunvel::camp
