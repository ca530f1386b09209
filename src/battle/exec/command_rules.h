// The command serial and the small rules the action executor's steps share.
//
// Main thread only.
#pragma once

#include "battle/orders/act_records.h"
#include "battle/rules/rule_state.h"
#include "battle/floor/stratum_geometry.h"
#include "data/skill_tables.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace dunvel::data {
struct item_list_t;
}

namespace dunvel::battle::unit {
class unit_t;
struct rect_t;
}  // namespace dunvel::battle::unit

namespace dunvel::battle::logic {

// The serial of the running command, stepped by one at the start of every
// player command, item use and NPC command (carrying into the high word past
// 0xFFFFFFFF). Presentation records copy it so their orders can be matched to
// the command that made them; a battle starts it again at 1.
uint64_t& command_serial();

// An 88-byte rule record the executor makes up for an action of its own: id
// 0, the given kind, bit 5 of byte 84, the five ints at 0x20 to 0x30 set to
// 0x80000000 and the four floats after them NaN; everything else 0.
using record_bytes_t = std::array<uint8_t, 88>;
void make_synthetic_record(record_bytes_t& out, int32_t kind);

// Whether the record's target mask (byte 72) admits the target's unit, over
// its party and enemy bytes. A state without a unit is not admitted.
[[nodiscard]] bool action_applies(const info::skillinf_t& record, const actor_state_t& target);

// The squared distance between the centres of two cells.
int64_t squared_distance(const horizontal_t<int>& a, const horizontal_t<int>& b);

// Whether cell a is nearer than cell b: first by Manhattan distance from the
// actor's cell, then by Euclidean distance of its centre from the reference
// point. A cell with a coordinate of 0x80000000 has no place and never wins.
[[nodiscard]] bool nearer_cell(const horizontal_t<int>& a, const horizontal_t<int>& b,
                               const horizontal_t<int>& actor_cell, const horizontal_t<float>& reference);

// The unit's rectangle, or its grabber's while a grabber holds it.
unit::rect_t unit_rect_or_partner(const unit::unit_t& unit);

// The direction 0 to 7 from the centre of `from` to the centre of `to`, each
// counted by unit_rect_or_partner; -1 when the centres coincide.
int32_t direction_to_actor(const unit::unit_t& from, const unit::unit_t& to);

// The condition ids (first parameters) of the unit's rows of passive `kind`
// (116 or 130) whose second parameter is record_id. Mode 0 asks the unit to
// hold the passive, mode 1 gathers the rows regardless; any other mode gives
// an empty list.
std::vector<int32_t> passive_id_list(const unit::unit_t& unit, int32_t kind, int32_t record_id, int32_t mode);
// Whether the unit lacks at least one of the listed conditions.
[[nodiscard]] bool lacks_listed_id(const unit::unit_t& unit, const std::vector<int32_t>& ids);
// Whether the list is not empty and the unit holds none of its conditions.
[[nodiscard]] bool holds_no_listed_id(const unit::unit_t& unit, const std::vector<int32_t>& ids);


// ---- HP reports -------------------------------------------------------------------

// The HP amount a subject reports: 0x80000000 for a unit taken off the floor
// (its removal marker), else its HP change truncated, 0 without one.
int32_t subject_hp_amount(const act::subject_t& subject);

// Reports a subject's HP change: nothing for an amount of 0; kind 6 for a
// removal, 5 for a reaction, a target whose info has bit 6 of byte 69 or a
// command of record 0x1000002B, 2 when the target state holds a unit, else
// 0; the kind goes into the subject and the change to dispatch_hp_change.
// Answers whether the amount was not 0.
bool report_hp_change(act::action_t& act, act::subject_t& subject, const unit::unit_t& actor, unit::unit_t& target,
                      bool reaction, const std::shared_ptr<unit::unit_t>& held);
// The same for a subject found again after the after-hooks; never kind 2.
bool rereport_hp_change(act::action_t& act, act::subject_t& subject, const unit::unit_t& actor,
                        unit::unit_t& target, bool reaction);
// Lists the unit among the act action's changed units and hands the change
// to the handler of its side.
void dispatch_hp_change(act::action_t& act, act::subject_t& subject, unit::unit_t& target, int32_t kind);

// ---- Cells --------------------------------------------------------------------------

// The grid numbers (x + y * W) of the unit's rectangle, row by row, when the
// record has bit 5 of byte 84 and the unit blocks; a cell off the floor gives
// -1. Otherwise nothing.
std::vector<int32_t> area_cells(const info::skillinf_t& record, const unit::unit_t& unit);

// The cell of the aim a thrown item heads for: a one-cell aim gives its cell;
// otherwise the aim cell that nearer_cell prefers (from the actor's cell and
// the reference point); without aim cells the aim rectangle's centre cell.
horizontal_t<int> nearest_aim_cell(const act::action_t& act, const horizontal_t<int>& actor_cell,
                                   const horizontal_t<float>& reference);

// ---- Small list makers ------------------------------------------------------------

struct candidate_t {
    int32_t first = 0;
    int32_t second = 0;
    std::vector<int32_t> cells;
};
void emplace_candidate(std::vector<candidate_t>& list, int32_t first, int32_t second, std::vector<int32_t>&& cells);

template <class T> void push_owned(std::vector<std::unique_ptr<T>>& list, std::unique_ptr<T> item) {
    list.push_back(std::move(item));
}
template <class T> void push_pending_reaction(std::deque<std::unique_ptr<T>>& queue, std::unique_ptr<T> item) {
    queue.push_back(std::move(item));
}

// An empty vector the caller owns, for the lists a record makes on first use.
template <class T> std::unique_ptr<std::vector<T>> make_unique_vector() {
    return std::make_unique<std::vector<T>>();
}

// ---- Small records of the executor ----------------------------------------------------
//
// Three records the executor keeps while it runs a command, each with the
// makers that fill it field by field:
//
//   unit_entry_t    two weak unit references and three 32-bit values
//   link_record_t   two words and a byte
//   step_record_t   two values, three cells, a shared pointer, two values,
//                   a 64-bit value, a value, a flag byte and a closing 0

struct unit_entry_t {
    unit_entry_t() = default;
    // Every field from the caller, as given.
    unit_entry_t(std::weak_ptr<unit::unit_t> first, std::weak_ptr<unit::unit_t> second, int32_t value, int32_t count,
                 int32_t third)
        : first(std::move(first)), second(std::move(second)), value(value), count(count), third(third) {}

