// The three item containers of the saved game: the belongings ("items"), the
// storage ("strage") and the delivery box ("delivery"). Each holds item
// records by value and a record limit (compared as unsigned, so -1 is no
// limit), and is a section of the save document, decoded on first use.
//
// Container operations answer with result codes (item_result) and never
// throw; records are named by pointer into the container, and any operation
// that adds or removes records may move them.
//
// Also the current-item selection of the script side: a container record by
// index, or a detached made item owned by the selection.
//
// Main thread only.
#pragma once

#include "data/item.h"
#include "data/serial_cache.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace dunvel::data {

namespace item_result {
constexpr int32_t ok = 0;
constexpr int32_t invalid = 1;
constexpr int32_t revealed_cursed = 2;
constexpr int32_t not_here = 4;
constexpr int32_t no_room = 5;
constexpr int32_t same_container = 6;
constexpr int32_t not_usable = 7;
constexpr int32_t no_owner = 8;
constexpr int32_t cursed = 9;
}  // namespace item_result

// What equipping with reveal asks its caller: whether the curse is lifted.
struct equip_context_t {
    std::function<bool()> curse_test;
};

struct item_list_t {
    std::vector<item_t> records;
    int32_t limit = -1;

    [[nodiscard]] bool contains(const item_t* record) const noexcept;

    int32_t can_add(const item_t& record) const;
    // Pours goods into existing stacks first; see item_list.cpp. Asks no limit.
    [[nodiscard]] item_t* add(const item_t& record);
    int32_t can_equip(const item_t& record, int32_t owner) const;
    int32_t equip(item_t& record, int32_t owner, bool reveal, const equip_context_t* context);
    int32_t can_unequip(const item_t* record) const;
    // The record the owner holds in slot 0 (weapon), 1 (armour) or 2 (accessory).
    [[nodiscard]] item_t* equipped_of(int32_t owner, int32_t slot);
    // The owner's equipped weapon, or null.
    [[nodiscard]] const item_t* equipped_weapon(int32_t owner) const;
    int32_t can_erase(const item_t* record) const;
    // Without whole, a stack above 1 loses one unit (true); else the record goes (false).
    bool erase(item_t* record, bool whole);
    // Called on the destination.
    int32_t can_move(const item_list_t& source, const item_t* record) const;
    // {the source record still exists, the destination record}.
    std::pair<bool, item_t*> move_one(item_list_t& source, item_t* record, bool repeat);
    // Whether the source ended empty.
    [[nodiscard]] bool move_all(item_list_t& source);
    void consolidate();
    [[nodiscard]] const item_t* find_smallest_stack(int32_t id, int32_t level, int32_t owner_key) const;
    // The best identified record of a kind ({id, level}; for equipment the
    // level must match, other records only for level 0): scored by positive
    // appends, plus level and the extra append; an unowned record first, then
    // one of another owner, then one of owner_key; null when none qualifies.
    [[nodiscard]] const item_t* pick_best(int32_t owner_key, std::pair<int32_t, int32_t> id_level) const;
    void append_copy(const item_t& record) { records.push_back(record); }
    void copy(const item_list_t& other) { *this = other; }
    // The records in listing order (item_t::less), stably.
    void sort();
};

enum class container_id : int32_t { none = 0, items = 1, strage = 2, delivery = 3 };

// The containers, decoded on first use; the _mut forms flag the saved form stale.
serial_cache_t<item_list_t>& items();
serial_cache_t<item_list_t>& strage();
serial_cache_t<item_list_t>& delivery();
item_list_t& items_mut();
item_list_t& strage_mut();
item_list_t& delivery_mut();
[[nodiscard]] item_list_t* container_mut(container_id id);

// Binds the three containers to the save document; safe to call again.
void register_item_sections();

// The container document: [limit, record lists...].
void write_item_list(const item_list_t& list, std::vector<uint8_t>& out);
void read_item_list(const kdl::node_t& root, item_list_t& list);

// Current-item selection.
struct item_selection_t {
    container_id container = container_id::none;
    int32_t index = 0;
    std::unique_ptr<item_t> detached;
};
void select_item(container_id container, int32_t index);
void select_item_ref(item_selection_t& selection, container_id container, int32_t index);
// Makes a detached item the selection.
void select_detached_item(const item_t& item);
void clear_item_selection();
// The current selection as it stands.
[[nodiscard]] const item_selection_t& item_selection();
[[nodiscard]] item_t* selected_item();
[[nodiscard]] item_t* selected_item(item_selection_t& selection);

}  // namespace dunvel::data
