// Floor objects: things that lie on one floor cell without acting. Traps
// (ltrap_t), items (litem_t) and other fixed objects (lower_t) share the
// battle object base (battle/unit_object.h) and a cell; the battle system
// files them in its cell index (battle/lower_index.h).
//
// Promises:
//   - An object covers exactly its cell; moving it means writing x and z (the
//     index must be told afterwards, see lower_index_t::touch).
//   - A trap's remaining count of 2147483647 means unlimited: it is neither
//     saved nor shown in the detail name.
//   - save writes "unit", "race", "x", "z", then the kind's own keys; the
//     restore factory picks the class by the info record's type (6 to 11
//     items, 3 to 5 and 12 traps, anything else a plain object), and takes a
//     fresh object id. Missing or mistyped saved values take their defaults;
//     restoring never fails.
//
// Main thread only.
#pragma once

#include "battle/floor/unit_object.h"
#include "data/item.h"

#include <cstdint>
#include <memory>

namespace kdl {
class node_t;
}

namespace dunvel::btText {
struct message_t;
}

namespace dunvel::battle::unit {

// A trap whose remaining count is this never runs out.
inline constexpr int32_t kUnlimitedTriggers = 2147483647;

// The construction record of a floor object (a shorter form of the unit's).
struct lower_init_t {
    system_t* system = nullptr;
    uint32_t id = 0;
    info::unitinf_t info;
    std::shared_ptr<void> actor_attachment;
    int32_t x = 0, z = 0;
};

struct ltrap_init_t : lower_init_t {
    int32_t number = 0;
    bool extended = false;
    int32_t remaining = kUnlimitedTriggers;
};

struct litem_init_t : lower_init_t {
    data::item_t item;
};

// The part every floor object's record shares: of `info`, at (x, z) in
// `system`, numbered from `counter`.
inline void fill_lower_init(lower_init_t& init, system_t* system, uint32_t& counter, const info::unitinf_t& info,
                            int32_t x, int32_t z) {
    init.system = system;
    init.id = take_object_id(counter);
    init.info = info;
    init.x = x;
    init.z = z;
}

// The cell of a floor object, and pointers to its coordinates for code that
// moves units and floor objects alike.
class has_lt_t {
public:
    has_lt_t(int32_t cell_x, int32_t cell_z) : x(cell_x), z(cell_z) {}
    has_lt_t(const has_lt_t&) = delete;
    has_lt_t& operator=(const has_lt_t&) = delete;

    int32_t x, z;
    int32_t* const x_ptr = &x;
    int32_t* const z_ptr = &z;
};

class lower_t : public object_t, public has_lt_t {
public:
    explicit lower_t(const lower_init_t& init);
    ~lower_t() override;

    // The object part's keys, then "x" and "z".
    void save(::kdl::writer_t& map) const override;
    // The one-cell rectangle at x, z.
    rect_t area() const override;
};

class ltrap_t : public lower_t {
public:
    explicit ltrap_t(const ltrap_init_t& init);
    ~ltrap_t() override;

    // Adds "no" when non-zero, "ext" (true) when set, "rem" unless unlimited.
    void save(::kdl::writer_t& map) const override;
    // The name, followed by "(n)" with the remaining count unless unlimited.
    string_t detail_name() const override;

    bool extended = false;
    int32_t remaining = kUnlimitedTriggers;
    int32_t number = 0;
    // Set when the party forgot the trap: it is no longer shown as known.
    uint8_t hidden = 0;
};

class litem_t : public lower_t {
public:
    explicit litem_t(const litem_init_t& init);
    ~litem_t() override;

    // Adds "item", the item's saved list, when the item's id is non-zero.
    void save(::kdl::writer_t& map) const override;
    // The item's names, in the battle log's, the detail and the label forms.
    string_t name() const override;
    string_t detail_name() const override;
    string_t label() const override;

    data::item_t item;
};

// The info id ("race") and the saved object id ("unit") of a saved floor
// object's map; 0 when absent or not a number.
int32_t saved_race(const ::kdl::node_t& saved);
int32_t saved_object_id(const ::kdl::node_t& saved);

// Rebuilds one saved floor object with a new id from counter (which grows by
// one). info is the record of the saved "race".
[[nodiscard]] std::shared_ptr<lower_t> restore_lower(system_t* system, uint32_t& counter, const info::unitinf_t& info,
                                       const ::kdl::node_t& saved);

// Fills the battle-log tag that suits the object with its name: an item's
// log name (" x<count>" for a stack of other than one) in "<item>"; otherwise
// by the info type: traps in "<trap>", items in "<item>", each in its colour,
// anything else uncoloured in "<unit>".
btText::message_t& tagged_lower_name(btText::message_t& message, const lower_t& object);

}  // namespace dunvel::battle::unit
