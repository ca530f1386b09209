// The item operations the script side calls: what the current item
// selection is and which flags its kind carries, setting its flags and its
// rolled level, selecting and finding records of a container, erasing units
// from the belongings in the dungeon, adding the selection to a container,
// moving everything to the storage, and the equipment names of the menus.
//
// Every operation that changes a container flags it stale. Main thread only.
#pragma once

#include "data/item_list.h"
#include "engine/string.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dunvel::data {

// The bits of a record's flag word that a flags word set by the scripts
// leaves as they were; the others come from the scripts.
constexpr uint32_t script_flag_merge_mask = 0x1FD5F;

// Bits of an item kind's flag byte at offset 74 (unitinf_t::flags_g): kinds
// that exist only inside the dungeon, kinds lost when the party is defeated,
// and kinds counted for and sent to the storage by the sorting moves.
constexpr uint8_t kind_dungeon_only = 0x01;
constexpr uint8_t kind_lost_on_defeat = 0x02;
constexpr uint8_t kind_count_and_storage = 0x04;

// Clears the selection (and frees a made item).
void carry_enemy_store();
// -1 a made item; 1, 2, 3 a record of the belongings, storage, delivery box; 0 none.
int32_t selected_item_group();
// The static flags of a kind: 0x1 equipment, 0x10 identified by default,
// 0x20 flag bit 2, and for weapons and armour whose own passive rows grant
// them, 0x100 (passive kind 21) and 0x200 to 0x10000 (kind-2 rows aimed at
// conditions 0x24000014, 1, 2, 3, 4, 6, 5 and 8).
int32_t selected_item_static_flags(const info::unitinf_t& kind);
// Stackable goods (types 6, 10, 11): the kind's initial stack and its limit; else 1.
int32_t selected_item_stack_init(const info::unitinf_t& kind);
int32_t selected_item_stack_limit(const info::unitinf_t& kind);
// Sets the selected record's flag word: equipment takes its appends from
// the flag bits (0x100 kind 1, 0x400 to 0x10000 kinds 3 to 9); the bits of
// script_flag_merge_mask stay. False without a selection.
bool set_selected_item_flags(uint32_t flags);
// A record's flag word as the scripts read it: bits 8 to 16 rebuilt from the
// record (0x100 append kind 1, 0x200 the extra append of equipment, 0x400 to
// 0x8000 kinds 3 to 8, 0x10000 kind 9), the other bits as stored.
uint32_t script_item_flags(const item_t& record);
// Rolls the level and appends of selected weapon or armour as a new item of
// the floor of the serial would get them; false without such a selection or floor.
bool set_equipment_auto_level(int32_t floor_serial);

// Where a floor's weapon and armour level ranges come from (registered by
// the battle's floor set-up); without a source both ranges are {0, 0}.
using floor_level_ranges_t = std::array<std::array<int16_t, 2>, 2>;  // weapons, armour
using floor_level_ranges_fn = floor_level_ranges_t (*)(int32_t floor_serial);
floor_level_ranges_fn set_floor_level_ranges_source(floor_level_ranges_fn fn);

// Selects record n - 1 of the container (n from 1); any other n clears the selection (false).
bool select_container_item(container_id container, int32_t n);
// Selects the container's first record of the selection's kind; false (and
// the selection cleared) when there is none, false without a selection.
bool find_container_item(container_id container);

// Erases up to count units of the item id from the belongings: unequipped
// records first, from the back; then owned equipment. True when a record was
// removed (taking units off a stack alone gives false). Clears the selection.
bool erase_item_dungeon(int32_t id, int32_t count);

// 0 when the selection may go into the container, else an item_result code
// (2 without a selection).
int32_t can_add_to_container(container_id container);
// Moves one unit of the selected record into the container, or adds the
// made item; the receiving record becomes the selection. False without a
// selection (or when nothing moved).
bool add_to_container(container_id container);

// Whether everything in the belongings would go to the storage, unit by unit
// from the back: 0 yes (or mode 0, or nothing to move), the first refusal's
// code, or -1 when units would remain. Nothing changes.
int32_t can_all_storage(int32_t mode);
// Moves the belongings to the storage by mode: 1 only kinds flagged for it
// (the rest stays), 2 all but equipped equipment, any other mode everything;
// what stays is poured back into the belongings, then into the storage, then
// into the delivery box, and equipped records are equipped again to their
// owners. True when the belongings were emptied first. Mode 0 does nothing.
bool all_storage(int32_t mode);

// The name of the owner's first equipped record of the category, with its
// level and ability labels when asked; none when there is no such record.
std::optional<string_t> equip_name(int32_t owner, int32_t category, bool short_name, bool with_level);
// The ability labels of a record, each preceded by ",".
std::string equipment_labels(const item_t& record);
// "," and the label, when the label is not empty.
void append_listed_text(std::string& out, std::string_view label);

}  // namespace dunvel::data
