// The lower menu: the actions on what lies at the current player's feet (the
// first item there, else the first other floor object). Rows carry their
// label's text id, negated when the action cannot be taken now: a disabled
// row stays selectable and answers with its refusal text. All work goes
// through the item-action interface, so the menu runs unchanged in the camp
// (where every action is refused) and in the dungeon.
//
// Also here: the feet operations of the item-action interface as the camp
// menus name them, over the dungeon's slot forms (slot 0: the first item or
// object at the feet).
//
// Main thread only.
#pragma once

#include "camp/menus/itemlike.h"
#include "camp/node.h"
#include "data/camp_io.h"
#include "data/item.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace dunvel::camp {

// What lies at the player's feet: items, and the ids of other floor objects.
struct feet_record_t {
    std::vector<data::item_t> items;
    std::vector<int32_t> objects;
};

// ---- the feet operations (each acts on the first item or object at the feet)
bool feet_can_use(io_t& io);
bool feet_can_equip(io_t& io);
bool feet_can_act(io_t& io);
bool feet_can_pick(io_t& io);
bool feet_can_swap(io_t& io);
bool feet_can_touch(io_t& io);
// The dungeon hands the target arguments to the item's turn only from the
// belongings; at the feet the item acts on its own.
io_t::result_id feet_use(io_t& io, const data::item_t* target_copy, const data::item_t* target);
io_t::result_id feet_equip(io_t& io, bool& keep_open);
// Modes 0 to 2: the three throws.
io_t::result_id feet_act(io_t& io, bool& keep_open, int32_t mode);
// Clears keep_open unless refused.
io_t::result_id feet_pick(io_t& io, bool& keep_open);
io_t::result_id feet_touch(io_t& io);

// The long-name options of the menus' titles: level, count and icons.
[[nodiscard]] data::item_t::name_options_t title_name_options();

class lower_menu_t : public menu_node_t {
public:
    static constexpr int32_t back_id = 41, use_id = 81, equip_id = 82, throw_id = 84, throw_far_id = 85,
                             throw_near_id = 86, pick_id = 88, swap_id = 89, touch_id = 93;

    lower_menu_t(const std::weak_ptr<node_t>& self, system_t& system, const lineage_t& lineage,
                 const feet_record_t& feet);
    ~lower_menu_t() override;

    void rebuild() override;
    void decide(const menu2::CMenu2Item* item, const any::CAny& value, advance_info& input, bool flag) override;
    void on_row(const any::CAny* value, std::vector<std::shared_ptr<void>>& extras) override;
    // Rows that depend on the player (the equip row) are rebuilt; the others
    // only announce the cursor again.
    void switch_player(int32_t member) override;

    std::pair<int32_t, int32_t> position;
    // A copy of the first item at the feet.
    std::shared_ptr<data::item_t> item;
    // The first other object's id, when there is no item.
    std::optional<int32_t> object;
    std::vector<std::shared_ptr<void>> viewers;
    uint8_t keep_rows = 1;

private:
    void fill(menu_widget_t& w);
    void refuse(int32_t value, int32_t result, advance_info& input);
};

// The action-skill of a throw row (84 to 86), 0 for others.
[[nodiscard]] int32_t throw_action_skill(int32_t command);
// Adds the descriptions of the action skill of `command` (84 to 86), with
// the item's own skill when it is known and not equipment.
void describe_action(system_t& system, int32_t command, const data::item_t& item,
                     std::vector<std::shared_ptr<void>>& extras);

}  // namespace dunvel::camp
