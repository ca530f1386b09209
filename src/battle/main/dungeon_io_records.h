// The party-item helpers both halves of the dungeon's item-action interface
// use (dungeon_io.cpp, dungeon_io_floor.cpp): the record at an index or
// none, the lock, the identification state and the passive test.
//
// Main thread only.
#pragma once

#include "battle/floor/unit.h"
#include "data/item.h"
#include "data/item_list.h"
#include "data/sections.h"

#include <cstdint>

namespace dunvel::battle::io_records {

// The record at `index` of the party items, or none.
inline data::item_t* party_record(int32_t index) {
    data::item_list_t& items = data::items_mut();
    if (index < 0 || static_cast<size_t>(index) >= items.records.size()) return nullptr;
    return &items.records[static_cast<size_t>(index)];
}

inline const data::item_t* party_record_const(int32_t index) {
    const data::item_list_t& items = data::items().value;
    if (index < 0 || static_cast<size_t>(index) >= items.records.size()) return nullptr;
    return &items.records[static_cast<size_t>(index)];
}

// Equipped equipment that cannot be taken off.
inline bool locked(const data::item_t& record) {
    return (record.flags & 0x21) == 0x21 && record.count_or_owner != 0;
}

// Unidentified (unless its kind is never identified by the walk) or only named.
inline bool needs_identification(const data::item_t& record) {
    const uint32_t state = record.flags & 0x18;
    if (state == 0x08) return true;
    return state == 0 && !(record.info && (record.info.flags_a() & 0x01) != 0);
}

// Every party record with the id becomes fully identified.
inline void mark_known(int32_t id) {
    data::clear_item_selection();
    for (data::item_t& record : data::items_mut().records)
        if (record.id == id) record.flags = (record.flags & ~0x18u) | 0x10u;
}

inline bool holds(const unit::unit_t* unit, uint32_t kind) { return unit && unit->has_passive(info::passive{kind}); }

}  // namespace dunvel::battle::io_records
