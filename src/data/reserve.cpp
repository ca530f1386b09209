/*
 * Turns the reserved slots of the battle-run record into a KDL list and back. write_reserves walks
 * the map and lets each slot append its fields through the virtual write; read_reserves tracks the
 * current kind and hands each nested list to the matching from_kdl. Fields carry no names, so a
 * writer and its reader must keep the same order.
 */
#include "data/reserve.h"

#include "klib/kdl_format.h"

namespace dunvel::data {

namespace {

// The element at cursor as an int (fallback when missing or unreadable); the
// cursor moves past it when there is one.
int32_t next_int(const kdl::node_t*& cursor, const kdl::node_t* end, int32_t fallback) {
    if (cursor == end) return fallback;
    return (cursor++)->int_or(fallback);
}

void read_base(reserve_t<0>& slot, const kdl::node_t*& cursor, const kdl::node_t* end) {
    slot.id = next_int(cursor, end, 0);
    slot.key = next_int(cursor, end, 0);
    slot.value = next_int(cursor, end, 0);
}

// Peeks at the type tag without decoding the value, after checking that there is a byte to read.
// int_or alone could not tell a real integer from its fallback.
bool is_integer(const kdl::node_t& node) {
    if (!node.is_scalar() || node.position() >= node.buffer_end()) return false;
    const uint8_t type = kdl::tag_type(*node.position());
    return type == kdl::kInt || type == kdl::kUInt;
}

}  // namespace

// There is one lookup, so chains are not followed: with 1 to 2 and 2 to 3 in the map, id 1 becomes
// 2.
void reserve_t<0>::remap_id(const std::map<int32_t, int32_t>& ids) {
    auto it = ids.find(id);
    if (it != ids.end()) id = it->second;
}

void reserve_t<0>::write_base(kdl::writer_t& list) const {
    list.put_int(id);
    list.put_int(key);
    list.put_int(value);
}

void reserve_t<0>::write(kdl::writer_t& list) const { write_base(list); }

void reserve_t<2>::write(kdl::writer_t& list) const {
    write_base(list);
    list.put_int(extra1);
}

void reserve_t<3>::write(kdl::writer_t& list) const {
    write_base(list);
    list.put_int(extra1);
    list.put_int(extra2);
}

std::unique_ptr<reserve_t<0>> reserve_t<1>::from_kdl(const kdl::node_t*& cursor, const kdl::node_t* end) {
    auto slot = std::make_unique<reserve_t<1>>();
    read_base(*slot, cursor, end);
    return slot;
}

std::unique_ptr<reserve_t<0>> reserve_t<2>::from_kdl(const kdl::node_t*& cursor, const kdl::node_t* end) {
    auto slot = std::make_unique<reserve_t<2>>();
    read_base(*slot, cursor, end);
    slot->extra1 = next_int(cursor, end, 0);
    return slot;
}

std::unique_ptr<reserve_t<0>> reserve_t<3>::from_kdl(const kdl::node_t*& cursor, const kdl::node_t* end) {
    auto slot = std::make_unique<reserve_t<3>>();
    read_base(*slot, cursor, end);
    // Missing extras become -1 here, not 0, matching the members' initial values.
    slot->extra1 = next_int(cursor, end, -1);
    slot->extra2 = next_int(cursor, end, -1);
    return slot;
}

void write_reserves(kdl::writer_t& parent, const reserve_map_t& slots) {
    if (slots.empty()) {
        parent.put_nil();
        return;
    }
    auto list = kdl::writer_t::open_list(parent);
    // Starting from 0 makes the first slot write its kind. Slots of kinds 1, 1, 3 come out as 1,
    // list, list, 3, list.
    int32_t kind = 0;
    for (const auto& [slot_kind, slot] : slots) {
        if (slot->kind != kind) {
            kind = slot->kind;
            list.put_int(kind);
        }
        auto fields = kdl::writer_t::open_list(list);
        slot->write(fields);
    }
}

void read_reserves(const kdl::node_t& node, reserve_map_t& slots) {
    const kdl::node_t::list_t* elements = node.list();
    if (!elements) return;
    int32_t kind = 0;
    for (const kdl::node_t& element : *elements) {
        if (is_integer(element)) {
            const int32_t k = element.int_or(0);
            // An integer outside 1 to 3 leaves the former kind in force, so lists after it are
            // still read as that kind.
            if (k >= 1 && k <= 3) kind = k;
            continue;
        }
        const kdl::node_t::list_t* fields = element.list();
        if (!fields) continue;
        const kdl::node_t* cursor = fields->data();
        const kdl::node_t* end = cursor + fields->size();
        std::unique_ptr<reserve_t<0>> slot;
        switch (kind) {
        case 1: slot = reserve_t<1>::from_kdl(cursor, end); break;
        case 2: slot = reserve_t<2>::from_kdl(cursor, end); break;
        case 3: slot = reserve_t<3>::from_kdl(cursor, end); break;
        default: break;
        }
        if (slot) {
            const int32_t slot_kind = slot->kind;
            // Equal kinds are inserted after those already there, so slots of one kind come back
            // in the order they were written.
            slots.emplace(slot_kind, std::move(slot));
        }
    }
}

}  // namespace dunvel::data
