// The pages the camp writes into its balloon viewer besides the unit sheet:
// help pages (a title and a body), the item status page of the row under the
// cursor, the skill status page and the action page of the item action
// submenu. Each opens a page, writes its lines and answers the page handle,
// which keeps the page shown while it is held.
//
// The passive notes, the bonus summary, the effect run and the skill list
// are built from plain records (`passive_note_t`, `effect_record_t`,
// `skill_row_t`) so that any table, however odd, can be fed through them;
// the wrappers that take an item or a skill id read the game's tables.
//
// Texts come from the text table by {group, id}; a missing text is written
// as an empty string. Rows and columns are the balloon's units
// (camp/viewers/balloon_viewer.h): the body at row 5, the parameter line at row 13,
// the bottom line at row 17.
//
// Main thread only.
#pragma once

#include "camp/viewers/balloon_viewer.h"
#include "data/item.h"
#include "engine/string.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace dunvel::info {
struct skillinf_t;
struct passiveinf_t;
}  // namespace dunvel::info

namespace dunvel::camp {

// "[rrggbb]" of three bytes: a colour tag of the font layer ("[]" ends it).
[[nodiscard]] string_t colour_tag(uint32_t r, uint32_t g, uint32_t b);
[[nodiscard]] const string_t& label_colour();     // green
[[nodiscard]] const string_t& increase_colour();  // blue
[[nodiscard]] const string_t& decrease_colour();  // red

// A passive record as the texts read it: its owner, the skill that grants it
// (0 none; flag 0x04 reverses the test on it), kind, target, three integer
// parameters and two reals (w2 the rate of resistances and element values).
struct passive_note_t {
    int32_t owner = 0, granting = 0, kind = 0, target = 0, p1 = 0, p2 = 0, p3 = 0;
    float w1 = 0.0f, w2 = 0.0f;
    uint8_t flags = 0;

