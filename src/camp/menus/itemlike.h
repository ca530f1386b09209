// Item-like rows and lists: the two interfaces every list menu of the camp is
// described by (camp/menus/itemlike_menu.h shows them). A row (`itemlike_data_t`)
// says what it is (key, name, value text, colour), whether it may be chosen,
// what the viewers show while the cursor is on it and what choosing it does.
// A list (`itemlike_plugin_t`) says which rows exist, its title, header and
// page texts, its size and its policies; every slot but the row filler and
// the title has a default.
//
// Also here: the row of one item stack (`item_data_t`, with the belongings
// form) and the paged, organisable list over an item container
// (`packed_itemlike_plugin_t`, with the belongings list): ten records a page,
// page buttons, flipping with wrap or hold, and the cursor resolved by rows.
//
// Row values in a list's widget: a data row carries a boxed `data_value_t`
// {row, enabled}, a command row a boxed `command_value_t` {text id,
// enabled}, the menu's own rows (organise 49, exit 41, empty 127) a plain
// integer.
//
// Main thread only.
#pragma once

#include "camp/node.h"
#include "data/item.h"
#include "data/item_list.h"
#include "data/serial_cache.h"
#include "engine/string.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace dunvel::camp {

class itemlike_menu_t;

class itemlike_data_t {
public:
    virtual ~itemlike_data_t() = default;

    // {id, sub-key}: what shortcut registration takes.
    [[nodiscard]] virtual std::pair<int32_t, int32_t> key() const = 0;
    [[nodiscard]] virtual string_t name() const = 0;
    // The right-hand text (a count, a price), or none.
    [[nodiscard]] virtual std::optional<string_t> value_text() const = 0;
    [[nodiscard]] virtual bool enabled() const = 0;
    // The row's cells take the header rows' item flags (0x1A).
    [[nodiscard]] virtual bool header_style() const { return false; }
    // Only rows of known things can be put on a shortcut.
    [[nodiscard]] virtual bool identified() const { return false; }
    [[nodiscard]] virtual uint32_t colour(bool enabled) const { return enabled ? 0xFFFFFFFFu : 0xFF808080u; }
    virtual void show_item(std::vector<std::shared_ptr<void>>& extras, int32_t mode) const = 0;
    virtual void on_cursor(std::vector<std::shared_ptr<void>>& extras) const = 0;
    virtual void adjust_mode(int32_t& mode) const { (void)mode; }
    // A result id (menu_node_t::result_t, or anything else for "not handled").
    virtual int32_t decide(itemlike_menu_t& menu, const menu2::CMenu2Item* item, advance_info& input,
                           bool flag) const = 0;
    // A copy owned by the caller.
    [[nodiscard]] virtual std::unique_ptr<itemlike_data_t> clone() const = 0;
};

// The boxed values of the rows of an item-like list.
using data_value_t = std::pair<std::shared_ptr<const itemlike_data_t>, bool>;
using command_value_t = std::pair<int32_t, bool>;

// The row of one item stack.
class item_data_t : public itemlike_data_t {
public:
    item_data_t(system_t* system, const data::item_t& item);
    item_data_t(const item_data_t& other);

    [[nodiscard]] std::pair<int32_t, int32_t> key() const override;
    // "{%02x}%s": the owner's icon number (0 unless equipment with an owner),
    // then the item's long name.
    [[nodiscard]] string_t name() const override;
    // "x%d": none for equipment; for goods the count when above 1, or when
    // the kind stacks.
    [[nodiscard]] std::optional<string_t> value_text() const override;
    [[nodiscard]] bool identified() const override;
    void show_item(std::vector<std::shared_ptr<void>>& extras, int32_t mode) const override;
    void on_cursor(std::vector<std::shared_ptr<void>>& extras) const override { show_item(extras, mode); }
    // The price the item's page states: none for the item's sale price.
    [[nodiscard]] virtual std::optional<int32_t> stated_price() const { return std::nullopt; }

    // The status mode item rows show with: 3 picks 1 or 2 by the row.
    int32_t mode = 3;
    system_t* system;
    data::item_t item;

    // A row that stands for a place in a container.
    struct holding_t {
        data::item_list_t* container = nullptr;
        int32_t index = -1;
    };
    // This row's place, when it has one.
    [[nodiscard]] virtual const holding_t* holding() const { return nullptr; }

private:
    void show_status_mode(std::vector<std::shared_ptr<void>>& extras, int32_t mode, bool held) const;
};

// A row of a packed container's record.
class packed_items_item_data_t : public item_data_t {
public:
    packed_items_item_data_t(system_t* system, const data::item_t& item, data::item_list_t* container, int32_t index)
        : item_data_t(system, item), place{container, index} {}
    [[nodiscard]] const holding_t* holding() const override { return &place; }

    holding_t place;
};

// A belongings record. Choosing a plain belongings row does nothing; the
// belongings menu's own rows act.
class belongings_item_data_t : public packed_items_item_data_t {
public:
    belongings_item_data_t(system_t* system, const data::item_t& item, int32_t index);
    bool enabled() const override { return true; }
    int32_t decide(itemlike_menu_t& menu, const menu2::CMenu2Item* item, advance_info& input,
                   bool flag) const override;
    [[nodiscard]] std::unique_ptr<itemlike_data_t> clone() const override {
        return std::make_unique<belongings_item_data_t>(*this);
    }
};

class itemlike_plugin_t {
public:
    explicit itemlike_plugin_t(system_t* system) : system(system) {}
    virtual ~itemlike_plugin_t() = default;

