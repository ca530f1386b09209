// The lists that move items between the party's containers: entrusting a
// belonging to the storage (command 45), withdrawing from the storage (46),
// receiving from the delivery box (47, with a first row that sends
// everything that fits to the storage) and, in the dungeon, swapping a
// belonging with the item at the player's feet (the lower menu's 89).
//
// Every move goes through the item-action interface. A move takes one unit
// of a stack, or with either Ctrl key held as many as the destination takes.
// Captions count records, not units.
//
// Main thread only.
#pragma once

#include "camp/menus/itemlike.h"
#include "camp/menus/itemlike_menu.h"
#include "data/item_list.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace dunvel::camp {

// The walk of a move-all: how many moves were made and whether the source
// ended empty.
struct move_all_result_t {
    bool source_empty = false;
    int32_t moves = 0;
};

// Moves every record of `source` that the destination accepts, whole, by
// index: a record is tried again at the same index until the destination
// refuses it; a move that changes nothing steps on, so the walk always ends.
move_all_result_t move_all_records(const std::vector<data::item_t>& source,
                                   const std::function<bool(int32_t index)>& can_move,
                                   const std::function<void(int32_t index)>& move);
// The walk made on copies of both containers; the containers do not change.
[[nodiscard]] move_all_result_t dry_run_move_all(const data::item_list_t& destination,
                                                 const data::item_list_t& source);

// The move of a row's decide: "se001" and the interface's result, or
// "se003" and -1 when the destination refuses.
int32_t move_row_item(system_t* system, data::container_id destination, data::container_id source, int32_t index);

// "%s %u/%u"-like caption: the format text filled with the command's text
// and the destination's record count and limit.
[[nodiscard]] string_t storage_caption(int32_t format_id, int32_t command_id, const data::item_list_t& destination);

struct entrust_menu_t {
    static constexpr int32_t command_id = 45, caption_id = 141;
    class data_t : public belongings_item_data_t {
    public:
        using belongings_item_data_t::belongings_item_data_t;
        void on_cursor(std::vector<std::shared_ptr<void>>& extras) const override { show_item(extras, 3); }
        int32_t decide(itemlike_menu_t& menu, const menu2::CMenu2Item* item, advance_info& input,
                       bool flag) const override;
        std::unique_ptr<itemlike_data_t> clone() const override { return std::make_unique<data_t>(*this); }
    };
    class plugin_t : public belongings_plugin_t {
    public:
        explicit plugin_t(system_t* system);
        string_t title() override { return {}; }
        void adjust_position(std::pair<int32_t, int32_t>& position) override;
        std::optional<string_t> header_left() override;
        bool exit_row() override { return true; }
        bool tall_rows() override { return true; }
        bool number_registers() override { return false; }
        std::unique_ptr<itemlike_data_t> make_row(const data::item_t& record, int32_t index) override;
    };
};

// A list over the storage or the delivery box whose rows move into the belongings.
class to_belongings_plugin_t : public packed_itemlike_plugin_t {
public:
    to_belongings_plugin_t(system_t* system, int32_t command, data::container_id source);
    string_t title() override { return {}; }
    void adjust_position(std::pair<int32_t, int32_t>& position) override;
    std::optional<string_t> header_left() override;
    bool exit_row() override { return true; }
    bool tall_rows() override { return true; }
    bool depends_on_player(itemlike_menu_t& menu) override {
        (void)menu;
        return false;
    }
    std::unique_ptr<itemlike_data_t> make_row(const data::item_t& record, int32_t index) override;

    int32_t command;
    data::container_id source;
};

// A row of the storage or the delivery box; choosing it moves the item into the belongings.
class to_belongings_data_t : public packed_items_item_data_t {
public:
    to_belongings_data_t(system_t* system, const data::item_t& item, data::container_id source, int32_t index);
    bool enabled() const override { return true; }
    void on_cursor(std::vector<std::shared_ptr<void>>& extras) const override { show_item(extras, 1); }
    int32_t decide(itemlike_menu_t& menu, const menu2::CMenu2Item* item, advance_info& input,
                   bool flag) const override;

    data::container_id source;
};

struct withdraw_menu_t {
    static constexpr int32_t command_id = 46, caption_id = 140;
    class data_t : public to_belongings_data_t {
    public:
        using to_belongings_data_t::to_belongings_data_t;
        std::unique_ptr<itemlike_data_t> clone() const override { return std::make_unique<data_t>(*this); }
    };
    class plugin_t : public to_belongings_plugin_t {
    public:
        explicit plugin_t(system_t* system)
            : itemlike_plugin_t(system), to_belongings_plugin_t(system, command_id, data::container_id::strage) {}
    };
};

struct delivery_menu_t {
    static constexpr int32_t command_id = 47, caption_id = 140, receive_all_id = 50;
    static constexpr int32_t everything_fits_id = 175, all_received_id = 176, some_fit_id = 177,
                             some_received_id = 178, box_empty_id = 179, nothing_fits_id = 180;
    class data_t : public to_belongings_data_t {
    public:
        using to_belongings_data_t::to_belongings_data_t;
        std::unique_ptr<itemlike_data_t> clone() const override { return std::make_unique<data_t>(*this); }
    };
    class plugin_t : public to_belongings_plugin_t {
    public:
        explicit plugin_t(system_t* system)
            : itemlike_plugin_t(system), to_belongings_plugin_t(system, command_id, data::container_id::delivery) {}
        int32_t visible_rows() override { return to_belongings_plugin_t::visible_rows() + 1; }
        void fill(menu_widget_t& widget, itemlike_menu_t& menu) override;
        int32_t decide_command(int32_t text_id, bool enabled, advance_info& input, itemlike_menu_t& menu,
                               std::vector<std::shared_ptr<void>>& extras) override;

        // Why the receive-all row is grey: 179 the box is empty, 180 nothing
        // fits; 0 when it is enabled.
        [[nodiscard]] static int32_t refusal();
    };
};

struct swap_menu_t {
    static constexpr int32_t command_id = 89;
    class data_t : public belongings_item_data_t {
    public:
        data_t(system_t* system, const data::item_t& item, int32_t index, std::shared_ptr<data::item_t> target)
            : belongings_item_data_t(system, item, index), target(std::move(target)) {}
        bool enabled() const override;
        void on_cursor(std::vector<std::shared_ptr<void>>& extras) const override { show_item(extras, 3); }
        int32_t decide(itemlike_menu_t& menu, const menu2::CMenu2Item* item, advance_info& input,
                       bool flag) const override;
        std::unique_ptr<itemlike_data_t> clone() const override { return std::make_unique<data_t>(*this); }

        // The floor item the list was opened for.
        std::shared_ptr<data::item_t> target;
    };
    class plugin_t : public belongings_plugin_t {
    public:
        plugin_t(system_t* system, const data::item_t& item, const string_t& name);
        string_t title() override { return name; }
        bool exit_row() override { return true; }
        bool number_registers() override { return false; }
        bool depends_on_player(itemlike_menu_t& menu) override {
            (void)menu;
            return true;
        }
        std::unique_ptr<itemlike_data_t> make_row(const data::item_t& record, int32_t index) override;

        string_t name;
        std::shared_ptr<data::item_t> target;
    };
};

// The swap list's maker as the lower menu takes it.
[[nodiscard]] std::unique_ptr<itemlike_plugin_t> make_swap_plugin(system_t& system, const data::item_t& item,
                                                                  const string_t& name);

}  // namespace dunvel::camp
