// New items in the dungeon: what a floor item, a drop or a reward gets before
// anyone sees it. Equipment rolls its append values, maybe an extra append
// and a curse, and a level, from the floor population tables
// (dropped_tables.h); every record then takes its identification state from
// what the current run already knows of its kind: the knowledge map of the
// dungeon record (dungeon_body.h keeps it and its save form).
//
// Draw order (a fixed context and fixed tables give the same records on
// every build):
//   - each equipment roll copies the context's append generator and then
//     advances the context's generator by one step: the append picks and the
//     level come from the copy, so two rolls from one context start from
//     consecutive states;
//   - the extra append, the curse and the identification chance draw from
//     their own generators of the context, which advance with their draws;
//   - the identification chance is an anti-streak roll over one
//     process-wide streak state, which is not saved.
//
// Main thread only.
#pragma once

#include "data/dungeon_body.h"
#include "data/item.h"
#include "data/random_helpers.h"
#include "engine/xorshift.h"

#include <array>
#include <cstdint>

namespace dunvel::data {

// The floor as the equipment roll reads it.
struct floor_roll_record {
    int32_t depth = 0;
    int32_t floor_id = 0;
    std::array<int16_t, 2> weapon_levels{};  // lowest, highest
    std::array<int16_t, 2> armour_levels{};
};

// The generators one roll draws from, in this order: append rolls,
// extra-append rolls, curse rolls, identification rolls.
struct roll_context_t {
    Xorshift::xorshift_t<64> append;
    Xorshift::xorshift_t<64> extra;
    Xorshift::xorshift_t<64> curse;
    Xorshift::xorshift_t<64> identify;
    friend bool operator==(const roll_context_t&, const roll_context_t&) = default;
};

// Rows of the floor population tables the rolls read: append i under row i
// (weapons) or i + 20 (armour), the extra append under 19 or 39, the curse
// under 41 for both.
constexpr uint32_t extra_append_row_weapon = 19;
constexpr uint32_t extra_append_row_armour = 39;
constexpr uint32_t curse_row = 41;
// The append kinds a roll may give, in the order their rows are read.
constexpr std::array<int32_t, 8> rolled_appends = {1, 3, 4, 5, 6, 7, 8, 9};

// {0, 0} for id 0 or an id the map does not hold.
item_knowledge_t item_knowledge(const knowledge_map_t& map, int32_t id);
// Records the kind as explicitly identified in the current run; false for
// id 0, and when the decoded record already holds it so.
bool identify_kind(int32_t id);

// Settles a new record: the curse mode (0 leaves the cursed bit, -1 clears
// it, any other value sets it, for equipment), then its identification by
// the run's knowledge and the identify mode (2 or more identified, 1
// unidentified, 0 by the kind and the knowledge). Outside a battle every
// record is identified and nothing is learnt. Returns whether the run had
// met the kind before.
bool settle_new_item(item_t& record, roll_context_t& context, int32_t curse_mode, int32_t identify_mode);

// Rolls the appends, extra append, curse and level of a new weapon or
// armour record, then settles it; any other record is only settled (the
// append generator still advances).
void roll_equipment(item_t& record, const floor_roll_record& floor, roll_context_t& context, int32_t difficulty,
                    int32_t curse_mode, int32_t identify_mode);

// A reward: equipment with a floor is rolled, other records take the count
// (when not equipment); either way the record ends uncursed and identified.
// A null difficulty reads as 0.
void prepare_reward_item(item_t& record, const floor_roll_record* floor, roll_context_t& context,
                         const int32_t* difficulty, int32_t count);

// The streak state of the identification chance.
streak_state_t& identify_streak();

}  // namespace dunvel::data