    virtual float child_x(float x, float width, float offset) { return x + width + offset; }
    virtual int32_t visible_rows() { return 15; }
    virtual int32_t width() { return 337; }
    virtual void adjust_position(std::pair<int32_t, int32_t>& position) { (void)position; }
    virtual void after_fill(itemlike_menu_t& menu, menu_widget_t& widget, menu_node_t::store_t& store) {
        (void)menu, (void)widget, (void)store;
    }
    virtual void after_build(itemlike_menu_t& menu, menu_widget_t& widget) { (void)menu, (void)widget; }
    virtual string_t title() = 0;
    virtual std::optional<string_t> page_text() { return std::nullopt; }
    virtual std::optional<string_t> header_left() { return std::nullopt; }
    virtual std::optional<string_t> header_right() { return std::nullopt; }
    virtual std::optional<string_t> command_prefix() { return std::nullopt; }
    virtual int32_t empty_text_id() { return 127; }
    virtual void fill(menu_widget_t& widget, itemlike_menu_t& menu) = 0;
    // -1: the menu's rule.
    virtual int32_t initial_cursor() { return -1; }
    virtual bool exit_row() { return false; }
    virtual bool tall_rows() { return false; }
    virtual bool number_picks() { return false; }
    virtual bool menu_query() { return true; }
    virtual bool depends_on_player(itemlike_menu_t& menu) {
        (void)menu;
        return false;
    }
    virtual bool number_registers() { return false; }
    virtual bool uses_balloon() { return true; }
    // Whether the balloon also blurs the backdrop: in the dungeon.
    virtual bool balloon_bokeh();
    virtual bool paged() { return false; }
    virtual int32_t page() { return 0; }
    virtual int32_t pages() { return 1; }
    // True when the input was used.
    virtual bool flip_page(int32_t direction, bool hold) {
        (void)direction, (void)hold;
        return false;
    }
    virtual void set_organize_row(bool shown) { (void)shown; }
    virtual int32_t resolve_cursor(itemlike_menu_t& menu, bool last, int32_t index) {
        (void)menu, (void)last;
        return index;
    }
    // 0 follow the menu, 2 organise, anything else never.
    virtual int32_t organize_policy() { return 0; }
    // -2: not handled. The default refuses a disabled command with "se003" (0).
    virtual int32_t decide_command(int32_t text_id, bool enabled, advance_info& input, itemlike_menu_t& menu,
                                   std::vector<std::shared_ptr<void>>& extras);
    // -2: close the list (2).
    virtual int32_t leave_result(advance_info& input) {
        (void)input;
        return -2;
    }

    system_t* system;
    // Handles the list keeps while it lives (a highlight of the status sheet,
    // a level-preview request).
    std::vector<std::shared_ptr<void>> held;
};

// Lists that can be organised.
class organizable_t {
public:
    virtual ~organizable_t() = default;
    virtual void no_organize(bool& out) = 0;
    // The container to sort, or null.
    virtual data::item_list_t* organize_target() = 0;
    virtual void organize(void* context) = 0;
};

class paged_item_plugin_t {
public:
    int32_t page_ = 0;
    int32_t pages_ = 1;
    bool paged_ = true;
    bool organize_row = true;
    std::weak_ptr<widget::menu::menu_t::storage_t> page_buttons;
    std::weak_ptr<itemlike_menu_t> menu;
};

// A paged list over an item container, ten records a page.
class packed_itemlike_plugin_t : public organizable_t, public paged_item_plugin_t, public virtual itemlike_plugin_t {
public:
    static constexpr int32_t records_per_page = 10;

    packed_itemlike_plugin_t(system_t* system, data::serial_cache_t<data::item_list_t>& (*holder)(),
                             data::item_list_t& (*holder_mut)())
        : itemlike_plugin_t(system), holder(holder), holder_mut(holder_mut) {}

    // A new row for a record of the container.
    virtual std::unique_ptr<itemlike_data_t> make_row(const data::item_t& record, int32_t index) = 0;

    int32_t visible_rows() override;
    std::optional<string_t> page_text() override;
    // One blank icon, as wide as the icon before every item's name, so a
    // command's text lines up with the names.
    std::optional<string_t> command_prefix() override { return string_t("{00}"); }
    void fill(menu_widget_t& widget, itemlike_menu_t& menu) override;
    bool depends_on_player(itemlike_menu_t& menu) override;
    bool paged() override { return paged_; }
    int32_t page() override { return page_; }
    int32_t pages() override { return pages_; }
    bool flip_page(int32_t direction, bool hold) override;
    void set_organize_row(bool shown) override { organize_row = shown; }
    int32_t resolve_cursor(itemlike_menu_t& menu, bool last, int32_t index) override;

    void no_organize(bool& out) override { out = false; }
    data::item_list_t* organize_target() override { return &holder_mut(); }
    void organize(void* context) override;

    // Adds one row as the packed lists add theirs: name, value text, colour
    // and the header flags.
    static void add_row(menu_widget_t& widget, std::shared_ptr<const itemlike_data_t> row);

    data::serial_cache_t<data::item_list_t>& (*holder)();
    data::item_list_t& (*holder_mut)();
};

// The belongings as a paged list; `mode` is the command that opened it (its
// text is the title).
class belongings_plugin_t : public packed_itemlike_plugin_t {
public:
    belongings_plugin_t(system_t* system, int32_t mode);

    bool number_registers() override { return true; }
    string_t title() override;
    std::unique_ptr<itemlike_data_t> make_row(const data::item_t& record, int32_t index) override;

    int32_t mode;
};

// The organising limit of levels (btConfig 10, default 99).
[[nodiscard]] int32_t level_limit();

}  // namespace dunvel::camp
