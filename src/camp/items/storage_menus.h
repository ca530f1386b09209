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

// The three lists by their commands. Each `make` answers the list's plugin
// as the camp's menu factory opens it.
struct entrust_menu_t {
    static constexpr int32_t command_id = 45, caption_id = 141;
    class data_t;
    class plugin_t;
    [[nodiscard]] static std::unique_ptr<itemlike_plugin_t> make(system_t* system);
};

struct withdraw_menu_t {
    static constexpr int32_t command_id = 46, caption_id = 140;
    class data_t;
    class plugin_t;
    [[nodiscard]] static std::unique_ptr<itemlike_plugin_t> make(system_t* system);
};

struct delivery_menu_t {
    static constexpr int32_t command_id = 47, caption_id = 140, receive_all_id = 50;
    static constexpr int32_t everything_fits_id = 175, all_received_id = 176, some_fit_id = 177,
                             some_received_id = 178, box_empty_id = 179, nothing_fits_id = 180;
    class data_t;
    class plugin_t;
    [[nodiscard]] static std::unique_ptr<itemlike_plugin_t> make(system_t* system);
    // Why the receive-all row is grey: 179 the box is empty, 180 nothing
    // fits; 0 when it is enabled.
    [[nodiscard]] static int32_t refusal();
};

// The swap list's maker as the lower menu takes it.
[[nodiscard]] std::unique_ptr<itemlike_plugin_t> make_swap_plugin(system_t& system, const data::item_t& item,
                                                                  const string_t& name);

}  // namespace dunvel::camp