    std::weak_ptr<unit::unit_t> first;
    std::weak_ptr<unit::unit_t> second;
    int32_t value = 0;
    int32_t count = 0;
    int32_t third = 0;
};
// No units and all three values 0.
unit_entry_t make_unit_entry();
// No units, the value and the count; the third value 0.
unit_entry_t make_unit_entry(int32_t value, int32_t count);
// Both references to the one unit, the value and the count; the third value 0.
unit_entry_t make_unit_entry(const std::shared_ptr<unit::unit_t>& unit, int32_t value, int32_t count);
// Every field from the caller, through the entry's own constructor.
unit_entry_t make_unit_entry(const std::shared_ptr<unit::unit_t>& first, const std::shared_ptr<unit::unit_t>& second,
                             int32_t value, int32_t count, int32_t third);

struct link_record_t {
    int32_t first = 0;
    int32_t second = 0;
    uint8_t flag = 0;
};
// The two words; the byte 0.
void pair_init(link_record_t& record, int32_t first, int32_t second);
// The two words and the byte.
void triple_init(link_record_t& record, int32_t first, int32_t second, uint8_t flag);

struct step_record_t {
    int32_t a = 0;
    int32_t b = 0;
    horizontal_t<int32_t> first{};
    horizontal_t<int32_t> second{};
    horizontal_t<int32_t> third{};
    std::shared_ptr<void> held;
    int32_t c = 0;
    int32_t d = 0;
    int64_t wide = 0;
    int32_t e = 0;
    uint8_t flag = 0;
    int32_t closing = 0;  // always 0
};
// Three cells as given; e is 0.
step_record_t make_step_record(int32_t a, int32_t b, horizontal_t<int32_t> first, horizontal_t<int32_t> second,
                               horizontal_t<int32_t> third, const std::shared_ptr<void>& held, int32_t c, int32_t d,
                               int64_t wide, uint8_t flag);
// Two cells, the second repeated as the third; e as given.
step_record_t make_step_record(int32_t a, int32_t b, horizontal_t<int32_t> first, horizontal_t<int32_t> second,
                               const std::shared_ptr<void>& held, int32_t c, int32_t d, int64_t wide, int32_t e,
                               uint8_t flag);

// Whether two values differ.
[[nodiscard]] constexpr bool not_equal(int32_t a, int32_t b) { return a != b; }

// The first entry of a range of pointers to a unit's presentation record
// (any record built on its identity part) whose flag word lacks bit 2; an
// empty pointer is passed over. `last` when none.
template <class It> It first_unflagged(It first, It last) {
    for (; first != last; ++first)
        if (*first && ((*first)->flags & 0x04u) == 0) return first;
    return last;
}

// A unit may have several subjects in one command (an action that reaches it
// again appends another); the newest speaks for it. Searches the subjects
// from the back for the last one of the state's unit. When none is found the
// answer is `first` (for an empty range that is also `last`), so a caller
// checks the found subject's id before using it.
using subject_iterator = std::deque<act::subject_t>::iterator;
subject_iterator find_last_with_id(subject_iterator first, subject_iterator last, const actor_state_t& state);

// ---- Rolls --------------------------------------------------------------------------

// Whether a blocked hit knocks the weapon out of the actor's hands: the actor
// is a party unit using neither an item nor an id, its capacity is at least
// 1.0, it lacks passive 12, the record has bit 1 of byte 83, its equipped
// weapon's row passes the io check, and a target whose first is-hit flag is
// set holds a passive-102 row whose chance (float at 0x20) is at least 1.0 or
// beats a draw of the dungeon record's is-hit-flag stream (one draw per count
// of the row; the first success answers).
[[nodiscard]] bool is_hit_flag_roll(const actor_state_t& actor, const std::vector<std::unique_ptr<actor_state_t>>& targets,
                                    const use_t& use, const info::skillinf_t& effective);

// How many of n landing items break: 0 for none or when the chance of
// configuration 221 fails; 1 for one; else 1, 2 or 3 by the weights of
// configuration 222 to 224 (zero weights left out), at most n. Draws come
// from a copy of the dungeon record's landing stream, whose stored state
// steps once when n is not 0.
int32_t roll_landing_count(int32_t n);

// ---- Items and conditions ------------------------------------------------------------

// Whether an item entry is locked: bits 0 and 5 of its flags with a non-zero count.
[[nodiscard]] bool item_entry_locked(const data::item_t& item);
// Takes the item of entry `index` when the entry holds the item id and is
// not locked, recording the id in `consumed`: a stack loses one, any other
// entry leaves the list. Answers whether it took one.
bool erase_item_entry(data::item_list_t& list, size_t index, int32_t item_id, std::vector<int32_t>& consumed);

struct use_context_t {
    const use_t* use = nullptr;
    act::action_t* act = nullptr;
};
// Removes the conditions that the state's unit's passive-160 rows tie to
// this kind of use: each row whose first parameter, a seal mask, rejects the
// use's main record (or has bit 0x10 while the record has bit 4 of byte 81)
// names by its second parameter a condition that goes. When anything went,
// sets the state's conditions-changed byte and runs the conditions-changed
// presentation with the ids before and after.
void drop_conditions_on_use(actor_state_t& state, const use_context_t& context);

// Counts down the entries that condition 0x24000015 keeps; answers whether
// one ran out and was removed.
bool count_down_kept_conditions(unit::unit_t& unit);

}  // namespace dunvel::battle::logic
