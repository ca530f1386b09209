// The item record: one item the player owns, stores or receives, kept by
// value in an item container (item_list.h). It names its kind by id and
// keeps a view of the kind's unit-table row (looked up again after a load,
// never saved), a flag word, the stack count or the owner, the level and
// two append values.
//
// Flag bits of the low byte: 0x01 equipment, 0x08 explicitly unidentified,
// 0x10 explicitly identified, 0x20 cursed; 0x02, 0x04 and 0x40 exist only in
// the saved form; 0x80 and the bits above the low byte travel with the record
// (0x200: an extra append).
//
// Also here: what item names need of the GUI toolkit (the user-icon table),
// as an interface the toolkit registers at start-up.
#pragma once

#include "data/unit_table.h"
#include "engine/string.h"
#include "klib/kdl_node.h"
#include "klib/kdl_writer.h"

#include <array>
#include <cstdint>
#include <utility>

namespace dunvel::data {

struct item_t {
    int32_t id = 0;
    info::unitinf_t info;
    uint32_t flags = 0;
    // Goods: the stack count; equipment: the owner's unit id (0: not equipped).
    int32_t count_or_owner = 0;
    // Goods: a float's bits; equipment: the signed plus level.
    uint32_t level = 0;
    std::array<int32_t, 2> append{};

    item_t() = default;
    // A new record of a kind: mode 1 unidentified, 2 or more identified, else the kind's default.
    item_t(const info::unitinf_t& row, int mode);

    [[nodiscard]] bool is_equipment() const noexcept { return (flags & 0x01) != 0; }
    [[nodiscard]] bool is_cursed() const noexcept { return (flags & 0x20) != 0; }
    int32_t type() const noexcept { return info ? info.type() : 0; }
    float level_float() const noexcept;
    void set_level_float(float v) noexcept;
    int32_t level_int() const noexcept { return static_cast<int32_t>(level); }
    void set_level_int(int32_t v) noexcept { level = static_cast<uint32_t>(v); }

    [[nodiscard]] bool is_identified() const noexcept;
    [[nodiscard]] bool is_unidentified() const noexcept { return !is_identified(); }
    // 1 for equipment, else the stack count.
    int32_t stack_or_one() const noexcept { return is_equipment() ? 1 : count_or_owner; }
    std::pair<int32_t, int32_t> id_level() const noexcept { return {id, is_equipment() ? level_int() : 0}; }
    // 0 usable; 7 not by this owner or not equipment of a usable type; 8 no owner (or none known); 1 invalid.
    int32_t can_use_with(int32_t owner) const;
    // Equipment with an owner: no owner any more, passives invalidated.
    void unequip();
    // The number of append slots in use by this kind (0 for other than equipment).
    int32_t used_slots() const noexcept;
    [[nodiscard]] bool has_append(int32_t value) const noexcept;
    int32_t append_count() const noexcept;
    int32_t append_count_ex() const noexcept { return append_count() + ((flags & 0x200) ? 1 : 0); }
    // Goods with a use kind: the use value; else INT32_MIN.
    int32_t use_value() const noexcept;
    // The item's four damage values for a holder of the parameter block: what
    // the item adds to each parameter entry when the holder carries it (a
    // weapon or goods to entry 1, a weapon of class bit 0x10 to entry 3, armour
    // to entry 2). Defined with the item's parameter shares (item_params.cpp).
    std::array<double, 4> attack_pair(const std::array<double, 4>& holder) const;

    // Adds an append to equipment, as refining and the dungeon's rolls do
    // (callers of the camp know it as item_append): 41 curses, 19 gives the
    // extra append, 1 to 9 go into a slot, overwriting one when every slot
    // is taken. True when the record changed. Picks and the slot shuffle
    // draw on the append stream kept in integer variable 23.
    bool apply_append(int32_t value);
    // Whether apply_append would change the record; neither the record nor
    // integer variable 23 changes. False for anything but equipment.
    [[nodiscard]] bool can_apply_append(int32_t value) const;
    [[nodiscard]] bool same_kind(const item_t& other) const noexcept;
    [[nodiscard]] bool equals(const item_t& other) const noexcept;
    // The order of sorted listings.
    [[nodiscard]] bool less(const item_t& other) const noexcept;

    // The save form: one list into the parent scope.
    void write(kdl::writer_t& parent) const;
    // A record from its saved list; id 0 for an empty list.
    static item_t read(const kdl::node_t& list);

    // The flag word with 0x08/0x10 made explicit from the kind's default.
    uint32_t normalised_identification() const noexcept;

    // Names. The options pick text variants: a the item name's, b/c the
    // first append text's (weapon/armour), d/e the further ones'.
    struct name_options_t {
        int32_t a = 0, b = 0, c = 0, d = 0, e = 0;
        bool icon = false;
        bool level = false;
        bool full = false;
    };
    string_t long_name(const name_options_t& options) const;
    string_t short_name() const;
    string_t menu_name() const;
    string_t description_text() const;
    string_t name_text() const;
};

inline bool item_append(item_t& record, int32_t value) { return record.apply_append(value); }

// Type 6, and weapons without class bit 0x10.
[[nodiscard]] bool is_primary_attack_kind(const info::unitinf_t& row);

// What item names need of the GUI toolkit.
class gui_toolkit_i {
public:
    // The icon number of the user-icon record of id; false when there is none.
    [[nodiscard]] virtual bool find_user_icon_record(int32_t id, int32_t& icon) = 0;

protected:
    ~gui_toolkit_i() = default;
};
// Registers the toolkit (null: none); returns the previous one. Until one is
// registered no id has an icon record.
gui_toolkit_i* set_gui_toolkit(gui_toolkit_i* toolkit);
gui_toolkit_i& gui_toolkit();

// The storage settings of the script side: three integers (the first feeds
// some item descriptions, the third is the storage's default limit). The
// source is the script side's (script_storage_settings, data/script_ops.h),
// which reads zeros while no script answers; a test may put its own in. A
// source may come with a test of whether it holds settings at the moment
// (without one, it always does).
using storage_settings_fn = std::array<int32_t, 3> (*)();
using storage_settings_valid_fn = bool (*)();
struct storage_settings_source_t {
    storage_settings_fn settings = nullptr;
    storage_settings_valid_fn valid = nullptr;  // ignored without `settings`
};
// Registers the source (null settings: none) and returns the previous one.
storage_settings_source_t set_storage_settings_source(storage_settings_source_t source);
std::array<int32_t, 3> storage_settings();
// Whether a source is registered and holds settings.
[[nodiscard]] bool storage_settings_available();

}  // namespace dunvel::data
