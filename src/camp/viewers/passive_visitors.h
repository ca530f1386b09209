// The visitors the status viewer walks an item's passive table with
// (data::table_has_passive visits each record as often as the table holds
// it and stops on a true answer; every visitor here answers false, so a walk
// covers every record of its kind).
//
// The note visitors hand each record to the item page's description
// builders (camp/viewers/balloon_texts.h), so a record walked from a table and one
// listed on the page give the same notes. The condition visitor adds the
// condition text of one wanted target, its colour tags recoloured by the
// sign: below 1 red ("[ff0000]"), 1 or more blue ("[0000ff]"), 0 unchanged.
// The bonus visitor sums the element bonuses of equipment: a record of count
// 1 adds trunc(second value x 100) to the counter of its target; a target
// outside 0 to 2 names no counter and is skipped.
//
// Main thread only.
#pragma once

#include "camp/viewers/balloon_texts.h"
#include "data/passives.h"
#include "engine/string.h"

#include <array>
#include <cstdint>

namespace dunvel::camp {

// The condition ids the viewer lists and the text each one's note reads.
struct condition_note_t {
    int32_t condition;
    int32_t text;
};
inline constexpr std::array<condition_note_t, 11> condition_notes{{
    {0x24000014, 258}, {0x24000001, 259}, {0x24000002, 260}, {0x24000003, 261}, {0x24000004, 262}, {0x24000006, 263},
    {0x24000005, 264}, {0x24000008, 265}, {0x2400000B, 266}, {0x2400000D, 267}, {0x2400000F, 268},
}};

// Every colour tag ("[...]") of `text` replaced by red for a sign below 1
// and by blue for 1 or more; a sign of 0 leaves the text as it is.
[[nodiscard]] string_t recolour_tags(const string_t& text, int32_t sign);

// Adds text {0, text_id} for every record (the notes count the records).
[[nodiscard]] data::passive_test_t count_note_visitor(const int32_t& text_id, counted_lines_t& notes);
// The description builder of `kind` (8, 97, 9, 63, 72, 115, 10, 15, 105, 13, 79).
[[nodiscard]] data::passive_test_t note_visitor(int32_t kind, counted_lines_t& notes);
// For a record aimed at `target`: element `element` of text {0, text_id},
// recoloured by `sign`.
[[nodiscard]] data::passive_test_t condition_visitor(int32_t target, int32_t sign, int32_t text_id, int32_t element,
                                                     counted_lines_t& notes);
// Element bonuses of kind-5 records into `counters`.
[[nodiscard]] data::passive_test_t equipment_bonus_visitor(std::array<int64_t, 3>& counters);

// Adds one record's element bonus: a count of 1 and a target of 0 to 2 add
// trunc(second x 100) to that counter (a value beyond any percentage is
// clamped); anything else adds nothing.
void add_element_bonus(std::array<int64_t, 3>& counters, int32_t target, int32_t count, float second);

}  // namespace dunvel::camp
