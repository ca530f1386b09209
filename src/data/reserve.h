// Reserved data slots: small records that the battle rules leave in the
// battle-run record so that a later step of the same kind can find the slot
// by kind and key, act on it and remove it. They are saved with the record
// and follow their unit through a battle restore (remap_id).
//
// Kinds 1 to 3 are stored; reserve_t<0> is the base and never read back.
#pragma once

#include "klib/kdl_node.h"
#include "klib/kdl_writer.h"

#include <cstdint>
#include <map>
#include <memory>

namespace dunvel::data {

template <int N> struct reserve_t;

template <> struct reserve_t<0> {
    reserve_t() = default;
    reserve_t(int32_t id_, int32_t key_, int32_t value_) : id(id_), key(key_), value(value_) {}
    virtual ~reserve_t() = default;

    // The unit id follows the renumbering of a battle restore; an id the map
    // does not hold stays as it is.
    virtual void remap_id(const std::map<int32_t, int32_t>& ids);
    // Appends the slot's fields to the list the caller has opened for it.
    virtual void write(kdl::writer_t& list) const;

    int32_t kind = 0;
    int32_t id = 0;     // the unit the slot concerns
    int32_t key = 0;    // what the owner finds the slot by
    int32_t value = 0;  // the owner's number

protected:
    void write_base(kdl::writer_t& list) const;
};

template <> struct reserve_t<1> : reserve_t<0> {
    reserve_t() { kind = 1; }
    reserve_t(int32_t id_, int32_t key_, int32_t value_) : reserve_t<0>(id_, key_, value_) { kind = 1; }
    // Reads id, key and value from the list elements at cursor (0 where one
    // is missing or no integer), advancing past each element read.
    [[nodiscard]] static std::unique_ptr<reserve_t<0>> from_kdl(const kdl::node_t*& cursor, const kdl::node_t* end);
};

template <> struct reserve_t<2> : reserve_t<0> {
    reserve_t() { kind = 2; }
    reserve_t(int32_t id_, int32_t key_, int32_t value_, int32_t extra1_)
        : reserve_t<0>(id_, key_, value_), extra1(extra1_) {
        kind = 2;
    }
    void write(kdl::writer_t& list) const override;
    // As kind 1, then extra1 (0 when missing).
    [[nodiscard]] static std::unique_ptr<reserve_t<0>> from_kdl(const kdl::node_t*& cursor, const kdl::node_t* end);

    int32_t extra1 = 0;
};

template <> struct reserve_t<3> : reserve_t<0> {
    reserve_t() { kind = 3; }
    reserve_t(int32_t id_, int32_t key_, int32_t value_, int32_t extra1_, int32_t extra2_)
        : reserve_t<0>(id_, key_, value_), extra1(extra1_), extra2(extra2_) {
        kind = 3;
    }
    void write(kdl::writer_t& list) const override;
    // As kind 1, then extra1 and extra2 (-1 when missing).
    [[nodiscard]] static std::unique_ptr<reserve_t<0>> from_kdl(const kdl::node_t*& cursor, const kdl::node_t* end);

    int32_t extra1 = -1;
    int32_t extra2 = -1;
};

// The slots of a battle-run record by kind; one kind keeps insertion order.
using reserve_map_t = std::multimap<int32_t, std::unique_ptr<reserve_t<0>>>;

// Writes the slot list as one value into the parent scope: nil when there is
// no slot, else a list where each slot is a nested list, preceded by its kind
// whenever the kind differs from the slot before (the first kind other than 0
// is always written).
void write_reserves(kdl::writer_t& parent, const reserve_map_t& slots);
// Reads a slot list written by write_reserves into slots (added to what it
// holds). An integer 1, 2 or 3 selects the kind of the lists that follow;
// lists of kind 0 and elements of other types are skipped.
void read_reserves(const kdl::node_t& node, reserve_map_t& slots);

}  // namespace dunvel::data
