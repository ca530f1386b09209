// The refining list (command 42): the belongings, with the weapons that can
// still rise drawn in white. Choosing one opens `refine_menu_t`, which offers
// how many levels to raise it by, each with the price of all its steps, and
// pays through the facility's money viewer when the level rose.
//
// The price of a level comes from `data::level_cost` (T below): a step to a
// level v above 0 costs T[v]; a step from a negative level up to the next
// costs T[1].
//
// Main thread only.
#pragma once

#include "camp/menus/itemlike.h"
#include "camp/menus/itemlike_menu.h"

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace dunvel::camp {

class refine_menu_t : public itemlike_submenu_t {
public:
    static constexpr int32_t back_id = 41, title_id = 42, option_format_id = 117;
    static constexpr int32_t weapon_type = 7;

    class plugin_t : public belongings_plugin_t {
    public:
        explicit plugin_t(system_t* system);
        string_t title() override;
        int32_t width() override { return 337; }
        void adjust_position(std::pair<int32_t, int32_t>& position) override;
        bool exit_row() override { return true; }
        std::unique_ptr<itemlike_data_t> make_row(const data::item_t& record, int32_t index) override;
    };

    class data_t : public belongings_item_data_t {
    public:
        using belongings_item_data_t::belongings_item_data_t;
        // White only for a weapon that can still rise.
        uint32_t colour(bool enabled) const override;
        void show_item(std::vector<std::shared_ptr<void>>& extras, int32_t mode) const override;
        void on_cursor(std::vector<std::shared_ptr<void>>& extras) const override { show_item(extras, 1); }
        int32_t decide(itemlike_menu_t& menu, const menu2::CMenu2Item* item, advance_info& input,
                       bool flag) const override;
        std::unique_ptr<itemlike_data_t> clone() const override { return std::make_unique<data_t>(*this); }

        [[nodiscard]] bool can_rise() const;
    };

    // The number of levels k >= 1 to the price of raising the item by k, as
    // a negative amount. Empty at the top level. With `first_regardless` the
    // first option is there even when `money` cannot pay it.
    [[nodiscard]] static std::map<int32_t, int32_t> options_for(const data::item_t& item, int64_t money,
                                                                bool first_regardless);

    refine_menu_t(const std::weak_ptr<node_t>& self, system_t& system, const lineage_t& lineage, const data_t& row);

    void rebuild() override;
    int32_t filter_input(int32_t id, bool a, bool b) override;
    void decide(const menu2::CMenu2Item* item, const any::CAny& value, advance_info& input, bool flag) override;
    void on_row(const any::CAny* value, std::vector<std::shared_ptr<void>>& extras) override;

    [[nodiscard]] const data_t& kept() const { return static_cast<const data_t&>(*row); }

    std::map<int32_t, int32_t> options;
    std::pair<int32_t, int32_t> position;
    // The message shown in place of the options (0: none).
    int32_t message = 0;
};

}  // namespace dunvel::camp
