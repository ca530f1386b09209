// The belongings list (commands 33 and 34: the command's text is its title)
// and the action menu of one of its items: use, equip or unequip, and in the
// dungeon the three throws and putting down. Rows carry their command's text
// id, negated when the command cannot be used now; a disabled row answers
// with its refusal text. An item that acts on another item opens the target
// list of its sub-kind instead of being used.
//
// Main thread only.
#pragma once

#include "camp/menus/itemlike.h"
#include "camp/menus/itemlike_menu.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace dunvel::camp {

class belongings_menu_t : public itemlike_submenu_ex {
public:
    static constexpr int32_t back_id = 41, use_id = 81, equip_id = 82, unequip_id = 83, throw_id = 84,
                             throw_far_id = 85, throw_near_id = 86, put_down_id = 87;
    static constexpr int32_t row_height = 20;
    // The rows of the list above the action menu: its cursor's visible row is 0 to 14.
    static constexpr int32_t list_rows = 15;

    // The columns: "%s %u/%u" (the command's text, the stacks and their limit).
    class plugin_t : public belongings_plugin_t {
    public:
        plugin_t(system_t* system, int32_t mode);
        string_t title() override;
        std::unique_ptr<itemlike_data_t> make_row(const data::item_t& record, int32_t index) override;
    };

    // A stack of the belongings; choosing it opens the action menu beside it.
    class data_t : public belongings_item_data_t {
    public:
        using belongings_item_data_t::belongings_item_data_t;
        void on_cursor(std::vector<std::shared_ptr<void>>& extras) const override { show_item(extras, 3); }
        int32_t decide(itemlike_menu_t& menu, const menu2::CMenu2Item* item, advance_info& input,
                       bool flag) const override;
        std::unique_ptr<itemlike_data_t> clone() const override { return std::make_unique<data_t>(*this); }
    };

    enum default_t : int32_t { none = 0, equip = 1, unequip = 2, use = 3 };

    belongings_menu_t(const std::weak_ptr<node_t>& self, system_t& system, const lineage_t& lineage,
                      const data_t& row, float scroll, int32_t visible_row);
    ~belongings_menu_t() override;

    void rebuild() override;
    int32_t decide_id(int32_t id, advance_info& input, bool flag) override;
    void on_row_id(int32_t id, std::vector<std::shared_ptr<void>>& extras) override;
    void switch_player(int32_t member) override;

    // The row's stack and its index in the belongings.
    [[nodiscard]] const data_t& opened_row() const { return static_cast<const data_t&>(*row); }
    [[nodiscard]] int32_t index() const { return opened_row().place.index; }

    float scroll;
    int32_t visible_row;
    std::pair<int32_t, int32_t> position;
    std::shared_ptr<void> item_page;
    int32_t default_command = none;
    uint8_t keep_rows = 1;
    std::vector<std::pair<int32_t, bool>> commands;
    // Where the last build put the menu.
    int32_t built_y = 0;

private:
    void list_commands();
};

// How far up the action menu of `commands` rows opens from visible row r of the list.
[[nodiscard]] int32_t action_menu_shift(int32_t commands, int32_t visible_row);

}  // namespace dunvel::camp