    [[nodiscard]] static passive_note_t of(const info::passiveinf_t& row);
};
// Passives with their counts, in the collection's order.
using counted_passives_t = std::vector<std::pair<passive_note_t, unsigned>>;

// Lines that count repeats: an equal text raises its count, a new one is
// appended with count 1, a null text adds nothing.
struct counted_lines_t {
    std::vector<std::pair<string_t, int32_t>> entries;
    void add(const string_t& text);
    [[nodiscard]] bool empty() const { return entries.empty(); }
    // Every entry count times, the first after text {0, 214}, the rest after {0, 215}.
    [[nodiscard]] string_t joined() const;
};

// The passive notes of an item in their order (kinds 21, the condition
// table, 19, 57, 64, 20, 82, the description builders, then 12, 16, 65, 14,
// 107, info flag 0x04 and item flags 0x21).
void passive_note_lines(const counted_passives_t& passives, uint8_t info_flags, uint32_t item_flags,
                        counted_lines_t& out);

// The description builder of one passive kind (8, 97, 9, 63, 72, 115, 10,
// 15, 105, 13, 79; any other kind adds nothing).
void describe_passive(int32_t kind, const passive_note_t& note, counted_lines_t& out);

// An item's parameter bonuses: up to four descriptor nibbles (lowest first)
// paired with four amounts, and the kind-5 element values of its passives.
struct bonus_source_t {
    bool has_info = false;
    uint32_t descriptor = 0;
    std::array<float, 4> amounts{};
    counted_passives_t passives;
};
[[nodiscard]] string_t bonus_summary_of(const bonus_source_t& source);
[[nodiscard]] string_t bonus_summary(const data::item_t& item);

// One action record of a skill as the effect run reads it. Kinds 84 and 86
// name another skill (`skill`) whose records stand in for them.
struct effect_record_t {
    int32_t kind = 0, subtype = 0;
    uint8_t f1 = 0, f2 = 0, flags = 0;
    std::optional<double> value, chance;
    double amount = 0.0;
    bool percent = false;
    int32_t skill = 0;
};
// The records of a skill, or nothing when the skill does not exist.
using effect_lookup_t = std::function<std::optional<std::vector<effect_record_t>>(int32_t skill)>;
[[nodiscard]] std::optional<std::vector<effect_record_t>> skill_action_records(int32_t skill);
// The record as the run reads it from a skill row.
[[nodiscard]] effect_record_t effect_record_of(const info::skillinf_t& row);

// One record's description ("" for records without one).
[[nodiscard]] string_t effect_description(const effect_record_t& record, bool flag, bool hide_values);
// The lines of the run: equal consecutive descriptions merged into
// "(text)x<count>", where a repeated direct record counts 2 when
// `skill_flags` has bit 7 and an expanded one 1. Kinds 84 and 86 expand to
// the named skill's records one level only (a cycle cannot loop); a named
// skill that does not exist leaves the record as it is.
[[nodiscard]] std::vector<string_t> effect_run(const std::vector<effect_record_t>& records, uint8_t skill_flags,
                                               bool flag, const effect_lookup_t& lookup, bool hide_values = false);
// Writes the run right-aligned at column 89 from row 1; the row after it.
int32_t effect_lines(balloon_viewer_t& viewer, balloon_viewer_t::page_t* page,
                     const std::vector<effect_record_t>& records, uint8_t skill_flags, bool flag,
                     const effect_lookup_t& lookup, bool hide_values = false);
int32_t effect_lines(balloon_viewer_t& viewer, balloon_viewer_t::page_t* page, int32_t skill, bool flag);

// Matches of text {0, 163} replaced by a space; when that text is no valid
// pattern the lines stay as they are and the fault is logged once.
[[nodiscard]] string_t strip_pattern(const string_t& text);
// Forgets that the fault was logged (tests).
void reset_strip_pattern_log();

// ---- pages (each answers its page handle)
[[nodiscard]] std::shared_ptr<void> show_text(balloon_viewer_t& viewer, const string_t& title, const string_t& body,
                                              bool title_raw, bool body_raw);
[[nodiscard]] std::shared_ptr<void> show_text_id(balloon_viewer_t& viewer, int32_t id);
// `price` stands in the price line in place of the item's sale price.
[[nodiscard]] std::shared_ptr<void> show_item_status(balloon_viewer_t& viewer, const data::item_t& item,
                                                     int32_t compare, int32_t hint_id,
                                                     std::optional<int32_t> price = std::nullopt);
[[nodiscard]] std::shared_ptr<void> show_skill_status(balloon_viewer_t& viewer, int32_t skill_id,
                                                      const std::pair<int32_t, int32_t>* shortcut_target);
[[nodiscard]] std::shared_ptr<void> show_item_action_status(balloon_viewer_t& viewer, int32_t action,
                                                            const data::item_t& item);
// A greyed action's page: its name and why it cannot be done now (the
// refusal text, string 3 of the action's negative id); null without one.
// When the item's kind never allows the action (`kind_refuses`), string 2
// of that id says so instead, where the table has it.
[[nodiscard]] std::shared_ptr<void> show_refused_action_status(balloon_viewer_t& viewer, int32_t action,
                                                               bool kind_refuses = false);
// The parameter line at row 13, column 2; the next free row (13 when nothing was written).
int32_t item_parameter_line(balloon_viewer_t& viewer, balloon_viewer_t::page_t* page, const data::item_t& item,
                            int32_t compare);

// Whether an item counts as identified on its pages.
[[nodiscard]] bool item_identified(const data::item_t& item);

// ---- the skill list of a unit

// A unit kind's skill row: its skill, and either a level window or a rank
// header (`from_level` 0x7FFF, `to_level` the rank).
struct skill_row_t {
    int32_t skill = 0;
    int32_t from_level = 0, to_level = 0;
    [[nodiscard]] bool rank_header() const { return from_level == 0x7FFF && to_level < 10; }
};
struct skill_entry_text_t {
    uint8_t available = 0;
    skill_row_t row;
    string_t text;
};
struct skill_list_source_t {
    int32_t unit_kind = 0;
    std::vector<skill_row_t> rows;             // up to the highest level within the rank limit
    std::vector<int32_t> available_now;       // A
    std::vector<int32_t> available_then;      // B
    std::vector<passive_note_t> unit_passives;  // owned by the unit kind, table order
    // Skills whose record has flag bit 7 (their passive notes are appended).
    std::function<bool(int32_t skill)> notes_wanted;
};
[[nodiscard]] std::vector<skill_entry_text_t> skill_list_of(const skill_list_source_t& source,
                                                           const string_t& highlight);
// The list of a unit at a level and youriki rank, read from the game's tables.
[[nodiscard]] std::vector<skill_entry_text_t> skill_list(int32_t unit, int32_t level, int32_t rank,
                                                         const string_t& highlight);

}  // namespace dunvel::camp
